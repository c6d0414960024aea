// TimedStateControlComponent: steps in a loop through a list of timed states
// {duration, message} while on: when the current state's time runs out in
// an update it sends that state's message to its own container (with its
// recurse setting) and moves to the next state (at most one a frame, the
// frame's excess time dropped). Dead while off; an empty list never starts.
// Persistent image: 12 bytes, u32 on, f32 time left, u32 index. Main thread
// only.
#pragma once

#include "components/componentclass.h"

// The settings block.
struct TimedStateControlComponentSettings {
  s32 startsOn;
  s32 onMessage;
  s32 offMessage;
  s32 randomStart;
  s32 recurse;
  Ptr32<const ComponentListHeader> states;  // records {f32 seconds, u32 message}
};

class TimedStateControlComponent
    : public ComponentWith<TimedStateControlComponent, TimedStateControlComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x24942F33;  // Keystone::Crc32("timedstatecontrol")
  static constexpr int NUM_FIELDS = 6;

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  void Update(float dt) override;
  void Message(int msg) override;
  int IsDead() override { return !mOn; }
  unsigned PersistenceSize() override { return 12; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Starts at state 0 (or a random one with random start).
  void TurnOn();
  void TurnOff();
  int IsOn() const { return mOn; }
  u32 GetIndex() const { return mIndex; }

 private:
  u32 NumStates() const;
  f32 Duration(u32 i) const;

  int mOn = 0;
  f32 mTimeLeft = 0.0f;
  u32 mIndex = 0;
};
static_assert(sizeof(TimedStateControlComponentSettings) == 24, "the timedstatecontrol settings block is 24 bytes");

void TimedStateControlComponentFactoryForceLink();
