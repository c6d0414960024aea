// The pause menu's rows picked while a cut-scene plays, through the game
// executable (tools/inputs/scenepicks.py writes the inputs and lists the
// places), in the two worlds with a scene: the sample mission's intro at
// the east gate (it hides the hero and starts a subtitle) and the proving
// ground's entry scene. Each of "Restart from checkpoint", "Quit to title"
// with "Continue", and "Back to the start", picked in the scene: afterwards
// the hero is drawn, the scene's subtitle is gone, the view is the one the
// same pick gives outside the scene (within a fifth of the pixels), and the
// hero walks on (into the scene again, or to the crate). "Back to the
// start" while the hero pushes a crate, in the sample mission and in the
// moves yard: no error line.
//
// Three runs, some 13,300 frames, in two lanes: its own ctest entry
// ("scenepicks", which sets QS_SCENEPICKS), skipped elsewhere.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/gx.h"
#include "tests/tools/recorded_runs.h"

namespace {

struct PicksRun {
  const char* input;
  int frames;
};
// Each run ends some 60 frames after its last pick.
constexpr PicksRun kPicksSample{"scenepicks_sample.inp", 6600}, kPicksProving{"scenepicks_proving.inp", 3660},
    kPicksMoves{"scenepicks_moves.inp", 3040};
constexpr int kPicksPngEvery = 20;
// The view after a pick is read this many frames after the run state
// comes back (the fade-in over).
constexpr int kPicksViewAfter = 90;

struct PicksPlayed {
  std::string dir;
  Test_CommandRun result;
  std::string log;
};

struct ScenePicksRuns {
  PicksPlayed sample, proving, moves;
};
ScenePicksRuns* gPicks = nullptr;

PicksPlayed PicksPlay(const std::string& dir, const PicksRun& run) {
  std::filesystem::create_directories(dir + "/png");
  PicksPlayed r;
  r.dir = dir;
  r.result = Test_RunCommand(BakedDisc_Program("quickstep", dir) + " --disc '" + BakedDisc() + "' --fps 60 --frames " +
                             std::to_string(run.frames) + " --gx-threads 1 --input '" + Test_SourceDir() +
                             "/tools/inputs/" + run.input + "' --log '" + dir + "/log' --png-dir '" + dir +
                             "/png' --png-every " + std::to_string(kPicksPngEvery));
  const std::vector<u8> bytes = Test_ReadFile(dir + "/log");
  r.log.assign(bytes.begin(), bytes.end());
  return r;
}

// The frames of the state switches "from -> to", in order.
std::vector<int> PicksSwitches(const std::string& log, int from, int to) {
  std::vector<int> frames;
  char text[48];
  snprintf(text, sizeof text, "ROZida::SwitchState %d \xe2\x86\x92 %d (", from, to);
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    const size_t f = log.find("at frame ", at);
    if (f == std::string::npos) break;
    frames.push_back(atoi(log.c_str() + f + 9));
  }
  return frames;
}

// The frames of the lines that start with text: each the frame of the
// first line at or after it that says one ("at frame N").
std::vector<int> PicksFrames(const std::string& log, const std::string& text) {
  std::vector<int> frames;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    const size_t f = log.find("at frame ", at);
    if (f == std::string::npos) break;
    frames.push_back(atoi(log.c_str() + f + 9));
  }
  return frames;
}

// The first of frames after frame, or -1.
int PicksFirstAfter(const std::vector<int>& frames, int frame) {
  for (int f : frames)
    if (f > frame) return f;
  return -1;
}

// The log up to its first line of a frame past frame.
std::string PicksLogTo(const std::string& log, int frame) {
  for (size_t at = log.find("at frame "); at != std::string::npos; at = log.find("at frame ", at + 1))
    if (atoi(log.c_str() + at + 9) > frame) return log.substr(0, log.rfind('\n', at) + 1);
  return log;
}

// Whether text's last place in log comes after each of others' last.
bool PicksLastOf(const std::string& log, const std::string& text, const std::vector<std::string>& others) {
  const size_t at = log.rfind(text);
  if (at == std::string::npos) return false;
  for (const std::string& o : others) {
    const size_t other = log.rfind(o);
    if (other != std::string::npos && other > at) return false;
  }
  return true;
}

// The share of pixels of two saved frames of a run (the first saved at or
// after each frame) whose colour differs by more than 40 in a channel (1
// when either cannot be read).
double PicksDiffer(const std::string& dir, int frameA, int frameB) {
  std::vector<u8> a, b;
  u32 w = 0, h = 0, w2 = 0, h2 = 0;
  auto read = [&](int frame, std::vector<u8>* rgba, u32* pw, u32* ph) {
    char name[32];
    snprintf(name, sizeof name, "/png/frame%06d.png", (frame + kPicksPngEvery - 1) / kPicksPngEvery * kPicksPngEvery);
    return GXHostReadPNG((dir + name).c_str(), rgba, pw, ph);
  };
  if (!read(frameA, &a, &w, &h) || !read(frameB, &b, &w2, &h2) || w != w2 || h != h2 || !w || !h) return 1.0;
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); i += 4)
    differ += std::max({std::abs(a[i] - b[i]), std::abs(a[i + 1] - b[i + 1]), std::abs(a[i + 2] - b[i + 2])}) > 40;
  return (double)differ / ((double)w * h);
}

enum PicksPick { PICKS_RESTART, PICKS_QUIT, PICKS_BACK };
const char* PicksPickName(PicksPick p) {
  return p == PICKS_RESTART ? "Restart from checkpoint" : p == PICKS_QUIT ? "Quit to title and Continue" : "Back to the start";
}

// The frame the mission runs again after the pick made in the pause that
// began at pause, or -1: the transition's end, or the start after the
// restart or after "Continue".
int PicksPickDone(const std::string& log, PicksPick pick, int pause) {
  if (pick == PICKS_BACK) return PicksFirstAfter(PicksSwitches(log, 12, 7), pause);
  if (pick == PICKS_RESTART && PicksFirstAfter(PicksSwitches(log, 7, 14), pause) < 0) return -1;
  if (pick == PICKS_QUIT && PicksFirstAfter(PicksSwitches(log, 25, 28), pause) < 0) return -1;
  return PicksFirstAfter(PicksSwitches(log, 6, 7), pause);
}

class ScenePicks : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_SCENEPICKS") || gPicks) return;
    gPicks = new ScenePicksRuns;
    const std::string root = Test_TempDir("scenepicks");
    // Two lanes: the sample mission, and the proving ground then the moves yard.
    auto other = std::async(std::launch::async, [&] {
      gPicks->proving = PicksPlay(root + "/proving", kPicksProving);
      gPicks->moves = PicksPlay(root + "/moves", kPicksMoves);
    });
    gPicks->sample = PicksPlay(root + "/sample", kPicksSample);
    other.get();
  }
  void SetUp() override {
    if (!getenv("QS_SCENEPICKS")) GTEST_SKIP() << "run by the ctest entry \"scenepicks\"";
  }

  static void ExpectRanWell(const PicksPlayed& run) {
    ASSERT_EQ(0, run.result.status) << run.result.output;
    EXPECT_EQ("", RecordedRuns_Lacks(run.log)) << "the genuine disc holds every name it gives";
    EXPECT_EQ(std::string::npos, run.log.find("Error")) << run.log.substr(run.log.find("Error") - 200, 400);
  }

  // One row: a pick, made in the scene or outside it (where it gives the
  // view to compare with).
  struct Row {
    PicksPick pick;
    bool inScene;
  };
  // The rows of a run in the inputs' order, one pause each. A pick in the
  // scene is compared with the same pick outside it made before, or else
  // with the restart's (both start the mission at its checkpoint).
  static void ExpectPicksInScene(const PicksPlayed& run, const std::vector<Row>& rows) {
    ExpectRanWell(run);
    const std::vector<int> pauses = PicksSwitches(run.log, 7, 10);
    const std::vector<int> scenes = PicksFrames(run.log, "PlayerMgr: player 0 enters cut-scene mode");
    const std::vector<int> pushes = PicksFrames(run.log, "Player: pushes a box");
    ASSERT_GE(pauses.size(), rows.size()) << run.log;
    int reference[3] = {-1, -1, -1};
    for (size_t k = 0; k < rows.size(); k++) {
      const PicksPick pick = rows[k].pick;
      SCOPED_TRACE(std::string(PicksPickName(pick)) + (rows[k].inScene ? " in the scene" : " outside the scene"));
      const int pause = pauses[k];
      const int done = PicksPickDone(run.log, pick, pause);
      ASSERT_GT(done, 0) << run.log;
      const std::string upToPause = PicksLogTo(run.log, pause);
      const bool inScene = PicksLastOf(upToPause, "PlayerMgr: player 0 enters cut-scene mode",
                                  {"leaves cut-scene mode", " stops", "finished"});
      EXPECT_EQ(rows[k].inScene, inScene) << "the scene playing at the pause at frame " << pause;
      if (!rows[k].inScene) {
        reference[pick] = done;
        continue;
      }
      const std::string after = PicksLogTo(run.log, done + kPicksViewAfter);
      EXPECT_FALSE(PicksLastOf(after, "PlayerMgr: player 0 hidden", {"PlayerMgr: player 0 drawn again"})) << "the hero drawn";
      // (Subtitle lines carry no frame: the log up to the mission running again.)
      EXPECT_FALSE(PicksLastOf(PicksLogTo(run.log, done - 1), "SubtitleMgr: starts",
                               {"SubtitleMgr: stopped", "SubtitleMgr: the last line has ended"}))
          << "no subtitle of the scene";
      const int view = reference[pick] > 0 ? reference[pick] : reference[PICKS_RESTART];
      ASSERT_GT(view, 0);
      EXPECT_LT(PicksDiffer(run.dir, done + kPicksViewAfter, view + kPicksViewAfter), 0.2)
          << "the view at frame " << done + kPicksViewAfter << " as after the pick outside the scene at " << view;
      const int scene = PicksFirstAfter(scenes, done), push = PicksFirstAfter(pushes, done);
      EXPECT_TRUE(scene > 0 || push > 0) << "the hero walks on, into the scene again or to the crate";
    }
  }

  // "Back to the start" while the hero pushes a crate: the hero is at the
  // start again with no error line (ExpectRanWell).
  static void ExpectCrateLetGo(const PicksPlayed& run) {
    ExpectRanWell(run);
    const size_t push = run.log.rfind("Player: pushes a box");
    ASSERT_NE(std::string::npos, push) << run.log;
    const size_t paused = run.log.find("ROZida::SwitchState 7 \xe2\x86\x92 10 (", push);
    ASSERT_NE(std::string::npos, paused) << "paused while pushing";
    const int pause = atoi(run.log.c_str() + run.log.find("at frame ", paused) + 9);
    const int done = PicksPickDone(run.log, PICKS_BACK, pause);
    ASSERT_GT(done, 0) << run.log;
    EXPECT_NE(std::string::npos, run.log.find("beamed to", paused)) << "moved to the start";
  }
};

TEST_F(ScenePicks, TheSampleMissionsIntroSceneLeavesTheHeroDrawnAfterEachPick) {
  ExpectPicksInScene(gPicks->sample, {{PICKS_BACK, false},
                                      {PICKS_RESTART, false},
                                      {PICKS_RESTART, true},
                                      {PICKS_QUIT, false},
                                      {PICKS_QUIT, true},
                                      {PICKS_BACK, true}});
}

TEST_F(ScenePicks, TheProvingGroundsEntrySceneLeavesTheStartsViewAfterEachPick) {
  ExpectPicksInScene(gPicks->proving,
                     {{PICKS_BACK, false}, {PICKS_RESTART, false}, {PICKS_RESTART, true}, {PICKS_QUIT, true}, {PICKS_BACK, true}});
}

TEST_F(ScenePicks, BackToTheStartWhilePushingACrateLogsNoError) {
  {
    SCOPED_TRACE("the sample mission");
    ExpectCrateLetGo(gPicks->sample);
  }
  SCOPED_TRACE("the moves yard");
  ExpectCrateLetGo(gPicks->moves);
}

}  // namespace
