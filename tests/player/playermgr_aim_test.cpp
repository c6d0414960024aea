// The aim camera through the player manager: "setcameramode" 'aim' makes it
// current on the next frame, bound to the aim bone and without a blend, and
// its update runs on the player's person, so the stick tilts its pitch
// inside the pitch band; another mode hands the frame back; a camera reset
// (the minus button) while it is current puts it back to its reset pose.

#include <cmath>
#include <cstring>
#include <string>

#include "player/cameraaim.h"
#include "script/dscriptmgr.h"
#include "tests/player/playermgr_person_fixture.h"

namespace playertest {
namespace {

constexpr float kAimDt = 1.0f / 60.0f;

class PlayerMgrAimTest : public PlayerMgrPersonTest {
 protected:
  static void Run(int frames) {
    for (int i = 0; i < frames; i++) {
      Frame(kAimDt);
      PlayerMgr::GetPersonSim(0)->Update(kAimDt);
      PlayerMgr::Update(kAimDt);
    }
  }
  static void SetMode(const char* mode) {
    const std::string source = std::string("function setmode() playermgr:setcameramode('") + mode + "') end\n";
    ASSERT_EQ(DScriptMgr::LoadScript(source.data(), (int)source.size(), "test/scripts/aim.ds"), 1);
    VM::SetNil(0);
    VM::Call(H("setmode"), 1, 0, 0);
  }
};

TEST_F(PlayerMgrAimTest, AimModeMakesTheAimCameraCurrentAndTheStickTiltsItsPitchInsideTheBand) {
  auto* aim = static_cast<CameraAim*>(PlayerMgr::GetCamera(PlayerMgr::CAMERA_AIM));
  BaseCamera* follow = PlayerMgr::GetCamera(PlayerMgr::CAMERA_FOLLOW);
  ASSERT_NE(aim, nullptr);
  Run(2);
  ASSERT_EQ(PlayerMgr::GetBaseCamera(), follow);
  aim->mPitch = 1.5f;  // a blend would reset it to a quarter turn
  SetMode("aim");
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), follow) << "a request until the next frame";
  Run(1);
  ASSERT_EQ(PlayerMgr::GetBaseCamera(), aim);
  EXPECT_EQ(aim->mBoneId, 33);
  EXPECT_FLOAT_EQ(aim->mPitch, 1.5f) << "no blend, and no stick yet";

  // Stick down: the pitch grows at "pitchspeed" per second of full input
  // until the band's top; stick up brings it down to the band's floor.
  ASSERT_NE(PlayerMgr::GetPlayerInput(0), nullptr);
  PlayerInput& in = *PlayerMgr::GetPlayerInput(0);
  in.stickY = 1.0f;
  Run(1);
  const float step = kAimDt * aim->mpAimDesc->pitchSpeed;
  EXPECT_NEAR(aim->mPitch, 1.5f + step, 1e-5f);
  Run(600);
  EXPECT_FLOAT_EQ(aim->mPitch, aim->mMaxPitch);
  EXPECT_FLOAT_EQ(aim->GetCamera()->cam.angleXZ, aim->mMaxPitch);
  in.stickY = -1.0f;
  Run(600);
  EXPECT_FLOAT_EQ(aim->mPitch, aim->mMinPitch);
  in.stickY = 0.0f;

  SetMode("ballnchaincam");
  Run(1);
  EXPECT_EQ(PlayerMgr::GetBaseCamera(), follow);
  EXPECT_EQ(aim->mBoneId, 0) << "the aim bone let go";
}

// The minus button resets the current camera: the aim camera's next frame
// is its reset pose (level pitch, no turn lift, the right shoulder, no bone),
// whatever the stick and the limits had made of it.
TEST_F(PlayerMgrAimTest, AResetWhileTheAimCameraIsCurrentGivesItsResetPoseOnTheNextFrame) {
  auto* aim = static_cast<CameraAim*>(PlayerMgr::GetCamera(PlayerMgr::CAMERA_AIM));
  ASSERT_NE(aim, nullptr);
  Run(2);
  SetMode("aim");
  Run(1);
  ASSERT_EQ(PlayerMgr::GetBaseCamera(), aim);
  ASSERT_NE(PlayerMgr::GetPlayerInput(0), nullptr);
  PlayerInput& in = *PlayerMgr::GetPlayerInput(0);
  aim->SetCameraAimLimits(1.0f, 2.0f, 0.5f, 0.5f);
  in.stickX = 1.0f;
  in.stickY = 1.0f;
  Run(120);
  aim->mSide = -1;
  ASSERT_EQ(aim->mTurnDir, 1);
  ASSERT_FLOAT_EQ(aim->mPitch, 2.0f);
  ASSERT_FLOAT_EQ(aim->mYawOffset, 0.5f);
  ASSERT_NE(aim->mBoneId, 0);
  in.stickX = in.stickY = 0.0f;
  in.minusTap = 1;
  Run(1);
  in.minusTap = 0;
  Run(1);
  ASSERT_EQ(PlayerMgr::GetBaseCamera(), aim) << "the reset keeps the camera";
  EXPECT_FLOAT_EQ(aim->mPitch, 1.5707964f) << "level";
  EXPECT_FLOAT_EQ(aim->GetCamera()->cam.angleXZ, 1.5707964f);
  EXPECT_EQ(aim->mTurnDir, 0);
  EXPECT_EQ(aim->mSide, 1);
  EXPECT_EQ(aim->mBoneId, 0) << "the reset lets go of the aim bone";
  EXPECT_FLOAT_EQ(aim->mYawOffset, 0.0f);
  const float facing = PlayerMgr::GetPersonSim(0)->mfAngle;
  EXPECT_NEAR(aim->mBaseYaw, facing < 0 ? facing + 6.2831853f : facing, 1e-5f);
}

}  // namespace
}  // namespace playertest
