// The mission states that only a script or the streamed city enters,
// in-process through the game flow on the baked sample disc: a script's
// "dotransition" moves the hero to another marker (state 12) and calls its
// function back, which fails the mission, and the mission restarts after
// the fade (13, 14, then 5); streaming that cannot keep up (the city's
// callback, 8) shows the status script's notice over the world and removes
// it when the data has come. A frame of each is drawn and saved (in the
// test's scratch folders "flowstates-transition", "-restart" and
// "-badstreaming").

#include <string>
#include <vector>

#include "core/crc32.h"
#include "script/dscriptmgr.h"
#include "tests/tools/disc_flow_fixture.h"
#include "ui/overlay.h"
#include "ui/textelement.h"

namespace {

// What a level's script would do: move the hero to the checkpoint's marker,
// and once there, fail the mission.
const char kFlowScript[] =
    "function flowtest_move()\n"
    "  world:dotransition('checkpoint_sample', flowtest_moved)\n"
    "end\n"
    "function flowtest_moved()\n"
    "  missionmgr:getcurrentmission():fail()\n"
    "end\n";

class DiscFlowStatesTest : public DiscFlowFixture {
 protected:
  DiscFlowStatesTest() : DiscFlowFixture("flowstates-nand") {}
  // One frame drawn and saved as frame.png in the test's scratch folder flowstates-NAME; its
  // pixels (GX_EFB_WIDTH x GX_EFB_HEIGHT, from the top).
  std::vector<u8> SavedFrame(const std::string& name) {
    std::vector<u8> efb = DrawnFrame();
    const std::string path = Test_TempDir(("flowstates-" + name).c_str()) + "/frame.png";
    EXPECT_TRUE(GXHostWritePNG(path.c_str(), efb.data(), GX_EFB_WIDTH, GX_EFB_HEIGHT)) << path;
    return efb;
  }
  static std::vector<std::string> LastLayerTexts() { return LayerTexts(Overlay::NUM_LAYERS - 1); }
};

TEST_F(DiscFlowStatesTest, ATransitionMovesTheHeroAndAFailedMissionRestarts) {
  EnterMission();
  if (HasFatalFailure()) return;
  ASSERT_EQ(1, DScriptMgr::LoadScript(kFlowScript, (int)sizeof kFlowScript - 1, "flowtest.ds"));
  DScriptMgr::Call(Keystone::Crc32("flowtest_move").Value(), 0, -1);
  // The states in the order they are first entered.
  std::vector<unsigned> seen = {f.mState};
  for (int n = 0; n < 1500 && !(seen.size() > 5 && f.mState == ROZida::STATE_RUN); n++) {
    Frame();
    if (seen.back() == f.mState) continue;
    seen.push_back(f.mState);
    if (f.mState == ROZida::STATE_TRANSITION) SavedFrame("transition");
    if (f.mState == ROZida::STATE_RESTART_MISSION) SavedFrame("restart");
  }
  const std::vector<unsigned> expected = {ROZida::STATE_RUN,         ROZida::STATE_TRANSITION,
                                          ROZida::STATE_RUN,         ROZida::STATE_RESTART_MISSION,
                                          ROZida::STATE_RESTART_NOW, ROZida::STATE_START_MISSION};
  ASSERT_GE(seen.size(), expected.size());
  EXPECT_EQ(std::vector<unsigned>(seen.begin(), seen.begin() + (long)expected.size()), expected);
  EXPECT_EQ(f.mState, ROZida::STATE_RUN) << "the mission runs again";
}

TEST_F(DiscFlowStatesTest, BadStreamingShowsANoticeUntilTheDataHasCome) {
  EnterMission();
  if (HasFatalFailure()) return;
  for (int n = 0; n < 30; n++) Frame();
  ROZida::OnBadStreamingCB(1, &f);
  EXPECT_EQ(f.mState, ROZida::STATE_BAD_STREAMING);
  const std::vector<u8> rgba = SavedFrame("badstreaming");
  EXPECT_EQ(LastLayerTexts(), std::vector<std::string>{"Reading the disc, please wait..."});
  // The notice's panel across the middle of the 640 x 480 frame (bluish),
  // the world above it.
  auto bluish = [&](u32 x, u32 y) {
    const u8* p = &rgba[(y * GX_EFB_WIDTH + x) * 4];
    return p[2] > p[0] + 40 && p[2] > p[1] + 30;
  };
  if (rgba.size() == (size_t)GX_EFB_WIDTH * GX_EFB_HEIGHT * 4) {
    EXPECT_TRUE(bluish(60, 480 - 240)) << "the panel";
    EXPECT_FALSE(bluish(320, 480 - 40)) << "the world below the panel";
  }
  EXPECT_GT(Overlay::mpOverlay->GetSystemConditions(), 0);
  ROZida::OnBadStreamingCB(0, &f);
  Frame();
  EXPECT_EQ(f.mState, ROZida::STATE_RUN);
  EXPECT_TRUE(LastLayerTexts().empty()) << "the notice is removed";
  EXPECT_EQ(Overlay::mpOverlay->GetSystemConditions(), 0);
}

}  // namespace
