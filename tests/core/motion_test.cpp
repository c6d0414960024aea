// Input records: button edges and auto-repeat, shake and mean acceleration,
// the histories, wave finding, phase order and rotation rates on scripted
// motion sequences.

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "core/brixvect.h"
#include "core/controllermgr.h"
#include "core/input.h"
#include "host/hostsettings.h"
#include "host/pad.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Gives each test a fresh remote record on channel 0. Buttons and Motion each feed it one complete
// update, so the order of their calls is the input's history.
class MotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This global is also the time step that Motion passes on, and one test sets it to 0, so it
    // has to be set again before each test.
    Quickstep_vDelta = 1.0f / 60.0f;
    in = Input_New(INPUT_TYPE_REMOTE, 0);
    ASSERT_TRUE(in);
  }
  void TearDown() override { Input_Delete(in); }

  // Sends no acceleration samples, so only the button side of the record gets new data.
  void Buttons(u32 buttons, float dt = 1.0f / 60.0f) {
    Input_Update(in, 1, dt, nullptr, nullptr, buttons, nullptr, 0, 0, 0, 0);
  }
  // One remote update with count equal samples of the given accelerations.
  void Motion(V_t acc, V_t nacc = {0, 0, 0}, int count = 1) {
    // Holds at least one element even for count 0, so data() points at a real sample; the true
    // count is passed separately.
    std::vector<KPADStatus> s(count > 0 ? count : 1);
    for (KPADStatus& k : s) {
      k = {};
      k.acc = {acc.x, acc.y, acc.z};
      k.nunchukAcc = {nacc.x, nacc.y, nacc.z};
      k.accVertical = 0.5f;
    }
    Input_Update(in, 1, Quickstep_vDelta, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, WPAD_DEV_NUNCHUK, 0,
                 s.data(), count);
  }

  Input* in = nullptr;
};

TEST_F(MotionTest, NewInputsStartCleared) {
  EXPECT_EQ(in->connected, 1u);
  EXPECT_EQ(in->flags, INPUT_FLAG_RUMBLE | INPUT_FLAG_STICK_X_DPAD | INPUT_FLAG_STICK_Y_DPAD);
  EXPECT_FLOAT_EQ(in->repeatPeriod, 0.16f);
  // The first repeat waits two periods, 2 * 0.16 = 0.32.
  EXPECT_FLOAT_EQ(in->repeatTimer, 0.32f);
  EXPECT_FLOAT_EQ(in->deadZone, 0.16f);
  // An index of -1 marks an empty wave slot.
  EXPECT_EQ(in->waves[2][14].firstIndex, -1);
  EXPECT_EQ(in->nunchukWaves[0][0].secondIndex, -1);
  // An unknown type still yields a record that keeps its channel, but it is not connected, and the
  // caller has to delete it.
  Input* odd = Input_New(7, 3);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->connected, 0u);
  EXPECT_EQ(odd->channel, 3);
  Input_Delete(odd);
}

TEST_F(MotionTest, ButtonEdgesAndTheResetCombo) {
  Buttons(INPUT_BUTTON_A);
  EXPECT_EQ(in->pressed, INPUT_BUTTON_A);
  EXPECT_EQ(in->repeat, INPUT_BUTTON_A);
  Buttons(INPUT_BUTTON_A | INPUT_BUTTON_B);
  EXPECT_EQ(in->held, INPUT_BUTTON_A | INPUT_BUTTON_B);
  // A was already down in the update before, so only B is an edge.
  EXPECT_EQ(in->pressed, INPUT_BUTTON_B);
  Buttons(INPUT_RESET_COMBO);
  EXPECT_EQ(in->held, 0u) << "A, B, PLUS and MINUS together read as none";
  EXPECT_EQ(in->pressed, 0u);
  EXPECT_EQ(in->raw, INPUT_RESET_COMBO);
  // One more button does not cancel the combo: its four bits are still masked out of held and only
  // button 1 remains.
  Buttons(INPUT_RESET_COMBO | INPUT_BUTTON_1);
  EXPECT_EQ(in->held, INPUT_BUTTON_1);
  Buttons(0);
  // held contained only button 1 just before, so the release edge must come from the raw buttons,
  // masked ones included.
  EXPECT_EQ(in->released, INPUT_RESET_COMBO | INPUT_BUTTON_1);
  // The 6-update press ring.
  Buttons(INPUT_BUTTON_2);
  // The press takes one of the six slots, so its bit survives five more updates and drops out on
  // the sixth.
  for (int i = 0; i < 5; i++) {
    Buttons(0);
    EXPECT_EQ(in->pressed6 & INPUT_BUTTON_2, INPUT_BUTTON_2) << i;
  }
  Buttons(0);
  EXPECT_EQ(in->pressed6, 0u);
  // Edge-only and edge clearing.
  Buttons(INPUT_BUTTON_A);
  // Drops the pressed edge but leaves held and repeat as they were.
  Input_UpdateEdgeOnly(in);
  EXPECT_EQ(in->pressed, 0u);
  EXPECT_EQ(in->repeat, INPUT_BUTTON_A);
  EXPECT_EQ(in->held, INPUT_BUTTON_A);
  Buttons(0);
  Input_ClearEdge(in);
  EXPECT_EQ(in->released | in->repeat | in->pressed6, 0u);
  // A frozen input ignores updates.
  in->flags |= INPUT_FLAG_FROZEN;
  Buttons(INPUT_BUTTON_B);
  EXPECT_EQ(in->held, 0u);
}

TEST_F(MotionTest, HeldButtonsRepeatAfterTwoPeriodsThenEveryPeriod) {
  const float dt = 0.01f;
  std::vector<float> repeats;
  for (int i = 0; i < 70; i++) {
    // 70 steps of 0.01 reach 0.69, enough for repeats near 0, 0.32, 0.48 and 0.64. The tolerance
    // of 0.015 allows for the step size and for rounding in the summed time.
    Buttons(INPUT_BUTTON_UP, dt);
    if (in->repeat) repeats.push_back(i * dt);
  }
  ASSERT_GE(repeats.size(), 4u);
  EXPECT_EQ(repeats[0], 0.0f);
  EXPECT_NEAR(repeats[1], 0.32f, 0.015f);
  EXPECT_NEAR(repeats[2] - repeats[1], 0.16f, 0.015f);
  EXPECT_NEAR(repeats[3] - repeats[2], 0.16f, 0.015f);
  // Auto-repeat shows up in repeat only; a held button does not become a new press.
  EXPECT_EQ(in->pressed, 0u);
}

TEST_F(MotionTest, RumbleTimeRunsDownWithTheUpdates) {
  Input_Rumble(in, 0.05f, 0.5f);
  // The strength asked for is 0.5 but the record holds 0.3.
  EXPECT_FLOAT_EQ(in->rumbleStrength, 0.3f);
  Buttons(0, 0.03f);
  EXPECT_FLOAT_EQ(in->rumbleTimeLeft, 0.02f);
  // 0.02 - 0.03 would be negative; the time left must stop at exactly 0.
  Buttons(0, 0.03f);
  EXPECT_EQ(in->rumbleTimeLeft, 0.0f);
}

TEST_F(MotionTest, ShakeIsTheDeviationFromOneG) {
  // Shake is the length of the acceleration minus 1, without sign: (3, 0, -4) has length 5 and
  // gives 4, and free fall gives 1.
  const struct {
    V_t acc;
    float shake;
  } cases[] = {
      {{0, -1, 0}, 0.0f}, {{0.6f, 0, 0.8f}, 0.0f}, {{0, 0, 2}, 1.0f}, {{0, 0, 0}, 1.0f}, {{3, 0, -4}, 4.0f},
  };
  for (const auto& c : cases) {
    // The smoothed value averages this update with the one before, so the same input goes in twice
    // to make both equal.
    Motion(c.acc, {0, 0, 0}, 3);
    Motion(c.acc, {0, 0, 0}, 3);
    EXPECT_NEAR(in->shake.current, c.shake, 1e-6f);
    EXPECT_NEAR(in->shake.smoothed, c.shake, 1e-6f);
    EXPECT_FLOAT_EQ(in->accel.current.x, c.acc.x);
    EXPECT_FLOAT_EQ(in->vertical[2], 0.5f);
    EXPECT_EQ(in->sampleCount, 3);
  }
  // Builds on the last row above, (3, 0, -4), which therefore has to stay last: shake 2 after 4
  // averages to 3, z changes by 3 - (-4) = 7, and x averages (0 + 3) / 2 = 1.5.
  Motion({0, 0, 3});
  EXPECT_FLOAT_EQ(in->shake.current, 2.0f);
  EXPECT_FLOAT_EQ(in->shake.previous, 4.0f);
  EXPECT_FLOAT_EQ(in->shake.smoothed, 3.0f);
  EXPECT_FLOAT_EQ(in->accelChange.z, 3.0f + 4.0f);
  EXPECT_FLOAT_EQ(in->accel.smoothed.x, 1.5f);
}

TEST_F(MotionTest, HistoriesShiftAndSmoothTheSecondEntry) {
  Motion({1, 0, 0});
  Motion({2, 0, 0});
  Motion({4, 0, 0}, {0, 1, 0});
  EXPECT_FLOAT_EQ(in->history[0].x, 4.0f);
  // entry 1 = 0.2 x 4 + 0.6 x 2 + 0.2 x (entry 1 of the update before).
  float before = 0.2f * 2.0f + 0.6f * 1.0f + 0.2f * (0.2f * 1.0f);
  // In numbers, before is 0.4 + 0.6 + 0.04 = 1.04, and entry 1 becomes 0.8 + 1.2 + 0.208 = 2.208.
  EXPECT_FLOAT_EQ(in->history[1].x, 0.2f * 4.0f + 0.6f * 2.0f + 0.2f * before);
  EXPECT_FLOAT_EQ(in->nunchukHistory[0].y, 1.0f);
  EXPECT_FLOAT_EQ(in->nunchukHistory[1].y, 0.2f);
  Motion({8, 0, 0});
  EXPECT_FLOAT_EQ(in->lastMeansMean.x, (1 + 2 + 4 + 8) / 4.0f);
  // Each update brings a different value, so a shift by the wrong amount cannot go unnoticed.
  for (int i = 0; i < 200; i++) Motion({(float)i, 0, 0});
  std::vector<V_t> old(in->history, in->history + INPUT_HISTORY);
  Motion({-1, 0, 0});
  // From entry 2 on, values are moved without change: an entry is smoothed once, at index 1, and
  // then only ages. Entry 1 is left out because it has just been recomputed.
  for (int k = 2; k < INPUT_HISTORY; k++) EXPECT_EQ(in->history[k].x, old[k - 1].x) << k;
}

TEST_F(MotionTest, AnUpdateWithoutSamplesKeepsTheMotion) {
  Motion({0, 0, 1});
  Motion({0, 0, 2});
  std::vector<V_t> history(in->history, in->history + INPUT_HISTORY);
  V_t rates = in->rates;
  // Null samples with count 0 must leave the motion state alone, while the pointer, extension and
  // distance arguments are still taken over.
  Input_Update(in, 1, 0.016f, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 1, 0.25f, -0.5f, WPAD_DEV_REMOTE, 3.0f, nullptr,
               0);
  EXPECT_EQ(in->sampleCount, 0);
  EXPECT_FLOAT_EQ(in->accel.current.z, 2.0f);
  // Still 2 - 1 from the last real update; a recomputed change would be 0.
  EXPECT_FLOAT_EQ(in->accelChange.z, 1.0f);
  EXPECT_EQ(memcmp(history.data(), in->history, sizeof(V_t) * INPUT_HISTORY), 0);
  EXPECT_EQ(memcmp(&rates, &in->rates, sizeof rates), 0);
  EXPECT_EQ(in->extensionType, WPAD_DEV_REMOTE);
  EXPECT_TRUE(in->flags & INPUT_FLAG_POINTER);
  EXPECT_FLOAT_EQ(in->pointerY, -0.5f);
  EXPECT_FLOAT_EQ(in->pointerDistance, 3.0f);
  Input_Update(in, 1, 0.016f, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, WPAD_DEV_NUNCHUK, 0, nullptr, 0);
  EXPECT_FALSE(in->flags & INPUT_FLAG_POINTER);
}

// A circle in the remote's x-y plane through the controller manager, from a
// generated input script.
TEST_F(MotionTest, SteadyCircleGivesRevolutionsPerSecond) {
  u32 frame = 0;
  static u32* sFrame;
  sFrame = &frame;
  // A lambda without captures cannot see the local frame, so it reads it through the static
  // pointer. The source is reset at the end, before frame goes out of scope.
  PADHostSetFrameSource([] { return *sFrame; });
  Host_Settings().inputScript.clear();
  ASSERT_TRUE(ControllerMgr::CreateInstance());
  ASSERT_TRUE(ControllerMgr::CreateInternal(1));
  std::string script = "0: connect ext=nunchuk\n";
  for (int f = 0; f < 150; f++) {
    // One turn takes 30 frames, so at 60 updates a second the expected rate is 2 turns per second.
    float a = 2.0f * kPi * (float)f / 30.0f;
    char line[96];
    snprintf(line, sizeof line, "acc=%.6f,%.6f,0 samples=3\n", cosf(a), sinf(a));
    script += line;
  }
  std::string err;
  ASSERT_TRUE(PADHostLoadScriptText(script.c_str(), "circle", &err)) << err;
  Input* ch = ControllerMgr::GetChannelInput(0);
  // frame advances together with the updates because the pad looks up the script by it.
  for (int f = 0; f < 151; f++, frame++) ControllerMgr::Update(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(ch->rates.x, 2.0f);
  EXPECT_EQ(ch->nunchukRates.x, 0.0f);
  EXPECT_NEAR(ch->meanX64, 0.0f, 0.1f);
  EXPECT_NEAR(ch->shake.current, 0.0f, 1e-5f);
  ControllerMgr::DestroyInternal();
  ControllerMgr::DestroyInstance();
  PADHostSetFrameSource(nullptr);
}

TEST_F(MotionTest, NunchukWithoutDataStaysStill) {
  for (int f = 0; f < 100; f++) {
    float a = 2.0f * kPi * (float)f / 20.0f;
    // The nunchuk acceleration stays at its default of zero while the remote moves on all axes, so
    // motion leaking from one history into the other would show.
    Motion({2 * cosf(a), 2 * sinf(a), cosf(a)});
  }
  EXPECT_NE(in->rates.x, 0.0f);
  for (int i = 0; i < INPUT_HISTORY; i++) EXPECT_EQ(V_isZero(&in->nunchukHistory[i]), 1) << i;
  EXPECT_EQ(V_isZero(&in->nunchukRates), 1);
  EXPECT_EQ(in->nunchukWaves[0][0].firstIndex, -1);
}

TEST_F(MotionTest, WavesAlternateAlongASwing) {
  // A sine of period 20 on x: alternating valleys and peaks 10 entries apart.
  std::vector<V_t> h(INPUT_HISTORY);
  // Entry 0 is the newest. The sine peaks at entry 5 and reaches its valley at 15, then repeats
  // every 20, which gives the indices checked below.
  for (int i = 0; i < INPUT_HISTORY; i++) h[i] = {sinf(2 * kPi * (float)i / 20.0f), 0, 0};
  waveData waves[INPUT_MAX_WAVES];
  int n = PopulateWaveData(in, waves, 0, h.data());
  // One peak-to-valley wave per period, newest first.
  ASSERT_EQ(n, 6);
  for (int i = 0; i < n; i++) {
    EXPECT_NEAR(waves[i].first, 1.0f, 0.01f) << i;
    EXPECT_NEAR(waves[i].second, -1.0f, 0.01f) << i;
    EXPECT_EQ(waves[i].firstIndex, 5 + 20 * i) << i;
    EXPECT_EQ(waves[i].secondIndex - waves[i].firstIndex, 10) << i;
  }
  // A flat axis has none; small wiggles under the amplitude threshold neither.
  for (V_t& v : h) v = {0.0f, 0.3f, 0.0f};
  EXPECT_EQ(PopulateWaveData(in, waves, 1, h.data()), 0);
  // Peak to valley is only 0.2 here, against 2 in the swing above.
  for (int i = 0; i < INPUT_HISTORY; i++) h[i].z = 0.1f * sinf(2 * kPi * (float)i / 20.0f);
  EXPECT_EQ(PopulateWaveData(in, waves, 2, h.data()), 0);
}

TEST(Motion, IsClockwiseComparesPhases) {
  // The arguments are the two extreme values, then their indices. The casts are needed because
  // braces do not allow narrowing from int to s16.
  auto w = [](float a, float b, int i, int j) { return waveData{a, b, (s16)i, (s16)j}; };
  // The result is the turning sense, 1 or -1, and 0 when nothing can be compared. Swapping the
  // values of b flips the sign, and so does changing which wave leads.
  const struct {
    waveData a, b;
    char n;
    int result;
  } cases[] = {
      {w(0, 1, 10, 20), w(0, 1, 5, 15), 1, -1},   // B leads, same way
      {w(0, 1, 10, 20), w(1, 0, 5, 15), 1, 1},    // B leads, opposite
      {w(0, 1, 10, 20), w(0, 1, 15, 25), 1, 1},   // A leads, same way
      {w(0, 1, 10, 20), w(1, 0, 15, 25), 1, -1},  // A leads, opposite
      {w(0, 1, 10, 20), w(0, 1, 12, 18), 1, -1},  // B inside A: other arrangement
      {w(0, 1, 10, 20), w(1, 0, 12, 18), 1, 1},  {w(0, 1, 10, 20), w(0, 1, 5, 15), 0, 0},  // nothing to compare
      {w(0, 1, 1, 3), w(0, 1, 5, 15), 1, 0},                                               // no wave of a reaches b's
  };
  for (const auto& c : cases) {
    waveData a[INPUT_MAX_WAVES], b[INPUT_MAX_WAVES];
    // Unused slots have to carry the empty mark, otherwise they would hold indeterminate values;
    // only slot 0 has a real wave.
    for (int i = 0; i < INPUT_MAX_WAVES; i++) a[i] = b[i] = waveData{0, 0, -1, -1};
    a[0] = c.a;
    b[0] = c.b;
    EXPECT_EQ(IsClockwise(a, b, c.n), c.result) << (int)c.b.firstIndex << " " << (int)c.n;
  }
}

TEST_F(MotionTest, SwingsOnTwoAxesGiveSignedRates) {
  // x and z swing with a quarter-period offset; the sign of the rate follows
  // which axis leads, its size the frame rate over the mean wave width.
  float rate[2];
  for (int dir : {1, -1}) {
    std::vector<V_t> h(INPUT_HISTORY);
    for (int i = 0; i < INPUT_HISTORY; i++) {
      float a = 2 * kPi * (float)i / 20.0f;
      // The quarter-period offset turns z into plus or minus the cosine, so x and z trace a circle
      // whose direction depends on dir.
      h[i] = {sinf(a), 0, sinf(a + dir * kPi / 2)};
    }
    V_t rates;
    Input_ProcessGestureInput(in, h.data(), rates, 60.0f);
    // Peak and valley lie 10 entries apart, so the size is 60 / 10 = 6. Motion in the x-z plane
    // appears as the rate about y.
    EXPECT_NEAR(fabsf(rates.y), 6.0f, 0.1f) << dir;
    EXPECT_EQ(rates.z, 0.0f) << "y is flat";
    // Index 1 holds the result for dir = 1 and index 0 the one for dir = -1.
    rate[dir > 0] = rates.y;
  }
  EXPECT_EQ(rate[0], -rate[1]);
}

TEST_F(MotionTest, RatesStayFiniteOnAnyHistory) {
  // Ties and flat stretches; a frame loop that has measured no frame yet
  // gives no frame rate. Rates must stay numbers.
  std::mt19937 rng(7);
  // With only five levels, equal neighbours are frequent, which produces the ties.
  std::uniform_int_distribution<int> level(-2, 2);
  std::vector<V_t> h(INPUT_HISTORY);
  for (int round = 0; round < 3000; round++) {
    for (V_t& v : h) v = {(float)level(rng), (float)level(rng), (float)level(rng)};
    int run = 1 + round % 7;  // hold values for a while to make plateaus
    // Copies the first value of each run over the rest: with run = 3, entries 3, 4 and 5 all take
    // entry 3. Working in place is fine because the source is never behind the write position's
    // own run.
    for (int i = 0; i < INPUT_HISTORY; i++) h[i] = h[i - i % run];
    V_t rates;
    // Even rounds pass a frame rate of 0, odd rounds 60.
    Input_ProcessGestureInput(in, h.data(), rates, round % 2 ? 60.0f : 0.0f);
    ASSERT_TRUE(std::isfinite(rates.x) && std::isfinite(rates.y) && std::isfinite(rates.z)) << round;
  }
  // Motion now passes a time step of 0, so any division by it would show up as a rate that is not
  // finite.
  Quickstep_vDelta = 0.0f;
  for (int f = 0; f < 40; f++) Motion({(float)(f % 4), 0, (float)((f + 1) % 4)});
  EXPECT_TRUE(std::isfinite(in->rates.y));
  float cosines[64];
  std::vector<V_t> still(INPUT_HISTORY, V_t{0, -1, 0});
  // A constant vector has no turn to measure. Comparing with 0 also rules out NaN, which equals
  // nothing.
  EXPECT_EQ(CalculateXYCosines(still.data(), cosines), 0.0f);
  EXPECT_EQ(cosines[0], 0.0f);
}

}  // namespace
