// Physics kit host layer, internal: the Bullet objects behind the kit's
// classes, conversions between the two, and helpers shared by the
// physkit_*.cpp units. Only host/physkit_*.cpp include this. Main thread only.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include "host/physkit.h"

// Constructs a Bullet (or layer) object in kit memory.
template <class T, class... A>
T* KitNew(A&&... args) {
  void* p = hkAllocateChunk((int)sizeof(T), (int)alignof(T) > 16 ? (int)alignof(T) : 16);
  return ::new (p) T(static_cast<A&&>(args)...);
}
template <class T>
void KitDelete(T* p) {
  if (!p) return;
  p->~T();
  hkDeallocateChunk(p);
}

inline btVector3 KitBt(const hkVector4& v) { return btVector3(v(0), v(1), v(2)); }
inline hkVector4 KitHk(const btVector3& v, float w = 0.0f) { return hkVector4(v.x(), v.y(), v.z(), w); }
inline btQuaternion KitBt(const hkQuaternion& q) { return btQuaternion(q(0), q(1), q(2), q(3)); }
inline hkQuaternion KitHk(const btQuaternion& q) { return hkQuaternion(q.x(), q.y(), q.z(), q.w()); }
btTransform KitBt(const hkTransform& t);
hkTransform KitHk(const btTransform& t);

// Behind every shape: the Bullet shape used for collision (null for a phantom
// callback shape) and whether the kit shape owns it.
struct hkpKitShape {
  btCollisionShape* shape = nullptr;
  bool owned = false;
};
inline btCollisionShape* KitShapeOf(const hkpShape* s) { return s && s->m_kit ? s->m_kit->shape : nullptr; }
// True for a bounding-volume shape: rays skip it, overlaps raise its callbacks.
inline bool KitIsBv(const hkpShape* s) { return s && s->getType() == HK_SHAPE_BV; }

// Behind every world object.
struct hkpKitObject {
  btCollisionObject* co = nullptr;       // null for box phantoms
  btRigidBody* rb = nullptr;             // entities only
  btCollisionShape* ownShape = nullptr;  // the body's shape moved by its centre of mass, or an empty stand-in
  hkVector4 com;                         // centre of mass in body space
  hkpMotion::MotionType motionType = hkpMotion::MOTION_DYNAMIC;
  hkReal mass = 1.0f;              // kept while fixed or keyframed
  btVector3 inertiaDiag{1, 1, 1};  // body-space inertia of a dynamic body
  hkReal gravityFactor = 1.0f;
  hkReal maxLinear = 200.0f, maxAngular = 200.0f;
  hkReal linearDamping = 0.0f, angularDamping = 0.05f;  // per second
  bool neverDeactivate = false;
  hkArray<const hkpCollidable*> bvInside;  // objects inside a bounding-volume body
};

// Friend of the kit classes: reaches their private state for the layer.
struct hkpKitAccess {
  static hkpKitWorld* kit(hkpWorld* w) { return w->m_kit; }
  static void setWorld(hkpWorldObject* o, hkpWorld* w) { o->m_world = w; }
  static void setShape(hkpWorldObject* o, const hkpShape* s) { o->setShapeInternal(s); }
  static hkArray<hkpEntity*>& entities(hkpWorld* w) { return w->m_entities; }
  static hkArray<hkpPhantom*>& phantoms(hkpWorld* w) { return w->m_phantoms; }
  static hkArray<hkpAction*>& actions(hkpWorld* w) { return w->m_actions; }
  static hkArray<hkpConstraintInstance*>& constraints(hkpWorld* w) { return w->m_constraints; }
  static hkArray<hkpCharacterProxy*>& proxies(hkpWorld* w) { return w->m_proxies; }
  static const hkpCollisionFilter* filter(const hkpWorld* w) { return w->m_filter; }
  static int& locked(hkpWorld* w) { return w->m_locked; }
  static hkpWorld*& proxyWorld(hkpCharacterProxy* p) { return p->m_registeredWorld; }
};

inline hkpWorldObject* KitOwnerOf(const btCollisionObject* co) {
  return static_cast<hkpWorldObject*>(co->getUserPointer());
}

// Deferred world changes (made while the world is locked).
enum KitOp {
  KIT_OP_ADD_ENTITY,
  KIT_OP_REMOVE_ENTITY,
  KIT_OP_ADD_PHANTOM,
  KIT_OP_REMOVE_PHANTOM,
  KIT_OP_ADD_ACTION,
  KIT_OP_REMOVE_ACTION,
  KIT_OP_ADD_CONSTRAINT,
  KIT_OP_REMOVE_CONSTRAINT,
  KIT_OP_SET_MOTION_TYPE
};
struct KitPendingOp {
  int op;
  hkReferencedObject* object;  // one reference held while pending
  int arg;
  int arg2;
};

struct KitPairFilter;

struct hkpKitWorld {
  btDefaultCollisionConfiguration* config = nullptr;
  btCollisionDispatcher* dispatcher = nullptr;
  btDbvtBroadphase* broadphase = nullptr;
  btSequentialImpulseConstraintSolver* solver = nullptr;
  btDiscreteDynamicsWorld* dw = nullptr;
  KitPairFilter* pairFilter = nullptr;
  hkArray<KitPendingOp> pending;
  hkReal stepStart = 0;
};

// Reports through the error function given to hkBaseSystem::init (or OSReport before it).
void KitReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// World internals shared between units.
bool KitFilterAllows(const hkpWorld* w, const hkpCollidable* a, const hkpCollidable* b);
void KitRefreshPhantomOverlaps(hkpWorld* w, hkpPhantom* p);
void KitDropOverlapsWith(hkpWorld* w, const hkpCollidable* gone);
void KitApplyMotionType(hkpRigidBody* body, hkpMotion::MotionType type, hkpEntityActivation activation);
void KitSyncBodyGravity(hkpRigidBody* body);
// Candidate objects whose box touches [mn, mx] (entities and shape phantoms,
// the filter consulted against `self`, `self` itself left out).
void KitQueryBox(hkpWorld* w, const btVector3& mn, const btVector3& mx, const hkpCollidable* self,
                 hkArray<hkpWorldObject*>& out);
// Closest points between a Bullet object and another world object within
// `tolerance`; calls back with (position on other, normal from other to
// object, distance).
struct KitPointSink {
  virtual ~KitPointSink() = default;
  virtual void point(const btVector3& pos, const btVector3& normal, float distance) = 0;
};
void KitClosestPoints(hkpWorld* w, btCollisionObject* self, hkpWorldObject* other, float tolerance, KitPointSink& sink);
void KitUpdateAabb(hkpWorldObject* o);
// After a step: phantom overlaps and bounding-volume events.
void KitRefreshAfterStep(hkpWorld* w);
// A bounding-volume entity leaving the world: leave events for what is inside.
void KitLeaveBv(hkpWorld* w, hkpEntity* e);
// An object leaving the world: the proxies' contacts with it go (each
// proxy's listeners are told), so no proxy keeps its address.
void KitDropProxyContactsWith(hkpWorld* w, const hkpCollidable* gone);
// A world going away: its proxies stop pointing at it.
void KitForgetProxies(hkpWorld* w);
bool KitIsDynamicBody(const hkpWorldObject* o);
// Holds the world locked (changes deferred) and runs the deferred changes
// when the outermost lock ends.
void KitFlush(hkpWorld* w);
struct KitLock {
  explicit KitLock(hkpWorld* w) : world(w) { ++hkpKitAccess::locked(w); }
  ~KitLock() {
    if (--hkpKitAccess::locked(world) == 0) KitFlush(world);
  }
  hkpWorld* world;
};
// Queues a change for the end of the step; false when the world is not locked.
bool KitDefer(hkpWorld* w, int op, hkReferencedObject* object, int arg = 0, int arg2 = 0);
// Builds the Bullet object of a constraint / destroys it.
void KitConstraintAdd(hkpWorld* w, hkpConstraintInstance* c);
void KitConstraintRemove(hkpWorld* w, hkpConstraintInstance* c);
