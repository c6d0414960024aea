// The pause button in the proving ground, through the game executable:
// tools/inputs/pause.inp presses 1 every two seconds while the hero stands
// at the mission's start, then while he walks north past the first
// stations and through the cut-scene with the pointer held on the screen (a
// mouse resting on a window). Every press opens the pause menu at once, and
// the next 1 resumes.
//
// One run of 3,000 frames: its own ctest entry ("pause", which sets
// QS_PAUSE), skipped elsewhere.

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/tools/recorded_runs.h"

namespace {

constexpr int kPauseFrames = 3000;
// pause.inp: 1 on input line 1350 and every 120 lines after it, four times,
// then from line 1830 every 100 lines, ten times; each followed 40 lines
// later by the 1 that resumes. Input lines count from the controller
// layer's start: frame = line + this.
constexpr int kFirstFrame = 52;

std::vector<int> PressFrames() {
  std::vector<int> frames;
  for (int k = 0; k < 4; k++) frames.push_back(1350 + 120 * k + kFirstFrame);
  for (int k = 0; k < 10; k++) frames.push_back(1830 + 100 * k + kFirstFrame);
  return frames;
}

// The frames of every log line holding text ("at frame N").
std::vector<int> FramesOf(const std::string& log, const std::string& text) {
  std::vector<int> frames;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    const size_t f = log.find("at frame ", at);
    if (f != std::string::npos) frames.push_back(atoi(log.c_str() + f + 9));
  }
  return frames;
}

TEST(PauseGate, EveryPressWhileTheMissionRunsPausesIt) {
  if (!getenv("QS_PAUSE")) GTEST_SKIP() << "run by the ctest entry \"pause\"";
  const std::string dir = Test_TempDir("pause") + "/run-a";
  const Test_CommandRun run = RecordedRuns_Play(dir, "pause.inp", kPauseFrames, kPauseFrames, 2);
  ASSERT_EQ(0, run.status) << run.output;
  const std::vector<u8> bytes = Test_ReadFile(dir + "/log");
  const std::string log(bytes.begin(), bytes.end());
  EXPECT_EQ("", RecordedRuns_Lacks(log)) << "the genuine disc holds every name it gives";
  const std::vector<int> running = FramesOf(log, "6 \xe2\x86\x92 7 (0)");
  ASSERT_EQ(1u, running.size()) << log;
  ASSERT_LT(running[0], PressFrames()[0]) << "the mission runs before the first press";
  const std::vector<int> paused = FramesOf(log, "7 \xe2\x86\x92 10 (0)"), resumed = FramesOf(log, "10 \xe2\x86\x92 7 (0)");
  // Each press opens the pause menu on its own frame, and the 1 after it
  // resumes the mission on its own.
  const std::vector<int> presses = PressFrames();
  ASSERT_EQ(presses.size(), paused.size()) << log;
  ASSERT_EQ(presses.size(), resumed.size()) << log;
  for (size_t i = 0; i < presses.size(); i++) {
    SCOPED_TRACE("the press at frame " + std::to_string(presses[i]));
    EXPECT_EQ(presses[i], paused[i]);
    EXPECT_EQ(presses[i] + 40, resumed[i]);
  }
  // The walk took the hero past the station that shows the name keyboard.
  EXPECT_NE(std::string::npos, log.find("VirtualKeyboardElement: prompt for player 1 (shown only)"));
}

}  // namespace
