// TimerComponent (see timercomponent.h).

#include "components/timercomponent.h"

// Counts a duration down in Update and sends one message when it is used up; messages and resets
// start it through TurnOn, and the on flag gates the countdown.
const ComponentStructDescEntry TimerComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},    // starts on
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},    // start message
    {0x865F80C0, CSD_FLOAT, 8, 0, nullptr, 0},  // duration
    {0xD058515C, CSD_INT, 12, 0, nullptr, 0},   // output
};

namespace {
class TimerComponentFactory : public ComponentFactoryOf<TimerComponent> {};
TimerComponentFactory gFactory;
}  // namespace

void TimerComponentFactoryForceLink() {}

void TimerComponent::TurnOn() {
  mOn = 1;
  mTimeLeft = mSettings.duration;
}

void TimerComponent::Message(int msg) {
  if (msg == 0 || msg != mSettings.startMessage) return;
  HostActed();
  TurnOn();
}

void TimerComponent::Update(float dt) {
  Component::Update(dt);
  if (!mOn) return;
  mTimeLeft -= dt;
  if (mTimeLeft <= 0.0f) {
    // Cleared before the send: if the output is also the start message and comes back to this
    // timer, the restart by TurnOn must not be wiped out afterwards.
    mOn = 0;
    HostActed();  // fired
    mpOwner->SendMsg(mSettings.output, 0);
  }
}

void TimerComponent::PersistenceReset() {
  mTimeLeft = 0.0f;
  if (mSettings.startsOn) {
    TurnOn();
  } else {
    mOn = 0;
  }
}

void* TimerComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  mOn = on ? 1 : 0;
  // The time is restored as saved, so a loaded timer resumes where it was.
  return Persist_GetF32(p, &mTimeLeft);
}

void* TimerComponent::PersistenceSave(void* p) { return Persist_PutF32(Persist_PutU32(p, (u32)mOn), mTimeLeft); }
