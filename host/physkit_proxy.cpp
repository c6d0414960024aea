// Physics kit host layer: the character proxy. Each integration gathers the
// surfaces within the keep-contact tolerance of the shape (entities and other
// proxies' phantoms), turns them into planes the listeners may edit, solves
// the velocity against the planes by projection, pushes the dynamic bodies it
// meets, sweeps the shape along the result and gathers the surfaces again at
// the new place. Main thread only; listeners run synchronously.

#include <cmath>

#include "host/physkit_local.h"

namespace {

// Whether an object is a surface for proxies: an entity or another proxy's phantom.
hkpCharacterProxy* ProxyOf(hkpWorld* w, const hkpWorldObject* o) {
  // Matches by pointer against the proxies registered with the world, so a phantom that belongs to
  // no registered proxy gives null, and IsSurface() then treats it as no obstacle.
  for (hkpCharacterProxy* p : hkpKitAccess::proxies(w))
    if (p->getShapePhantom() == o) return p;
  return nullptr;
}

bool IsSurface(hkpWorld* w, const hkpWorldObject* o) {
  return o->getCollidable()->getType() == hkpWorldObject::BROAD_PHASE_ENTITY ? !KitIsBv(o->getShape())
                                                                             : ProxyOf(w, o) != nullptr;
}

struct ManifoldSink : KitPointSink {
  hkArray<hkpRootCdPoint>* out;
  const hkpCollidable* self;
  const hkpCollidable* other;
  void point(const btVector3& pos, const btVector3& normal, float distance) override {
    // One point per distinct plane of an object.
    for (hkpRootCdPoint& p : *out) {
      // A dot product of 0.99 is an angle of about 8 degrees. Points on the same object whose
      // normals are closer than that share one entry, which keeps the smallest distance seen
      // together with its own position and normal. A box resting on a floor thus gives one plane
      // instead of four.
      if (p.m_rootCollidableB != other || KitBt(p.m_contact.getNormal()).dot(normal) < 0.99f) continue;
      if (distance < p.m_contact.getDistance()) {
        p.m_contact.setPosition(KitHk(pos));
        p.m_contact.setSeparatingNormal(KitHk(normal), distance);
      }
      return;
    }
    hkpRootCdPoint& p = out->expandOne();
    p.m_contact.setPosition(KitHk(pos));
    p.m_contact.setSeparatingNormal(KitHk(normal), distance);
    p.m_rootCollidableA = self;
    p.m_shapeKeyA = HK_INVALID_SHAPE_KEY;
    p.m_rootCollidableB = other;
    p.m_shapeKeyB = HK_INVALID_SHAPE_KEY;
  }
};

// Compares the other object and the normal, never the position or distance, so a contact that
// slides over a flat floor counts as the same one from step to step.
bool SameContact(const hkpRootCdPoint& a, const hkpRootCdPoint& b) {
  return a.m_rootCollidableB == b.m_rootCollidableB &&
         KitBt(a.m_contact.getNormal()).dot(KitBt(b.m_contact.getNormal())) >= 0.99f;
}

bool InList(const hkArray<hkpRootCdPoint>& list, const hkpRootCdPoint& p) {
  for (const hkpRootCdPoint& q : list)
    if (SameContact(p, q)) return true;
  return false;
}

// Projects v out of every plane it would cross too fast: the relative normal
// speed must not fall below -distance / dt (or must push out of a penetration).
btVector3 Solve(const hkpSimplexSolverInput& in, hkReal dt, hkReal recovery, bool touchingOnly, bool* anyActive) {
  // Sequential projection: each violated plane is corrected on its own, which may break an earlier
  // one, so the passes repeat until one changes nothing or 16 have run. In a tight corner the
  // result may therefore still be slightly off. The correction assumes unit normals, as it adds
  // the missing speed straight along n.
  btVector3 v = KitBt(in.m_velocity);
  btVector3 maxSurface = KitBt(in.m_maxSurfaceVelocity);
  *anyActive = false;
  for (int iter = 0; iter < 16; ++iter) {
    bool changed = false;
    for (int i = 0; i < in.m_numConstraints; ++i) {
      const hkpSurfaceConstraintInfo& c = in.m_constraints[i];
      btVector3 n = KitBt(c.m_plane);
      // A plane without a direction constrains nothing, so it is passed over.
      if (n.length2() < 1e-12f) continue;
      btVector3 pv = KitBt(c.m_velocity);
      // The surface velocity is clamped per axis, not by length, so a clamped velocity can change
      // direction.
      pv.setMax(-maxSurface);
      pv.setMin(maxSurface);
      hkReal d = c.m_plane(3);
      // The lowest allowed speed along n. With d = 0.1 and dt = 0.02 it is -5, which closes the
      // gap in exactly one step. With d = -0.02 and recovery 4 it is +0.08, so the shape must move
      // outwards. With touchingOnly the distance, dt and recovery play no part, and any approach
      // is refused.
      hkReal minRel = touchingOnly ? 0.0f : (d >= 0 ? -d / dt : -d * recovery);
      hkReal rel = (v - pv).dot(n);
      // The small slack lets the loop settle; without it rounding could keep setting changed until
      // the passes run out.
      if (rel < minRel - 1e-5f) {
        v += n * (minRel - rel);
        changed = true;
        *anyActive = true;
      }
    }
    if (!changed) break;
  }
  return v;
}

}  // namespace

// Takes its own reference on the phantom and moves it to the starting position. If the phantom is
// not in a world yet, registration does nothing here and integrate() tries again at each step.
hkpCharacterProxy::hkpCharacterProxy(const hkpCharacterProxyCinfo& info)
    : m_info(info), m_velocity(info.m_velocity), m_shapePhantom(info.m_shapePhantom) {
  if (m_shapePhantom) {
    m_shapePhantom->addReference();
    m_shapePhantom->setPosition(info.m_position);
  }
  registerWithWorld();
}

hkpCharacterProxy::~hkpCharacterProxy() {
  // The world's list holds raw pointers to proxies, so this one must leave it before it is
  // destroyed.
  unregister();
  if (m_shapePhantom) m_shapePhantom->removeReference();
}

void hkpCharacterProxy::registerWithWorld() {
  hkpWorld* w = m_shapePhantom ? m_shapePhantom->getWorld() : nullptr;
  // Also covers a proxy that has no world and was not registered. Otherwise the old registration
  // goes first, so a proxy is never in the lists of two worlds, and one whose phantom has left its
  // world ends up in none.
  if (w == m_registeredWorld) return;
  unregister();
  if (!w) return;
  hkpKitAccess::proxies(w).pushBack(this);
  m_registeredWorld = w;
}

void hkpCharacterProxy::unregister() {
  if (!m_registeredWorld) return;
  hkArray<hkpCharacterProxy*>& list = hkpKitAccess::proxies(m_registeredWorld);
  int i = list.indexOf(this);
  if (i >= 0) list.removeAtAndCopy(i);
  m_registeredWorld = nullptr;
}

void KitForgetProxies(hkpWorld* w) {
  hkArray<hkpCharacterProxy*>& list = hkpKitAccess::proxies(w);
  // Clearing the back pointer makes a later unregister() return at once, so a proxy that outlives
  // this call does not reach into w through it.
  for (hkpCharacterProxy* p : list) hkpKitAccess::proxyWorld(p) = nullptr;
  list.clearAndDeallocate();
}

void KitDropProxyContactsWith(hkpWorld* w, const hkpCollidable* gone) {
  // Works on a copy, as a listener called below may create or destroy proxies and so change the
  // world's list.
  hkArray<hkpCharacterProxy*> list = hkpKitAccess::proxies(w);
  for (hkpCharacterProxy* p : list) {
    hkArray<hkpRootCdPoint>& m = p->m_manifold;
    // Runs backwards because removing entry i shifts the later ones down, and those have been
    // looked at already. The point is copied out and removed before the listeners hear of it, so
    // they see a manifold without it.
    for (int i = m.getSize() - 1; i >= 0; --i) {
      if (m[i].m_rootCollidableA != gone && m[i].m_rootCollidableB != gone) continue;
      const hkpRootCdPoint point = m[i];
      m.removeAtAndCopy(i);
      hkArray<hkpCharacterProxyListener*> listeners = p->m_listeners;
      for (hkpCharacterProxyListener* l : listeners) l->contactPointRemovedCallback(point);
    }
  }
}

hkVector4 hkpCharacterProxy::getPosition() const {
  return m_shapePhantom ? m_shapePhantom->getTransform().m_translation : m_info.m_position;
}

void hkpCharacterProxy::setPosition(const hkVector4& position) {
  // Does nothing without a phantom. The manifold is not refreshed, so it describes the old place
  // until the next updateManifold().
  if (m_shapePhantom) m_shapePhantom->setPosition(position);
}

void hkpCharacterProxy::addCharacterProxyListener(hkpCharacterProxyListener* listener) {
  // Null and repeated listeners are ignored, so each one gets a callback once per event.
  if (listener && m_listeners.indexOf(listener) < 0) m_listeners.pushBack(listener);
}

void hkpCharacterProxy::removeCharacterProxyListener(hkpCharacterProxyListener* listener) {
  int i = m_listeners.indexOf(listener);
  if (i >= 0) m_listeners.removeAtAndCopy(i);
}

// Rebuilds the manifold from scratch, then compares it with the old one to report changes. If the
// phantom has no world or no shape the new list is empty, and each old contact is reported as
// removed.
void hkpCharacterProxy::updateManifold() {
  hkArray<hkpRootCdPoint> now;
  hkpWorld* w = m_shapePhantom ? m_shapePhantom->getWorld() : nullptr;
  if (w && KitShapeOf(m_shapePhantom->getShape())) {
    btCollisionObject* co = m_shapePhantom->m_kit->co;
    hkReal tol = m_info.m_keepContactTolerance;
    btVector3 mn, mx, t(tol, tol, tol);
    co->getCollisionShape()->getAabb(co->getWorldTransform(), mn, mx);
    hkArray<hkpWorldObject*> near;
    // A coarse search: the shape's bounds grown by the tolerance on each side. The exact distances
    // come from KitClosestPoints() below.
    KitQueryBox(w, mn - t, mx + t, m_shapePhantom->getCollidable(), near);
    for (hkpWorldObject* o : near) {
      if (!o->m_kit->co || !IsSurface(w, o)) continue;
      ManifoldSink sink;
      sink.out = &now;
      sink.self = m_shapePhantom->getCollidable();
      sink.other = o->getCollidable();
      KitClosestPoints(w, co, o, tol, sink);
    }
  }
  hkArray<hkpRootCdPoint> old = m_manifold;
  // Replaced before the callbacks run, so listeners that look at the proxy find the new contacts.
  // Removals are reported before additions; a normal that turns by more than about 8 degrees gives
  // one of each.
  m_manifold = now;
  hkArray<hkpCharacterProxyListener*> listeners = m_listeners;
  for (const hkpRootCdPoint& p : old)
    if (!InList(now, p))
      for (hkpCharacterProxyListener* l : listeners) l->contactPointRemovedCallback(p);
  for (const hkpRootCdPoint& p : now)
    if (!InList(old, p))
      for (hkpCharacterProxyListener* l : listeners) l->contactPointAddedCallback(p);
}

// Writes one plane per manifold point in the same order; checkSupport() relies on planes[i]
// belonging to m_manifold[i].
void hkpCharacterProxy::buildConstraints(hkArray<hkpSurfaceConstraintInfo>& out, bool forSupport) const {
  out.reserve(m_manifold.getSize() + (m_info.m_userPlanes > 0 ? m_info.m_userPlanes : 0));
  for (const hkpRootCdPoint& p : m_manifold) {
    hkpSurfaceConstraintInfo& c = out.expandOne();
    // Measured from the keep distance, not from the surface, so the solver stops the shape that
    // far away. At distance 0.03 with keep distance 0.05, d is -0.02 and the shape is pushed out.
    hkReal d = p.m_contact.getDistance() - m_info.m_keepDistance;
    if (forSupport) d = 0;
    c.m_plane = p.m_contact.getNormal();
    c.m_plane(3) = d;
    c.m_velocity.setZero4();
    // For a rigid body this is the velocity at the contact point, spin included. Other objects,
    // such as the phantoms of other proxies, count as standing still.
    if (hkpRigidBody* body = hkGetRigidBody(p.m_rootCollidableB))
      c.m_velocity = body->getPointVelocity(p.m_contact.getPosition());
    c.m_staticFriction = m_info.m_staticFriction;
    c.m_dynamicFriction = m_info.m_dynamicFriction;
    c.m_extraUpStaticFriction = m_info.m_extraUpStaticFriction;
    c.m_extraDownStaticFriction = m_info.m_extraDownStaticFriction;
  }
}

void hkpCharacterProxy::integrate(const hkStepInfo& stepInfo, const hkVector4&) {
  hkReal dt = stepInfo.m_deltaTime;
  registerWithWorld();
  hkpWorld* w = m_shapePhantom ? m_shapePhantom->getWorld() : nullptr;
  if (!w || !(dt > 0)) return;
  updateManifold();

  hkArray<hkpSurfaceConstraintInfo> planes;
  buildConstraints(planes, false);
  int used = planes.getSize();
  int room = used + (m_info.m_userPlanes > 0 ? m_info.m_userPlanes : 0);
  // Sized before begin() is taken below, as growing the array may move its storage. The extra
  // slots are for planes that listeners append.
  planes.setSize(room);
  hkpSimplexSolverInput input;
  input.m_position = getPosition();
  input.m_deltaTime = dt;
  input.m_minDeltaTime = dt;
  input.m_velocity = m_velocity;
  input.m_maxSurfaceVelocity.set(1e3f, 1e3f, 1e3f);
  input.m_upVector = m_info.m_up;
  input.m_constraints = planes.begin();
  input.m_numConstraints = used;
  input.m_maxConstraints = room;
  hkArray<hkpCharacterProxyListener*> listeners = m_listeners;
  for (hkpCharacterProxyListener* l : listeners) l->processConstraintsCallback(m_manifold, input);
  // Listeners can change the count, and Solve() reads as many planes as it says, so it is brought
  // back within the array.
  if (input.m_numConstraints > room) input.m_numConstraints = room;
  if (input.m_numConstraints < 0) input.m_numConstraints = 0;
  bool active;
  btVector3 v = Solve(input, dt, m_info.m_penetrationRecoverySpeed, false, &active);

  // Bodies in the way are pushed; other proxies are told of the meeting.
  for (const hkpRootCdPoint& p : m_manifold) {
    hkpWorldObject* o = hkGetWorldObject(p.m_rootCollidableB);
    if (o->getCollidable()->getType() == hkpWorldObject::BROAD_PHASE_PHANTOM) {
      if (hkpCharacterProxy* other = ProxyOf(w, o))
        for (hkpCharacterProxyListener* l : listeners) l->characterInteractionCallback(this, other, p.m_contact);
      continue;
    }
    hkpRigidBody* body = static_cast<hkpRigidBody*>(o);
    // Bodies that are merely within the contact tolerance are left alone; a push needs the shape
    // to be at its keep distance or nearer.
    if (!KitIsDynamicBody(body) || p.m_contact.getDistance() > m_info.m_keepDistance + 1e-3f) continue;
    hkVector4 rel;
    // Uses the velocity the character had before solving, because the solved v has already lost
    // its approach towards the body.
    rel.setSub4(m_velocity, body->getPointVelocity(p.m_contact.getPosition()));
    hkReal projected = rel.dot3(p.m_contact.getNormal());
    if (projected >= 0) continue;
    hkpCharacterObjectInteractionEvent event;
    event.m_position = p.m_contact.getPosition();
    event.m_normal = p.m_contact.getNormal();
    event.m_timestep = dt;
    event.m_projectedVelocity = projected;
    event.m_objectMassInv = body->getMassInv();
    event.m_body = body;
    // The impulse that would stop the approach: with projected = -2 and inverse mass 0.1 it is
    // -20. A strength of 500 and dt = 0.02 limit it to -10. It stays negative, as the normal
    // points from the body to the character and the body must be pushed the other way.
    hkReal impulse = event.m_objectMassInv > 0 ? projected / event.m_objectMassInv : 0.0f;
    hkReal limit = m_info.m_characterStrength * dt;
    if (impulse < -limit) impulse = -limit;
    event.m_objectImpulse = impulse;
    hkpCharacterObjectInteractionResult result;
    result.m_objectImpulse.setMul4(impulse, event.m_normal);
    result.m_impulsePosition = event.m_position;
    for (hkpCharacterProxyListener* l : listeners) l->objectInteractionCallback(this, event, result);
    // Checked after the callbacks, since a listener may have taken the body out of the world. The
    // impulse applied is whatever result holds by then.
    if (body->getWorld()) {
      body->activate();
      body->applyPointImpulse(result.m_objectImpulse, result.m_impulsePosition);
    }
  }

  // Sweep along the solved velocity, sliding along what the sweep meets.
  btVector3 position = KitBt(getPosition());
  btVector3 remaining = v * dt;
  // Each pass uses up part of the movement; what is left after the last allowed cast is dropped.
  for (int it = 0; it < m_info.m_maxCastIterations && remaining.length2() > 1e-10f; ++it) {
    if (m_shapePhantom->getWorld() != w) break;
    hkpLinearCastInput cast;
    cast.m_to = KitHk(position + remaining);
    cast.m_maxExtraPenetration = 1e-3f;
    hkpAllCdPointCollector hits;
    m_shapePhantom->linearCast(cast, hits, nullptr);
    const hkpRootCdPoint* first = nullptr;
    for (const hkpRootCdPoint& h : hits.getHits()) {
      hkpWorldObject* o = hkGetWorldObject(h.m_rootCollidableB);
      // Hits whose normal does not oppose the movement are ignored, so the shape can leave or
      // slide along a surface it already touches.
      if (!IsSurface(w, o) || KitBt(h.m_contact.getNormal()).dot(remaining) >= -1e-6f) continue;
      first = &h;
      break;
    }
    if (!first) {
      position += remaining;
      m_shapePhantom->setPosition(KitHk(position));
      break;
    }
    btScalar len = remaining.length();
    // The hit distance is a fraction of the cast. With len = 0.5, keep distance 0.05 and a hit at
    // 0.4, f is 0.4 - 0.1 = 0.3. The floor of 0 keeps the shape from moving backwards.
    btScalar f = btMax(btScalar(0), first->m_contact.getDistance() - m_info.m_keepDistance / len);
    position += remaining * f;
    m_shapePhantom->setPosition(KitHk(position));
    btVector3 n = KitBt(first->m_contact.getNormal());
    remaining *= (1 - f);
    // The unused movement loses its part along the normal and the next pass slides with the rest.
    // v loses its inward part too, so the stored velocity does not keep driving into the surface.
    remaining -= n * remaining.dot(n);
    btScalar along = v.dot(n);
    if (along < 0) v -= n * along;
  }
  // Stored before the manifold is refreshed, so contact callbacks see the new velocity.
  m_velocity = KitHk(v);
  updateManifold();
}

// Treats direction as a velocity and asks the solver what the touched surfaces leave of it.
// Neither the proxy's position nor its velocity changes.
void hkpCharacterProxy::checkSupport(const hkVector4& direction, hkpSurfaceInfo& ground) {
  ground = hkpSurfaceInfo();
  if (m_info.m_refreshManifoldInCheckSupport) updateManifold();
  hkArray<hkpSurfaceConstraintInfo> planes;
  buildConstraints(planes, true);
  int used = planes.getSize();
  int room = used + (m_info.m_userPlanes > 0 ? m_info.m_userPlanes : 0);
  planes.setSize(room);
  hkpSimplexSolverInput input;
  input.m_position = getPosition();
  input.m_deltaTime = 1.0f;
  input.m_minDeltaTime = 1.0f;
  input.m_velocity = direction;
  input.m_maxSurfaceVelocity.set(1e3f, 1e3f, 1e3f);
  input.m_upVector = m_info.m_up;
  input.m_constraints = planes.begin();
  input.m_numConstraints = used;
  input.m_maxConstraints = room;
  // Only surfaces being touched hold the shape up.
  hkArray<hkpSurfaceConstraintInfo> touching;
  for (int i = 0; i < used; ++i)
    if (m_manifold[i].m_contact.getDistance() <= m_info.m_keepDistance + 0.02f) touching.pushBack(planes[i]);
  // Packs the touching planes at the front so that listeners append right behind them. From here
  // on a plane's index no longer matches its manifold point.
  for (int i = 0; i < touching.getSize(); ++i) planes[i] = touching[i];
  input.m_numConstraints = touching.getSize();
  hkArray<hkpCharacterProxyListener*> listeners = m_listeners;
  for (hkpCharacterProxyListener* l : listeners) l->processConstraintsCallback(m_manifold, input);
  if (input.m_numConstraints > room) input.m_numConstraints = room;
  bool active;
  btVector3 v = Solve(input, 1.0f, 0.0f, true, &active);
  // No plane resisted the direction, so ground keeps its default values.
  if (!active) return;
  btVector3 up = KitBt(m_info.m_up), dir = KitBt(direction);
  hkReal cosSlope = std::cos(m_info.m_maxSlope);
  btVector3 normal(0, 0, 0), velocity(0, 0, 0);
  int supporting = 0;
  for (int i = 0; i < input.m_numConstraints; ++i) {
    btVector3 n = KitBt(input.m_constraints[i].m_plane);
    // A plane supports if it opposes the direction and is less steep than the limit. With a
    // maximum slope of 60 degrees the cosine is 0.5: a 45 degree slope (0.707) counts, a 70 degree
    // one (0.342) does not.
    if (n.dot(dir) >= 0 || n.dot(up) <= cosSlope + 1e-3f) continue;
    normal += n;
    velocity += KitBt(input.m_constraints[i].m_velocity);
    ++supporting;
  }
  // Several steep planes can wedge the shape and stop it although none supports alone. That counts
  // as supported, but the surface normal and velocity then stay at their defaults.
  bool stopped = v.length2() < 1e-4f;
  ground.m_supportedState = (stopped || supporting) ? hkpSurfaceInfo::SUPPORTED : hkpSurfaceInfo::SLIDING;
  if (supporting) {
    // The normals are summed and normalised, the velocities averaged: two supports moving at 1 and
    // 3 give 2.
    ground.m_surfaceNormal = KitHk(normal.normalized());
    ground.m_surfaceVelocity = KitHk(velocity / (btScalar)supporting);
  }
}
