// The game flow's front-end states without a disc: the strap warning's
// timing and skipping, the pictures per console language, each state's
// controller-check and home-button switches, boot movies that cannot be
// opened, the title without a world, the title menu and its requests, the
// credits' exits and the choice of a new game's world.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/controllermgr.h"
#include "core/input.h"
#include "game/rozida.h"
#include "gfx/framebuffer.h"
#include "host/sc.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "sound/soundmgr.h"
#include "ui/hbmmgr.h"
#include "ui/overlay.h"
#include "ui/subtitlemgr.h"

namespace {

// A global, because the script functions are plain function pointers with nowhere to carry a test
// object; SetUp empties it.
std::vector<u32> gScriptCalls;

// The callback's two ints are ignored, so the function's id is built into each instance; that is
// how the log tells one script function from another.
template <u32 FN>
void RecordCall(int, int) {
  gScriptCalls.push_back(FN);
}

// The tests drive the global gtheROZida without the game's main loop: Place puts it into a state
// and sub-step, and Step runs that state's update once. The object is shared by all tests and
// keeps its values, so SetUp assigns by hand the fields an earlier test may have left changed.
class FrontEndTest : public testing::Test {
 protected:
  void SetUp() override {
    gScriptCalls.clear();
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    // Both status functions record 0, so a stray call to one shows up wherever a test compares the
    // whole call list.
    for (u32 fn : {ROZida::FN_STATUS_ENTER, ROZida::FN_STATUS_LEAVE})
      VM::SetVarFunction(fn, VM::NewFunction(fn, 4, RecordCall<0>, nullptr));
    VM::SetVarFunction(ROZida::FN_TITLE_MENU,
                       VM::NewFunction(ROZida::FN_TITLE_MENU, 0, RecordCall<ROZida::FN_TITLE_MENU>, nullptr));
    VM::SetVarFunction(ROZida::FN_POST_CREDITS,
                       VM::NewFunction(ROZida::FN_POST_CREDITS, 0, RecordCall<ROZida::FN_POST_CREDITS>, nullptr));
    ASSERT_TRUE(wiiglInit());
    ASSERT_TRUE(Overlay::Create(IsROZidaPaused));
    Keystone::Sound::SoundMgrSingleton::Instance();
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ASSERT_TRUE(ControllerMgr::CreateInternal(0));
    // Step presses buttons on the primary input, so player 1 needs a channel and a connected
    // controller.
    ControllerMgr::AssignPlayerToChannel(1, 0);
    ControllerMgr::GetPlayerInput(1)->connected = 1;
    HBMmgr::Create();
    f.InitializeStateTable();
    f.mSystemConditionActive = 0;
    f.mControllerCheck = 1;
    f.mControllerStatus = {1, 0, 0};
    f.mRequests = 0;
    f.mCreditsMode = f.mGameFinished = f.mCreditsAfterEnding = 0;
    f.mStatusScriptLoaded = 0;
    f.mapWarning[0] = f.mapWarning[1] = nullptr;
    f.mpMovie = nullptr;
    f.mNoTitleWorldReported = 0;
  }
  void TearDown() override {
    HBMmgr::Destroy();
    ControllerMgr::DestroyInternal();
    ControllerMgr::DestroyInstance();
    Overlay::Destroy();
    DScriptMgr::Destroy();
    Keystone::Sound::SoundMgrSingleton::DestroySingleton();
    wiiglHostShutdown();
    // Puts the console language back to English for whatever runs next in the same process.
    SCHostSetLanguage(SC_LANG_ENGLISH);
  }
  void Place(unsigned state, unsigned sub = 0) {
    f.mState = state;
    f.mSubStep = sub;
  }
  // One state update with these buttons newly pressed on the main input.
  void Step(u32 pressed = 0, float dt = 1.0f / 60) {
    Input* in = ControllerMgr::GetPrimaryInput();
    in->pressed = pressed;
    ROZida* game = &gtheROZida;
    // The update is looked up before the call because it may change mState; a new state first runs
    // in the next Step.
    ROZida::UpdateFn update = game->maStates[game->mState].update;
    (game->*update)(dt);
    // A press lasts for one update, so a following Step without buttons sees none.
    in->pressed = 0;
  }

  ROZida& f = gtheROZida;
};

// The picture shown for each of the warning's 1,200 frames at 1/60 s and
// the frame its fade-out starts: 300 frames a picture, the first again
// after the second, and the fade exactly at 20 s.
TEST_F(FrontEndTest, StrapWarningAlternatesFourTimesThenFades) {
  Place(35, 4);
  f.mStateTimer = 0;
  f.mWarningTime = 0;
  f.mPictureToggle = 1;
  std::vector<int> shown;
  int frames = 0;
  // The picture is noted before each update, so shown[i] is what frame i displays. The limit of
  // 2000 ends the loop if the fade never starts.
  while (f.mSubStep == 4 && frames < 2000) {
    shown.push_back(f.mPictureToggle);
    Step();
    frames++;
  }
  EXPECT_EQ(f.mSubStep, 5u);
  EXPECT_FLOAT_EQ(f.mWarningTime, 20.0f);
  EXPECT_EQ(frames, 1200);
  // At 1/60 s a picture's 5 s are 300 frames; these are the first and last frames of the four
  // spans, where an error of one frame would show.
  for (int i : {0, 299, 600, 899}) EXPECT_EQ(shown[i], 1) << i;
  for (int i : {300, 599, 900, 1199}) EXPECT_EQ(shown[i], 0) << i;
  EXPECT_EQ(Overlay::mpOverlay->mFadeRate, 2.0f);
  // Step does not run Overlay::Update, so the fade has been requested but has not advanced yet.
  EXPECT_EQ(Overlay::mpOverlay->mFadeAmount, 0.0f);
}

TEST_F(FrontEndTest, StrapWarningSkipsOnlyAfterASecondAndNotOnHomeCOrZ) {
  struct Case {
    float at;  // seconds into the picture
    u32 button;
    bool skips;
  } cases[] = {
      {0.5f, INPUT_BUTTON_A, false},
      {1.5f, INPUT_BUTTON_HOME, false},
      {1.5f, INPUT_BUTTON_C, false},
      {1.5f, INPUT_BUTTON_Z, false},
      {1.5f, INPUT_BUTTON_A, true},
      {1.5f, INPUT_BUTTON_2, true},
      {4.0f, INPUT_BUTTON_B | INPUT_BUTTON_HOME, true},
  };
  // HOME, C and Z do not count as a skip, but HOME does not block one either: B together with HOME
  // still skips. A at 0.5 s comes too early.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at << " s, buttons " << std::hex << c.button);
    Place(35, 4);
    f.mStateTimer = c.at;
    // 5 s is far from the 20 s end, and the latest picture time, 4 s, is short of a picture
    // change, so only the button can move the sub-step on.
    f.mWarningTime = 5.0f;  // the second picture
    Step(c.button);
    EXPECT_EQ(f.mSubStep, c.skips ? 5u : 4u);
  }
}

TEST_F(FrontEndTest, NunchukWarningIgnoresOnlyHomeAndEndsAtFiveSeconds) {
  Place(36, 3);
  f.mStateTimer = 1.5f;
  Step(INPUT_BUTTON_HOME);
  EXPECT_EQ(f.mSubStep, 3u);
  // Z skips here, at a time when it does not skip the strap warning.
  Step(INPUT_BUTTON_Z);
  EXPECT_EQ(f.mSubStep, 4u);
  Place(36, 3);
  // One update of 1/60 s takes 4.99 to about 5.007, so the warning ends with no button pressed.
  f.mStateTimer = 4.99f;
  Step();
  EXPECT_EQ(f.mSubStep, 4u);
}

TEST(FrontEndPictures, StrapPicturesPerConsoleLanguageAndLogosPerScreen) {
  struct Case {
    u8 language;
    u32 a, b;
  } cases[] = {
      {SC_LANG_SPANISH, 0x2ED6F9F8, 0x7D4CA27C}, {SC_LANG_FRENCH, 0x6C60D5AE, 0x45A8615C},
      {SC_LANG_GERMAN, 0xAE965F9F, 0x875EEB6D},  {SC_LANG_ITALIAN, 0xA86D227A, 0xFBF779FE},
      {SC_LANG_DUTCH, 0xDC3F2D75, 0xCD42470C},   {SC_LANG_JAPANESE, 0x097C289E, 0x30F1145B},
      {SC_LANG_ENGLISH, 0x097C289E, 0x30F1145B}, {SC_LANG_KOREAN, 0x097C289E, 0x30F1145B},
  };
  for (const Case& c : cases) {
    // Cleared for each case: Japanese, English and Korean share one pair and stand in a row, so
    // values left from the case before could hide a call that sets nothing.
    u32 a = 0, b = 0;
    ROZida::StrapPictures(c.language, &a, &b);
    EXPECT_EQ(a, c.a) << (int)c.language;
    EXPECT_EQ(b, c.b) << (int)c.language;
  }
  u32 a, b;
  // The first argument chooses between two pairs that have no picture in common.
  ROZida::BootLogos(1, &a, &b);
  EXPECT_EQ(a, 0x177024CBu);
  EXPECT_EQ(b, 0x5C8CF997u);
  ROZida::BootLogos(0, &a, &b);
  EXPECT_EQ(a, 0xB587FF57u);
  EXPECT_EQ(b, 0xDE32B38Au);
}

// Each front-end state's controller check (-1: left as it was) and home
// menu, from a sub-step where the state itself does nothing else.
TEST_F(FrontEndTest, ControllerCheckAndHomeMenuPerState) {
  struct Case {
    unsigned state;
    int check;
    int home;
  } cases[] = {
      {35, 0, 0}, {36, 0, 0}, {0, -1, 0}, {19, -1, 0}, {20, -1, 0}, {1, 1, 0},  {21, 1, 0},
      {22, 1, 0}, {23, 1, 0}, {2, 1, 1},  {3, 1, 1},   {25, 1, 1},  {33, 1, 1}, {24, 0, 0},
      {26, 0, 0}, {27, 0, 0}, {28, 0, 0}, {29, 0, 0},  {30, 0, 0},  {31, 0, 0}, {32, 0, 0},
  };
  Overlay::mpOverlay->mFadeAmount = 0.5f;  // keeps 24 from moving on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // Starting from both values separates a state that sets the check from one that leaves it
    // alone: with -1 the earlier value must survive.
    for (int before : {0, 1}) {
      Place(c.state, 50);
      f.mControllerCheck = before;
      // The home menu starts as the opposite of what is expected, so the state has to switch it
      // itself.
      HBMmgr::SetHomeMenuEnable(!c.home);
      Step();
      EXPECT_EQ(f.mControllerCheck, c.check < 0 ? before : c.check);
      EXPECT_EQ(HBMmgr::mpMgr->mMenuDisabled, c.home ? 0 : 1);
    }
  }
}

// Without a disc no boot movie opens: each is tried three times, reported,
// and the title follows.
TEST_F(FrontEndTest, BootMoviesThatCannotBeOpenedAreSkipped) {
  Place(2, 0);
  testing::internal::CaptureStderr();
  int frames = 0;
  // The limit keeps a state that retries forever from hanging the test; the expected path takes 18
  // updates.
  while (f.mState == 2 && frames < 100) {
    Step();
    frames++;
  }
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.mState, 21u);
  // Neither a movie nor the subtitle manager may be left behind once the state has moved on.
  EXPECT_EQ(f.mpMovie, nullptr);
  EXPECT_EQ(SubtitleMgr::mpMgr, nullptr);
  for (const char* name : {"fmv/corvane", "fmv/ostrel", "fmv/marlow", "fmv/havok"})
    EXPECT_NE(out.find(std::string("boot movie \"") + name + "\" cannot be played"), std::string::npos) << out;
  EXPECT_EQ(frames, 1 + 4 * 3 + 4 + 1);  // create, 3 tries each, the advances, the end
}

TEST_F(FrontEndTest, EnteringTheTitleClearsTheScriptsUserBits) {
  // Any nonzero bits would do; they stand for what a script left set before the title is entered
  // again.
  Overlay::mpOverlay->SetUserBits(0x12);
  Place(21, 1);
  Step();
  EXPECT_EQ(Overlay::mpOverlay->GetUserBits(), 0u);
  EXPECT_EQ(f.mSubStep, 2u);
}

TEST_F(FrontEndTest, TitleWithoutATitleWorldWaitsAndReportsOnce) {
  // With no title world to load, the state has to stay in sub-step 2 without creating a city.
  f.mNumTitleWorlds = 0;
  Place(22, 2);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; i++) Step();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.mState, 22u);
  EXPECT_EQ(f.mSubStep, 2u);
  EXPECT_EQ(f.mpCity, nullptr);
  size_t first = out.find("no \"titlescreenworld\"");
  ASSERT_NE(first, std::string::npos) << out;
  // Five updates ran, so a second match past the first would mean the message repeats every frame.
  EXPECT_EQ(out.find("no \"titlescreenworld\"", first + 1), std::string::npos) << out;
}

TEST_F(FrontEndTest, TitleMenuOpensOnOneAOrPlus) {
  for (u32 button : {INPUT_BUTTON_1, INPUT_BUTTON_A, INPUT_BUTTON_PLUS}) {
    SCOPED_TRACE(button);
    gScriptCalls.clear();
    Place(25);
    // The buttons that must not open the menu are pressed together, so one update rules out all
    // three.
    Step(INPUT_BUTTON_B | INPUT_BUTTON_2 | INPUT_BUTTON_MINUS);
    EXPECT_TRUE(gScriptCalls.empty());
    Step(button);
    EXPECT_EQ(gScriptCalls, std::vector<u32>{ROZida::FN_TITLE_MENU});
    // An open menu is not called again, so it has to be closed before the next button's turn. The
    // exit takes effect in the overlay's own update, which Step does not run.
    Overlay::mpOverlay->ExitRunUser(nullptr);
    Overlay::Update(1.0f / 60);
    EXPECT_FALSE(Overlay::mpOverlay->IsPaused());
  }
}

TEST_F(FrontEndTest, TitleMenuOpensOnOneAndItsRequestsLeaveTheTitle) {
  Place(25);
  Step(INPUT_BUTTON_1);
  EXPECT_EQ(gScriptCalls, std::vector<u32>{ROZida::FN_TITLE_MENU});
  EXPECT_TRUE(Overlay::mpOverlay->IsPaused());
  Step(INPUT_BUTTON_1);  // already up: not called again
  EXPECT_EQ(gScriptCalls.size(), 1u);

  struct Case {
    u32 requests;
    unsigned next;
  } cases[] = {
      {1u << ROZida::REQ_START_WORLD, 27},
      {1u << ROZida::REQ_RESUME_GAME | 1u << ROZida::REQ_CREDITS, 28},
      {1u << ROZida::REQ_CREDITS, 31},
      {1u << ROZida::REQ_QUIT_TO_TITLE, 25},
  };
  // The menu opened above is still up and the overlay paused, so requests must be handled in that
  // condition. With resume and credits both set, resume wins and the state is 28, not 31; quitting
  // to the title stays in 25.
  for (const Case& c : cases) {
    Place(25);
    f.mRequests = c.requests;
    Step();
    EXPECT_EQ(f.mState, c.next) << c.requests;
  }
}

TEST_F(FrontEndTest, CreditsLeaveForTheSavedGameOrTheTitle) {
  struct Case {
    u8 finished, afterEnding;
    u32 pressed;
    unsigned next;
  } cases[] = {
      {0, 1, 0, 28}, {0, 0, 0, 30}, {0, 0, INPUT_BUTTON_B, 30}, {1, 1, 0, 28}, {1, 0, INPUT_BUTTON_1, 30},
  };
  // Only afterEnding decides where the credits lead: 28 when set, else 30. A finished game adds
  // the wait for the post-credits script before the same choice.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (int)c.finished << (int)c.afterEnding);
    gScriptCalls.clear();
    Place(33, 0);
    // Set again for every case, because the update clears both the mode and the finished flag.
    f.mCreditsMode = 1;
    f.mGameFinished = c.finished;
    f.mCreditsAfterEnding = c.afterEnding;
    Step(c.pressed);  // no credits loaded: done at once
    EXPECT_EQ(f.mCreditsMode, 0);
    EXPECT_EQ(f.mGameFinished, 0);
    if (c.finished) {
      // The post-credits function runs at the end of the frame; the state
      // waits for "endcredits" to move it on.
      EXPECT_EQ(f.mState, 33u);
      EXPECT_TRUE(gScriptCalls.empty());
      // The call is queued, not made by the update, so the log stays empty until the delayed calls
      // are run.
      DScriptMgr::ExecuteDelayedCalls();
      EXPECT_EQ(gScriptCalls, std::vector<u32>{ROZida::FN_POST_CREDITS});
      for (int i = 0; i < 3; i++) Step();
      EXPECT_EQ(f.mState, 33u);
      EXPECT_EQ(f.mSubStep, 1u);
      // Advancing the sub-step by hand takes the place of the script's "endcredits"; the three
      // updates before it show that the state does not move on by itself.
      f.mSubStep++;
      Step();
    }
    EXPECT_EQ(f.mState, c.next);
  }
}

// Everything but the mission and the new-game flag is zero.
WorldDesc World(u32 mission, int newGame) {
  WorldDesc w{};
  w.mission = mission;
  w.isNewGameStartWorld = newGame;
  return w;
}

TEST(FrontEndWorlds, NewGameWorldSelection) {
  WorldDesc w0 = World(0xA, 0), w1 = World(0xB, 1), w2 = World(0xC, 1), w3 = World(0xD, 0);
  ROZida& f = gtheROZida;
  struct Case {
    u32 requested, alternate;
    int selected;
  } cases[] = {
      {0xD, 0xA, 3},               // a requested mission wins
      {0x9, 0, 1},                 // unknown request: the first new-game world
      {0, 0, 1},     {0, 0xC, 2},  // a matching alternate start
      {0, 0x7, 1},                 // an alternate start naming no world
  };
  // The worlds sit at indices 0 to 3, and w1 and w2 are new-game starts. With nothing requested
  // the first of them, 1, is chosen, unless the alternate start names another: 0xC gives 2, while
  // 0x7 matches no world and falls back to 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requested << " " << c.alternate);
    WorldDesc* worlds[] = {&w0, &w1, &w2, &w3};
    for (int i = 0; i < 4; i++) f.mapWorlds[i] = worlds[i];
    f.mNumWorlds = 4;
    // No valid index, so a selection that writes nothing fails.
    f.mSelectedWorld = -1;
    f.mRequestedMission = c.requested;
    f.mAlternateStart = c.alternate;
    f.SelectNewGameWorld();
    EXPECT_EQ(f.mSelectedWorld, c.selected);
    // Leaves out only the first case, where the requested mission is found and the alternate start
    // plays no part.
    if (!c.requested || c.selected != 3) {
      EXPECT_EQ(f.mAlternateStart, 0u);  // used up
    }
  }
  // The descriptions are locals of this test, so the global object must not keep pointers to them
  // after it returns.
  for (int i = 0; i < 4; i++) f.mapWorlds[i] = nullptr;
  f.mNumWorlds = 0;
  f.mRequestedMission = 0;
}

}  // namespace
