// AnimTreeBase: a node of the animation tree that computes a character's
// pose. Leaves play skeletal animations; inner nodes combine their
// children's poses. Every node is a script-visible object.
//
// Protocol: after building the tree (or when the output array changes) the
// owner calls SetDestBones on the root with the output bone array, a pool
// of spare arrays of the same layout, their count and no scratch. Each frame
// it calls Update(dt) on the root (collecting note flags), then CalcBones.
// A node that returns 0 from CalcBones has left its dest untouched. A node
// never owns its children; the owner creates and deletes every node, and
// re-targets (or clears) the root's dest before freeing the arrays.
//
// Objects must live in engine memory (they are ZephyrObjects). Main thread.
#pragma once

#include "script/zephyrobject.h"

struct BoneArray;

class AnimTreeBase : public ZephyrObject {
 public:
  static constexpr int TYPE = 0x7AC9245A;

  bool IsZephyrType(int typeCrc) override;

  // Note flags collected this frame.
  virtual int Update(float dt) = 0;
  // Whether the node needs a scratch bone array from its parent.
  virtual int IsTemporaryNeeded() = 0;
  // Where to write the pose, spare arrays and an optional scratch array; a
  // null dest detaches the node and its children.
  virtual void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* scratch) = 0;
  // 1 when the node wrote a pose into its dest.
  virtual int CalcBones(const float* mask, int which) = 0;
};

// Unlocks the class tables of the tree's script classes; call before the
// script manager is destroyed (tables are made again on first use).
void AnimTree_DestroyZephyrClasses();

// The shared part of the two-child nodes (adder and masker): scratch
// choice, child order and note passing.
class AnimTreePair : public AnimTreeBase {
 public:
  static constexpr u32 FLAG_SECOND_FIRST = 1;
  static constexpr u32 FLAG_NOTES_FIRST = 2;
  static constexpr u32 FLAG_NOTES_SECOND = 4;

  int IsTemporaryNeeded() override { return 1; }
  void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* scratch) override;

  BoneArray* GetDest() const { return mpDest; }
  BoneArray* GetScratch() const { return mpScratch; }
  u32 GetFlags() const { return mFlags; }

 protected:
  AnimTreePair(AnimTreeBase* first, AnimTreeBase* second) : mpFirst(first), mpSecond(second) {}
  // Updates both children, keeps their notes and returns those passed up.
  int UpdateChildren(float dt);
  // Computes the children in flag order; wrote[0] for the first, wrote[1]
  // for the second (into dest and scratch).
  void CalcChildren(const float* mask, int which1, int which2, int wrote[2]);
  // The node's result from the children's: both wrote -> dest = Add(dest,
  // scratch), or Mask by weights when given; only the second -> its pose is
  // copied into dest; only the first -> dest stands.
  int MergeChildren(const int wrote[2], const float* weights);

  AnimTreeBase* mpFirst;
  AnimTreeBase* mpSecond;
  BoneArray* mpDest = nullptr;
  BoneArray* mpScratch = nullptr;
  u32 mFlags = 0;
  int mNotesFirst = 0;
  int mNotesSecond = 0;
};
