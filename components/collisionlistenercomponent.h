// CollisionListenerComponent ("collisionlistener"): watches the body of its
// container's physical component for contacts with chosen objects or layers
// that come in fast enough, and answers with a message to the container,
// optionally making the container's keyframed dynamic body dynamic. The kit
// half (HavokListener) only records the hit inside the world step; the
// message is sent from the next Update. Persons report their pushes through
// HitByPerson, other callers through Hit.
//
// Main thread only (the listener runs inside HavokPhysics::Update).
#pragma once

#include "components/component.h"
#include "components/componentfactory.h"
#include "core/brixmath.h"
#include "core/ptr32.h"
#include "host/physkit.h"

class PhysicalBaseComponent;
class CollisionListenerComponent;

struct CollisionListenerSettings {
  Ptr32<const ComponentListHeader> hitList;  // object names or layer-name hashes
  f32 minSpeed;
  u32 message;
  u32 once;
  u32 makeDynamic;
};
static_assert(sizeof(CollisionListenerSettings) == 20);

class HavokListener : public hkpCollisionListener {
 public:
  explicit HavokListener(CollisionListenerComponent* owner) : mpComponent(owner) {}
  void contactPointAddedCallback(hkpContactPointAddedEvent& event) override;
  void contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) override {}
  void contactPointRemovedCallback(hkpContactPointRemovedEvent&) override {}

 private:
  CollisionListenerComponent* mpComponent;
};

class CollisionListenerComponent : public Component {
 public:
  static constexpr int TYPE = 0x4A002006;
  typedef CollisionListenerSettings Settings;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 5;

  CollisionListenerComponent(int name, ComponentContainer* owner, const void* defaults);
  ~CollisionListenerComponent() override;
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Init() override;
  void Update(float dt) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mHit = 0; }

  // An immediate hit (no list test); vector may be null.
  void Hit(const V_t* vector);
  // A person's push: a hit when |impact| reaches the minimum speed and the
  // list holds the person's layer.
  void HitByPerson(float impact, const V_t* vector, int layer);
  // The kit's contact with the watched body (called inside the world step).
  void OnContact(hkpContactPointAddedEvent& event);

  bool IsHit() const { return mHit != 0; }
  bool IsAttached() const { return mpListener != nullptr; }
  const V_t* GetLastHitVector() const { return &mLastHit; }

 private:
  bool InList(u32 hash) const;
  void Deliver(const V_t* vector);

  HavokListener* mpListener;
  hkpRigidBody* mpBody;
  PhysicalBaseComponent* mpPhysical;
  u8 mHit;
  u8 mPending;
  V_t mLastHit;
  V_t mPendingHit;
  CollisionListenerSettings mSettings;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void CollisionListenerComponentFactoryForceLink();
