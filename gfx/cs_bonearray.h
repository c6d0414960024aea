// BoneArray: a skeleton pose (bind pose from the data set, or any pose the
// animation tree computes) with its markers, and the pose operations:
// animate from a SkelAnim, blend, mask, add, copy, and the bone and marker
// matrices. Baked arrays are used in place after BoneArray_Load; working
// arrays are clones with the same layout.
//
// Invariants of a loaded array: count <= capacity, markerCount <=
// markerCapacity, every bone's parent is SKELBONE_ROOT or an earlier bone,
// every marker's parent is a bone. Pose operations allocate nothing and
// leave parents and types alone. Main thread.
#pragma once

#include "gfx/cs_skelbone.h"
#include "gfx/cs_skelmarker.h"

struct SkelAnim;

struct BoneArray {
  u16 capacity;  // bones
  u16 count;
  u8 markerCapacity;
  u8 markerCount;
  u8 unused6[2];
  u32 boneTypesHash;  // equal hashes share translation tables and masks
  // capacity x SkelBone, then markerCapacity x SkelMarker follow
};
static_assert(sizeof(BoneArray) == 12);

// Checks a bone-array image of size bytes (4-byte aligned, counts within
// capacities, bones and markers within size, parents as above) and converts
// it in place to host order. Null, with nothing changed, when a check fails.
BoneArray* BoneArray_Load(void* data, u32 size);
// Bytes of an array: 12 + 44 x capacity + 32 x marker capacity.
u32 BoneArray_Sizeof(const BoneArray* bones);

inline int BoneArray_NumBones(const BoneArray* bones) { return bones->count; }
inline int BoneArray_NumMarkers(const BoneArray* bones) { return bones->markerCount; }
inline u32 BoneArray_BoneTypesHash(const BoneArray* bones) { return bones->boneTypesHash; }
inline SkelBone* BoneArray_Bone(BoneArray* bones, int i) { return reinterpret_cast<SkelBone*>(bones + 1) + i; }
inline const SkelBone* BoneArray_Bone(const BoneArray* bones, int i) {
  return reinterpret_cast<const SkelBone*>(bones + 1) + i;
}
inline SkelMarker* BoneArray_Marker(BoneArray* bones, int i) {
  return reinterpret_cast<SkelMarker*>(BoneArray_Bone(bones, bones->capacity)) + i;
}
inline const SkelMarker* BoneArray_Marker(const BoneArray* bones, int i) {
  return reinterpret_cast<const SkelMarker*>(BoneArray_Bone(bones, bones->capacity)) + i;
}

// A copy with the same capacities, counts, hash, bones and markers, from
// the current heap (4-byte aligned); null when out of memory.
BoneArray* BoneArray_Clone(const BoneArray* src);
void BoneArray_Delete(BoneArray* bones);

// Poses dest from anim at time (ticks): bone i takes the animation's track
// translation[i] (negative: none). cursors holds 3 key cursors per dest bone
// (rotation, position, scale), consumed whether or not the bone is animated.
// Missing tracks leave that part alone, except a missing scale track, which
// sets (1, 1, 1). A track whose values would not fit its part of the bone
// (a wider key type) is skipped. The same time variable goes to every
// track, so a track that writes its time back moves it for the next.
void BoneArray_Animate(BoneArray* dest, const SkelAnim* anim, const short* translation, f32 time,
                       unsigned short* cursors);
void BoneArray_AnimateFast(BoneArray* dest, const SkelAnim* anim, const short* translation, f32 time,
                           unsigned short* cursors);

// The operations below run over the bones the arrays have in common (all of
// a's in arrays of one layout); out may be a or b.
// out = a to b by f: rotations slerped the short way (b's rotation is
// negated in place where it points away from a's), positions and scales linear.
void BoneArray_Blend(BoneArray* out, const BoneArray* a, BoneArray* b, f32 f);
// Per bone with weight w: 0 copies a, 1 copies b, otherwise the blend by w.
void BoneArray_Mask(BoneArray* out, const BoneArray* a, BoneArray* b, const f32* weights);
// out.rotation = a.rotation x b.rotation; positions and scales untouched.
void BoneArray_Add(BoneArray* out, const BoneArray* a, const BoneArray* b);
// Copies src's bones (not the header, not the markers), at most dest's capacity.
void BoneArray_CopyBones(BoneArray* dest, const BoneArray* src);

// Bone matrices (one per bone): scale, then rotate, then translate, then the
// parent's matrix; bone 1's translation is then moved by height along its
// third row. markerMtx (one per marker; may be null): the marker's own
// rotation and position, then its bone's matrix.
void BoneArray_MakeMtx(const BoneArray* bones, f32 height, Mtx_t* boneMtx, Mtx_t* markerMtx);
// The inverses of the bone matrices at height 0 (the inverse bind pose).
void BoneArray_MakeInvMtx(const BoneArray* bones, Mtx_t* out);
