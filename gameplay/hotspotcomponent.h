// HotspotComponent ("hotspot"): a place in a level that a non-player
// character uses (cover, a guard post, a waiting spot). Init marks the
// container's trigger volume with the hotspot bits so that perception finds
// it; the AI tests positions with TstArea and places characters at
// GetPersonPos facing GetPersonAngle. A fixed container keeps the positions
// and the yaw of Init; a movable one has them recomputed from its world
// matrix. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

struct HotspotSettings {
  u32 isActive;
  u32 onMsg;
  u32 offMsg;
  u32 enterMsg;
  f32 rightLimit;  // cosine, +X side of the container
  f32 leftLimit;   // cosine, -X side
  f32 outerRadius;
  f32 innerRadius;
  f32 maxHeight;  // highest allowed height difference
  f32 minHeight;  // lowest allowed height difference
  u32 type;
  f32 distanceScale;
  u32 flags;
  V_t personOffset;
  Q_t personRotation;
};
static_assert(sizeof(HotspotSettings) == 80);

class HotspotComponent : public ComponentWith<HotspotComponent, HotspotSettings> {
 public:
  static constexpr int TYPE = 0x48B38313;  // "hotspot"
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 15;

  using ComponentWith::ComponentWith;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn() { mOn = 1; }
  void TurnOff() { mOn = 0; }
  bool IsOn() const { return mOn != 0; }
  // Holds the container (ComponentContainer::Lock) / gives it back.
  void Lock();
  void Unlock();
  int GetLockCount() const { return mnLockCount; }
  // Sets entered and sends the enter message.
  void Enter();
  bool IsEntered() const { return mEntered != 0; }
  bool IsTaken() const { return mTaken != 0; }
  void SetTaken(bool taken) { mTaken = taken ? 1 : 0; }
  // 1 when position is inside the height band, the ring between the radii
  // and the cone of its side; else 0.
  int TstArea(const V_t* position) const;
  // Where the user stands, in world space.
  const V_t* GetPersonPos();
  // The user's yaw (atan2(z, x)) in [-pi, pi].
  float GetPersonAngle();
  const Settings& GetSettings() const { return mSettings; }

 private:
  s32 mnLockCount = 0;
  s8 mOn = 0;
  s8 mEntered = 0;
  s8 mTaken = 0;
  f32 mfContainerYaw = 0.0f;
  f32 mfYawOffset = 0.0f;
  V_t mvPersonPos = {0, 0, 0};
  V_t mvContainerPos = {0, 0, 0};
};

// Referenced by whoever needs the factory linked in (it registers itself).
void HotspotComponentFactoryForceLink();
