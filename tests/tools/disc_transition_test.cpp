// "Back to the start" in the proving ground, in-process on the baked
// sample disc: the front end's transition (its world's start marker, its
// callback) flushes every agent, and the mission's mission_transitioned
// makes its gunners again; while they are gone the script holds none of
// their weapons. Whatever camera the mission had made current or set, the
// hero stands at the start behind the follow camera as made when the pause
// menu's row moves him; a script's own transition leaves its cut-scene and
// its cameras going. A start marker the front end's list misspells is named
// as the list wrote it.

#include <algorithm>
#include <string>
#include <vector>

#include "ai/aispatialmgr.h"
#include "character/personsim.h"
#include "core/crc32.h"
#include "player/ballnchaincamera.h"
#include "player/cutscenecomponent.h"
#include "player/cutsceneingamemgr.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "tests/tools/baked_disc.h"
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
  // Runs a line of script in the mission's world.
  static void Script(const std::string& text) {
    static int n = 0;
    const std::string fn = "transitiontest_do" + std::to_string(++n);
    const std::string src = "function " + fn + "()\n  " + text + "\nend\n";
    ASSERT_EQ(1, DScriptMgr::LoadScript(src.c_str(), (int)src.size(), "transitiontest_do.ds"));
    HostScriptCall().Call(H(fn.c_str()));
  }
  // "Back to the start" picked from the pause menu as a player picks it (1,
  // DOWN three times, A), the script line atPick run as A is pressed; run
  // to the mission running again.
  bool BackToTheStart(const std::string& atPick = "") {
    // 1 pauses once pausing is allowed again (the last pick's fade-in over).
    for (int n = 0; n < 120 && f.mState != ROZida::STATE_PAUSE; n++) Frame(n % 2 ? 0 : INPUT_BUTTON_1);
    if (f.mState != ROZida::STATE_PAUSE) return false;
    for (int n = 0; n < 29; n++) Frame();
    for (int k = 0; k < 3; k++) {
      Frame(INPUT_BUTTON_DOWN);
      for (int n = 0; n < 19; n++) Frame();
    }
    if (!atPick.empty()) Script(atPick);
    Frame(INPUT_BUTTON_A);
    return RunTo(ROZida::STATE_TRANSITION, 60) && RunTo(ROZida::STATE_RUN, 600);
  }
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

// The baked front end's world_start_markers giving the proving ground a
// marker it lacks (the compiled image edited: the name constant's word in
// the code, and its text and word after the functions): "Back to the
// start" leaves the hero where he stands, with one line naming the marker
// as the list wrote it and the list.
TEST_F(DiscTransitionTest, AStartMarkerTheWorldLacksIsNamedAsTheFrontEndWroteIt) {
  const char* const path = "global/scripts/frontend.ds";
  std::vector<u8> image = Test_ReadFile(BakedDisc() + "/" + path);
  ASSERT_GE(image.size(), 8u);
  ASSERT_EQ(ReadBE32(image.data()), DScriptMgr::IMAGE_MAGIC) << "shipped compiled";
  const std::string from = "start_proving", to = "Start_Provinx";  // one length: the words keep their places
  int words = 0, texts = 0;
  for (size_t at = 0; at + 4 <= image.size(); at += 4)
    if (ReadBE32(&image[at]) == H(from.c_str())) {
      WriteBE32(&image[at], H(to.c_str()));
      words++;
    }
  for (auto at = std::search(image.begin(), image.end(), from.begin(), from.end()); at != image.end();
       at = std::search(at, image.end(), from.begin(), from.end())) {
    at = std::copy(to.begin(), to.end(), at);
    texts++;
  }
  ASSERT_EQ(words, 2) << "the constant's word in the code and in the texts";
  ASSERT_EQ(texts, 1);
  dir = BakedDisc_Copy("transition-marker", {{path, image}});
  ASSERT_FALSE(dir.empty());
  EnterProvingGround();
  if (HasFatalFailure()) return;
  for (int n = 0; n < 120; n++) Frame();
  ASSERT_NE(PlayerMgr::GetPos(0), nullptr);
  const V_t stood = *PlayerMgr::GetPos(0);
  testing::internal::CaptureStderr();
  const bool back = BackToTheStart();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(back) << "in state " << f.mState;
  EXPECT_EQ(1, Count(log,
                     "Data: Error, the front end's world_start_markers (the pause menu's \"Back to the "
                     "start\") names the marker 'Start_Provinx', which is not on the disc\n"))
      << log;
  const V_t* hero = PlayerMgr::GetPos(0);
  ASSERT_NE(hero, nullptr);
  EXPECT_NEAR(hero->x, stood.x, 0.5f) << "not moved";
  EXPECT_NEAR(hero->z, stood.z, 0.5f);
}

// Each camera a script can make current or set, then "Back to the start":
// the follow camera is current, as made (its own desc, unlocked, no shake),
// behind the hero at the start marker's facing (north), and no cut-scene's
// camera is shown; the hero is at the marker. One mission for the table.
TEST_F(DiscTransitionTest, BackToTheStartGivesThePlayersFollowCameraWhateverTheMissionHad) {
  EnterProvingGround();
  if (HasFatalFailure()) return;
  for (int n = 0; n < 120; n++) Frame();
  auto* follow = static_cast<BallNChainCamera*>(PlayerMgr::GetCamera(PlayerMgr::CAMERA_FOLLOW));
  ASSERT_NE(follow, nullptr);
  const BallNChainCamDesc* own = follow->mpBNCDesc;
  struct Case {
    const char* what;
    const char* script;
    int frames;  // frames played between the script and the pick
  };
  const Case cases[] = {
      {"the rail camera", "playermgr:setcameramode('railcam')", 2},
      {"the fixed camera", "playermgr:setcameramode('fixedcam')", 2},
      {"the aim camera", "playermgr:setcameramode('aim')", 2},
      {"the far follow camera", "playermgr:ballnchaincam():changedesc('ballnchaincamera_far')", 30},
      {"a locked, shaking rail camera",
       "playermgr:setcameramode('railcam') playermgr:railcam():suppressblending()", 2},
      {"a switch asked for as the row is picked", "playermgr:setcameramode('fixedcam')", 0},
      {"the cut-scene's cameras", "cutscene_play(world:obj('pg_scene'))", 90},
      {"the first-person look", "playermgr:player():person():firstperson(1, 180)", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.frames) Script(c.script);
    if (HasFatalFailure()) return;
    for (int n = 0; n < c.frames; n++) Frame();
    if (std::string(c.what).find("locked") != std::string::npos) {
      Script("playermgr:lockcamera() playermgr:camerashake(1, 30)");
      Frame();
      ASSERT_EQ(PlayerMgr::GetBaseCamera(), PlayerMgr::GetCamera(PlayerMgr::CAMERA_RAIL));
      ASSERT_TRUE(PlayerMgr::GetBaseCamera()->mLocked);
    }
    if (std::string(c.what).find("cut-scene") != std::string::npos) {
      ASSERT_TRUE(CutSceneInGameMgr::IsPlaying());
      ASSERT_NE(f.GetCamera(), PlayerMgr::GetMeadowCamera()) << "the scene's camera shows";
    }
    if (std::string(c.what).find("first-person") != std::string::npos) {
      ASSERT_NE(PlayerMgr::GetPersonSim(0), nullptr);
      ASSERT_EQ(PlayerMgr::GetPersonSim(0)->mnMode, PM_FIRSTPERSON);
    }
    ASSERT_TRUE(BackToTheStart(c.frames ? "" : c.script)) << "in state " << f.mState;
    for (int n = 0; n < 3; n++) Frame();
    EXPECT_EQ(PlayerMgr::GetBaseCamera(), follow);
    EXPECT_EQ(f.GetCamera(), PlayerMgr::GetMeadowCamera()) << "no cut-scene's camera";
    EXPECT_FALSE(CutSceneInGameMgr::IsPlaying());
    ASSERT_NE(PlayerMgr::GetPersonSim(0), nullptr);
    EXPECT_NE(PlayerMgr::GetPersonSim(0)->mnMode, PM_FIRSTPERSON);
    EXPECT_EQ(follow->mpBNCDesc, own);
    EXPECT_FALSE(follow->mLocked);
    EXPECT_FALSE(follow->mShakeTime > 0.0f);
    const V_t* hero = PlayerMgr::GetPos(0);
    ASSERT_NE(hero, nullptr);
    EXPECT_NEAR(hero->x, 24.0f, 0.1f);
    EXPECT_NEAR(hero->z, 3.0f, 0.1f);
    EXPECT_NEAR(follow->mShownEye.x, hero->x, 0.5f) << "behind the hero";
    EXPECT_LT(follow->mShownEye.z, hero->z - 4.0f) << "south of the hero, who faces north";
  }
}

// A script's own transition (the mission's, not the pause menu's row) while
// its cut-scene plays, or while its fixed camera is current: the hero is
// moved to the marker, and the scene plays on through its own cameras, or
// the fixed camera stays current.
TEST_F(DiscTransitionTest, AScriptsOwnTransitionLeavesItsSceneAndItsCamerasGoing) {
  EnterProvingGround();
  if (HasFatalFailure()) return;
  for (int n = 0; n < 120; n++) Frame();
  struct Case {
    const char* what;
    const char* script;
    bool scene;
  };
  const Case cases[] = {{"the cut-scene", "cutscene_play(world:obj('pg_scene'))", true},
                        {"the fixed camera", "playermgr:setcameramode('fixedcam')", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script(c.script);
    if (HasFatalFailure()) return;
    for (int n = 0; n < 90; n++) Frame();
    BaseCamera* before = PlayerMgr::GetBaseCamera();
    if (c.scene) {
      ASSERT_TRUE(CutSceneInGameMgr::IsPlaying());
      ASSERT_NE(f.GetCamera(), PlayerMgr::GetMeadowCamera()) << "the scene's camera shows";
    } else {
      ASSERT_EQ(before, PlayerMgr::GetCamera(PlayerMgr::CAMERA_FIXED));
    }
    Script("world:dotransition('start_proving', nil)");
    ASSERT_TRUE(RunTo(ROZida::STATE_TRANSITION, 10));
    ASSERT_TRUE(RunTo(ROZida::STATE_RUN, 600));
    Frame();
    const V_t* hero = PlayerMgr::GetPos(0);
    ASSERT_NE(hero, nullptr);
    EXPECT_NEAR(hero->x, 24.0f, 0.1f) << "moved to the marker";
    EXPECT_NEAR(hero->z, 3.0f, 0.1f);
    EXPECT_EQ(PlayerMgr::GetBaseCamera(), before) << "the mission's camera stays current";
    if (c.scene) {
      EXPECT_TRUE(CutSceneInGameMgr::IsPlaying()) << "the scene plays on";
      EXPECT_NE(CutSceneInGameMgr::mpMgr->mpCurrent.Get(), nullptr);
      EXPECT_NE(f.GetCamera(), PlayerMgr::GetMeadowCamera()) << "through its own cameras";
      for (int n = 0; n < 600 && CutSceneInGameMgr::mpMgr->mpCurrent.Get(); n++) Frame();
      EXPECT_EQ(CutSceneInGameMgr::mpMgr->mpCurrent.Get(), nullptr) << "and ends as it ends";
    }
    Script("playermgr:setcameramode('ballnchaincam')");
    for (int n = 0; n < 30; n++) Frame();
  }
}

}  // namespace
