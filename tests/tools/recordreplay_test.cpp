// A window run's recording replays the game that was played: the game
// executable in a window (SDL's display-less driver, sound on its dummy
// device) with keys pushed into its queue by the preloaded fixture
// (tests/tools/window_feed.h) and --record, then the recording played headless
// with --fps 60 --input: the same flow states at the same frames. Rows:
// - the sample city: the first start's question, the warnings, the title,
//   its menu, a new game, a walk, the pause menu's "Back to the start";
// - the proving ground: its pause menu's "Quit to title", the title again.
// The first recording with some 200 frames cut out of its start replays
// out of step: the log says so once.
//
// Some 1,900 and 2,050 frames in a window beside each other, their replays and
// a short cut one: its own ctest entry ("recordreplay", which sets
// QS_RECORDREPLAY and QS_KEYFEED_LIB), skipped elsewhere.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testutil.h"
#include "tests/tools/recorded_runs.h"
#include "tests/tools/window_feed.h"

namespace {

// One key pressed at a frame (a round of the window's event poll) and held
// for frames.
struct ReplayKey {
  int frame;
  const char* key;
  int frames;
};

struct ReplayRow {
  const char* name;
  int frames;
  std::vector<ReplayKey> keys;
};

// From power-on every 30 frames 1 (past the warnings; on the title its
// menu) and then, with second, DOWN (the world select's second world), and
// A (the question's "Yes"; the world select's pick): the mission runs from
// about frame 1,380.
std::vector<ReplayKey> ReplayToTheWorld(bool second) {
  std::vector<ReplayKey> keys;
  for (int k = 0; k < 44; k++) {
    keys.push_back({30 * k + 5, "1", 2});
    if (second) keys.push_back({30 * k + 15, "Down", 2});
    keys.push_back({30 * k + 25, "Space", 2});
  }
  return keys;
}

// 1 pauses; DOWN (row - 1) times and A pick the pause menu's row (3 "Quit to
// title", 4 "Back to the start").
void ReplayPauseRow(std::vector<ReplayKey>* keys, int frame, int row) {
  keys->push_back({frame, "1", 2});
  for (int k = 1; k < row; k++) keys->push_back({frame + 10 + 20 * k, "Down", 2});
  keys->push_back({frame + 10 + 20 * row, "Space", 2});
}

ReplayRow ReplaySampleRow() {
  ReplayRow row{"sample", 1900, ReplayToTheWorld(false)};
  row.keys.push_back({1500, "W", 120});  // a walk north
  ReplayPauseRow(&row.keys, 1680, 4);
  return row;
}

ReplayRow ReplayProvingRow() {
  ReplayRow row{"proving", 2050, ReplayToTheWorld(true)};
  ReplayPauseRow(&row.keys, 1480, 3);
  return row;
}

// The row in a window, recorded into dir/rec.inp.
FeedRun ReplayInWindow(const std::string& dir, const ReplayRow& row) {
  struct ReplayEdge {
    int frame;
    bool down;
    const char* key;
  };
  std::vector<ReplayEdge> edges;
  for (const ReplayKey& k : row.keys) {
    edges.push_back({k.frame, true, k.key});
    edges.push_back({k.frame + k.frames, false, k.key});
  }
  std::stable_sort(edges.begin(), edges.end(), [](const ReplayEdge& a, const ReplayEdge& b) { return a.frame < b.frame; });
  std::ostringstream feed;
  for (const ReplayEdge& e : edges) feed << e.frame << (e.down ? " down " : " up ") << e.key << "\n";
  return Feed_InWindow(dir, feed.str(), row.frames, "");
}

// The recording without the frames of its lines that begin in [from, to).
std::string ReplayCutFrames(const std::string& recording, int from, int to) {
  std::istringstream in(recording);
  std::string out, line;
  int frame = 0;
  while (std::getline(in, line)) {
    const std::string body = line.substr(0, line.find('#'));
    if (body.find_first_not_of(" \t") == std::string::npos) {
      out += line + "\n";
      continue;
    }
    const size_t star = body.find('*');
    const int count = star == std::string::npos ? 1 : atoi(body.c_str() + star + 1);
    if (frame < from || frame >= to) out += line + "\n";
    frame += count;
  }
  return out;
}

struct ReplayRuns {
  FeedRun window[2], replay[2], cut;
  std::string recording;
};
ReplayRuns* gReplayRuns = nullptr;

class RecordReplay : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_RECORDREPLAY") || gReplayRuns) return;
    gReplayRuns = new ReplayRuns;
    ReplayRuns& r = *gReplayRuns;
    const std::string root = Test_TempDir("recordreplay");
    const ReplayRow rows[2] = {ReplaySampleRow(), ReplayProvingRow()};
    auto second = std::async(std::launch::async, ReplayInWindow, root + "/proving-window", rows[1]);
    r.window[0] = ReplayInWindow(root + "/sample-window", rows[0]);
    r.window[1] = second.get();
    const std::vector<u8> rec = Test_ReadFile(root + "/sample-window/rec.inp");
    r.recording.assign(rec.begin(), rec.end());
    std::ofstream(root + "/cut.inp") << ReplayCutFrames(r.recording, 500, 700);
    second = std::async(std::launch::async, Feed_Headless, root + "/proving-replay", root + "/proving-window/rec.inp",
                        rows[1].frames);
    r.replay[0] = Feed_Headless(root + "/sample-replay", root + "/sample-window/rec.inp", rows[0].frames);
    r.replay[1] = second.get();
    r.cut = Feed_Headless(root + "/cut-replay", root + "/cut.inp", 1000);
  }
  void SetUp() override {
    if (!getenv("QS_RECORDREPLAY")) GTEST_SKIP() << "run by the ctest entry \"recordreplay\"";
  }
  static void ExpectSameStates(int i) {
    const FeedRun &window = gReplayRuns->window[i], &replay = gReplayRuns->replay[i];
    ASSERT_EQ(0, window.run.status) << window.run.output;
    ASSERT_EQ(0, replay.run.status) << replay.run.output;
    EXPECT_NE(std::string::npos, window.log.find("host: window on offscreen"));
    EXPECT_NE(std::string::npos, window.log.find("host: sound out on dummy")) << "the window keeps its sound";
    EXPECT_EQ(Feed_Switches(window.log), Feed_Switches(replay.log));
    EXPECT_EQ(0u, Feed_Count(replay.log, "out of step")) << replay.log;
    EXPECT_EQ("", RecordedRuns_Lacks(window.log)) << "the genuine disc holds every name it gives";
  }
};

TEST_F(RecordReplay, TheSampleCitysBackToTheStartReplaysToTheSameFrames) {
  ExpectSameStates(0);
  const std::vector<std::string> states = Feed_Switches(gReplayRuns->window[0].log);
  const int steps[][2] = {{24, 25}, {6, 7}, {7, 10}, {-1, 12}, {12, 7}};  // title, mission, pause, back
  for (const auto& step : steps) EXPECT_TRUE(Feed_HasSwitch(states, step[0], step[1])) << step[0] << " -> " << step[1];
  EXPECT_NE(std::string::npos, gReplayRuns->recording.find("  # flow state 25\n")) << "a press on the title";
}

TEST_F(RecordReplay, TheProvingGroundsQuitToTitleReplaysToTheSameFrames) {
  ExpectSameStates(1);
  const std::string& log = gReplayRuns->window[1].log;
  EXPECT_NE(std::string::npos, log.find("mission 0xA8DFE612")) << "the proving ground";
  const size_t quit = log.find("SwitchState 10 \xe2\x86\x92 15 (");
  ASSERT_NE(std::string::npos, quit) << "Quit to title";
  EXPECT_NE(std::string::npos, log.find("SwitchState 24 \xe2\x86\x92 25 (", quit)) << "the title again";
}

TEST_F(RecordReplay, ACutRecordingSaysOnceThatItIsOutOfStep) {
  const FeedRun& cut = gReplayRuns->cut;
  ASSERT_EQ(0, cut.run.status) << cut.run.output;
  EXPECT_EQ(1u, Feed_Count(cut.log, "pad: the replay is out of step with its recording")) << cut.log;
}

}  // namespace
