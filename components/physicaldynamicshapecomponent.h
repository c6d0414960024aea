// PhysicalDynamicShapeComponent ("physicaldynamicshape"): a sphere or
// capsule body with mass of its own, simulated (the container follows the
// body) or keyframed (the body follows the container). Messages switch it on
// and off and between the two motions; its whole state, the body's pose
// while dynamic included, is saved with the container. It can hold one kit
// action, which enters and leaves the world with the body.
//
// Main thread only.
#pragma once

#include "components/physicaldynamicbase.h"

struct PhysicalDynamicShapeSettings {
  u32 onMsg;
  u32 offMsg;
  u32 dynamicMsg;
  u32 keyframedMsg;
  u32 layer;  // layer-name hash
  f32 radius;
  f32 length;
  f32 mass;
  f32 friction;
  f32 restitution;
  f32 linearDamping;
  f32 angularDamping;
  f32 gravityFactor;
  u32 flags;  // PDS_*
};
static_assert(sizeof(PhysicalDynamicShapeSettings) == 56);

enum { PDS_ON_AT_START = 1, PDS_DYNAMIC_AT_START = 2, PDS_START_ASLEEP = 4, PDS_NEVER_SLEEPS = 8 };

class PhysicalDynamicShapeComponent : public PhysicalDynamicBase {
 public:
  static constexpr int TYPE = 0x7C22AC2F;
  enum { ST_SETTLING = ST_FOLLOWING };

  PhysicalDynamicShapeComponent(int name, ComponentContainer* owner, const void* defaults);
  ~PhysicalDynamicShapeComponent() override;
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Update(float dt) override;
  void Message(int msg) override;
  void PersistenceReset() override;

  void AddAction(hkpAction* action);

  typedef PhysicalDynamicShapeSettings Settings;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 17;

 private:
  void CreateBody();

  PhysicalDynamicShapeSettings mSettings;
  // Host: the motion last reported (-1 before the body is made).
  int mReportedMotionHost = -1;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void PhysicalDynamicShapeComponentFactoryForceLink();
