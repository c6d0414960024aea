// Controller manager over scripted remotes: probing, empty reads, the Nunchuk
// stick, the extension grace, rumble pulses, player mapping, the controller
// check, and the recording round trip at the level of Input states.

#include "core/controllermgr.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

#include "core/brixheap.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "host/pad.h"
#include "tests/support/allocsweep.h"
#include "tests/support/testutil.h"

namespace {

// Feeds text scripts to the host's pad layer and checks what the controller manager makes of them.
// This counter is the pad layer's clock: Step runs one manager update and then advances it, so
// each update sees one script frame. Results are read from the channel's Input, or from the pad
// parameters where a call has to reach the library. The manager is static state, so the instance
// is created before its internals and destroyed in the reverse order, and a script is loaded
// before the first Step that needs it.
u32 gFrame = 0;
u32 FrameSource() { return gFrame; }
constexpr float kDt = 1.0f / 60.0f;

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings outlive a test, so a script or recording path left by an earlier one is cleared
    // before the manager is created.
    Host_Settings().inputScript.clear();
    Host_Settings().recordInput.clear();
    Quickstep_vDelta = kDt;
    gFrame = 0;
    PADHostSetFrameSource(FrameSource);
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ASSERT_TRUE(ControllerMgr::CreateInternal(1));
  }
  void TearDown() override {
    ControllerMgr::DestroyInternal();
    ControllerMgr::DestroyInstance();
    PADHostStopRecording();
    // Leaves the pad layer without a pointer to this file's counter once the test is over.
    PADHostSetFrameSource(nullptr);
  }
  void Load(const char* text) {
    std::string err;
    // A failed ASSERT only leaves this helper. The test goes on, with the failure and the parser's
    // message recorded.
    ASSERT_TRUE(PADHostLoadScriptText(text, "test", &err)) << err;
  }
  // One frame: the manager reads the current script line.
  void Step(int frames = 1, float dt = kDt) {
    for (int i = 0; i < frames; i++) {
      ControllerMgr::Update(dt);
      // Advances after the update, so the first Step of a test reads frame 0.
      gFrame++;
    }
  }
  Input* In(int c) { return ControllerMgr::GetChannelInput(c); }
  // Asks the pad layer and not the Input's flag, so a test can compare the two.
  bool MotorOn(int c) {
    PADHostParams p;
    return PADHostGetParams(c, &p) && p.motorOn;
  }
};

TEST_F(ControllerTest, StartsWithPlayerOneOnChannelZeroAndTheRestDisabled) {
  EXPECT_EQ(ControllerMgr::GetPlayerChannel(1), 0);
  EXPECT_EQ(ControllerMgr::GetChannelPlayer(0), 1);
  EXPECT_EQ(ControllerMgr::GetPrimaryInput(), In(0));
  EXPECT_EQ(ControllerMgr::GetPlayerInput(1), In(0));
  // One bit per channel: 1 is channel 0 alone.
  EXPECT_EQ(ControllerMgr::GetEnabledChannels(), 1u);
  EXPECT_EQ(ControllerMgr::GetAssignedChannels(), 1u);
  Input* aux = ControllerMgr::GetAuxInput();
  ASSERT_TRUE(aux);
  EXPECT_EQ(aux->connected, (u32)INPUT_TYPE_AUX);
  EXPECT_EQ(aux->flags, INPUT_FLAG_RUMBLE);
  ASSERT_TRUE(ControllerMgr::GetKeyboard());
  EXPECT_FLOAT_EQ(ControllerMgr::GetKeyboard()->value, 0.16f);
  PADHostParams p;
  // Channel 2 is disabled at this point, yet its library parameters are already set.
  ASSERT_TRUE(PADHostGetParams(2, &p));
  EXPECT_EQ(p.acc.x, 0.0f);
  EXPECT_EQ(p.acc.y, 1.0f);
  // The remote library's memory is the MEM2 core heap.
  void* block = ControllerMgr::MemoryAllocator(64);
  ASSERT_TRUE(block);
  // The block has to lie in the range from the arena's top minus the MEM2 size up to, but not
  // including, the top.
  EXPECT_GE((u8*)block, (u8*)OSGetMEM2ArenaHi() - OSHostGetMem2Size());
  EXPECT_LT((u8*)block, (u8*)OSGetMEM2ArenaHi());
  ControllerMgr::MemoryDeallocator(block);
}

TEST_F(ControllerTest, ButtonsMapToTheProgramsBits) {
  const struct {
    const char* name;
    u32 bit;
  } cases[] = {{"LEFT", INPUT_BUTTON_LEFT},   {"RIGHT", INPUT_BUTTON_RIGHT}, {"DOWN", INPUT_BUTTON_DOWN},
               {"UP", INPUT_BUTTON_UP},       {"PLUS", INPUT_BUTTON_PLUS},   {"2", INPUT_BUTTON_2},
               {"1", INPUT_BUTTON_1},         {"B", INPUT_BUTTON_B},         {"A", INPUT_BUTTON_A},
               {"MINUS", INPUT_BUTTON_MINUS}, {"Z", INPUT_BUTTON_Z},         {"C", INPUT_BUTTON_C},
               {"HOME", INPUT_BUTTON_HOME}};
  // A Nunchuk is connected because Z and C are among the buttons. Each name gets a line of its own
  // and is followed by an idle line that releases it.
  std::string script = "0: connect ext=nunchuk\n";
  for (const auto& c : cases) script += std::string(c.name) + "\n.\n";
  Load(script.c_str());
  Step();
  for (const auto& c : cases) {
    Step();
    // Compares the whole word and not one bit, so a button left over from the previous case fails
    // here as well.
    EXPECT_EQ(In(0)->held, c.bit) << c.name;
    EXPECT_EQ(In(0)->pressed, c.bit) << c.name;
    Step();
    EXPECT_EQ(In(0)->released, c.bit) << c.name;
  }
}

// Each case: the lines after a connected first frame holding A, and what the
// last line leaves in the channel-0 input.
TEST_F(ControllerTest, ProbeResultsDecideConnectionAndUpdate) {
  const struct {
    const char* lines;
    u32 connected;
    u32 held;
    u32 pressed;
  } cases[] = {
      {"B\n", 1, INPUT_BUTTON_B, INPUT_BUTTON_B},                  // no error
      {"B probe=corrupted\n", 1, INPUT_BUTTON_B, INPUT_BUTTON_B},  // samples still used
      {"B probe=busy\n", 1, INPUT_BUTTON_A, 0},                    // edge only: A stays held
      {"B probe=transfer\n", 1, 0, 0},                             // defaults
      {"B probe=nocontroller\n", 0, 0, 0},
      {"B probe=-5\n", 1, 0, 0},  // connected as the callback said
      {"B probe=invalid *10\n", 1, 0, 0},
      {"B probe=invalid *11\n", 0, 0, 0},
      {"B ext=detecting\n", 0, 0, 0},  // a device type that is no remote
      {"nodata *9\n", 1, INPUT_BUTTON_A, 0},
      {"nodata *10\n", 1, 0, 0},
  };
  // The two limits differ. Invalid probes drop the input to defaults by the tenth frame and
  // disconnect on the eleventh, while empty reads keep A held for nine frames and clear it on the
  // tenth without disconnecting.
  for (const auto& c : cases) {
    std::string script = std::string("0: connect ext=nunchuk A\n") + c.lines;
    // A new manager for each case, so that a run of errors in one case does not count towards the
    // next.
    ControllerMgr::DestroyInternal();
    ControllerMgr::DestroyInstance();
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ASSERT_TRUE(ControllerMgr::CreateInternal(1));
    Load(script.c_str());
    Step();
    // The frame counter is not reset between cases, so this also confirms that the new script
    // began with its first line.
    ASSERT_EQ(In(0)->held, INPUT_BUTTON_A);
    int frames = 1;
    // The repeat count is read back from the script text, so the checks look at the last repeated
    // frame. Lines without a star take one frame.
    if (const char* star = strchr(c.lines, '*')) frames = atoi(star + 1);
    Step(frames);
    EXPECT_EQ(In(0)->connected, c.connected) << c.lines;
    EXPECT_EQ(In(0)->held, c.held) << c.lines;
    EXPECT_EQ(In(0)->pressed, c.pressed) << c.lines;
  }
}

TEST_F(ControllerTest, NunchukStickAppliesTheDeadZone) {
  // The magnitude is rescaled so that travel starts at 0 on the edge of the dead zone: 0.5 gives
  // (0.5 - 0.16) / 0.84, about 0.405. The angle is still reported inside the dead zone, as the 0.1
  // case shows, and runs from 0 up to 2π, so down is 3π/2 and not -π/2.
  const struct {
    float x, y;
    float magnitude, angle, axisX, axisY;
  } cases[] = {
      {0.5f, 0.0f, (0.5f - 0.16f) / 0.84f, 0.0f, (0.5f - 0.16f) / 0.84f, 0.0f},
      {0.16f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      {0.0f, 0.1f, 0.0f, 1.5707964f, 0.0f, 0.0f},
      {0.0f, 1.0f, 1.0f, 1.5707964f, 0.0f, -1.0f},  // up is y negative in the input
      {-1.0f, 0.0f, 1.0f, 3.1415927f, -1.0f, 0.0f},
      {0.0f, -1.0f, 1.0f, 4.712389f, 0.0f, 1.0f},
  };
  std::string script = "0: connect ext=nunchuk\n";
  for (const auto& c : cases) script += "stick=" + std::to_string(c.x) + "," + std::to_string(c.y) + "\n";
  Load(script.c_str());
  Step();
  for (const auto& c : cases) {
    Step();
    // values[1] holds the magnitude and values[0] the angle.
    EXPECT_NEAR(In(0)->values[1], c.magnitude, 1e-5f) << c.x << "," << c.y;
    EXPECT_NEAR(In(0)->values[0], c.angle, 1e-5f) << c.x << "," << c.y;
    EXPECT_NEAR(In(0)->axes[0].current, c.axisX, 1e-5f);
    EXPECT_NEAR(In(0)->axes[1].current, c.axisY, 1e-5f);
  }
  // A dead zone that leaves no travel reads as a centred stick.
  Load("0: stick=1,0\n");
  // With the dead zone at 1 the rescaling would divide by 1 - 1 = 0, so this case has to end in
  // zeros and not in NaN.
  In(0)->deadZone = 1.0f;
  Step();
  EXPECT_EQ(In(0)->values[1], 0.0f);
  EXPECT_EQ(In(0)->axes[0].current, 0.0f);
}

TEST_F(ControllerTest, StickMovesTheDirectionsOnlyOnce) {
  Load("0: connect ext=nunchuk stick=1,0\n0: stick=1,0\n");
  Step();
  EXPECT_EQ(In(0)->held, INPUT_BUTTON_RIGHT) << "flags 8 and 16 act on the first update";
  Step();
  // The stick is still fully right. Code that needs a direction for as long as the stick is pushed
  // cannot rely on held.
  EXPECT_EQ(In(0)->held, 0u);
}

TEST_F(ControllerTest, PointerAndHorizonAreAveragedFromValidSamples) {
  Load("0: connect ext=nunchuk ptr=0.5,-0.25 hori=0,1 dist=2 samples=4\n.\n");
  Step();
  EXPECT_TRUE(In(0)->flags & INPUT_FLAG_POINTER);
  EXPECT_FLOAT_EQ(In(0)->pointerX, 0.5f);
  EXPECT_FLOAT_EQ(In(0)->pointerY, -0.25f);
  EXPECT_FLOAT_EQ(In(0)->pointerDistance, 2.0f);
  EXPECT_NEAR(In(0)->values[2], 4.712389f, 1e-5f);  // (2π - atan2(1, 0)) mod 2π
  // The idle line carries no pointer data, so the flag has to clear and not keep the last position
  // alive.
  Step();
  EXPECT_FALSE(In(0)->flags & INPUT_FLAG_POINTER);
  ControllerMgr::TurnWiiPointerOff(In(0));
  PADHostParams p;
  ASSERT_TRUE(PADHostGetParams(0, &p));
  EXPECT_FALSE(p.dpdEnabled);
  ControllerMgr::TurnWiiPointerOn(In(0));
  ASSERT_TRUE(PADHostGetParams(0, &p));
  EXPECT_TRUE(p.dpdEnabled);
  // Follows a switch back on, so the final check cannot pass on the state left by the first
  // switch-off.
  ControllerMgr::TurnAllWiiPointersOff();
  ASSERT_TRUE(PADHostGetParams(0, &p));
  EXPECT_FALSE(p.dpdEnabled);
}

TEST_F(ControllerTest, ClassicControllerCountsAsAPlainRemote) {
  Load("0: connect ext=classic\n*40\n");
  // Forty frames outlast the time for which a fresh connection is given the benefit of the doubt,
  // so the type read here is the settled one.
  Step(40);
  EXPECT_EQ(In(0)->extensionType, WPAD_DEV_REMOTE);
  EXPECT_EQ(In(0)->connected, 1u);
}

TEST_F(ControllerTest, FreshConnectionPassesTheNunchukCheckForAWhile) {
  Load("0: connect ext=remote\n*60\n");
  ControllerMgr::ControllerStatus st = {};
  int passed = 0;
  // Stops at the first failed check, which leaves its report in st. If none failed, passed would
  // reach 40 and break the upper limit below.
  for (int f = 0; f < 40; f++) {
    Step();
    if (ControllerMgr::CheckAllPlayerControllers(st)) {
      passed++;
    } else {
      break;
    }
  }
  // Thirty frames of 1/60 s are half a second. One more is allowed because the sum of float steps
  // may land just short of it.
  EXPECT_GE(passed, 30);
  EXPECT_LE(passed, 31);
  EXPECT_EQ(st.player, 1);
  EXPECT_EQ(st.messageId, ControllerMgr::MSG_NUNCHUK_MISSING);
}

TEST_F(ControllerTest, CorruptedSamplesKeepTheExtensionTwice) {
  Load("0: connect ext=nunchuk\n*40\n0: ext=remote probe=corrupted err=corrupted *3\n");
  // One connecting frame and forty idle ones, so the next Step reads the first corrupted frame.
  Step(41);
  EXPECT_EQ(In(0)->extensionType, WPAD_DEV_NUNCHUK);
  Step();
  EXPECT_EQ(In(0)->extensionType, WPAD_DEV_NUNCHUK);
  Step();
  EXPECT_EQ(In(0)->extensionType, WPAD_DEV_NUNCHUK);
  // The third corrupted frame in a row: the first two kept the Nunchuk, and now the reported type
  // is accepted. The connection itself is not affected.
  Step();
  EXPECT_EQ(In(0)->extensionType, WPAD_DEV_REMOTE);
  EXPECT_EQ(In(0)->connected, 1u);
}

TEST_F(ControllerTest, CheckAllPlayerControllersReportsTheFirstProblem) {
  // A lost connection is reported whatever the extension, even when no Nunchuk is needed. A type
  // of not found passes although a Nunchuk is needed, while a future device counts as a missing
  // one.
  const struct {
    u32 connected;
    u16 extension;
    int needNunchuk;
    int ok;
    u32 message;
  } cases[] = {
      {0, WPAD_DEV_NUNCHUK, 1, 0, ControllerMgr::MSG_CONTROLLER_LOST},
      {1, WPAD_DEV_UNSUPPORTED, 1, 0, ControllerMgr::MSG_UNSUPPORTED_DEVICE},
      {1, WPAD_DEV_REMOTE, 1, 0, ControllerMgr::MSG_NUNCHUK_MISSING},
      {1, WPAD_DEV_FUTURE, 1, 0, ControllerMgr::MSG_NUNCHUK_MISSING},
      {1, WPAD_DEV_NOT_FOUND, 1, 1, 0},
      {1, WPAD_DEV_NUNCHUK, 1, 1, 0},
      {1, WPAD_DEV_REMOTE, 0, 1, 0},
      {0, WPAD_DEV_REMOTE, 0, 0, ControllerMgr::MSG_CONTROLLER_LOST},
  };
  ControllerMgr::AssignPlayerToChannel(2, 3);
  for (const auto& c : cases) {
    ControllerMgr::CreateInternal(c.needNunchuk);
    // Assigned again after CreateInternal, so no case relies on the mapping of the one before.
    ControllerMgr::AssignPlayerToChannel(2, 3);
    // Player 1 is kept in order, so the problem reported has to be player 2's. The fields are
    // written directly and no update runs that could overwrite them.
    In(0)->connected = 1;
    In(0)->extensionType = WPAD_DEV_NUNCHUK;
    In(3)->connected = c.connected;
    In(3)->extensionType = c.extension;
    ControllerMgr::ControllerStatus st = {0, 0, 0};
    EXPECT_EQ(ControllerMgr::CheckAllPlayerControllers(st), c.ok) << c.extension;
    if (!c.ok) {
      EXPECT_EQ(st.player, 2);
      EXPECT_EQ(st.messageId, c.message);
    }
  }
}

TEST_F(ControllerTest, RumblePulsesAndStops) {
  Load("0: connect ext=nunchuk\n*200\n");
  Step();
  Input_Rumble(In(0), 1.0f, 1.0f);
  // A request for full strength is stored as 0.6.
  EXPECT_FLOAT_EQ(In(0)->rumbleStrength, 0.6f);
  // A sixteenth is exact in binary, so the timers add up without rounding. At this step 0.3 s
  // takes 5 frames (4.8 rounded up) and 0.2 s takes 4 (3.2 rounded up).
  const float dt = 0.0625f;
  std::vector<int> motor;
  for (int i = 0; i < 30; i++) {
    Step(1, dt);
    motor.push_back(MotorOn(0) ? 1 : 0);
    EXPECT_EQ(MotorOn(0), (In(0)->flags & INPUT_FLAG_MOTOR_ON) != 0);
  }
  // 0.3 s on, 0.2 s off (in frames of 1/16 s) until the second has run out.
  std::vector<int> expect = {1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1};
  // 5 on, 4 off and 5 on make 14 frames. The next off phase covers the end of the second at frame
  // 16, so the rest stay 0.
  expect.resize(30, 0);
  EXPECT_EQ(motor, expect);

  Input_Rumble(In(0), 5.0f, 1.0f);
  // Five steps end inside the first on phase, so there is a running motor to stop.
  Step(5, dt);
  EXPECT_TRUE(MotorOn(0));
  ControllerMgr::StopRumbling();
  // The motor stops within the call itself, with no update in between.
  EXPECT_FALSE(MotorOn(0));
  EXPECT_EQ(In(0)->rumbleTimeLeft, 0.0f);
  EXPECT_FALSE(In(0)->flags & INPUT_FLAG_MOTOR_ON);
  // Twenty steps are 1.25 s, enough to enter another on phase if any of the five seconds had
  // survived the stop.
  Step(20, dt);
  EXPECT_FALSE(MotorOn(0));

  // An input that does not allow rumble never runs its motor.
  In(0)->flags &= ~INPUT_FLAG_RUMBLE;
  Input_Rumble(In(0), 5.0f, 1.0f);
  Step(20, dt);
  EXPECT_FALSE(MotorOn(0));
}

TEST_F(ControllerTest, AutoAssignTakesConnectedChannelsInOrder) {
  Load("1: connect ext=nunchuk 3: connect ext=nunchuk\n*15\n");
  // Only channel 0 is enabled at the start, and the scripted remotes are on 1 and 3.
  ControllerMgr::EnableAllChannels();
  Step(12);  // until the silent channels have read empty ten times
  ASSERT_TRUE(ControllerMgr::IsChannelConnected(1));
  EXPECT_FALSE(ControllerMgr::IsChannelConnected(0));
  EXPECT_EQ(ControllerMgr::GetNumConnectedControllers(), 2);
  EXPECT_TRUE(ControllerMgr::AutoAssignPlayersToChannels(2));
  EXPECT_EQ(ControllerMgr::GetPlayerChannel(1), 1);
  EXPECT_EQ(ControllerMgr::GetPlayerChannel(2), 3);
  EXPECT_EQ(ControllerMgr::GetPrimaryInput(), In(1));
  // 0xA is bits 1 and 3, the two connected channels.
  EXPECT_EQ(ControllerMgr::GetAssignedChannels(), 0xAu);
  // Three players are asked for but only two remotes are connected, so this reports failure.
  EXPECT_FALSE(ControllerMgr::AutoAssignPlayersToChannels(3));
  ControllerMgr::DisableUnusedChannels();
  // The mask shows that the earlier assignment of channels 1 and 3 still holds after the failed
  // request.
  EXPECT_EQ(ControllerMgr::GetEnabledChannels(), 0xAu);
}

TEST_F(ControllerTest, PlayerMapStaysConsistent) {
  // Moving player 1 frees its old channel; taking an occupied channel
  // displaces its player; bad numbers change nothing.
  ControllerMgr::AssignPlayerToChannel(1, 2);
  EXPECT_EQ(ControllerMgr::GetChannelPlayer(0), 0);
  EXPECT_EQ(ControllerMgr::GetChannelPlayer(2), 1);
  EXPECT_EQ(ControllerMgr::GetAssignedChannels(), 4u);
  EXPECT_EQ(ControllerMgr::GetNumAssignedPlayers(), 1);
  // Player 1 is pushed out and not moved elsewhere: it has no channel and no input until it is
  // assigned again.
  ControllerMgr::AssignPlayerToChannel(2, 2);
  EXPECT_EQ(ControllerMgr::GetPlayerChannel(1), -1);
  EXPECT_EQ(ControllerMgr::GetPlayerInput(1), nullptr);
  EXPECT_EQ(ControllerMgr::GetPlayerInput(2), In(2));
  EXPECT_EQ(ControllerMgr::GetNumAssignedPlayers(), 1);
  // Players are numbered from 1 to 4 and channels from 0 to 3; each pair here has one number just
  // outside its range.
  for (auto [player, channel] : {std::pair{0, 1}, {5, 1}, {1, -1}, {1, 4}}) {
    ControllerMgr::AssignPlayerToChannel(player, channel);
  }
  EXPECT_EQ(ControllerMgr::GetAssignedChannels(), 4u);
  EXPECT_EQ(ControllerMgr::GetPlayerInput(0), nullptr);
  EXPECT_EQ(ControllerMgr::GetPlayerInput(5), nullptr);
  // Unassigning a player without a channel, or a bad index, is harmless.
  ControllerMgr::UnassignPlayerInput(0);
  ControllerMgr::UnassignPlayerInput(-1);
  ControllerMgr::UnassignPlayerInput(4);
  EXPECT_EQ(ControllerMgr::GetAssignedChannels(), 4u);
  ControllerMgr::UnassignPlayerInputs();
  EXPECT_EQ(ControllerMgr::GetAssignedChannels(), 0u);
  EXPECT_EQ(ControllerMgr::GetNumAssignedPlayers(), 0);
  ControllerMgr::AssignPlayerToChannel(3, 1);
  // The primary input follows whoever is assigned, here player 3 alone, and is not tied to player
  // 1 or channel 0.
  EXPECT_EQ(ControllerMgr::GetPrimaryInput(), In(1));
}

TEST_F(ControllerTest, DisabledChannelsLoseTheirRemotes) {
  Load("0: connect ext=nunchuk 2: connect\n*5\n2: connect\n");
  Step();
  EXPECT_TRUE(ControllerMgr::IsChannelConnected(0));
  EXPECT_FALSE(ControllerMgr::IsChannelConnected(2)) << "channel 2 is disabled";
  PADHostParams p;
  ASSERT_TRUE(PADHostGetParams(2, &p));
  // The remote is dropped in the library as well, not merely hidden by the manager.
  EXPECT_FALSE(p.connected);
  // Takes effect at once: the checks that follow run without another Step.
  ControllerMgr::DisableChannel(0);
  EXPECT_FALSE(ControllerMgr::IsChannelConnected(0));
  ASSERT_TRUE(PADHostGetParams(0, &p));
  EXPECT_FALSE(p.connected);
  ControllerMgr::EnableChannel(2);
  // One frame is used up, leaving five idle frames and then the second connect line for channel 2.
  // Seven steps go just past it.
  Step(7);
  EXPECT_TRUE(ControllerMgr::IsChannelConnected(2));
  EXPECT_EQ(In(2)->connected, 1u);
  ControllerMgr::ConnectCallback(9, 0);  // a bad channel is ignored
}

TEST_F(ControllerTest, DescriptorValuesReachTheLibrary) {
  ControllerMgr::WiiInputDesc d = {0.1f, 0.2f, 0, 0.3f, 0.4f, 0, 0.5f, 0.6f, 0, 0.7f, 0.8f, 0, 0.2f};
  u32 resets = PADHostResetCount();
  ControllerMgr::WiiControllerDescriptorReady(&d);
  ControllerMgr::WiiControllerDescriptorReady(nullptr);
  // Two calls but one more reset: the null descriptor changes nothing.
  EXPECT_EQ(PADHostResetCount(), resets + 1);
  EXPECT_FLOAT_EQ(PADHostGetObjInterval(), 0.2f);
  // The values reach every channel, including those that are disabled.
  for (int c = 0; c < ControllerMgr::NUM_CHANNELS; c++) {
    PADHostParams p;
    ASSERT_TRUE(PADHostGetParams(c, &p));
    EXPECT_FLOAT_EQ(p.acc.x, 0.1f);
    EXPECT_FLOAT_EQ(p.pos.y, 0.4f);
    EXPECT_FLOAT_EQ(p.hori.x, 0.5f);
    EXPECT_FLOAT_EQ(p.dist.y, 0.8f);
  }
}

TEST_F(ControllerTest, SixteenSamplesSkipTheMotionUpdate) {
  Load("0: connect ext=nunchuk acc=1,0,0 samples=3\n0: acc=0,1,0 samples=16\n");
  Step();
  EXPECT_EQ(In(0)->sampleCount, 3);
  EXPECT_FLOAT_EQ(In(0)->accel.current.x, 1.0f);
  // The second line changes both the acceleration and the sample count. With 16 samples the count
  // reads 0 and the acceleration keeps the value of the frame before.
  Step();
  EXPECT_EQ(In(0)->sampleCount, 0);
  EXPECT_FLOAT_EQ(In(0)->accel.current.x, 1.0f);
}

// Snapshot of everything an Input holds, histories and waves included.
std::vector<u8> Snapshot(const Input* in) {
  Input copy = *in;
  // The buffers may lie at other addresses in the second run, so the pointers are cleared and what
  // they point to is appended below.
  copy.history = copy.nunchukHistory = nullptr;
  copy.waves = copy.nunchukWaves = nullptr;
  std::vector<u8> out((const u8*)&copy, (const u8*)&copy + sizeof(Input));
  auto add = [&](const void* p, size_t n) { out.insert(out.end(), (const u8*)p, (const u8*)p + n); };
  add(in->history, sizeof(V_t) * INPUT_HISTORY);
  add(in->nunchukHistory, sizeof(V_t) * INPUT_HISTORY);
  add(in->waves, sizeof(waveData) * 3 * INPUT_MAX_WAVES);
  add(in->nunchukWaves, sizeof(waveData) * 3 * INPUT_MAX_WAVES);
  return out;
}

TEST_F(ControllerTest, RecordedInputPlaysBackToTheSameStates) {
  std::string dir = Test_TempDir("controller_roundtrip");
  std::string script = Test_SourceDir() + "/tests/data/input/walk_and_attack.txt";
  std::string two = Test_SourceDir() + "/tests/data/input/two_players.txt";
  for (const std::string& source : {script, two}) {
    std::vector<std::vector<u8>> first, second;
    // The first pass plays the source script and records it; the second plays that recording. A
    // new manager is created each time, after the settings are changed.
    for (int pass = 0; pass < 2; pass++) {
      ControllerMgr::DestroyInternal();
      ControllerMgr::DestroyInstance();
      Host_Settings().inputScript = pass == 0 ? source : dir + "/rec.txt";
      // Empty in the second pass, so the recording is not written over while it is being read.
      Host_Settings().recordInput = pass == 0 ? dir + "/rec.txt" : "";
      ASSERT_TRUE(ControllerMgr::CreateInstance());
      ASSERT_TRUE(ControllerMgr::CreateInternal(1));
      // Without this only channel 0 would be compared, and the two-player script needs more.
      ControllerMgr::EnableAllChannels();
      auto& states = pass == 0 ? first : second;
      for (int f = 0; f < 300; f++) {
        Step();
        std::vector<u8> all;
        for (int c = 0; c < ControllerMgr::NUM_CHANNELS; c++) {
          auto s = Snapshot(In(c));
          all.insert(all.end(), s.begin(), s.end());
        }
        states.push_back(all);
      }
      // Ends the recording before the second pass opens the same path as its script.
      PADHostStopRecording();
    }
    ASSERT_EQ(first.size(), second.size());
    // Compares bytes, so even a float that differs in its last bit fails. ASSERT_TRUE on the
    // comparison reports the frame number without printing the whole snapshots.
    for (size_t f = 0; f < first.size(); f++) ASSERT_TRUE(first[f] == second[f]) << source << " frame " << f;
    // The playback was not trivially idle.
    EXPECT_NE(first[10], first[120]);
  }
  Host_Settings().inputScript.clear();
}

TEST(ControllerMemory, CreationFailsCleanlyWhenMemoryRunsOut) {
  OSHostSetReportEnabled(false);
  // The sweep has to start without a manager; one left by another test would upset the heap
  // figures.
  ASSERT_EQ(ControllerMgr::GetInstance(), nullptr);
  u32 before1 = 0, before2 = 0;
  Test_AllocSweep(
      [&] {
        // Taken before each attempt and not once for the sweep, so every round is measured against
        // its own start.
        before1 = Heap_Avail(Mem_pCore1Heap, 0), before2 = Heap_Avail(Mem_pCore2Heap, 0);
        return ControllerMgr::CreateInstance() && ControllerMgr::CreateInternal(1);
      },
      [&](int n, bool failed, bool made) {
        // Creation has to report failure exactly when an allocation was made to fail; a half-built
        // manager must not pass as a success.
        EXPECT_EQ(made, !failed) << n;
        // Called after failed attempts too, so both calls have to cope with a manager that was
        // only partly created or not at all.
        ControllerMgr::DestroyInternal();
        ControllerMgr::DestroyInstance();
        EXPECT_EQ(before1, Heap_Avail(Mem_pCore1Heap, 0)) << n;
        EXPECT_EQ(before2, Heap_Avail(Mem_pCore2Heap, 0)) << n;
        if (failed) {
          // Bounds the sweep: a round without a failure has to come before the count reaches 40.
          ASSERT_LT(n, 40);
        }
      });
  OSHostSetReportEnabled(true);
  // Equal free totals do not show damaged bookkeeping, so the heaps' structure is checked as well.
  EXPECT_TRUE(Heap_Check(Mem_pCore1Heap));
  EXPECT_TRUE(Heap_Check(Mem_pCore2Heap));
}

}  // namespace
