// TimerComponent: a countdown started by its start message (or TurnOn, or a
// reset when it starts on); when it runs out in an update it stops and sends
// its output to its own container, not recursively: once per start. Dead
// while off. Persistent image: 8 bytes, u32 on, f32 time left. Main thread
// only.
#pragma once

#include "components/componentclass.h"

// The settings block.
struct TimerComponentSettings {
  s32 startsOn;
  s32 startMessage;
  f32 duration;  // seconds
  s32 output;
};

class TimerComponent : public ComponentWith<TimerComponent, TimerComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x6AD0DE1A;  // Keystone::Crc32("timer")
  static constexpr int NUM_FIELDS = 4;

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  void Update(float dt) override;
  void Message(int msg) override;
  int IsDead() override { return !mOn; }
  unsigned PersistenceSize() override { return 8; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // (Re)starts the countdown from the full duration.
  void TurnOn();
  void TurnOff() { mOn = 0; }
  int IsOn() const { return mOn; }
  f32 GetTimeLeft() const { return mTimeLeft; }

 private:
  int mOn = 0;
  f32 mTimeLeft = 0.0f;
};
static_assert(sizeof(TimerComponentSettings) == 16, "the timer settings block is 16 bytes");

void TimerComponentFactoryForceLink();
