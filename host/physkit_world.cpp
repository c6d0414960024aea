// Physics kit host layer: hkpWorld over btDiscreteDynamicsWorld. Owns the
// step (actions before the solver, keyframed bodies moved by their velocity,
// contact-added listeners during collision detection, speed limits and the
// border rule after it), world membership with the world's own references,
// the collision filter on broad-phase pairs, ray casts, and the queue of
// changes made while the world is locked. Main thread only.

#include <LinearMath/btTransformUtil.h>
#include <cmath>

#include "host/physkit_local.h"

namespace {

int gReportedMark;  // tags a Bullet contact point whose added event has gone out

bool JoinsEntity(const hkpConstraintInstance* c, const hkpEntity* e) {
  hkArray<hkpEntity*> list;
  c->getEntities(list);
  return list.indexOf(const_cast<hkpEntity*>(e)) >= 0;
}

bool ActionUses(hkpAction* a, hkpEntity* e) {
  hkArray<hkpEntity*> list;
  a->getEntities(list);
  return list.indexOf(e) >= 0;
}

// Bullet wants an offset from the body's origin, not a world point, and adds the spin: at 2 rad/s
// about z, a point 3 units along x gains 6 along y.
hkVector4 PointVelocity(const btCollisionObject* co, const btVector3& p) {
  const btRigidBody* rb = btRigidBody::upcast(co);
  if (!rb) return hkVector4();
  return KitHk(rb->getVelocityInLocalPoint(p - rb->getWorldTransform().getOrigin()));
}

void FireContactAdded(hkpEntity* entity, hkpContactPointAddedEvent& event) {
  if (!entity || entity->getCollisionListeners().isEmpty()) return;
  // A copy, so a callback that adds or removes listeners on this entity does not upset the loop.
  hkArray<hkpCollisionListener*> listeners = entity->getCollisionListeners();
  event.m_callbackFiredFrom = entity;
  for (hkpCollisionListener* l : listeners) l->contactPointAddedCallback(event);
}

// Bullet calls this for every contact point it adds or refreshes; the kit's
// listeners hear of each point once, when it is new.
bool KitContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                     const btCollisionObjectWrapper* w1, int, int) {
  const btCollisionObject* c0 = w0->getCollisionObject();
  const btCollisionObject* c1 = w1->getCollisionObject();
  // The kit mixes materials by geometric means.
  cp.m_combinedFriction = std::sqrt(btMax(btScalar(0), c0->getFriction() * c1->getFriction()));
  cp.m_combinedRestitution = std::sqrt(btMax(btScalar(0), c0->getRestitution() * c1->getRestitution()));
  if (cp.m_userPersistentData) return true;
  // Marked before the owner and listener checks, so a point first seen with nobody listening stays
  // silent for a listener attached later.
  cp.m_userPersistentData = &gReportedMark;
  hkpWorldObject* a = KitOwnerOf(c0);
  hkpWorldObject* b = KitOwnerOf(c1);
  if (!a || !b) return true;
  hkpEntity* ea =
      a->getCollidable()->getType() == hkpWorldObject::BROAD_PHASE_ENTITY ? static_cast<hkpEntity*>(a) : nullptr;
  hkpEntity* eb =
      b->getCollidable()->getType() == hkpWorldObject::BROAD_PHASE_ENTITY ? static_cast<hkpEntity*>(b) : nullptr;
  if ((!ea || ea->getCollisionListeners().isEmpty()) && (!eb || eb->getCollisionListeners().isEmpty())) return true;
  // The normal points from w1's object to w0's: from B to A.
  hkContactPoint contact;
  btVector3 pos = cp.getPositionWorldOnB();
  contact.setPosition(KitHk(pos));
  contact.setSeparatingNormal(KitHk(cp.m_normalWorldOnB), cp.getDistance());
  hkVector4 rel;
  rel.setSub4(PointVelocity(c0, pos), PointVelocity(c1, pos));
  hkpContactPointAddedEvent event;
  event.m_bodyA = a->getCollidable();
  event.m_bodyB = b->getCollidable();
  event.m_contactPoint = &contact;
  // Speed of A relative to B along the normal, negative while they close in: A falling at 5 onto a
  // resting B, normal up, gives -5.
  event.m_projectedVelocity = rel.dot3(contact.getNormal());
  event.m_callbackFiredFrom = nullptr;
  FireContactAdded(ea, event);
  FireContactAdded(eb, event);
  return true;
}

// Actions act before the solver, so a force given here counts in this step.
void KitPreTick(btDynamicsWorld* dw, btScalar dt) {
  hkpWorld* w = static_cast<hkpWorld*>(dw->getWorldUserInfo());
  hkpKitWorld* k = hkpKitAccess::kit(w);
  hkArray<hkpAction*> actions = hkpKitAccess::actions(w);
  hkStepInfo info(k->stepStart, k->stepStart + dt);
  for (hkpAction* a : actions)
    if (a->getWorld() == w) a->applyAction(info);
}

}  // namespace

// Once installed, this replaces Bullet's group and mask test. Bullet asks it when two proxies
// begin to overlap, not in each step, so setCollisionFilter has to refresh the proxies.
struct KitPairFilter : btOverlapFilterCallback {
  hkpWorld* world = nullptr;
  // Only entity pairs make Bullet contacts: phantoms and bounding volumes are
  // queried by the layer, and fixed or keyframed bodies never push each other.
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    hkpWorldObject* a = KitOwnerOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    hkpWorldObject* b = KitOwnerOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    if (!a || !b) return false;
    if (a->getCollidable()->getType() != hkpWorldObject::BROAD_PHASE_ENTITY ||
        b->getCollidable()->getType() != hkpWorldObject::BROAD_PHASE_ENTITY)
      return false;
    if (KitIsBv(a->getShape()) || KitIsBv(b->getShape())) return false;
    if (!KitIsDynamicBody(a) && !KitIsDynamicBody(b)) return false;
    return KitFilterAllows(world, a->getCollidable(), b->getCollidable());
  }
};

bool KitFilterAllows(const hkpWorld* w, const hkpCollidable* a, const hkpCollidable* b) {
  const hkpCollisionFilter* f = hkpKitAccess::filter(w);
  return !f || f->isCollisionEnabled(*a, *b);
}

// On true the change is queued for KitFlush and the caller must return at once; on false the world
// is unlocked and the caller carries on. The reference keeps the object alive while it waits.
bool KitDefer(hkpWorld* w, int op, hkReferencedObject* object, int arg, int arg2) {
  if (!w->isLocked()) return false;
  object->addReference();
  KitPendingOp& p = hkpKitAccess::kit(w)->pending.expandOne();
  p.op = op;
  p.object = object;
  p.arg = arg;
  p.arg2 = arg2;
  return true;
}

// Replays changes in the order they were made, so a body queued before its constraint is in the
// world first. An op that finds the world locked again is requeued by the method it calls.
void KitFlush(hkpWorld* w) {
  hkpKitWorld* k = hkpKitAccess::kit(w);
  while (!k->pending.isEmpty() && !w->isLocked()) {
    // Copied, then cleared: changes queued during the replay fill a fresh list, which the outer
    // loop takes in its next round.
    hkArray<KitPendingOp> ops = k->pending;
    k->pending.clear();
    for (const KitPendingOp& p : ops) {
      switch (p.op) {
        case KIT_OP_ADD_ENTITY: w->addEntity(static_cast<hkpEntity*>(p.object), (hkpEntityActivation)p.arg); break;
        case KIT_OP_REMOVE_ENTITY: w->removeEntity(static_cast<hkpEntity*>(p.object)); break;
        case KIT_OP_ADD_PHANTOM: w->addPhantom(static_cast<hkpPhantom*>(p.object)); break;
        case KIT_OP_REMOVE_PHANTOM: w->removePhantom(static_cast<hkpPhantom*>(p.object)); break;
        case KIT_OP_ADD_ACTION: w->addAction(static_cast<hkpAction*>(p.object)); break;
        case KIT_OP_REMOVE_ACTION: w->removeAction(static_cast<hkpAction*>(p.object)); break;
        case KIT_OP_ADD_CONSTRAINT: w->addConstraint(static_cast<hkpConstraintInstance*>(p.object)); break;
        case KIT_OP_REMOVE_CONSTRAINT: w->removeConstraint(static_cast<hkpConstraintInstance*>(p.object)); break;
        case KIT_OP_SET_MOTION_TYPE:
          static_cast<hkpRigidBody*>(p.object)->setMotionType((hkpMotion::MotionType)p.arg,
                                                              (hkpEntityActivation)p.arg2);
          break;
      }
      p.object->removeReference();
    }
  }
}

// Bullet's world borrows its parts, so they are built before it. The pair filter is in place
// before a body can be added, so no pair is made without it.
hkpWorld::hkpWorld(const hkpWorldCinfo& info, unsigned int) : m_cinfo(info), m_gravity(info.m_gravity) {
  m_kit = KitNew<hkpKitWorld>();
  hkpKitWorld* k = m_kit;
  btDefaultCollisionConstructionInfo ci;
  ci.m_defaultMaxPersistentManifoldPoolSize = 64;  // pools grow past these on demand
  ci.m_defaultMaxCollisionAlgorithmPoolSize = 64;
  k->config = KitNew<btDefaultCollisionConfiguration>(ci);
  k->dispatcher = KitNew<btCollisionDispatcher>(k->config);
  k->broadphase = KitNew<btDbvtBroadphase>();
  k->solver = KitNew<btSequentialImpulseConstraintSolver>();
  k->dw = KitNew<btDiscreteDynamicsWorld>(k->dispatcher, k->broadphase, k->solver, k->config);
  k->pairFilter = KitNew<KitPairFilter>();
  k->pairFilter->world = this;
  k->dw->getPairCache()->setOverlapFilterCallback(k->pairFilter);
  k->dw->setGravity(KitBt(m_gravity));
  k->dw->setInternalTickCallback(KitPreTick, this, true);
  // A global of Bullet, shared by all worlds; it is called just for pairs where an object has
  // CF_CUSTOM_MATERIAL_CALLBACK set.
  gContactAddedCallback = KitContactAdded;
  m_collisionInput.m_tolerance = info.m_collisionTolerance;
  m_broadPhase = new hkpBroadPhase();
}

// The world must be unlocked here: under a lock the remove calls would only queue, and these loops
// would not end.
hkpWorld::~hkpWorld() {
  while (!m_constraints.isEmpty()) removeConstraint(m_constraints.back());
  while (!m_actions.isEmpty()) removeAction(m_actions.back());
  while (!m_phantoms.isEmpty()) removePhantom(m_phantoms.back());
  while (!m_entities.isEmpty()) removeEntity(m_entities.back());
  KitForgetProxies(this);
  hkpKitWorld* k = m_kit;
  // Changes still queued are dropped, not run, but their references must be given back.
  for (const KitPendingOp& p : k->pending) p.object->removeReference();
  k->pending.clearAndDeallocate();
  // Goes before its parts, as its destructor still uses the broad phase and dispatcher for objects
  // left in it.
  KitDelete(k->dw);
  KitDelete(k->pairFilter);
  KitDelete(k->solver);
  KitDelete(k->broadphase);
  KitDelete(k->dispatcher);
  KitDelete(k->config);
  KitDelete(k);
  delete m_broadPhase;
  if (m_filter) m_filter->removeReference();
}

void hkpWorld::setGravity(const hkVector4& g) {
  m_gravity = g;
  // Bullet passes the new value on to active bodies only; the loop below visits each entity,
  // asleep or not.
  m_kit->dw->setGravity(KitBt(g));
  for (hkpEntity* e : m_entities) KitSyncBodyGravity(static_cast<hkpRigidBody*>(e));
}

void hkpWorld::stepDeltaTime(hkReal dt) {
  // Written this way round, the test also turns away NaN.
  if (!(dt > 0)) return;
  hkpKitWorld* k = m_kit;
  {
    // Until the block ends, membership changes asked for by actions and listeners are queued, so
    // m_entities keeps its order and size during the loops.
    KitLock lock(this);
    k->stepStart = m_time;
    // Keyframed bodies move by their velocity; Bullet reads it back from the move.
    for (hkpEntity* e : m_entities) {
      hkpKitObject* o = e->m_kit;
      if (o->motionType != hkpMotion::MOTION_KEYFRAMED) continue;
      btRigidBody* rb = o->rb;
      const btTransform now = rb->getWorldTransform();
      // Bullet derives a kinematic body's velocity from the change between this transform and the
      // world transform. At 3 units/s over 0.02 s the body moves 0.06, and 0.06 / 0.02 gives 3
      // back; a body at rest reads as zero.
      rb->setInterpolationWorldTransform(now);
      if (rb->getLinearVelocity().isZero() && rb->getAngularVelocity().isZero()) continue;
      btTransform next;
      btTransformUtil::integrateTransform(now, rb->getLinearVelocity(), rb->getAngularVelocity(), dt, next);
      rb->setWorldTransform(next);
      // Forced, because a plain activate ignores kinematic bodies, and a sleeping one would not
      // have its velocity read back.
      rb->activate(true);
    }
    // With 0 substeps Bullet takes dt as a single variable step, so the step info built in
    // KitPreTick spans the whole dt.
    k->dw->stepSimulation(dt, 0);
    m_time += dt;
    for (int i = m_entities.getSize() - 1; i >= 0; --i) {
      hkpEntity* e = m_entities[i];
      hkpKitObject* o = e->m_kit;
      if (o->motionType == hkpMotion::MOTION_FIXED) continue;
      btRigidBody* rb = o->rb;
      btScalar v = rb->getLinearVelocity().length(), w = rb->getAngularVelocity().length();
      // Scaling keeps the direction: speed 250 under a limit of 200 is multiplied by 0.8.
      // Positions have already advanced, so the limit first shows in the next step's motion.
      if (v > o->maxLinear) rb->setLinearVelocity(rb->getLinearVelocity() * (o->maxLinear / v));
      if (w > o->maxAngular) rb->setAngularVelocity(rb->getAngularVelocity() * (o->maxAngular / w));
      // The border rule: a moving body that leaves the world's volume.
      btVector3 mn, mx;
      rb->getCollisionShape()->getAabb(rb->getWorldTransform(), mn, mx);
      hkAabb box(KitHk(mn), KitHk(mx));
      if (m_cinfo.m_broadPhaseWorldAabb.contains(box)) continue;
      switch (m_cinfo.m_broadPhaseBorderBehaviour) {
        case hkpWorldCinfo::BROADPHASE_BORDER_DO_NOTHING: break;
        // The lock is held, so this only queues the removal and the loop's indices stay valid.
        case hkpWorldCinfo::BROADPHASE_BORDER_REMOVE_ENTITY: removeEntity(e); break;
        case hkpWorldCinfo::BROADPHASE_BORDER_ASSERT:
          KitReport("hkpWorld: an entity left the broad phase; it is fixed");
          [[fallthrough]];
        default:
          KitApplyMotionType(static_cast<hkpRigidBody*>(e), hkpMotion::MOTION_FIXED,
                             HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
          break;
      }
    }
    KitRefreshAfterStep(this);
  }
}

// The entity comes back whether it was added, queued or already in a world. Added twice under a
// lock it is queued twice, and the second replay ends in the report below.
hkpEntity* hkpWorld::addEntity(hkpEntity* entity, hkpEntityActivation activation) {
  if (!entity) return nullptr;
  if (entity->getWorld()) {
    KitReport("hkpWorld::addEntity: the entity is already in a world");
    return entity;
  }
  if (KitDefer(this, KIT_OP_ADD_ENTITY, entity, activation)) return entity;
  entity->addReference();
  m_entities.pushBack(entity);
  hkpKitAccess::setWorld(entity, this);
  hkpKitObject* o = entity->m_kit;
  btRigidBody* rb = o->rb;
  rb->setInterpolationWorldTransform(rb->getWorldTransform());
  m_kit->dw->addRigidBody(rb);
  // Must follow addRigidBody, which writes the world's gravity into a dynamic body.
  KitSyncBodyGravity(static_cast<hkpRigidBody*>(entity));
  if (o->motionType != hkpMotion::MOTION_FIXED && !o->neverDeactivate) {
    if (activation == HK_ENTITY_ACTIVATION_DO_ACTIVATE) {
      // Forced, since setActivationState will not leave a disabled state; bodies with
      // neverDeactivate keep the state they came with.
      rb->forceActivationState(ACTIVE_TAG);
      rb->setDeactivationTime(0);
    } else {
      rb->forceActivationState(ISLAND_SLEEPING);
    }
  }
  return entity;
}

// Constraints are detached while the body is still in Bullet's world. A removal queued twice does
// nothing the second time, as getWorld() no longer answers this world.
void hkpWorld::removeEntity(hkpEntity* entity) {
  if (!entity || entity->getWorld() != this) return;
  if (KitDefer(this, KIT_OP_REMOVE_ENTITY, entity)) return;
  KitLock lock(this);
  // Backwards, so that removing entry i does not shift entries still to be visited.
  for (int i = m_constraints.getSize() - 1; i >= 0; --i)
    if (i < m_constraints.getSize() && JoinsEntity(m_constraints[i], entity)) {
      hkpConstraintInstance* c = m_constraints[i];
      // Done by hand because removeConstraint would only queue under the lock, and the constraint
      // must go before the body does.
      KitConstraintRemove(this, c);
      m_constraints.removeAtAndCopy(i);
      c->m_world = nullptr;
      c->removeReference();
    }
  // The default entityRemovedCallback calls removeAction, which the lock turns into a queued
  // change, so the action stays in m_actions until the flush.
  for (int i = m_actions.getSize() - 1; i >= 0; --i)
    if (i < m_actions.getSize() && ActionUses(m_actions[i], entity)) m_actions[i]->entityRemovedCallback(entity);
  KitDropOverlapsWith(this, entity->getCollidable());
  KitLeaveBv(this, entity);
  m_kit->dw->removeRigidBody(entity->m_kit->rb);
  m_entities.removeAtAndCopy(m_entities.indexOf(entity));
  hkpKitAccess::setWorld(entity, nullptr);
  entity->removeReference();
}

hkpAction* hkpWorld::addAction(hkpAction* action) {
  if (!action || action->m_world) return action;
  if (KitDefer(this, KIT_OP_ADD_ACTION, action)) return action;
  action->addReference();
  action->m_world = this;
  m_actions.pushBack(action);
  return action;
}

void hkpWorld::removeAction(hkpAction* action) {
  if (!action || action->m_world != this) return;
  if (KitDefer(this, KIT_OP_REMOVE_ACTION, action)) return;
  m_actions.removeAtAndCopy(m_actions.indexOf(action));
  action->m_world = nullptr;
  action->removeReference();
}

hkpConstraintInstance* hkpWorld::addConstraint(hkpConstraintInstance* c) {
  if (!c || c->m_world) return c;
  if (KitDefer(this, KIT_OP_ADD_CONSTRAINT, c)) return c;
  c->addReference();
  c->m_world = this;
  m_constraints.pushBack(c);
  KitConstraintAdd(this, c);
  return c;
}

void hkpWorld::removeConstraint(hkpConstraintInstance* c) {
  if (!c || c->m_world != this) return;
  if (KitDefer(this, KIT_OP_REMOVE_CONSTRAINT, c)) return;
  KitConstraintRemove(this, c);
  m_constraints.removeAtAndCopy(m_constraints.indexOf(c));
  c->m_world = nullptr;
  c->removeReference();
}

// The unnamed arguments have no effect: pairs and phantom overlaps are judged again whatever the
// caller passes.
void hkpWorld::setCollisionFilter(hkpCollisionFilter* filter, hkBool, hkpUpdateCollisionFilterOnWorldMode,
                                  hkpUpdateCollectionFilterMode) {
  // Taken before the old reference is released, so passing the present filter again does not free
  // it: a count of 1 goes to 2 and back.
  if (filter) filter->addReference();
  if (m_filter) m_filter->removeReference();
  m_filter = filter;
  // Every pair is judged again under the new filter.
  for (hkpEntity* e : m_entities) m_kit->dw->refreshBroadphaseProxy(e->m_kit->rb);
  KitLock lock(this);
  for (int i = 0; i < m_phantoms.getSize(); ++i) KitRefreshPhantomOverlaps(this, m_phantoms[i]);
}

void hkpAction::entityRemovedCallback(hkpEntity*) {
  if (m_world) m_world->removeAction(this);
}

// --- ray casts -------------------------------------------------------------------

namespace {

// Shared by both ray callbacks. Unlike KitPairFilter it does not limit hits to entities. It points
// at the caller's input, so it must not outlive the cast.
struct RayFilter {
  const hkpWorld* world;
  const hkpWorldRayCastInput* input;
  bool allows(btBroadphaseProxy* proxy) const {
    hkpWorldObject* o = KitOwnerOf(static_cast<btCollisionObject*>(proxy->m_clientObject));
    if (!o || KitIsBv(o->getShape())) return false;
    const hkpCollisionFilter* f = hkpKitAccess::filter(world);
    return !f || f->isCollisionEnabled(*input, *o->getCollidable());
  }
};

// Bullet puts the child's index in m_triangleIndex when it descends into a compound, so a hit on
// the third convex child gives key 2.
hkpShapeKey KeyOf(const btCollisionWorld::LocalRayResult& r) {
  if (r.m_collisionObject->getCollisionShape()->isCompound() && r.m_localShapeInfo)
    return (hkpShapeKey)r.m_localShapeInfo->m_triangleIndex;
  return HK_INVALID_SHAPE_KEY;
}

struct ClosestRay : btCollisionWorld::ClosestRayResultCallback {
  ClosestRay(const RayFilter& f, const btVector3& from, const btVector3& to)
      : ClosestRayResultCallback(from, to), filter(f) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.allows(proxy); }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    // Bullet reports a hit only if it is nearer than the last, so the key left at the end belongs
    // to the closest.
    key = KeyOf(r);
    return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
  }
  RayFilter filter;
  hkpShapeKey key = HK_INVALID_SHAPE_KEY;
};

struct CollectorRay : btCollisionWorld::RayResultCallback {
  CollectorRay(const RayFilter& f, hkpRayHitCollector& c) : filter(f), collector(c) {
    // The collector's limit is the first cut-off: at 0.5, hits in the far half of the ray are not
    // reported.
    m_closestHitFraction = c.m_earlyOutHitFraction;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.allows(proxy); }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    hkpShapeRayCastCollectorOutput out;
    out.m_normal = KitHk(n.normalized());
    out.m_hitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    // The owner is not null, as RayFilter refuses proxies without one.
    collector.addRayHit(*KitOwnerOf(r.m_collisionObject)->getCollidable(), out);
    // The collector steers the search: lowering its limit to this hit's fraction leaves only
    // nearer hits to come, while leaving it alone lets farther ones through.
    m_closestHitFraction = collector.m_earlyOutHitFraction;
    return m_closestHitFraction;
  }
  RayFilter filter;
  hkpRayHitCollector& collector;
};

}  // namespace

void hkpWorld::castRay(const hkpWorldRayCastInput& input, hkpWorldRayCastOutput& output) const {
  btVector3 from = KitBt(input.m_from), to = KitBt(input.m_to);
  ClosestRay cb(RayFilter{this, &input}, from, to);
  m_kit->dw->rayTest(from, to, cb);
  // On a miss, output stays as the caller filled it.
  if (!cb.hasHit()) return;
  output.m_hitFraction = cb.m_closestHitFraction;
  output.m_normal = KitHk(cb.m_hitNormalWorld.normalized());
  output.m_shapeKey = cb.key;
  output.m_rootCollidable = KitOwnerOf(cb.m_collisionObject)->getCollidable();
}

void hkpWorld::castRay(const hkpWorldRayCastInput& input, hkpRayHitCollector& collector) const {
  CollectorRay cb(RayFilter{this, &input}, collector);
  m_kit->dw->rayTest(KitBt(input.m_from), KitBt(input.m_to), cb);
}
