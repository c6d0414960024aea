// The traversal states: the glide held by Z and what ends it; the ladder
// found ahead, the retry on the ladder just left and leaving it; the ledge
// grabbed from the air or on a slow approach, the ball-radius pull-in at
// its ends, dropping, jumping and shimmying.

#include "gameplay/ledgecomponent.h"
#include "gameplay/pathcomponent.h"
#include "gameplay/pathmgr.h"
#include "gameplay/pathtrack.h"
#include "tests/character/straight_track.h"
#include "tests/player/player_fixture.h"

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

// The hero at the origin with the path manager, ladder and ledge archetypes.
class PathStateTest : public PlayerTest {
 protected:
  void SetUp() override {
    PathComponentFactoryForceLink();
    LedgeComponentFactoryForceLink();
    PlayerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PathMgr::Create());
    PathSettings ladder{1, 0, 0, PATH_KIND_LADDER, 0.5f};
    AddArchetype("ladder", {P("path", (u32)PathComponent::TYPE, ladder)}, false);
    LedgeSettings ledge{1, 0, 0, 0, 0.5f};
    AddArchetype("ledge", {P("ledge", (u32)LedgeComponent::TYPE, ledge)}, false);
    mP = NewPlayer();
    ASSERT_NE(mP, nullptr);
    mPerson = mP->GetPersonSim();
  }
  void TearDown() override {
    mPlayer.reset();
    PathMgr::Destroy();
    mTracks.clear();  // in the checked heap
    mTracks.shrink_to_fit();
    PlayerTest::TearDown();
  }
  // A component of type T made from the archetype at x, z along a new track.
  template <class T>
  T* Path(const char* archetype, float x, float z, const V_t& a, const V_t& b, const V_t& n, float end = 4800) {
    mTracks.push_back(std::make_unique<StraightTrack>(a, b, n, end));
    if (!mTracks.back()->track) return nullptr;
    ComponentContainer* c = Make(archetype, At(x, 0, z));
    if (!c) return nullptr;
    c->UpdateCompMtx();
    auto* t = static_cast<T*>(c->GetComponentByType(T::TYPE));
    if (t) t->HostSetTrack(mTracks.back()->track);
    return t;
  }
  std::vector<std::unique_ptr<StraightTrack>> mTracks;
  Player* mP = nullptr;
  PersonSim* mPerson = nullptr;
};

// Two ladders three metres tall, their faces (+z) towards a hero at the
// origin: one just ahead of it, one 5 m to its side.
class LadderTest : public PathStateTest {
 protected:
  void SetUp() override {
    PathStateTest::SetUp();
    if (HasFatalFailure()) return;
    mNear = Ladder(0.0f);
    mFar = Ladder(5.0f);
    ASSERT_TRUE(mNear && mFar);
    mP->SetAbilities(Player::ABILITY_LADDER);
  }
  PathComponent* Ladder(float x) { return Path<PathComponent>("ladder", x, -0.3f, {0, 0, 0}, {0, 3, 0}, {0, 0, 1}); }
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
  PathComponent *mNear = nullptr, *mFar = nullptr;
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
    if (c.takes) {
      EXPECT_EQ(mPerson->mpLadder.Get(), mNear);
    }
  }
}

TEST_F(LadderTest, TheLadderJustLeftWaitsHalfASecondAnotherIsTakenAtOnce) {
  ASSERT_EQ(Try(0, {0, 0, -1}), 1);
  StepOff();
  EXPECT_EQ(mP->GetCurrentState(), mP->mStatePerson.mnId);
  EXPECT_EQ(Try(0, {0, 0, -1}, 0.2f), 0) << "same ladder 0.2 s later";
  EXPECT_EQ(Try(0, {0, 0, -1}, 0.2f), 0) << "0.4 s later";
  EXPECT_EQ(Try(5, {0, 0, -1}, 0.0f), 1) << "another ladder at once";
  EXPECT_EQ(mPerson->mpLadder.Get(), mFar);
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

// The stick pushing the hero into the ladder climbs it at the ladder speed
// and holds it at the top; pulling away climbs down.
TEST_F(LadderTest, PushingIntoTheLadderClimbsItToTheTopAndPullingAwayClimbsDown) {
  ASSERT_EQ(Try(0, {0, 0, -1}), 1);
  mP->SwitchToState(mP->mStateLadder.mnId);
  const float speed = mPerson->mpDesc->ladderSpeed;
  const float top = 3.0f - mPerson->mpDesc->ladderAttachOffset[1];  // the feet with the attach point at the top
  // Until the hero, turning to the stick, moves into the ladder.
  auto stepUntilClimbing = [&](int request) {
    for (int i = 0; i < 60 && mPerson->mnLadderClimb != request; i++) Step();
    return mPerson->mnLadderClimb;
  };
  Stick(1, 1.5708f);  // forward: into the ladder
  ASSERT_EQ(stepUntilClimbing(1), 1);
  Step();
  const float start = mPerson->GetPos()->y;
  for (int i = 0; i < 30; i++) Step();
  const float risen = mPerson->GetPos()->y - start;
  EXPECT_GT(risen, speed * 0.5f * 0.7f) << "half a second up, at the ladder speed once under way";
  EXPECT_LE(risen, speed * 0.5f + 0.02f);
  for (int i = 0; i < 120; i++) Step();
  EXPECT_EQ(mPerson->mnMode, PM_LADDER) << "held at the top";
  EXPECT_NEAR(mPerson->GetPos()->y, top, 0.1f);
  EXPECT_NEAR(mPerson->mvVel.y, 0.0f, 0.01f);

  Stick(1, 4.7124f);  // back: away from the ladder
  ASSERT_EQ(stepUntilClimbing(2), 2);
  Step();
  const float high = mPerson->GetPos()->y;
  for (int i = 0; i < 15; i++) Step();
  const float fallen = high - mPerson->GetPos()->y;
  EXPECT_GT(fallen, speed * 0.25f * 0.5f) << "a quarter of a second down";
  EXPECT_LE(fallen, speed * 0.25f + 0.02f);
  EXPECT_EQ(mPerson->mnMode, PM_LADDER);
  Stick(0, 0);
}

// A ledge 4 m long along x at the hero's reach (1.7 m up), its face +z,
// and another one 5 m away along z.
class LedgeTest : public PathStateTest {
 protected:
  void SetUp() override {
    PathStateTest::SetUp();
    if (HasFatalFailure()) return;
    mNear = Ledge(0.0f);
    mFar = Ledge(5.0f);
    ASSERT_TRUE(mNear && mFar);
    mP->SetAbilities(Player::ABILITY_LEDGE | Player::ABILITY_JUMP);
  }
  LedgeComponent* Ledge(float z, float end = 4800) {
    LedgeComponent* l = Path<LedgeComponent>("ledge", 0, z, {-2, 1.7f, 0}, {2, 1.7f, 0}, {0, 1, 0}, end);
    // A ledge keeps the probe box of its Init: the box over the new track.
    if (l) PathTrack_Box(mTracks.back()->track, PathMgr::GetPathRadius(), &l->mBox);
    return l;
  }
  // The person in the air at (x, 0, z), then the ledge try.
  int Try(float x, float z, float dt = 0.1f) {
    mPerson->SwitchMode(PM_AIR);
    mPerson->mvPos = V_t{x, 0, z};
    mPerson->mvVel = V_t{0, 0, 0};
    return mP->mStateLedge.TryLedge(dt);
  }
  bool InLedge() const { return mP->GetCurrentState() == mP->mStateLedge.mnId; }
  void Update(float dt = 0.1f) { PlayerStateLedge::UpdateState(&mP->mStateLedge, &mInput, dt); }
  LedgeComponent *mNear = nullptr, *mFar = nullptr;
};

TEST_F(LedgeTest, AnAirborneHeroWithTheAbilityGrabsTheLedgeAtItsReach) {
  mP->SetAbilities(Player::ABILITY_JUMP);
  EXPECT_EQ(Try(0, 0), 0) << "without the ability";
  EXPECT_FALSE(InLedge());
  mP->SetAbilities(Player::ABILITY_LEDGE);
  EXPECT_EQ(Try(0, 2.5f), 0) << "no ledge in reach";
  ASSERT_EQ(Try(0.5f, 0), 1);
  EXPECT_TRUE(InLedge());
  EXPECT_EQ(mPerson->mnMode, PM_LEDGE);
  const V_t& n = mP->mStateLedge.mvGrabNormal;
  EXPECT_NEAR(n.x, 0, 1e-4f);
  EXPECT_NEAR(fabsf(n.z), 1, 1e-4f);
  EXPECT_NEAR(mP->mStateLedge.mvGrabPosition.x, 0.5f + 0.2f, 0.02f) << "probed half the reach (0.4) ahead, along +x";
  EXPECT_NEAR(mP->mStateLedge.mvGrabPosition.y, 1.7f, 1e-3f);
}

TEST_F(LedgeTest, AGrabNearTheEndIsPulledInByTheBallRadius) {
  const float ball = mPerson->GetBallRadius();
  ASSERT_GT(ball, 0.0f);
  // 4 m of ledge over 4 ticks (the parameter is the distance from the start)
  // and over one tick (as the baker writes a two-key spline): the pull-in is
  // a ball radius in metres either way, and a grab away from the ends stays.
  float z = 10.0f;
  for (float ticks : {4.0f, 1.0f}) {
    SCOPED_TRACE(ticks);
    LedgeComponent* ledge = Ledge(z, ticks);
    ASSERT_TRUE(ledge);
    const struct {
      float x, grabX;
    } kCases[] = {
        {1.7f, 2.0f - ball},    // probe at x 1.9
        {-1.9f, -2.0f + ball},  // probe at x -1.7
        {0.6f, 0.8f},           // probe at x 0.8
    };
    for (const auto& c : kCases) {
      mP->SwitchToState(mP->mStatePerson.mnId);
      ASSERT_EQ(Try(c.x, z), 1) << c.x;
      EXPECT_EQ(mPerson->GetLedge(), ledge);
      EXPECT_NEAR(mP->mStateLedge.mvGrabPosition.x, c.grabX, 0.02f) << c.x;
    }
    z += 10.0f;
  }
}

TEST_F(LedgeTest, OnASlowApproachOnlyAHeroOnTheFaceSideBelowTheSpeedLimitGrabs) {
  mP->SetAbilities(Player::ABILITY_JUMP | 0x200);
  struct Case {
    float z;
    V_t vel;
    int grabs;
  };
  // clang-format off
  const Case cases[] = {
      {0.3f,  {0, 0, 0},    1},
      {0.3f,  {1.5f, -5, 0}, 1},  // only the horizontal speed counts
      {0.05f, {0, 0, 0},    0},   // not 0.1 out from the edge
      {-0.3f, {0, 0, 0},    0},   // behind the ledge
      {0.3f,  {2.5f, 0, 0}, 0},   // faster than "grabspeedlimit"
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    mP->SwitchToState(mP->mStatePerson.mnId);
    mPerson->SwitchMode(PM_IDLE);
    mPerson->mvPos = V_t{0, 1.7f, c.z};  // on top, at the ledge's height
    mPerson->mvVel = c.vel;
    EXPECT_EQ(mP->mStateLedge.TryLedge(0.1f), c.grabs);
    EXPECT_EQ(mPerson->mnMode == PM_LEDGE, c.grabs == 1);
    EXPECT_EQ(mP->mStateLedge.mpLedge.Get() != nullptr, c.grabs == 1) << "a failed check forgets the ledge";
  }
}

TEST_F(LedgeTest, ADropKeepsTheStateAFifthOfASecondAndTheLedgeWaitsHalfASecond) {
  ASSERT_EQ(Try(0, 0), 1);
  mP->Update(&mInput, 0.0f);  // binds the input record
  Pi().pressedZ = 1;
  Stick(1.0f, 4.712f);  // straight down
  Update();
  Pi().pressedZ = 0;
  Stick(0, 0);
  EXPECT_EQ(mPerson->mnMode, PM_AIR);
  Update(0.15f);
  EXPECT_TRUE(InLedge()) << "still dropping";
  Update(0.1f);
  EXPECT_FALSE(InLedge());
  EXPECT_EQ(Try(0, 0, 0.1f), 0) << "the same ledge 0.35 s after the drop";
  EXPECT_EQ(Try(0, 5, 0.0f), 1) << "another ledge at once";
  mP->SwitchToState(mP->mStatePerson.mnId);
  EXPECT_EQ(Try(0, 0, 0.3f), 1) << "the first one again after 0.65 s";
}

// A ledge that keeps the hero hanging on pulls it up onto its top once the
// hang time is over, in a set time when the model has no pull-up move.
TEST_F(LedgeTest, AHangOnLedgePullsTheHeroUpOntoItsTopWithoutAPullUpMove) {
  LedgeSettings hangOn{1, 0, 0, 1, 0.5f};
  AddArchetype("hang_ledge", {P("ledge", (u32)LedgeComponent::TYPE, hangOn)}, false);
  LedgeComponent* l = Path<LedgeComponent>("hang_ledge", 0, 10, {-2, 1.7f, 0}, {2, 1.7f, 0}, {0, 1, 0});
  ASSERT_NE(l, nullptr);
  PathTrack_Box(mTracks.back()->track, PathMgr::GetPathRadius(), &l->mBox);
  ASSERT_EQ(Try(0, 10), 1);
  ASSERT_EQ(mPerson->mnMode, PM_LEDGE);
  for (int i = 0; i < 120 && mPerson->mnMode == PM_LEDGE; i++) Step();
  EXPECT_EQ(mPerson->mnMode, PM_IDLE) << "pulled up within two seconds";
  EXPECT_NEAR(mPerson->GetPos()->y, 1.7f, 0.15f) << "at the ledge's height";
  EXPECT_LT(mPerson->GetPos()->z, 10.0f) << "past the ledge's face, over its top";
}

TEST_F(LedgeTest, ZJumpsOffAndOnlyTheMoveAbilityShimmies) {
  ASSERT_EQ(Try(0, 0), 1);
  mP->Update(&mInput, 0.0f);
  for (u32 move : {0u, 0x400u}) {
    SCOPED_TRACE(move);
    mP->SetAbilities(Player::ABILITY_LEDGE | Player::ABILITY_JUMP | move);
    mPerson->mfLedgeInputAmount = 0;
    Stick(0.8f, 0.0f);
    Update();
    EXPECT_NEAR(mPerson->mfLedgeInputAmount, move ? 0.64f : 0.0f, 1e-5f);
  }
  Stick(0, 0);
  Pi().pressedZ = 1;
  Update();
  Pi().pressedZ = 0;
  EXPECT_EQ(mPerson->mnMode, PM_JUMP);
  ASSERT_FALSE(gCamera->actions.empty());
  EXPECT_EQ(gCamera->actions.back(), 1);
  EXPECT_EQ(mP->mStateLedge.mfRetryTimer, PlayerStateLedge::kLedgeRetry);
}

}  // namespace
}  // namespace playertest
