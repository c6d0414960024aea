// "Back to the start" in the proving ground, in-process on the baked
// sample disc: the front end's transition (its world's start marker, its
// callback) flushes every agent, and the mission's mission_transitioned
// makes its gunners again; while they are gone the script holds none of
// their weapons.

#include <string>

#include "ai/aispatialmgr.h"
#include "core/crc32.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "tests/tools/disc_flow_fixture.h"

namespace {

// The front end's own steps after the fade: the marker of the mission's
// world, then the transition with its callback.
const char kBackScript[] =
    "function transitiontest_back()\n"
    "  pause_start = pause_start_marker()\n"
    "  pause_back_faded()\n"
    "end\n";

class DiscTransitionTest : public DiscFlowFixture {
 protected:
  DiscTransitionTest() : DiscFlowFixture("transition-nand") {}
  static unsigned H(const char* name) { return Keystone::Crc32(name).Value(); }
  static bool LaserHeld() {
    const VM::VarType* v = VM::GetVar(H("m02_laser"));
    return v && VM::IsTable(v);
  }
  // From power-on into the running proving ground: the world select's
  // second world.
  void EnterProvingGround() {
    Start();
    for (int n = 0; n < 6000 && !(Root() && Root()->root && f.mState == 25); n++)
      Frame(n % 90 == 0 ? INPUT_BUTTON_A : 0);
    ASSERT_EQ(f.mState, 25u);
    const u32 steps[] = {INPUT_BUTTON_1, INPUT_BUTTON_DOWN, INPUT_BUTTON_A};
    for (int n = 0; n < 600 && f.mState == 25; n++) Frame(n % 20 == 0 && n / 20 < 3 ? steps[n / 20] : 0);
    ASSERT_TRUE(RunTo(7, 3000)) << "in state " << f.mState;
  }
};

TEST_F(DiscTransitionTest, TheProvingGroundsGunnersComeBackAfterBackToTheStart) {
  EnterProvingGround();
  if (HasFatalFailure()) return;
  for (int n = 0; n < 300; n++) Frame();
  ASSERT_NE(AiSpatialMgr::FindAi((int)H("pg_laser_post")), nullptr) << "the laser gunner is made";
  ASSERT_TRUE(LaserHeld());

  ASSERT_EQ(1, DScriptMgr::LoadScript(kBackScript, (int)sizeof kBackScript - 1, "transitiontest.ds"));
  HostScriptCall().Call(H("transitiontest_back"));
  ASSERT_TRUE(RunTo(ROZida::STATE_TRANSITION, 10));
  Frame();
  EXPECT_EQ(AiSpatialMgr::FindAi((int)H("pg_laser_post")), nullptr) << "the transition's flush takes it";
  EXPECT_FALSE(LaserHeld()) << "its weapon is let go with it";
  ASSERT_TRUE(RunTo(ROZida::STATE_RUN, 600));
  for (int n = 0; n < 300; n++) Frame();
  for (const char* post : {"pg_rocketeer_post", "pg_flamer_post", "pg_laser_post", "pg_target_post"})
    EXPECT_NE(AiSpatialMgr::FindAi((int)H(post)), nullptr) << post << " is made again";
  EXPECT_TRUE(LaserHeld()) << "the script holds the new gunner's weapon";
}

}  // namespace
