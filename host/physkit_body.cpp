// Physics kit host layer: world objects (collidable, properties), entities
// with their contact listeners, rigid bodies and their motion over
// btRigidBody, and the hard key-frame utility. A body's Bullet frame sits at
// its centre of mass; the kit's pose is that frame moved back by the centre.
// Main thread only.

#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <LinearMath/btTransformUtil.h>
#include <cmath>

#include "host/physkit_local.h"

namespace {

// Ties each kit object to its Bullet counterpart and converts between the two views of a body. The
// constructor stores the kit's own values (mass, inertia, centre of mass, motion type, damping
// rates) in the shared hkpKitObject and then builds the btRigidBody from them. Later setters
// update the stored value first and push the derived one to Bullet, so a body can change motion
// type and get its mass back. Poses go in through BodyFrame and come out through getTransform,
// which undoes the centre shift. The motion type decides which calls take effect: impulses need a
// dynamic type, and velocity setters ignore fixed bodies.
bool IsDynamicType(hkpMotion::MotionType t) {
  return t != hkpMotion::MOTION_KEYFRAMED && t != hkpMotion::MOTION_FIXED && t != hkpMotion::MOTION_INVALID;
}

// Kit damping is a rate per second; Bullet keeps (1 - d)^dt per step.
btScalar BulletDamping(hkReal perSecond) {
  // The negated test sends NaN to zero along with zero and negative rates.
  if (!(perSecond > 0)) return 0;
  // With d = 1 - e^-rate, Bullet's (1 - d)^dt becomes e^(-rate * dt), so the decay per second does
  // not depend on the step length. A rate of 1 gives d of about 0.632, and d stays below 1 however
  // large the rate.
  return 1.0f - std::exp(-perSecond);
}

// Only the value handed to Bullet is changed here; the stored diagonal stays as given, so a later
// switch to a non-sphere type gets the three separate moments back.
btVector3 InertiaFor(const hkpKitObject* k) {
  btVector3 d = k->inertiaDiag;
  hkpMotion::MotionType t = k->motionType;
  if (t == hkpMotion::MOTION_SPHERE_INERTIA || t == hkpMotion::MOTION_STABILIZED_SPHERE_INERTIA) {
    // Sphere types need equal moments about all axes, and the largest is taken: (1, 4, 2) becomes
    // (4, 4, 4).
    btScalar m = btMax(btMax(d.x(), d.y()), d.z());
    d.setValue(m, m, m);
  }
  return d;
}

// Turns a kit pose into the frame Bullet needs. With position (10, 0, 0), centre (1, 0, 0) and a
// quarter turn about z, the centre rotates to (0, 1, 0) and the Bullet origin becomes (10, 1, 0).
btTransform BodyFrame(const hkpKitObject* k, const hkVector4& position, const hkQuaternion& rotation) {
  btQuaternion q = KitBt(rotation);
  // A zero quaternion has no direction, and normalizing it would divide by zero.
  if (q.length2() > 0) q.normalize();
  btTransform t(q, KitBt(position));
  // The full transform is applied to the local centre, so this must come after both rotation and
  // position are set.
  t.setOrigin(t(KitBt(k->com)));
  return t;
}

}  // namespace

// --- world objects -----------------------------------------------------------

hkpWorldObject::hkpWorldObject(const hkpShape* shape, BroadPhaseType type, hkUint32 filterInfo) {
  // The back pointer is what hkGetWorldObject follows from a collidable to its object.
  m_collidable.m_owner = this;
  m_collidable.m_broadPhaseType = type;
  m_collidable.m_collisionFilterInfo = filterInfo;
  m_collidable.m_shape = shape;
  if (shape) shape->addReference();
  // The kit record starts without a Bullet object; the rigid body constructor fills in rb and co.
  m_kit = KitNew<hkpKitObject>();
}

// Runs after the derived destructors, which still need m_kit to release what they put in it.
hkpWorldObject::~hkpWorldObject() {
  KitDelete(m_kit);
  if (m_collidable.m_shape) m_collidable.m_shape->removeReference();
}

// Swaps the shape and its reference on the collidable only; the Bullet object keeps the collision
// shape it was built with.
void hkpWorldObject::setShapeInternal(const hkpShape* shape) {
  // The new reference is taken before the old one is dropped, so setting the same shape again
  // cannot free it in between.
  if (shape) shape->addReference();
  if (m_collidable.m_shape) m_collidable.m_shape->removeReference();
  m_collidable.m_shape = shape;
}

// Appends without looking for the key. If key 7 is added with A and then with B, getProperty(7)
// returns A, and after one removeProperty(7) it returns B.
void hkpWorldObject::addProperty(hkUint32 key, hkpPropertyValue value) {
  hkpProperty& p = m_properties.expandOne();
  p.m_key = key;
  p.m_value = value;
}

// Removes the first match only and hands back its value.
hkpPropertyValue hkpWorldObject::removeProperty(hkUint32 key) {
  for (int i = 0; i < m_properties.getSize(); ++i) {
    if (m_properties[i].m_key == key) {
      hkpPropertyValue v = m_properties[i].m_value;
      m_properties.removeAtAndCopy(i);
      return v;
    }
  }
  // A missing key gives a default value, which looks the same as a stored default; hasProperty
  // tells the two apart.
  return hkpPropertyValue();
}

// Changes the first match and does nothing when the key is absent, so it does not add properties.
void hkpWorldObject::editProperty(hkUint32 key, hkpPropertyValue value) {
  for (hkpProperty& p : m_properties)
    if (p.m_key == key) {
      p.m_value = value;
      return;
    }
}

hkBool hkpWorldObject::hasProperty(hkUint32 key) const {
  for (const hkpProperty& p : m_properties)
    if (p.m_key == key) return true;
  return false;
}

hkpPropertyValue hkpWorldObject::getProperty(hkUint32 key) const {
  for (const hkpProperty& p : m_properties)
    if (p.m_key == key) return p.m_value;
  return hkpPropertyValue();
}

// Climbs the parent links to the top body. The cast holds only if that top body is an
// hkpCollidable, so a chain must end in one.
const hkpCollidable* hkpCdBody::getRootCollidable() const {
  const hkpCdBody* b = this;
  while (b->m_parent) b = b->m_parent;
  return static_cast<const hkpCollidable*>(b);
}

// Returns a reference to a cache held in the world object and refreshed on each call, so a caller
// who needs the old pose after the next call must copy it. The pose is that of the root object,
// also when asked of a nested body. The root collidable must have an owner.
const hkTransform& hkpCdBody::getTransform() const {
  hkpWorldObject* o = hkGetWorldObject(getRootCollidable());
  hkTransform& t = o->m_transformCache;
  // The broad phase type selects the cast. Other objects with a shape are taken to be shape
  // phantoms, and those without one get the identity.
  if (o->getCollidable()->getType() == hkpWorldObject::BROAD_PHASE_ENTITY)
    t = static_cast<hkpRigidBody*>(o)->getTransform();
  else if (o->getShape())
    t = static_cast<hkpShapePhantom*>(o)->getTransform();
  else
    t.setIdentity();
  return t;
}

// Goes through the root collidable, so a child collidable leads to the same object as its root.
hkpWorldObject* hkGetWorldObject(const hkpCollidable* collidable) {
  if (!collidable) return nullptr;
  return static_cast<hkpWorldObject*>(collidable->getRootCollidable()->getOwner());
}

hkpRigidBody* hkGetRigidBody(const hkpCollidable* collidable) {
  hkpWorldObject* o = hkGetWorldObject(collidable);
  // The type is checked before the cast because a phantom or a missing object must give null here.
  if (!o || o->getCollidable()->getType() != hkpWorldObject::BROAD_PHASE_ENTITY) return nullptr;
  return static_cast<hkpRigidBody*>(o);
}

// Counterpart of hkGetRigidBody: an entity gives null here.
hkpPhantom* hkGetPhantom(const hkpCollidable* collidable) {
  hkpWorldObject* o = hkGetWorldObject(collidable);
  if (!o || o->getCollidable()->getType() != hkpWorldObject::BROAD_PHASE_PHANTOM) return nullptr;
  return static_cast<hkpPhantom*>(o);
}

// The entity test comes first because the motion type has meaning only for bodies; a phantom gives
// false.
bool KitIsDynamicBody(const hkpWorldObject* o) {
  return o->getCollidable()->getType() == hkpWorldObject::BROAD_PHASE_ENTITY && IsDynamicType(o->m_kit->motionType);
}

// Refreshes the Bullet broad phase box of one object after it was moved by hand. Outside a world
// there is no box to refresh.
void KitUpdateAabb(hkpWorldObject* o) {
  if (o->getWorld() && o->m_kit->co) hkpKitAccess::kit(o->getWorld())->dw->updateSingleAabb(o->m_kit->co);
}

// --- entities ----------------------------------------------------------------

hkpEntity::~hkpEntity() = default;

// Null and repeated listeners are ignored, so one removeCollisionListener call is enough to detach
// a listener.
void hkpEntity::addCollisionListener(hkpCollisionListener* listener) {
  if (listener && m_collisionListeners.indexOf(listener) < 0) m_collisionListeners.pushBack(listener);
}

void hkpEntity::removeCollisionListener(hkpCollisionListener* listener) {
  int i = m_collisionListeners.indexOf(listener);
  if (i >= 0) m_collisionListeners.removeAtAndCopy(i);
}

void hkpEntity::activate() {
  btRigidBody* rb = m_kit->rb;
  // The forced form is needed for key-framed bodies, since Bullet's plain activate skips static
  // and kinematic objects.
  if (rb && m_world && m_kit->motionType != hkpMotion::MOTION_FIXED) rb->activate(true);
}

// A body outside a world or of fixed type reports inactive, whatever state Bullet holds for it.
hkBool hkpEntity::isActive() const {
  btRigidBody* rb = m_kit->rb;
  return rb && m_world && m_kit->motionType != hkpMotion::MOTION_FIXED && rb->isActive();
}

// --- rigid bodies ------------------------------------------------------------

hkpRigidBody::hkpRigidBody(const hkpRigidBodyCinfo& info) : hkpEntity(info.m_shape, info.m_collisionFilterInfo, this) {
  // The kit fields are filled before any Bullet object is made, because InertiaFor and BodyFrame
  // below read them.
  hkpKitObject* k = m_kit;
  k->com = info.m_centerOfMass;
  k->com(3) = 0;
  k->motionType = info.m_motionType;
  k->mass = info.m_mass;
  // Only the diagonal of the tensor is kept, so the body axes serve as the principal axes.
  k->inertiaDiag.setValue(info.m_inertiaTensor(0, 0), info.m_inertiaTensor(1, 1), info.m_inertiaTensor(2, 2));
  k->gravityFactor = info.m_gravityFactor;
  k->maxLinear = info.m_maxLinearVelocity;
  k->maxAngular = info.m_maxAngularVelocity;
  k->linearDamping = info.m_linearDamping;
  k->angularDamping = info.m_angularDamping;
  k->neverDeactivate = info.m_deactivatorType == hkpRigidBodyDeactivator::DEACTIVATOR_NEVER;

  btCollisionShape* shape = KitShapeOf(info.m_shape);
  if (!shape) {
    // Bullet needs a shape even for a body without one; this empty shape belongs to the body and
    // is freed with it.
    k->ownShape = KitNew<btEmptyShape>();
    shape = k->ownShape;
  } else if (k->com.lengthSquared3() > 0) {
    btCompoundShape* wrap = KitNew<btCompoundShape>(false, 1);
    // Bullet puts the centre of mass at the shape's origin, so the shape is shifted the other way:
    // a centre of (0, 1, 0) places the child at (0, -1, 0). The compound does not own its child,
    // so deleting it leaves the inner shape alone.
    wrap->addChildShape(btTransform(btQuaternion::getIdentity(), -KitBt(k->com)), shape);
    k->ownShape = wrap;
    shape = wrap;
  }
  bool dynamic = IsDynamicType(k->motionType);
  // Mass zero is how Bullet marks a body that forces cannot move; the real mass stays in the kit
  // record for a later change of type.
  btRigidBody::btRigidBodyConstructionInfo ci(dynamic ? k->mass : 0.0f, nullptr, shape,
                                              dynamic ? InertiaFor(k) : btVector3(0, 0, 0));
  ci.m_friction = info.m_friction;
  ci.m_restitution = info.m_restitution;
  ci.m_linearDamping = BulletDamping(k->linearDamping);
  ci.m_angularDamping = BulletDamping(k->angularDamping);
  ci.m_startWorldTransform = BodyFrame(k, info.m_position, info.m_rotation);
  btRigidBody* rb = KitNew<btRigidBody>(ci);
  k->rb = rb;
  k->co = rb;
  // The pointer passes through void*, so code reading it back must cast to hkpWorldObject* first,
  // not straight to a derived class.
  rb->setUserPointer(static_cast<hkpWorldObject*>(this));
  // Stops Bullet from giving the body the world's gravity when it is added; KitSyncBodyGravity
  // sets it with the body's own factor instead.
  rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  // Without this flag Bullet does not run its contact-added callback for the body's contacts.
  int flags = rb->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  if (k->motionType == hkpMotion::MOTION_KEYFRAMED) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  if (k->motionType == hkpMotion::MOTION_FIXED) flags |= btCollisionObject::CF_STATIC_OBJECT;
  // Contacts are still detected for these shapes, but they do not push bodies apart.
  if (KitIsBv(info.m_shape)) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  rb->setCollisionFlags(flags);
  if (k->motionType != hkpMotion::MOTION_FIXED) {
    rb->setLinearVelocity(KitBt(info.m_linearVelocity));
    rb->setAngularVelocity(KitBt(info.m_angularVelocity));
  }
  if (k->neverDeactivate) rb->setActivationState(DISABLE_DEACTIVATION);
  // The reporting quality is excluded by name because the range test alone could let it in.
  if (info.m_qualityType >= hkpCollidableQualityType::HK_COLLIDABLE_QUALITY_BULLET &&
      info.m_qualityType != hkpCollidableQualityType::HK_COLLIDABLE_QUALITY_KEYFRAMED_REPORTING) {
    btVector3 centre;
    btScalar radius;
    shape->getBoundingSphere(centre, radius);
    // Continuous collision starts once a step moves the body more than half its bounding radius:
    // 0.5 for a radius of 1. The swept sphere has that same half radius.
    rb->setCcdMotionThreshold(radius * 0.5f);
    rb->setCcdSweptSphereRadius(radius * 0.5f);
  }
}

hkpRigidBody::~hkpRigidBody() {
  // The body goes before ownShape because it points to that shape.
  KitDelete(m_kit->rb);
  KitDelete(m_kit->ownShape);
  // The kit record outlives this destructor until the world object base deletes it, so its
  // pointers are cleared.
  m_kit->rb = nullptr;
  m_kit->co = nullptr;
  m_kit->ownShape = nullptr;
}

void KitSyncBodyGravity(hkpRigidBody* body) {
  hkpKitObject* k = body->m_kit;
  if (!body->getWorld()) return;
  btVector3 g =
      IsDynamicType(k->motionType) ? KitBt(body->getWorld()->getGravity()) * k->gravityFactor : btVector3(0, 0, 0);
  k->rb->setGravity(g);
}

// Changes the type at once. setMotionType calls it directly when the change is not deferred.
void KitApplyMotionType(hkpRigidBody* body, hkpMotion::MotionType type, hkpEntityActivation activation) {
  hkpKitObject* k = body->m_kit;
  btRigidBody* rb = k->rb;
  hkpWorld* w = body->getWorld();
  btDiscreteDynamicsWorld* dw = w ? hkpKitAccess::kit(w)->dw : nullptr;
  // Bullet sorts a body into its lists and collision groups when it is added, based on its flags.
  // The body is therefore taken out before the flags change and added again afterwards.
  if (dw) dw->removeRigidBody(rb);
  k->motionType = type;
  // Both bits are cleared first so that the old type's flag does not survive the switch.
  int flags = rb->getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (type == hkpMotion::MOTION_KEYFRAMED) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  if (type == hkpMotion::MOTION_FIXED) flags |= btCollisionObject::CF_STATIC_OBJECT;
  rb->setCollisionFlags(flags);
  if (IsDynamicType(type))
    rb->setMassProps(k->mass, InertiaFor(k));
  else
    rb->setMassProps(0, btVector3(0, 0, 0));
  rb->updateInertiaTensor();
  if (type == hkpMotion::MOTION_FIXED) {
    // A fixed body must not keep the speed it had before, as contacts would read it.
    rb->setLinearVelocity(btVector3(0, 0, 0));
    rb->setAngularVelocity(btVector3(0, 0, 0));
  }
  // Makes the interpolated pose equal to the current one, so no motion from the old type carries
  // over.
  rb->setInterpolationWorldTransform(rb->getWorldTransform());
  if (dw) {
    dw->addRigidBody(rb);
    // Follows the re-adding, because gravity depends on the new type.
    KitSyncBodyGravity(body);
    // Forcing the state bypasses Bullet's usual rules for state changes. This case wins over the
    // activation argument, and fixed bodies get neither treatment.
    if (k->neverDeactivate && type != hkpMotion::MOTION_FIXED)
      rb->forceActivationState(DISABLE_DEACTIVATION);
    else if (activation == HK_ENTITY_ACTIVATION_DO_ACTIVATE && type != hkpMotion::MOTION_FIXED)
      rb->activate(true);
  }
}

hkpMotion::MotionType hkpRigidBody::getMotionType() const { return m_kit->motionType; }

void hkpRigidBody::setMotionType(hkpMotion::MotionType type, hkpEntityActivation activation,
                                 hkpUpdateCollisionFilterOnEntityMode) {
  // Checked before deferring, so a bad type is reported at the call and never queued.
  if (type <= hkpMotion::MOTION_INVALID || type >= hkpMotion::MOTION_MAX_ID) {
    KitReport("hkpRigidBody::setMotionType: bad motion type %d", (int)type);
    return;
  }
  // When KitDefer returns true the change is not made here, and getMotionType still gives the old
  // type.
  if (m_world && KitDefer(m_world, KIT_OP_SET_MOTION_TYPE, this, type, activation)) return;
  KitApplyMotionType(this, type, activation);
}

hkTransform hkpRigidBody::getTransform() const {
  btTransform t = m_kit->rb->getWorldTransform();
  // Reverses BodyFrame: a Bullet origin of (10, 1, 0) with centre (1, 0, 0) and a quarter turn
  // about z gives back (10, 0, 0).
  t.setOrigin(t.getOrigin() - t.getBasis() * KitBt(m_kit->com));
  return KitHk(t);
}

hkVector4 hkpRigidBody::getPosition() const { return getTransform().m_translation; }

// The centre shift moves only the origin, so Bullet's rotation is the kit's rotation.
hkQuaternion hkpRigidBody::getRotation() const { return KitHk(m_kit->rb->getWorldTransform().getRotation()); }

hkVector4 hkpRigidBody::getCenterOfMassLocal() const { return m_kit->com; }

hkVector4 hkpRigidBody::getCenterOfMassInWorld() const { return KitHk(m_kit->rb->getWorldTransform().getOrigin()); }

// Teleports the body and leaves its velocities as they are.
void hkpRigidBody::setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation) {
  btRigidBody* rb = m_kit->rb;
  rb->setCenterOfMassTransform(BodyFrame(m_kit, position, rotation));
  if (m_world) {
    // Bullet would otherwise go on using the box from the old place until its next update.
    KitUpdateAabb(this);
    if (m_kit->motionType != hkpMotion::MOTION_FIXED) rb->activate(true);
  }
}

// Passes the current rotation along, since the Bullet origin depends on both parts of the pose.
void hkpRigidBody::setPosition(const hkVector4& position) { setPositionAndRotation(position, getRotation()); }

void hkpRigidBody::setRotation(const hkQuaternion& rotation) { setPositionAndRotation(getPosition(), rotation); }

void hkpRigidBody::setTransform(const hkTransform& t) {
  setPositionAndRotation(t.m_translation, hkQuaternion(t.m_rotation));
}

// Key-framed and fixed bodies report zero although the stored mass remains.
hkReal hkpRigidBody::getMass() const { return IsDynamicType(m_kit->motionType) ? m_kit->mass : 0.0f; }

hkReal hkpRigidBody::getMassInv() const {
  hkReal m = getMass();
  // Zero stands for an infinite mass here, which also avoids dividing by zero.
  return m > 0 ? 1.0f / m : 0.0f;
}

void hkpRigidBody::setMass(hkReal mass) {
  hkpKitObject* k = m_kit;
  // Written as a negation so that NaN is refused as well; a refused call changes nothing.
  if (!(mass > 0)) {
    KitReport("hkpRigidBody::setMass: mass must be positive");
    return;
  }
  // The inertia scales with the mass, keeping the body's mass distribution.
  k->inertiaDiag *= mass / k->mass;
  // Must follow the inertia line, which divides by the old mass. Going from 2 to 6 multiplies the
  // inertia by 3.
  k->mass = mass;
  // For other types the new values are only stored; KitApplyMotionType hands them to Bullet when
  // the body becomes dynamic.
  if (IsDynamicType(k->motionType)) {
    k->rb->setMassProps(mass, InertiaFor(k));
    k->rb->updateInertiaTensor();
    KitSyncBodyGravity(this);
  }
}

void hkpRigidBody::setInertiaLocal(const hkMatrix3& inertia) {
  m_kit->inertiaDiag.setValue(inertia(0, 0), inertia(1, 1), inertia(2, 2));
  if (IsDynamicType(m_kit->motionType)) {
    m_kit->rb->setMassProps(m_kit->mass, InertiaFor(m_kit));
    // The world-space tensor is derived from the local one and would be stale without this call.
    m_kit->rb->updateInertiaTensor();
  }
}

void hkpRigidBody::setInertiaInvLocal(const hkMatrix3& inertiaInv) {
  // An inverse of zero stands for an infinite moment: no turning about that axis.
  hkMatrix3 inertia;
  inertia.setZero();
  // Bullet reads a zero moment as a zero inverse, so zero passes through as zero; an inverse of
  // 0.5 becomes a moment of 2.
  for (int i = 0; i < 3; ++i) inertia(i, i) = inertiaInv(i, i) != 0 ? 1.0f / inertiaInv(i, i) : 0.0f;
  setInertiaLocal(inertia);
}

void hkpRigidBody::getInertiaInvLocal(hkMatrix3& out) const {
  // Reads what Bullet uses, not the stored diagonal, so sphere types show their equalized values
  // and non-dynamic bodies show zero.
  btVector3 d = m_kit->rb->getInvInertiaDiagLocal();
  out.setDiagonal(d.x(), d.y(), d.z());
}

hkVector4 hkpRigidBody::getLinearVelocity() const { return KitHk(m_kit->rb->getLinearVelocity()); }
hkVector4 hkpRigidBody::getAngularVelocity() const { return KitHk(m_kit->rb->getAngularVelocity()); }

void hkpRigidBody::setLinearVelocity(const hkVector4& v) {
  if (m_kit->motionType != hkpMotion::MOTION_FIXED) m_kit->rb->setLinearVelocity(KitBt(v));
}

void hkpRigidBody::setAngularVelocity(const hkVector4& w) {
  if (m_kit->motionType != hkpMotion::MOTION_FIXED) m_kit->rb->setAngularVelocity(KitBt(w));
}

hkVector4 hkpRigidBody::getPointVelocity(const hkVector4& point) const {
  btRigidBody* rb = m_kit->rb;
  // Bullet wants the offset from the centre of mass in world axes, so the world point has the
  // body's Bullet origin subtracted.
  return KitHk(rb->getVelocityInLocalPoint(KitBt(point) - rb->getWorldTransform().getOrigin()));
}

void hkpRigidBody::applyLinearImpulse(const hkVector4& impulse) {
  if (IsDynamicType(m_kit->motionType)) m_kit->rb->applyCentralImpulse(KitBt(impulse));
}

void hkpRigidBody::applyAngularImpulse(const hkVector4& impulse) {
  if (IsDynamicType(m_kit->motionType)) m_kit->rb->applyTorqueImpulse(KitBt(impulse));
}

// The point is in world space; an impulse off the centre of mass also makes the body spin.
void hkpRigidBody::applyPointImpulse(const hkVector4& impulse, const hkVector4& point) {
  btRigidBody* rb = m_kit->rb;
  if (IsDynamicType(m_kit->motionType))
    rb->applyImpulse(KitBt(impulse), KitBt(point) - rb->getWorldTransform().getOrigin());
}

void hkpRigidBody::applyForce(hkReal deltaTime, const hkVector4& force) {
  hkVector4 impulse;
  // The force becomes an impulse applied at once, not a force held for the next step: 10 over 0.02
  // gives 0.2.
  impulse.setMul4(deltaTime, force);
  applyLinearImpulse(impulse);
}

void hkpRigidBody::applyForce(hkReal deltaTime, const hkVector4& force, const hkVector4& point) {
  hkVector4 impulse;
  impulse.setMul4(deltaTime, force);
  applyPointImpulse(impulse, point);
}

void hkpRigidBody::applyTorque(hkReal deltaTime, const hkVector4& torque) {
  hkVector4 impulse;
  impulse.setMul4(deltaTime, torque);
  applyAngularImpulse(impulse);
}

hkReal hkpRigidBody::getFriction() const { return m_kit->rb->getFriction(); }
void hkpRigidBody::setFriction(hkReal f) { m_kit->rb->setFriction(f); }
hkReal hkpRigidBody::getRestitution() const { return m_kit->rb->getRestitution(); }
void hkpRigidBody::setRestitution(hkReal r) { m_kit->rb->setRestitution(r); }
// Returns the rate as it was set, not Bullet's converted factor.
hkReal hkpRigidBody::getLinearDamping() const { return m_kit->linearDamping; }
hkReal hkpRigidBody::getAngularDamping() const { return m_kit->angularDamping; }
void hkpRigidBody::setLinearDamping(hkReal d) {
  m_kit->linearDamping = d;
  // Bullet sets both factors in one call, so the other is computed again from its stored rate.
  m_kit->rb->setDamping(BulletDamping(d), BulletDamping(m_kit->angularDamping));
}
void hkpRigidBody::setAngularDamping(hkReal d) {
  m_kit->angularDamping = d;
  m_kit->rb->setDamping(BulletDamping(m_kit->linearDamping), BulletDamping(d));
}
hkReal hkpRigidBody::getGravityFactor() const { return m_kit->gravityFactor; }
hkReal hkpRigidBody::getMaxLinearVelocity() const { return m_kit->maxLinear; }
hkReal hkpRigidBody::getMaxAngularVelocity() const { return m_kit->maxAngular; }

// --- motion facade -------------------------------------------------------------

hkpMotion::MotionType hkpMotion::getType() const { return m_body->getMotionType(); }
// The facade holds no values of its own; each call goes to the body, whose motion type checks
// therefore apply here too.
hkReal hkpMotion::getMass() const { return m_body->getMass(); }
hkReal hkpMotion::getMassInv() const { return m_body->getMassInv(); }
void hkpMotion::setMass(hkReal m) { m_body->setMass(m); }
hkVector4 hkpMotion::getLinearVelocity() const { return m_body->getLinearVelocity(); }
hkVector4 hkpMotion::getAngularVelocity() const { return m_body->getAngularVelocity(); }
void hkpMotion::setLinearVelocity(const hkVector4& v) { m_body->setLinearVelocity(v); }
void hkpMotion::setAngularVelocity(const hkVector4& w) { m_body->setAngularVelocity(w); }
void hkpMotion::applyLinearImpulse(const hkVector4& i) { m_body->applyLinearImpulse(i); }
void hkpMotion::applyAngularImpulse(const hkVector4& i) { m_body->applyAngularImpulse(i); }
void hkpMotion::applyPointImpulse(const hkVector4& i, const hkVector4& p) { m_body->applyPointImpulse(i, p); }
void hkpMotion::applyForce(hkReal dt, const hkVector4& f) { m_body->applyForce(dt, f); }
void hkpMotion::applyForce(hkReal dt, const hkVector4& f, const hkVector4& p) { m_body->applyForce(dt, f, p); }
void hkpMotion::applyTorque(hkReal dt, const hkVector4& t) { m_body->applyTorque(dt, t); }
hkVector4 hkpMotion::getPosition() const { return m_body->getPosition(); }
hkVector4 hkpMotion::getCenterOfMassInWorld() const { return m_body->getCenterOfMassInWorld(); }
void hkpMotion::setInertiaInvLocal(const hkMatrix3& inv) { m_body->setInertiaInvLocal(inv); }

// --- key frames ----------------------------------------------------------------

void hkpKeyFrameUtility::applyHardKeyFrame(const hkVector4& nextPosition, const hkQuaternion& nextOrientation,
                                           hkReal invDeltaTime, hkpRigidBody* body) {
  // Gives the body the velocities that carry it to the next pose in one step. It writes to Bullet
  // directly, without the motion type check of the kit's setters, and does not wake the body.
  btRigidBody* rb = body->m_kit->rb;
  btQuaternion target = KitBt(nextOrientation);
  if (target.length2() > 0) target.normalize();
  btTransform now = rb->getWorldTransform();
  // Bullet's velocity is that of the centre of mass, so the target must be the centre in the next
  // pose and not the pose's origin.
  btVector3 targetCentre = btTransform(target, KitBt(nextPosition))(KitBt(body->m_kit->com));
  btVector3 axis;
  btScalar angle;
  btTransformUtil::calculateDiffAxisAngleQuaternion(now.getRotation(), target, axis, angle);
  // A centre 0.5 away with an inverse step of 60 gives a speed of 30.
  hkVector4 lin = KitHk((targetCentre - now.getOrigin()) * invDeltaTime);
  // The axis has unit length, so axis times angle is the whole turn, and the inverse step makes it
  // a rate.
  hkVector4 ang = KitHk(axis * angle * invDeltaTime);
  rb->setLinearVelocity(KitBt(lin));
  rb->setAngularVelocity(KitBt(ang));
}
