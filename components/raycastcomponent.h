// RayCastComponent ("raycast"): casts one ray per frame from its container,
// straight down or along the container's forward axis, and snaps the
// container onto the rigid body it hits, aligned with the surface normal.
// A miss leaves the container where its own matrix put it. It reports the
// object it meets when that changes (a miss changes nothing).
//
// Main thread only.
#pragma once

#include "components/component.h"

struct RayCastSettings {
  u32 onAtStart;
  u32 onMsg;
  u32 offMsg;
  f32 range;
  u32 flags;  // RAYCAST_*
  u32 filterInfo;
};
static_assert(sizeof(RayCastSettings) == 24);

enum { RAYCAST_FLAG1 = 1, RAYCAST_FORWARD = 2 };

class RayCastComponent : public Component {
 public:
  static constexpr int TYPE = (int)0xE20D26D7;
  typedef RayCastSettings Settings;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 7;

  RayCastComponent(int name, ComponentContainer* owner, const void* defaults);
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mOn = mSettings.onAtStart; }

  void TurnOn() { mOn = 1; }
  void TurnOff() { mOn = 0; }
  bool IsOn() const { return mOn != 0; }

 private:
  u32 mOn;
  RayCastSettings mSettings;
  // Host: the name of the object the ray last met (for the report).
  u32 mMetHost = 0;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void RayCastComponentFactoryForceLink();
