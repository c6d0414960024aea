// Bone manipulator: the turn about an axis carried through the ancestors,
// the spread onto parent and single child, replacement, the callback, and
// the edge cases of bone 0, weights, roots and leaves.

#include <cmath>
#include <memory>

#include "anim_test_util.h"
#include "core/brixm33.h"
#include "core/brixquat.h"
#include "gfx/animtreebonemanipulator.h"

namespace aw = AnimWriter;

namespace {

using Bones = Loaded<BoneArray, BoneArray_Load>;

const f32 kH = 0.70710678f;
const Q_t kZ90{0, 0, kH, kH};
const Q_t kX90{kH, 0, 0, kH};

aw::Bone B(u8 parent, Q_t rot = kIdentityQ) { return aw::Bone{rot, V_t{0, 0, 0}, V_t{1, 1, 1}, parent, 0}; }

// root(z90) -> 1(x90) -> 2 -> 3; and 4, a second child of 1.
aw::Bytes Chain(bool secondChildOf1 = true) {
  std::vector<aw::Bone> bones = {B(255, kZ90), B(0, kX90), B(1), B(2)};
  if (secondChildOf1) bones.push_back(B(1));
  return aw::BoneArray(0, bones);
}

Q_t Rot(const Bones& b, int i) { return BoneArray_Bone(b.get(), i)->rotation; }

// A pose and a manipulator editing it.
struct Rig {
  explicit Rig(const aw::Bytes& b) : bones(b), owned(new AnimTreeBoneManipulator(nullptr)), m(*owned) {
    m.SetDest(bones.get());
  }
  Bones bones;
  std::unique_ptr<AnimTreeBoneManipulator> owned;  // a script object: in engine memory
  AnimTreeBoneManipulator& m;
};

void ExpectQ(const Q_t& got, const Q_t& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-6f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-6f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-6f) << what;
  EXPECT_NEAR(got.w, want.w, 1e-6f) << what;
}

// r x q(A axis, angle), the reference for a turn.
Q_t Turned(const Q_t& r, const Q_t& a, V_t axis, f32 angle) {
  V_t v;
  Q_RotateV(&a, &axis, &v);
  f32 s = sinf(angle / 2);
  Q_t q{v.x * s, v.y * s, v.z * s, cosf(angle / 2)}, out;
  Q_MulQ(&out, &r, &q);
  return out;
}

TEST(BoneManipulator, TurnsAboutTheAxisCarriedThroughTheAncestors) {
  Rig rig(Chain());
  Bones& bones = rig.bones;
  AnimTreeBoneManipulator& m = rig.m;
  V_t axis{0, 0, 2};  // normalised in place
  m.SetBoneRotation(2, 0, &axis, 0.5f, 0.0f);
  EXPECT_EQ(axis.z, 1.0f);
  EXPECT_EQ(m.ManipulatePose(), 1);
  Q_t a;
  Q_MulQ(&a, &kZ90, &kX90);  // root, then bone 1
  ExpectQ(Rot(bones, 2), Turned(kIdentityQ, a, axis, 0.5f), "bone 2");
  ExpectQ(Rot(bones, 1), kX90, "parent untouched at weight 0");
  ExpectQ(Rot(bones, 3), kIdentityQ, "child untouched at weight 0");
}

TEST(BoneManipulator, WeightSpreadsOntoParentAndSingleChild) {
  for (f32 weight : {0.25f, 3.0f}) {
    Rig rig(Chain());
    Bones& bones = rig.bones;
    AnimTreeBoneManipulator& m = rig.m;
    V_t axis{1, 0, 0};
    m.SetBoneRotation(2, 0, &axis, 0.8f, weight);
    m.ManipulatePose();
    f32 w = weight > 1 ? 1 : weight;
    // A starts as the root's rotation (bone 1's parent chain).
    Q_t a = kZ90;
    ExpectQ(Rot(bones, 1), Turned(kX90, a, axis, 0.8f * w), "parent");
    Q_MulQ(&a, &a, &kX90);                                              // then the parent's rotation before the turn
    ExpectQ(Rot(bones, 2), Turned(kIdentityQ, a, axis, 0.8f), "bone");  // bone's own rotation is identity
    ExpectQ(Rot(bones, 3), Turned(kIdentityQ, a, axis, 0.8f * w), "child");
  }
}

TEST(BoneManipulator, RepeatedCallOnABoneWithAChildStopsTheChildSpread) {
  Rig rig(Chain());
  Bones& bones = rig.bones;
  AnimTreeBoneManipulator& m = rig.m;
  V_t axis{1, 0, 0};
  m.SetBoneRotation(2, 0, &axis, 0.8f, 1.0f);
  m.SetBoneRotation(2, 0, &axis, 0.8f, 1.0f);
  m.ManipulatePose();
  ExpectQ(Rot(bones, 3), kIdentityQ, "child");
}

TEST(BoneManipulator, ReplaceModeAndModeCoding) {
  Rig rig(Chain());
  Bones& bones = rig.bones;
  AnimTreeBoneManipulator& m = rig.m;
  V_t axis{0, 1, 0};
  m.SetBoneRotation(1, 1, &axis, 0.0f, 0.0f);
  m.ManipulatePose();
  ExpectQ(Rot(bones, 1), kIdentityQ, "angle 0 replaces by identity");
  m.SetBoneRotation(1, 1, nullptr, 3.14159265f, 0.0f);  // the stored axis stays
  m.ManipulatePose();
  ExpectQ(Rot(bones, 1), Q_t{0, 1, 0, cosf(3.14159265f / 2)}, "half turn about y");
  // Mode 2 and above are stored as 0: a turn, not a replacement.
  m.SetBoneRotation(1, 2, nullptr, 0.0f, 0.0f);
  BoneArray_Bone(bones.get(), 1)->rotation = kX90;
  m.ManipulatePose();
  ExpectQ(Rot(bones, 1), kX90, "turn by 0");
}

TEST(BoneManipulator, UnmodifiedRotationOnlyForTheManipulatedBone) {
  Bones bones(Chain());
  std::unique_ptr<AnimTreeBoneManipulator> owned(new AnimTreeBoneManipulator(nullptr));
  AnimTreeBoneManipulator& m = *owned;
  EXPECT_EQ(m.ManipulatePose(), 0);  // no dest
  m.SetDest(bones.get());
  V_t axis{0, 0, 1};
  m.SetBoneRotation(1, 0, &axis, 1.0f, 0.0f);
  m.ManipulatePose();
  const M_t* u = m.GetUnModifiedBoneMtx(1);
  ASSERT_NE(u, nullptr);
  M_t want;
  M_Q(&want, &kX90);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) EXPECT_NEAR(u->m[r][c], want.m[r][c], 1e-6f);
  EXPECT_EQ(m.GetUnModifiedBoneMtx(2), nullptr);
  EXPECT_EQ(m.GetUnModifiedBoneMtx(0), nullptr);
}

TEST(BoneManipulator, BoneZeroRootsLeavesAndOutsideBonesAreSafe) {
  Rig rig(aw::BoneArray(0, {B(255, kZ90), B(0), B(255, kX90)}));  // bone 2 is a second root
  Bones& bones = rig.bones;
  AnimTreeBoneManipulator& m = rig.m;
  V_t axis{0, 0, 1};
  m.SetBoneRotation(0, 0, &axis, 1.0f, 1.0f);
  m.ManipulatePose();
  ExpectQ(Rot(bones, 0), kZ90, "bone 0 never turns");
  // A root other than bone 0: no parent to spread onto; with a weight and
  // the single-child flag A is the bone's own rotation.
  m.SetBoneRotation(2, 0, &axis, 1.0f, 1.0f);
  m.ManipulatePose();
  ExpectQ(Rot(bones, 2), Turned(kX90, kX90, axis, 1.0f), "second root");
  // A leaf with a weight: the stored first child (bone 1, found under bone 0)
  // is no child of it, so only the parent takes the spread.
  m.SetBoneRotation(1, 0, &axis, 1.0f, 1.0f);
  m.ManipulatePose();
  ExpectQ(Rot(bones, 0), Turned(kZ90, kIdentityQ, axis, 1.0f), "parent spread only");
  // A bone outside the array is ignored.
  m.SetBoneRotation(40, 0, &axis, 1.0f, 1.0f);
  EXPECT_EQ(m.GetUnModifiedBoneMtx(40), nullptr);
  EXPECT_EQ(m.ManipulatePose(), 1);
}

struct CBRecord {
  int calls = 0;
  int bone = -1;
  Q_t parent{}, previous{};
};

void RecordCB(int bone, void* ctx, const Q_t* parentRotation, const Q_t* previousRotation, SkelBone* skelBone) {
  CBRecord* r = static_cast<CBRecord*>(ctx);
  r->calls++;
  r->bone = bone;
  r->parent = *parentRotation;
  r->previous = *previousRotation;
  skelBone->rotation = kZ90;
}

TEST(BoneManipulator, CallbackSeesThisFramesRotationFirst) {
  Rig rig(Chain());
  Bones& bones = rig.bones;
  AnimTreeBoneManipulator& m = rig.m;
  CBRecord rec;
  m.SetBoneManipulatorCB(2, RecordCB, &rec);
  BoneArray_Bone(bones.get(), 2)->rotation = kX90;
  m.ManipulatePose();
  Q_t a, first;
  Q_MulQ(&a, &kZ90, &kX90);
  Q_MulQ(&first, &kX90, &a);
  EXPECT_EQ(rec.calls, 1);
  EXPECT_EQ(rec.bone, 2);
  ExpectQ(rec.parent, a, "A");
  ExpectQ(rec.previous, first, "previous on the first call");
  ExpectQ(Rot(bones, 2), kZ90, "the callback's edit");
  m.ManipulatePose();
  Q_t second;
  Q_MulQ(&second, &kZ90, &a);  // what the callback left last frame
  ExpectQ(rec.previous, second, "previous on the next call");
  // Removing the callback ends the manipulation.
  m.SetBoneManipulatorCB(2, nullptr, nullptr);
  m.ManipulatePose();
  EXPECT_EQ(rec.calls, 2);
  EXPECT_EQ(m.GetUnModifiedBoneMtx(2), nullptr);
}

}  // namespace
