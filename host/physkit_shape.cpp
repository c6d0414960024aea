// Physics kit host layer: the reference-counted shapes (sphere, capsule, box,
// convex vertices, list, bounding volume, phantom callback) and the Bullet
// shapes behind them. A shape holds references to the shapes it contains and
// never to caller memory it was built from. Main thread only.

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>

#include "host/physkit_local.h"

namespace {

// The owned flag tells ~hkpShape() whether the Bullet shape is deleted along with the record or
// belongs to someone else.
hkpKitShape* MakeKit(btCollisionShape* shape, bool owned) {
  hkpKitShape* k = KitNew<hkpKitShape>();
  k->shape = shape;
  k->owned = owned;
  return k;
}

}  // namespace

hkpShape::~hkpShape() {
  // Null when a derived destructor has already freed the record, as the list and bounding volume
  // shapes do.
  if (m_kit) {
    if (m_kit->owned) KitDelete(m_kit->shape);
    KitDelete(m_kit);
  }
}

void hkpShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
  btCollisionShape* s = KitShapeOf(this);
  btVector3 mn, mx;
  if (s) {
    s->getAabb(KitBt(localToWorld), mn, mx);
  } else {
    // Without a Bullet shape the box shrinks to the origin of the transform, still grown by the
    // tolerance.
    mn = mx = KitBt(localToWorld.m_translation);
  }
  btVector3 t(tolerance, tolerance, tolerance);
  out.m_min = KitHk(mn - t);
  out.m_max = KitHk(mx + t);
}

hkpSphereShape::hkpSphereShape(hkReal radius) : hkpConvexShape(HK_SHAPE_SPHERE, radius) {
  m_kit = MakeKit(KitNew<btSphereShape>(radius), true);
}

hkpCapsuleShape::hkpCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal radius)
    : hkpConvexShape(HK_SHAPE_CAPSULE, radius), m_vertices{vertexA, vertexB} {
  // Two spheres and the hull between them: a capsule along any segment.
  btVector3 centres[2] = {KitBt(vertexA), KitBt(vertexB)};
  btScalar radii[2] = {radius, radius};
  m_kit = MakeKit(KitNew<btMultiSphereShape>(centres, radii, 2), true);
}

hkpBoxShape::hkpBoxShape(const hkVector4& halfExtents, hkReal radius)
    : hkpConvexShape(HK_SHAPE_BOX, radius), m_halfExtents(halfExtents) {
  btBoxShape* box = KitNew<btBoxShape>(KitBt(halfExtents));
  btScalar smallest = btMin(btMin(halfExtents(0), halfExtents(1)), halfExtents(2));
  // The cap keeps the margin from swallowing a thin box: half extents 1, 1, 0.04 with radius 0.05
  // give a margin of 0.02.
  box->setMargin(btMin(radius, smallest * 0.5f));  // the surface stays at the half extents
  m_kit = MakeKit(box, true);
}

hkpConvexVerticesShape::hkpConvexVerticesShape(const FourVectors* rotatedVertices, int numVertices,
                                               const hkVector4* planeEquations, int numPlanes, const hkAabb& aabb,
                                               hkReal radius)
    : hkpConvexShape(HK_SHAPE_CONVEX_VERTICES, radius), m_rotatedVertices(rotatedVertices),
      m_numVertices(numVertices < 0 ? 0 : numVertices), m_planes(planeEquations), m_numPlanes(numPlanes), m_aabb(aabb) {
  btConvexHullShape* hull = KitNew<btConvexHullShape>();
  for (int i = 0; i < m_numVertices; ++i) {
    hkVector4 v;
    getVertex(i, v);
    // Passing false puts off the bounds update for each point, so recalcLocalAabb() has to follow
    // the loop.
    hull->addPoint(KitBt(v), false);
  }
  hull->recalcLocalAabb();
  // Unlike the box, a hull's margin lies outside its points, so the solid is larger than the
  // vertices by radius.
  hull->setMargin(radius);
  m_kit = MakeKit(hull, true);
  // The hull is copied; the caller's blocks are read only here.
  m_rotatedVertices = nullptr;
}

void hkpConvexVerticesShape::getVertex(int i, hkVector4& out) const {
  // While the constructor runs, vertices come from the caller's blocks of four: vertex 6 is lane 2
  // of block 1. Once that pointer is cleared they come from the hull, which keeps the same order.
  // The index is not checked.
  if (m_rotatedVertices) {
    const FourVectors& f = m_rotatedVertices[i >> 2];
    out.set(f.m_x(i & 3), f.m_y(i & 3), f.m_z(i & 3));
    return;
  }
  const btConvexHullShape* hull = static_cast<const btConvexHullShape*>(KitShapeOf(this));
  out = KitHk(hull->getUnscaledPoints()[i]);
}

hkpListShape::hkpListShape(const hkpShape* const* shapes, int numShapes, ReferencePolicy policy)
    : hkpShape(HK_SHAPE_LIST), m_holdsReferences(policy == REFERENCE_POLICY_INCREMENT) {
  btCompoundShape* compound = KitNew<btCompoundShape>(false, numShapes > 0 ? numShapes : 0);
  btTransform identity = btTransform::getIdentity();
  for (int i = 0; i < numShapes; ++i) {
    const hkpShape* child = shapes[i];
    // Null children keep their place here, so indices match the caller's array, but the compound
    // skips them and its own indices can differ.
    m_children.pushBack(child);
    if (!child) continue;
    if (m_holdsReferences) child->addReference();
    // Children are added with the identity transform, so they share the list's own frame.
    if (btCollisionShape* s = KitShapeOf(child)) compound->addChildShape(identity, s);
  }
  m_kit = MakeKit(compound, true);
}

hkpListShape::~hkpListShape() {
  if (m_kit) {
    KitDelete(m_kit->shape);  // the compound before the children it points at
    KitDelete(m_kit);
    // Cleared so that ~hkpShape(), which runs next, does not free the record again.
    m_kit = nullptr;
  }
  // References are given back only if the constructor took them; under the other policy the counts
  // are left untouched.
  if (m_holdsReferences)
    for (const hkpShape* child : m_children)
      if (child) child->removeReference();
}

hkpBvShape::hkpBvShape(const hkpShape* boundingVolumeShape, const hkpShape* childShape)
    : hkpShape(HK_SHAPE_BV), m_bounding(boundingVolumeShape), m_child(childShape) {
  if (m_bounding) m_bounding->addReference();
  if (m_child) m_child->addReference();
  // Borrows the bounding shape's Bullet shape, hence not owned. The child is held by reference but
  // not passed to Bullet, so collision sees just the bounding volume.
  m_kit = MakeKit(KitShapeOf(m_bounding), false);
}

hkpBvShape::~hkpBvShape() {
  // Frees the record alone, as the Bullet shape belongs to m_bounding. It goes before the
  // references are released, so no record is left pointing at a shape that the release may
  // destroy.
  KitDelete(m_kit);
  m_kit = nullptr;
  if (m_child) m_child->removeReference();
  if (m_bounding) m_bounding->removeReference();
}
