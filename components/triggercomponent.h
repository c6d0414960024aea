// TriggerComponent ("trigger"): the trigger volume of a container, a box of
// half-size radius around a point fixed to the container, in the trigger
// broad phase while on. It carries the volume's filter bits (its trigger list
// contributes only group bits; other components add theirs), follows a
// movable container one frame late, switches on and off by messages and by
// its saved state, and sends its enter and exit messages when the player's
// listener asks it to.
//
// Main thread only.
#pragma once

#include "components/component.h"
#include "core/brixmath.h"

class TriggerMgrHkBroadPhaseHandle;

struct TriggerSettings {
  u32 onAtStart;
  u32 onMsg;
  u32 offMsg;
  u32 triggerBits;  // converted trigger list
  f32 range;
  u32 enterMsg;
  u32 exitMsg;
  V_t centre;
};
static_assert(sizeof(TriggerSettings) == 40);

class TriggerComponent : public Component {
 public:
  static constexpr int TYPE = 0x1A6B0F5D;
  static constexpr u32 PLAYERCALLBACK_BIT = 0x8000;

  TriggerComponent(int name, ComponentContainer* owner, const void* defaults);
  ~TriggerComponent() override;
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int IsDead() override { return mOn ? 0 : 1; }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  bool IsOn() const { return mOn != 0; }
  // The object the volume stands for (a person sets itself); null by default.
  void SetOwner(void* owner) { mpTriggerOwner = owner; }
  void* GetOwner() const { return mpTriggerOwner; }
  void GetPos(V_t* out) const { *out = mPos; }
  const V_t* GetPos() const { return &mPos; }
  float GetRadius() const { return mRadius; }
  void SetRadius(float r);
  void UpdateAABB();
  void AddCollisionFilter(u32 bits) { mPendingFilter |= bits; }
  void CommitCollisionFilter();
  u32 GetActiveFilter() const { return mActiveFilter; }
  void SendEnterMessage();
  void SendExitMessage();
  static u32 ParseTriggerList(const ComponentListHeader* list);
  const TriggerSettings* Settings() const { return &mSettings; }

 private:
  void WorldPos();
  void WriteBox();

  V_t mPos;
  u16 mOn;
  u8 mSuppressExit;
  u32 mPendingFilter;
  u32 mActiveFilter;
  float mRadius;
  TriggerMgrHkBroadPhaseHandle* mpHandle;
  TriggerSettings mSettings;
  void* mpTriggerOwner = nullptr;
};
