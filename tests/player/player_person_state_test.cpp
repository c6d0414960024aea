// The Person state: locks that keep every action but movement from being
// tried, the jump telling the active camera, the MINUS tap re-centring every
// camera but the fixed one, the random idle's timing, and the overlay's
// user bit making the hero ignore damage.

#include "player/camerafixed.h"
#include "tests/player/player_fixture.h"
#include "ui/overlay.h"

namespace playertest {
namespace {

class PersonStateTest : public PlayerWithPersonTest {
 protected:
  void SetUp() override {
    PlayerWithPersonTest::SetUp();
    if (HasFatalFailure()) return;
    Floor();
    for (int i = 0; i < 5; i++) Step();  // settle on the floor
  }
};

TEST_F(PersonStateTest, AJumpWithTheAbilityTellsTheActiveCamera) {
  mP->SetAbilities(Player::ABILITY_JUMP);
  Pi().pressedZ = 1;
  Step();
  EXPECT_EQ(mP->GetPersonSim()->mnMode, PM_JUMP);
  ASSERT_EQ(gCamera->actions.size(), 1u);
  EXPECT_EQ(gCamera->actions[0], 1);
}

TEST_F(PersonStateTest, WhileLockedNoJumpIsTriedButTheStickStillTurns) {
  mP->SetAbilities(Player::ABILITY_JUMP | Player::ABILITY_RUN);
  for (u32 lock : {Player::FLAG_MOVEMENT_LOCKED, 0u}) {
    SCOPED_TRACE(lock);
    mP->ClearFlags(Player::FLAG_MOVEMENT_LOCKED);
    mP->SetFlags(lock);
    Pi().pressedZ = 0;
    Step();  // 0x10 follows 0x20 at the frame's step 5
    Pi().pressedZ = 1;
    Stick(1.0f, 0);
    Step();
    EXPECT_EQ(gCamera->actions.empty(), lock != 0);
    EXPECT_EQ(mP->GetPersonSim()->mnMode == PM_JUMP, lock == 0);
    if (lock) {
      EXPECT_TRUE(mP->GetFlags() & Player::FLAG_INPUT_LOCKED);
      EXPECT_EQ(mP->mFacing, mP->GetPersonSim()->mfAngle) << "0x10/0x20: UpdateAngle gives no move";
      EXPECT_EQ(V_LengthSq(&mP->mPersonMove), 0.0f);
    }
  }
}

TEST_F(PersonStateTest, AMinusTapRecentresEveryCameraButTheFixedOne) {
  Pi().minusTap = 1;
  Step();
  ASSERT_EQ(gCamera->resets.size(), 1u);
  EXPECT_EQ(gCamera->resets[0], 1);

  gCamera->mTypeId = CameraFixed::TYPE;
  Step();
  EXPECT_EQ(gCamera->resets.size(), 1u);

  gCamera->mTypeId = TestCamera::TYPE;
  mP->SetFlags(Player::FLAG_MOVEMENT_LOCKED);
  Step();
  EXPECT_EQ(gCamera->resets.size(), 1u) << "locked: not tried";
}

TEST_F(PersonStateTest, TheRandomIdlePlaysAfterBaseTimePlusAShareOfTheVariance) {
  // "basetime" 2, "variance" 1: never before 2 s, always by 3 s.
  Pi().idle = 1;
  ASSERT_EQ(mP->GetPersonSim()->mnMode, PM_IDLE);
  float played = -1.0f, t = 0.0f;
  for (int i = 0; i < 40 && played < 0.0f; i++) {
    t += 0.1f;
    Step(0.1f);
    if (mP->mIdleTimer == 0.0f) played = t;
  }
  EXPECT_GT(played, 2.0f);
  EXPECT_LE(played, 3.0f + 1e-4f);

  // Not idle: the timer stays at 0.
  Pi().idle = 0;
  Step(0.5f);
  EXPECT_EQ(mP->mIdleTimer, 0.0f);
}

TEST_F(PersonStateTest, TheOverlaysUserBitMakesThePersonIgnoreDamage) {
  ASSERT_TRUE(Overlay::Create(nullptr));
  Overlay::mpOverlay->SetUserBits(0x2);
  mPlayer.reset();
  Player* p = NewPlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->GetPersonSim()->TstFlag(LO_INVULNERABLE));
  Step();
  EXPECT_TRUE(p->GetPersonSim()->TstFlag(LO_INVULNERABLE));
  Overlay::mpOverlay->SetUserBits(0);
  Step();
  EXPECT_FALSE(p->GetPersonSim()->TstFlag(LO_INVULNERABLE));
  mPlayer.reset();
  Overlay::Destroy();
}

}  // namespace
}  // namespace playertest
