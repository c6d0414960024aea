// BounceComponent ("bounce"): throws its container along one ballistic arc
// (g = 9.8) from where it stands to a landing offset, rising to a height
// above the start. The launch message (or isactive at Init and reset)
// starts a flight unless one is under way; every update then writes the
// translation of the container's world matrix. When the flight time is
// over the landing message goes to the own container once per launch, and
// the container is held at the landing point (the flying flag stays set)
// until the stop message, which freezes it where it is; a later launch
// starts a new arc from there. An arc with no real flight time (height 0
// with a level landing, or a landing above the top) ends at once at the
// landing point. Saved state: the flying flag (one big-endian u32); a
// loaded flight starts again from where the container stands.
// Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

struct BounceSettings {
  u32 isActive;
  u32 launchMsg;
  u32 stopMsg;
  u32 landMsg;  // sent to the own container when the flight time is over
  V_t offset;   // landing point from the start
  f32 height;   // of the arc's top above the start
};
static_assert(sizeof(BounceSettings) == 32);

class BounceComponent : public ComponentWith<BounceComponent, BounceSettings> {
 public:
  static constexpr int TYPE = (int)0x823CF459;
  static constexpr int PRIORITY = 20;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 6;
  static constexpr float GRAVITY = 9.8f;
  static constexpr u32 FLAG_FLYING = 1;
  static constexpr u32 FLAG_LANDINGSENT = 2;

  using ComponentWith::ComponentWith;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Launches from the container's world position; the caller sets the flying flag.
  void Start();
  bool IsFlying() const { return (mFlags & FLAG_FLYING) != 0; }
  float GetUpSpeed() const { return mUpSpeed; }
  float GetFlightTime() const { return mFlightTime; }
  const V_t& GetVelocity() const { return mVelocity; }

 private:
  // A flight from the container's world position, or none (a load, a reset).
  void Relaunch(bool flying);

  f32 mUpSpeed = 0.0f;
  f32 mFlightTime = 0.0f;
  f32 mTime = 0.0f;
  V_t mVelocity{0, 0, 0};
  V_t mStart{0, 0, 0};
  u32 mFlags = 0;
  // Host: the last position written, and where a stopped flight left the
  // container, held until the next launch.
  V_t mHostLast{0, 0, 0};
  V_t mHostHeld{0, 0, 0};
  bool mbHostWritten = false;
  bool mbHostHolding = false;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void BounceComponentFactoryForceLink();
