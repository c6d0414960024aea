// PhysicalChainComponent ("physicalchain"): one link of a hanging chain or
// rope. It owns a dynamic body whose shape streams in with its container's
// collision data, ties it with a ball-and-socket chain to its parent's body
// (and to its first child's, when that child has a physical or dynamic
// body), and lets the container follow the body. The constraint is made
// once, on the first update at which every body it joins is in the world.
//
// Main thread only.
#pragma once

#include "components/physicalcomponent.h"

class hkpConstraintChainInstance;

struct PhysicalChainSettings {
  f32 mass;
  f32 tau;
  f32 linearDamping;
  f32 angularDamping;
  V_t pivot;  // in this link's body space, where it meets the parent
};
static_assert(sizeof(PhysicalChainSettings) == 28);

class PhysicalChainComponent : public PhysicalBaseComponent {
 public:
  static constexpr int TYPE = (int)0x88BC851D;
  typedef PhysicalChainSettings Settings;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 5;

  PhysicalChainComponent(int name, ComponentContainer* owner, const void* defaults);
  ~PhysicalChainComponent() override;
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Init() override;
  void Update(float dt) override;
  hkpRigidBody* GetRigidBody() const override { return mpBody; }

  // Makes the body once its shape has arrived (nothing before, or twice).
  void CreateRigidBody();
  // Takes the collision unit of the name in place of the ROM instance's
  // (containers made without a ROM instance: tools and tests); nothing once
  // a unit is held.
  void OpenShape(u32 collisionName);
  hkpConstraintChainInstance* GetConstraint() const { return mpChain; }

 private:
  PhysicalChainSettings mSettings;
  hkpRigidBody* mpBody;
  IcsStr* mpIcs;
  hkpConstraintChainInstance* mpChain;
  bool mbMovedHost = false;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void PhysicalChainComponentFactoryForceLink();
