// Camera-relative movement and turning: the stick threshold of UpdateAngle,
// its turning and moving phases, the locks that keep the hero still, and
// the camera axes AdjustMovementToCameraView keeps through a camera cut.

#include <cmath>

#include "tests/player/player_fixture.h"

namespace playertest {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;

class PlayerMoveTest : public PlayerWithPersonTest {
 protected:
  void SetUp() override {
    PlayerWithPersonTest::SetUp();
    if (HasFatalFailure()) return;
    mP->mpPlayerInput = &Pi();
    mP->mFrameTime = 0.1f;
    mP->SetAbilities(Player::ABILITY_RUN);
    V_Set(&mP->GetPersonSim()->mvGroundNormal, 0, 1, 0);
  }
  V_t Angle(const V_t& dir) {
    V_t out;
    mP->UpdateAngle(dir, out);
    return out;
  }
  V_t Adjust() {
    V_t out;
    mP->AdjustMovementToCameraView(out);
    return out;
  }
  // A level camera turned by yaw about y: row 2 (sin, 0, cos), row 0 (cos, 0, -sin).
  void Camera(float yaw) {
    gCamera->SetWorld(CameraMtx({cosf(yaw), 0, -sinf(yaw)}, {0, 1, 0}, {sinf(yaw), 0, cosf(yaw)}));
  }
};

TEST_F(PlayerMoveTest, TheStickAtThresholdNeitherTurnsNorMovesJustAboveItTurnsFirst) {
  const V_t dir = {0, 0, 1};  // a quarter turn from facing 0
  Stick(0.15f, 0);
  V_t out = Angle(dir);
  EXPECT_EQ(mP->mFacing, 0.0f);
  EXPECT_EQ(V_LengthSq(&out), 0.0f);
  EXPECT_EQ(mP->GetFlags() & Player::FLAG_MOVING, 0u);

  Stick(0.151f, 0);
  out = Angle(dir);
  EXPECT_NEAR(mP->mFacing, 5.0f * (kPi / 2) * 0.1f, 1e-5f) << "turnspeed x turn x dt";
  EXPECT_EQ(V_LengthSq(&out), 0.0f);
  EXPECT_EQ(mP->GetFlags() & Player::FLAG_MOVING, 0u) << "45 degrees left: above the 35-degree threshold";

  // Turning on until the turn left is under 35 degrees: still no move that frame.
  int frames = 0;
  while (!(mP->GetFlags() & Player::FLAG_MOVING) && frames++ < 10) {
    const float left = kPi / 2 - mP->mFacing;
    out = Angle(dir);
    EXPECT_EQ(V_LengthSq(&out), 0.0f);
    if (mP->GetFlags() & Player::FLAG_MOVING) {
      EXPECT_LT(left, 35.0f * kDeg);
    }
  }
  ASSERT_TRUE(mP->GetFlags() & Player::FLAG_MOVING);
  out = Angle(dir);
  EXPECT_NEAR(out.z, 1.0f, 1e-6f) << "moving: acc x dt reaches full speed";

  // Released: the speed falls by dec x dt along the last move, then stops.
  Stick(0.1f, 0);
  mP->mFrameTime = 0.05f;
  out = Angle(dir);
  EXPECT_NEAR(out.z, 0.5f, 1e-6f);
  out = Angle(dir);
  EXPECT_EQ(out.z, 0.0f);
  EXPECT_EQ(mP->GetFlags() & Player::FLAG_MOVING, 0u);
}

TEST_F(PlayerMoveTest, LocksAndAPendingBeamHoldTheFacingAtThePersons) {
  mP->GetPersonSim()->mfAngle = 0.7f;
  Stick(1.0f, 0);
  const V_t dir = {0, 0, 1};
  const struct {
    u32 flags;
    s16 beamHold;
  } cases[] = {{Player::FLAG_MOVEMENT_LOCKED, 0}, {Player::FLAG_LOCKED_ANY, 0}, {0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    mP->mFacing = 0;
    mP->ClearFlags(~0u);
    mP->SetFlags(c.flags | Player::FLAG_MOVING);
    mP->mBeamHold = c.beamHold;
    const V_t out = Angle(dir);
    EXPECT_EQ(V_LengthSq(&out), 0.0f);
    EXPECT_EQ(mP->mFacing, 0.7f);
    EXPECT_EQ(mP->mBeamHold, 0) << "cleared outside a cut-scene";
  }
}

TEST_F(PlayerMoveTest, ACameraCutKeepsTheOldAxesWhileTheStickIsHeld) {
  Camera(0);
  Stick(0, 0);
  Adjust();  // the first frame only learns the camera
  Adjust();
  Stick(1.0f, 0);  // stick right: along the side axis
  V_t out = Adjust();
  EXPECT_NEAR(out.x, 1.0f, 1e-5f);
  EXPECT_NEAR(out.z, 0.0f, 1e-5f);

  Camera(40 * kDeg);  // a cut: dot 0.77 < 0.8
  out = Adjust();
  EXPECT_EQ(mP->mAngleHold, 1);
  EXPECT_NEAR(out.x, 1.0f, 1e-5f) << "the old axes stay";
  Stick(1.0f, 30 * kDeg);  // a turn of 30 degrees keeps them
  out = Adjust();
  EXPECT_NEAR(out.x, cosf(30 * kDeg), 1e-5f);
  EXPECT_NEAR(out.z, -sinf(30 * kDeg), 1e-5f);

  Stick(1.0f, 50 * kDeg);  // more than 45 degrees: the new axes
  out = Adjust();
  EXPECT_EQ(mP->mAngleHold, 0);
  out = Adjust();
  const float yaw = 40 * kDeg, a = 50 * kDeg;
  EXPECT_NEAR(out.x, -sinf(yaw) * sinf(a) + cosf(yaw) * cosf(a), 1e-5f);
  EXPECT_NEAR(out.z, -cosf(yaw) * sinf(a) - sinf(yaw) * cosf(a), 1e-5f);
}

TEST_F(PlayerMoveTest, TheFirstCameraSeenIsNoCutSoAStickHeldFromTheStartMoves) {
  Camera(0);
  Stick(1.0f, 0);
  const V_t out = Adjust();
  EXPECT_EQ(mP->mAngleHold, 0);
  EXPECT_NEAR(out.x, 1.0f, 1e-5f);
}

TEST_F(PlayerMoveTest, ANearlyReleasedStickTakesTheNewAxes) {
  Camera(0);
  Stick(0, 0);
  Adjust();
  Adjust();
  Stick(1.0f, 0);
  Adjust();
  Camera(40 * kDeg);
  Adjust();
  ASSERT_EQ(mP->mAngleHold, 1);
  Stick(0.31f, 0);  // squared 0.096 < 0.1
  Adjust();
  EXPECT_EQ(mP->mAngleHold, 0);
  const V_t out = Adjust();
  EXPECT_NEAR(out.x, cosf(40 * kDeg) * 0.31f * 0.31f, 1e-5f);
}

TEST_F(PlayerMoveTest, ACameraLookingStraightDownUsesMinusRowOne) {
  // Row 2 straight up (y > 0.99): forward comes from row 1.
  gCamera->SetWorld(CameraMtx({1, 0, 0}, {0, 0, -1}, {0, 1, 0}));
  Stick(0, 0);
  Adjust();
  Adjust();
  EXPECT_EQ(mP->mMoveForward.z, 1.0f);
  EXPECT_EQ(mP->mMoveForward.y, 0.0f);
  Stick(1.0f, kPi / 2);  // stick up: toward the top of the screen, the camera's up row
  const V_t out = Adjust();
  EXPECT_NEAR(out.z, -1.0f, 1e-5f);
}

TEST_F(PlayerMoveTest, WithoutRunTheSpeedStaysUnderTheWalkLimitAndFollowsTheGround) {
  Camera(0);
  Stick(0, 0);
  Adjust();
  Adjust();
  mP->SetAbilities(0);
  Stick(1.0f, 0);
  V_t out = Adjust();
  const float walk = mP->GetPersonSim()->mpDesc->runFwdThreshold - 0.01f;
  EXPECT_NEAR(V_Length(&out), walk, 1e-5f);

  // On a slope the move lies in the ground plane at the same length.
  const float s = sinf(0.3f), c = cosf(0.3f);
  V_Set(&mP->GetPersonSim()->mvGroundNormal, -s, c, 0);
  out = Adjust();
  EXPECT_NEAR(V_Length(&out), walk, 1e-5f);
  EXPECT_NEAR(V_Dot(&out, &mP->GetPersonSim()->mvGroundNormal), 0.0f, 1e-5f);
  EXPECT_GT(out.y, 0.0f) << "uphill";
}

}  // namespace
}  // namespace playertest
