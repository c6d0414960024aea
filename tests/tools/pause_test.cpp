// The pause button in the proving ground, through the game executable:
// tools/inputs/pause.inp presses 1 every two seconds while the hero stands
// at the mission's start, then while he walks north past the first
// stations and through the cut-scene with the pointer held on the screen (a
// mouse resting on a window), each press held as a player holds it (1 to 30
// frames). Every press opens the pause menu at once, and the next 1 resumes
// as it is let go (a cut-scene's pause, as it goes down): once, a 1 still
// held never pausing again.
//
// Beside it, the sample mission paused and resumed with 1 held 2, 6 and 30
// frames (playthrough.inp up to its first pause, then the presses), and the
// title's menu opened and closed by held buttons.
//
// One run of 3,120 frames, one of 1,900 and one of 1,400: its own ctest entry ("pause", which sets
// QS_PAUSE), skipped elsewhere.

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/recorded_runs.h"

namespace {

constexpr int kPauseFrames = 3120;
// pause.inp: 1 on input line 1350 and every 120 lines after it, four times,
// then from line 1830 every 100 lines, ten times; each followed 40 lines
// later by the 1 that resumes; each press held for the frames pause.py
// gives (the one that pauses, the one that resumes). Input lines count from
// the controller layer's start: frame = line + this.
constexpr int kFirstFrame = 52;
struct PausePress {
  int frame, down, up;
};

std::vector<PausePress> PressFrames() {
  const int stand[4][2] = {{1, 2}, {6, 6}, {2, 30}, {30, 1}};
  const int walk[10][2] = {{1, 1}, {2, 2}, {6, 6}, {1, 30}, {30, 1}, {1, 6}, {6, 2}, {1, 30}, {2, 1}, {1, 1}};
  std::vector<PausePress> presses;
  for (int k = 0; k < 4; k++) presses.push_back({1350 + 120 * k + kFirstFrame, stand[k][0], stand[k][1]});
  for (int k = 0; k < 10; k++) presses.push_back({1830 + 100 * k + kFirstFrame, walk[k][0], walk[k][1]});
  return presses;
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
  ASSERT_LT(running[0], PressFrames()[0].frame) << "the mission runs before the first press";
  const std::vector<int> paused = FramesOf(log, "7 \xe2\x86\x92 10 (0)"), resumed = FramesOf(log, "10 \xe2\x86\x92 7 (0)");
  const std::vector<int> menus = FramesOf(log, "ROZida: the pause menu ");
  // Each press opens the pause menu on its own frame, and the 1 after it
  // resumes the mission as it is let go (a paused cut-scene as it goes
  // down): nothing pauses again while it is held.
  const std::vector<PausePress> presses = PressFrames();
  ASSERT_EQ(presses.size(), paused.size()) << log;
  ASSERT_EQ(presses.size(), resumed.size()) << log;
  for (size_t i = 0; i < presses.size(); i++) {
    SCOPED_TRACE("the press at frame " + std::to_string(presses[i].frame));
    EXPECT_EQ(presses[i].frame, paused[i]);
    const bool menu = std::find(menus.begin(), menus.end(), paused[i]) != menus.end();
    EXPECT_EQ(presses[i].frame + 40 + (menu ? presses[i].up : 0), resumed[i]);
  }
  // The walk took the hero past the station that shows the name keyboard.
  EXPECT_NE(std::string::npos, log.find("VirtualKeyboardElement: prompt for player 1 (shown only)"));
}

// The sample mission running from line 1420: every 100 lines 1 held for
// its first frames pauses, and 40 lines on 1 held for its second resumes as
// it is let go; a 1 held on never pauses again, the next press pauses at
// once.
TEST(PauseGate, AOneHeldInTheSampleMissionResumesItOnce) {
  if (!getenv("QS_PAUSE")) GTEST_SKIP() << "run by the ctest entry \"pause\"";
  constexpr int kStart = 1420;
  const int holds[][2] = {{2, 2}, {6, 6}, {30, 30}, {1, 6}};
  // playthrough.inp's lines up to kStart, the mission running from its
  // first pause's line on.
  std::vector<std::string> lines = RecordedRuns_InputLines("playthrough.inp");
  lines.resize(kStart);
  for (const auto& h : holds) {
    lines.insert(lines.end(), h[0], "1");
    lines.insert(lines.end(), 40 - h[0], "");
    lines.insert(lines.end(), h[1], "1");
    lines.insert(lines.end(), 60 - h[1], "");
  }
  const std::string dir = Test_TempDir("pause-sample");
  ASSERT_TRUE(RecordedRuns_WriteInput(dir + "/held.inp", lines));
  const int frames = kStart + 100 * (int)std::size(holds) + kFirstFrame + 60;
  const Test_CommandRun run = RecordedRuns_Play(dir + "/run", dir + "/held.inp", frames, frames, 2);
  ASSERT_EQ(0, run.status) << run.output;
  const std::vector<u8> bytes = Test_ReadFile(dir + "/run/log");
  const std::string log(bytes.begin(), bytes.end());
  const std::vector<int> paused = FramesOf(log, "7 \xe2\x86\x92 10 (0)"), resumed = FramesOf(log, "10 \xe2\x86\x92 7 (0)");
  ASSERT_EQ(std::size(holds), paused.size()) << log;
  ASSERT_EQ(std::size(holds), resumed.size()) << log;
  EXPECT_EQ(std::size(holds), FramesOf(log, "ROZida: the pause menu ").size()) << "each pause is the menu's";
  for (size_t k = 0; k < std::size(holds); k++) {
    SCOPED_TRACE("pause " + std::to_string(k));
    const int pressed = kStart + 100 * (int)k + kFirstFrame;
    EXPECT_EQ(pressed, paused[k]);
    EXPECT_EQ(pressed + 40 + holds[k][1], resumed[k]);
  }
}

// The title's menu (the world select, on a first start) opened by 1 held 6
// frames and closed by B held 30: it opens once and closes once, and the
// next 1 opens it again. continue_again.inp's boot reaches the
// title by its line 1200.
TEST(PauseGate, AButtonHeldAsTheTitleMenuClosesReachesNothing) {
  if (!getenv("QS_PAUSE")) GTEST_SKIP() << "run by the ctest entry \"pause\"";
  constexpr int kTitle = 1200;
  std::vector<std::string> lines;
  const std::vector<u8> bytes = Test_ReadFile(Test_SourceDir() + "/tools/inputs/continue_again.inp");
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line) && lines.size() < kTitle;) {
    if (line.empty() || line[0] == '#') continue;
    const size_t star = line.find('*');
    std::string fields = line.substr(0, star);
    fields.erase(fields.find_last_not_of(' ') + 1);
    lines.insert(lines.end(), star == std::string::npos ? 1 : atoi(line.c_str() + star + 1), fields);
  }
  lines.resize(kTitle);
  lines.insert(lines.end(), 6, "1");
  lines.insert(lines.end(), 34, "");
  lines.insert(lines.end(), 30, "B");
  lines.insert(lines.end(), 30, "");
  lines.insert(lines.end(), 1, "1");
  lines.insert(lines.end(), 39, "");
  std::string text;
  for (const std::string& fields : lines) text += (fields.empty() || fields == "." ? "." : fields) + "\n";
  const std::string dir = Test_TempDir("pause-title");
  ASSERT_TRUE(Test_WriteFile(dir + "/title.inp", std::vector<u8>(text.begin(), text.end())));
  const int frames = (int)lines.size() + kFirstFrame;
  const Test_CommandRun run = RecordedRuns_Play(dir + "/run", dir + "/title.inp", frames, frames, 2);
  ASSERT_EQ(0, run.status) << run.output;
  const std::vector<u8> logBytes = Test_ReadFile(dir + "/run/log");
  const std::string log(logBytes.begin(), logBytes.end());
  size_t opened = 0;
  for (size_t at = log.find("ROZida: the title menu "); at != std::string::npos;
       at = log.find("ROZida: the title menu ", at + 1))
    opened++;
  // The flow opens it only while no menu is up: B closed it in between.
  EXPECT_EQ(2u, opened) << "opened by each 1, once\n" << log;
  EXPECT_EQ(std::string::npos, log.find("25 \xe2\x86\x92 ")) << "nothing started from the title";
}

}  // namespace
