// Physics kit host layer: vectors, quaternions, 3x3 matrices, transforms and
// boxes, and their conversions to Bullet's types. Pure functions; any thread.

#include <cmath>

#include "host/physkit_local.h"

// Implements the kit's vector, quaternion, matrix, transform and box arithmetic, and converts
// rotations and transforms to and from Bullet's types. Matrices are addressed as (row, column),
// with the columns stored as vectors. Quaternion products and the conversions between quaternions
// and matrices are handed to Bullet, while the rest is computed here. Operations with 4 in their
// name work on all four components; those with 3 leave w out. The rotation and matrix product
// routines build their result in a temporary, so an operand may also be the destination.
void hkVector4::setAdd4(const hkVector4& a, const hkVector4& b) {
  for (int i = 0; i < 4; ++i) v[i] = a.v[i] + b.v[i];
}
void hkVector4::setSub4(const hkVector4& a, const hkVector4& b) {
  for (int i = 0; i < 4; ++i) v[i] = a.v[i] - b.v[i];
}
void hkVector4::setMul4(hkReal r, const hkVector4& a) {
  for (int i = 0; i < 4; ++i) v[i] = r * a.v[i];
}
void hkVector4::setNeg4(const hkVector4& a) {
  for (int i = 0; i < 4; ++i) v[i] = -a.v[i];
}
void hkVector4::setCross(const hkVector4& a, const hkVector4& b) {
  set(a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]);
}
// t is not clamped: 0 gives a, 1 gives b up to rounding, and 1.5 runs past b by half the distance.
void hkVector4::setInterpolate4(const hkVector4& a, const hkVector4& b, hkReal t) {
  for (int i = 0; i < 4; ++i) v[i] = a.v[i] + (b.v[i] - a.v[i]) * t;
}
void hkVector4::setAddMul4(const hkVector4& a, const hkVector4& b, hkReal r) {
  for (int i = 0; i < 4; ++i) v[i] = a.v[i] + b.v[i] * r;
}
void hkVector4::add4(const hkVector4& a) { setAdd4(*this, a); }
void hkVector4::sub4(const hkVector4& a) { setSub4(*this, a); }
void hkVector4::mul4(hkReal r) { setMul4(r, *this); }
void hkVector4::addMul4(hkReal r, const hkVector4& a) { setAddMul4(*this, a, r); }
hkReal hkVector4::dot3(const hkVector4& a) const { return v[0] * a.v[0] + v[1] * a.v[1] + v[2] * a.v[2]; }
hkReal hkVector4::lengthSquared3() const { return dot3(*this); }
hkReal hkVector4::length3() const { return std::sqrt(lengthSquared3()); }
// A zero vector is left as it is instead of being divided by zero, so callers can't count on unit
// length afterwards. w keeps its value.
void hkVector4::normalize3() {
  hkReal l = length3();
  if (l > 0) {
    v[0] /= l, v[1] /= l, v[2] /= l;
  }
}
// Compares component by component, not by distance: with epsilon 0.1, an offset of 0.1 on all
// three axes still passes although the points lie about 0.17 apart.
hkBool hkVector4::equals3(const hkVector4& a, hkReal epsilon) const {
  return std::fabs(v[0] - a.v[0]) <= epsilon && std::fabs(v[1] - a.v[1]) <= epsilon &&
         std::fabs(v[2] - a.v[2]) <= epsilon;
}
void hkVector4::setRotatedDir(const hkMatrix3& r, const hkVector4& a) {
  hkVector4 o;
  for (int i = 0; i < 3; ++i) o.v[i] = r(i, 0) * a.v[0] + r(i, 1) * a.v[1] + r(i, 2) * a.v[2];
  *this = o;
}
// Indexes the matrix as (column, row), which multiplies by the transpose. That equals the inverse
// only while r is orthonormal.
void hkVector4::setRotatedInverseDir(const hkMatrix3& r, const hkVector4& a) {
  hkVector4 o;
  for (int i = 0; i < 3; ++i) o.v[i] = r(0, i) * a.v[0] + r(1, i) * a.v[1] + r(2, i) * a.v[2];
  *this = o;
}
void hkVector4::setTransformedPos(const hkTransform& t, const hkVector4& a) {
  setRotatedDir(t.m_rotation, a);
  add4(t.m_translation);
  // add4 also added the translation's w, so it is cleared here.
  v[3] = 0;
}
// Undoes setTransformedPos in reverse order: subtract the translation, then rotate back. With
// translation (5,0,0) and no rotation, (7,0,0) becomes (2,0,0).
void hkVector4::setTransformedInversePos(const hkTransform& t, const hkVector4& a) {
  hkVector4 d;
  d.setSub4(a, t.m_translation);
  setRotatedInverseDir(t.m_rotation, d);
}
const hkVector4& hkVector4::getZero() {
  static const hkVector4 zero(0, 0, 0, 0);
  return zero;
}

void hkQuaternion::set(const hkRotation& r) {
  btMatrix3x3 m(r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2));
  btQuaternion q;
  m.getRotation(q);
  *this = KitHk(q);
}
// The axis must have unit length for the result to be a unit quaternion. Half the angle is used: a
// half turn about z gives (0,0,1,0).
void hkQuaternion::setAxisAngle(const hkVector4& axis, hkReal angle) {
  hkReal s = std::sin(angle * 0.5f);
  m_vec.set(axis(0) * s, axis(1) * s, axis(2) * s, std::cos(angle * 0.5f));
}
// The product applies b's rotation first, then a's.
void hkQuaternion::setMul(const hkQuaternion& a, const hkQuaternion& b) { *this = KitHk(KitBt(a) * KitBt(b)); }
// Negating the vector part gives the conjugate, which is the inverse only for a unit quaternion.
void hkQuaternion::setInverse(const hkQuaternion& q) { m_vec.set(-q(0), -q(1), -q(2), q(3)); }
void hkQuaternion::normalize() {
  hkReal l = std::sqrt(m_vec(0) * m_vec(0) + m_vec(1) * m_vec(1) + m_vec(2) * m_vec(2) + m_vec(3) * m_vec(3));
  if (l > 0) m_vec.mul4(1.0f / l);
}
hkBool hkQuaternion::isOk(hkReal epsilon) const {
  hkReal l2 = m_vec(0) * m_vec(0) + m_vec(1) * m_vec(1) + m_vec(2) * m_vec(2) + m_vec(3) * m_vec(3);
  // The tolerance applies to the squared length, so epsilon 0.01 admits lengths of about 0.995 to
  // 1.005.
  return std::isfinite(l2) && std::fabs(l2 - 1.0f) < epsilon;
}
const hkQuaternion& hkQuaternion::getIdentity() {
  static const hkQuaternion identity(0, 0, 0, 1);
  return identity;
}

void hkMatrix3::setIdentity() { setDiagonal(1, 1, 1); }
void hkMatrix3::setZero() { m_col0.setZero4(), m_col1.setZero4(), m_col2.setZero4(); }
void hkMatrix3::setDiagonal(hkReal x, hkReal y, hkReal z) {
  m_col0.set(x, 0, 0), m_col1.set(0, y, 0), m_col2.set(0, 0, z);
}
void hkMatrix3::setMul(const hkMatrix3& a, const hkMatrix3& b) {
  hkMatrix3 o;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) o(r, c) = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c);
  *this = o;
}
void hkMatrix3::setTranspose(const hkMatrix3& a) {
  hkMatrix3 o;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) o(r, c) = a(c, r);
  *this = o;
}

void hkRotation::set(const hkQuaternion& q) {
  btMatrix3x3 m(KitBt(q));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) (*this)(r, c) = m[r][c];
}
// Multiplies the transpose by the matrix and compares with the identity. The negated <= makes a
// NaN element fail.
hkBool hkRotation::isOrthonormal(hkReal epsilon) const {
  hkMatrix3 t, p;
  t.setTranspose(*this);
  p.setMul(t, *this);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!(std::fabs(p(r, c) - (r == c ? 1.0f : 0.0f)) <= epsilon)) return false;
  return true;
}

hkBool hkTransform::isOk() const {
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(m_translation(i))) return false;
  return m_rotation.isOrthonormal();
}
const hkTransform& hkTransform::getIdentity() {
  static const hkTransform identity(hkQuaternion(0, 0, 0, 1), hkVector4(0, 0, 0));
  return identity;
}

// Touching faces count as overlap: [0,1] and [1,2] overlap on that axis.
hkBool hkAabb::overlaps(const hkAabb& o) const {
  for (int i = 0; i < 3; ++i)
    if (m_min(i) > o.m_max(i) || o.m_min(i) > m_max(i)) return false;
  return true;
}
// Shared faces are allowed, so a box contains itself.
hkBool hkAabb::contains(const hkAabb& o) const {
  for (int i = 0; i < 3; ++i)
    if (o.m_min(i) < m_min(i) || o.m_max(i) > m_max(i)) return false;
  return true;
}

btTransform KitBt(const hkTransform& t) {
  const hkRotation& r = t.m_rotation;
  btMatrix3x3 m(r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2));
  return btTransform(m, KitBt(t.m_translation));
}

hkTransform KitHk(const btTransform& t) {
  hkTransform o;
  const btMatrix3x3& m = t.getBasis();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) o.m_rotation(r, c) = m[r][c];
  o.m_translation = KitHk(t.getOrigin());
  return o;
}

hkResult hkpInertiaTensorComputer::computeSphereVolumeMassProperties(hkReal radius, hkReal mass,
                                                                     hkpMassProperties& result) {
  // Rejects zero, negative and NaN radii before the result is touched.
  if (!(radius > 0)) return HK_FAILURE;
  result.m_volume = 4.0f / 3.0f * 3.14159265f * radius * radius * radius;
  result.m_mass = mass;
  result.m_centerOfMass.setZero4();
  // A solid sphere has 2/5 m r² about each axis: mass 5 and radius 2 give 0.4 * 5 * 4 = 8.
  hkReal k = 0.4f * mass * radius * radius;
  result.m_inertiaTensor.setDiagonal(k, k, k);
  return HK_SUCCESS;
}

// The size is the full edge length: 100 gives a box from -50 to 50 on each axis.
void hkpWorldCinfo::setBroadPhaseWorldSize(hkReal size) {
  hkReal h = size * 0.5f;
  m_broadPhaseWorldAabb.m_min.set(-h, -h, -h);
  m_broadPhaseWorldAabb.m_max.set(h, h, h);
}
