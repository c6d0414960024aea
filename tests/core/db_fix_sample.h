// A baked data set of the record kinds whose fix-ups exist (animation
// tracks, bone arrays, skeletal animations, limbs) plus a slot kept as
// baked, shared by the fix-up tests and the fuzz target. Host memory.
#pragma once

#include "core/dataset.h"
#include "gfx/animkeys.h"
#include "tools/bakelib/animwriter.h"
#include "tools/bakelib/dataset_writer.h"

namespace dbfixsample {

// Keys 30, 31, 32 (one bucket each, in table order): element indices 0, 1, 2.
constexpr u32 kPosTrack = 30, kRotTrack = 31, kNoteTrack = 32;
constexpr u32 kBones = 0x200, kAnim = 0x300, kBareAnim = 0x301, kLimbs = 0x400, kRaw = 0x500;
constexpr u32 kOutOfRange = 7;

namespace aw = AnimWriter;

inline bake::Bytes Tracks(int which) {
  switch (which) {
    case 0: return aw::Track(ANIMKEY_LINV, 4, 0, {aw::LinV(10, {1, 2, 3}), aw::LinV(50, {4, 5, 6})});
    case 1: return aw::Track(ANIMKEY_LINQ, 5, 0, {aw::LinQ(0, {0, 0, 0, 1}), aw::LinQ(80, {0, 1, 0, 0})});
    default: return aw::Track(ANIMKEY_NOTE, 9, 0, {aw::Note(5, 0x200, 0x1234)});
  }
}

inline bake::Bytes Anim() {
  return aw::SkelAnim(0, 0, 0xABC, 2, {{1, 0, aw::NO_TRACK, aw::NO_TRACK}, {2, 0, 1, kOutOfRange}});
}

inline bake::Bytes Bones() {
  aw::Bone root{{0, 0, 0, 1}, {0, 1, 0}, {1, 1, 1}, 255, 1};
  aw::Bone child{{0, 0, 0, 1}, {0, 0, 2}, {1, 1, 1}, 0, 2};
  return aw::BoneArray(0xABC, {root, child}, {{{0, 0, 0, 1}, {1, 0, 0}, 1}});
}

inline bake::Bytes LimbSet() {
  Mtx_t m = {};
  for (int i = 0; i < 4; i++) m.m[i][i] = 1;
  const u32 sets[3] = {0x11, 0x22, 0x33};
  return aw::Limbs(sets, {{m, 0x77, 1, 3}});
}

inline std::vector<bake::DatasetArray> Arrays() {
  return {
      {DATASET_SLOT_ANIMTRACK, {{kPosTrack, Tracks(0)}, {kRotTrack, Tracks(1)}, {kNoteTrack, Tracks(2)}}},
      {DATASET_SLOT_BONES, {{kBones, Bones()}}},
      {DATASET_SLOT_SKELANIM, {{kAnim, Anim()}, {kBareAnim, aw::SkelAnim(0, 0, 0xABC, aw::NO_TRACK, {})}}},
      {DATASET_SLOT_LIMBS, {{kLimbs, LimbSet()}}},
      {20, {{kRaw, {1, 2, 3, 4}}}},
  };
}

inline bake::Bytes Image() { return bake::DatasetImage(Arrays()); }

}  // namespace dbfixsample
