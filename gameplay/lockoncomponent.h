// LockonComponent ("lockon"): a lock-on target. While on it is registered
// with LockOnMgr at its world position (the container's world matrix times
// "position"), followed every frame on a movable container and taken at each
// switch-on on a static one. "start" and "stop" messages, the saved word and
// a reset switch it; destruction unregisters it. Its in-play count is a
// switch-on the manager takes after creation (the one at creation is
// set-up). Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

struct LockonSettings {
  V_t position;  // in the container's space
  u32 isActive;  // on at start
  u32 startMsg;
  u32 stopMsg;
  u32 lockonMsg;   // 0: none
  u32 lockoffMsg;  // 0: none
  f32 unused32;
  f32 unused36;
  u32 unused40;  // no setting fills it
};
static_assert(sizeof(LockonSettings) == 44);

class LockonComponent : public ComponentWith<LockonComponent, LockonSettings> {
 public:
  static constexpr int TYPE = (int)0xF0E8C905;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 9;

  using ComponentWith::ComponentWith;
  ~LockonComponent() override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  void Switch(bool on);
  bool IsOn() const { return mOn != 0; }
  const V_t* GetWorldPos() const { return &mWorldPos; }
  // The lock-on / lock-off message to the own container, when set.
  void SendLockon();
  void SendLockoff();

 private:
  void ComputeWorldPos();
  // Switches on: true when the manager took it (false when it was on).
  bool Register();

  s32 mOn = 0;
  V_t mWorldPos = {0, 0, 0};
};

// Referenced by whoever needs the factory linked in (it registers itself).
void LockonComponentFactoryForceLink();
