// TimedStateControlComponent (see timedstatecontrolcomponent.h). A loaded
// index past the end of the list starts again at state 0.

#include "components/timedstatecontrolcomponent.h"

#include <cstdlib>

#include "host/os.h"

// Steps a container through a list of timed states, sending one message as each runs out. A start,
// by message or by reset, picks the index and loads that state's duration. Update then counts the
// time down, sends the state's message and loads the next duration. The on flag, time and index
// are the whole running state, and saving and loading must keep them in the same order.
const ComponentStructDescEntry TimedStateControlComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},         // starts on
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},         // on message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},         // off message
    {0x2188B055, CSD_INT, 12, 0, nullptr, 0},        // random start
    {0x40DC2002, CSD_INT, 16, 0, nullptr, 0},        // recurse
    {0x31C2774D, CSD_MULTILIST, 20, 0, nullptr, 8},  // states
};

namespace {
class TimedStateControlComponentFactory : public ComponentFactoryOf<TimedStateControlComponent> {};
TimedStateControlComponentFactory gFactory;
}  // namespace

void TimedStateControlComponentFactoryForceLink() {}

u32 TimedStateControlComponent::NumStates() const { return Component_ListCount(mSettings.states); }

// A record is two words, seconds then message, so state 3 has its duration at word 6 and its
// message at word 7.
f32 TimedStateControlComponent::Duration(u32 i) const { return ComponentList_Float(mSettings.states.get(), 2 * i); }

void TimedStateControlComponent::TurnOn() {
  u32 n = NumStates();
  if (n == 0) return;  // nothing to step through
  mOn = 1;
  mIndex = mSettings.randomStart ? (u32)rand() % n : 0;
  mTimeLeft = Duration(mIndex);
  OSReport("TimedStateControlComponent: %08x on at state %u\n", (u32)mpOwner->GetName(), mIndex);
}

void TimedStateControlComponent::TurnOff() {
  if (mOn) OSReport("TimedStateControlComponent: %08x off\n", (u32)mpOwner->GetName());
  mOn = 0;
}

void TimedStateControlComponent::Message(int msg) {
  if (msg == 0 || (msg != mSettings.onMessage && msg != mSettings.offMessage)) return;
  HostActed();
  // Two separate tests: if both settings hold the same message, the sequence starts and is stopped
  // again at once, ending off.
  if (msg == mSettings.onMessage) TurnOn();
  if (msg == mSettings.offMessage) TurnOff();
}

void TimedStateControlComponent::Update(float dt) {
  Component::Update(dt);
  if (!mOn) return;
  u32 n = NumStates();
  if (n == 0) {
    mOn = 0;
    return;
  }
  mTimeLeft -= dt;
  if (mTimeLeft > 0.0f) return;
  if (mIndex >= n) mIndex = 0;
  const int state = (int)ComponentList_Word(mSettings.states.get(), 2 * mIndex + 1);
  OSReport("TimedStateControlComponent: %08x state %u, message %08x\n", (u32)mpOwner->GetName(), mIndex, (u32)state);
  {
    HostGivenMessage given(state, this);
    mpOwner->SendMsg(state, mSettings.recurse);
  }
  // With three states, index 2 gives (2 + 1) % 3 = 0, which closes the loop.
  mIndex = (mIndex + 1) % n;  // also right after the message restarted the sequence
  mTimeLeft = Duration(mIndex);
}

void TimedStateControlComponent::PersistenceReset() {
  mTimeLeft = 0.0f;
  // Turning off first matters when the component does not start on or its list is empty, as TurnOn
  // then leaves the flag alone.
  TurnOff();
  if (mSettings.startsOn) TurnOn();
}

void* TimedStateControlComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  p = Persist_GetF32(p, &mTimeLeft);
  p = Persist_GetU32(p, &mIndex);
  mOn = on ? 1 : 0;
  if (mIndex >= NumStates()) mIndex = 0;
  return p;
}

void* TimedStateControlComponent::PersistenceSave(void* p) {
  p = Persist_PutU32(p, (u32)mOn);
  p = Persist_PutF32(p, mTimeLeft);
  return Persist_PutU32(p, mIndex);
}
