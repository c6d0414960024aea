// Bone-array loading, cloning and the pose operations.

#include "gfx/cs_bonearray.h"

#include <algorithm>
#include <cstring>

#include "core/brixheap.h"
#include "core/brixmtx.h"
#include "core/brixquat.h"
#include "core/brixvect.h"
#include "core/byteorder.h"
#include "gfx/cs_skelanim.h"
#include "host/mtx.h"

namespace {

constexpr u32 kBoneBytes = sizeof(SkelBone);
constexpr u32 kMarkerBytes = sizeof(SkelMarker);

// Sized by capacities, not counts, because the markers start after the spare bone slots. The
// largest 16-bit and 8-bit capacities give under 3 MB, so the sum cannot overflow.
u32 ImageBytes(u32 capacity, u32 markerCapacity) {
  return (u32)sizeof(BoneArray) + kBoneBytes * capacity + kMarkerBytes * markerCapacity;
}

// Floats a track may write from a part of a bone: up to the bone's parent
// byte at offset 40.
constexpr int kRotationRoom = 10;
// Rotation, position and scale are 4, 3 and 3 consecutive floats, so 10 remain from rotation, 6
// from position and 3 from scale.
constexpr int kPositionRoom = 6;
constexpr int kScaleRoom = 3;

// A null or too wide track leaves the output, the cursor and the time untouched.
void EvalPart(const AnimTrack* track, int room, unsigned short* cursor, f32* time, f32* out) {
  if (track && AnimKeyType_NumFloats(AnimTrack_Type(track)) <= room) AnimTrack_Interp(track, cursor, time, out);
}

void BlendBone(SkelBone* out, const SkelBone* a, SkelBone* b, f32 f) {
  // Must come before the slerp. A quaternion and its negative are the same rotation, so this
  // changes the path taken, not b's pose.
  Q_MakeClosest(&b->rotation, &a->rotation);
  Q_Slerp(&out->rotation, &a->rotation, &b->rotation, f);
  V_Lerp(&out->position, &a->position, &b->position, f);
  V_Lerp(&out->scale, &a->scale, &b->scale, f);
}

// Copies field by field so that out keeps its own parent and type.
void CopyPose(SkelBone* out, const SkelBone* from) {
  out->rotation = from->rotation;
  out->position = from->position;
  out->scale = from->scale;
}

int CommonBones(const BoneArray* out, const BoneArray* a, const BoneArray* b) {
  return std::min<int>(a->count, std::min(b->count, out->count));
}

}  // namespace

BoneArray* BoneArray_Load(void* data, u32 size) {
  if (!data || (reinterpret_cast<uintptr_t>(data) & 3) != 0 || size < sizeof(BoneArray)) return nullptr;
  u8* p = static_cast<u8*>(data);
  // The image is still big-endian, so the checks read through ReadBE16. No byte is swapped until
  // all of them have passed.
  u32 capacity = ReadBE16(p), count = ReadBE16(p + 2);
  u32 markerCapacity = p[4], markerCount = p[5];
  if (count > capacity || markerCount > markerCapacity) return nullptr;
  // Has to precede the loops below, which read bones and markers at offsets this check proves to
  // be inside size.
  if (ImageBytes(capacity, markerCapacity) > size) return nullptr;
  const u8* bones = p + sizeof(BoneArray);
  for (u32 i = 0; i < count; i++) {
    u8 parent = bones[kBoneBytes * i + 40];
    // Bone 0 must therefore be a root. BoneArray_MakeMtx relies on this order, as it needs the
    // parent's matrix finished first.
    if (parent != SKELBONE_ROOT && parent >= i) return nullptr;
  }
  const u8* markers = bones + kBoneBytes * capacity;
  for (u32 i = 0; i < markerCount; i++) {
    if (markers[kMarkerBytes * i + 28] >= count) return nullptr;
  }

  // Bytes 4 and 5 are single-byte marker counts and need no swap. Loading the same image twice
  // would swap it back, so call this once.
  SwapBE16InPlace(p);
  SwapBE16InPlace(p + 2);
  SwapBE32InPlace(p + 8);
  // Runs to capacity, so the spare slots are in host order too.
  for (u32 i = 0; i < capacity; i++) {
    u8* bone = p + sizeof(BoneArray) + kBoneBytes * i;
    SwapBE32Run(bone, 10);  // rotation, position, scale
    SwapBE16InPlace(bone + 42);
  }
  for (u32 i = 0; i < markerCapacity; i++)
    SwapBE32Run(p + sizeof(BoneArray) + kBoneBytes * capacity + kMarkerBytes * i, 7);
  return reinterpret_cast<BoneArray*>(data);
}

u32 BoneArray_Sizeof(const BoneArray* bones) { return ImageBytes(bones->capacity, bones->markerCapacity); }

BoneArray* BoneArray_Clone(const BoneArray* src) {
  u32 size = BoneArray_Sizeof(src);
  void* p = _Mem_AllocAlign(size, 2);
  if (!p) return nullptr;
  memcpy(p, src, size);
  return static_cast<BoneArray*>(p);
}

void BoneArray_Delete(BoneArray* bones) { Mem_Free(bones); }

void BoneArray_Animate(BoneArray* dest, const SkelAnim* anim, const short* translation, f32 time,
                       unsigned short* cursors) {
  for (int i = 0; i < dest->count; i++) {
    int t = translation[i];
    // Cursors are indexed by dest bone, not by track: bone 5 uses 15 to 17 even if the bones
    // before it are skipped.
    unsigned short* c = cursors + 3 * i;
    // An unmapped bone keeps its whole pose; the scale reset below applies only to mapped bones.
    if (t < 0 || t >= SkelAnim_NumAnims(anim)) continue;
    const SkelAnimBoneTracks* tracks = SkelAnim_Tracks(anim, t);
    SkelBone* bone = BoneArray_Bone(dest, i);
    EvalPart(tracks->rotation, kRotationRoom, &c[0], &time, &bone->rotation.x);
    EvalPart(tracks->position, kPositionRoom, &c[1], &time, &bone->position.x);
    if (tracks->scale)
      EvalPart(tracks->scale, kScaleRoom, &c[2], &time, &bone->scale.x);
    else
      bone->scale = V_t{1.0f, 1.0f, 1.0f};
  }
}

void BoneArray_AnimateFast(BoneArray* dest, const SkelAnim* anim, const short* translation, f32 time,
                           unsigned short* cursors) {
  BoneArray_Animate(dest, anim, translation, time, cursors);
}

void BoneArray_Blend(BoneArray* out, const BoneArray* a, BoneArray* b, f32 f) {
  int n = CommonBones(out, a, b);
  for (int i = 0; i < n; i++) BlendBone(BoneArray_Bone(out, i), BoneArray_Bone(a, i), BoneArray_Bone(b, i), f);
}

void BoneArray_Mask(BoneArray* out, const BoneArray* a, BoneArray* b, const f32* weights) {
  int n = CommonBones(out, a, b);
  for (int i = 0; i < n; i++) {
    f32 w = weights[i];
    // Exact weights skip the blend, which also leaves b's rotation without a sign change.
    if (w == 0.0f)
      CopyPose(BoneArray_Bone(out, i), BoneArray_Bone(a, i));
    else if (w == 1.0f)
      CopyPose(BoneArray_Bone(out, i), BoneArray_Bone(b, i));
    else
      BlendBone(BoneArray_Bone(out, i), BoneArray_Bone(a, i), BoneArray_Bone(b, i), w);
  }
}

void BoneArray_Add(BoneArray* out, const BoneArray* a, const BoneArray* b) {
  int n = CommonBones(out, a, b);
  for (int i = 0; i < n; i++) {
    Q_MulQ(&BoneArray_Bone(out, i)->rotation, &BoneArray_Bone(a, i)->rotation, &BoneArray_Bone(b, i)->rotation);
  }
}

void BoneArray_CopyBones(BoneArray* dest, const BoneArray* src) {
  // dest's count is not updated, and whole bones are copied, parents and types included.
  u32 n = std::min(src->count, dest->capacity);
  memmove(BoneArray_Bone(dest, 0), BoneArray_Bone(src, 0), kBoneBytes * n);
}

void BoneArray_MakeMtx(const BoneArray* bones, f32 height, Mtx_t* boneMtx, Mtx_t* markerMtx) {
  for (int i = 0; i < bones->count; i++) {
    const SkelBone* bone = BoneArray_Bone(bones, i);
    Mtx_t local;
    Mtx_QV(&local, &bone->rotation, &bone->position);
    const f32 scale[3] = {bone->scale.x, bone->scale.y, bone->scale.z};
    // Scaling row r by scale[r] applies the scale before the rotation, since vectors multiply from
    // the left. The translation row is left out.
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++) local.m[r][c] *= scale[r];
    if (bone->parent == SKELBONE_ROOT)
      boneMtx[i] = local;
    else
      PSMTX44Concat(local.m, boneMtx[bone->parent].m, boneMtx[i].m);
    // Done after the parent's matrix is applied, so bones below bone 1, which come later, inherit
    // the shift.
    if (i == 1) {
      for (int c = 0; c < 3; c++) boneMtx[i].m[3][c] += height * boneMtx[i].m[2][c];
    }
  }
  if (!markerMtx) return;
  for (int i = 0; i < bones->markerCount; i++) {
    const SkelMarker* marker = BoneArray_Marker(bones, i);
    Mtx_t local;
    Mtx_QV(&local, &marker->rotation, &marker->position);
    PSMTX44Concat(local.m, boneMtx[marker->parent].m, markerMtx[i].m);
  }
}

void BoneArray_MakeInvMtx(const BoneArray* bones, Mtx_t* out) {
  BoneArray_MakeMtx(bones, 0.0f, out, nullptr);
  // Inverts in place, which is possible only once every matrix is built, because children read
  // their parent's uninverted one.
  for (int i = 0; i < bones->count; i++) Mtx_Inverse(&out[i], &out[i]);
}
