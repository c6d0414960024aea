// PhysicalDynamicComponent ("physicaldynamic"): a body from streamed
// collision data with mass, friction, restitution and damping of its own,
// either simulated (the body drives the container) or keyframed to the
// container until something makes it dynamic. It can hold one kit action and
// saves the body's pose while dynamic, so knocked-over objects stay where
// they fell.
//
// Main thread only.
#pragma once

#include "components/physicalcomponent.h"

class hkpAction;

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

class PhysicalDynamicComponent : public PhysicalBaseComponent {
 public:
  static constexpr int TYPE = 0x0B6C8F2B;
  static constexpr unsigned PERSIST_SIZE = 32;
  enum {
    ST_DYNAMIC = 0x01,
    ST_IN_WORLD = 0x02,
    ST_ON = 0x04,
    ST_POSE_PENDING = 0x08,
    ST_FOLLOWING = 0x10,
    ST_MTX_RESTORED = 0x20,
    ST_ACTION_IN_WORLD = 0x40
  };

  PhysicalDynamicComponent(int name, ComponentContainer* owner, void* defaults);
  ~PhysicalDynamicComponent() override;
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return PERSIST_SIZE; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  hkpRigidBody* GetRigidBody() const override { return mpBody; }

  void SetDynamic(int dynamic);
  void ActivateDynamic();
  void AddAction(hkpAction* action);
  void RemoveAction();
  void CreatePhysical() { mState |= ST_ON; }
  void DestroyPhysical() { mState &= ~ST_ON; }
  using Component::Beam;  // the base teleport notice stays reachable
  void Beam();
  void HandlePersistanceFlags(int poseValid, const Mtx_t* pose);
  u32 GetState() const { return mState; }

 private:
  // Stops the body, then takes it (and the action) out of the world.
  void StopAndRemove();
  void AddActionToWorld();
  void RemoveActionFromWorld();

  PhysicalDynamicSettings mSettings;
  hkpRigidBody* mpBody;
  hkpAction* mpAction;
  IcsStr* mpIcs;
  u32 mState;
};
