// The aim camera through the player manager: "setcameramode" 'aim' makes it
// current on the next frame, bound to the aim bone and without a blend, and
// its update runs on the player's person, so the stick tilts its pitch
// inside the pitch band; another mode hands the frame back.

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

}  // namespace
}  // namespace playertest
