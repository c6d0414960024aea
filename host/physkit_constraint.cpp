// Physics kit host layer: constraint data, constraint and chain instances
// over Bullet's constraints (a stiff spring of the layer's own, softened by
// the malleable wrapper), and unary actions. Instances hold references to
// their data and entities; the world holds one to each instance it contains.
// Main thread only.

#include <cmath>

#include "host/physkit_local.h"

// Turns a constraint instance into Bullet constraints when it joins a world and destroys them when
// it leaves. KitConstraintAdd sends pair data through Build, which switches on the data's type,
// and chain data through a loop that makes one point-to-point joint per consecutive pair of
// entities. The results sit in a parts array hung on the instance's m_kit, which
// KitConstraintRemove walks later. Pivots, limits and strengths are copied while building, so
// editing the data afterwards does not change constraints that are already built. Malleable data,
// instances and unary actions take their references when they are given an object and drop them in
// their destructors.
struct hkpKitConstraint {
  hkArray<btTypedConstraint*> parts;
};

namespace {

// A null entity means "attached to the world": Bullet's shared immovable body stands in, so the
// builders need no separate one-body path.
btRigidBody& BodyOf(hkpEntity* e) { return e ? *e->m_kit->rb : btTypedConstraint::getFixedBody(); }

// Kit body space (origin at the body's position) to Bullet's (origin at the centre of mass).
btVector3 ToBulletSpace(hkpEntity* e, const hkVector4& p) { return e ? KitBt(p) - KitBt(e->m_kit->com) : KitBt(p); }

// The two spaces differ by a shift alone, so the rotation carries over and just the origin is
// rewritten. With the centre of mass at (0,1,0), a frame at (0,3,0) moves to (0,2,0).
btTransform FrameToBulletSpace(hkpEntity* e, const hkTransform& f) {
  btTransform t = KitBt(f);
  t.setOrigin(ToBulletSpace(e, f.m_translation));
  return t;
}

// Keeps the distance between two body points at the rest length; strength
// below 1 makes it give.
class KitSpring : public btTypedConstraint {
 public:
  KitSpring(btRigidBody& a, btRigidBody& b, const btVector3& pivotA, const btVector3& pivotB, btScalar rest,
            btScalar strength)
      : btTypedConstraint(POINT2POINT_CONSTRAINT_TYPE, a, b), m_pivotA(pivotA), m_pivotB(pivotB), m_rest(rest),
        m_strength(strength) {}
  // One row removes one of the six relative degrees of freedom, leaving five. At zero strength no
  // row is requested and Bullet does not call getInfo2, which divides by the strength.
  void getInfo1(btConstraintInfo1* info) override {
    info->m_numConstraintRows = m_strength > 0 ? 1 : 0;
    info->nub = m_strength > 0 ? 5 : 6;
  }
  // Fills a single row acting along the line between the two pivots. The axis n points from B's
  // pivot to A's, so the row's velocity is the rate at which the distance grows, and a negative
  // target pulls the bodies together.
  void getInfo2(btConstraintInfo2* info) override {
    const btTransform& ta = m_rbA.getCenterOfMassTransform();
    const btTransform& tb = m_rbB.getCenterOfMassTransform();
    btVector3 ra = ta.getBasis() * m_pivotA, rb = tb.getBasis() * m_pivotB;
    btVector3 d = (ta.getOrigin() + ra) - (tb.getOrigin() + rb);
    btScalar len = d.length();
    // Coinciding pivots give no direction, so the y axis is used; dividing by a zero length would
    // put NaNs into the solver.
    btVector3 n = len > 1e-6f ? d / len : btVector3(0, 1, 0);
    // These are the lever arms crossed with the axis: spin w moves A's pivot along n at w·(ra×n).
    // B's terms are negated because the row measures A relative to B.
    btVector3 ja = ra.cross(n), jb = -rb.cross(n);
    for (int i = 0; i < 3; ++i) {
      info->m_J1linearAxis[i] = n[i];
      info->m_J1angularAxis[i] = ja[i];
      info->m_J2linearAxis[i] = -n[i];
      info->m_J2angularAxis[i] = jb[i];
    }
    // Target velocity that closes part of the error in one step. With fps 60, erp 0.2, strength 1,
    // rest 2 and length 2.5 it is 60 * 0.2 * -0.5 = -6, so the pivots approach.
    info->m_constraintError[0] = info->fps * info->erp * m_strength * (m_rest - len);
    // Softness grows as strength falls: 1 gives 0 (rigid), 0.5 gives (2 - 1) * 0.05 = 0.05.
    info->cfm[0] = m_strength < 1 ? (1.0f / m_strength - 1.0f) * 0.05f : 0.0f;
    // Unbounded impulse both ways, so the spring pushes when too short as well as pulling when too
    // long.
    info->m_lowerLimit[0] = -SIMD_INFINITY;
    info->m_upperLimit[0] = SIMD_INFINITY;
  }
  void setParam(int, btScalar, int) override {}
  btScalar getParam(int, int) const override { return 0; }

 private:
  btVector3 m_pivotA, m_pivotB;
  btScalar m_rest, m_strength;
};

// Returns a new constraint that the caller owns and must add to the world, or null when the type
// has no case here or a malleable wrapper comes to nothing.
btTypedConstraint* Build(hkpEntity* a, hkpEntity* b, hkpConstraintData* data, hkReal strength) {
  switch (data->getType()) {
    case hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET: {
      auto* d = static_cast<hkpBallAndSocketConstraintData*>(data);
      return KitNew<btPoint2PointConstraint>(BodyOf(a), BodyOf(b), ToBulletSpace(a, d->m_pivotA),
                                             ToBulletSpace(b, d->m_pivotB));
    }
    case hkpConstraintData::CONSTRAINT_TYPE_HINGE:
    case hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE: {
      auto* d = static_cast<hkpHingeConstraintData*>(data);
      auto* h = KitNew<btHingeConstraint>(BodyOf(a), BodyOf(b), FrameToBulletSpace(a, d->m_frameA),
                                          FrameToBulletSpace(b, d->m_frameB));
      if (data->getType() == hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE) {
        auto* l = static_cast<hkpLimitedHingeConstraintData*>(data);
        h->setLimit(l->getMinAngularLimit(), l->getMaxAngularLimit());
      }
      return h;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_STIFFSPRING: {
      auto* d = static_cast<hkpStiffSpringConstraintData*>(data);
      return KitNew<KitSpring>(BodyOf(a), BodyOf(b), ToBulletSpace(a, d->m_pivotA), ToBulletSpace(b, d->m_pivotB),
                               d->m_restLength, strength);
    }
    case hkpConstraintData::CONSTRAINT_TYPE_MALLEABLE: {
      auto* m = static_cast<hkpMalleableConstraintData*>(data);
      // The clamped strength multiplies the one passed in, so nested wrappers compound: 0.5 around
      // 0.5 gives an inner spring 0.25.
      hkReal s = strength * btMax(0.0f, btMin(1.0f, m->getStrength()));
      // Written as !(s > 0) so that NaN is turned away along with zero.
      if (!(s > 0) || !m->getWrappedConstraintData()) return nullptr;
      btTypedConstraint* c = Build(a, b, m->getWrappedConstraintData(), s);
      // A stiff spring already took s in its constructor and ignores setParam; the other joints
      // are softened through Bullet's own parameter, for example 0.15 at s = 0.25.
      if (c && m->getWrappedConstraintData()->getType() != hkpConstraintData::CONSTRAINT_TYPE_STIFFSPRING && s < 1)
        c->setParam(BT_CONSTRAINT_CFM, (1.0f / s - 1.0f) * 0.05f);
      return c;
    }
    default: return nullptr;
  }
}

}  // namespace

void KitConstraintAdd(hkpWorld* w, hkpConstraintInstance* c) {
  // The record is made even when no part gets built, so an instance with null or unsupported data
  // can still be removed in the ordinary way.
  hkpKitConstraint* k = KitNew<hkpKitConstraint>();
  c->m_kit = k;
  hkpConstraintData* data = c->getData();
  if (data && data->getType() == hkpConstraintData::CONSTRAINT_TYPE_BALL_SOCKET_CHAIN) {
    auto* chain = static_cast<hkpBallSocketChainData*>(data);
    hkArray<hkpEntity*> list;
    c->getEntities(list);
    // Stops at whichever runs out first: 4 entities with 2 infos give 2 joints and leave the last
    // entity unlinked.
    for (int i = 0; i + 1 < list.getSize() && i < chain->m_infos.getSize(); ++i) {
      const hkpBallSocketChainData::ConstraintInfo& info = chain->m_infos[i];
      auto* p =
          KitNew<btPoint2PointConstraint>(BodyOf(list[i]), BodyOf(list[i + 1]), ToBulletSpace(list[i], info.m_pivotInA),
                                          ToBulletSpace(list[i + 1], info.m_pivotInB));
      p->m_setting.m_tau = chain->m_tau;
      k->parts.pushBack(p);
    }
  } else if (data) {
    if (btTypedConstraint* p = Build(c->getEntityA(), c->getEntityB(), data, 1.0f)) k->parts.pushBack(p);
  }
  // Passing false keeps collisions between the linked bodies enabled.
  for (btTypedConstraint* p : k->parts) hkpKitAccess::kit(w)->dw->addConstraint(p, false);
}

// Each part leaves the dynamics world before it is freed, since that world keeps plain pointers.
// Clearing m_kit makes a second call return early.
void KitConstraintRemove(hkpWorld* w, hkpConstraintInstance* c) {
  hkpKitConstraint* k = c->m_kit;
  if (!k) return;
  for (btTypedConstraint* p : k->parts) {
    hkpKitAccess::kit(w)->dw->removeConstraint(p);
    KitDelete(p);
  }
  KitDelete(k);
  c->m_kit = nullptr;
}

// --- constraint data ---------------------------------------------------------------

void hkpBallAndSocketConstraintData::setInWorldSpace(const hkTransform& bodyATransform,
                                                     const hkTransform& bodyBTransform, const hkVector4& pivot) {
  // Both pivots describe the same world point, so the joint starts without error if the bodies
  // stand at these transforms.
  m_pivotA.setTransformedInversePos(bodyATransform, pivot);
  m_pivotB.setTransformedInversePos(bodyBTransform, pivot);
}

void hkpBallAndSocketConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB) {
  m_pivotA = pivotA;
  m_pivotB = pivotB;
}

void hkpHingeConstraintData::setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform,
                                             const hkVector4& pivot, const hkVector4& axis) {
  // A world frame whose z is the axis, expressed in each body's space, so the
  // hinge angle is 0 as set up.
  btVector3 z = KitBt(axis);
  // A zero axis would normalise to NaN, so z replaces it. The test is on squared length, which
  // puts the cut-off at 1e-6.
  if (z.length2() < 1e-12f) z.setValue(0, 0, 1);
  z.normalize();
  btVector3 x, y;
  btPlaneSpace1(z, x, y);
  // Bullet takes the elements row by row, so listing x.x, y.x, z.x first makes the three axes the
  // columns.
  btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
  btTransform world(basis, KitBt(pivot));
  m_frameA = KitHk(KitBt(bodyATransform).inverse() * world);
  m_frameB = KitHk(KitBt(bodyBTransform).inverse() * world);
}

void hkpStiffSpringConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, hkReal restLength) {
  m_pivotA = pivotA;
  m_pivotB = pivotB;
  m_restLength = restLength;
}

void hkpStiffSpringConstraintData::setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform,
                                                   const hkVector4& pivotAW, const hkVector4& pivotBW) {
  m_pivotA.setTransformedInversePos(bodyATransform, pivotAW);
  m_pivotB.setTransformedInversePos(bodyBTransform, pivotBW);
  hkVector4 d;
  d.setSub4(pivotAW, pivotBW);
  // The rest length is measured from the given pivots, so the spring starts relaxed.
  m_restLength = d.length3();
}

hkpMalleableConstraintData::hkpMalleableConstraintData(hkpConstraintData* constraintData) : m_data(constraintData) {
  if (m_data) m_data->addReference();
}

hkpMalleableConstraintData::~hkpMalleableConstraintData() {
  if (m_data) m_data->removeReference();
}

// Entry i joins chain entities i and i + 1, so entries must be added in the same order as the
// entities.
void hkpBallSocketChainData::addConstraintInfoInBodySpace(const hkVector4& pivotInA, const hkVector4& pivotInB) {
  m_infos.pushBack(ConstraintInfo{pivotInA, pivotInB});
}

// --- instances ---------------------------------------------------------------------

hkpConstraintInstance::hkpConstraintInstance(hkpConstraintData* data) : m_data(data) {
  if (m_data) m_data->addReference();
}

hkpConstraintInstance::hkpConstraintInstance(hkpEntity* entityA, hkpEntity* entityB, hkpConstraintData* data,
                                             ConstraintPriority)
    : hkpConstraintInstance(data) {
  m_entities[0] = entityA;
  m_entities[1] = entityB;
  for (hkpEntity* e : m_entities)
    if (e) e->addReference();
}

hkpConstraintInstance::~hkpConstraintInstance() {
  for (hkpEntity* e : m_entities)
    if (e) e->removeReference();
  if (m_data) m_data->removeReference();
}

void hkpConstraintInstance::getEntities(hkArray<hkpEntity*>& out) const {
  // Appends both slots, nulls included, without clearing the array.
  out.pushBack(m_entities[0]);
  out.pushBack(m_entities[1]);
}

hkpConstraintChainInstance::hkpConstraintChainInstance(hkpBallSocketChainData* data) : hkpConstraintInstance(data) {}

hkpConstraintChainInstance::~hkpConstraintChainInstance() {
  for (hkpEntity* e : m_chainedEntities) e->removeReference();
}

void hkpConstraintChainInstance::addEntity(hkpEntity* entity) {
  if (!entity) return;
  entity->addReference();
  m_chainedEntities.pushBack(entity);
}

void hkpConstraintChainInstance::getEntities(hkArray<hkpEntity*>& out) const {
  for (hkpEntity* e : m_chainedEntities) out.pushBack(e);
}

// --- actions -------------------------------------------------------------------------

hkpUnaryAction::hkpUnaryAction(hkpEntity* body, hkUlong userData) : hkpAction(userData), m_entity(body) {
  if (m_entity) m_entity->addReference();
}

hkpUnaryAction::~hkpUnaryAction() {
  if (m_entity) m_entity->removeReference();
}

void hkpUnaryAction::getEntities(hkArray<hkpEntity*>& entitiesOut) {
  if (m_entity) entitiesOut.pushBack(m_entity);
}

void hkpUnaryAction::setEntity(hkpEntity* entity) {
  // The new reference is taken before the old one is dropped, so setting the entity already held
  // cannot destroy it midway.
  if (entity) entity->addReference();
  if (m_entity) m_entity->removeReference();
  m_entity = entity;
}
