// AnimTreeBoneManipulator: the animation-tree node that passes its child's
// pose through and then turns one bone: an aim or head-turn rotation about
// an axis (optionally spread onto the bone's parent and single child), an
// outright replacement of the bone's local rotation, or a callback that
// edits the bone itself. The character animation owns one and forwards
// Character::SetBoneRotation, SetBoneManipulatorCB and GetUnModifiedBoneMtx.
//
// As a tree node it forwards Update, SetDestBones and IsTemporaryNeeded to
// its child (a null dest detaches the child too); CalcBones is the child's
// CalcBones followed by the pose edit (ManipulatePose). It answers only the
// tree base's script type and has no script methods. Main thread.
#pragma once

#include "gfx/animtree.h"
#include "gfx/cs_bonearray.h"

// (bone index, context, accumulated parent rotation A, previous rotation, bone)
typedef void (*BoneManipulatorCB_t)(int bone, void* ctx, const Q_t* parentRotation, const Q_t* previousRotation,
                                    SkelBone* skelBone);

class AnimTreeBoneManipulator : public AnimTreeBase {
 public:
  enum Mode : u8 {
    MODE_ROTATE = 0,   // about the axis carried through the ancestors' rotation
    MODE_REPLACE = 1,  // the local rotation becomes (axis, angle)
    MODE_CALLBACK = 3,
  };

  explicit AnimTreeBoneManipulator(AnimTreeBase* child);

  int Update(float dt) override { return mpChild ? mpChild->Update(dt) : 0; }
  int IsTemporaryNeeded() override { return mpChild ? mpChild->IsTemporaryNeeded() : 0; }
  void SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* scratch) override;
  // 0 without a dest or when the child writes nothing; else the edited pose.
  int CalcBones(const float* mask, int which) override;

  // With a dest: manipulates bone (its parent and child found in the dest);
  // a bone outside the dest is ignored. Always stores mode (values of 2 and
  // above become 0), the axis if given (normalised in place unless zero),
  // the angle and the weight clamped to [0, 1].
  void SetBoneRotation(unsigned int bone, unsigned char mode, V_t* axis, f32 angle, f32 weight);
  // With a dest: a callback takes over bone (mode 3, weight 0); null
  // removes the callback and, in mode 3, the manipulation. A bone outside
  // the dest is ignored.
  void SetBoneManipulatorCB(unsigned int bone, BoneManipulatorCB_t cb, void* ctx);
  // The manipulated bone's local rotation before the last ManipulatePose,
  // when bone is the manipulated bone; else null.
  const M_t* GetUnModifiedBoneMtx(int bone) const;

  AnimTreeBase* GetChild() const { return mpChild; }
  // The pose array the node edits; null detaches it.
  void SetDest(BoneArray* dest) { mpDest = dest; }
  BoneArray* GetDest() const { return mpDest; }

  // Edits the dest pose the child wrote. 0 without a dest, else 1 (bone
  // index 0 leaves the pose as it is).
  int ManipulatePose();

 private:
  bool HasBone(unsigned int bone) const { return mpDest && bone < (unsigned int)BoneArray_NumBones(mpDest); }

  AnimTreeBase* mpChild;
  BoneArray* mpDest = nullptr;
  u32 mBone = 0;        // 0: no manipulation
  u32 mParent = 0;      // parent index of mBone
  u32 mFirstChild = 0;  // 0: none found yet
  u8 mSingleChild = 1;
  u8 mMode = MODE_ROTATE;
  V_t mAxis{0, 0, 0};
  f32 mAngle = 0.0f;
  f32 mWeight = 0.0f;
  M_t mUnmodified;
  BoneManipulatorCB_t mpCB = nullptr;
  void* mpCBContext = nullptr;
  Q_t mPrevious{0, 0, 0, 0};
};
