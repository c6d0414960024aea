// The character's animation: the request ring, loading through the
// animation cache, the duration override and cross-fades on the built bone
// matrices, the override and additive channels, phase lock and speed match,
// the locked pose, and references given back to the cache.
//
// The test model's data set gains skeletal animations (rotations of the spine
// or the hand about z, read back from the bone matrices as angles); "tst_s1"
// and "tst_s2" stream instead, so they are counted by the cache.

#include <cmath>

#include "core/hostnames.h"
#include "gfx/animtreemasker.h"
#include "gfx/animtreeskelanim.h"
#include "gfx/animtreetransition.h"
#include "gfx/cs_bonearray.h"
#include "gfx/skelanimcache.h"
#include "host/hostalloc.h"
#include "tests/gfx/character_fixture.h"

namespace {

using namespace chartest;
namespace aw = AnimWriter;

constexpr u32 kBonesHash = 0x77;
constexpr u16 kSpine = 32, kHand = 40;
constexpr int kSpineBone = 1, kHandBone = 2;
const u32 kTable = H("tst_anims");

Q_t Rz(f32 a) { return Q_t{0, 0, sinf(a / 2), cosf(a / 2)}; }

// Every animation turns the spine and the hand (one track layout for the
// skeleton's bone-types hash), from angle 0 to angle 1 over ticks.
struct AnimSpec {
  const char* name;
  f32 spine0, spine1, hand, ticks;
};
// Bend 0.5 rad held, flat 0 held, wave 0 -> 1 over 2 s; mask: the hand at
// 0.8 rad for 1 s; add: a spine turn of 0.3 rad for 1 s.
const AnimSpec kAnims[] = {
    {"a_bend", 0.5f, 0.5f, 0, 4800}, {"a_flat", 0, 0, 0, 4800},      {"a_wave", 0, 1.0f, 0, 9600},
    {"a_mask", 0, 0, 0.8f, 4800},    {"a_add", 0.3f, 0.3f, 0, 4800},
};

const char kTableXml[] = R"(<descriptors>
<animtable name="tst_anims">
  <set move="idle" anim="a_bend" blendtime="6"/>
  <set move="block" anim="a_flat" blendtime="6"/>
  <set move="alert" anim="a_flat"/>
  <set move="spawn" anim="a_wave"/>
  <set move="land" anim="a_bend"/>
  <set move="walkfwd" anim="a_flat" velocity="2"/>
  <set move="alertin" anim="tst_s1" maskanim="tst_s2"/>
</animtable>
<characterblendmask name="tst_handmask"><mask bone="l hand" value="1"/></characterblendmask>
</descriptors>)";

// Moves by index in the move table.
enum { kIdle = 1, kSpawn = 2, kWalk = 5, kBlock = 15, kLand = 26, kAlertIn = 37, kAlert = 38 };

class CharacterAnimTest : public CharacterTest {
 protected:
  void WriteMoreData() override {
    std::vector<bake::Item> tracks;
    std::vector<bake::Item> anims;
    u32 n = (u32)std::size(kAnims);
    for (u32 i = 0; i < n; i++) {
      const AnimSpec& a = kAnims[i];
      tracks.push_back(
          {2 * n + 2 * i, aw::Track(ANIMKEY_LINQ, 5, 0, {aw::LinQ(0, Rz(a.spine0)), aw::LinQ(a.ticks, Rz(a.spine1))})});
      tracks.push_back(
          {2 * n + 2 * i + 1, aw::Track(ANIMKEY_LINQ, 5, 0, {aw::LinQ(0, Rz(a.hand)), aw::LinQ(a.ticks, Rz(a.hand))})});
      anims.push_back({H(a.name), aw::SkelAnim(0, a.ticks, kBonesHash, aw::NO_TRACK,
                                               {{kSpine, aw::NO_TRACK, 2 * i, aw::NO_TRACK},
                                                {kHand, aw::NO_TRACK, 2 * i + 1, aw::NO_TRACK}})});
    }
    WriteDiscFile("sets/tstanim.wii",
                  bake::DatasetImage({{DATASET_SLOT_ANIMTRACK, tracks}, {DATASET_SLOT_SKELANIM, anims}}));
    WriteDiscFile("tst_a.wii", bake::StreamFile({{H("tst_s1"), aw::SkelAnim(0, 4800, kBonesHash, aw::NO_TRACK, {})},
                                                 {H("tst_s2"), aw::SkelAnim(0, 4800, kBonesHash, aw::NO_TRACK, {})}}));
  }
  void SetUp() override {
    CharacterTest::SetUp();
    if (HasFatalFailure()) return;
    static int status;
    status = -1;
    DB_QFile(
        5, "sets/tstanim", [](Database*, void*, u32, void*, int st) { status = st; }, nullptr);
    InHeap([] {
      RunLoads();
      StreamMgr::AddStreamFile(SkelAnimStr::kType, "tst_a", 100);
      return 0;
    });
    Settle();
    ASSERT_EQ(status, DB_STATUS_LOADED);
    ASSERT_NE(DB_GetSkelAnim(H("a_wave")), nullptr);
    DescMgr::AddXML(kTableXml, (int)strlen(kTableXml), 0);
    ASSERT_TRUE(InHeap([] { return SkelAnimCache::Create(); }));
  }
  void TearDown() override {
    InHeap([&] {
      for (Character* c : made) delete c;
      made.clear();
      SkelAnimCache::Destroy();
      return 0;
    });
    CharacterTest::TearDown();
  }
  Character* MakeAnimated(int table = (int)kTable) {
    Character* c = InHeap([&] { return new Character(Desc("tst"), table, nullptr, nullptr, 0); });
    made.push_back(c);
    return c;
  }
  Character* Loaded() {
    Character* c = MakeAnimated();
    Load(c);
    Update(c);
    return c;
  }
  void Step(Character* c, float dt, float speed = 0.0f) {
    Mtx_t m = World();
    InHeap([&] {
      c->Update(&m, dt, speed, 0);
      return 0;
    });
  }
  int Play(Character* c, int move, float duration = 0.0f) {
    return InHeap([&] { return c->PlayAnim(move, 0, duration, Started, &started); });
  }
  // The angle about z of a built bone matrix (level 0), sign ignored.
  static float Angle(Character* c, int bone) {
    float m = c->GetPart(0).boneMtx[bone].m[0][0];
    return acosf(m > 1.0f ? 1.0f : (m < -1.0f ? -1.0f : m));
  }
  static const CharacterBlendMaskDesc* HandMask() {
    return static_cast<const CharacterBlendMaskDesc*>(
        DescMgr::FindID((int)H("tst_handmask"), (int)BLENDMASK_DESC_TYPE));
  }
  // Host memory: callbacks run with the test heap current.
  using Anims = std::vector<SkelAnim*, HostAllocator<SkelAnim*>>;
  static void Started(Character*, void* user, SkelAnim* anim) { static_cast<Anims*>(user)->push_back(anim); }
  Anims started;
};

TEST_F(CharacterAnimTest, TheRingRefusesWhenFullAndRepeatsAndJumpsWithKindThree) {
  Character* c = MakeAnimated();
  ASSERT_EQ(Play(c, kIdle), 1);
  Step(c, 0.0f);
  EXPECT_EQ(c->GetReadIndex(), 0);
  EXPECT_EQ(c->GetPlayingIndex(), 0) << "a data-set animation answers at once";
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], DB_GetSkelAnim(H("a_bend")));

  EXPECT_EQ(Play(c, kIdle), 0) << "the same move and mood twice in a row";
  for (int i = 0; i < 9; i++) ASSERT_EQ(Play(c, i % 2 ? kIdle : kSpawn), 1) << i;
  EXPECT_EQ(Play(c, kBlock), 0) << "9 queued after the slot being read";
  EXPECT_EQ(c->GetWriteIndex(), 9);

  // Land is kind 5: from there land again jumps the queue (code 3).
  Step(c, 0.0f);
  EXPECT_EQ(c->GetReadIndex(), 1);
  ASSERT_EQ(Play(c, kLand), 1) << "code 3 from the idle kind";
  EXPECT_EQ(c->GetWriteIndex(), 2) << "placed right after the slot being read";
  EXPECT_EQ(c->GetSlot(2).anim, H("a_bend"));
  EXPECT_EQ(Play(c, kLand), 1) << "a repeat of a code-3 request still jumps";
  EXPECT_EQ(c->GetWriteIndex(), 2);
  // Looping alert after looping block: the same animation under another key.
  EXPECT_EQ(Play(c, kBlock), 1);
  EXPECT_EQ(Play(c, kAlert), 0);
}

TEST_F(CharacterAnimTest, AKindOneSlotWaitsForTheMainLeafToFinish) {
  Character* c = MakeAnimated();
  ASSERT_EQ(Play(c, kSpawn), 1);  // 2 s, not looping
  Step(c, 0.0f);
  ASSERT_EQ(c->GetMainLeaf()->GetAnim(), DB_GetSkelAnim(H("a_wave")));
  ASSERT_EQ(InHeap([&] {
              return c->PlayAnim((int)H("a_flat"), 0, nullptr, 0.0f, Started, &started, 0.0f, 0, nullptr, nullptr, 0,
                                 1);
            }),
            1);
  Step(c, 1.0f);
  Step(c, 0.5f);
  EXPECT_EQ(c->GetPlayingIndex(), 0) << "still waiting";
  Step(c, 0.6f);  // the wave reaches its end
  EXPECT_TRUE(c->GetMainLeaf()->IsDone());
  Step(c, 0.0f);
  EXPECT_EQ(c->GetPlayingIndex(), 1);
  EXPECT_EQ(c->GetMainLeaf()->GetAnim(), DB_GetSkelAnim(H("a_flat")));
}

TEST_F(CharacterAnimTest, DurationOverrideSetsTheSpeedAndKindTwoKeepsTheTime) {
  Character* c = MakeAnimated();
  c->SetAnimSpeed(3.0f);
  ASSERT_EQ(Play(c, kSpawn, 2.0f), 1);
  Step(c, 0.5f);
  EXPECT_FLOAT_EQ(c->GetMainLeaf()->GetSpeed(), 1.0f) << "9,600 ticks in 2 s";
  EXPECT_FLOAT_EQ(c->GetAnimDuration(), 2.0f);
  EXPECT_NEAR(c->GetAnimTime(), 0.25f, 1e-5f);
  ASSERT_EQ(Play(c, kIdle), 1);
  Step(c, 0.0f);
  EXPECT_FLOAT_EQ(c->GetMainLeaf()->GetSpeed(), 3.0f) << "no override: the character's speed";
  EXPECT_FLOAT_EQ(c->GetAnimTime(), 0.0f);

  // Kind 2 keeps the time of the animation it replaces.
  Step(c, 0.1f);
  float before = c->GetAnimTime();
  AnimTable::AnimData keep = c->GetSlot(c->GetPlayingIndex());
  keep.transition = 2;
  ASSERT_EQ(InHeap([&] { return c->SyncAnim((int)H("a_flat"), 0.0f, &keep, Started, &started); }), 1);
  Step(c, 0.0f);
  EXPECT_EQ(c->GetMainLeaf()->GetAnim(), DB_GetSkelAnim(H("a_flat")));
  EXPECT_FLOAT_EQ(c->GetAnimTime(), before);
}

TEST_F(CharacterAnimTest, BlendValueFiveCrossFadesForAFifthOfASecondAndZeroCuts) {
  Character* c = Loaded();
  ASSERT_EQ(Play(c, kIdle), 1);
  Step(c, 0.1f);
  ASSERT_NEAR(Angle(c, kSpineBone), 0.5f, 1e-4f);
  ASSERT_EQ(Play(c, kBlock), 1);  // blend 30 / 6 = 5
  Step(c, 0.1f);
  EXPECT_NEAR(Angle(c, kSpineBone), 0.25f, 1e-3f) << "half way through 0.2 s";
  Step(c, 0.1f);
  EXPECT_NEAR(Angle(c, kSpineBone), 0.0f, 1e-3f);

  ASSERT_EQ(Play(c, kIdle), 1);
  Step(c, 0.2f);
  ASSERT_EQ(Play(c, kAlert), 1);  // no blend time
  Step(c, 0.05f);
  EXPECT_NEAR(Angle(c, kSpineBone), 0.0f, 1e-3f) << "a cut";
}

TEST_F(CharacterAnimTest, OverrideRunsWithItsTransitionAndGivesTheMaskBack) {
  Character* c = Loaded();
  ASSERT_EQ(Play(c, kIdle), 1);
  Step(c, 0.1f);
  InHeap([&] {
    c->PlayMaskOverrideAnim((int)H("a_mask"), HandMask(), 5.0f, Started, &started, 0, 1);
    return 0;
  });
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1], DB_GetSkelAnim(H("a_mask")));
  EXPECT_EQ(c->GetRoot()->GetProgress(), 0.0f) << "started with its transition";
  EXPECT_EQ(c->GetMasker()->GetMask(), HandMask());
  ASSERT_NE(HandMask(), nullptr);
  ASSERT_NE(c->GetMasker()->GetWeights(), nullptr);
  // The hand hangs from the spine (0.5): its model angle is 0.5 + its own.
  Step(c, 0.1f);
  EXPECT_NEAR(Angle(c, kHandBone), 0.5f + 0.4f, 1e-3f);
  Step(c, 0.2f);
  EXPECT_NEAR(Angle(c, kHandBone), 0.5f + 0.8f, 1e-3f);
  EXPECT_NEAR(Angle(c, kSpineBone), 0.5f, 1e-3f) << "the spine still from the main leaf";

  Step(c, 1.0f);  // the override ends; it does not loop
  ASSERT_TRUE(c->GetMaskLeaf()->IsDone());
  Step(c, 0.1f);
  EXPECT_EQ(c->GetMaskLeaf()->GetAnim(), nullptr) << "the main slot's (no) mask animation";
  EXPECT_EQ(c->GetMasker()->GetMask(), nullptr);
  EXPECT_NEAR(c->GetRoot()->GetProgress(), 0.5f, 1e-4f) << "0.2 s back";
  EXPECT_NEAR(Angle(c, kHandBone), 0.5f + 0.4f, 1e-3f);
}

TEST_F(CharacterAnimTest, AFinishedAdditiveAnimationIsReleasedAndItsLeafEmptied) {
  Character* c = Loaded();
  ASSERT_EQ(Play(c, kIdle), 1);
  Step(c, 0.1f);
  InHeap([&] {
    c->PlayAddAnim((int)H("a_add"));
    return 0;
  });
  ASSERT_EQ(c->GetAddLeaf()->GetAnim(), DB_GetSkelAnim(H("a_add")));
  Step(c, 0.1f);
  EXPECT_NEAR(Angle(c, kSpineBone), 0.8f, 1e-3f) << "0.5 + 0.3";
  Step(c, 1.0f);
  Step(c, 0.1f);
  EXPECT_EQ(c->GetAddLeaf()->GetAnim(), nullptr);
  EXPECT_NEAR(Angle(c, kSpineBone), 0.5f, 1e-3f);
}

TEST_F(CharacterAnimTest, PhaseLockHoldsTheMainLeafAndSpeedMatchFollowsTheReference) {
  Character* c = MakeAnimated();
  ASSERT_EQ(Play(c, kWalk), 1);  // velocity 2, speed-matched
  Step(c, 0.1f, 3.0f);
  EXPECT_FLOAT_EQ(c->GetMainLeaf()->GetSpeed(), 1.5f) << "reference speed / velocity";
  c->mbPhaseLock = 1;
  c->mfMainPhase = 4.5f;
  Step(c, 0.1f, 3.0f);
  EXPECT_TRUE(c->GetMainLeaf()->GetFlags() & AnimTreeSkelAnim::FLAG_PAUSED);
  EXPECT_FLOAT_EQ(c->GetAnimTime(), 0.25f) << "(4.5 mod 2) / 2";
  EXPECT_EQ(c->GetSlot(c->GetPlayingIndex()).moveByte3, 1);
  c->mbPhaseLock = 0;
  Step(c, 0.1f, 3.0f);
  EXPECT_FALSE(c->GetMainLeaf()->GetFlags() & AnimTreeSkelAnim::FLAG_PAUSED);
}

TEST_F(CharacterAnimTest, ALockedPoseStaysAndRefusesEveryRequest) {
  Character* c = Loaded();
  ASSERT_EQ(Play(c, kIdle), 1);
  Step(c, 0.1f);
  InHeap([&] {
    c->ReleaseAllAnimsAndLockPose();
    return 0;
  });
  EXPECT_EQ(c->GetMainLeaf()->GetAnim(), nullptr);
  EXPECT_EQ(Play(c, kBlock), 0);
  AnimTable::AnimData d = c->GetSlot(0);
  EXPECT_EQ(InHeap([&] { return c->SyncAnim((int)H("a_flat"), 0.0f, &d, nullptr, nullptr); }), 0);
  InHeap([&] {
    c->PlayAddAnim((int)H("a_add"));
    c->PlayMaskOverrideAnim((int)H("a_mask"), HandMask(), 5.0f, nullptr, nullptr, 1, 1);
    c->PlayMaskOverrideAnim(kIdle, 0, HandMask(), nullptr, nullptr);
    return 0;
  });
  EXPECT_EQ(c->GetAddLeaf()->GetAnim(), nullptr);
  EXPECT_EQ(c->GetMaskLeaf()->GetAnim(), nullptr);
  Step(c, 0.5f);
  EXPECT_NEAR(Angle(c, kSpineBone), 0.5f, 1e-3f) << "the pose stays";
}

TEST_F(CharacterAnimTest, StreamedAnimationsAreGivenBackToTheCache) {
  SkelAnimCache::Stats before;
  SkelAnimCache::GetStats(&before);
  Character* c = MakeAnimated();
  ASSERT_EQ(Play(c, kAlertIn), 1);  // tst_s1 with mask animation tst_s2, both streamed
  Step(c, 0.0f);
  EXPECT_EQ(c->GetPlayingIndex(), -1) << "loading";
  Settle();
  Step(c, 0.0f);
  ASSERT_EQ(c->GetPlayingIndex(), 0);
  EXPECT_NE(c->GetMaskLeaf()->GetAnim(), nullptr);
  SkelAnimCache::Stats playing;
  SkelAnimCache::GetStats(&playing);
  EXPECT_EQ(playing.streamedInUse, before.streamedInUse + 2);
  InHeap([&] {
    delete c;
    return 0;
  });
  made.clear();
  SkelAnimCache::Stats after;
  SkelAnimCache::GetStats(&after);
  EXPECT_EQ(after.streamedInUse, before.streamedInUse);
}

TEST_F(CharacterAnimTest, WithoutAnAnimTableNothingPlays) {
  // 20 referenced tables leave none for the next character.
  std::string xml = "<descriptors>";
  for (int i = 0; i < AnimTableMgr::MAX_TABLES; i++)
    xml += "<animtable name=\"full" + std::to_string(i) + "\"><set move=\"idle\" anim=\"a_bend\"/></animtable>";
  xml += "</descriptors>";
  DescMgr::AddXML(xml.c_str(), (int)xml.size(), 0);
  for (int i = 0; i < AnimTableMgr::MAX_TABLES; i++)
    ASSERT_NE(InHeap([&] { return AnimTableMgr::GetAnimTable((int)H("full" + std::to_string(i))); }), nullptr);
  Character* c = MakeAnimated();
  EXPECT_EQ(c->mpAnimTable, nullptr);
  EXPECT_EQ(Play(c, kIdle), 0);
  EXPECT_EQ(c->GetAnimFromTable(kIdle, 0), 0);
  InHeap([&] {
    c->PlayMaskOverrideAnim(kIdle, 0, HandMask(), nullptr, nullptr);
    return 0;
  });
  Step(c, 0.1f);
  EXPECT_EQ(c->GetMainLeaf()->GetAnim(), nullptr);
  for (int i = 0; i < AnimTableMgr::MAX_TABLES; i++) AnimTableMgr::ReleaseAnimTable((int)H("full" + std::to_string(i)));
}

}  // namespace

namespace {

void Ignore(void*, SkelAnim*) {}

// The cache has no callback node for the request: the character asks again
// at a later update instead of waiting for ever.
TEST_F(CharacterAnimTest, ARequestTheCacheRefusesIsMadeAgainLater) {
  int held = 0;
  InHeap([&] {
    for (int i = 0; i < SkelAnimCache::MAX_CALLBACKS; i++)
      held += SkelAnimCache::GetAnim((int)H("tst_s2"), Ignore, this);
    return 0;
  });
  ASSERT_EQ(held, SkelAnimCache::MAX_CALLBACKS) << "every node pending";
  Character* c = MakeAnimated();
  ASSERT_EQ(Play(c, kAlertIn), 1);
  Step(c, 0.0f);
  Settle();  // tst_s2 resolves and its nodes are free again
  EXPECT_EQ(c->GetPlayingIndex(), -1) << "refused: nothing was coming";
  Step(c, 0.0f);
  Settle();
  EXPECT_EQ(c->GetPlayingIndex(), 0);
  EXPECT_NE(c->GetMainLeaf()->GetAnim(), nullptr);
  InHeap([&] {
    for (int i = 0; i < held; i++) SkelAnimCache::ReleaseAnim((int)H("tst_s2"), nullptr, this, 0);
    return 0;
  });
}

TEST_F(CharacterAnimTest, BoneRotationsReachTheManipulatorByBoneIndex) {
  Character* c = Loaded();
  ASSERT_EQ(Play(c, kIdle), 1);
  Step(c, 0.1f);
  V_t z{0, 0, 1};
  c->SetBoneRotation(kHandBone, 1, &z, 0.3f, 0.0f);  // the hand's own rotation replaced
  Step(c, 0.1f);
  EXPECT_NEAR(Angle(c, kHandBone), 0.5f + 0.3f, 1e-3f);
  EXPECT_EQ(c->mBoneRotation.bone, kHandBone);
  ASSERT_NE(c->GetUnModifiedBoneMtx(kHandBone), nullptr);
  EXPECT_NEAR(c->GetUnModifiedBoneMtx(kHandBone)->m[0][0], 1.0f, 1e-5f) << "the animated rotation (none)";
  EXPECT_EQ(c->GetUnModifiedBoneMtx(kSpineBone), nullptr);
}

}  // namespace

namespace {

TEST_F(CharacterAnimTest, CancellingALoadLetsItGoWithItsCallback) {
  SkelAnimCache::Stats before;
  SkelAnimCache::GetStats(&before);
  Character* c = MakeAnimated();
  ASSERT_EQ(Play(c, kAlertIn), 1);
  Step(c, 0.0f);
  c->CancelLoadingAnim();
  Settle();
  Step(c, 0.0f);
  EXPECT_EQ(c->GetPlayingIndex(), -1);
  EXPECT_TRUE(started.empty());
  SkelAnimCache::Stats after;
  SkelAnimCache::GetStats(&after);
  EXPECT_EQ(after.streamedInUse, before.streamedInUse);
}

// A slot with the release byte frees its animation at once when the next
// one takes over, and the main leaf lets go of it first.
TEST_F(CharacterAnimTest, TheReleaseByteFreesTheReplacedAnimationAtOnce) {
  Character* c = MakeAnimated();
  ASSERT_EQ(InHeap([&] {
              return c->PlayAnim((int)H("tst_s1"), 0, nullptr, 0.0f, nullptr, nullptr, 0.0f, 0, nullptr, nullptr, 1, 0);
            }),
            1);
  Step(c, 0.0f);
  Settle();
  ASSERT_NE(StreamMgr::FindEntry(H("tst_s1"), SkelAnimStr::kType), nullptr);
  ASSERT_EQ(Play(c, kIdle), 1);
  Step(c, 0.0f);
  EXPECT_EQ(c->GetMainLeaf()->GetAnim(), DB_GetSkelAnim(H("a_bend")));
  EXPECT_EQ(StreamMgr::FindEntry(H("tst_s1"), SkelAnimStr::kType), nullptr) << "evicted, not listed";
  SkelAnimCache::Stats s;
  SkelAnimCache::GetStats(&s);
  EXPECT_EQ(s.listed, 0);
}

}  // namespace

namespace {

// A model without a desc has nothing to load: each accepted request is read
// and playing at once, so the ring's repeat rules still apply to it.
TEST_F(CharacterAnimTest, AModelWithoutADescStartsEachRequestAtOnceUnderTheRingRules) {
  Character* c = InHeap([] { return new Character(nullptr, 0, nullptr, nullptr, 0); });
  made.push_back(c);
  ASSERT_EQ(Play(c, kIdle), 1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], nullptr) << "started with no animation";
  EXPECT_EQ(c->GetReadIndex(), c->GetWriteIndex());
  EXPECT_EQ(c->GetPlayingIndex(), c->GetWriteIndex());
  EXPECT_EQ(c->GetSlot(c->GetWriteIndex()).key, (u32)kIdle);
  EXPECT_EQ(Play(c, kIdle), 0) << "the same move and mood twice in a row";
  EXPECT_EQ(InHeap([&] { return c->PlayAnim(kIdle, 2, 0.0f, Started, &started); }), 1) << "another mood";
  EXPECT_EQ(c->GetSlot(c->GetWriteIndex()).anim, (u32)(kIdle + 2000));
  EXPECT_EQ(Play(c, ANIMTABLE_NUM_MOVES), 0) << "no such move";
  // More requests than the ring has slots: none waits, so none is refused.
  for (int i = 0; i < 2 * Character::RING; i++) ASSERT_EQ(Play(c, i % 2 ? kSpawn : kBlock), 1) << i;
  EXPECT_EQ(started.size(), 2u + 2 * Character::RING);
  // By id: a looping request of the animation last queued is ignored.
  EXPECT_EQ(
      InHeap([&] { return c->PlayAnim(77, 0, nullptr, 0.0f, Started, &started, 0.0f, 1, nullptr, nullptr, 0, 0); }), 1);
  EXPECT_EQ(c->GetSlot(c->GetWriteIndex()).anim, 77u);
  EXPECT_EQ(
      InHeap([&] { return c->PlayAnim(77, 0, nullptr, 0.0f, Started, &started, 0.0f, 1, nullptr, nullptr, 0, 0); }), 0);
  // The override channel holds its request until stopped.
  InHeap([&] {
    c->PlayMaskOverrideAnim(kBlock, 0, HandMask(), Started, &started);
    return 0;
  });
  EXPECT_EQ(c->GetOverrideAnim(), (u32)kBlock);
  InHeap([&] {
    c->StopMaskOverrideAnim();
    return 0;
  });
  EXPECT_EQ(c->GetOverrideAnim(), 0u);
  Step(c, 0.1f);
  EXPECT_EQ(c->GetAnimTime(), 0.0f);
}

}  // namespace

namespace {

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

std::string NeverLine(const char* name) {
  char buf[16];
  return std::string("names the animation '") + HostNames_Written(H(name), buf, sizeof buf) + "', which is not on the disc";
}

// An animation found nowhere never comes: the main channel tells the slot's
// owner it started with none and plays what is queued after it; a missing
// mask animation leaves its slot without one; the override and additive
// channels drop theirs. Each id is reported once over 100 updates.
TEST_F(CharacterAnimTest, AnimationsThatNeverComeAreReportedOnceAndPassedOver) {
  Character* c = MakeAnimated();
  OSHostSetReportEnabled(true);
  HostNames_ResetReports();  // a test before may have asked for them
  testing::internal::CaptureStderr();
  ASSERT_EQ(InHeap([&] {
              return c->PlayAnim((int)H("x_missing"), 0, nullptr, 0.0f, Started, &started, 0.0f, 0, nullptr, nullptr, 0,
                                 0);
            }),
            1);
  ASSERT_EQ(Play(c, kBlock), 1);
  Step(c, 0.0f);
  Step(c, 0.0f);
  EXPECT_EQ(c->GetMainLeaf()->GetAnim(), DB_GetSkelAnim(H("a_flat"))) << "the block plays";
  EXPECT_EQ(c->GetPlayingIndex(), 1);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], nullptr) << "the missing one's owner is told";
  EXPECT_EQ(started[1], DB_GetSkelAnim(H("a_flat")));

  ASSERT_EQ(InHeap([&] {
              return c->PlayAnim((int)H("a_bend"), (int)H("x_nomask"), HandMask(), 0.0f, Started, &started, 0.0f, 0,
                                 nullptr, nullptr, 0, 0);
            }),
            1);
  Step(c, 0.0f);
  EXPECT_EQ(c->GetMainLeaf()->GetAnim(), DB_GetSkelAnim(H("a_bend"))) << "played without its mask animation";
  EXPECT_EQ(c->GetMaskLeaf()->GetAnim(), nullptr);
  EXPECT_EQ(started.size(), 3u);

  InHeap([&] {
    c->PlayMaskOverrideAnim((int)H("x_override"), HandMask(), 5.0f, Started, &started, 1, 1);
    c->PlayAddAnim((int)H("x_add"));
    return 0;
  });
  EXPECT_EQ(started.size(), 4u);
  EXPECT_EQ(started[3], nullptr) << "the override's owner is told";
  for (int i = 0; i < 100; i++) Step(c, 0.01f);
  std::string err = testing::internal::GetCapturedStderr();
  OSHostSetReportEnabled(false);  // as the fixture keeps it
  for (const char* name : {"x_missing", "x_nomask", "x_override", "x_add"})
    EXPECT_EQ(Occurrences(err, NeverLine(name)), 1) << name << "\n" << err;
  EXPECT_EQ(Occurrences(err, "names the animation"), 4) << err;
  EXPECT_EQ(c->GetOverrideAnim(), 0u) << "nothing asked for or held";
  EXPECT_EQ(c->GetMasker()->GetMask(), HandMask()) << "the slot's mask, no override's";
  EXPECT_EQ(c->GetMaskLeaf()->GetAnim(), nullptr);
  EXPECT_EQ(c->GetAddLeaf()->GetAnim(), nullptr);
  EXPECT_EQ(started.size(), 4u);
}

}  // namespace

namespace {

const char kShadowedXml[] = R"(<descriptors>
<character name="tst_shadowed" mesh="tst" limbs="tst_limbs" skeleton="tst_bones"
  shadowmapskeleton="tst_bones_lod0" shadowmaplimbs="tst_limbs_lod0"/>
</descriptors>)";

// The angle about z of a part's built bone matrix, sign ignored.
float PartAngle(const Character* c, int part, int bone) {
  float m = c->GetPart(part).boneMtx[bone].m[0][0];
  return acosf(m > 1.0f ? 1.0f : (m < -1.0f ? -1.0f : m));
}

// A model whose shadow-map part has limbs: the shadow index is that part,
// whose bones are built each frame from the same tree without disturbing a
// cross-fade under way, and whose limbs draw with its own selection.
TEST_F(CharacterAnimTest, TheShadowMapPartIsPosedEachFrameAndDrawsItsLimbs) {
  DescMgr::AddXML(kShadowedXml, (int)strlen(kShadowedXml), 0);
  Character* c = InHeap([] { return new Character(Desc("tst_shadowed"), (int)kTable, nullptr, nullptr, 0); });
  made.push_back(c);
  const int shadow = Character::SHADOW_PART;
  ASSERT_NE(c->GetPart(shadow).limbs, nullptr);
  EXPECT_EQ(c->GetShadowIndex(), shadow);
  Load(c);
  for (int i = 0; i < 60 && !(c->AreLimbsLoaded(0) && c->AreLimbsLoaded(shadow)); i++) Frame(c);
  ASSERT_TRUE(c->AreLimbsLoaded(0) && c->AreLimbsLoaded(shadow));

  ASSERT_EQ(Play(c, kIdle), 1);
  Step(c, 0.1f);
  EXPECT_NEAR(PartAngle(c, shadow, kSpineBone), 0.5f, 1e-4f);
  ASSERT_EQ(Play(c, kBlock), 1);  // a 0.2 s cross-fade
  Step(c, 0.1f);
  EXPECT_NEAR(c->GetRoot()->GetProgress(), 0.5f, 1e-4f) << "kept through the shadow part's pass";
  EXPECT_NEAR(PartAngle(c, 0, kSpineBone), 0.25f, 1e-3f);
  EXPECT_NEAR(PartAngle(c, shadow, kSpineBone), 0.25f, 1e-3f) << "half way, as the drawn level";
  Step(c, 0.05f);
  EXPECT_NEAR(PartAngle(c, shadow, kSpineBone), 0.125f, 1e-3f);
  Step(c, 0.1f);
  EXPECT_NEAR(PartAngle(c, shadow, kSpineBone), 0.0f, 1e-3f);

  // RenderLimbs(world, part) alone: the stick on the hand.
  auto limbPixels = [&](int part) {
    StartFrame(scene, 0.6f);
    static struct {
      Character* c;
      int part;
    } d;
    d = {c, part};
    RenderObj_AddCB(
        5, 0,
        [](void* u) {
          auto* x = static_cast<decltype(d)*>(u);
          const Mtx_t world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
          x->c->RenderLimbs(&world, x->part);
        },
        &d, nullptr);
    HeapScope in(heap);
    RenderMgr_Render();
    return Covered();
  };
  int drawn = limbPixels(0);
  EXPECT_GT(drawn, 50);
  EXPECT_EQ(limbPixels(shadow), drawn) << "the same stick on the same pose";
  c->SetLimbsSelectionSet((int)H("alt"), shadow);
  EXPECT_EQ(limbPixels(shadow), 0) << "the shadow part's own selection";
  EXPECT_EQ(limbPixels(0), drawn);
}

}  // namespace

