// AnimTreeMasker: an animation-tree node that mixes two children's poses by
// per-bone weights from a "characterblendmask" desc (0 child A, 1 child B,
// between: a blend). Without a mask its pose is child A's alone (B is still
// updated). Script class "animtreemasker" with the method setmask. Main thread.
#pragma once

#include "gfx/animtree.h"

struct CharacterBlendMaskDesc;

class AnimTreeMasker : public AnimTreePair {
 public:
  static constexpr int CLASS_TYPE = (int)0xF104A9C4;

  AnimTreeMasker(AnimTreeBase* a, AnimTreeBase* b) : AnimTreePair(a, b) {}

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;

  int Update(float dt) override { return UpdateChildren(dt); }
  void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* scratch) override;
  int CalcBones(const float* mask, int which) override;

  // Stores the mask and, with a dest, its weights for the dest's skeleton;
  // null clears both.
  void SetMask(const CharacterBlendMaskDesc* mask);
  const CharacterBlendMaskDesc* GetMask() const { return mpMaskDesc; }
  const float* GetWeights() const { return mpWeights; }
  // Pass child A's (1) or child B's (2) notes up.
  void EnableNotes1() { mFlags |= FLAG_NOTES_FIRST; }
  void EnableNotes2() { mFlags |= FLAG_NOTES_SECOND; }
  int GetNotes1() const { return mNotesFirst; }
  int GetNotes2() const { return mNotesSecond; }

  // masker:setmask('mask_name' / nil).
  static void DSetMask(int nArgs, int resultSlot);
  static void DestroyZephyrClass();

 private:
  static VM::VMObject* mpClassTable;

  const CharacterBlendMaskDesc* mpMaskDesc = nullptr;
  const float* mpWeights = nullptr;
};
