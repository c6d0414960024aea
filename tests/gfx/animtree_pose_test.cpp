// Animation trees on baked skeletons: the leaf through its translation
// table, the adder, the masker with and without a mask, the transition, the
// character's whole tree on two spare arrays, leaf notes and looping, and
// skeletons beyond the leaf's cursor capacity.

#include "animtree_fixture.h"
#include "gfx/animtreeadder.h"
#include "gfx/animtreebonemanipulator.h"
#include "gfx/animtreemasker.h"
#include "gfx/animtreeskelanim.h"
#include "gfx/animtreetransition.h"
#include "host/os.h"

namespace {

using namespace treetest;

// Builds nodes over small baked skeletons and two-key animations, poses them and compares the z
// angle of each bone with values worked out by hand. A test attaches the destination and spare
// arrays at the root, which passes them down, then sets leaf times and calls CalcBones; it returns
// 1 when a pose was written and 0 when not. Keys are linear, so an expected angle is the end angle
// scaled by the time fraction. Nodes keep raw pointers, so animations and poses are declared
// before them and destroyed after them.
const u32 kHash = 0x11;
// The position here is the bone index, so expected angles are listed as pelvis, spine, spine1,
// head. The bones form a chain, but the angles read are each bone's own: a parent's turn is not
// added to its children.
const std::vector<u16> kTypes = {kPelvis, kSpine, kSpine1, kHead};

// A: pelvis 0 -> 1, spine 0 -> 0.4 (tracks listed spine first).
TestAnim AnimA() { return TestAnim(0xA, {{kSpine, 0, 0.4f}, {kPelvis, 0, 1.0f}}); }
// B: spine 0 -> -1, head 0 -> 0.8.
TestAnim AnimB() { return TestAnim(0xB, {{kSpine, 0, -1.0f}, {kHead, 0, 0.8f}}); }
// C, additive: spine1 0 -> 0.6, identity on every other bone (an additive
// leaf writes only the bones it has tracks for).
TestAnim AnimC() { return TestAnim(0xC, {{kPelvis, 0, 0}, {kSpine, 0, 0}, {kSpine1, 0, 0.6f}, {kHead, 0, 0}}); }

// The caller owns the leaf. The time is a fraction of the length and must be set after the
// animation, because SetAnim puts the time back to 0. A null animation is allowed and gives a leaf
// that writes no pose.
AnimTreeSkelAnim* Leaf(const SkelAnim* anim, f32 fraction) {
  AnimTreeSkelAnim* leaf = new AnimTreeSkelAnim(nullptr, nullptr);
  leaf->SetAnim(anim);
  leaf->SetTime(fraction);
  return leaf;
}

// Compares from bone 0 upwards and stops at the end of the list, so a shorter list leaves the
// later bones unchecked; it must not be longer than the skeleton.
void ExpectAngles(const Poses& p, std::initializer_list<f32> want, const char* what) {
  int i = 0;
  for (f32 w : want) {
    EXPECT_NEAR(p.Angle(i), w, 1e-4f) << what << ", bone " << i;
    i++;
  }
}

class AnimTreePose : public TreeTest {};

// The animation lists the spine before the pelvis and the skeleton has them the other way round.
// Tracks applied by position would give 0.4 and 1.0 at the end instead of 1.0 and 0.4.
TEST_F(AnimTreePose, LeafPosesBonesThroughTheTranslationTable) {
  TestAnim a = AnimA();
  Poses p(Skeleton(kHash, kTypes));
  std::unique_ptr<AnimTreeSkelAnim> leaf(Leaf(a.get(), 0));
  EXPECT_EQ(leaf->CalcBones(nullptr, 0), 0) << "no dest yet";
  leaf->SetDestBones(p.out, p.pool.data(), 2, nullptr);
  for (f32 f : {0.0f, 0.25f, 0.5f, 1.0f}) {
    leaf->SetTime(f);
    ASSERT_EQ(leaf->CalcBones(nullptr, 0), 1);
    ExpectAngles(p, {1.0f * f, 0.4f * f, 0, 0}, "leaf");
  }
  // 4800 ticks last one second.
  EXPECT_NEAR(leaf->GetDuration(), 1.0f, 1e-6f);
  leaf->SetAnim(nullptr);
  EXPECT_EQ(leaf->CalcBones(nullptr, 0), 0);
  EXPECT_EQ(leaf->GetDuration(), 0.0f);
}

TEST_F(AnimTreePose, AdderMultipliesTheAdditiveRotationsOn) {
  TestAnim a = AnimA(), c = AnimC();
  struct Case {
    const char* name;
    bool base, additive;
    int result;
    std::initializer_list<f32> angles;
  };
  // Both leaves stand at half time: A gives 0.5 and 0.2, C gives 0.6 x 0.5 = 0.3 on spine1. All
  // turns are about z, so multiplying the rotations adds their angles. With neither, the
  // destination keeps its bind pose.
  const Case cases[] = {
      {"both", true, true, 1, {0.5f, 0.2f, 0.3f, 0}},
      {"additive writes nothing: the base pose", true, false, 1, {0.5f, 0.2f, 0, 0}},
      {"base writes nothing: the additive pose copied", false, true, 1, {0, 0, 0.3f, 0}},
      {"neither", false, false, 0, {0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    // Fresh arrays for each case, so a pose left by the case before can't pass for a result.
    Poses p(Skeleton(kHash, kTypes));
    std::unique_ptr<AnimTreeSkelAnim> base(Leaf(k.base ? a.get() : nullptr, 0.5f));
    std::unique_ptr<AnimTreeSkelAnim> add(Leaf(k.additive ? c.get() : nullptr, 0.5f));
    std::unique_ptr<AnimTreeAdder> adder(new AnimTreeAdder(base.get(), add.get()));
    adder->SetDestBones(p.out, p.pool.data(), 2, nullptr);
    EXPECT_EQ(adder->GetScratch(), p.pool[0]) << k.name;
    EXPECT_EQ(adder->CalcBones(nullptr, 0), k.result) << k.name;
    ExpectAngles(p, k.angles, k.name);
  }
}

// A weight of 0 keeps A's rotation, 1 takes B's, and values between mix the two.
TEST_F(AnimTreePose, MaskerMixesByBoneWeights) {
  TestAnim a = AnimA(), b = AnimB();
  std::unique_ptr<CharacterBlendMaskDesc> mask(new CharacterBlendMaskDesc{});
  mask->count = 2;
  mask->boneType[0] = kSpine;
  mask->weight[0] = 1.0f;
  mask->boneType[1] = kHead;
  mask->weight[1] = 0.5f;
  Poses p(Skeleton(kHash, kTypes));
  std::unique_ptr<AnimTreeSkelAnim> la(Leaf(a.get(), 1.0f)), lb(Leaf(b.get(), 1.0f));
  std::unique_ptr<AnimTreeMasker> masker(new AnimTreeMasker(la.get(), lb.get()));
  masker->SetDestBones(p.out, p.pool.data(), 2, nullptr);

  // Without a mask: exactly A's pose; B is still updated but not computed.
  ASSERT_EQ(masker->CalcBones(nullptr, 0), 1);
  ExpectAngles(p, {1.0f, 0.4f, 0, 0}, "no mask");
  // B is rewound so that the half second given to the masker shows as 0.5 of its one-second
  // animation.
  lb->SetTime(0);
  masker->Update(0.5f);
  EXPECT_NEAR(lb->GetTime(), 0.5f, 1e-6f);

  masker->SetMask(mask.get());
  ASSERT_NE(masker->GetWeights(), nullptr);
  // Weights are by bone index, not by mask entry: the spine is bone 1, the head bone 3, and bones
  // the mask doesn't name get 0.
  const f32 want[] = {0, 1, 0, 0.5f};
  for (int i = 0; i < 4; i++) EXPECT_EQ(masker->GetWeights()[i], want[i]) << "weight " << i;
  // The update left B at half time, so both leaves go back to their ends.
  la->SetTime(1.0f);
  lb->SetTime(1.0f);
  ASSERT_EQ(masker->CalcBones(nullptr, 0), 1);
  // The spine is all B's, -1.0; the head lies half way between A's 0 and B's 0.8.
  ExpectAngles(p, {1.0f, -1.0f, 0, 0.4f}, "masked");
  masker->SetMask(nullptr);
  EXPECT_EQ(masker->GetWeights(), nullptr);
}

TEST_F(AnimTreePose, TransitionFadesFromTheHeldPose) {
  TestAnim a = AnimA();
  Poses p(Skeleton(kHash, kTypes));
  std::unique_ptr<AnimTreeSkelAnim> leaf(Leaf(a.get(), 0));
  // Updating the transition updates its child too; the pause leaves SetTime as the only thing that
  // moves the leaf.
  leaf->SetPause(true);
  std::unique_ptr<AnimTreeTransition> t(new AnimTreeTransition(leaf.get()));
  t->SetDestBones(p.out, p.pool.data(), 2, nullptr);
  EXPECT_EQ(t->GetHeld(), p.pool[0]);
  // The fade starts from the pose computed here, with the pelvis at 0, so it must come before
  // StartTransition.
  ASSERT_EQ(t->CalcBones(nullptr, 0), 1);
  t->StartTransition(0.25f);
  leaf->SetTime(1.0f);
  const struct {
    f32 dt, pelvis;
  } steps[] = {{0.0f, 0.0f}, {0.125f, 0.5f}, {0.0625f, 0.75f}, {0.0625f, 1.0f}, {1.0f, 1.0f}};
  // The pelvis goes from 0 to 1, so its angle equals the progress: 0.125 / 0.25 = 0.5, then 0.75,
  // then 1, where the extra second leaves it.
  for (const auto& s : steps) {
    t->Update(s.dt);
    ASSERT_EQ(t->CalcBones(nullptr, 0), 1);
    EXPECT_NEAR(p.Angle(0), s.pelvis, 1e-4f) << "progress " << t->GetProgress();
  }
}

// The character's tree: transition(adder(manipulator(masker(A, B)), C)) on
// the working pose and two spare arrays.
TEST_F(AnimTreePose, CharacterTreeComputesOnTwoSpareArrays) {
  TestAnim a = AnimA(), b = AnimB(), c = AnimC();
  std::unique_ptr<CharacterBlendMaskDesc> mask(new CharacterBlendMaskDesc{});
  mask->count = 1;
  mask->boneType[0] = kHead;
  mask->weight[0] = 1.0f;
  Poses p(Skeleton(kHash, kTypes));
  std::unique_ptr<AnimTreeSkelAnim> la(Leaf(a.get(), 0.5f)), lb(Leaf(b.get(), 0.5f)), lc(Leaf(c.get(), 0.5f));
  std::unique_ptr<AnimTreeMasker> masker(new AnimTreeMasker(la.get(), lb.get()));
  // No bone rotation is set, so the manipulator must pass the masker's pose on unchanged.
  std::unique_ptr<AnimTreeBoneManipulator> manip(new AnimTreeBoneManipulator(masker.get()));
  std::unique_ptr<AnimTreeAdder> adder(new AnimTreeAdder(manip.get(), lc.get()));
  std::unique_ptr<AnimTreeTransition> root(new AnimTreeTransition(adder.get()));
  masker->SetMask(mask.get());
  root->SetDestBones(p.out, p.pool.data(), 2, nullptr);
  EXPECT_EQ(root->GetHeld(), p.pool[0]);
  EXPECT_EQ(adder->GetScratch(), p.pool[1]);
  // Sharing one array works only if the masker is finished with it before the adder needs it for
  // C.
  EXPECT_EQ(masker->GetScratch(), p.pool[1]) << "the adder hands its scratch down";
  ASSERT_EQ(root->CalcBones(nullptr, 0), 1);
  // Pelvis and spine come from A at half time, spine1 from C, and the head from B, 0.8 x 0.5. B's
  // spine turn must not show, since the mask names only the head.
  ExpectAngles(p, {0.5f, 0.2f, 0.3f, 0.4f}, "whole tree");

  // Detaching the root detaches every node.
  root->SetDestBones(nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(la->GetDest(), nullptr);
  EXPECT_EQ(lc->GetDest(), nullptr);
  EXPECT_EQ(root->CalcBones(nullptr, 0), 0);
}

// Keeps the times rather than a count, in call order, so the test can check which notes fired and
// in what sequence.
void CountNotes(KeyNote* note, void* user) { static_cast<std::vector<f32>*>(user)->push_back(note->time); }

TEST_F(AnimTreePose, LeafNotesLoopingAndTheEnd) {
  aw::Bytes notes = aw::Track(ANIMKEY_NOTE, 9, 0, {aw::Note(0, 0x80), aw::Note(4700, 0x100)});
  TestAnim a(0xA, {{kPelvis, 0, 1.0f}}, notes);
  Poses p(Skeleton(kHash, kTypes));
  std::vector<f32> fired;
  std::unique_ptr<AnimTreeSkelAnim> leaf(new AnimTreeSkelAnim(CountNotes, &fired));
  leaf->SetDestBones(p.out, nullptr, 0, nullptr);
  leaf->SetAnim(a.get());
  leaf->SetLoop(true);
  leaf->SetTime(0.95f);
  // 0.1 s: from 4560 across the end to 240 ticks: the note at the end and
  // the one at the start both fire.
  EXPECT_EQ(leaf->Update(0.1f), 0x180);
  // The order matters: the note at the start is reported before the one near the end, although the
  // time crosses the end first.
  EXPECT_EQ(fired, (std::vector<f32>{0, 4700}));
  EXPECT_NEAR(leaf->GetTime(), 0.05f, 1e-5f);
  // Crossing the end marks a looping leaf done as well; only the pause flag tells that it has
  // stopped.
  EXPECT_TRUE(leaf->IsDone());
  EXPECT_FALSE(leaf->GetFlags() & AnimTreeSkelAnim::FLAG_PAUSED);

  leaf->SetLoop(false);
  leaf->SetTime(0.9f);
  leaf->Update(0.5f);
  // 0.9 + 0.5 s would be 1.4; without looping the time is held at 1.
  EXPECT_EQ(leaf->GetTime(), 1.0f);
  EXPECT_TRUE(leaf->GetFlags() & AnimTreeSkelAnim::FLAG_PAUSED);
  EXPECT_EQ(leaf->Update(0.5f), 0) << "paused at the end";
  // Setting the same animation again restarts it: the time and the done state are cleared.
  leaf->SetAnim(a.get());
  EXPECT_FALSE(leaf->IsDone());
  EXPECT_EQ(leaf->GetTime(), 0.0f);
}

TEST_F(AnimTreePose, LeafWithoutLengthEndsAtOnce) {
  // Both keys fall on tick 0, so they carry the same angle.
  TestAnim a(0xA, {{kPelvis, 0.3f, 0.3f}}, {}, 0.0f);
  std::unique_ptr<AnimTreeSkelAnim> leaf(Leaf(a.get(), 0));
  leaf->Update(1.0f / 60);
  EXPECT_TRUE(leaf->IsDone());
  EXPECT_EQ(leaf->GetTime(), 1.0f);
  leaf->SetLoop(true);
  // Reaching the end without looping paused the leaf, and a paused one would not move on to wrap
  // to 0.
  leaf->SetPause(false);
  leaf->Update(1.0f / 60);
  EXPECT_EQ(leaf->GetTime(), 0.0f);
}

// The leaf keeps cursors for 64 bones: a larger skeleton is refused.
TEST_F(AnimTreePose, LeafRefusesSkeletonsBeyondItsCursors) {
  // 64 is the last size that fits, 65 the first refused, and 200 is far beyond.
  for (int n : {64, 65, 200}) {
    std::vector<u16> types;
    for (int i = 0; i < n; i++) types.push_back((u16)(1 + i % 238));
    // The last bone's track comes first; at 64 bones this puts the highest bone index, 63, to use.
    TestAnim a(0xA, {{types[n - 1], 0, 1.0f}, {types[0], 0, 0.5f}});
    // The hash changes with the size, so no two of these skeletons share one.
    Poses p(Skeleton(0x40 + n, types), 0);
    std::unique_ptr<AnimTreeSkelAnim> leaf(Leaf(a.get(), 1.0f));
    // Reports are silenced just for the sizes where a refusal is expected.
    OSHostSetReportEnabled(n <= 64);
    leaf->SetDestBones(p.out, nullptr, 0, nullptr);
    OSHostSetReportEnabled(true);
    if (n <= 64) {
      ASSERT_EQ(leaf->CalcBones(nullptr, 0), 1);
      EXPECT_NEAR(p.Angle(n - 1), 1.0f, 1e-4f);
    } else {
      EXPECT_EQ(leaf->GetDest(), nullptr) << n;
      EXPECT_EQ(leaf->CalcBones(nullptr, 0), 0) << n;
      EXPECT_EQ(p.Angle(0), 0.0f) << "untouched";
    }
  }
}

}  // namespace
