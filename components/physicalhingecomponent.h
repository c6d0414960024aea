// PhysicalHingeComponent ("physicalhinge"): a hinge, a limited hinge or a
// ball-and-socket joint between the body of its container's dynamic
// component and its parent's body, made once, on the first update at which
// both bodies are in the world.
//
// Main thread only.
#pragma once

#include "components/physicaljointcomponent.h"
#include "core/brixmath.h"

struct PhysicalHingeSettings {
  u32 hinge;  // non-zero: a hinge; zero: a ball-and-socket joint
  u32 unused;
  f32 angle;  // degrees of a limited hinge; outside 0..360 not limited
  V_t pivot;  // added to the container's world position
  Q_t frame;  // its z axis is the hinge axis
};
static_assert(sizeof(PhysicalHingeSettings) == 40);

class PhysicalHingeComponent : public PhysicalJointComponent<PhysicalHingeComponent, PhysicalHingeSettings> {
 public:
  static constexpr int TYPE = 0x45DD6052;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 4;

  using PhysicalJointComponent::PhysicalJointComponent;
  void Init() override { mEnabled = 1; }
  void Update(float dt) override;

  void CreatePhysicalHinge() { mEnabled = 1; }
  void DestroyPhysicalHinge() { mEnabled = 0; }
};

// Referenced by whoever needs the factory linked in (it registers itself).
void PhysicalHingeComponentFactoryForceLink();
