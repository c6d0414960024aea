// AnimTreeTransition: an animation-tree node that cross-fades from a frozen
// pose to its child's pose. StartTransition copies the current output into
// the held pose (the first spare array of the pool); the output is then the
// slerp from the held pose to the child's pose by progress, which runs from
// 0 to 1 at 1 / duration per second. Script class "animtreetransition".
// Main thread.
#pragma once

#include "gfx/animtree.h"

class AnimTreeTransition : public AnimTreeBase {
 public:
  static constexpr int CLASS_TYPE = (int)0xABCFB10D;

  explicit AnimTreeTransition(AnimTreeBase* child) : mpChild(child) {}

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;

  int Update(float dt) override;
  int IsTemporaryNeeded() override { return mpChild ? mpChild->IsTemporaryNeeded() : 0; }
  void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* scratch) override;
  int CalcBones(const float* mask, int which) override;

  // Needs a dest and a held pose; otherwise nothing happens.
  void StartTransition(float seconds);
  float GetProgress() const { return mProgress; }
  BoneArray* GetHeld() const { return mpHeld; }

  // transition:start(seconds).
  static void DStart(int nArgs, int resultSlot);
  static void DestroyZephyrClass();

 private:
  static VM::VMObject* mpClassTable;

  AnimTreeBase* mpChild;
  BoneArray* mpDest = nullptr;
  BoneArray* mpHeld = nullptr;
  float mProgress = 1.0f;  // 1: idle
  float mRate = 0.0f;      // 1 / duration in seconds
};
