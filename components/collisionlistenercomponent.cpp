// CollisionListenerComponent and its kit listener (see
// collisionlistenercomponent.h). Main thread only.

#include "components/collisionlistenercomponent.h"

#include <cmath>
#include <cstring>
#include <new>

#include "components/componentclass.h"
#include "components/havokphysics.h"
#include "components/physicalcomponent.h"
#include "components/physicaldynamiccomponent.h"
#include "core/brixvect.h"
#include "host/os.h"

// Turns contacts of a watched body into a message to the container, by two routes. Init finds the
// physical component, and Update attaches the listener once that component has a rigid body. A
// contact inside the world step passes through HavokListener to OnContact, which only stores a
// pending hit for the next Update to send. Hit and HitByPerson go through Deliver instead, which
// sends at once. Both routes share mHit, which with the once setting silences later hits.
const ComponentStructDescEntry CollisionListenerComponent::aStructDesc[] = {{0xCEE85D67, CSD_LIST, 0, 0, nullptr, 0},
                                                                            {0xCB1804F4, CSD_FLOAT, 4, 0, nullptr, 0},
                                                                            {0xB6BD307F, CSD_INT, 8, 0, nullptr, 0},
                                                                            {0x734073D0, CSD_INT, 12, 0, nullptr, 0},
                                                                            {0x0B6C8F2B, CSD_INT, 16, 0, nullptr, 0}};

namespace {

ComponentFactoryOf<CollisionListenerComponent> gCollisionListenerCompFact;

constexpr int kPhysicalDynamicShapeType = 0x7C22AC2F;

}  // namespace

void CollisionListenerComponentFactoryForceLink() {}

void HavokListener::contactPointAddedCallback(hkpContactPointAddedEvent& event) {
  if (mpComponent) mpComponent->OnContact(event);
}

CollisionListenerComponent::CollisionListenerComponent(int name, ComponentContainer* owner, const void* defaults)
    : Component(name, owner), mpListener(nullptr), mpBody(nullptr), mpPhysical(nullptr), mHit(0),
      mPending(0), mLastHit{0, 0, 0}, mPendingHit{0, 0, 0} {
  if (defaults) {
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

CollisionListenerComponent::~CollisionListenerComponent() {
  if (mpListener) {
    if (mpBody) {
      // Unregister before the release and the delete: the reference taken in Update keeps the body
      // alive up to here, and the body must not keep a pointer to a deleted listener.
      mpBody->removeCollisionListener(mpListener);
      mpBody->removeReference();
    }
    delete mpListener;
  }
}

void CollisionListenerComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component_InitStruct(&mSettings, fields, NUM_FIELDS, aStructDesc, GetName(), mpOwner ? mpOwner->GetName() : 0,
                       fromArchetype);
}

void CollisionListenerComponent::Init() {
  mpListener = nullptr;
  mpBody = nullptr;
  mpPhysical = nullptr;
  if (!mpOwner) return;
  static const int kTypes[] = {PhysicalComponent::TYPE, PhysicalDynamicComponent::TYPE, kPhysicalDynamicShapeType};
  // The first type found wins, in the order of kTypes.
  for (int type : kTypes) {
    if (Component* c = mpOwner->GetComponentByType(type)) {
      mpPhysical = static_cast<PhysicalBaseComponent*>(c);
      return;
    }
  }
}

void CollisionListenerComponent::Update(float dt) {
  Component::Update(dt);
  // Tried on each Update until a body exists; a failed allocation leaves mpListener null and so is
  // retried too.
  if (!mpListener && mpPhysical) {
    if (hkpRigidBody* body = mpPhysical->GetRigidBody()) {
      mpListener = new (std::nothrow) HavokListener(this);
      if (mpListener) {
        body->addCollisionListener(mpListener);
        body->addReference();
        mpBody = body;
      }
    }
  }
  if (mPending) {
    // The once test is repeated here because a direct Hit may have been delivered after the
    // contact was stored. The pending hit is then dropped.
    if (!(mSettings.once && mHit)) {
      if (mpOwner && mSettings.message) mpOwner->SendMsg((int)mSettings.message, 0);
      mHit = 1;
      mLastHit = mPendingHit;
    }
    mPending = 0;
  }
}

// A zero message sends nothing but still counts as a hit. A null vector leaves the previous last
// hit vector in place.
void CollisionListenerComponent::Deliver(const V_t* vector) {
  if (mSettings.once && mHit) return;
  HostActed();  // hit
  if (!mHit && mpOwner) OSReport("CollisionListenerComponent: %08x hit\n", (u32)mpOwner->GetName());
  if (mpOwner && mSettings.message) mpOwner->SendMsg((int)mSettings.message, 0);
  mHit = 1;
  if (vector) mLastHit = *vector;
}

void CollisionListenerComponent::Hit(const V_t* vector) { Deliver(vector); }

bool CollisionListenerComponent::InList(u32 hash) const {
  const u32 n = Component_ListCount(mSettings.hitList);
  for (u32 i = 0; i < n; i++)
    if (ComponentList_Word(mSettings.hitList.get(), i) == hash) return true;
  return false;
}

void CollisionListenerComponent::HitByPerson(float impact, const V_t* vector, int layer) {
  // The sign of impact is ignored and the limit is inclusive: with minSpeed 2, an impact of -2.5
  // passes and 1.9 does not.
  if (std::fabs(impact) >= mSettings.minSpeed && InList((u32)HavokPhysics::CollisionLayerToCrc32((unsigned)layer)))
    Deliver(vector);
}

void CollisionListenerComponent::OnContact(hkpContactPointAddedEvent& event) {
  if (!mpBody) return;
  const hkpCollidable* a = event.m_bodyA ? event.m_bodyA->getRootCollidable() : nullptr;
  const hkpCollidable* b = event.m_bodyB ? event.m_bodyB->getRootCollidable() : nullptr;
  hkpWorldObject* objA = a ? hkGetWorldObject(a) : nullptr;
  hkpWorldObject* objB = b ? hkGetWorldObject(b) : nullptr;
  // The watched body may be on either side of the event; if it is not B, it is taken to be A.
  const bool watchedIsB = objB == mpBody;
  hkpWorldObject* other = watchedIsB ? objA : objB;
  if (!other) return;
  // Written as a negated >= so that a NaN velocity is rejected as well.
  if (!(std::fabs(event.m_projectedVelocity) >= mSettings.minSpeed)) return;
  const u32 name = (u32)HavokPhysics::GetObjectName(other);
  const u32 layer = (u32)HavokPhysics::CollisionLayerToCrc32(other->getCollidable()->getCollisionFilterInfo() & 0x3F);
  const u32 n = Component_ListCount(mSettings.hitList);
  for (u32 i = 0; i < n; i++) {
    const u32 entry = ComponentList_Word(mSettings.hitList.get(), i);
    // One list serves both purposes: an entry matches either the other object's name or the hash
    // of its layer name.
    if (entry != name && entry != layer) continue;
    const hkVector4& normal = event.m_contactPoint->getSeparatingNormal();
    V_t v{normal(0), normal(1), normal(2)};
    // The normal scaled by the approach velocity, negated when the watched body is B. A normal of
    // (0, 1, 0) at velocity -3 gives (0, -3, 0) for A and (0, 3, 0) for B.
    V_MulK(&v, &v, event.m_projectedVelocity);
    if (watchedIsB) V_Neg(&v);
    mPending = 1;
    // Several matching contacts before the next Update overwrite one another, so the last vector
    // remains and a single message goes out.
    mPendingHit = v;
    if (mSettings.makeDynamic && mpOwner) {
      if (Component* d = mpOwner->GetComponentByType(PhysicalDynamicComponent::TYPE))
        static_cast<PhysicalDynamicComponent*>(d)->SetDynamic(1);
    }
    return;
  }
}

// Only the hit flag is saved, in the 4 bytes that PersistenceSize announces; pending hits and
// vectors are not. With once set, a restored hit keeps the component silent.
void* CollisionListenerComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mHit); }

void* CollisionListenerComponent::PersistenceLoad(void* p) {
  u32 v;
  p = Persist_GetU32(p, &v);
  mHit = v ? 1 : 0;
  return p;
}
