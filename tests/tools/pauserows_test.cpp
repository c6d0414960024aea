// The pause menu's rows picked at chosen places of each world, through the
// game executable (tools/inputs/pauserows.py writes the inputs and lists
// the places), and each world played on to its end:
// - the sample mission: "Restart from checkpoint" after the checkpoint, then
//   "Back to the start" inside the tower's switch sensor (what it switched
//   off comes back: the ledge and the ladder are the only way up), and the
//   climb again into the end sensor: won;
// - the proving ground: "Quit to title" standing 600 frames at its start
//   and again past its first stations, "Continue" after each, "Restart from
//   checkpoint", the walk into the ride: won; and in a second run "Back to
//   the start" inside the shake zone's switch sensor and on the ride, then
//   the walk into the ride: won;
// - the moves yard: "Back to the start" in its first second, "Restart from
//   checkpoint", its timeline to its last step, "Quit to title" and
//   "Continue" at checkpoint 1;
// - the proving ground's quit in a window (SDL's display-less driver).
// Every title's load ends within 600 frames, however the mission ended.
//
// Four runs, two side by side, some 27,000 frames, and the window run: its
// own ctest entry ("pauserows", which sets QS_PAUSEROWS), skipped elsewhere.

#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/gx.h"
#include "tests/tools/recorded_runs.h"

namespace {

struct RowsRun {
  const char* input;
  int frames;
};
constexpr RowsRun kRowsSample{"pauserows_sample.inp", 5800}, kRowsProvingQuit{"pauserows_proving_quit.inp", 8100},
    kRowsProvingBack{"pauserows_proving_back.inp", 6500}, kRowsMoves{"pauserows_moves.inp", 6300},
    kRowsWindow{"pauserows_window.inp", 2900};

struct RowsPlayed {
  Test_CommandRun result;
  std::string log;
};

// The four headless runs and the window run, played once for the suite.
struct PauseRowsRuns {
  std::string root;
  RowsPlayed sample, provingQuit, provingBack, moves, window;
};
PauseRowsRuns* gPauseRows = nullptr;

RowsPlayed RowsPlay(const std::string& dir, const RowsRun& run, const std::string& env = "", const std::string& flags = "") {
  std::filesystem::create_directories(dir + "/png");
  RowsPlayed r;
  r.result = Test_RunCommand(env + "XDG_DATA_HOME='" + dir + "' " + BakedDisc_BinDir() + "/quickstep --disc '" +
                             BakedDisc() + "' --fps 60 --frames " + std::to_string(run.frames) +
                             " --gx-threads 1 --input '" + Test_SourceDir() + "/tools/inputs/" + run.input +
                             "' --log '" + dir + "/log' --png-dir '" + dir + "/png' --png-every " +
                             (flags.empty() ? std::to_string(run.frames) : std::string("20")) + flags);
  const std::vector<u8> bytes = Test_ReadFile(dir + "/log");
  r.log.assign(bytes.begin(), bytes.end());
  return r;
}

// The frames of the state switches "from -> to" (-1 for any), in order.
std::vector<int> RowsSwitches(const std::string& log, int from, int to) {
  std::vector<int> frames;
  const std::string arrow = " \xe2\x86\x92 ";
  for (size_t at = log.find("ROZida::SwitchState "); at != std::string::npos;
       at = log.find("ROZida::SwitchState ", at + 1)) {
    const int a = atoi(log.c_str() + at + 20);
    const size_t to_at = log.find(arrow, at);
    const size_t f = log.find("at frame ", at);
    if (to_at == std::string::npos || f == std::string::npos) break;
    const int b = atoi(log.c_str() + to_at + arrow.size());
    if ((from < 0 || a == from) && (to < 0 || b == to)) frames.push_back(atoi(log.c_str() + f + 9));
  }
  return frames;
}

size_t RowsCount(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
  return n;
}

// The text's first place after the first log line of the frame, or npos.
size_t RowsAfterFrame(const std::string& log, int frame, const std::string& text) {
  const size_t at = log.find("at frame " + std::to_string(frame));
  return at == std::string::npos ? at : log.find(text, at);
}

class PauseRows : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_PAUSEROWS") || gPauseRows) return;
    gPauseRows = new PauseRowsRuns;
    PauseRowsRuns& r = *gPauseRows;
    r.root = Test_TempDir("pauserows");
    auto second = std::async(std::launch::async, RowsPlay, r.root + "/proving-quit", kRowsProvingQuit, "", "");
    r.sample = RowsPlay(r.root + "/sample", kRowsSample);
    r.provingQuit = second.get();
    second = std::async(std::launch::async, RowsPlay, r.root + "/moves", kRowsMoves, "", "");
    r.provingBack = RowsPlay(r.root + "/proving-back", kRowsProvingBack);
    r.moves = second.get();
    r.window = RowsPlay(r.root + "/window", kRowsWindow, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ", " --window --mute");
  }
  void SetUp() override {
    if (!getenv("QS_PAUSEROWS")) GTEST_SKIP() << "run by the ctest entry \"pauserows\"";
  }
  // Every title's load (state 21) reaches the title or the credits within
  // 600 frames; the run ended well, on the title (or, with endsInMission,
  // in the resumed mission).
  static void ExpectTitlesCome(const RowsPlayed& run, bool endsInMission = false) {
    ASSERT_EQ(0, run.result.status) << run.result.output;
    const std::vector<int> loads = RowsSwitches(run.log, -1, 21), shown = RowsSwitches(run.log, 24, -1);
    ASSERT_FALSE(loads.empty());
    for (int load : loads) {
      SCOPED_TRACE("the title's load at frame " + std::to_string(load));
      size_t k = 0;
      while (k < shown.size() && shown[k] < load) k++;
      ASSERT_LT(k, shown.size()) << "the title never came";
      EXPECT_LE(shown[k] - load, 600);
    }
    const size_t last = run.log.rfind("ROZida::SwitchState ");
    EXPECT_EQ(0u, run.log.compare(last, 29, endsInMission ? "ROZida::SwitchState 6 \xe2\x86\x92 7 (" : "ROZida::SwitchState 24 \xe2\x86\x92 25"))
        << "the run's last state";
  }
  // The mission was won: its end, then the credits.
  static void ExpectWon(const RowsPlayed& run, size_t transitions) {
    EXPECT_EQ(transitions, RowsSwitches(run.log, 7, 12).size()) << "the \"Back to the start\" rows";
    EXPECT_EQ(1u, RowsSwitches(run.log, 24, 33).size()) << "the credits after the mission's end";
  }
};

TEST_F(PauseRows, TheSampleMissionIsWonAfterBackToTheStartFromTheTowersSwitch) {
  const RowsPlayed& run = gPauseRows->sample;
  ExpectTitlesCome(run);
  ExpectWon(run, 1);
  EXPECT_EQ(1u, RowsSwitches(run.log, 7, 14).size()) << "Restart from checkpoint";
  // The switch sensor is torn down unheard; what it switched off comes
  // back on (the ledge and the ladder at once, the spline north of the
  // tower as its cell streams in), and the hero climbs again.
  const int back = RowsSwitches(run.log, 12, 7)[0];
  for (const std::string& line : {"LedgeComponent: " + RecordedRuns_Hash("ledge_a") + " switched on",
                           "PathComponent: " + RecordedRuns_Hash("ladder_a") + " switched on",
                           "SplinePathComponent: " + RecordedRuns_Hash("spline_b") + " switched on",
                           std::string("Player: hangs from a ledge"), std::string("Player: takes a ladder")})
    EXPECT_NE(std::string::npos, RowsAfterFrame(run.log, back, line)) << line;
}

TEST_F(PauseRows, TheProvingGroundQuitsToTheTitleAndContinuesAnywhere) {
  const RowsPlayed& run = gPauseRows->provingQuit;
  ExpectTitlesCome(run);
  ExpectWon(run, 0);
  EXPECT_EQ(2u, RowsSwitches(run.log, 10, 15).size()) << "two quits";
  EXPECT_EQ(2u, RowsSwitches(run.log, 25, 28).size()) << "two Continues";
  EXPECT_EQ(2u, RowsCount(run.log, "at the mission's start from checkpoint 0 (mission 0xA8DFE612)") - 1)
      << "each Continue resumes the proving ground at its checkpoint";
  EXPECT_EQ(1u, RowsCount(run.log, "at the mission's restart from checkpoint 0 (mission 0xA8DFE612)"));
  EXPECT_EQ(std::string::npos, run.log.find("the title's load waits")) << "no unit left held";
}

TEST_F(PauseRows, TheProvingGroundIsWonAfterBackToTheStartFromASwitchAndTheRide) {
  const RowsPlayed& run = gPauseRows->provingBack;
  ExpectTitlesCome(run);
  ExpectWon(run, 2);
  // The shake zone's switch: back on once its cell is in again.
  const std::vector<int> back = RowsSwitches(run.log, 12, 7);
  ASSERT_EQ(2u, back.size());
  const std::string shake = "CameraShakeComponent: " + RecordedRuns_Hash("pg_shake");
  const size_t on = RowsAfterFrame(run.log, back[0], shake + " switched on");
  ASSERT_NE(std::string::npos, on);
  EXPECT_LT(on, run.log.find(shake + " switched off", RowsAfterFrame(run.log, back[0], "")));
  // The ride under way when the hero is taken off it starts again at its
  // sensor, and its end ends the mission; the vehicle and the cursor it
  // held are let go (the title's load would wait for them).
  const std::string ride = "RailShooterComponent: " + RecordedRuns_Hash("pg_ride");
  EXPECT_EQ(2u, RowsCount(run.log, ride + " ride on")) << run.log;
  EXPECT_NE(std::string::npos, RowsAfterFrame(run.log, back[1], ride + " ride on"));
  EXPECT_EQ(std::string::npos, run.log.find("the title's load waits")) << "no unit left held";
}

TEST_F(PauseRows, TheMovesYardReachesItsEndAndContinuesAtItsCheckpoint) {
  const RowsPlayed& run = gPauseRows->moves;
  ExpectTitlesCome(run, true);
  EXPECT_EQ(1u, RowsSwitches(run.log, 7, 12).size()) << "Back to the start";
  EXPECT_EQ(1u, RowsCount(run.log, "at the mission's restart from checkpoint 0 (mission 0xDFD8D684)"));
  EXPECT_EQ(1u, RowsCount(run.log, "at the mission's restart from checkpoint 1 (mission 0xDFD8D684)")) << "the death";
  // The timeline's last step, then the quit, and Continue at checkpoint 1.
  const size_t last = run.log.find(RecordedRuns_Message("spline_on", "mv_path_a"));
  ASSERT_NE(std::string::npos, last) << run.log;
  EXPECT_LT(last, RowsAfterFrame(run.log, RowsSwitches(run.log, 10, 15).at(0), ""));
  EXPECT_EQ(1u, RowsSwitches(run.log, 25, 28).size());
  EXPECT_NE(std::string::npos, run.log.find("at the mission's start from checkpoint 1 (mission 0xDFD8D684)"));
}

// The window shows the title within 15 seconds of the quit being picked:
// its name and its prompt in words.
TEST_F(PauseRows, AWindowShowsTheTitleAfterTheProvingGroundsQuit) {
  const RowsPlayed& run = gPauseRows->window;
  ASSERT_EQ(0, run.result.status) << run.result.output;
  const std::vector<int> quit = RowsSwitches(run.log, 10, 15), title = RowsSwitches(run.log, 24, 25);
  ASSERT_EQ(1u, quit.size()) << run.log;
  ASSERT_EQ(2u, title.size()) << run.log;
  EXPECT_LE(title[1] - quit[0], 15 * 60);
  char name[32];
  snprintf(name, sizeof name, "/png/frame%06d.png", (title[1] + 60) / 20 * 20);
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  ASSERT_TRUE(GXHostReadPNG((gPauseRows->root + "/window" + name).c_str(), &rgba, &w, &h)) << name;
  // Words, not bars: many short runs of white along the rows of the
  // title's name (y 160-320) and of its prompt (y 350-390).
  for (const auto& band : {std::pair<u32, u32>{160, 320}, {350, 390}}) {
    int runs = 0, longest = 0;
    for (u32 y = band.first; y < band.second && y < h; y++)
      for (u32 x = 0, n = 0; x <= w; x++) {
        const u8* p = &rgba[(y * w + (x < w ? x : 0)) * 4];
        if (x < w && p[0] > 200 && p[1] > 200 && p[2] > 200) {
          n++;
          continue;
        }
        runs += n > 0;
        longest = std::max(longest, (int)n);
        n = 0;
      }
    EXPECT_GT(runs, 150) << "rows " << band.first << "-" << band.second;
    EXPECT_LT(longest, 60) << "rows " << band.first << "-" << band.second;
  }
}

}  // namespace
