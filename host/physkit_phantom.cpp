// Physics kit host layer: phantoms (box and shape phantoms), their overlap
// lists and listeners, bounding-volume events of entities, and the on-demand
// shape queries (closest points, penetrations, linear casts). Overlaps are
// judged on boxes for phantoms and on shapes for bounding volumes; both are
// refreshed when a phantom is added or moved and after every step. Main
// thread only; listeners run with the world locked.

#include "host/physkit_local.h"

namespace {

// Keeps track of which objects lie inside phantoms and bounding-volume bodies, and answers shape
// queries on demand. KitQueryBox supplies candidates from the broadphase. Phantoms accept those
// box results directly, while bounding volumes and the closest-point and penetration queries
// narrow them with KitClosestPoints, whose points reach a KitPointSink. Each refresh compares the
// fresh set with the stored one and reports the differences, with the stored list changed before
// its leave events go out. Stored entries are plain pointers, so an object leaving the world has
// to pass through KitDropOverlapsWith while it still exists.
struct BoxCollect : btBroadphaseAabbCallback {
  hkArray<btCollisionObject*> found;
  bool process(const btBroadphaseProxy* proxy) override {
    found.pushBack(static_cast<btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

bool Contains(const hkArray<hkpWorldObject*>& list, const hkpCollidable* c) {
  for (hkpWorldObject* o : list)
    if (o->getCollidable() == c) return true;
  return false;
}

// wasAdded tells listeners which list the object came from: true for an accepted overlap, false
// for one they had rejected. The loop runs over a copy, so a listener may unregister itself during
// the callback.
void FireRemoved(hkpPhantom* p, const hkpCollidable* c, bool wasAdded) {
  hkpCollidableRemovedEvent event{p, c, wasAdded};
  hkArray<hkpPhantomOverlapListener*> listeners = p->m_overlapListeners;
  for (hkpPhantomOverlapListener* l : listeners) l->collidableRemovedCallback(event);
}

// Gives the callback shape of a bounding-volume body, or null for other bodies. The type checks
// must come before the casts, which verify nothing themselves.
hkpPhantomCallbackShape* CallbackOf(const hkpEntity* e) {
  const hkpShape* s = e->getShape();
  if (!KitIsBv(s)) return nullptr;
  const hkpShape* child = static_cast<const hkpBvShape*>(s)->getChildShape();
  if (!child || child->getType() != HK_SHAPE_PHANTOM_CALLBACK) return nullptr;
  return const_cast<hkpPhantomCallbackShape*>(static_cast<const hkpPhantomCallbackShape*>(child));
}

struct AnyPenetration : KitPointSink {
  bool hit = false;
  // Touching at distance 0 counts as penetration, and one such point settles the answer for the
  // whole pair.
  void point(const btVector3&, const btVector3&, float distance) override { hit |= distance <= 0; }
};

bool Penetrates(hkpWorld* w, btCollisionObject* self, hkpWorldObject* other) {
  AnyPenetration sink;
  KitClosestPoints(w, self, other, 0.0f, sink);
  return sink.hit;
}

// Points reported to a collector as (A = the phantom, B = the other).
struct CollectorSink : KitPointSink {
  hkpCdPointCollector* collector;
  const hkpCdBody* a;
  const hkpCdBody* b;
  void point(const btVector3& pos, const btVector3& normal, float distance) override {
    hkpCdPoint p;
    p.m_contact.setPosition(KitHk(pos));
    p.m_contact.setSeparatingNormal(KitHk(normal), distance);
    p.m_unweldedNormal = p.m_contact.getNormal();
    p.m_cdBodyA = a;
    p.m_cdBodyB = b;
    collector->addCdPoint(p);
  }
};

// Keeps the nearest point of one object.
struct NearestSink : KitPointSink {
  bool hit = false;
  btVector3 pos, normal;
  float distance = 0;
  void point(const btVector3& p, const btVector3& n, float d) override {
    // On equal distance the earlier point stays.
    if (hit && d >= distance) return;
    hit = true, pos = p, normal = n, distance = d;
  }
};

}  // namespace

// --- queries shared with the world and the proxy ---------------------------------

void KitQueryBox(hkpWorld* w, const btVector3& mn, const btVector3& mx, const hkpCollidable* self,
                 hkArray<hkpWorldObject*>& out) {
  BoxCollect cb;
  hkpKitAccess::kit(w)->broadphase->aabbTest(mn, mx, cb);
  for (btCollisionObject* co : cb.found) {
    hkpWorldObject* o = KitOwnerOf(co);
    // Bullet objects with no kit owner are passed over, and so is the object asking.
    if (!o || o->getCollidable() == self) continue;
    btVector3 omn, omx;
    co->getCollisionShape()->getAabb(co->getWorldTransform(), omn, omx);
    // The broadphase may store boxes larger than the shape's own, so each candidate is tested
    // again with a box computed from its current transform.
    if (!TestAabbAgainstAabb2(mn, mx, omn, omx)) continue;
    // Without a self there is nothing to filter against, and each object touching the box is
    // returned.
    if (self && !KitFilterAllows(w, self, o->getCollidable())) continue;
    out.pushBack(o);
  }
}

namespace {
struct PairPoints : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* self;
  KitPointSink* sink;
  // Bullet may present the pair in either order. In the swapped case the point on A is the one on
  // the other object, and the normal is flipped so that it still points towards self.
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    // The normal points from w1's object to w0's.
    if (w0->getCollisionObject() == self)
      sink->point(cp.getPositionWorldOnB(), cp.m_normalWorldOnB, cp.getDistance());
    else
      sink->point(cp.getPositionWorldOnA(), -cp.m_normalWorldOnB, cp.getDistance());
    return 0;
  }
};
}  // namespace

void KitClosestPoints(hkpWorld* w, btCollisionObject* self, hkpWorldObject* other, float tolerance,
                      KitPointSink& sink) {
  // Box phantoms have no Bullet object, so they yield no points.
  if (!other->m_kit->co) return;
  PairPoints cb;
  cb.self = self;
  cb.sink = &sink;
  cb.m_closestDistanceThreshold = tolerance;
  hkpKitAccess::kit(w)->dw->contactPairTest(self, other->m_kit->co, cb);
}

// --- overlap lists ---------------------------------------------------------------

void KitRefreshPhantomOverlaps(hkpWorld* w, hkpPhantom* p) {
  // Compares the objects now in the box with both stored lists. If A and B were accepted and the
  // box now holds B and C, A is reported as removed, B causes no event and C is offered to the
  // listeners.
  hkAabb box;
  p->calcAabb(box);
  hkArray<hkpWorldObject*> now;
  KitQueryBox(w, KitBt(box.m_min), KitBt(box.m_max), p->getCollidable(), now);
  // Walks backwards so that removing an entry does not shift those still to be visited.
  for (int i = p->m_overlapping.getSize() - 1; i >= 0; --i) {
    hkpCollidable* c = p->m_overlapping[i];
    if (Contains(now, c)) continue;
    p->m_overlapping.removeAtAndCopy(i);
    FireRemoved(p, c, true);
  }
  for (int i = p->m_rejected.getSize() - 1; i >= 0; --i) {
    hkpCollidable* c = p->m_rejected[i];
    if (Contains(now, c)) continue;
    p->m_rejected.removeAtAndCopy(i);
    FireRemoved(p, c, false);
  }
  for (hkpWorldObject* o : now) {
    hkpCollidable* c = o->getCollidableRw();
    // Rejected objects are remembered as well, otherwise listeners would be asked about them again
    // after each step. One is offered afresh once it has left the box and come back.
    if (p->m_overlapping.indexOf(c) >= 0 || p->m_rejected.indexOf(c) >= 0) continue;
    // The event starts as accepted, so a phantom without listeners accepts whatever the filter
    // lets through. The listeners share this one event, and the verdict is read after the last of
    // them has run.
    hkpCollidableAddedEvent event{p, c, HK_COLLIDABLE_ACCEPT};
    hkArray<hkpPhantomOverlapListener*> listeners = p->m_overlapListeners;
    for (hkpPhantomOverlapListener* l : listeners) l->collidableAddedCallback(event);
    if (event.m_collidableAccept == HK_COLLIDABLE_ACCEPT)
      p->m_overlapping.pushBack(c);
    else
      p->m_rejected.pushBack(c);
  }
}

void KitDropOverlapsWith(hkpWorld* w, const hkpCollidable* gone) {
  // Works on copies of the world's phantom and entity lists, because the callbacks below run in
  // the middle of the loops.
  hkArray<hkpPhantom*> phantoms = hkpKitAccess::phantoms(w);
  for (hkpPhantom* p : phantoms) {
    // The cast is just for the lookup, which compares addresses; the object is not modified.
    hkpCollidable* c = const_cast<hkpCollidable*>(gone);
    int i = p->m_overlapping.indexOf(c);
    if (i >= 0) {
      p->m_overlapping.removeAtAndCopy(i);
      FireRemoved(p, gone, true);
    }
    i = p->m_rejected.indexOf(c);
    if (i >= 0) {
      p->m_rejected.removeAtAndCopy(i);
      FireRemoved(p, gone, false);
    }
  }
  hkArray<hkpEntity*> entities = hkpKitAccess::entities(w);
  for (hkpEntity* e : entities) {
    int i = e->m_kit->bvInside.indexOf(gone);
    if (i < 0) continue;
    e->m_kit->bvInside.removeAtAndCopy(i);
    if (hkpPhantomCallbackShape* cb = CallbackOf(e)) cb->phantomLeaveEvent(e->getCollidable(), gone);
  }
  // Proxies keep addresses of contacted objects too, so they are cleared in the same pass.
  KitDropProxyContactsWith(w, gone);
}

void KitLeaveBv(hkpWorld*, hkpEntity* e) {
  hkpPhantomCallbackShape* cb = CallbackOf(e);
  // Empties the list even when the body has no callback shape. Each entry is popped before its
  // event, so the loop ends whatever the callback does.
  while (!e->m_kit->bvInside.isEmpty()) {
    const hkpCollidable* c = e->m_kit->bvInside.back();
    e->m_kit->bvInside.popBack();
    if (cb) cb->phantomLeaveEvent(e->getCollidable(), c);
  }
}

void KitRefreshAfterStep(hkpWorld* w) {
  hkArray<hkpPhantom*> phantoms = hkpKitAccess::phantoms(w);
  // The list is a copy, so the world is checked again in case a phantom has left since it was
  // taken.
  for (hkpPhantom* p : phantoms)
    if (p->getWorld() == w) KitRefreshPhantomOverlaps(w, p);
  hkArray<hkpEntity*> entities = hkpKitAccess::entities(w);
  for (hkpEntity* e : entities) {
    hkpPhantomCallbackShape* cb = CallbackOf(e);
    if (!cb || e->getWorld() != w) continue;
    btCollisionObject* co = e->m_kit->co;
    btVector3 mn, mx;
    co->getCollisionShape()->getAabb(co->getWorldTransform(), mn, mx);
    hkArray<hkpWorldObject*> near;
    KitQueryBox(w, mn, mx, e->getCollidable(), near);
    hkArray<const hkpCollidable*> now;
    // The box query only proposes candidates; an object counts as inside when its shape touches or
    // penetrates the volume.
    for (hkpWorldObject* o : near)
      if (o->m_kit->co && Penetrates(w, co, o)) now.pushBack(o->getCollidable());
    hkArray<const hkpCollidable*>& inside = e->m_kit->bvInside;
    // Leave events go out before enter events, and an object that stayed inside causes neither.
    for (int i = inside.getSize() - 1; i >= 0; --i) {
      const hkpCollidable* c = inside[i];
      if (now.indexOf(c) >= 0) continue;
      inside.removeAtAndCopy(i);
      cb->phantomLeaveEvent(e->getCollidable(), c);
    }
    for (const hkpCollidable* c : now) {
      if (inside.indexOf(c) >= 0) continue;
      inside.pushBack(c);
      cb->phantomEnterEvent(e->getCollidable(), c, *w->getCollisionInput());
    }
  }
}

// --- phantoms ----------------------------------------------------------------------

hkpPhantom::~hkpPhantom() = default;

void hkpPhantom::addPhantomOverlapListener(hkpPhantomOverlapListener* listener) {
  // Ignores null and refuses duplicates, so a listener added twice is still called once per event.
  if (listener && m_overlapListeners.indexOf(listener) < 0) m_overlapListeners.pushBack(listener);
}

void hkpPhantom::removePhantomOverlapListener(hkpPhantomOverlapListener* listener) {
  int i = m_overlapListeners.indexOf(listener);
  if (i >= 0) m_overlapListeners.removeAtAndCopy(i);
}

hkpAabbPhantom::hkpAabbPhantom(const hkAabb& aabb, hkUint32 collisionFilterInfo)
    : hkpPhantom(nullptr, collisionFilterInfo), m_aabb(aabb) {}

void hkpAabbPhantom::setAabb(const hkAabb& aabb) {
  m_aabb = aabb;
  // Outside a world the box is just stored; addPhantom works out the first overlaps from it.
  if (!m_world) return;
  KitLock lock(m_world);
  KitRefreshPhantomOverlaps(m_world, this);
}

hkpShapePhantom::hkpShapePhantom(const hkpShape* shape, const hkTransform& transform, hkUint32 filterInfo)
    : hkpPhantom(shape, filterInfo), m_transform(transform) {
  btCollisionObject* co = KitNew<btCollisionObject>();
  co->setCollisionShape(KitShapeOf(shape));
  co->setWorldTransform(KitBt(transform));
  // Pairs with the phantom can still be detected, but the solver gives them no push.
  co->setCollisionFlags(co->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  // The cast matters: KitOwnerOf turns the void pointer back into a hkpWorldObject*, so exactly
  // that base pointer must be stored.
  co->setUserPointer(static_cast<hkpWorldObject*>(this));
  m_kit->co = co;
}

hkpShapePhantom::~hkpShapePhantom() {
  KitDelete(m_kit->co);
  m_kit->co = nullptr;
}

void hkpShapePhantom::calcAabb(hkAabb& out) const {
  if (getShape()) {
    getShape()->getAabb(m_transform, 0.0f, out);
  } else {
    // Without a shape the box shrinks to the phantom's position.
    out.m_min = out.m_max = m_transform.m_translation;
  }
}

void hkpShapePhantom::setTransform(const hkTransform& t) {
  m_transform = t;
  // Bullet's copy of the transform and its broadphase box are updated before the refresh, so
  // listeners that run queries find the phantom at its new place.
  m_kit->co->setWorldTransform(KitBt(t));
  if (!m_world) return;
  KitUpdateAabb(this);
  KitLock lock(m_world);
  KitRefreshPhantomOverlaps(m_world, this);
}

void hkpShapePhantom::setPosition(const hkVector4& position, hkReal) {
  hkTransform t = m_transform;
  t.m_translation = position;
  setTransform(t);
}

void hkpShapePhantom::setShape(const hkpShape* shape) {
  hkpKitAccess::setShape(this, shape);
  m_kit->co->setCollisionShape(KitShapeOf(shape));
  if (!m_world) return;
  KitUpdateAabb(this);
  KitLock lock(m_world);
  KitRefreshPhantomOverlaps(m_world, this);
}

namespace {

// The nearest point of every object within tolerance of co (whose collidable
// is self), reported to the collector as (A = self, B = the other).
void CollectNearest(hkpWorld* w, btCollisionObject* co, const hkpCollidable* self, hkReal tolerance,
                    hkpCdPointCollector& collector) {
  btVector3 mn, mx, t(tolerance, tolerance, tolerance);
  co->getCollisionShape()->getAabb(co->getWorldTransform(), mn, mx);
  hkArray<hkpWorldObject*> near;
  // The box grows by the tolerance on each side, otherwise objects that are near but not touching
  // would be missed: with 0.1, an extent of 0 to 1 is searched from -0.1 to 1.1.
  KitQueryBox(w, mn - t, mx + t, self, near);
  for (hkpWorldObject* o : near) {
    if (!o->m_kit->co) continue;
    NearestSink nearest;
    KitClosestPoints(w, co, o, tolerance, nearest);
    if (!nearest.hit || nearest.distance > tolerance) continue;
    CollectorSink sink;
    sink.collector = &collector;
    sink.a = self;
    sink.b = o->getCollidable();
    sink.point(nearest.pos, nearest.normal, nearest.distance);
  }
}

}  // namespace

void hkpShapePhantom::getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input) {
  // A query needs both a world to search and a Bullet shape to measure with; lacking either, the
  // collector gets nothing.
  if (!m_world || !KitShapeOf(getShape())) return;
  // The caller's input takes precedence, and the world's own supplies the tolerance when none is
  // given.
  hkReal tolerance = (input ? input : m_world->getCollisionInput())->m_tolerance;
  CollectNearest(m_world, m_kit->co, getCollidable(), tolerance, collector);
}

void hkpShapePhantom::getPenetrations(hkpCdBodyPairCollector& collector, const hkpCollisionInput*) {
  if (!m_world || !KitShapeOf(getShape())) return;
  btCollisionObject* co = m_kit->co;
  btVector3 mn, mx;
  co->getCollisionShape()->getAabb(co->getWorldTransform(), mn, mx);
  hkArray<hkpWorldObject*> near;
  KitQueryBox(m_world, mn, mx, getCollidable(), near);
  for (hkpWorldObject* o : near) {
    if (!o->m_kit->co || !Penetrates(m_world, co, o)) continue;
    collector.addCdBodyPair(*getCollidable(), *o->getCollidable());
    // The collector is asked after each pair, so one that wants a single hit spares the remaining
    // shape tests.
    if (collector.getEarlyOut()) return;
  }
}

namespace {

struct SweepHit {
  hkpWorldObject* object;
  hkVector4 point, normal;
  float fraction;
};

struct SweepCollect : btCollisionWorld::ConvexResultCallback {
  hkpWorld* world;
  const hkpCollidable* self;
  hkArray<SweepHit> hits;
  // Replaces Bullet's group and mask test with the kit's filter and keeps the phantom from hitting
  // itself at the start of the sweep.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    hkpWorldObject* o = KitOwnerOf(static_cast<btCollisionObject*>(proxy->m_clientObject));
    return o && o->getCollidable() != self && KitFilterAllows(world, self, o->getCollidable());
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    // Bullet may give the normal in the hit object's space; it is then rotated to world space,
    // without translation since it is a direction.
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    hkpWorldObject* o = KitOwnerOf(r.m_hitCollisionObject);
    for (SweepHit& h : hits)
      if (h.object == o) {
        // An object made of several pieces can be hit more than once, so one entry per object is
        // kept, with the smallest fraction.
        if (r.m_hitFraction < h.fraction) h = SweepHit{o, KitHk(r.m_hitPointLocal), KitHk(n), r.m_hitFraction};
        return m_closestHitFraction;
      }
    hits.pushBack(SweepHit{o, KitHk(r.m_hitPointLocal), KitHk(n), r.m_hitFraction});
    return m_closestHitFraction;  // keep every object along the sweep
  }
};

}  // namespace

void hkpShapePhantom::linearCast(const hkpLinearCastInput& input, hkpCdPointCollector& castCollector,
                                 hkpCdPointCollector* startCollector) {
  if (!m_world || !KitShapeOf(getShape())) return;
  btCollisionObject* co = m_kit->co;
  // Start points are collected before the checks below, so they are reported even for a shape or a
  // distance that cannot be swept.
  if (startCollector) CollectNearest(m_world, co, getCollidable(), input.m_startPointTolerance, *startCollector);
  btCollisionShape* shape = co->getCollisionShape();
  btVector3 from = co->getWorldTransform().getOrigin(), to = KitBt(input.m_to);
  // Bullet sweeps convex shapes only, and the cast to btConvexShape further down relies on this
  // test. A move shorter than 1e-6 has no usable direction and counts as no cast.
  if (!shape->isConvex() || (to - from).length2() < 1e-12f) return;
  btTransform a = co->getWorldTransform(), b = a;
  // The end transform keeps the starting rotation, so the shape slides without turning.
  b.setOrigin(to);
  SweepCollect cb;
  cb.world = m_world;
  cb.self = getCollidable();
  hkpKitAccess::kit(m_world)->dw->convexSweepTest(static_cast<btConvexShape*>(shape), a, b, cb,
                                                  input.m_maxExtraPenetration);
  // Nearest first.
  for (int i = 1; i < cb.hits.getSize(); ++i)
    for (int j = i; j > 0 && cb.hits[j].fraction < cb.hits[j - 1].fraction; --j) {
      SweepHit h = cb.hits[j];
      cb.hits[j] = cb.hits[j - 1];
      cb.hits[j - 1] = h;
    }
  for (const SweepHit& h : cb.hits) {
    CollectorSink sink;
    sink.collector = &castCollector;
    sink.a = getCollidable();
    sink.b = h.object->getCollidable();
    // The distance slot carries the fraction of the move, not a length: a hit 2.5 units into a 10
    // unit cast is reported as 0.25.
    sink.point(KitBt(h.point), KitBt(h.normal), h.fraction);
  }
}

void hkpShapePhantom::setPositionAndLinearCast(const hkVector4& position, const hkpLinearCastInput& input,
                                               hkpCdPointCollector& castCollector,
                                               hkpCdPointCollector* startCollector) {
  // Moving first also refreshes the overlaps when the phantom is in a world, so overlap listeners
  // may run before the cast starts.
  setPosition(position);
  linearCast(input, castCollector, startCollector);
}

// --- world membership of phantoms ----------------------------------------------------

hkpPhantom* hkpWorld::addPhantom(hkpPhantom* phantom) {
  if (!phantom) return nullptr;
  if (phantom->getWorld()) {
    KitReport("hkpWorld::addPhantom: the phantom is already in a world");
    return phantom;
  }
  // While the world is locked the change is queued, so on return the phantom still has no world.
  if (KitDefer(this, KIT_OP_ADD_PHANTOM, phantom)) return phantom;
  // This is the world's own reference, given back at the end of removePhantom.
  phantom->addReference();
  m_phantoms.pushBack(phantom);
  hkpKitAccess::setWorld(phantom, this);
  if (btCollisionObject* co = phantom->m_kit->co) {
    co->setWorldTransform(co->getWorldTransform());
    m_kit->dw->addCollisionObject(co, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
  }
  // The lock comes after the phantom is registered, so changes its listeners ask for wait until
  // this first overlap pass is over.
  KitLock lock(this);
  KitRefreshPhantomOverlaps(this, phantom);
  return phantom;
}

void hkpWorld::removePhantom(hkpPhantom* phantom) {
  if (!phantom || phantom->getWorld() != this) return;
  if (KitDefer(this, KIT_OP_REMOVE_PHANTOM, phantom)) return;
  KitLock lock(this);
  // Listeners get a removal event for each remaining entry, so their added and removed calls
  // balance even though nothing moved.
  while (!phantom->m_overlapping.isEmpty()) {
    hkpCollidable* c = phantom->m_overlapping.back();
    phantom->m_overlapping.popBack();
    FireRemoved(phantom, c, true);
  }
  while (!phantom->m_rejected.isEmpty()) {
    hkpCollidable* c = phantom->m_rejected.back();
    phantom->m_rejected.popBack();
    FireRemoved(phantom, c, false);
  }
  // Other phantoms, bounding volumes and proxies may still point at this one and must let go
  // before its reference is dropped.
  KitDropOverlapsWith(this, phantom->getCollidable());
  if (btCollisionObject* co = phantom->m_kit->co) m_kit->dw->removeCollisionObject(co);
  m_phantoms.removeAtAndCopy(m_phantoms.indexOf(phantom));
  hkpKitAccess::setWorld(phantom, nullptr);
  // This may destroy the phantom, so it comes after the last use of it.
  phantom->removeReference();
}

// --- collectors ----------------------------------------------------------------------

static hkpRootCdPoint RootPoint(const hkpCdPoint& p) {
  // Keeps the root collidables and shape keys in place of the two body pointers, so a stored hit
  // does not depend on the bodies passed to the collector.
  hkpRootCdPoint r;
  r.m_contact = p.m_contact;
  r.m_rootCollidableA = p.m_cdBodyA->getRootCollidable();
  r.m_shapeKeyA = p.m_cdBodyA->getShapeKey();
  r.m_rootCollidableB = p.m_cdBodyB->getRootCollidable();
  r.m_shapeKeyB = p.m_cdBodyB->getShapeKey();
  return r;
}

void hkpAllCdPointCollector::addCdPoint(const hkpCdPoint& point) { m_hits.pushBack(RootPoint(point)); }

void hkpAllCdPointCollector::reset() {
  m_hits.clear();
  hkpCdPointCollector::reset();
}

void hkpAllCdPointCollector::sortHits() {
  // Insertion sort, nearest first. Equal distances keep their order of arrival, and penetrating
  // hits come first because their distances are negative.
  for (int i = 1; i < m_hits.getSize(); ++i)
    for (int j = i; j > 0 && m_hits[j].m_contact.getDistance() < m_hits[j - 1].m_contact.getDistance(); --j) {
      hkpRootCdPoint t = m_hits[j];
      m_hits[j] = m_hits[j - 1];
      m_hits[j - 1] = t;
    }
}

void hkpClosestCdPointCollector::addCdPoint(const hkpCdPoint& point) {
  // A later hit must be strictly closer to replace the stored one, so the first of two equal hits
  // wins.
  if (m_hasHit && point.m_contact.getDistance() >= m_hit.m_contact.getDistance()) return;
  m_hit = RootPoint(point);
  m_hasHit = true;
  // Lowers the early-out distance to the best hit so far, beyond which further points cannot
  // improve the result.
  m_earlyOutDistance = point.m_contact.getDistance();
}

void hkpClosestCdPointCollector::reset() {
  // The old hit stays in m_hit but counts for nothing while the flag is false, so check the flag
  // before reading it.
  m_hasHit = false;
  hkpCdPointCollector::reset();
}
