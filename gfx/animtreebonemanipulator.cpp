// The bone manipulator's settings and its pose edit.
//
// The rotation about the axis is applied in the bone's parent frame: the
// axis is carried through A, the product of the ancestors' local rotations,
// so that a world-space aim axis turns the bone as seen from the root.

#include "gfx/animtreebonemanipulator.h"

#include <cmath>

#include "core/brixm33.h"
#include "core/brixquat.h"
#include "core/brixvect.h"

namespace {

// The rotation by angle about the unit axis v.
Q_t AxisAngle(const V_t& v, f32 angle) {
  f32 s = sinf(angle * 0.5f);
  return Q_t{v.x * s, v.y * s, v.z * s, cosf(angle * 0.5f)};
}

// r = r x q(A axis, angle): a turn about the axis carried through A.
void TurnAbout(Q_t* r, const Q_t& a, const V_t& axis, f32 angle) {
  V_t v;
  Q_RotateV(&a, &axis, &v);
  Q_t q = AxisAngle(v, angle);
  Q_MulQ(r, r, &q);
}

bool IsZero(const Q_t& q) { return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 0.0f; }

}  // namespace

AnimTreeBoneManipulator::AnimTreeBoneManipulator(AnimTreeBase* child) : mpChild(child) { M_Identity(&mUnmodified); }

void AnimTreeBoneManipulator::SetBoneRotation(unsigned int bone, unsigned char mode, V_t* axis, f32 angle, f32 weight) {
  if (HasBone(bone)) {
    mBone = bone;
    mParent = BoneArray_Bone(mpDest, (int)bone)->parent;
    // The first child found stays for the node's life; any further child
    // (also on a repeated call) marks the bone as having more than one.
    for (int i = 0; i < BoneArray_NumBones(mpDest); i++) {
      if (BoneArray_Bone(mpDest, i)->parent != bone) continue;
      if (mFirstChild == 0)
        mFirstChild = (u32)i;
      else
        mSingleChild = 0;
    }
  }
  mMode = mode < 2 ? mode : (u8)MODE_ROTATE;
  if (axis) {
    if (V_Length(axis) != 0.0f) V_Norm(axis);
    mAxis = *axis;
  }
  mAngle = angle;
  mWeight = weight < 0.0f ? 0.0f : (weight > 1.0f ? 1.0f : weight);
}

void AnimTreeBoneManipulator::SetBoneManipulatorCB(unsigned int bone, BoneManipulatorCB_t cb, void* ctx) {
  if (!HasBone(bone)) return;
  if (cb) {
    mBone = bone;
    mParent = BoneArray_Bone(mpDest, (int)bone)->parent;
    mpCB = cb;
    mpCBContext = ctx;
    mMode = MODE_CALLBACK;
    mWeight = 0.0f;
    mPrevious = Q_t{0, 0, 0, 0};  // the new callback first sees this frame's rotation
    return;
  }
  mpCB = nullptr;
  mpCBContext = nullptr;
  if (mMode == MODE_CALLBACK) mBone = 0;
}

void AnimTreeBoneManipulator::SetDestBones(BoneArray* dest, BoneArray** pool, int poolCount, BoneArray* scratch) {
  mpDest = dest;
  if (!mpChild) return;
  if (dest)
    mpChild->SetDestBones(dest, pool, poolCount, scratch);
  else
    mpChild->SetDestBones(nullptr, nullptr, 0, nullptr);
}

int AnimTreeBoneManipulator::CalcBones(const float* mask, int which) {
  if (!mpDest || !mpChild || !mpChild->CalcBones(mask, which)) return 0;
  return ManipulatePose();
}

const M_t* AnimTreeBoneManipulator::GetUnModifiedBoneMtx(int bone) const {
  return (mBone != 0 && (u32)bone == mBone) ? &mUnmodified : nullptr;
}

int AnimTreeBoneManipulator::ManipulatePose() {
  if (!mpDest) return 0;
  if (mBone == 0 || mBone >= (u32)BoneArray_NumBones(mpDest)) return 1;
  SkelBone* b = BoneArray_Bone(mpDest, (int)mBone);
  const bool spread = mWeight > 0.0f;

  // A = the product of the rotations above the manipulated bone.
  Q_t a{0, 0, 0, 1};
  if (b->parent != SKELBONE_ROOT) {
    SkelBone* p = BoneArray_Bone(mpDest, b->parent);
    for (u32 k = p->parent; k != SKELBONE_ROOT; k = BoneArray_Bone(mpDest, (int)k)->parent) {
      Q_MulQ(&a, &a, &BoneArray_Bone(mpDest, (int)k)->rotation);
    }
    Q_t parentBefore = p->rotation;
    if (spread) TurnAbout(&p->rotation, a, mAxis, mAngle * mWeight);
    Q_MulQ(&a, &a, &parentBefore);
  }

  M_Q(&mUnmodified, &b->rotation);
  if (spread && mSingleChild) Q_MulQ(&a, &a, &b->rotation);

  switch (mMode) {
    case MODE_ROTATE: TurnAbout(&b->rotation, a, mAxis, mAngle); break;
    case MODE_REPLACE: b->rotation = AxisAngle(mAxis, mAngle); break;
    case MODE_CALLBACK:
      if (!mpCB) break;
      if (IsZero(mPrevious)) Q_MulQ(&mPrevious, &b->rotation, &a);
      mpCB((int)mBone, mpCBContext, &a, &mPrevious, b);
      Q_MulQ(&mPrevious, &b->rotation, &a);
      break;
    default: break;
  }

  // The spread onto the child: only a child of this bone.
  if (spread && mSingleChild && mFirstChild != 0 && mFirstChild < (u32)BoneArray_NumBones(mpDest)) {
    SkelBone* c = BoneArray_Bone(mpDest, (int)mFirstChild);
    if (c->parent == mBone) TurnAbout(&c->rotation, a, mAxis, mAngle * mWeight);
  }
  return 1;
}
