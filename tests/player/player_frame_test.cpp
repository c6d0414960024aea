// The rest of the frame step: the right-hand weapon told once when enemies
// come near and once when they leave, the edge-clearing frames, the
// one-frame stop request, the wall-jump request and the MINUS long hold.

#include "tests/player/player_fixture.h"

namespace playertest {
namespace {

// Sets a flag, counter or input field by hand, runs one or more player frames and checks what
// remains on the player, its person and the input record. Step advances the world and the person
// before the player; the wall-jump test calls Update alone, so the mode it sets is still there
// when the player reads it. The two constants are message ids that Count looks for among the
// messages the probe has recorded.
constexpr int kEnemiesNear = (int)0x3EAF1997;
constexpr int kEnemiesGone = (int)0x32432B21;

class PlayerFrameTest : public PlayerWithPersonTest {
 protected:
  static int Count(int msg) {
    int n = 0;
    for (int m : gProbeMessages) n += m == msg;
    return n;
  }
};

TEST_F(PlayerFrameTest, TheRightHandWeaponHearsOnceWhenEnemiesComeAndOnceWhenTheyGo) {
  Step();
  ComponentContainer* weapon = Make("bodyfx", kIdentity, 7);
  ASSERT_NE(weapon, nullptr);
  weapon->Lock();
  mP->GetPersonSim()->SetWeapon(WEAPON_RIGHTHAND, weapon, 0);
  // Drops whatever was recorded while the weapon was made and equipped.
  gProbeMessages.clear();

  // gClear is the answer of the fixture's link for the clearance check; 0 means enemies are near.
  gClear = 0;
  Step();
  // The answer is unchanged, so mWeaponAlert must hold back a second message.
  Step();
  EXPECT_EQ(Count(kEnemiesNear), 1);
  EXPECT_EQ(mP->mWeaponAlert, 1);
  gClear = 1;
  Step();
  Step();
  EXPECT_EQ(Count(kEnemiesGone), 1);
  EXPECT_EQ(Count(kEnemiesNear), 1);
  EXPECT_EQ(mP->mWeaponAlert, 0);
}

TEST_F(PlayerFrameTest, EdgeClearingFramesDropThePressedEdgesAndCountDown) {
  mP->mEdgeClearFrames = 2;
  // The counter goes 2, 1, 0: frames 0 and 1 lose their edges and frame 2 keeps them.
  for (int frame = 0; frame < 3; frame++) {
    mInput.pressed = 0x10;
    mInput.released = 0x20;
    Step();
    EXPECT_EQ(mInput.pressed, frame < 2 ? 0u : 0x10u) << frame;
    EXPECT_EQ(mInput.released, frame < 2 ? 0u : 0x20u) << frame;
  }
  EXPECT_EQ(mP->mEdgeClearFrames, 0);
}

TEST_F(PlayerFrameTest, AStopRequestStopsThePersonForOneFrameAndIsCleared) {
  mP->SetAbilities(Player::ABILITY_RUN);
  Stick(1.0f, 0);
  for (int i = 0; i < 10; i++) Step(0.1f);
  ASSERT_GT(V_LengthSq(&mP->mPersonMove), 0.0f) << "running";
  mP->SetFlags(Player::FLAG_STOP_MOVE);
  Step(0.1f);
  // mPersonMove is worked out before the stop, which zeroes only the direction given to the
  // person.
  EXPECT_GT(V_LengthSq(&mP->mPersonMove), 0.0f) << "the move is kept before the stop";
  EXPECT_EQ(V_LengthSq(&mP->GetPersonSim()->mvMoveDir), 0.0f);
  EXPECT_FALSE(mP->GetFlags() & Player::FLAG_STOP_MOVE);
}

TEST_F(PlayerFrameTest, ZDuringAWallJumpAsksForTheJumpOnlyWithTheAbility) {
  PersonSim* person = mP->GetPersonSim();
  for (u32 abilities : {0u, Player::ABILITY_WALLJUMP}) {
    SCOPED_TRACE(abilities);
    mP->SetAbilities(abilities);
    person->SetDoWallJump(0);
    person->mnMode = PM_WALLJUMP;  // held there for the frame
    Pi().pressedZ = 1;
    mP->Update(&mInput, 1.0f / 60.0f);
    EXPECT_EQ(person->mbWallJumpGo, abilities ? 1 : 0);
    person->mnMode = PM_IDLE;
  }
}

TEST_F(PlayerFrameTest, TheMinusLongHoldLocksMovementAndHoldsTheGlide) {
  Pi().minusLongHold = 1;
  Step();
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_MINUS_HOLD);
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_LOCKED_ANY);
  EXPECT_EQ(mP->GetPersonSim()->mbGlideHold, 1);
  Step();
  // Checked a frame later, since the input lock follows from the lock set in the first frame.
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_INPUT_LOCKED);
  Pi().minusLongHold = 0;
  Step();
  EXPECT_FALSE(mP->GetFlags() & (Player::FLAG_MINUS_HOLD | Player::FLAG_LOCKED_ANY));
  EXPECT_EQ(mP->GetPersonSim()->mbGlideHold, 0);
}

}  // namespace
}  // namespace playertest
