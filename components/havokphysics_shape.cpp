// Collision shapes from baked hull blobs, rigid bodies, and the conversions
// between the game's vectors and quaternions and the kit's.
//
// Hull blob (big-endian): 4 unused, centre of mass (3 floats) at 4, unit-mass
// inertia (3 x 3 floats, by rows) at 16, s32 hull count (>= 1) at 52, 8
// unused, hull records from 64. A record: u32 kind (1 is refused), u32 block
// count B, u32 vertex count, u32 plane count P, box min and max (4 floats
// each), B blocks of 12 floats (x of four vertices, then y, then z), P planes
// of 4 floats. The whole blob is checked before anything is made; the
// shapes keep a host-order copy of their planes (the blob's bytes are disc
// order), so the blob is read once and never written. Main thread only.

#include <cmath>
#include <cstring>

#include "components/havokphysics.h"
#include "core/brixmtx.h"
#include "core/brixquat.h"
#include "core/bereader.h"

namespace {

constexpr u32 kHeaderSize = 64;
constexpr u32 kRecordHeader = 48;
constexpr u32 kMaxHulls = 256;
constexpr u32 kCentreAt = 4, kInertiaAt = 16, kCountAt = 52;  // in the blob header
constexpr u32 kBoxAt = 16;                                   // in a record
constexpr u32 kBlockSize = 48, kPlaneSize = 16;
constexpr u32 kMaxVertices = 4096;
constexpr u32 kMaxPlanes = 4096;
constexpr float kConvexRadius = 0.02f;

struct HullInfo {
  u32 offset;  // of the record in the blob
  u32 blocks, vertices, planes;
};

// A convex hull that owns the host-order planes it was made with.
class HavokHullShape : public hkpConvexVerticesShape {
 public:
  HavokHullShape(hkVector4* chunk, const FourVectors* blocks, int numVertices, const hkVector4* planes, int numPlanes,
                 const hkAabb& box)
      : hkpConvexVerticesShape(blocks, numVertices, planes, numPlanes, box, kConvexRadius), mpChunk(chunk) {}
  ~HavokHullShape() override { hkDeallocateChunk(mpChunk); }

 private:
  hkVector4* mpChunk;
};

// Reads n big-endian floats at the cursor into v (x, y, z, w order).
void ReadVec(HostBEReader& r, int n, hkVector4* v) {
  v->setZero4();
  for (int i = 0; i < n; i++) (*v)(i) = r.F32();
}

// Checks every record of the blob; the hull count, or 0 for a refused blob.
u32 CheckBlob(const u8* b, u32 size, HullInfo* hulls) {
  if (!b || size < kHeaderSize) return 0;
  HostBEReader r(b, size, "HavokPhysics");
  r.Seek(kCountAt);
  s32 count = r.S32();
  if (count < 1 || (u32)count > kMaxHulls) return 0;
  u32 at = kHeaderSize;
  for (s32 i = 0; i < count; i++) {
    if (size - at < kRecordHeader) return 0;
    r.Seek(at);
    if (r.U32() == 1) return 0;  // a kind this program never reads
    HullInfo h{at, 0, 0, 0};
    h.blocks = r.U32();
    h.vertices = r.U32();
    h.planes = r.U32();
    if (h.vertices < 1 || h.vertices > kMaxVertices || h.planes > kMaxPlanes || h.blocks != (h.vertices + 3) / 4)
      return 0;
    u32 bytes = kRecordHeader + kBlockSize * h.blocks + kPlaneSize * h.planes;
    if (size - at < bytes) return 0;
    // The box, the blocks and the planes: every float finite.
    for (u32 w = kBoxAt; w < bytes; w += 4)
      if (!std::isfinite(r.F32())) return 0;
    hulls[i] = h;
    at += bytes;
  }
  return (u32)count;
}

hkpShape* MakeHull(const u8* record, const HullInfo& h) {
  u32 vectors = 3 * h.blocks + h.planes;
  hkVector4* chunk = static_cast<hkVector4*>(hkAllocateChunk((int)(sizeof(hkVector4) * vectors), 16));
  HostBEReader r(record, kRecordHeader + 16ull * vectors, "HavokPhysics");
  hkAabb box;
  r.Seek(kBoxAt);
  ReadVec(r, 3, &box.m_min);
  r.F32();
  ReadVec(r, 3, &box.m_max);
  r.F32();
  for (u32 i = 0; i < vectors; i++) ReadVec(r, 4, &chunk[i]);
  static_assert(sizeof(hkpConvexVerticesShape::FourVectors) == 3 * sizeof(hkVector4));
  return new HavokHullShape(chunk, reinterpret_cast<const hkpConvexVerticesShape::FourVectors*>(chunk), (int)h.vertices,
                            chunk + 3 * h.blocks, (int)h.planes, box);
}

}  // namespace

hkVector4 HavokV_V(const V_t* v) { return hkVector4(v->x, v->y, v->z, 0.0f); }

V_t V_HavokV(const hkVector4& v) { return V_t{v(0), v(1), v(2)}; }

hkQuaternion HavokQ_Q(const Q_t* q) {
  float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  if (!(len > 0.0f)) return hkQuaternion(0, 0, 0, 1);
  return hkQuaternion(-q->x / len, -q->y / len, -q->z / len, q->w / len);
}

Q_t Q_HavokQ(const hkQuaternion& q) { return Q_t{-q(0), -q(1), -q(2), q(3)}; }

void HavokPose_Mtx(const Mtx_t* m, hkVector4* position, hkQuaternion* rotation) {
  Q_t q;
  Q_Mtx(&q, m);
  *rotation = HavokQ_Q(&q);
  position->set(m->m[3][0], m->m[3][1], m->m[3][2]);
}

void Mtx_HavokPose(Mtx_t* out, const hkVector4& position, const hkQuaternion& rotation) {
  Q_t q = Q_HavokQ(rotation);
  V_t p = V_HavokV(position);
  Mtx_QV(out, &q, &p);
}

bool HavokPhysics::CheckShapeStream(const void* blob, u32 size) {
  HullInfo hulls[kMaxHulls];
  return CheckBlob(static_cast<const u8*>(blob), size, hulls) != 0;
}

hkpShape* HavokPhysics::CreateShapeFromStream(const void* blob, u32 size, hkVector4* outCentre, hkMatrix3* outInertia) {
  const u8* b = static_cast<const u8*>(blob);
  HullInfo hulls[kMaxHulls];
  u32 count = CheckBlob(b, size, hulls);
  if (count == 0) return nullptr;
  HostBEReader r(b, size, "HavokPhysics");
  if (outCentre) {
    r.Seek(kCentreAt);
    ReadVec(r, 3, outCentre);
  }
  if (outInertia) {
    r.Seek(kInertiaAt);
    for (int row = 0; row < 3; row++)
      for (int col = 0; col < 3; col++) (*outInertia)(row, col) = r.F32();
  }
  if (count == 1) return MakeHull(b + hulls[0].offset, hulls[0]);
  const hkpShape* children[kMaxHulls];
  for (u32 i = 0; i < count; i++) children[i] = MakeHull(b + hulls[i].offset, hulls[i]);
  hkpListShape* list = new hkpListShape(children, (int)count, hkpShapeContainer::REFERENCE_POLICY_INCREMENT);
  for (u32 i = 0; i < count; i++) children[i]->removeReference();
  return list;
}

hkpRigidBody* HavokPhysics::CreateRigidBody(hkpShape* shape, const V_t* position, const Q_t* rotation,
                                            unsigned filterInfo, hkpMotion::MotionType motionType, float mass,
                                            float friction, float restitution, float linearDamping,
                                            float angularDamping, const V_t* inertiaDiagonal, const V_t* centreOfMass) {
  hkpRigidBodyCinfo info;
  info.m_collisionFilterInfo = filterInfo;
  info.m_shape = shape;
  info.m_position = HavokV_V(position);
  info.m_rotation = rotation ? HavokQ_Q(rotation) : hkQuaternion(0, 0, 0, 1);
  if (inertiaDiagonal) {
    info.m_inertiaTensor.setDiagonal(inertiaDiagonal->x, inertiaDiagonal->y, inertiaDiagonal->z);
  } else {
    info.m_inertiaTensor.setIdentity();
  }
  if (centreOfMass) info.m_centerOfMass = HavokV_V(centreOfMass);
  info.m_mass = mass;
  info.m_friction = friction;
  info.m_restitution = restitution;
  info.m_linearDamping = linearDamping;
  info.m_angularDamping = angularDamping;
  info.m_motionType = motionType;
  return new hkpRigidBody(info);
}

hkpRigidBody* HavokPhysics::CreateRigidBody(hkpShape* shape, const Mtx_t* matrix, unsigned filterInfo,
                                            hkpMotion::MotionType motionType, float mass, float friction,
                                            float restitution, float linearDamping, float angularDamping,
                                            const V_t* inertiaDiagonal, const V_t* centreOfMass) {
  Q_t q;
  Q_Mtx(&q, matrix);
  V_t p{matrix->m[3][0], matrix->m[3][1], matrix->m[3][2]};
  return CreateRigidBody(shape, &p, &q, filterInfo, motionType, mass, friction, restitution, linearDamping,
                         angularDamping, inertiaDiagonal, centreOfMass);
}
