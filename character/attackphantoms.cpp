// Attack phantoms and their collectors (see attackphantoms.h).

#include "character/attackphantoms.h"

#include "components/havokphysics.h"

namespace {

// Turns a phantom's penetration query into enter, overlap and exit calls on its listener. Each
// refresh fills a new collector through getPenetrations, and Other drops pairs that share an owner
// or container before a root collidable is kept. ProcessCollisions then compares that list with
// mOverlaps, which carries the known bodies from one refresh to the next. AOEPhantom differs in
// its collector, which adds the height and radius tests.
u64 Prop(const hkpCollidable* c, u32 key) {
  const hkpWorldObject* o = hkGetWorldObject(c);
  return o ? o->getProperty(key).m_data : 0;
}

}  // namespace

const hkpCollidable* HitObjectsCollection::Other(const hkpCdBody& bodyA, const hkpCdBody& bodyB) {
  const hkpCollidable* a = bodyA.getRootCollidable();
  const hkpCollidable* b = bodyB.getRootCollidable();
  if (!a || !b) return nullptr;
  if (Prop(a, HAVOK_PROP_OWNER) == Prop(b, HAVOK_PROP_OWNER)) return nullptr;
  if (Prop(a, ATTACK_PROP_CONTAINER) == Prop(b, ATTACK_PROP_CONTAINER)) return nullptr;
  // The phantom's own container's bodies (a thrown stone owned by its
  // thrower still never hits itself).
  const u64 container = Prop(a, ATTACK_PROP_CONTAINER);
  // Without the zero test, a phantom with no container would reject each body that has no owner.
  if (container && Prop(b, HAVOK_PROP_OWNER) == container) return nullptr;
  return b;
}

void HitObjectsCollection::addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) {
  if (const hkpCollidable* other = Other(bodyA, bodyB)) mHits.pushBack(other);
}

void AOECollection::addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) {
  const hkpCollidable* other = Other(bodyA, bodyB);
  if (!other) return;
  const hkVector4& pa = bodyA.getRootCollidable()->getTransform().getTranslation();
  const hkVector4& pb = other->getTransform().getTranslation();
  hkVector4 d;
  d.setSub4(pb, pa);
  if (mfHeight != 0.0f && (d(1) > mfHeight || d(1) < -mfHeight)) return;
  const float r = *mpRadius;
  // The distance includes y, so a body far above is dropped even when the height is 0; one exactly
  // on the radius still counts.
  if (d.lengthSquared3() > r * r) return;
  mHits.pushBack(other);
}

NarrowPhaseOverlapPhantom::~NarrowPhaseOverlapPhantom() { mOverlaps.clearAndDeallocate(); }

int NarrowPhaseOverlapPhantom::ProcessCollisions(const hkArray<const hkpCollidable*>& list) {
  PhantomCollisionEvent event{getCollidable(), nullptr, 0};
  int entered = 0;
  for (const hkpCollidable* c : list) {
    event.mpOther = c;
    if (mOverlaps.indexOf(c) < 0) {
      // Recorded before the callback, so a body listed twice still enters once.
      mOverlaps.pushBack(c);
      if (mpListener) mpListener->collisionEnterCallback(event);
      entered = 1;
    }
  }
  for (const hkpCollidable* c : list) {
    event.mpOther = c;
    if (mpListener) mpListener->collisionOverlapCallback(event);
  }
  for (int i = 0; i < mOverlaps.getSize();) {
    const hkpCollidable* c = mOverlaps[i];
    if (list.indexOf(c) >= 0) {
      i++;
      continue;
    }
    // Removed before the exit call, so the listener no longer finds this body in getOverlaps.
    mOverlaps.removeAt(i);  // the last entry moves here and is examined next
    event.mpOther = c;
    if (mpListener) mpListener->collisionExitCallback(event);
  }
  return entered;
}

int NarrowPhaseOverlapPhantom::refreshNarrowPhaseCollisions() {
  HitObjectsCollection hits;
  getPenetrations(hits);
  return ProcessCollisions(hits.mHits);
}

int AOEPhantom::refreshNarrowPhaseCollisions() {
  AOECollection hits(mfHeight, mpRadius);
  getPenetrations(hits);
  return ProcessCollisions(hits.mHits);
}
