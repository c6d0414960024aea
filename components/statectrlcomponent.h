// StateCtrlComponent: steps through a list of messages, one step per advance
// message, wrapping after the last; each step sends the entry to its own
// container, not recursively. Starts before the first entry (index -1).
// Persistent image: 4 bytes, s32 index. An empty list does nothing. Main
// thread only.
#pragma once

#include "components/componentclass.h"

// The settings block.
struct StateCtrlComponentSettings {
  s32 advanceMessage;
  Ptr32<const ComponentListHeader> states;  // message ids
};

class StateCtrlComponent : public ComponentWith<StateCtrlComponent, StateCtrlComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x1D2C1467;
  static constexpr int NUM_FIELDS = 2;

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mIndex = -1; }

  s32 GetIndex() const { return mIndex; }

 private:
  s32 mIndex = -1;
};
static_assert(sizeof(StateCtrlComponentSettings) == 8, "the statectrl settings block is 8 bytes");

void StateCtrlComponentFactoryForceLink();
