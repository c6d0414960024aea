// Shared by the animation-tree, table and cache tests: baked skeletons and
// skeletal animations in engine memory (rotations about z, so poses are
// read back as angles), and a fixture that makes the table manager.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "anim_exercise.h"
#include "anim_test_util.h"
#include "gfx/animtable.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_skelanim.h"

namespace treetest {

namespace aw = AnimWriter;

constexpr u16 kPelvis = 31, kSpine = 32, kSpine1 = 33, kHead = 1;

inline Q_t Rz(f32 a) { return Q_t{0, 0, sinf(a / 2), cosf(a / 2)}; }
// The angle about z of a rotation made by Rz (sign by z).
inline f32 AngleZ(const Q_t& q) {
  f32 a = 2.0f * atan2f(fabsf(q.z), q.w);
  return q.z < 0 ? -a : a;
}

// A skeleton of the given bone types, a chain from bone 0, bind pose angle 0.
inline aw::Bytes Skeleton(u32 hash, const std::vector<u16>& types) {
  std::vector<aw::Bone> bones;
  for (size_t i = 0; i < types.size(); i++)
    bones.push_back(aw::Bone{Rz(0), V_t{0, (f32)i, 0}, V_t{1, 1, 1}, (u8)(i ? i - 1 : 255), types[i]});
  return aw::BoneArray(hash, bones);
}

using Bones = Loaded<BoneArray, BoneArray_Load>;

// A skeletal animation over [0, length] ticks: per bone type a rotation about
// z from a0 to a1 (two linear keys), and an optional note track.
struct RotSpec {
  u16 type;
  f32 a0, a1;
};

class TestAnim {
 public:
  TestAnim(u32 hash, const std::vector<RotSpec>& rots, const aw::Bytes& notes = {}, f32 length = 4800.0f) {
    std::vector<aw::BoneTracks> bt;
    for (const RotSpec& r : rots) {
      bt.push_back({r.type, aw::NO_TRACK, (u32)tracks_.size(), aw::NO_TRACK});
      Add(aw::Track(ANIMKEY_LINQ, 5, 0, {aw::LinQ(0, Rz(r.a0)), aw::LinQ(length, Rz(r.a1))}));
    }
    u32 noteIndex = aw::NO_TRACK;
    if (!notes.empty()) {
      noteIndex = (u32)tracks_.size();
      Add(notes);
    }
    bytes_ = std::make_unique<EngineBytes>(aw::SkelAnim(0, length, hash, noteIndex, bt));
    anim_ = SkelAnim_Load(bytes_->data(), bytes_->size());
    if (anim_) anim_exercise::FixUp(anim_, loaded_);
  }
  SkelAnim* get() const { return anim_; }

 private:
  void Add(const aw::Bytes& b) {
    blocks_.push_back(std::make_unique<EngineBytes>(b));
    tracks_.push_back(b);
    loaded_.push_back(AnimTrack_Load(blocks_.back()->data(), blocks_.back()->size()));
  }
  std::vector<aw::Bytes> tracks_;
  std::vector<std::unique_ptr<EngineBytes>> blocks_;
  std::vector<AnimTrack*> loaded_;
  std::unique_ptr<EngineBytes> bytes_;
  SkelAnim* anim_ = nullptr;
};

// A working pose and spare arrays cloned from a baked skeleton.
struct Poses {
  explicit Poses(const aw::Bytes& skeleton, int spares = 2) : bind(skeleton) {
    out = BoneArray_Clone(bind.get());
    for (int i = 0; i < spares; i++) pool.push_back(BoneArray_Clone(bind.get()));
  }
  ~Poses() {
    BoneArray_Delete(out);
    for (BoneArray* b : pool) BoneArray_Delete(b);
  }
  f32 Angle(int bone) const { return AngleZ(BoneArray_Bone(out, bone)->rotation); }
  Bones bind;
  BoneArray* out;
  std::vector<BoneArray*> pool;
};

class TreeTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(AnimTableMgr::Create()); }
  void TearDown() override { AnimTableMgr::Destroy(); }
};

}  // namespace treetest
