// The traversal states: the glide held by Z and what ends it; the ladder
// found ahead, the retry on the ladder just left and leaving it.

#include "gameplay/pathcomponent.h"
#include "gameplay/pathmgr.h"
#include "gfx/animkeys.h"
#include "gfx/animtrack.h"
#include "tests/player/player_fixture.h"
#include "tools/bakelib/animwriter.h"

namespace playertest {
namespace {

// A hero in the air over empty space.
class GlideTest : public PlayerWithPersonTest {
 protected:
  void SetUp() override {
    PlayerWithPersonTest::SetUp();
    if (HasFatalFailure()) return;
    mPerson = mP->GetPersonSim();
    mPerson->SwitchMode(PM_AIR);
    for (int i = 0; i < 20; i++) Step();  // long enough in the air to count as airborne
    ASSERT_EQ(mPerson->mnMode, PM_AIR);
  }
  bool InGlide() const { return mP->GetCurrentState() == mP->mStateGlide.mnId; }
  // The test model has no glide moves: the person would leave the glide at
  // once, so it is held waiting for a move (step 5) until asked to stop
  // (step 3).
  static constexpr int kGlideWait = 5, kGlideStop = 3;
  void StepGliding() {
    if (mPerson->mnMode == PM_GLIDE && mPerson->mnGlideStep != kGlideStop) mPerson->mnGlideStep = kGlideWait;
    Step();
  }
  bool StopAsked() const { return mPerson->mnGlideStep == kGlideStop; }
  PersonSim* mPerson = nullptr;
};

TEST_F(GlideTest, HeldZStartsAGlideOnlyWithTheAbilityAndWhileUnlocked) {
  struct Case {
    u32 abilities, flags;
    u8 heldZ;
    bool glides;
  };
  // clang-format off
  const Case cases[] = {
      {Player::ABILITY_GLIDE, 0,                            1, true},
      {Player::ABILITY_GLIDE, 0,                            0, false},
      {0,                     0,                            1, false},
      {Player::ABILITY_GLIDE, Player::FLAG_MOVEMENT_LOCKED, 1, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.abilities << " " << c.flags << " " << (int)c.heldZ);
    mP->SetAbilities(c.abilities);
    mP->ClearFlags(Player::FLAG_MOVEMENT_LOCKED);
    mP->SetFlags(c.flags);
    Pi().heldZ = c.heldZ;
    Step();
    EXPECT_EQ(InGlide(), c.glides);
    EXPECT_EQ(mPerson->mnMode == PM_GLIDE, c.glides);
    mP->SwitchToState(mP->mStatePerson.mnId);
    mPerson->SwitchMode(PM_AIR);
  }
}

TEST_F(GlideTest, ReleasingZStopsTheGlideThatFrameAndTheStateReturnsToPerson) {
  mP->SetAbilities(Player::ABILITY_GLIDE);
  Pi().heldZ = 1;
  Step();
  for (int i = 0; i < 10; i++) StepGliding();
  ASSERT_TRUE(InGlide());
  ASSERT_TRUE(mPerson->IsGliding());
  EXPECT_FALSE(StopAsked());
  Pi().heldZ = 0;
  StepGliding();
  EXPECT_TRUE(StopAsked()) << "asked to stop on the frame Z is released";
  for (int i = 0; i < 10 && InGlide(); i++) Step();
  EXPECT_FALSE(mPerson->IsGliding());
  EXPECT_EQ(mP->GetCurrentState(), mP->mStatePerson.mnId);
}

TEST_F(GlideTest, ACutSceneWithoutControlOrALostAbilityStopsTheGlide) {
  for (int how = 0; how < 2; how++) {
    SCOPED_TRACE(how);
    mPerson->SwitchMode(PM_AIR);
    mP->SetAbilities(Player::ABILITY_GLIDE);
    Pi().heldZ = 1;
    Step();
    StepGliding();
    ASSERT_TRUE(InGlide());
    ASSERT_FALSE(StopAsked());
    if (how == 0) {
      // The frame skips the states during such a scene; the state's own
      // update still stops the glide.
      CutSceneInGameMgr::HostSetPlaying(true, false);
      PlayerStateGlide::UpdateState(&mP->mStateGlide, &mInput, 1.0f / 60.0f);
    } else {
      mP->SetAbilities(0);
      StepGliding();
    }
    EXPECT_TRUE(StopAsked());
    CutSceneInGameMgr::HostSetPlaying(false, false);
    mP->SwitchToState(mP->mStatePerson.mnId);
  }
}

TEST_F(GlideTest, AMinusTapWhileGlidingRecentresTheCamera) {
  mP->SetAbilities(Player::ABILITY_GLIDE);
  Pi().heldZ = 1;
  Step();
  ASSERT_TRUE(InGlide());
  gCamera->resets.clear();
  Pi().minusTap = 1;
  StepGliding();
  Pi().minusTap = 0;
  ASSERT_FALSE(gCamera->resets.empty());
  EXPECT_EQ(gCamera->resets.back(), 1);
}

// Two ladders three metres tall, their faces (+z) towards a hero at the
// origin: one just ahead of it, one 5 m to its side.
class LadderTest : public PlayerTest {
 protected:
  void SetUp() override {
    PathComponentFactoryForceLink();
    PlayerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PathMgr::Create());
    const V_t a{0, 0, 0}, b{0, 3, 0}, n{0, 0, 1}, c1{0, 1, 0}, c2{0, 2, 0};
    mTrackBytes = AnimWriter::Track(ANIMKEY_SPLV, 13, 0,
                                    {AnimWriter::SplVN(0, a, a, c1, n), AnimWriter::SplVN(4800, b, c2, b, n)});
    mTrack = AnimTrack_Load(mTrackBytes.data(), (u32)mTrackBytes.size());
    ASSERT_TRUE(mTrack);
    PathSettings ladder{1, 0, 0, PATH_KIND_LADDER, 0.5f};
    AddArchetype("ladder", {P("path", (u32)PathComponent::TYPE, ladder)}, false);
    mNear = Ladder(0.0f);
    mFar = Ladder(5.0f);
    ASSERT_TRUE(mNear && mFar);
    mP = NewPlayer();
    ASSERT_NE(mP, nullptr);
    mPerson = mP->GetPersonSim();
    mP->SetAbilities(Player::ABILITY_LADDER);
  }
  void TearDown() override {
    mPlayer.reset();
    PathMgr::Destroy();
    bake::Bytes().swap(mTrackBytes);  // in the checked heap
    PlayerTest::TearDown();
  }
  PathComponent* Ladder(float x) {
    ComponentContainer* c = Make("ladder", At(x, 0, -0.3f));
    if (!c) return nullptr;
    c->UpdateCompMtx();
    auto* l = static_cast<PathComponent*>(c->GetComponentByType(PathComponent::TYPE));
    if (l) l->HostSetTrack(mTrack);
    return l;
  }
  // The person at x moving along move, then the ladder try.
  int Try(float x, V_t move, float dt = 0.1f) {
    mPerson->mvPos = V_t{x, 0, 0};
    mPerson->mvMoveDir = move;
    return mP->mStateLadder.TryLadder(dt);
  }
  // Off the ladder again: the state sees it on its next update.
  void StepOff() {
    mP->SwitchToState(mP->mStateLadder.mnId);
    mPerson->SwitchMode(PM_IDLE);
    PlayerStateLadder::UpdateState(&mP->mStateLadder, &mInput, 0.1f);
  }
  bake::Bytes mTrackBytes;
  AnimTrack* mTrack = nullptr;
  PathComponent *mNear = nullptr, *mFar = nullptr;
  Player* mP = nullptr;
  PersonSim* mPerson = nullptr;
};

TEST_F(LadderTest, OnlyAHeroWithTheAbilityMovingIntoALadderTakesIt) {
  struct Case {
    const char* what;
    u32 abilities;
    float x;
    V_t move;
    int takes;
  };
  // clang-format off
  const Case cases[] = {
      {"into the ladder",         Player::ABILITY_LADDER, 0, {0, 0, -1},       1},
      {"into it at an angle",     Player::ABILITY_LADDER, 0, {0.6f, 0, -0.8f}, 1},
      {"along its face",          Player::ABILITY_LADDER, 0, {1, 0, 0},        0},
      {"away from it",            Player::ABILITY_LADDER, 0, {0, 0, 1},        0},
      {"standing still",          Player::ABILITY_LADDER, 0, {0, 0, 0},        0},
      {"without the ability",     0,                      0, {0, 0, -1},       0},
      {"no ladder around",        Player::ABILITY_LADDER, 2.5f, {0, 0, -1},    0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mP->SetAbilities(c.abilities);
    mPerson->SwitchMode(PM_IDLE);
    EXPECT_EQ(Try(c.x, c.move), c.takes);
    EXPECT_EQ(mPerson->mnMode == PM_LADDER, c.takes == 1);
    if (c.takes) EXPECT_EQ(mPerson->mpLadder, mNear);
  }
}

TEST_F(LadderTest, TheLadderJustLeftWaitsHalfASecondAnotherIsTakenAtOnce) {
  ASSERT_EQ(Try(0, {0, 0, -1}), 1);
  StepOff();
  EXPECT_EQ(mP->GetCurrentState(), mP->mStatePerson.mnId);
  EXPECT_EQ(Try(0, {0, 0, -1}, 0.2f), 0) << "same ladder 0.2 s later";
  EXPECT_EQ(Try(0, {0, 0, -1}, 0.2f), 0) << "0.4 s later";
  EXPECT_EQ(Try(5, {0, 0, -1}, 0.0f), 1) << "another ladder at once";
  EXPECT_EQ(mPerson->mpLadder, mFar);
  StepOff();
  EXPECT_EQ(Try(0, {0, 0, -1}, 0.0f), 1) << "the retry only holds back the last ladder";
  StepOff();
  EXPECT_EQ(Try(0, {0, 0, -1}, 0.3f), 0);
  EXPECT_EQ(Try(0, {0, 0, -1}, 0.3f), 1) << "0.6 s later";
}

TEST_F(LadderTest, OnTheLadderZJumpsOffAndDeathLeavesForTheDeadState) {
  mP->SetAbilities(Player::ABILITY_LADDER | Player::ABILITY_JUMP);
  ASSERT_EQ(Try(0, {0, 0, -1}), 1);
  mP->SwitchToState(mP->mStateLadder.mnId);
  Pi().pressedZ = 1;
  Step();
  Pi().pressedZ = 0;
  EXPECT_EQ(mPerson->mnMode, PM_JUMP);
  ASSERT_EQ(gCamera->actions.size(), 1u);
  EXPECT_EQ(gCamera->actions[0], 1);

  mPerson->SwitchMode(PM_DEAD);
  PlayerStateLadder::UpdateState(&mP->mStateLadder, &mInput, 0.1f);
  EXPECT_EQ(mP->GetCurrentState(), mP->mStateDead.mnId);
}

}  // namespace
}  // namespace playertest
