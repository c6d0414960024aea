// StateCtrlComponent (see statectrlcomponent.h). An index outside the list
// (a loaded image made for a longer list) counts as -1.

#include "components/statectrlcomponent.h"

#include "host/os.h"

// Turns each advance message into one step through a cyclic list of messages. Message moves the
// index and then sends the entry it lands on. The index is the sole state, and it is saved and
// loaded unchecked, because Message tests its range before use.
const ComponentStructDescEntry StateCtrlComponent::aStructDesc[NUM_FIELDS] = {
    {0xC1925A82, CSD_INT, 0, 0, nullptr, 0},   // advance message
    {0x8E11A36B, CSD_LIST, 4, 0, nullptr, 0},  // states
};

namespace {
class StateCtrlComponentFactory : public ComponentFactoryOf<StateCtrlComponent> {};
StateCtrlComponentFactory gFactory;
}  // namespace

void StateCtrlComponentFactoryForceLink() {}

void StateCtrlComponent::Message(int msg) {
  u32 n = Component_ListCount(mSettings.states);
  if (msg != mSettings.advanceMessage || n == 0) return;
  if (mIndex < -1 || (mIndex >= 0 && (u32)mIndex >= n)) mIndex = -1;
  // With three entries, -1 steps to 0 and 2 wraps to 0. The index moves before the send, so a
  // handler already sees the new state.
  mIndex = (s32)((u32)(mIndex + 1) % n);
  HostActed();
  const int state = (int)ComponentList_Word(mSettings.states.get(), (u32)mIndex);
  OSReport("StateCtrlComponent: %08x steps to state %d, message %08x\n", (u32)mpOwner->GetName(), (int)mIndex,
           (u32)state);
  HostGivenMessage given(state, this);
  mpOwner->SendMsg(state, 0);
}

void* StateCtrlComponent::PersistenceLoad(void* p) {
  u32 index;
  p = Persist_GetU32(p, &index);
  mIndex = (s32)index;
  return p;
}

void* StateCtrlComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (u32)mIndex); }
