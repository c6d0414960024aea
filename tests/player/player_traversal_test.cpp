// The traversal states: the glide held by Z and what ends it.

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

}  // namespace
}  // namespace playertest
