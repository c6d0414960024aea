// PlayerInput over synthetic Input frames at 60 Hz (MINUS tap and long hold,
// shakes, the stick quadrant, the stick and horizon spins, swings), its
// queries and rumble, and the "PlayerInput" desc loaded from text.

#include "player/playerinput.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "core/input.h"
#include "tests/support/testutil.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = 3.14159265358979f;

// One frame of the raw input.
struct Frame {
  u32 buttons = 0;
  float stickAngle = 0.0f, stickMagnitude = 0.0f;
  float horizonAngle = 0.0f, horizonMagnitude = 0.0f;
  float remoteShake = 0.0f, nunchukShake = 0.0f;
  float dt = kDt;  // the frame's time
};

// Each test gets its own Input channel, made in SetUp and deleted in TearDown, while the record
// under test borrows both that channel and the fixture's own desc, so no DescMgr is needed here.
class PlayerInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in = Input_New(INPUT_TYPE_REMOTE, 0);
    ASSERT_TRUE(in);
    p.input = in;
    p.desc = &desc;
  }
  void TearDown() override { Input_Delete(in); }

  // Runs one frame in the order the record depends on: the raw input first, then the shakes, then
  // p.Update. The shakes are written after Input_Update so that the frame's own values are what
  // p.Update reads, whatever the input step left there.
  void Feed(const Frame& f) {
    float axes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Input_Update(in, 1, f.dt, axes, nullptr, f.buttons, nullptr, f.stickAngle, f.stickMagnitude, f.horizonAngle,
                 f.horizonMagnitude);
    in->shake.current = f.remoteShake;
    in->nunchukShake.current = f.nunchukShake;
    p.Update(f.dt);
  }

  // Filled in by position, so the order of the floats must follow the struct. The numbers are the
  // thresholds that the scenarios below are tuned to, and changing one can move the frame at which
  // a shake or swing counts.
  PlayerInputDesc desc{0.1f, 0.1f, 0.85f, 0.87f, 0.1f, 0.524f, 0.1f, 0.524f, 3.0f};
  Input* in = nullptr;
  PlayerInput p;
};

// Frames of a steady turn of step radians per frame from 0, on the stick
// (or the horizon), magnitude 1.
std::vector<Frame> Turn(int frames, float step, bool horizon = false, float start = 0.0f) {
  std::vector<Frame> out;
  for (int i = 0; i < frames; i++) {
    // fmodf keeps the sign of its first argument, so two whole turns are added first to keep a
    // backward turn in the range 0 to 2 pi. From start 0.4 with step -0.2 the angles come out as
    // 0.4 and 0.2.
    float a = fmodf(start + step * (float)i + 4.0f * kPi, 2.0f * kPi);
    Frame f;
    (horizon ? f.horizonAngle : f.stickAngle) = a;
    (horizon ? f.horizonMagnitude : f.stickMagnitude) = 1.0f;
    out.push_back(f);
  }
  return out;
}

// Returns frames + 1 entries, with the release at index frames. Hold(INPUT_BUTTON_MINUS, 12) is
// therefore down for frames 0 to 11, 0.2 s at 60 Hz, and up on frame 12.
std::vector<Frame> Hold(u32 buttons, int frames) {
  std::vector<Frame> out(frames);
  for (Frame& f : out) f.buttons = buttons;
  out.push_back(Frame{});  // the release
  return out;
}

// A scenario is a whole input sequence with a check run after each of its frames, so a value that
// is right at the end but wrong on the way still fails, with the frame number in the trace.
struct Scenario {
  const char* what;
  std::vector<Frame> frames;
  // Checks the record after frame i.
  std::function<void(int i, const PlayerInput& p)> check;
};

TEST_F(PlayerInputTest, SyntheticFrames) {
  // The rate expected from a turn of 0.2 radians per frame, in degrees per second with the sign
  // reversed: 0.2 rad is 11.46 degrees, times 60 frames gives about -687.5.
  const float rate = 180.0f * -0.2f / kPi / kDt;
  std::vector<Frame> shake(5);
  for (Frame& f : shake) f.remoteShake = 0.3f;
  shake.push_back(Frame{});
  std::vector<Frame> flip = Turn(4, 0.2f);  // counts 0, 1, 2, 3
  // The first part ends at 0.6, so starting the way back at 0.4 makes the reversal itself a step
  // of -0.2. Starting at 0.6 would put in a frame without any turn.
  for (Frame f : Turn(2, -0.2f, false, 0.4f)) flip.push_back(f);
  std::vector<Frame> hflip = Turn(4, 0.2f, true);
  for (Frame f : Turn(2, -0.2f, true, 0.4f)) hflip.push_back(f);
  std::vector<Frame> still = Turn(40, 0.2f);
  // The last frame, index 39, still turns by 0.2 but takes no time, so no rate can be worked out
  // from it. The check expects the rate of frame 38 to stand.
  still.back().dt = 0.0f;
  std::vector<Frame> jump = Turn(3, 0.2f);
  Frame big;
  big.stickAngle = 0.4f + 1.7f;  // 97 degrees in one frame
  big.stickMagnitude = 1.0f;
  jump.push_back(big);

  const Scenario kScenarios[] = {
      {"MINUS released after 0.2 s is a tap on the release frame only", Hold(INPUT_BUTTON_MINUS, 12),
       [](int i, const PlayerInput& p) {
         EXPECT_EQ(p.minusTap, i == 12 ? 1 : 0);
         EXPECT_EQ(p.minusLongHold, 0);
         EXPECT_EQ(p.heldMinus, i < 12 ? 1 : 0);
       }},
      {"MINUS held 0.3 s is a long hold from 0.25 s on and no tap", Hold(INPUT_BUTTON_MINUS, 18),
       [](int i, const PlayerInput& p) {
         // The timer starts at 0.25 and loses 1/60 a held frame: frame 15
         // finds it at (almost) 0 and the rounding leaves one more frame.
         EXPECT_EQ(p.minusLongHold, i >= 16 && i < 18 ? 1 : 0);
         // This holds on the release frame 18 as well: once the hold has outlasted the timer,
         // letting go no longer counts as a tap.
         EXPECT_EQ(p.minusTap, 0);
       }},
      {"a five-frame remote shake triggers once and is held five times", shake,
       [](int i, const PlayerInput& p) {
         // The trigger bit marks the frame on which the shake begins, while the held bit below
         // stays up as long as the shake lasts. Bit 0x200 belongs to the remote and 0x100 to the
         // Nunchuk.
         EXPECT_EQ(p.triggered & 0x200u, i == 0 ? 0x200u : 0u);
         EXPECT_EQ(p.held & 0x200u, i < 5 ? 0x200u : 0u);
         EXPECT_EQ(p.remoteShake, i < 5 ? 3 : 0);
         EXPECT_EQ(p.remoteShakeOver, i < 5 ? 1 : 0);
         EXPECT_EQ(p.held & 0x100u, 0u) << "the Nunchuk is still";
       }},
      {"a steady counter-clockwise spin", Turn(40, 0.2f),
       [rate](int i, const PlayerInput& p) {
         EXPECT_EQ(p.stickSpinCount, i);
         // Turns add up from the third one: 0.2 x (i - 2).
         EXPECT_NEAR(p.stickSpinAngle, i >= 3 ? 0.2f * (float)(i - 2) : 0.0f, 1e-4f);
         // Past 2 pi (i - 2 > 31.4) the rate is the frame's turn, reversed.
         if (i < 34)
           EXPECT_EQ(p.stickSpinRate, 0.0f);
         else
           EXPECT_NEAR(p.stickSpinRate, rate, 0.05f);
       }},
      {"a turn against the count restarts the stick at -1", flip,
       [](int i, const PlayerInput& p) {
         const int counts[] = {0, 1, 2, 3, -1, -2};
         EXPECT_EQ(p.stickSpinCount, counts[i]);
       }},
      {"the horizon counter only steps", hflip,
       [](int i, const PlayerInput& p) {
         const int counts[] = {0, 1, 2, 3, 2, 1};
         EXPECT_EQ(p.horizonSpinCount, counts[i]);
         // These frames drive the horizon and leave the stick magnitude at 0, so a count here
         // would mean the two counters share state.
         EXPECT_EQ(p.stickSpinCount, 0);
       }},
      {"a frame of no time keeps the last spin rate", still,
       [rate](int i, const PlayerInput& p) {
         // Frame 34 is the first past a full turn: 0.2 x 32 is 6.4, above 2 pi (6.283), while
         // frame 33 reaches 6.2.
         if (i >= 34) {
           EXPECT_NEAR(p.stickSpinRate, rate, 0.05f);
         }
       }},
      {"a turn above 90 degrees in one frame leaves the counter", jump,
       [](int i, const PlayerInput& p) { EXPECT_EQ(p.stickSpinCount, i < 3 ? i : 2); }},
  };
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    PlayerInput fresh;
    // Spin counts, timers and held bits carry over from frame to frame, so each scenario starts
    // from a new record. The assignment also replaces the input and desc pointers, which is why
    // both are bound again, and the channel is cleared so that no button or edge of the last
    // scenario leaks in.
    p = fresh;
    p.input = in;
    p.desc = &desc;
    Input_Clear(in);
    for (size_t i = 0; i < s.frames.size(); i++) {
      SCOPED_TRACE("frame " + std::to_string(i));
      Feed(s.frames[i]);
      s.check((int)i, p);
    }
  }
}

// Direction 1 runs from pi/4 to 3 pi/4 with both ends included, 3 goes on to 5 pi/4, 2 to 7 pi/4,
// and 4 is what remains around angle 0. A bound shared by two ranges goes to the one named first
// here: 5 pi/4 gives 3, not 2.
TEST_F(PlayerInputTest, StickQuadrantBoundsBelongToTheEarlierRange) {
  struct Case {
    float angle, magnitude;
    int quadrant;
  };
  const Case kCases[] = {
      {kPi / 2.0f, 1.0f, 1},
      {3.0f * kPi / 4.0f, 1.0f, 1},
      {kPi / 4.0f, 1.0f, 1},
      {kPi, 1.0f, 3},
      {5.0f * kPi / 4.0f, 1.0f, 3},
      {3.0f * kPi / 2.0f, 1.0f, 2},
      {7.0f * kPi / 4.0f, 1.0f, 2},
      {0.0f, 1.0f, 4},
      {0.2f, 1.0f, 4},
      {kPi / 2.0f, 0.12f, 0},  // at the dead zone 0.3 x 0.4: no direction
      {kPi / 2.0f, 0.13f, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.angle);
    Frame f;
    f.stickAngle = c.angle;
    f.stickMagnitude = c.magnitude;
    Feed(f);
    EXPECT_EQ(p.stickQuadrant, c.quadrant);
  }
  EXPECT_FLOAT_EQ(in->deadZone, 0.3f * 0.4f) << "the dead zone goes back to the input";
}

TEST_F(PlayerInputTest, ButtonsFlagsAndQueries) {
  Frame f;
  f.buttons = INPUT_BUTTON_B | INPUT_BUTTON_DOWN | INPUT_BUTTON_PLUS | INPUT_BUTTON_Z;
  f.stickMagnitude = 0.5f;
  f.stickAngle = 1.0f;
  Feed(f);
  EXPECT_TRUE(p.IsUse());
  EXPECT_TRUE(p.IsPipeBoosting());
  EXPECT_EQ(p.pressedDirections, INPUT_BUTTON_DOWN);
  EXPECT_EQ(p.heldPlusOnly, 1);
  EXPECT_EQ(p.pressedMinusOrPlus, 1);
  EXPECT_EQ(p.pressedZ, 1);
  EXPECT_EQ(p.heldZ, 1);
  EXPECT_EQ(p.idle, 0);
  // The move velocity is the stick magnitude squared: 0.5 gives 0.25. The angle passes through
  // unchanged.
  EXPECT_FLOAT_EQ(p.GetMoveVel(), 0.25f);
  EXPECT_FLOAT_EQ(p.GetMoveAngle(), 1.0f);
  // The query returns the bits that are both in the mask and in the asked state. A is asked for
  // but not down, so B alone comes back.
  EXPECT_EQ(p.GetTriggeredButtons(INPUT_BUTTON_B | INPUT_BUTTON_A, PlayerInput::TRIGGER_PRESSED), (int)INPUT_BUTTON_B);
  // Four buttons are both pressed and held in this frame and the mask takes all bits, yet type 2
  // gives 0, since it is neither of the two states that can be asked for.
  EXPECT_EQ(p.GetTriggeredButtons(-1, (PlayerInput::TriggerType)2), 0);

  // The first four buttons stay down, so this second frame separates held from pressed: they keep
  // their held state but lose the press edge.
  f.buttons |= INPUT_BUTTON_MINUS;
  Feed(f);
  EXPECT_FALSE(p.IsUse()) << "B is held, not pressed";
  EXPECT_EQ(p.heldB, 1);
  EXPECT_EQ(p.heldPlusOnly, 0) << "MINUS is held too";
  EXPECT_EQ(p.GetTriggeredButtons(INPUT_BUTTON_B, PlayerInput::TRIGGER_PRESSED), 0);
  EXPECT_EQ(p.GetTriggeredButtons(INPUT_BUTTON_B, PlayerInput::TRIGGER_HELD), (int)INPUT_BUTTON_B);

  Feed(Frame{});
  // The first empty frame is the one that releases the buttons; the second has neither buttons nor
  // edges.
  Feed(Frame{});
  EXPECT_EQ(p.idle, 1);

  // The time reaches the input as given, but the strength does not: 0.5 asked for arrives as 0.3.
  p.Rumble(1.5f, 0.5f);
  EXPECT_FLOAT_EQ(in->rumbleTimeLeft, 1.5f);
  EXPECT_FLOAT_EQ(in->rumbleStrength, 0.3f);
}

// A menu closing with B held (the overlay clears the channel, then the
// record): every button held then stays out of the record, pressed or
// held, for as long as it is held; a button pressed later, or the same
// one pressed again after its release, comes through. A MINUS held back is
// no tap as it goes, and one let go in a frame the game missed is free.
TEST_F(PlayerInputTest, AButtonHeldAsAMenuClosesIsLeftOutUntilReleased) {
  Frame held;
  held.buttons = INPUT_BUTTON_B | INPUT_BUTTON_C | INPUT_BUTTON_Z | INPUT_BUTTON_MINUS;
  Feed(held);
  // The second frame turns the presses into plain holds, the state a menu would close in.
  Feed(held);
  ASSERT_EQ(p.heldB, 1);
  Input_Clear(in);  // as the menu's close does
  Input_ClearEdge(in);
  p.HostClearPresses();
  EXPECT_EQ(0, p.heldB + p.heldC + p.heldZ + p.heldMinus + p.pressedB + p.pressedC + p.pressedZ);
  EXPECT_EQ(0, p.GetTriggeredButtons(-1, PlayerInput::TRIGGER_HELD));
  // Sixty frames are a full second, four times the 0.25 s of a long hold, so a MINUS that was
  // still being timed behind the scenes would show up in minusLongHold.
  for (int n = 0; n < 60; n++) {
    SCOPED_TRACE("frame " + std::to_string(n) + " after the close");
    Frame f = held;
    if (n >= 30) f.buttons |= INPUT_BUTTON_A;  // a new button comes through
    Feed(f);
    EXPECT_EQ(0, p.heldB + p.heldC + p.heldZ + p.heldMinus + p.pressedB + p.pressedC + p.pressedZ + p.minusLongHold);
    EXPECT_EQ(0, p.GetTriggeredButtons(~(int)INPUT_BUTTON_A, PlayerInput::TRIGGER_HELD));
    EXPECT_EQ(0, p.GetTriggeredButtons(~(int)INPUT_BUTTON_A, PlayerInput::TRIGGER_PRESSED));
    // Compares the whole held word, not just the A bit, so from frame 30 on any held-back button
    // leaking in fails here too.
    EXPECT_EQ(n >= 30 ? 1 : 0, (int)(p.held == INPUT_BUTTON_A));
    EXPECT_EQ(n == 30 ? 1 : 0, p.pressedA);
  }
  Frame rest;
  rest.buttons = INPUT_BUTTON_C;  // B, Z and MINUS let go; C still held
  Feed(rest);
  EXPECT_EQ(0, p.minusTap) << "MINUS held back is no tap";
  EXPECT_EQ(0, p.heldC);
  EXPECT_EQ(1, p.idle) << "C, held back, is not seen";
  Frame again;
  again.buttons = INPUT_BUTTON_B | INPUT_BUTTON_C;
  Feed(again);
  EXPECT_EQ(1, p.pressedB) << "B pressed again";
  EXPECT_EQ(1, p.heldB);
  EXPECT_EQ(0, p.heldC) << "C never let go";
  // C has to be seen up before it counts again. These empty frames give it that release, and the
  // press below then comes through as a new one.
  Feed(Frame{});
  Feed(Frame{});
  EXPECT_EQ(1, p.idle);
  Frame c;
  c.buttons = INPUT_BUTTON_C;
  Feed(c);
  EXPECT_EQ(1, p.pressedC) << "C pressed again after its release";
  EXPECT_EQ(1, p.heldC);
}

// The first axis makes a swing when its wave starts early, is narrow and is large enough. A start
// index of 3 passes while 4 is too late and 0 counts as none; 3 to 17 spans 14 and passes, 2 to 17
// spans 15 and is too wide. The sign of the first extreme picks swing 1 or 2. The last three rows
// give the first axis a late wave, so that the third axis and the y rate decide.
TEST_F(PlayerInputTest, SwingsFromTheFirstWaves) {
  struct Case {
    const char* what;
    waveData w0, w2;
    float gestureY;
    u16 gesture;
  };
  const Case kCases[] = {
      {"short swing, first extreme larger", {1.5f, -0.2f, 2, 8}, {0.5f, 0.1f, 1, 4}, 0.0f, PLAYERINPUT_SWING_1},
      {"short swing, first extreme smaller", {-1.5f, 0.2f, 3, 17}, {0.5f, 0.1f, 1, 4}, 0.0f, PLAYERINPUT_SWING_2},
      {"too late", {1.5f, -0.2f, 4, 8}, {0.5f, 0.1f, 1, 4}, 0.0f, 0},
      {"too wide", {1.5f, -0.2f, 2, 17}, {0.5f, 0.1f, 1, 4}, 0.0f, 0},
      {"too small", {0.6f, -0.2f, 2, 8}, {0.5f, 0.1f, 1, 4}, 0.0f, 0},
      {"no first index", {1.5f, -0.2f, 0, 8}, {0.5f, 0.1f, 1, 4}, 0.0f, 0},
      {"third axis low and turning up", {1.5f, -0.2f, 9, 30}, {-0.5f, 0.1f, 0, 4}, 1.0f, PLAYERINPUT_SWING_3},
      {"third axis low, not turning", {1.5f, -0.2f, 9, 30}, {-0.5f, 0.1f, 0, 4}, 0.0f, 0},
      {"third axis unused", {1.5f, -0.2f, 9, 30}, {-0.5f, 0.1f, -1, -1}, 1.0f, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Feed(Frame{});
    in->waves[0][0] = c.w0;
    in->waves[2][0] = c.w2;
    in->rates.y = c.gestureY;
    // Update is called directly rather than through Feed, so that no Input_Update runs between
    // writing the waves and reading them.
    p.Update(kDt);
    EXPECT_EQ(p.gesture, c.gesture);
  }
}

TEST_F(PlayerInputTest, ResponseCurveShapesTheSecondStick) {
  // Two points as x, y pairs: (0, 0.1) and (1, 0.5). The x axis at -0.5 reads 0.1 + 0.5 x 0.4 =
  // 0.3 and takes back its minus sign; the y axis at 1 reads 0.5. secondY keeps the unshaped
  // value.
  const float curve[] = {0.0f, 0.1f, 1.0f, 0.5f};
  p.curveCount = 2;
  p.curvePoints = curve;
  float axes[4] = {0.0f, 0.0f, -0.5f, 1.0f};
  Input_Update(in, 1, kDt, axes, nullptr, 0, nullptr, 0, 0, 0, 0);
  p.Update(kDt);
  EXPECT_FLOAT_EQ(p.aimX, -0.3f) << "the curve at |x|, with x's sign";
  EXPECT_FLOAT_EQ(p.aimY, 0.5f);
  EXPECT_FLOAT_EQ(p.secondY, 1.0f);
  p.applyCurve = 0;
  // With the stick back at 0 a fresh aimX could not be -0.3, so finding that value again shows it
  // was not written.
  axes[2] = 0.0f;
  Input_Update(in, 1, kDt, axes, nullptr, 0, nullptr, 0, 0, 0, 0);
  p.Update(kDt);
  EXPECT_FLOAT_EQ(p.aimX, -0.3f) << "kept while the curve is off";
}

// ---- The desc ---------------------------------------------------------------

class PlayerInputDescTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DescMgr::Create(64 << 10));
    PlayerInputDesc_Register();
  }
  void TearDown() override { DescMgr::Destroy(); }
};

TEST_F(PlayerInputDescTest, LoadsFromTextWithDefaultsForAbsentFields) {
  const DescMgr::DescType* t = DescMgr::FindType(PLAYERINPUT_DESC_TYPE);
  ASSERT_TRUE(t);
  // Nine floats of four bytes, the same nine the other fixture fills in by position.
  EXPECT_EQ(t->size, 36u);
  EXPECT_EQ(t->fieldCount, 11);
  std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/tests/data/player/playerinput.ddf");
  ASSERT_FALSE(text.empty());
  DescMgr::AddXML((const char*)text.data(), (int)text.size(), 0);
  // Constructed after the text is added, because the constructor looks the record up by name.
  PlayerInput p;
  ASSERT_TRUE(p.desc) << "found by name at construction";
  const PlayerInputDesc& d = *p.desc;
  // 0.5 and 4.5 differ from the 0.1 and 3.0 in the other fixture's desc, while the five values
  // below match it.
  EXPECT_FLOAT_EQ(d.wiimoteMinAccel, 0.5f);
  EXPECT_FLOAT_EQ(d.scaleFactor, 4.5f);
  EXPECT_FLOAT_EQ(d.nunchukMinAccel, 0.1f);
  EXPECT_FLOAT_EQ(d.aoeMinAccel, 0.85f);
  EXPECT_FLOAT_EQ(d.aoeVertThreshold, 0.87f);
  EXPECT_FLOAT_EQ(d.fireballAngle, 0.524f);
  EXPECT_FLOAT_EQ(d.magicAngle, 0.524f);
}

// Reads the game's own script from the source tree, so changing either of these two values there
// fails this test.
TEST_F(PlayerInputDescTest, TheSampleDiscRecordParses) {
  std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/player.ddf");
  ASSERT_FALSE(text.empty());
  DescMgr::AddXML((const char*)text.data(), (int)text.size(), 0);
  const auto* d = static_cast<const PlayerInputDesc*>(DescMgr::FindName("playerinput", PLAYERINPUT_DESC_TYPE));
  ASSERT_TRUE(d);
  EXPECT_FLOAT_EQ(d->wiimoteMinAccel, 0.1f);
  EXPECT_FLOAT_EQ(d->scaleFactor, 3.0f);
}

TEST_F(PlayerInputDescTest, WithoutTheRecordNoShakeIsReportedUntilItArrives) {
  Input* in = Input_New(INPUT_TYPE_REMOTE, 0);
  ASSERT_TRUE(in);
  PlayerInput p;
  p.input = in;
  EXPECT_FALSE(p.desc);
  in->shake.current = 3.0f;
  in->nunchukShake.current = 3.0f;
  p.Update(kDt);
  EXPECT_EQ(p.triggered, 0u);
  EXPECT_EQ(p.held, 0u);
  EXPECT_EQ(p.remoteShakeOver, 0);
  const char kText[] = "<descriptors><PlayerInput name=\"playerinput\"/></descriptors>";
  DescMgr::AddXML(kText, (int)sizeof kText - 1, 0);
  // With desc still null, Update looks the record up again. No Input_Update has run since, so both
  // shakes are still at 3.0 and set 0x200 and 0x100 together.
  p.Update(kDt);
  EXPECT_TRUE(p.desc);
  EXPECT_EQ(p.held, 0x300u) << "the record loaded later is used";
  Input_Delete(in);
}

// A record without an input must survive both calls and keep its starting values: no triggers, the
// MINUS timer at its full 0.25 s and the response curve switched on.
TEST(PlayerInputUnbound, DoesNothingWithoutAnInput) {
  PlayerInput p;
  p.Update(kDt);
  p.Rumble(1.0f, 1.0f);
  EXPECT_EQ(p.triggered, 0u);
  EXPECT_FLOAT_EQ(p.minusTimer, 0.25f);
  EXPECT_EQ(p.applyCurve, 1);
}

}  // namespace
