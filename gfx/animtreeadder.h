// AnimTreeAdder: an animation-tree node whose pose is its base child's pose
// with the additive child's rotations multiplied on (base rotation first).
// It passes no notes up unless the owner sets flags 2 (base) or 4
// (additive). No script methods. Main thread.
#pragma once

#include "gfx/animtree.h"

class AnimTreeAdder : public AnimTreePair {
 public:
  AnimTreeAdder(AnimTreeBase* base, AnimTreeBase* additive) : AnimTreePair(base, additive) {}

  int Update(float dt) override { return UpdateChildren(dt); }
  int CalcBones(const float* mask, int which) override;

  void SetNoteFlags(u32 flags) { mFlags = (mFlags & FLAG_SECOND_FIRST) | (flags & ~FLAG_SECOND_FIRST); }
};
