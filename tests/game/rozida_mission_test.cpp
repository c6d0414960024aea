// The mission states of the game flow: the pre-run fade and the locked
// loading screen, the run state's decisions (restart, next mission, game
// over, quit) and its pause button, the pause state's requests, a pause's
// frames (the HUD's tick, the world's standing frames, the resume), the end of
// the mission waiting for the script's continue request, and the disc-error
// probe with its re-announcements.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "core/byteorder.h"
#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/input.h"
#include "game/gameroot.h"
#include "game/gamestate.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "game/persistencemgr.h"
#include "game/rozida.h"
#include "game/savegame_wii.h"
#include "gfx/framebuffer.h"
#include "host/dvd.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptclass.h"
#include "script/vm.h"
#include "sound/soundmgr.h"
#include "tests/game/flowcalls.h"
#include "tests/support/testutil.h"
#include "ui/hbmmgr.h"
#include "ui/overlay.h"
#include "ui/overlayelement.h"
#include "ui/subtitlemgr.h"

namespace {

std::vector<FlowCall>& gCalls = gFlowCalls;
using Call = FlowCall;

template <u32 FN>
void Record(int nArgs, int slot) {
  FlowRecord<FN>(nArgs, slot);
}

int CountCalls(u32 fn) {
  int n = 0;
  for (const Call& c : gCalls) n += c.fn == fn;
  return n;
}

u32 Hash(const char* s) { return Keystone::Crc32(s).Value(); }

const char kMissions[] = R"(<descriptors>
  <mission name="m1"><settings citypath="levels/m1" cityfile="m1"/></mission>
</descriptors>)";

constexpr float kDt = 1.0f / 60;

class MissionFlowTest : public testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    DescMgr::Destroy();
    ASSERT_TRUE(Game_RegisterDesc());
    DescMgr::AddXML(kMissions, (int)strlen(kMissions), 10000);
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    Hook<ROZida::FN_STATUS_ENTER>(4);
    Hook<ROZida::FN_STATUS_LEAVE>(1);
    Hook<ROZida::FN_PAUSE_MENU>(0);
    Hook<ROZida::FN_POST_MISSION>(0);
    ASSERT_TRUE(wiiglInit());
    ASSERT_TRUE(Overlay::Create(IsROZidaPaused));
    ASSERT_TRUE(SubtitleMgr::Create());
    Keystone::Sound::SoundMgrSingleton::Instance();
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ASSERT_TRUE(ControllerMgr::CreateInternal(0));
    for (int p = 1; p <= 4; p++) {
      ControllerMgr::EnableChannel(p - 1);
      ControllerMgr::AssignPlayerToChannel(p, p - 1);
      ControllerMgr::GetPlayerInput(p)->connected = 1;
    }
    HBMmgr::Create();
    MissionMgr::Create();
    f.InitializeStateTable();
    f.mSystemConditionActive = 0;
    f.mControllerCheck = 1;
    f.mControllerStatus = {1, 0, 0};
    f.mRequests = 0;
    f.mMissionChosen = f.mGameFinished = f.mCreditsMode = f.mCreditsAfterEnding = 0;
    f.mQuitToTitle = f.mAbandon = 0;
    f.mStateTimer = 0;
    f.mSelectedWorld = 0;
    f.mpMovie = nullptr;
    f.mpCity = nullptr;
    Overlay* o = Overlay::mpOverlay;
    o->mbPauseAllowed = 1;
    o->SetFadeAmount(0.0f);
    o->mFadeRate = 0;
  }
  void TearDown() override {
    MissionMgr::Destroy();
    HBMmgr::Destroy();
    ControllerMgr::DestroyInternal();
    ControllerMgr::DestroyInstance();
    SubtitleMgr::Destroy();
    Overlay::Destroy();
    DScriptMgr::Destroy();
    Keystone::Sound::SoundMgrSingleton::DestroySingleton();
    wiiglHostShutdown();
    GameState::GetGamePersistence()->Flush();
    DescMgr::Destroy();
  }
  template <u32 FN>
  static void Hook(int nArgs) {
    VM::SetVarFunction(FN, VM::NewFunction(FN, nArgs, Record<FN>, nullptr));
  }
  void Place(unsigned state, unsigned sub = 0) {
    f.mState = state;
    f.mSubStep = sub;
  }
  // One state update; player's remote (0: none) has 1 newly pressed.
  void Step(int player = 0) {
    Input* in = player ? ControllerMgr::GetPlayerInput(player) : nullptr;
    if (in) in->pressed = INPUT_BUTTON_1;
    ROZida* game = &gtheROZida;
    ROZida::UpdateFn update = game->maStates[game->mState].update;
    (game->*update)(kDt);
    if (in) in->pressed = 0;
  }
  Mission* ChooseMission() {
    EXPECT_TRUE(MissionMgr::mpMgr->CreateMission(Hash("m1")));
    f.mMissionChosen = 1;
    return MissionMgr::mpMgr->GetMission();
  }
  float Fade() const { return Overlay::mpOverlay->mFadeAmount; }

  ROZida& f = gtheROZida;
};

// The pre-run fade: 1 - t/2 each frame, 0 on the frame 2 s after its
// start, and the run state on that same frame; a mission that keeps its
// loading screen goes to the run state at once.
TEST_F(MissionFlowTest, PreRunFadeEndsExactlyAtTwoSecondsUnlessTheLoadingScreenIsLocked) {
  Place(ROZida::STATE_PRE_RUN, 8);
  int frames = 0;
  while (f.mState == ROZida::STATE_PRE_RUN && frames < 500) {
    Step();
    frames++;
    if (frames == 60) {
      EXPECT_NEAR(Fade(), 0.5f, 1e-4f);
    }
    if (f.mState == ROZida::STATE_PRE_RUN) {
      EXPECT_GT(Fade(), 0.0f) << frames;
    }
  }
  EXPECT_EQ(frames, 120);
  EXPECT_EQ(f.mState, ROZida::STATE_RUN);
  EXPECT_EQ(Fade(), 0.0f);

  ChooseMission()->mLoadingLocked = 1;
  Overlay::mpOverlay->SetFadeAmount(1.0f);
  Place(ROZida::STATE_PRE_RUN, 8);
  Step();
  EXPECT_EQ(f.mState, ROZida::STATE_RUN);
  EXPECT_EQ(Fade(), 1.0f) << "the script's loading screen stays until it releases it";
}

// The run state's decisions, the first that holds winning, and the quit
// request that no later decision of its frame replaces.
TEST_F(MissionFlowTest, RunStateDecisions) {
  MissionMgr* mgr = MissionMgr::mpMgr;
  struct Case {
    const char* what;
    u32 restarting, next, gameOver, requests;
    unsigned state;
    int selected;
    u8 finished, quit;
  } cases[] = {
      {"restarting", 1, 1, 0, 0, ROZida::STATE_RESTART_MISSION, 0, 0, 0},
      {"next mission", 0, 1, 1, 0, ROZida::STATE_PRE_END_MISSION, 1, 0, 0},
      {"game over", 0, 0, 1, 0, ROZida::STATE_PRE_END_MISSION, 0, 1, 0},
      {"transition", 0, 0, 0, 1u << ROZida::REQ_TRANSITION, ROZida::STATE_TRANSITION, 0, 0, 0},
      {"quit beats a restart", 1, 0, 0, 1u << ROZida::REQ_QUIT_TO_TITLE, ROZida::STATE_PRE_END_MISSION, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place(ROZida::STATE_RUN, 1);
    f.mSelectedWorld = 0;
    f.mGameFinished = f.mQuitToTitle = 0;
    mgr->mRestarting = c.restarting;
    mgr->mNextMission = c.next;
    mgr->mGameOver = c.gameOver;
    f.mRequests = c.requests;
    SubtitleMgr::mpMgr->mbFullWidth = 0;
    Step();
    EXPECT_EQ(f.mState, c.state);
    EXPECT_EQ(f.mSelectedWorld, c.selected);
    EXPECT_EQ(f.mGameFinished, c.finished);
    EXPECT_EQ(f.mQuitToTitle, c.quit);
    EXPECT_EQ(SubtitleMgr::mpMgr->mbFullWidth, 1) << "the frame's world update ran";
  }
  EXPECT_EQ(mgr->mRestarting, 1u) << "the quit's frame left the restart untaken";
  mgr->mRestarting = mgr->mNextMission = mgr->mGameOver = 0;

  Place(ROZida::STATE_RUN, 0);
  f.mRequests = 1u << ROZida::REQ_QUIT_TO_TITLE;
  Step();
  EXPECT_EQ(f.mState, ROZida::STATE_RUN) << "the first frame only advances";
  EXPECT_EQ(f.mSubStep, 1u);
}

// "dotransition" to a marker that names no placed instance: one report
// naming the marker as the script wrote it and who gave it (the pause
// menu's pick gives the front end's list), the run state again within a few
// frames, the transition callback called once and let go, and the player's
// city callback back in place.
TEST_F(MissionFlowTest, TransitionToAMissingMarkerReturnsToTheRunState) {
  constexpr u32 kDone = 0x7A2B5C11;
  const char kPick[] = "function pick() return 'Start_Nowherx' end";
  ASSERT_EQ(DScriptMgr::LoadScript(kPick, (int)strlen(kPick), "global/scripts/frontend.ds"), 1);
  struct Case {
    u8 forMenu;
    const char* line;
  };
  const Case cases[] = {
      {0, "Data: Error, a script's transition names the marker 'Start_Nowherx', which is not on the disc\n"},
      {1,
       "Data: Error, the front end's world_start_markers (the pause menu's \"Back to the start\") names the marker "
       "'Start_Nowherx', which is not on the disc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forMenu);
    gCalls.clear();
    Hook<kDone>(0);
    f.mpTransitionCB.Set(VM::GetFunction(VM::GetVar(kDone)));
    ASSERT_NE(f.mpTransitionCB.Get(), nullptr);
    f.mTransitionTarget = Hash("start_nowherx");
    f.mHostTransitionForMenu = c.forMenu;
    Place(ROZida::STATE_TRANSITION, 0);
    HostNames_ResetReports();  // a test before may have asked for them
    testing::internal::CaptureStderr();
    int frames = 0;
    while (f.mState == ROZida::STATE_TRANSITION && frames < 10) {
      Step();
      frames++;
    }
    Step();  // a frame of the run state calls nothing again
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.mState, ROZida::STATE_RUN);
    EXPECT_LE(frames, 4);
    EXPECT_EQ(CountCalls(kDone), 1);
    EXPECT_EQ(f.mpTransitionCB.Get(), nullptr);
    EXPECT_EQ(f.mpStartMarker, nullptr);
    EXPECT_EQ(f.mHostTransitionForMenu, 0);
    size_t reports = 0;
    for (size_t at = report.find(c.line); at != std::string::npos; at = report.find(c.line, at + 1)) reports++;
    EXPECT_EQ(reports, 1u) << report;
  }
}

// The flow with the record of places on (before the world's natives are
// registered, so that they know their places).
class MissionFlowRecordTest : public MissionFlowTest {
 protected:
  void SetUp() override {
    was = gHostNamesRecording;
    HostNames_SetRecording(true);
    MissionFlowTest::SetUp();
    ROZida::RegisterZephyr(&f);
    f.mNumWorlds = 0;  // no world records here: an earlier test's went with its descriptors
  }
  void TearDown() override {
    ROZida::DestroyZephyrClass();
    MissionFlowTest::TearDown();
    HostNames_SetRecording(was);
  }
  bool was = false;
};

// A name a world native hands over and the flow looks up frames later (the
// transition's marker, the started world's mission) is looked up from the
// native's argument alone, though a world's record hands the same word.
TEST_F(MissionFlowRecordTest, TheFlowsLaterLookUpsComeFromTheScriptsCallAlone) {
  const char kGo[] = "function go() world:dotransition('kept_start') world:worldstart('m1') end";
  ASSERT_EQ(DScriptMgr::LoadScript(kGo, (int)strlen(kGo), "test/kept.ds"), 1);
  HostNames_Handed(Hash("kept_start"), HOSTNAMES_FIELD, "world", "settings.startmarker");
  HostNames_Handed(Hash("m1"), HOSTNAMES_FIELD, "world", "settings.mission");
  VM::Call(Hash("go"), 0, 0, -1);
  testing::internal::CaptureStderr();  // the marker is on no disc here
  Place(ROZida::STATE_TRANSITION, 0);
  for (int frames = 0; f.mState == ROZida::STATE_TRANSITION && frames < 10; frames++) Step();
  f.mMissionChosen = 1;
  f.HostSetUpChosenMission();
  testing::internal::GetCapturedStderr();
  ASSERT_NE(MissionMgr::mpMgr->GetMission(), nullptr);
  const std::string path = Test_TempDir("rozida_names") + "/record.names";
  ASSERT_TRUE(HostNames_WriteRecord(path.c_str()));
  const std::vector<u8> bytes = Test_ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  const struct {
    const char* kind;
    u32 name;
    const char* place;
  } rows[] = {
      {"marker\t\t", Hash("kept_start"), "1,world,dotransition,1,0x00000000,"},
      {"descriptor\tmission\t", Hash("m1"), "1,world,worldstart,1,0x00000000,"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    char hash[16];
    snprintf(hash, sizeof hash, "0x%08X\t", r.name);
    const std::string start = std::string(r.kind) + hash, alone = std::string("\t") + r.place + "\t1";
    int lines = 0;
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
      const std::string line = text.substr(at, text.find('\n', at) - at);
      // The native's look-ups, wherever else the process looked the word up.
      if ((at != 0 && text[at - 1] != '\n') || line.find(r.place) == std::string::npos) continue;
      EXPECT_EQ(line.substr(line.size() - std::min(line.size(), alone.size())), alone) << line;
      lines++;
    }
    EXPECT_GE(lines, 1) << text;
  }
}

// A restart after the fade: 13 for 3.0 s, then 14, which tears the player
// down and starts again from 5; an immediate restart goes 7 -> 14.
TEST_F(MissionFlowTest, RestartsThroughTheirStates) {
  ChooseMission();
  MissionMgr::mpMgr->mRestarting = 1;
  Place(ROZida::STATE_RUN, 1);
  Step();
  ASSERT_EQ(f.mState, ROZida::STATE_RESTART_MISSION);
  EXPECT_EQ(Overlay::mpOverlay->mFadeRate, 2.0f);
  int frames = 0;
  while (f.mState == ROZida::STATE_RESTART_MISSION && frames < 500) {
    Step();
    frames++;
  }
  EXPECT_EQ(frames, 180);
  EXPECT_EQ(f.mState, ROZida::STATE_RESTART_NOW);
  Step();
  EXPECT_EQ(f.mState, ROZida::STATE_START_MISSION);

  MissionMgr::mpMgr->GetMission()->mRestart = 1;
  Place(ROZida::STATE_RUN, 1);
  Step();
  EXPECT_EQ(f.mState, ROZida::STATE_RESTART_NOW);
}

// The pause button: the first of players 1-4 pressing 1 gets the pause
// menu; during an autosave the game pauses without it; without pausing
// allowed nothing happens.
TEST_F(MissionFlowTest, PauseButtonOpensTheMenuForThePlayerWhoPressedIt) {
  Overlay* o = Overlay::mpOverlay;
  Place(ROZida::STATE_RUN, 1);
  Step(3);
  EXPECT_EQ(f.mState, ROZida::STATE_PAUSE);
  EXPECT_EQ(CountCalls(ROZida::FN_PAUSE_MENU), 1);
  EXPECT_EQ(o->mPlayer, 3);
  EXPECT_TRUE(o->IsPaused());
  o->ExitRunUser(nullptr);
  o->mState = Overlay::STATE_NORMAL;
  DScriptMgr::Pause(0);

  o->mbPauseAllowed = 0;
  Place(ROZida::STATE_RUN, 1);
  Step(2);
  EXPECT_EQ(f.mState, ROZida::STATE_RUN);
  o->mbPauseAllowed = 1;

  ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
  SaveGame* save = GameState::pGS->GetSaveGame();
  save->mState = SaveGame::STATE_SAVEFILE;
  save->mAutosaving = 1;
  gCalls.clear();
  Place(ROZida::STATE_RUN, 1);
  Step(1);
  EXPECT_EQ(f.mState, ROZida::STATE_PAUSE);
  EXPECT_EQ(CountCalls(ROZida::FN_PAUSE_MENU), 0);
  save->mState = 0;
  save->mAutosaving = 0;
  GameState::Destroy();
  DScriptMgr::Pause(0);
}

// The pause state: the requests 2, 4 and 16 end the mission (each with its
// flag); an overlay no longer paused returns to the run state.
TEST_F(MissionFlowTest, PauseStateRequests) {
  struct Case {
    u32 requests;
    unsigned state;
    u8 abandon, quit;
  } cases[] = {
      {1u << ROZida::REQ_RESUME_GAME, ROZida::STATE_PRE_END_MISSION, 0, 0},
      {1u << ROZida::REQ_ABANDON, ROZida::STATE_PRE_END_MISSION, 1, 0},
      {1u << ROZida::REQ_QUIT_TO_TITLE, ROZida::STATE_PRE_END_MISSION, 0, 1},
      {0, ROZida::STATE_RUN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requests);
    f.mAbandon = f.mQuitToTitle = 0;
    Place(ROZida::STATE_PAUSE);
    f.mRequests = c.requests;
    Step();
    EXPECT_EQ(f.mState, c.state);
    EXPECT_EQ(f.mAbandon, c.abandon);
    EXPECT_EQ(f.mQuitToTitle, c.quit);
  }
  // Still paused (a menu open): nothing.
  Overlay::mpOverlay->RunUser(nullptr, 1, 1, 1, 0);
  Place(ROZida::STATE_PAUSE);
  Step();
  EXPECT_EQ(f.mState, ROZida::STATE_PAUSE);
  Overlay::mpOverlay->ExitRunUser(nullptr);
}

// An element of the HUD that keeps the tick flag of its last update.
class TickElement : public OverlayElement {
 public:
  TickElement() : OverlayElement(nullptr, 0, 0, 10, 10, 0, 1.0f, 1, 0) {}
  VM::VMObject* GetZephyrClass() override { return ScriptClass_Build(&spClass, "tickelement", {BaseZephyrRows()}); }
  void RenderElement() override {}
  void Update(Input*, float, int paused) override { mTick = paused; }
  int mTick = -1;
  static VM::VMObject* spClass;
};
VM::VMObject* TickElement::spClass = nullptr;

// The pause menu as the test plays it: it holds one function on the
// overlay's run-user stack, which ends the menu on the overlay update
// after gMenuCloses is set (as the disc's menu does as its 1 is let go).
bool gMenuCloses = false;
void PauseMenuUpdate(int, int) {
  Overlay* o = Overlay::mpOverlay;
  if (!gMenuCloses || o->mnRunUser <= 0) return;
  o->mapRunUser[--o->mnRunUser].Reset();
  o->ExitRunUser(nullptr);
}
void PauseMenuOpen(int nArgs, int slot) {
  FlowRecord<ROZida::FN_PAUSE_MENU>(nArgs, slot);
  Overlay* o = Overlay::mpOverlay;
  o->mapRunUser[o->mnRunUser++].Set(VM::NewFunction(0x5A0E0001u, 2, PauseMenuUpdate, nullptr));
}

// A pause's frames, each the overlay's update and then the flow state's, as
// the root object orders them: the press of 1 (the world moves, then the
// menu opens); the menu's frames (the HUD ticks paused, the world stands,
// the mission manager still updates); the frame the menu closes on (the
// overlay first: the HUD ticks unpaused, the world moves, the run state at
// sub-step 0); the run state's first frame (the world stands, sub-step 1);
// then the world moves on. The world stands on as many frames as the pause
// state lasted.
TEST_F(MissionFlowTest, APausesFramesInTheirOrder) {
  VM::SetVarFunction(ROZida::FN_PAUSE_MENU, VM::NewFunction(ROZida::FN_PAUSE_MENU, 0, PauseMenuOpen, nullptr));
  Overlay* o = Overlay::mpOverlay;
  auto* hud = new TickElement;
  ASSERT_NE(o->AddElement(hud), nullptr);
  Mission* mission = ChooseMission();
  Place(ROZida::STATE_RUN, 1);
  struct Row {
    const char* frame;
    int press;       // 1 pressed on player 1's remote this frame
    bool closes;     // the menu's function ends it this frame
    unsigned state;  // the flow's state and sub-step after the frame
    unsigned sub;
    int tick;         // the HUD's tick flag this frame
    bool worldMoves;  // the world's managers updated (not only the mission's)
    bool missionUpdates;
  } rows[] = {
      {"running", 0, false, ROZida::STATE_RUN, 1, 0, true, true},
      {"1 pressed", 1, false, ROZida::STATE_PAUSE, 0, 0, true, true},
      {"menu up", 0, false, ROZida::STATE_PAUSE, 0, 1, false, true},
      {"menu up, 1 pressed", 1, false, ROZida::STATE_PAUSE, 0, 1, false, true},
      {"menu up", 0, false, ROZida::STATE_PAUSE, 0, 1, false, true},
      {"the menu closes", 0, true, ROZida::STATE_RUN, 0, 0, true, true},
      {"the run state's first frame", 0, false, ROZida::STATE_RUN, 1, 0, false, false},
      {"running", 0, false, ROZida::STATE_RUN, 1, 0, true, true},
      {"running", 0, false, ROZida::STATE_RUN, 1, 0, true, true},
  };
  int pauseFrames = 0, standing = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.frame);
    gMenuCloses = r.closes;
    mission->mFrameTime = 0;
    const u32 worldBefore = f.mHostWorldUpdates;
    hud->mTick = -1;
    Input* in = ControllerMgr::GetPlayerInput(1);
    in->pressed = r.press ? INPUT_BUTTON_1 : 0;
    const unsigned before = f.mState;
    Overlay::Update(kDt);
    Step();
    in->pressed = 0;
    const bool moved = f.mHostWorldUpdates != worldBefore;
    EXPECT_EQ(f.mState, r.state);
    EXPECT_EQ(f.mSubStep, r.sub);
    EXPECT_EQ(hud->mTick, r.tick);
    EXPECT_EQ(moved, r.worldMoves);
    EXPECT_EQ(mission->mFrameTime > 0, r.missionUpdates);
    pauseFrames += before == ROZida::STATE_PAUSE;
    standing += !moved;
  }
  EXPECT_EQ(CountCalls(ROZida::FN_PAUSE_MENU), 1);
  EXPECT_EQ(pauseFrames, 4);
  EXPECT_EQ(standing, pauseFrames) << "the world stands as many frames as the pause lasts";
  EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
  o->RemoveElement(hud);
  ScriptClass_Release(&TickElement::spClass);
}

// The end: the post-mission function once, then waiting for the continue
// request; then the title (quit), the credits (game finished) or the next
// mission's load, with the post-mission call pending again.
TEST_F(MissionFlowTest, EndWaitsForTheContinueRequest) {
  struct Case {
    u8 quit, finished;
    unsigned state;
    u8 credits;
  } cases[] = {
      {1, 0, ROZida::STATE_TITLE_LOAD_TITLE, 0},
      {0, 1, ROZida::STATE_TITLE_LOAD_TITLE, 1},
      {0, 0, ROZida::STATE_LOAD_MISSION, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    gCalls.clear();
    f.mQuitToTitle = c.quit;
    f.mGameFinished = c.finished;
    f.mCreditsMode = 0;
    Place(ROZida::STATE_END_MISSION, 2223);
    for (int i = 0; i < 5; i++) Step();
    EXPECT_EQ(f.mState, ROZida::STATE_END_MISSION);
    EXPECT_EQ(CountCalls(ROZida::FN_POST_MISSION), 1);
    Overlay::mpOverlay->mbContinueRequest = 1;
    Step();
    EXPECT_EQ(f.mState, c.state);
    EXPECT_EQ(f.mCreditsMode, c.credits);
    EXPECT_EQ(f.mQuitToTitle, 0);
  }
}

// A checkpoint's autosave that the game state refused (a check was
// pending) and is still wanted when the player quits to the title: the
// mission's end waits until it is taken, then goes on.
TEST_F(MissionFlowTest, TheEndWaitsForAWantedAutosave) {
  ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
  GameState* gs = GameState::pGS;
  ASSERT_EQ(gs->McStatusLoading(), 1);
  MissionMgr* mgr = MissionMgr::mpMgr;
  Mission* m = ChooseMission();
  ASSERT_NE(m, nullptr);
  mgr->mState = MissionMgr::RUNNING;
  m->mCheckpointSet = 1;
  m->mCheckpointAutosave = 1;
  mgr->Update(kDt);
  ASSERT_EQ(mgr->mAutoSaveWanted, 1u);

  f.mQuitToTitle = 1;
  Place(ROZida::STATE_PRE_END_MISSION);
  for (int i = 0; i < 300; i++) Step();
  EXPECT_EQ(f.mState, ROZida::STATE_PRE_END_MISSION);
  EXPECT_EQ(f.mSubStep, 0u) << "held while the autosave is wanted";
  EXPECT_EQ(gs->HostTakeRequest(), 13u);  // the check, as the save layer would run it
  Step();
  EXPECT_EQ(mgr->mAutoSaveWanted, 0u);
  EXPECT_EQ(gs->PendingRequest(), 1u) << "the autosave is asked for";
  for (int i = 0; i < 300 && f.mState == ROZida::STATE_PRE_END_MISSION; i++) Step();
  EXPECT_EQ(f.mState, ROZida::STATE_END_MISSION);
  EXPECT_EQ(f.mQuitToTitle, 1);
  GameState::Destroy();
}

TEST_F(MissionFlowTest, SeenMovieIsMarkedInTheGamePersistence) {
  ROZida::MarkMovieSeen("fmv/intro");
  const u8* block = static_cast<const u8*>(GameState::GetGamePersistence()->Load(Hash("fmv/intro")));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GameState::GetGamePersistence()->SizeOf(Hash("fmv/intro")), 4u);
  EXPECT_EQ(ReadBE32(block), 1u);

  // With the resume flag no pre-mission movie is looked at.
  f.mResume = 1;
  Place(ROZida::STATE_LOAD_MISSION, 3);
  ChooseMission();
  Step();
  EXPECT_EQ(f.mSubStep, 1111u);
  EXPECT_EQ(f.mpMovie, nullptr);
  f.mResume = 0;
}

// ---- The disc error ------------------------------------------------------------------

u32 gProbeReads = 0;
void CountRead(const DVDFileInfo*, s32, s32, s32) { gProbeReads++; }

class DiscErrorTest : public MissionFlowTest {
 protected:
  void SetUp() override {
    MissionFlowTest::SetUp();
    DVDHostSetInline(true);
    DVDInit();
    gProbeReads = 0;
    DVDHostSetReadObserver(CountRead);
  }
  void TearDown() override {
    DVDHostClearDriveStatus();
    DVDHostSetReadObserver(nullptr);
    DVDHostShutdown();
    MissionFlowTest::TearDown();
  }
  void Mount(bool withSystemCnf) {
    std::string dir = Test_TempDir(withSystemCnf ? "probe_disc" : "probe_disc_empty");
    std::string text = "BOOT2 = cdrom0:\\GAME;1\n";
    if (withSystemCnf) {
      ASSERT_TRUE(Test_WriteFile(dir + "/SYSTEM.CNF", std::vector<u8>(text.begin(), text.end())));
    }
    ASSERT_TRUE(Test_WriteFile(dir + "/other.bin", {1, 2, 3}));
    ASSERT_TRUE(DVDHostMount(dir.c_str()));
  }
};

// One probe per disc error; a change from retry to no disc announces the
// condition again with the new status, a change to busy announces nothing,
// and a ready drive returns to the interrupted state.
TEST_F(DiscErrorTest, ProbeOnceAndReannouncedOnAChange) {
  Mount(true);
  Place(ROZida::STATE_RUN, 1);
  DVDHostPushDriveStatus(DVD_STATE_RETRY, 3);
  DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 3);
  DVDHostPushDriveStatus(DVD_STATE_BUSY, 3);
  ROZida::OnDVDErrorCB(DVD_STATE_RETRY, &f);
  ASSERT_EQ(f.mState, ROZida::STATE_DVD_ERROR);
  f.mLastDriveStatus = 0;
  gCalls.clear();
  std::vector<Call> atChange;
  for (int i = 0; i < 9; i++) {
    Step();
    if (i == 3) atChange = gCalls;
  }
  EXPECT_EQ(gProbeReads, 1u);
  ASSERT_EQ(atChange.size(), 2u);
  EXPECT_EQ(atChange[0].fn, ROZida::FN_STATUS_LEAVE);
  EXPECT_EQ(atChange[0].args, std::vector<std::string>({"u:21295E92"}));
  EXPECT_EQ(atChange[1].fn, ROZida::FN_STATUS_ENTER);
  EXPECT_EQ(atChange[1].args, std::vector<std::string>({"u:21295E92", "n:4", "nil", "nil"}));
  EXPECT_EQ(gCalls.size(), 2u) << "busy announces nothing";
  EXPECT_EQ(f.mState, ROZida::STATE_DVD_ERROR);
  Step();  // ready
  EXPECT_EQ(f.mState, ROZida::STATE_RUN);
  EXPECT_EQ(f.mSubStep, 1u);

  // The next error probes again.
  DVDHostPushDriveStatus(DVD_STATE_WRONG_DISK, 2);
  ROZida::OnDVDErrorCB(DVD_STATE_WRONG_DISK, &f);
  for (int i = 0; i < 3; i++) Step();
  EXPECT_EQ(gProbeReads, 2u);
  EXPECT_EQ(f.mState, ROZida::STATE_RUN);
}

// A disc without "system.cnf": no probe read and no close of an unopened
// file; the state still returns when the drive is ready.
TEST_F(DiscErrorTest, ProbeWithoutTheFileStillReturns) {
  Mount(false);
  Place(ROZida::STATE_RUN, 1);
  DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 2);
  ROZida::OnDVDErrorCB(DVD_STATE_NO_DISK, &f);
  OSHostSetReportEnabled(false);
  for (int i = 0; i < 3; i++) Step();
  OSHostSetReportEnabled(true);
  EXPECT_EQ(gProbeReads, 0u);
  EXPECT_EQ(f.mState, ROZida::STATE_RUN);
}

}  // namespace
