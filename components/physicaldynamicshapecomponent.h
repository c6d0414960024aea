// PhysicalDynamicShapeComponent ("physicaldynamicshape"): a sphere or
// capsule body with mass of its own, simulated (the container follows the
// body) or keyframed (the body follows the container). Messages switch it on
// and off and between the two motions; its whole state, the body's pose
// while dynamic included, is saved with the container. It can hold one kit
// action, which enters and leaves the world with the body.
//
// Main thread only.
#pragma once

#include "components/physicalcomponent.h"

class hkpAction;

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

class PhysicalDynamicShapeComponent : public PhysicalBaseComponent {
 public:
  static constexpr int TYPE = 0x7C22AC2F;
  static constexpr unsigned PERSIST_SIZE = 32;
  enum {
    ST_DYNAMIC = 0x01,
    ST_IN_WORLD = 0x02,
    ST_ON = 0x04,
    ST_POSE_PENDING = 0x08,
    ST_SETTLING = 0x10,
    ST_MTX_RESTORED = 0x20,
    ST_ACTION_IN_WORLD = 0x40
  };

  PhysicalDynamicShapeComponent(int name, ComponentContainer* owner, const void* defaults);
  ~PhysicalDynamicShapeComponent() override;
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return PERSIST_SIZE; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  hkpRigidBody* GetRigidBody() const override { return mpBody; }

  void CreatePhysical() { mState |= ST_ON; }
  void DestroyPhysical() { mState &= ~ST_ON; }
  void SetDynamic(int dynamic);
  void ActivateDynamic();
  void AddAction(hkpAction* action);
  void RemoveAction();
  using Component::Beam;  // the base teleport notice stays reachable
  void Beam();
  u32 GetState() const { return mState; }

  typedef PhysicalDynamicShapeSettings Settings;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 17;

 private:
  void CreateBody();
  void StopAndRemove();
  void AddActionToWorld();
  void RemoveActionFromWorld();

  PhysicalDynamicShapeSettings mSettings;
  hkpRigidBody* mpBody;
  hkpAction* mpAction;
  u32 mState;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void PhysicalDynamicShapeComponentFactoryForceLink();
