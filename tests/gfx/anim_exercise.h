// Drives every animation loader and every evaluation over one input of
// arbitrary bytes: the body of the libFuzzer target and of the mutation
// sweep test. Whatever a loader accepts must evaluate without a fault (the
// sanitizers watch); whatever it refuses must be left unchanged.
//
// Input: a kind byte, then
//   0 track:      evaluation parameters (16 bytes), then a track image
//   1 bone array: blend weight byte, then a bone-array image
//   2 animation:  u16 image size, an animation image, then tracks, each
//                 u16 size and an image; then a translation table seed
//   3 limbs:      a limbs image
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "gfx/animtrack.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_limbs.h"
#include "gfx/cs_skelanim.h"
#include "gfx/notetrack.h"

namespace anim_exercise {

// An engine-heap copy of exactly n bytes (Ptr32 fields may point at it).
class Block {
 public:
  Block(const u8* p, size_t n) : size_((u32)n), data_(_Mem_AllocAlign(size_ ? size_ : 1, 2)) {
    if (data_ && n) memcpy(data_, p, n);
  }
  ~Block() {
    if (data_) Mem_Free(data_);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  void* data() const { return data_; }
  u32 size() const { return size_; }

 private:
  u32 size_;
  void* data_;
};

// Refused images must come back untouched.
template <class T>
T* LoadOrCheckUnchanged(T* (*load)(void*, u32), Block& b) {
  if (!b.data()) return nullptr;
  std::vector<u8> before((u8*)b.data(), (u8*)b.data() + b.size());
  T* t = load(b.data(), b.size());
  if (!t && b.size() && memcmp(before.data(), b.data(), b.size()) != 0) __builtin_trap();
  return t;
}

// The data-set fix-up: indices into the track table become tracks (null
// for none, out of range or refused), then the interval.
inline void FixUp(SkelAnim* anim, const std::vector<AnimTrack*>& tracks) {
  auto resolve = [&](u32 i) { return i < tracks.size() ? tracks[i] : nullptr; };
  SkelAnim_SetNotetrack(anim, resolve(SkelAnim_NotetrackOffset(anim)));
  for (int i = 0; i < SkelAnim_NumAnims(anim); i++) {
    SkelAnim_SetPosAnim(anim, i, resolve(SkelAnim_PosAnimOffset(anim, i)));
    SkelAnim_SetRotAnim(anim, i, resolve(SkelAnim_RotAnimOffset(anim, i)));
    SkelAnim_SetScaleAnim(anim, i, resolve(SkelAnim_ScaleAnimOffset(anim, i)));
  }
  SkelAnim_UpdateInterval(anim);
}

inline void CountNote(KeyNote* note, void* user) { *static_cast<u32*>(user) += note->flags & 1; }

inline void ExerciseTrack(const AnimTrack* track, const u8* params) {
  f32 times[3] = {ReadBEF32(params), ReadBEF32(params + 4), ReadBEF32(params + 8)};
  unsigned short cursor = ReadBE16(params + 12);
  int window = (s8)params[14];
  f32 out[16];
  for (f32 t : times) {
    f32 time = t;
    AnimTrack_Interp(track, &cursor, &time, out);
    AnimTrack_InterpD(track, &cursor, t, out);
    AnimTrack_InterpD2(track, &cursor, t, out);
    SplVTrack_InterpN(track, &cursor, t, out);
  }
  Sphere s{{times[0], times[1], times[2]}, 1.0f + (params[15] & 7)};
  f32 time, dist, ta, tb;
  AnimTrack_HitSphere(track, &s, &time, &dist, &ta, &tb);
  V_t point{times[2], times[0], times[1]};
  AnimTrack_FindClosest(track, &point, &cursor, window, &time, &dist);
  AnimTrack_FindClosest(track, &point, nullptr, 0, &time, &dist);
  int flags = 0;
  u32 count = 0;
  Notetrack_Interp(track, times[0], times[1], times[2], &flags, CountNote, &count, params[15] & 1);
}

inline void ExerciseBones(BoneArray* bones, f32 w) {
  std::vector<Mtx_t> mtx(bones->count + 1u), markers(bones->markerCount + 1u);
  BoneArray_MakeMtx(bones, w, mtx.data(), markers.data());
  BoneArray_MakeInvMtx(bones, mtx.data());
  BoneArray* clone = BoneArray_Clone(bones);
  if (!clone) return;
  std::vector<f32> weights(bones->count + 1u, w);
  BoneArray_Blend(clone, bones, clone, w);
  BoneArray_Mask(clone, clone, bones, weights.data());
  BoneArray_Add(clone, bones, clone);
  BoneArray_CopyBones(clone, bones);
  BoneArray_Delete(clone);
}

inline void ExerciseAnim(const u8* p, size_t n) {
  if (n < 2) return;
  size_t animSize = ReadBE16(p);
  p += 2, n -= 2;
  if (animSize > n) return;
  Block animBlock(p, animSize);
  p += animSize, n -= animSize;
  std::vector<std::unique_ptr<Block>> trackBlocks;
  std::vector<AnimTrack*> tracks;
  while (n >= 2 && tracks.size() < 8) {
    size_t size = ReadBE16(p);
    p += 2, n -= 2;
    if (size > n) break;
    trackBlocks.push_back(std::make_unique<Block>(p, size));
    tracks.push_back(LoadOrCheckUnchanged(AnimTrack_Load, *trackBlocks.back()));
    p += size, n -= size;
  }
  SkelAnim* anim = LoadOrCheckUnchanged(SkelAnim_Load, animBlock);
  if (anim) {
    FixUp(anim, tracks);

    // A 64-bone chain posed with a table read from the remaining bytes.
    const int kBones = SKELANIM_MAX_TRACKS;
    std::vector<u8> image(sizeof(BoneArray) + sizeof(SkelBone) * kBones, 0);
    WriteBE16(&image[0], kBones);
    WriteBE16(&image[2], kBones);
    for (int i = 0; i < kBones; i++) image[sizeof(BoneArray) + sizeof(SkelBone) * i + 40] = i ? (u8)(i - 1) : 255;
    Block boneBlock(image.data(), image.size());
    BoneArray* dest = BoneArray_Load(boneBlock.data(), boneBlock.size());
    if (dest) {
      short translation[kBones];
      for (int i = 0; i < kBones; i++) translation[i] = (short)((s8)(i < (int)n ? p[i] : i) % 80);
      unsigned short cursors[3 * kBones] = {};
      f32 start = SkelAnim_StartTime(anim), length = SkelAnim_Duration(anim);
      for (int step = 0; step <= 4; step++) {
        BoneArray_Animate(dest, anim, translation, start + length * (f32)step / 3.0f, cursors);
      }
      std::vector<Mtx_t> mtx(kBones);
      BoneArray_MakeMtx(dest, 0.5f, mtx.data(), nullptr);
      int flags = 0;
      Notetrack_Interp(SkelAnim_Notetrack(anim), start + length, start, length, &flags, nullptr, nullptr, 0);
    }
  }
}

inline void Exercise(const u8* data, size_t size) {
  if (size < 1) return;
  u8 kind = data[0] & 3;
  const u8* p = data + 1;
  size_t n = size - 1;
  switch (kind) {
    case 0: {
      if (n < 16) return;
      Block b(p + 16, n - 16);
      if (AnimTrack* track = LoadOrCheckUnchanged(AnimTrack_Load, b)) ExerciseTrack(track, p);
      break;
    }
    case 1: {
      if (n < 1) return;
      Block b(p + 1, n - 1);
      if (BoneArray* bones = LoadOrCheckUnchanged(BoneArray_Load, b)) ExerciseBones(bones, p[0] / 255.0f);
      break;
    }
    case 2: ExerciseAnim(p, n); break;
    default: {
      Block b(p, n);
      if (Limbs* limbs = LoadOrCheckUnchanged(Limbs_Load, b)) {
        volatile u32 sum = 0;
        for (int i = 0; i < Limbs_NumLimbs(limbs); i++) sum = sum + Limbs_Limb(limbs, i)->bone;
      }
      break;
    }
  }
}

}  // namespace anim_exercise
