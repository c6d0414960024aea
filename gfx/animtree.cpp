// The animation-tree base and the two-child node core shared by the adder
// and the masker.
//
// Scratch arrays: a two-child node writes its first child's pose into its
// dest and its second child's into its scratch (given by the parent, or
// else the first spare array of the pool). A child that needs a scratch of
// its own is computed while the node's scratch is still free, so the node
// hands its scratch down to it; when only the second child needs one, the
// second is computed first and may use the dest as its scratch.

#include "gfx/animtree.h"

#include "gfx/animtreemasker.h"
#include "gfx/animtreeskelanim.h"
#include "gfx/animtreetransition.h"
#include "gfx/cs_bonearray.h"
#include "script/dscriptmgr.h"

namespace {

int CalcChild(AnimTreeBase* node, const float* mask, int which) { return node ? node->CalcBones(mask, which) : 0; }

void SetChild(AnimTreeBase* node, BoneArray* dest, BoneArray** pool, int count, BoneArray* scratch) {
  if (node) node->SetDestBones(dest, pool, count, scratch);
}

int NeedsTemporary(AnimTreeBase* node) { return node ? node->IsTemporaryNeeded() : 0; }

}  // namespace

bool AnimTreeBase::IsZephyrType(int typeCrc) { return typeCrc == TYPE || ZephyrObject::IsZephyrType(typeCrc); }

void AnimTree_DestroyZephyrClasses() {
  AnimTreeMasker::DestroyZephyrClass();
  AnimTreeSkelAnim::DestroyZephyrClass();
  AnimTreeTransition::DestroyZephyrClass();
}

void AnimTreePair::SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* scratch) {
  mFlags &= ~FLAG_SECOND_FIRST;
  if (!dest) {
    mpDest = mpScratch = nullptr;
    SetChild(mpFirst, nullptr, nullptr, 0, nullptr);
    SetChild(mpSecond, nullptr, nullptr, 0, nullptr);
    return;
  }
  mpDest = dest;
  if (poolCount < 0 || !pool) poolCount = 0;
  if (scratch) {
    mpScratch = scratch;
  } else if (poolCount > 0) {
    mpScratch = pool[0];
    pool++;
    poolCount--;
  } else {
    mpScratch = nullptr;  // no spare array: the second child has nowhere to write
  }
  if (NeedsTemporary(mpFirst)) {
    SetChild(mpFirst, dest, pool, poolCount, mpScratch);
    SetChild(mpSecond, mpScratch, pool, poolCount, nullptr);
  } else if (!NeedsTemporary(mpSecond)) {
    SetChild(mpFirst, dest, pool, poolCount, nullptr);
    SetChild(mpSecond, mpScratch, pool, poolCount, nullptr);
  } else {
    mFlags |= FLAG_SECOND_FIRST;
    SetChild(mpFirst, dest, pool, poolCount, nullptr);
    SetChild(mpSecond, mpScratch, pool, poolCount, dest);
  }
}

int AnimTreePair::UpdateChildren(float dt) {
  mNotesFirst = mpFirst ? mpFirst->Update(dt) : 0;
  mNotesSecond = mpSecond ? mpSecond->Update(dt) : 0;
  return ((mFlags & FLAG_NOTES_FIRST) ? mNotesFirst : 0) | ((mFlags & FLAG_NOTES_SECOND) ? mNotesSecond : 0);
}

void AnimTreePair::CalcChildren(const float* mask, int which1, int which2, int wrote[2]) {
  if (mFlags & FLAG_SECOND_FIRST) {
    wrote[1] = CalcChild(mpSecond, mask, which2);
    wrote[0] = CalcChild(mpFirst, mask, which1);
  } else {
    wrote[0] = CalcChild(mpFirst, mask, which1);
    wrote[1] = CalcChild(mpSecond, mask, which2);
  }
  if (!mpScratch) wrote[1] = 0;
}

int AnimTreePair::MergeChildren(const int wrote[2], const float* weights) {
  if (wrote[0] && wrote[1]) {
    if (weights)
      BoneArray_Mask(mpDest, mpDest, mpScratch, weights);
    else
      BoneArray_Add(mpDest, mpDest, mpScratch);
    return 1;
  }
  if (wrote[1]) BoneArray_CopyBones(mpDest, mpScratch);
  return wrote[0] || wrote[1];
}
