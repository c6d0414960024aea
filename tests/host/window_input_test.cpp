// Live input through the window: synthetic SDL key, mouse and game-pad events
// reach the remote as the mapped buttons, stick and pointer; gestures play
// their motion; the controls file remaps; a recorded live play replays to
// the same frames; the home menu takes Space with the mouse in the window and
// follows a pointer only when it moves.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/boot_all.h"
#include "core/controllermgr.h"
#include "host/hbm.h"
#include "host/hostsettings.h"
#include "host/pad.h"
#include "host/window.h"
#include "tests/support/testutil.h"

namespace {

u32 gFrame = 0;
u32 TestFrame() { return gFrame; }

class WindowInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Host_Settings().inputScript.clear();
    Host_Settings().recordInput.clear();
    PADHostSetFrameSource(TestFrame);
    KPADInit();
    PADHostDefaultControls();
    std::string err;
    ASSERT_TRUE(HostWindow_Open(&err)) << err;
    dir = Test_TempDir("window_input");
  }
  void TearDown() override {
    HostWindow_Close();
    PADHostStopRecording();
    PADHostSetLive(0, nullptr);
    PADHostDefaultControls();
    PADHostSetFrameSource(nullptr);
    unsetenv("SDL_VIDEODRIVER");
  }
  // Ends the frame as the host does (events in, live input out), begins the
  // next and reads channel 0.
  KPADStatus Frame() {
    HostWindow_Poll();
    gFrame++;
    KPADStatus st = {};
    EXPECT_EQ(1, KPADRead(0, &st, 1));
    return st;
  }
  std::string dir;
};

TEST_F(WindowInputTest, EventsReachTheRemoteAsMappedButtonsAndStick) {
  enum Kind { KEY, PAD, AXIS, MOUSE };
  struct Case {
    Kind kind;
    const char* name;
    f32 value;  // axis value
    u32 hold;
    KPADVec2 stick;
  } cases[] = {
      {KEY, "Space", 0, WPAD_BUTTON_A, {0, 0}},
      {KEY, "F", 0, WPAD_BUTTON_B, {0, 0}},
      {KEY, "Left Shift", 0, WPAD_BUTTON_Z, {0, 0}},
      {KEY, "Left Ctrl", 0, WPAD_BUTTON_C, {0, 0}},
      {KEY, "Return", 0, WPAD_BUTTON_PLUS, {0, 0}},
      {KEY, "Escape", 0, WPAD_BUTTON_HOME, {0, 0}},
      {KEY, "Up", 0, WPAD_BUTTON_UP, {0, 0}},
      {KEY, "W", 0, 0, {0, 1}},
      {KEY, "A", 0, 0, {-1, 0}},
      {MOUSE, "left", 0, WPAD_BUTTON_A, {0, 0}},
      {MOUSE, "right", 0, WPAD_BUTTON_B, {0, 0}},
      {PAD, "a", 0, WPAD_BUTTON_A, {0, 0}},
      {PAD, "x", 0, WPAD_BUTTON_1, {0, 0}},
      {PAD, "start", 0, WPAD_BUTTON_PLUS, {0, 0}},
      {PAD, "guide", 0, WPAD_BUTTON_HOME, {0, 0}},
      {PAD, "dpleft", 0, WPAD_BUTTON_LEFT, {0, 0}},
      {PAD, "leftshoulder", 0, WPAD_BUTTON_C, {0, 0}},
      {AXIS, "lefttrigger", 0.8f, WPAD_BUTTON_Z, {0, 0}},
      {AXIS, "lefttrigger", 0.3f, 0, {0, 0}},  // below half: not pressed
      {AXIS, "leftx", 0.5f, 0, {0.5f, 0}},
      {AXIS, "lefty", -1.0f, 0, {0, 1}},  // SDL's y points down, the stick's up
  };
  auto push = [](const Case& c, bool down) {
    switch (c.kind) {
      case KEY: return HostWindow_PushKey(c.name, down);
      case PAD: return HostWindow_PushPadButton(c.name, down);
      case MOUSE: return HostWindow_PushMouseButton(c.name, down);
      case AXIS: return HostWindow_PushPadAxis(c.name, down ? c.value : 0.0f);
    }
    return false;
  };
  Frame();  // connects
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(push(c, true));
    KPADStatus st = Frame();
    EXPECT_EQ(c.hold, st.hold);
    EXPECT_NEAR(c.stick.x, st.stick.x, 1e-4f);
    EXPECT_NEAR(c.stick.y, st.stick.y, 1e-4f);
    EXPECT_EQ(WPAD_DEV_NUNCHUK, st.devType);
    ASSERT_TRUE(push(c, false));
    st = Frame();
    EXPECT_EQ(0u, st.hold);
    EXPECT_EQ(0.0f, st.stick.x);
  }
  // Two stick keys at once point diagonally at full deflection.
  HostWindow_PushKey("W", true);
  HostWindow_PushKey("D", true);
  KPADStatus st = Frame();
  EXPECT_NEAR(1.0f, std::hypot(st.stick.x, st.stick.y), 1e-5f);
  EXPECT_GT(st.stick.x, 0.7f);
  // A pad that goes away lets go of what it held.
  HostWindow_PushKey("W", false);
  HostWindow_PushKey("D", false);
  HostWindow_PushPadButton("a", true);
  HostWindow_PushPadAxis("leftx", 1.0f);
  EXPECT_EQ(WPAD_BUTTON_A, Frame().hold);
  HostWindow_PushPadRemoved();
  st = Frame();
  EXPECT_EQ(0u, st.hold);
  EXPECT_EQ(0.0f, st.stick.x);
  EXPECT_FALSE(HostWindow_PushKey("NoSuchKey", true));
  EXPECT_FALSE(HostWindow_PushPadButton("nosuch", true));
}

// A key, button or pad button pressed and let go between two frames is held
// for exactly the next frame: each tap is one press, none is lost.
TEST_F(WindowInputTest, ATapBetweenTwoFramesIsOnePress) {
  Frame();
  const char* inputs[][2] = {{"key", "Space"}, {"mouse", "left"}, {"pad", "a"}};
  for (auto& in : inputs) {
    SCOPED_TRACE(in[1]);
    auto push = [&](bool down) {
      if (!strcmp(in[0], "key")) return HostWindow_PushKey(in[1], down);
      if (!strcmp(in[0], "mouse")) return HostWindow_PushMouseButton(in[1], down);
      return HostWindow_PushPadButton(in[1], down);
    };
    u32 presses = 0;
    u32 before = 0;
    for (int i = 0; i < 20; i++) {
      ASSERT_TRUE(push(true));
      ASSERT_TRUE(push(false));
      for (int f = 0; f < 2; f++) {
        u32 hold = Frame().hold;
        if ((hold & WPAD_BUTTON_A) && !(before & WPAD_BUTTON_A)) presses++;
        before = hold;
      }
    }
    EXPECT_EQ(20u, presses);
    EXPECT_EQ(0u, before);
  }
  // Pressed, let go and pressed again before the frame: held, then held on.
  HostWindow_PushKey("Space", true);
  HostWindow_PushKey("Space", false);
  HostWindow_PushKey("Space", true);
  EXPECT_EQ(WPAD_BUTTON_A, Frame().hold);
  EXPECT_EQ(WPAD_BUTTON_A, Frame().hold);
  HostWindow_PushKey("Space", false);
  EXPECT_EQ(0u, Frame().hold);
}

TEST_F(WindowInputTest, MouseAndRightStickPointAtTheFrame) {
  Frame();
  HostWindow_PushMouseMotion(480, 120);  // right half, upper half of 640 x 480
  KPADStatus st = Frame();
  ASSERT_GT(st.dpdValid, 0);
  EXPECT_NEAR(0.5f, st.pos.x, 1e-3f);
  EXPECT_NEAR(0.5f, st.pos.y, 1e-3f);
  HostWindow_PushPadAxis("rightx", -1.0f);
  st = Frame();
  ASSERT_GT(st.dpdValid, 0);
  EXPECT_NEAR(-1.0f, st.pos.x, 1e-3f);
  // A released stick points nowhere, not at the centre, nor at the resting
  // mouse, until the mouse moves.
  HostWindow_PushPadAxis("rightx", 0.1f);
  EXPECT_EQ(0, Frame().dpdValid);
  HostWindow_PushMouseMotion(160, 120);
  st = Frame();
  ASSERT_GT(st.dpdValid, 0);
  EXPECT_NEAR(-0.5f, st.pos.x, 1e-3f);
  // Off the letter-boxed frame the pointer is off.
  HostWindow_SetSize(960, 480);
  HostWindow_PushMouseMotion(50, 200);
  st = Frame();
  EXPECT_EQ(0, st.dpdValid);
}

TEST_F(WindowInputTest, GestureKeysPlayTheirMotion) {
  Frame();
  HostWindow_PushKey("R", true);  // shake
  f32 peak = 0.0f;
  u32 moving = 0;
  for (int i = 0; i < 20; i++) {
    KPADStatus st = Frame();
    peak = std::max(peak, std::fabs(st.acc.x));
    if (st.acc.x != 0.0f) moving++;
    EXPECT_EQ(0.0f, st.nunchukAcc.x);
  }
  EXPECT_GT(peak, 2.0f);
  EXPECT_EQ(16u, moving);  // plays once, though the key stays held
  HostWindow_PushKey("R", false);
  HostWindow_PushPadButton("leftstick", true);  // the Nunchuk's shake
  KPADStatus st = Frame();
  EXPECT_NE(0.0f, st.nunchukAcc.x);
  EXPECT_EQ(0.0f, st.acc.x);
}

TEST_F(WindowInputTest, ControlsFileRemapsAndRefusesBadLines) {
  std::string path = dir + "/controls.cfg";
  std::ofstream(path) << "# mine\nA = K, pad y\nB = none\n";
  std::string err;
  ASSERT_TRUE(PADHostLoadControls(path.c_str(), &err)) << err;
  Frame();
  HostWindow_PushKey("K", true);
  EXPECT_EQ(WPAD_BUTTON_A, Frame().hold);
  HostWindow_PushKey("K", false);
  HostWindow_PushKey("Space", true);  // no longer A
  HostWindow_PushKey("F", true);      // B has no input
  EXPECT_EQ(0u, Frame().hold);
  EXPECT_NE(std::string::npos, PADHostControlsText().find("A = K, pad y\nB = none\n"));
  const char* bad[][2] = {{"Q = Space\n", "unknown action"},
                          {"A = Nokey\n", "unknown input"},
                          {"A Space\n", "expected"},
                          {"A = pad nosuch\n", "unknown input"}};
  for (auto& b : bad) {
    SCOPED_TRACE(b[0]);
    std::ofstream(path) << "B = F\n" << b[0];
    EXPECT_FALSE(PADHostLoadControls(path.c_str(), &err));
    EXPECT_NE(std::string::npos, err.find(":2: ")) << err;
    EXPECT_NE(std::string::npos, err.find(b[1])) << err;
  }
  EXPECT_FALSE(PADHostLoadControls((dir + "/none").c_str(), &err));
  // A refused file leaves the mapping as it was.
  EXPECT_NE(std::string::npos, PADHostControlsText().find("A = K, pad y\n"));
}

// Through the controller manager, as the game reads it: buttons as the
// program's bits, and the gestures as motion (the circle turns the remote
// once every 30 frames: 2 turns a second at 60 frames a second).
TEST_F(WindowInputTest, TheGameSeesButtonsAndGestures) {
  Quickstep_vDelta = 1.0f / 60.0f;
  ASSERT_TRUE(ControllerMgr::CreateInstance());
  ASSERT_TRUE(ControllerMgr::CreateInternal(1));
  Input* in = ControllerMgr::GetChannelInput(0);
  auto step = [&] {
    HostWindow_Poll();
    gFrame++;
    ControllerMgr::Update(Quickstep_vDelta);
  };
  step();
  HostWindow_PushKey("Space", true);
  HostWindow_PushPadButton("leftshoulder", true);
  step();
  EXPECT_EQ(INPUT_BUTTON_A | INPUT_BUTTON_C, in->held);
  HostWindow_PushKey("Space", false);
  HostWindow_PushPadButton("leftshoulder", false);
  HostWindow_PushKey("G", true);
  f32 turns = 0.0f;
  for (int i = 0; i < 70; i++) {
    step();
    turns = std::max(turns, in->rates.x);
  }
  EXPECT_NEAR(2.0f, turns, 0.05f);
  HostWindow_PushKey("R", true);
  f32 shake = 0.0f;
  for (int i = 0; i < 10; i++) {
    step();
    shake = std::max(shake, in->shake.smoothed);
  }
  EXPECT_GT(shake, 0.5f);  // at rest it is 0
  EXPECT_EQ(0.0f, in->nunchukShake.smoothed);
  ControllerMgr::DestroyInternal();
  ControllerMgr::DestroyInstance();
}

// The mouse resting in the window away from every button of the home menu:
// a click there takes nothing, Space (A from a key) takes the highlighted
// button; with the menu closed Space leaves the pointer on.
TEST_F(WindowInputTest, TheHomeMenuTakesSpaceWithTheMouseAtRestInTheWindow) {
  HBMDataRecord record = {};
  ASSERT_TRUE(HBMCreate(&record));
  HBMInit();
  auto calc = [](const KPADStatus& st) {
    HBMController c = {};
    c.channel[0] = {&st, st.pos.x, st.pos.y, (u32)WPAD_DEV_REMOTE};
    return HBMCalc(&c);
  };
  HostWindow_PushMouseMotion(40, 40);  // top left of 640 x 480, off the buttons
  KPADStatus st = Frame();
  ASSERT_GT(st.dpdValid, 0);
  EXPECT_EQ(HBM_SELECT_NULL, calc(st));
  const struct {
    const char* input;
    bool key;
    s32 result;    // on the press
    bool pointer;  // on the press
  } steps[] = {{"Down", true, HBM_SELECT_NULL, true},
               {"left", false, HBM_SELECT_NULL, true},
               {"Space", true, HBM_SELECT_RESET, false}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.input);
    for (bool down : {true, false}) {
      s.key ? HostWindow_PushKey(s.input, down) : HostWindow_PushMouseButton(s.input, down);
      st = Frame();
      const s32 result = calc(st);
      if (!down) continue;
      EXPECT_EQ(s.result, result);
      EXPECT_EQ(s.pointer, st.dpdValid > 0);
    }
  }
  HostWindow_PushKey("Space", true);
  EXPECT_GT(Frame().dpdValid, 0);
  HostWindow_PushKey("Space", false);
  Frame();
  HBMDelete();
}

// The home menu as the game's glue drives it: the pointer off while it is
// closed (as on the title and in play), HOME newly pressed opens it and
// switches the pointer on, and each frame while it is open runs it with
// channel 0's status.
struct HomeMenuGlue {
  HomeMenuGlue() { KPADDisableDPD(0); }
  u32 before = 0;
  bool open = false;
  s32 closedWith = HBM_SELECT_NULL;  // the choice it last closed with
  // The menu's answer this frame; HBM_SELECT_NULL while closed or open.
  s32 Step(const KPADStatus& st) {
    const bool home = (st.hold & ~before & WPAD_BUTTON_HOME) != 0;
    before = st.hold;
    if (!open && home) {
      HBMDataRecord record = {};
      KPADEnableDPD(0);
      HBMDelete();
      EXPECT_TRUE(HBMCreate(&record));
      HBMInit();
      open = true;
      closedWith = HBM_SELECT_NULL;
    }
    if (!open) return HBM_SELECT_NULL;
    HBMController c = {};
    c.channel[0] = {&st, st.pos.x, st.pos.y, (u32)WPAD_DEV_REMOTE};
    const s32 r = HBMCalc(&c);
    if (r >= 0) {
      open = false, closedWith = r;
      KPADDisableDPD(0);
    }
    return r;
  }
};

// The home menu's highlight follows the pointer when it moves (the mouse's
// motion, the right stick leaving its dead zone), not while it rests: the
// keys and the d-pad stay in charge of a mouse at rest over a button (the
// pointer the opening switches on among them), and a released stick is no
// pointer. A click, or the pad's A with the stick held over a button, takes
// the button under the pointer; a key's A the highlighted one, wherever the
// stick points; a click in the bars beside the picture none; a click after a
// resize, with the mouse at rest, the button drawn under it now. The whole play
// is recorded and replays to the same frames and the same choices.
TEST_F(WindowInputTest, TheHomeMenuFollowsAMovingPointerAndLeavesARestingOneToTheKeys) {
  enum Kind { MOVE, KEY, CLICK, PAD, AXIS, REST, SIZE };
  struct Step {
    Kind kind;
    const char* name;  // the key, button or axis
    f32 x, y;          // MOVE: window pixels; AXIS: x the value; REST: x frames; SIZE: the window's
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
    s32 choice;
  };
  f32 cx, closeY, resetY;  // the buttons' centres in the 640 x 480 window
  HBMHostButtonCentre(HBM_SELECT_CLOSE, &cx, &closeY);
  HBMHostButtonCentre(HBM_SELECT_RESET, &cx, &resetY);
  const Step home = {KEY, "Escape", 0, 0}, space = {KEY, "Space", 0, 0}, down = {KEY, "Down", 0, 0},
             rest = {REST, "", 5, 0};
  const Row rows[] = {
      {"the mouse at rest over Reset, Space", {{MOVE, "", cx, resetY}, rest, home, space}, HBM_SELECT_CLOSE},
      {"the mouse at rest over Close, DOWN, DOWN, Space",
       {{MOVE, "", cx, closeY}, rest, home, down, down, space},
       HBM_SELECT_RETURN_TO_MENU},
      {"the mouse moved onto Reset, Space", {home, {MOVE, "", cx, resetY}, rest, space}, HBM_SELECT_RESET},
      {"the mouse moved onto Reset, a click",
       {{MOVE, "", cx, closeY}, rest, home, {MOVE, "", cx, resetY}, {CLICK, "left", 0, 0}},
       HBM_SELECT_RESET},
      {"the right stick to 0.8 and back, UP, A",
       {{AXIS, "righty", 0.8f, 0}, rest, {AXIS, "righty", 0, 0}, rest, {PAD, "guide", 0, 0}, {PAD, "dpup", 0, 0},
        {PAD, "a", 0, 0}},
       HBM_SELECT_CLOSE},
      {"the stick released, DOWN, DOWN, A",
       {{PAD, "guide", 0, 0}, {PAD, "dpdown", 0, 0}, {PAD, "dpdown", 0, 0}, {PAD, "a", 0, 0}},
       HBM_SELECT_RETURN_TO_MENU},
      {"the stick held over Close, DOWN, DOWN, A",
       {{AXIS, "righty", -0.29f, 0}, rest, {PAD, "guide", 0, 0}, {PAD, "dpdown", 0, 0}, {PAD, "dpdown", 0, 0},
        {PAD, "a", 0, 0}, {AXIS, "righty", 0, 0}},
       HBM_SELECT_CLOSE},
      {"the stick pushed onto Reset while the menu is open, A",
       {{PAD, "guide", 0, 0}, rest, {AXIS, "rightx", 0.4f, 0}, rest, {PAD, "a", 0, 0}, {AXIS, "rightx", 0, 0}},
       HBM_SELECT_RESET},
      {"the stick out beside the buttons, the pad's A takes none; DOWN, released, A",
       {{PAD, "guide", 0, 0}, {PAD, "dpdown", 0, 0}, {AXIS, "rightx", 0.9f, 0}, rest, {PAD, "a", 0, 0},
        {PAD, "dpdown", 0, 0}, {AXIS, "rightx", 0, 0}, {PAD, "a", 0, 0}},
       HBM_SELECT_RETURN_TO_MENU},
      {"the stick held over Reset, Space",
       {{AXIS, "rightx", 0.3f, 0}, rest, home, space, {AXIS, "rightx", 0, 0}},
       HBM_SELECT_CLOSE},
      {"1280 x 720, DOWN, a click in the bar beside the picture, UP, Space",
       {{SIZE, "", 1280, 720}, home, down, {MOVE, "", 80, 360}, {CLICK, "left", 0, 0}, {KEY, "Up", 0, 0}, space},
       HBM_SELECT_CLOSE},
      // The window grows by twice the buttons' gap: the picture moves down by
      // the gap, and Close is drawn where Reset was, under a mouse at rest.
      {"the mouse at rest over Reset, the window taller, a click",
       {{SIZE, "", 640, 480}, {MOVE, "", cx, resetY}, rest, home, {SIZE, "", 640, 480 + 2 * (resetY - closeY)},
        {CLICK, "left", 0, 0}},
       HBM_SELECT_CLOSE},
  };
  ASSERT_GT(resetY - closeY, 20.0f) << "Reset is drawn below Close";
  const std::string rec = dir + "/home.txt";
  std::string err;
  ASSERT_TRUE(PADHostStartRecording(rec.c_str(), &err)) << err;
  std::vector<KPADStatus> live;
  std::vector<s32> answers;
  HomeMenuGlue glue;
  auto frame = [&] {
    live.push_back(Frame());
    answers.push_back(glue.Step(live.back()));
  };
  frame();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const Step& s : row.steps) {
      switch (s.kind) {
        case MOVE: ASSERT_TRUE(HostWindow_PushMouseMotion((s32)s.x, (s32)s.y)); break;
        case AXIS: ASSERT_TRUE(HostWindow_PushPadAxis(s.name, s.x)); break;
        case REST: for (u32 i = 0; i < (u32)s.x; i++) frame(); break;
        case SIZE: HostWindow_SetSize((s32)s.x, (s32)s.y); break;
        default: break;
      }
      if (s.kind == REST || s.kind == SIZE) continue;
      for (bool down : {true, false}) {
        bool pushed = true;
        if (s.kind == KEY) pushed = HostWindow_PushKey(s.name, down);
        if (s.kind == CLICK) pushed = HostWindow_PushMouseButton(s.name, down);
        if (s.kind == PAD) pushed = HostWindow_PushPadButton(s.name, down);
        ASSERT_TRUE(pushed);
        frame();
        if (s.kind == MOVE || s.kind == AXIS) break;  // one frame
      }
    }
    EXPECT_FALSE(glue.open);
    EXPECT_EQ(row.choice, glue.closedWith);
  }
  PADHostStopRecording();
  HostWindow_Close();
  PADHostSetLive(0, nullptr);
  HBMDelete();
  Host_Settings().inputScript = rec;
  KPADInit();
  Host_Settings().inputScript.clear();
  HomeMenuGlue replay;
  for (u32 i = 0; i < live.size(); i++) {
    gFrame++;
    KPADStatus st = {};
    ASSERT_EQ(1, KPADRead(0, &st, 1)) << i;
    EXPECT_EQ(0, memcmp(&st, &live[i], sizeof st)) << "frame " << i;
    EXPECT_EQ(answers[i], replay.Step(st)) << "frame " << i;
  }
  HBMDelete();
}

// Plays frames of live events, recording; then replays the recording without
// the window and compares every sample.
TEST_F(WindowInputTest, RecordedLivePlayReplaysToTheSameFrames) {
  std::string rec = dir + "/live.txt";
  std::string err;
  ASSERT_TRUE(PADHostStartRecording(rec.c_str(), &err)) << err;
  std::vector<KPADStatus> live;
  for (u32 i = 0; i < 60; i++) {
    if (i == 3) HostWindow_PushKey("Space", true);
    if (i == 7) HostWindow_PushKey("Space", false);
    if (i == 9) HostWindow_PushPadAxis("leftx", 0.25f);
    if (i == 12) HostWindow_PushMouseMotion(100, 400);
    if (i == 15) HostWindow_PushKey("G", true);  // circle gesture
    if (i == 40) HostWindow_PushPadButton("b", true);
    live.push_back(Frame());
  }
  PADHostStopRecording();
  HostWindow_Close();
  PADHostSetLive(0, nullptr);
  Host_Settings().inputScript = rec;
  KPADInit();
  Host_Settings().inputScript.clear();
  for (u32 i = 0; i < live.size(); i++) {
    gFrame++;
    KPADStatus st = {};
    ASSERT_EQ(1, KPADRead(0, &st, 1)) << i;
    EXPECT_EQ(0, memcmp(&st, &live[i], sizeof st)) << "frame " << i;
  }
}

}  // namespace
