// The pause menu's rows picked at chosen places of each world, through the
// game executable (tools/inputs/pauserows.py writes the inputs and lists
// the places), and each world played on to its end:
// - the sample mission: "Restart from checkpoint" after the checkpoint, then
//   "Back to the start" inside the tower's switch sensor (what it switched
//   off comes back: the ledge and the ladder are the only way up), and the
//   climb again into the end sensor: won;
// - the proving ground: "Quit to title" standing 600 frames at its start
//   and again past its first stations, "Continue" after each, "Back to the
//   start" in its entry cut-scene (the start's own view), "Restart from
//   checkpoint", the walk into the ride: won; and in a second run "Back to
//   the start" inside the shake zone's switch sensor and on the ride, then
//   the walk into the ride: won;
// - the moves yard: "Back to the start" in its first second, "Restart from
//   checkpoint", a pause of 15 s (its timeline stands), its timeline to its
//   last step, "Quit to title" and "Continue" at checkpoint 1;
// - the proving ground stopped at its name keyboard: 1 pauses a second
//   later; "Quit to title" there, "Continue", and "Quit to title" during
//   the entry cut-scene: the title shows no mission HUD;
// - the proving ground's pauses at the name keyboard and its quit in a
//   window (SDL's display-less driver);
// - the proving ground's stop at the sign with the pointer brought onto the
//   screen and kept there: 1 pauses and resumes, and the pause menu's rows
//   are picked; the walk into the ride: won;
// - the stop at the sign under a pointer that comes and goes and 1 every
//   47 frames: "Back to the start" in the look, the look again, the walk
//   into the ride: won;
// - "Back to the start" at four moments of the look at the sign (its
//   first-person part, just before its aim view, in it, just before its
//   end), each time the walk from the start into the look again;
// - "Back to the start" in each stretch of the proving ground's path with
//   another view (the fixed camera, the far framing, the rail camera's
//   first, middle and last frames, the ride): the start's own view, the
//   walk on, won;
// - the moves yard's lever with the pause menu closed there by B, 1 or A,
//   or by B held on and pressed again, in turn in one run with "Restart
//   from checkpoint" between them: only the new press pulls it; the run
//   plays on into the yard's first-person look, where "Back to the start"
//   gives the start's own view;
// - the sample mission's tower top (its follow camera: the sample's script
//   makes no other current) gives the start's own view too.
// Every title's load ends within 600 frames, however the mission ended.
//
// Eleven runs, some 65,700 frames (one of them the window run), each played
// once, when a row first reads it: six ctest entries ("pauserows_titles",
// "pauserows_back", "pauserows_views", "pauserows_look", "pauserows_keys",
// "pauserows_window", which set QS_PAUSEROWS) take the rows that share
// runs, skipped elsewhere.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "host/gx.h"
#include "tests/tools/recorded_runs.h"

namespace {

struct RowsRun {
  const char* input;
  int frames;
  int pngEvery = 0;  // 0: the last frame only
  const char* dir = "";
  const char* env = "";
  const char* flags = "";
  int threads = 1;  // drawing threads (0: the cores available)
};
constexpr RowsRun kRowsSample{"pauserows_sample.inp", 5800, 20, "sample"},
    kRowsProvingQuit{"pauserows_proving_quit.inp", 8700, 20, "proving-quit"},
    kRowsProvingBack{"pauserows_proving_back.inp", 6500, 0, "proving-back"},
    kRowsMoves{"pauserows_moves.inp", 7200, 0, "moves"},
    kRowsProvingKeys{"pauserows_proving_keys.inp", 3600, 20, "proving-keys"},
    kRowsWindow{"pauserows_window.inp", 3100, 20, "window", "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ",
                " --window --mute",     0};
constexpr RowsRun kRowsProvingSign{"pauserows_proving_sign.inp", 5500, 0, "proving-sign"},
    kRowsProvingLook{"pauserows_proving_look.inp", 5800, 0, "proving-look"},
    kRowsProvingPicks{"pauserows_proving_picks.inp", 6950, 20, "proving-picks"},
    kRowsProvingCameras{"pauserows_proving_cameras.inp", 8800, 20, "proving-cameras"};
// The lever rows, in turn in one run (tools/inputs/pauserows.py,
// LEVER_ROWS): the button that closes the menu, and whether it is held on
// and pressed again (the last row only: it pulls the lever). The run plays
// on into the timeline's first-person look.
struct LeverRow {
  const char* close;
  bool heldOn;
};
const LeverRow kLeverRows[] = {{"B", false}, {"1", false}, {"A", false}, {"B held on", true}};
constexpr int kLeverRowCount = (int)(sizeof kLeverRows / sizeof kLeverRows[0]);
constexpr RowsRun kRowsLevers{"pauserows_levers.inp", 3980, 20, "levers"};
// Input lines count from the controller layer's start: frame = line + this.
constexpr int kRowsFirstFrame = 52;

struct RowsPlayed {
  Test_CommandRun result;
  std::string log;
  std::string dir;  // its log and png/
};

RowsPlayed RowsPlay(const std::string& dir, const RowsRun& run) {
  std::filesystem::create_directories(dir + "/png");
  RowsPlayed r;
  r.dir = dir;
  r.result = Test_RunCommand(std::string(run.env) + BakedDisc_Program("quickstep", dir) + " --disc '" + BakedDisc() +
                             "' --fps 60 --frames " + std::to_string(run.frames) + " --gx-threads " +
                             std::to_string(run.threads) + " --input '" + Test_SourceDir() + "/tools/inputs/" +
                             run.input + "' --log '" + dir + "/log' --png-dir '" + dir + "/png' --png-every " +
                             std::to_string(run.pngEvery ? run.pngEvery : run.frames) + run.flags);
  const std::vector<u8> bytes = Test_ReadFile(dir + "/log");
  r.log.assign(bytes.begin(), bytes.end());
  return r;
}

// A run, played the first time a row reads it: a ctest entry that takes
// some of the rows (a gtest suite of its own) plays only their runs.
const RowsPlayed& Rows(const RowsRun& run) {
  static std::map<const RowsRun*, RowsPlayed> played;
  static const std::string root = Test_TempDir("pauserows");
  auto at = played.find(&run);
  if (at == played.end()) at = played.emplace(&run, RowsPlay(root + "/" + run.dir, run)).first;
  return at->second;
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

// The frames of the log lines "cut-scene mode at frame N" that say what.
std::vector<int> RowsSceneFrames(const std::string& log, const std::string& what) {
  std::vector<int> frames;
  const std::string text = "PlayerMgr: player 0 " + what + " cut-scene mode at frame ";
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    frames.push_back(atoi(log.c_str() + at + text.size()));
  return frames;
}

// The saved frame of a run (written every 20 frames) about a second after
// the given frame.
bool RowsReadFrameAfter(const std::string& dir, int frame, std::vector<u8>* rgba, u32* w, u32* h) {
  char name[32];
  snprintf(name, sizeof name, "/png/frame%06d.png", (frame + 60) / 20 * 20);
  return GXHostReadPNG((dir + name).c_str(), rgba, w, h);
}

// The share of pixels of two saved frames of a run whose colour differs by
// more than 40 in a channel (1 when either cannot be read).
double RowsDiffer(const std::string& dir, int frameA, int frameB) {
  std::vector<u8> a, b;
  u32 w = 0, h = 0, w2 = 0, h2 = 0;
  if (!RowsReadFrameAfter(dir, frameA - 60, &a, &w, &h) || !RowsReadFrameAfter(dir, frameB - 60, &b, &w2, &h2) ||
      w != w2 || h != h2 || !w || !h)
    return 1.0;
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); i += 4)
    differ += std::max({std::abs(a[i] - b[i]), std::abs(a[i + 1] - b[i + 1]), std::abs(a[i + 2] - b[i + 2])}) > 40;
  return (double)differ / ((double)w * h);
}

// The frames a mission script's clock takes to reach t seconds: it adds the
// frame time (1/60, a script number) each frame and a step at t comes on the
// frame the sum reaches t.
int RowsClockFrames(float t) {
  float sum = 0;
  int frames = 0;
  for (; sum < t; frames++) sum += 1.0f / 60;
  return frames;
}

class PauseRows : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("QS_PAUSEROWS")) GTEST_SKIP() << "run by the ctest entries \"pauserows_*\"";
  }
  // Every title's load (state 21) reaches the title or the credits within
  // 600 frames; the run ended well, on the title (or, with endsInMission,
  // in the resumed mission), naming nothing the disc does not hold.
  static void ExpectTitlesCome(const RowsPlayed& run, bool endsInMission = false) {
    ASSERT_EQ(0, run.result.status) << run.result.output;
    EXPECT_EQ("", RecordedRuns_Lacks(run.log)) << "the genuine disc holds every name it gives";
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
    EXPECT_EQ(0u, run.log.compare(last, 29,
                                  endsInMission ? "ROZida::SwitchState 6 \xe2\x86\x92 7 ("
                                                : "ROZida::SwitchState 24 \xe2\x86\x92 25"))
        << "the run's last state";
  }
  // The state switches of a run with one "Back to the start" (the pauses,
  // the pick's, its end's, the mission's starts); the run ended well and
  // never lost the hero.
  struct OneBack {
    std::vector<int> paused, moved, done, started;
  };
  static void ReadOneBack(const RowsPlayed& run, OneBack* b) {
    ASSERT_EQ(0, run.result.status) << run.result.output;
    EXPECT_EQ(std::string::npos, run.log.find("left the world")) << run.log;
    b->paused = RowsSwitches(run.log, 7, 10);
    b->moved = RowsSwitches(run.log, 7, 12);
    b->done = RowsSwitches(run.log, 12, 7);
    b->started = RowsSwitches(run.log, 6, 7);
    ASSERT_EQ(1u, b->moved.size()) << run.log;
    ASSERT_EQ(1u, b->done.size()) << run.log;
    ASSERT_FALSE(b->started.empty());
  }
  // The mission was won: its end, then the credits.
  static void ExpectWon(const RowsPlayed& run, size_t transitions) {
    EXPECT_EQ(transitions, RowsSwitches(run.log, 7, 12).size()) << "the \"Back to the start\" rows";
    EXPECT_EQ(1u, RowsSwitches(run.log, 24, 33).size()) << "the credits after the mission's end";
  }
};

// The rows in five ctest entries ("pauserows_titles", ...), each playing
// only the runs its rows read.
class PauseRowsTitles : public PauseRows {};  // the proving ground's quits, the moves yard, the sign
class PauseRowsBack : public PauseRows {};    // the proving ground's switch and ride
class PauseRowsViews : public PauseRows {};   // every other view; the sample mission's tower
class PauseRowsLook : public PauseRows {};    // the sign's look
class PauseRowsKeys : public PauseRows {};    // the name keyboard, the lever
// The window run alone: it plays at 60 frames a second on the clock, and
// draws every frame it shows on the cores it has.
class PauseRowsWindow : public PauseRows {};

TEST_F(PauseRowsViews, TheSampleMissionIsWonAfterBackToTheStartFromTheTowersSwitch) {
  const RowsPlayed& run = Rows(kRowsSample);
  ExpectTitlesCome(run);
  ExpectWon(run, 1);
  EXPECT_EQ(1u, RowsSwitches(run.log, 7, 14).size()) << "Restart from checkpoint";
  // The switch sensor is torn down unheard; what it switched off comes
  // back on (the ledge and the ladder at once, the spline north of the
  // tower as its cell streams in), and the hero climbs again.
  const int back = RowsSwitches(run.log, 12, 7)[0];
  EXPECT_EQ(std::string::npos, run.log.find("left the world"));
  EXPECT_LT(RowsDiffer(Rows(kRowsSample).dir, RowsSwitches(run.log, 6, 7).at(0) + 20, back + 90), 0.2)
      << "the start's own view on the tower's top";
  for (const std::string& line : {"LedgeComponent: " + RecordedRuns_Hash("ledge_a") + " switched on",
                                  "PathComponent: " + RecordedRuns_Hash("ladder_a") + " switched on",
                                  "SplinePathComponent: " + RecordedRuns_Hash("spline_b") + " switched on",
                                  std::string("Player: hangs from a ledge"), std::string("Player: takes a ladder")})
    EXPECT_NE(std::string::npos, RowsAfterFrame(run.log, back, line)) << line;
}

TEST_F(PauseRowsTitles, TheProvingGroundQuitsToTheTitleAndContinuesAnywhere) {
  const RowsPlayed& run = Rows(kRowsProvingQuit);
  ExpectTitlesCome(run);
  ExpectWon(run, 1);
  EXPECT_EQ(2u, RowsSwitches(run.log, 10, 15).size()) << "two quits";
  EXPECT_EQ(2u, RowsSwitches(run.log, 25, 28).size()) << "two Continues";
  EXPECT_EQ(2u, RowsCount(run.log, "at the mission's start from checkpoint 0 (mission 0xA8DFE612)") - 1)
      << "each Continue resumes the proving ground at its checkpoint";
  EXPECT_EQ(1u, RowsCount(run.log, "at the mission's restart from checkpoint 0 (mission 0xA8DFE612)"));
  EXPECT_EQ(std::string::npos, run.log.find("the title's load waits")) << "no unit left held";
}

// "Back to the start" picked in the proving ground's entry cut-scene (after
// the first "Continue", 120 frames into the walk): the scene stops as the
// hero is moved, and he stands at the start behind his own follow camera
// (the view of the mission's start); the walk on plays the scene's second
// showing at its own sensor, and the mission is won.
TEST_F(PauseRowsTitles, BackToTheStartFromTheEntryCutSceneGivesTheStartsOwnView) {
  const RowsPlayed& run = Rows(kRowsProvingQuit);
  OneBack b;
  ReadOneBack(run, &b);
  if (HasFatalFailure()) return;
  const std::vector<int>&paused = b.paused, &moved = b.moved, &done = b.done, &started = b.started;
  int pause = -1;
  for (int f : paused) pause = f < moved[0] ? f : pause;
  const std::vector<int> entered = RowsSceneFrames(run.log, "enters"), left = RowsSceneFrames(run.log, "leaves");
  int scene = -1, sceneLeft = -1;
  for (int f : entered) scene = f < pause ? f : scene;
  for (int f : left) sceneLeft = sceneLeft < 0 && f > scene ? f : sceneLeft;
  ASSERT_GE(scene, 0) << "the scene comes";
  EXPECT_GT(sceneLeft, pause) << "the pause in the scene";
  EXPECT_LE(sceneLeft, done[0]) << "the scene stops with the move";
  EXPECT_LT(run.log.find("Player: player 1 beamed to (24.00, 0.00, 3.00)", RowsAfterFrame(run.log, moved[0], "")),
            RowsAfterFrame(run.log, done[0], ""))
      << "moved to the start";
  EXPECT_LT(RowsDiffer(Rows(kRowsProvingQuit).dir, started[0] + 20, done[0] + 90), 0.2)
      << "the view as the hero stands at the start";
  int next = -1;  // the second quit's pause
  for (int f : paused) next = next < 0 && f > done[0] ? f : next;
  bool again = false;
  for (int f : entered) again = again || (f > done[0] && f < next);
  EXPECT_TRUE(again) << "the scene's second showing on the walk on";
}

TEST_F(PauseRowsBack, TheProvingGroundIsWonAfterBackToTheStartFromASwitchAndTheRide) {
  const RowsPlayed& run = Rows(kRowsProvingBack);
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

TEST_F(PauseRowsTitles, TheMovesYardReachesItsEndAndContinuesAtItsCheckpoint) {
  const RowsPlayed& run = Rows(kRowsMoves);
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

// The moves yard paused for 15 s some 29 s into its timeline (started again
// by "Restart from checkpoint"): the mission's clock stands under the menu,
// so none of its steps (a beam, the checkpoint's autosave, the death) comes
// there; resumed, each later step comes at its time on the timeline shifted
// by the pause's frames exactly, as the steps before the pause come at theirs.
TEST_F(PauseRowsTitles, TheMovesYardsTimelineStandsUnderAFifteenSecondPause) {
  const RowsPlayed& run = Rows(kRowsMoves);
  const int restart = RowsSwitches(run.log, 7, 14).at(0);
  const std::vector<int> paused = RowsSwitches(run.log, 7, 10), resumed = RowsSwitches(run.log, 10, 7);
  int pause = -1, resume = -1;
  for (int f : paused) pause = pause < 0 && f > restart ? f : pause;
  for (int f : resumed) resume = resume < 0 && f > pause ? f : resume;
  ASSERT_GT(pause, 0) << run.log;
  ASSERT_GT(resume, 0) << run.log;
  EXPECT_EQ(15 * 60 + 1, resume - pause) << "15 s, and the frame its 1 is let go on";
  const size_t from = RowsAfterFrame(run.log, pause, ""), to = RowsAfterFrame(run.log, resume, "");
  ASSERT_NE(std::string::npos, to);
  const std::string menu = run.log.substr(from, to - from);
  for (const char* step :
       {"beamed to", "checkpoint 1 taken", "autosave", "m03_die", "enters mode dead", "7 \xe2\x86\x92 13"})
    EXPECT_EQ(std::string::npos, menu.find(step)) << step << " under the menu:\n" << menu;

  // The timeline's steps from the restart to the death (disc/levels/m03):
  // its time in seconds and where the hero is beamed (empty: the death, the
  // switch to the restart).
  struct Step {
    float t;
    const char* at;
  };
  const Step steps[] = {{2, "(6.00, 0.00, 7.30)"},      {3.5, "(16.00, 0.00, 11.00)"},
                        {6.5, "(24.00, 14.00, 8.00)"},  {9, "(26.00, 0.00, 12.00)"},
                        {12, "(16.00, 0.00, 16.00)"},   {15.5, "(8.00, 0.00, 23.30)"},
                        {20.5, "(20.00, 0.00, 21.20)"}, {23, "(23.40, 0.00, 28.80)"},
                        {25.5, "(12.00, 0.00, 28.60)"}, {28, "(20.00, 0.00, 27.20)"},
                        {31, "(27.50, 0.00, 13.50)"},   {33.5, "(4.00, 0.00, 21.30)"},
                        {36, "(6.00, 0.00, 12.00)"},    {39, ""}};
  const std::string beamed = "Player: player 1 beamed to ";
  size_t at = RowsAfterFrame(run.log, restart, "");
  int first = -1;
  for (const Step& step : steps) {
    SCOPED_TRACE("the timeline's step at " + std::to_string(step.t) + " s");
    int frame;
    if (*step.at) {
      at = run.log.find(beamed, at);
      ASSERT_NE(std::string::npos, at) << run.log;
      EXPECT_EQ(0, run.log.compare(at + beamed.size(), strlen(step.at), step.at));
      at = run.log.find(" at frame ", at);
      frame = atoi(run.log.c_str() + at + 10);
    } else {
      // The hero killed, the mission manager sees the death on its next update.
      frame = RowsSwitches(run.log, 7, 13).at(0) - 1;
    }
    if (first < 0) first = frame;
    const int want =
        first + RowsClockFrames(step.t) - RowsClockFrames(steps[0].t) + (frame > pause ? resume - pause : 0);
    EXPECT_EQ(want, frame) << "the step's frame";
  }
}

// The hero stopped once the name keyboard's prompt is up: the keyboard
// lives only while it takes the name, so 1 a second later pauses (and the
// next 1 resumes), the name shown. The quit during the entry cut-scene
// after "Continue" leaves the title as a quit standing does: no mission
// HUD ("Health", "Energy", "Score") in its top band.
TEST_F(PauseRowsKeys, TheProvingGroundPausesAtItsNameKeyboardAndQuitsFromItsCutSceneToABareTitle) {
  const RowsPlayed& run = Rows(kRowsProvingKeys);
  ExpectTitlesCome(run);
  // pauserows_proving_keys.inp: the stick let go on line 1698, 1 on 1758
  // and 1818.
  const std::vector<int> paused = RowsSwitches(run.log, 7, 10), resumed = RowsSwitches(run.log, 10, 7);
  ASSERT_EQ(3u, paused.size()) << run.log;
  ASSERT_EQ(1u, resumed.size()) << run.log;
  EXPECT_EQ(1758 + kRowsFirstFrame, paused[0]);
  EXPECT_EQ(1818 + 1 + kRowsFirstFrame, resumed[0]) << "as the 1 is let go";
  const size_t prompt = run.log.find("VirtualKeyboardElement: prompt for player 1 (shown only)");
  const size_t pause = RowsAfterFrame(run.log, paused[0], "ROZida::SwitchState 7");
  ASSERT_NE(std::string::npos, prompt) << run.log;
  EXPECT_LT(prompt, run.log.find("TextElement: \"PROVER\" placed by addusertext")) << "the name shown";
  EXPECT_LT(run.log.find("TextElement: \"PROVER\" placed by addusertext"), pause);
  EXPECT_LT(pause, run.log.find(" spins to 200")) << "the hero stands short of the second station";

  const std::vector<int> quit = RowsSwitches(run.log, 10, 15), title = RowsSwitches(run.log, 24, 25);
  ASSERT_EQ(2u, quit.size()) << run.log;
  ASSERT_EQ(3u, title.size()) << run.log;
  const std::vector<int> enters = RowsSceneFrames(run.log, "enters"), leaves = RowsSceneFrames(run.log, "leaves");
  ASSERT_FALSE(enters.empty());
  EXPECT_LT(enters.back(), quit[1]);
  EXPECT_TRUE(leaves.empty() || leaves.back() < enters.back() || leaves.back() > quit[1])
      << "the second quit comes during the cut-scene";
  std::vector<u8> standing, scene;
  u32 w = 0, h = 0, w2 = 0, h2 = 0;
  const std::string dir = Rows(kRowsProvingKeys).dir;
  ASSERT_TRUE(RowsReadFrameAfter(dir, title[1], &standing, &w, &h));
  ASSERT_TRUE(RowsReadFrameAfter(dir, title[2], &scene, &w2, &h2));
  ASSERT_EQ(w, w2);
  ASSERT_EQ(h, h2);
  int differ = 0;
  for (u32 i = 0; i < w * (h / 4) * 4; i++) differ += std::abs(standing[i] - scene[i]) > 8;
  EXPECT_EQ(0, differ) << "the top quarter of the title after the cut-scene's quit";
}

// The window: stopped at the name keyboard, 1 five times two seconds apart
// pauses at least four times; the title shows within 15 seconds of the
// quit being picked: its name and its prompt in words.
TEST_F(PauseRowsWindow, AWindowPausesAtTheNameKeyboardAndShowsTheTitleAfterTheQuit) {
  const RowsPlayed& run = Rows(kRowsWindow);
  ASSERT_EQ(0, run.result.status) << run.result.output;
  EXPECT_EQ("", RecordedRuns_Lacks(run.log)) << "the genuine disc holds every name it gives";
  const std::vector<int> quit = RowsSwitches(run.log, 10, 15), title = RowsSwitches(run.log, 24, 25);
  ASSERT_EQ(1u, quit.size()) << run.log;
  ASSERT_EQ(2u, title.size()) << run.log;
  EXPECT_GE(RowsSwitches(run.log, 7, 10).size(), 5u) << "at least four pauses, and the quit's";
  EXPECT_NE(std::string::npos, run.log.find("VirtualKeyboardElement: prompt for player 1 (shown only)"));
  EXPECT_EQ(std::string::npos, run.log.find(" spins to 200")) << "the hero stands short of the second station";
  EXPECT_LE(title[1] - quit[0], 15 * 60);
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  ASSERT_TRUE(RowsReadFrameAfter(Rows(kRowsWindow).dir, title[1], &rgba, &w, &h));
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

// "Back to the start" picked with A: the press the menu took never reaches
// the hero. In the proving ground's run (where the hero attacks nowhere
// else) no attack starts from the pause to a second after the transition.
TEST_F(PauseRowsBack, BackToTheStartPickedWithAStartsNoAttack) {
  const RowsPlayed& run = Rows(kRowsProvingBack);
  const std::vector<int> paused = RowsSwitches(run.log, 7, 10), back = RowsSwitches(run.log, 12, 7);
  ASSERT_EQ(2u, back.size());
  for (int done : back) {
    SCOPED_TRACE("the transition done at frame " + std::to_string(done));
    int pause = -1;
    for (int f : paused) pause = f < done ? f : pause;
    ASSERT_GE(pause, 0);
    const size_t from = RowsAfterFrame(run.log, pause, "");
    ASSERT_NE(std::string::npos, from);
    size_t to = from;
    while ((to = run.log.find("at frame ", to + 1)) != std::string::npos &&
           atoi(run.log.c_str() + to + 9) < done + 60) {}
    const std::string window = run.log.substr(from, to == std::string::npos ? std::string::npos : to - from);
    EXPECT_EQ(std::string::npos, window.find(" enters mode attack")) << window;
    EXPECT_EQ(std::string::npos, window.find(" updates state Attack")) << window;
  }
}

// The title's menus picked with A (the world select's row, "Continue"):
// the press is the menu's, so the title world's hero starts no attack from
// the title's first frame to the frame it is left.
TEST_F(PauseRowsTitles, TheTitlesRowsPickedWithAStartNoAttack) {
  for (const RowsPlayed* run : {&Rows(kRowsProvingQuit), &Rows(kRowsMoves)}) {
    const std::vector<int> shown = RowsSwitches(run->log, 24, 25), left = RowsSwitches(run->log, 25, -1);
    ASSERT_FALSE(shown.empty());
    ASSERT_GE(shown.size(), left.size()) << run->log;  // the last title may stay
    ASSERT_FALSE(left.empty());
    for (size_t k = 0; k < left.size(); k++) {
      SCOPED_TRACE("the title shown at frame " + std::to_string(shown[k]));
      const size_t from = RowsAfterFrame(run->log, shown[k], ""), to = RowsAfterFrame(run->log, left[k], "");
      ASSERT_NE(std::string::npos, to);
      const std::string title = run->log.substr(from, to - from);
      EXPECT_EQ(std::string::npos, title.find(" enters mode attack")) << title;
      // The log names a mode's first entry only: no attack before the
      // title either, or the title's would go unseen.
      EXPECT_EQ(std::string::npos, run->log.substr(0, from).find(" enters mode attack"))
          << "an attack before the title";
    }
  }
}

// The B or 1 that ends the credits is theirs: the credits world's hero
// does not attack on it (the log names a mode's first entry only, so no
// attack before the credits either).
TEST_F(PauseRowsTitles, ThePressThatEndsTheCreditsStartsNoAttack) {
  int credits = 0;
  for (const RowsPlayed* run : {&Rows(kRowsProvingQuit), &Rows(kRowsProvingSign)}) {
    for (int shown : RowsSwitches(run->log, -1, 33)) {
      SCOPED_TRACE("the credits shown at frame " + std::to_string(shown));
      const size_t from = RowsAfterFrame(run->log, shown, "");
      ASSERT_NE(std::string::npos, from);
      const size_t left = run->log.find("ROZida::SwitchState 33 \xe2\x86\x92 ", from);
      EXPECT_EQ(std::string::npos, run->log.substr(0, left).find(" enters mode attack"))
          << run->log.substr(from, left - from);
      credits++;
    }
  }
  EXPECT_GT(credits, 0) << "a run that shows the credits";
}

// The stop at the sign, the pointer brought onto the screen (over the HUD
// panel's system button) during the look and kept there: the panel holds
// its system condition up for half a second only, so 1 then pauses and the
// next 1 resumes, each on its own frame; paused there, the pointer coming
// back onto the screen holds nothing up, and DOWN and A pick "Restart from
// checkpoint". The walk from the start then wins the mission.
TEST_F(PauseRowsTitles, TheProvingGroundPausesAtTheSignWithThePointerKeptOnTheScreen) {
  const RowsPlayed& run = Rows(kRowsProvingSign);
  ExpectTitlesCome(run);
  ExpectWon(run, 0);
  // pauserows_proving_sign.inp: the pointer on from line 2300; 1 on 2340,
  // 2400 and 2420; the pointer away on 2410-2419; DOWN on 2440, A on 2460.
  const std::vector<int> paused = RowsSwitches(run.log, 7, 10), resumed = RowsSwitches(run.log, 10, 7);
  ASSERT_EQ(2u, paused.size()) << run.log;
  ASSERT_EQ(2u, resumed.size()) << run.log;
  EXPECT_EQ(2340 + kRowsFirstFrame, paused[0]);
  EXPECT_EQ(2400 + 1 + kRowsFirstFrame, resumed[0]) << "as the 1 is let go";
  EXPECT_EQ(2420 + kRowsFirstFrame, paused[1]);
  EXPECT_EQ(2460 + 1 + kRowsFirstFrame, resumed[1]) << "A picks a row as it is let go";
  const std::vector<int> restart = RowsSwitches(run.log, 7, 14);
  ASSERT_EQ(1u, restart.size()) << "Restart from checkpoint";
  EXPECT_LE(restart[0] - resumed[1], 2);
  EXPECT_EQ(1u, RowsCount(run.log, "at the mission's restart from checkpoint 0 (mission 0xA8DFE612)"));
  // The stop was under way, and the system button read the pointer.
  const size_t look = run.log.find("first enters mode firstperson");
  const size_t button = run.log.find("ButtonElement: pointer 0 comes onto the button");
  ASSERT_NE(std::string::npos, look);
  ASSERT_NE(std::string::npos, button);
  EXPECT_LT(look, button);
  EXPECT_LT(button, run.log.find("ROZida::SwitchState 7 \xe2\x86\x92 10 ("));
}

// The stop at the sign under a pointer that comes and goes (on 35 frames,
// off 6) and 1 every 47 frames: the panel holds its condition up once a
// look, so every 1 after the look's first half second pauses or resumes,
// and the look (3.5 s of play) ends in the play between the presses that
// its time and that half second reach. "Back to the start" picked in the
// first look: the hero stands at the start marker behind the follow
// camera, and the stick held walks him up the path into the look again.
TEST_F(PauseRowsLook, TheSignsLookUnderAComingAndGoingPointerPausesAndEndsInItsTime) {
  const RowsPlayed& run = Rows(kRowsProvingLook);
  ExpectTitlesCome(run);
  ExpectWon(run, 1);
  // pauserows_proving_look.inp: the first look from line 2282, 1 on 2292
  // and every 47 lines after it (four), A picks "Back to the start" on
  // 2521; the second look's pointer from line 3220, 1 on 3230 and every 47
  // lines after it (thirteen); the look starts up to 22 lines before.
  const std::vector<int> paused = RowsSwitches(run.log, 7, 10), resumed = RowsSwitches(run.log, 10, 7);
  const std::vector<int> back = RowsSwitches(run.log, 12, 7);
  ASSERT_EQ(1u, back.size()) << run.log;
  std::vector<int> toggles;  // the pauses and resumes in order
  for (int f : paused) toggles.push_back(f);
  for (int f : resumed) toggles.push_back(f);
  std::sort(toggles.begin(), toggles.end());
  // A resume comes as its one-line press is let go, on the next line.
  std::vector<int> want;
  for (int k = 1; k < 4; k++) want.push_back(2292 + 47 * k + (k % 2 ? 0 : 1) + kRowsFirstFrame);
  want.push_back(2521 + 1 + kRowsFirstFrame);  // A: the row picked
  for (int k = 1; k < 13; k++) want.push_back(3230 + 47 * k + (k % 2 ? 0 : 1) + kRowsFirstFrame);
  EXPECT_EQ(want, toggles) << "each 1 after the first half second, and A";
  // The first look cut short: no aim view at the start marker; the hero
  // stands there (beamed) and the next aim view is the second look's.
  const std::vector<int> transition = RowsSwitches(run.log, 7, 12);
  ASSERT_EQ(1u, transition.size());
  EXPECT_NE(std::string::npos,
            RowsAfterFrame(run.log, transition[0], "Player: player 1 beamed to (24.00, 0.00, 3.00)"));
  const size_t aim = run.log.find("PlayerMgr: the aim camera is current");
  ASSERT_NE(std::string::npos, aim);
  EXPECT_LT(RowsAfterFrame(run.log, 3277 + kRowsFirstFrame, ""), aim) << "an aim view before the second look";
  // The second look (its first 29 to 49 frames of play before the second
  // 1, 47 between each resume and the next pause): 2.5 s of play come
  // between the resume on 3512 and the pause on 3559, 3.5 s between the
  // resume on 3606 and the pause on 3653.
  const auto at = [&](int line) { return RowsAfterFrame(run.log, line + kRowsFirstFrame, ""); };
  EXPECT_LT(at(3512 + 1), aim);
  EXPECT_LT(aim, at(3559));
  const size_t end = run.log.find("PlayerMgr: the aim camera hands over to camera 4", aim);
  ASSERT_NE(std::string::npos, end);
  EXPECT_LT(at(3606 + 1), end);
  EXPECT_LT(end, at(3653)) << "the look ends within its 3.5 s of play";
}

// "Back to the start" picked at four moments of the look at the sign, each
// followed by the stick let go for 200 frames and then held up the path: 1.2
// s in (first person), 2.3 s in (the fade-out after the pick would carry the
// look into its aim view), 2.9 s in (in the aim view) and 3.4 s in (the
// fade-out would carry it past its end). The look ends as the row is picked:
// no aim view comes from the pick to the hero at the start, where he stands
// behind the follow camera looking up the path (the view of the mission's
// start); the stick walks him up the path into the look again, which after
// the last pick plays whole.
TEST_F(PauseRowsLook, BackToTheStartFromAnyMomentOfTheSignsLookStandsTheHeroAtTheStart) {
  const RowsPlayed& run = Rows(kRowsProvingPicks);
  ASSERT_EQ(0, run.result.status) << run.result.output;
  EXPECT_EQ("", RecordedRuns_Lacks(run.log)) << "the genuine disc holds every name it gives";
  EXPECT_EQ(std::string::npos, run.log.find("left the world")) << run.log;
  const std::vector<int> paused = RowsSwitches(run.log, 7, 10), resumed = RowsSwitches(run.log, 10, 7),
                         moved = RowsSwitches(run.log, 7, 12), done = RowsSwitches(run.log, 12, 7),
                         started = RowsSwitches(run.log, 6, 7);
  ASSERT_EQ(4u, paused.size()) << run.log;
  ASSERT_EQ(4u, resumed.size()) << run.log;
  ASSERT_EQ(4u, moved.size()) << run.log;
  ASSERT_EQ(4u, done.size()) << run.log;
  ASSERT_EQ(1u, started.size()) << run.log;
  const std::string arrow = " \xe2\x86\x92 ";
  auto at = [&](int from, int to, int frame) {
    const size_t p = run.log.find("ROZida::SwitchState " + std::to_string(from) + arrow + std::to_string(to) +
                                  " (0) at frame " + std::to_string(frame));
    EXPECT_NE(std::string::npos, p) << from << " -> " << to << " at " << frame;
    return p;
  };
  auto between = [&](size_t from, size_t to, const std::string& text) {
    const size_t p = run.log.find(text, from);
    return p != std::string::npos && p < to;
  };
  const std::string lookedAt = "FPIListenerComponent: " + RecordedRuns_Hash("pg_sign") + " looked at";
  const std::string aim = "PlayerMgr: the aim camera is current", handOver = "PlayerMgr: the aim camera hands over";
  std::vector<u8> start, view;
  u32 w = 0, h = 0, w2 = 0, h2 = 0;
  const std::string dir = Rows(kRowsProvingPicks).dir;
  ASSERT_TRUE(RowsReadFrameAfter(dir, started[0] - 40, &start, &w, &h)) << "the mission's start";
  const float pickedAt[] = {1.2f, 2.3f, 2.9f, 3.4f};
  size_t walked = at(6, 7, started[0]);  // the walk into each look
  for (size_t k = 0; k < 4; k++) {
    SCOPED_TRACE("\"Back to the start\" picked " + std::to_string(pickedAt[k]).substr(0, 3) + " s into the look");
    const size_t pause = at(7, 10, paused[k]), resume = at(10, 7, resumed[k]), move = at(7, 12, moved[k]),
                 back = at(12, 7, done[k]);
    ASSERT_TRUE(walked < pause && pause < resume && resume < move && move < back);
    EXPECT_TRUE(between(walked, pause, lookedAt)) << "the pause comes in the look";
    EXPECT_EQ(pickedAt[k] > 2.5f, between(walked, pause, aim)) << "its aim view from 2.5 s";
    EXPECT_FALSE(between(pause, back, aim)) << "the fade-out carries the look on";
    if (pickedAt[k] > 2.5f) {
      EXPECT_TRUE(between(pause, move, handOver)) << "the aim view ends as the row is picked";
    }
    const size_t next = k + 1 < 4 ? at(7, 10, paused[k + 1]) : run.log.size();
    EXPECT_FALSE(between(back, run.log.find(lookedAt, back), handOver)) << "the follow camera comes from the aim view";
    // The hero at the start behind the follow camera, the stick let go: the
    // view of the mission's start (rain, the HUD's figures and the objects
    // the hero set off differ), not the world's edge.
    const int shown = (done[k] + 90) / 20 * 20;
    ASSERT_TRUE(RowsReadFrameAfter(dir, shown - 60, &view, &w2, &h2));
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    size_t differ = 0;
    for (size_t i = 0; i < start.size(); i += 4)
      differ += std::max({std::abs(start[i] - view[i]), std::abs(start[i + 1] - view[i + 1]),
                          std::abs(start[i + 2] - view[i + 2])}) > 40;
    EXPECT_LT(differ, (size_t)w * h / 5) << "the view at frame " << shown;
    // The stick walks him up the path into the look again.
    EXPECT_TRUE(between(back, next, lookedAt)) << "the look again";
    walked = back;
  }
  // After the last pick the look plays whole: its aim view and its end.
  const size_t again = run.log.find(aim, walked);
  ASSERT_NE(std::string::npos, again) << "the look's aim view again";
  EXPECT_NE(std::string::npos, run.log.find(handOver, again)) << "the look's end";
}

// The last "PlayerMgr: camera N is current at frame F" before the log's
// place at: N and F ({-1, -1} when none).
std::pair<int, int> RowsLastCamera(const std::string& log, size_t at) {
  const std::string text = "PlayerMgr: camera ";
  const size_t p = log.rfind(text, at);
  if (p == std::string::npos || log.compare(log.find(' ', p + text.size()), 12, " is current ") != 0) return {-1, -1};
  return {atoi(log.c_str() + p + text.size()), atoi(log.c_str() + log.find("at frame ", p) + 9)};
}

// "Back to the start" picked in each stretch of the proving ground's path
// whose view is not the follow camera's own (a table, one run: the fixed
// camera's stretch on proving.py's walk, then from the start marker the far
// framing, the rail camera's first, middle and last frames, the ride).
// Whatever the view, as the transition ends the hero stands at the start
// behind his own follow camera, the stick let go: the view of the mission's
// start (under a fifth of the pixels differ: rain, the HUD's figures and the
// objects he set off); the stick then walks him north into the next stretch
// (a view that ends at the start would walk him off the world); the last
// walk wins the mission.
TEST_F(PauseRowsViews, BackToTheStartFromEveryOtherViewGivesTheStartsOwnView) {
  const RowsPlayed& run = Rows(kRowsProvingCameras);
  ExpectTitlesCome(run);
  ExpectWon(run, 6);
  EXPECT_EQ(std::string::npos, run.log.find("left the world")) << run.log;
  const std::vector<int> paused = RowsSwitches(run.log, 7, 10), moved = RowsSwitches(run.log, 7, 12),
                         done = RowsSwitches(run.log, 12, 7), started = RowsSwitches(run.log, 6, 7);
  ASSERT_EQ(6u, paused.size()) << run.log;
  ASSERT_EQ(6u, moved.size()) << run.log;
  ASSERT_EQ(6u, done.size()) << run.log;
  ASSERT_EQ(1u, started.size()) << run.log;
  const std::string dir = Rows(kRowsProvingCameras).dir;
  const std::string far = "BallNChainCamera: descriptor " + RecordedRuns_Hash("ballnchaincamera_far");
  const std::string ride = "RailShooterComponent: " + RecordedRuns_Hash("pg_ride") + " ride ";
  // The rail camera's stay on the last walk from the start (uninterrupted).
  const size_t lastWalk = RowsAfterFrame(run.log, done.back(), "");
  const size_t railOn = run.log.find("PlayerMgr: camera 0 is current at frame ", lastWalk);
  ASSERT_NE(std::string::npos, railOn);
  const int stay = RowsLastCamera(run.log, run.log.find("PlayerMgr: camera 4 is current", railOn)).second -
                   RowsLastCamera(run.log, railOn).second;
  ASSERT_GT(stay, 40) << "the rail camera's frames on a walk through its zone";
  enum View { FIXED, FAR, RAIL_FIRST, RAIL_MIDDLE, RAIL_LAST, RIDE };
  const char* names[] = {"the fixed camera",
                         "the far framing",
                         "the rail camera's first frame",
                         "the rail camera's middle",
                         "the rail camera's last frame",
                         "the ride"};
  size_t from = RowsAfterFrame(run.log, started[0], "");
  for (int k = 0; k < 6; k++) {
    SCOPED_TRACE(std::string("\"Back to the start\" picked in ") + names[k]);
    const std::string arrow = " \xe2\x86\x92 ";
    auto line = [&](int from, int to, int frame) {
      return run.log.find("ROZida::SwitchState " + std::to_string(from) + arrow + std::to_string(to) +
                          " (0) at frame " + std::to_string(frame));
    };
    const size_t pause = line(7, 10, paused[k]), move = line(7, 12, moved[k]), back = line(12, 7, done[k]);
    ASSERT_TRUE(pause < move && move < back && back != std::string::npos);
    const std::pair<int, int> camera = RowsLastCamera(run.log, pause);
    const size_t farSet = run.log.rfind(far, pause);
    switch (k) {
      case FIXED: EXPECT_EQ(2, camera.first); break;
      case FAR:
        EXPECT_EQ(4, camera.first);
        EXPECT_TRUE(farSet != std::string::npos && farSet > from) << "the far framing set on this walk";
        EXPECT_EQ(farSet, run.log.rfind("BallNChainCamera: descriptor ", pause)) << "and not yet its own again";
        break;
      case RAIL_FIRST:
        EXPECT_EQ(0, camera.first);
        EXPECT_EQ(paused[k], camera.second) << "the pause on the rail camera's first frame";
        break;
      case RAIL_MIDDLE:
        EXPECT_EQ(0, camera.first);
        EXPECT_GT(paused[k] - camera.second, stay / 4);
        EXPECT_LT(paused[k] - camera.second, stay * 3 / 4);
        break;
      case RAIL_LAST:
        EXPECT_EQ(0, camera.first);
        EXPECT_EQ(stay - 1, paused[k] - camera.second) << "the pause on the rail camera's last frame";
        break;
      case RIDE: {
        const size_t on = run.log.rfind(ride + "on", pause);
        EXPECT_TRUE(on != std::string::npos && on > from) << "on the ride";
        EXPECT_EQ(std::string::npos, run.log.substr(on, pause - on).find(ride + "off"));
        break;
      }
    }
    EXPECT_LT(run.log.find("Player: player 1 beamed to (24.00, 0.00, 3.00)", move), back) << "moved to the start";
    EXPECT_LT(RowsDiffer(dir, started[0] + 20, done[k] + 90), 0.2) << "the view as the hero stands at the start";
    from = back;
  }
}

// The moves yard's lever (a table, its rows in turn in one run, each but the
// last followed by "Restart from checkpoint", which takes the timeline back
// to its start): the pause menu opened at the hero standing at the lever
// and closed there by B (the menus' "back"), 1 or A ("Resume"): the button
// never reaches the hero, held or pressed, and the lever stays as it is for
// the 200 frames after; closed by B held on for a second, let go and
// pressed again, the lever is pulled once, on the new press (moves.py's own
// B pulls it as the walk's first interaction).
TEST_F(PauseRowsKeys, TheButtonThatClosesThePauseMenuAtTheLeverNeverPullsIt) {
  const RowsPlayed& run = Rows(kRowsLevers);
  ASSERT_EQ(0, run.result.status) << run.result.output;
  EXPECT_EQ("", RecordedRuns_Lacks(run.log)) << "the genuine disc holds every name it gives";
  const std::string pulled = "InteractComponent: " + RecordedRuns_Hash("mv_lever") + " activated by person ";
  // The rows' pauses and the restarts' (every second pause but the last),
  // the mission's starts, the restarts' picks.
  const std::vector<int> paused = RowsSwitches(run.log, 7, 10), resumed = RowsSwitches(run.log, 10, 7),
                         started = RowsSwitches(run.log, 6, 7), restarts = RowsSwitches(run.log, 7, 14);
  ASSERT_EQ(2u * kLeverRowCount, paused.size()) << run.log;
  ASSERT_EQ(2u * kLeverRowCount, resumed.size()) << run.log;
  ASSERT_EQ((size_t)kLeverRowCount, started.size()) << run.log;
  ASSERT_EQ((size_t)kLeverRowCount - 1, restarts.size()) << run.log;
  const size_t first = run.log.find(pulled);
  for (int k = 0; k < kLeverRowCount; k++) {
    const LeverRow& row = kLeverRows[k];
    SCOPED_TRACE(std::string("closed by ") + row.close);
    const int pause = paused[2 * k], resume = resumed[2 * k];
    // pauserows.py: 1 on line 1325 (the beam to the lever 8 lines before),
    // after a restart 11 lines into the mission's run (the restart's pick
    // reaches the flow on the run state's second frame after the menu
    // closes); the close 30 lines later, made as its button is let go (a
    // one-line press: on the next line); held on: B for 60 lines, let go 2,
    // then pressed again.
    EXPECT_EQ(k ? started[k] + 11 : 1325 + kRowsFirstFrame, pause);
    EXPECT_EQ(pause + (row.heldOn ? 30 + 60 : 31), resume);
    const size_t at = RowsAfterFrame(run.log, pause, "ROZida::SwitchState 7");
    const size_t beam = run.log.rfind("Player: player 1 beamed to (6.00, 0.00, 7.30)", at);
    EXPECT_TRUE(beam != std::string::npos && beam > RowsAfterFrame(run.log, started[k], ""))
        << "the hero stands at the lever";
    if (!row.heldOn) {
      const size_t end = RowsAfterFrame(run.log, restarts.at(k), "");
      EXPECT_TRUE(first == std::string::npos || first > end) << run.log.substr(at, end - at);
      EXPECT_LT(end, run.log.find("first enters mode interact"));
      EXPECT_GE(restarts.at(k) - resume, 200) << "the lever's 200 frames";
      continue;
    }
    ASSERT_NE(std::string::npos, first) << run.log;
    EXPECT_EQ(std::string::npos, run.log.find(pulled, first + 1)) << "pulled once";
    EXPECT_EQ(resume + 2, atoi(run.log.c_str() + run.log.find("at frame ", first) + 9)) << "on the new press";
  }
}

// The moves yard's first-person look (its timeline's 14.5 to 15.2 s, after
// the lever rows): "Back to the start" picked 7 frames into it. The look
// ends with the pick; as the transition's fade-in ends the hero stands at
// the start behind his own follow camera (the view of the mission's start),
// the stick walks him on, and the timeline beams him to its next station
// (the yard has no end of its own to win).
TEST_F(PauseRowsKeys, BackToTheStartFromTheMovesYardsFirstPersonLookGivesTheStartsOwnView) {
  const RowsPlayed& run = Rows(kRowsLevers);
  OneBack b;
  ReadOneBack(run, &b);
  if (HasFatalFailure()) return;
  const std::vector<int>&paused = b.paused, &moved = b.moved, &done = b.done, &started = b.started;
  ASSERT_EQ(2u * kLeverRowCount, paused.size()) << run.log;
  // pauserows.py: 1 LOOK_AFTER (840) lines after the last row's.
  EXPECT_EQ(paused[2 * kLeverRowCount - 2] + 840, paused.back());
  const size_t pause = RowsAfterFrame(run.log, paused.back(), "ROZida::SwitchState 7");
  const size_t look = run.log.find("first enters mode firstperson");
  ASSERT_NE(std::string::npos, look) << "the look comes";
  EXPECT_LT(RowsAfterFrame(run.log, paused[2 * kLeverRowCount - 2], ""), look);
  EXPECT_LT(look, pause) << "the pick in the look";
  const size_t back = RowsAfterFrame(run.log, done[0], "");
  EXPECT_LT(run.log.find("Player: player 1 beamed to (4.00, 0.00, 2.00)", RowsAfterFrame(run.log, moved[0], "")), back)
      << "moved to the start";
  // The start is the one of the mission's first start: the first row's
  // pause covers the view 11 frames in, so its view is taken just before.
  // The fade-in over (17 frames), the view 23 frames on (a saved frame).
  EXPECT_LT(RowsDiffer(Rows(kRowsLevers).dir, started[0] - 6, done[0] + 23), 0.2)
      << "the view as the hero stands at the start";
  EXPECT_NE(std::string::npos, run.log.find("Player: player 1 beamed to (8.00, 0.00, 23.30)", back))
      << "the timeline goes on";
}

}  // namespace
