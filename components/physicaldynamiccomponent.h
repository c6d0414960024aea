// PhysicalDynamicComponent ("physicaldynamic"): a body from streamed
// collision data with mass, friction, restitution and damping of its own,
// either simulated (the body drives the container) or keyframed to the
// container until something makes it dynamic. It can hold one kit action and
// saves the body's pose while dynamic, so knocked-over objects stay where
// they fell.
//
// Main thread only.
#pragma once

#include "components/physicaldynamicbase.h"

struct PhysicalDynamicSettings {
  u32 onAtStart;
  u32 dynamicAtStart;
  u32 startAsleep;
  u32 onMsg;
  u32 offMsg;
  u32 dynamicMsg;
  u32 keyframedMsg;
  u32 collision;
  u32 layer;
  f32 mass;
  f32 friction;
  f32 restitution;
  f32 linearDamping;
  f32 angularDamping;
};
static_assert(sizeof(PhysicalDynamicSettings) == 56);

class PhysicalDynamicComponent : public PhysicalDynamicBase {
 public:
  static constexpr int TYPE = 0x0B6C8F2B;

  PhysicalDynamicComponent(int name, ComponentContainer* owner, void* defaults);
  ~PhysicalDynamicComponent() override;
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  void PersistenceReset() override;

  void AddAction(hkpAction* action);

 private:
  PhysicalDynamicSettings mSettings;
  IcsStr* mpIcs;
};
