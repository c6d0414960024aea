// The home menu in the game's own window: the game executable on SDL's
// display-less video at 60 frames a second, fed keys, mouse motion and
// clicks, a window resize and a game pad's stick and buttons by the
// preloaded fixture (tests/tools/window_feed.h). The game keeps the pointer
// off on the title and in play and switches it on as the menu opens.
// - One run, recorded: the mouse at rest at the screen's centre (over
//   "Reset") as HOME opens the menu on the title, in play (a new game of the
//   sample city) and from the pause menu: Space (and in play Return too)
//   takes "Close" each time and the game goes on; the right stick held over
//   "Reset" as HOME opens it: Space takes "Close"; a window of 1280 x 720
//   with "Reset" lit by DOWN: a click in the bar beside the picture takes
//   nothing.
// - One run each on the title, ending at its reset: the mouse at rest over
//   "Return to Menu" (the window resized under it, the pointer's square
//   drawn where the mouse then is on the frame), DOWN and Space take the
//   keys' "Reset" (recorded); the mouse at rest over "Reset" and the window
//   resized until the frame puts it over "Return to Menu": the highlight
//   stays, DOWN and Space take "Reset"; the
//   mouse moved onto "Reset" while the menu is open, then a click, or Space;
//   the stick pushed onto "Reset" and the pad's A; the stick pushed onto
//   "Return to Menu" and released, UP and the pad's A.
// - The two recordings played headless: the same state switches, choices
//   and exit codes.
//
// Seven window runs of 1,400 to 1,930 frames, two side by side, and two
// replays: its own ctest entry ("homemenu", which sets QS_HOMEMENU and
// QS_KEYFEED_LIB), skipped elsewhere.

#include <cstdio>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "host/gx.h"
#include "host/hbm.h"
#include "host/os.h"
#include "tests/tools/window_feed.h"

namespace {

// The fixture's lines of one run.
class HomeFeed {
 public:
  // From power-on every 30 frames 1 and A (Space): past the warnings and the
  // first start's question to the title (from about frame 1,145).
  HomeFeed() {
    for (int k = 0; k < 37; k++) {
      Press(30 * k + 5, "1");
      Press(30 * k + 25, "Space");
    }
  }
  // A key ("Space"), "mouse left" or "pad a" down at frame and up 2 later.
  HomeFeed& Press(int frame, const std::string& input) {
    Line(frame, "down " + input);
    return Line(frame + 2, "up " + input);
  }
  HomeFeed& Line(int frame, const std::string& what) {
    out << frame << " " << what << "\n";
    return *this;
  }
  // The mouse over a button's centre in the 640 x 480 window.
  HomeFeed& MoveOnto(int frame, s32 choice) {
    f32 x, y;
    HBMHostButtonCentre(choice, &x, &y);
    return Line(frame, "move " + std::to_string((int)(x * 640 / GX_EFB_WIDTH)) + " " +
                           std::to_string((int)(y * 480 / GX_EFB_HEIGHT)));
  }
  std::string Text() const { return out.str(); }

 private:
  std::ostringstream out;  // the fixture takes its lines in any order
};

constexpr int kHomeCloseFrames = 1930;
constexpr int kHomeResetFrames = 1400;
// A frame of the reset rows' runs written: in "return-at-rest", five frames
// after the window, the menu open, was resized to 1280 x 720 under a mouse
// at rest.
constexpr int kHomeResizedFrame = 1185;

// The right stick's x and y over "Reset" and "Return to Menu" (SDL's y
// points down; the menu is 480 units high).
constexpr const char* kStickOnReset = "axis rightx 0.3";
constexpr const char* kStickOnReturn = "axis righty 0.29";

std::string HomeCloseFeed() {
  HomeFeed f;
  f.Line(1150, "move 320 240").Press(1170, "Escape").Press(1190, "Space");  // the title
  f.Line(1210, kStickOnReset).Press(1230, "pad guide").Press(1250, "Space").Line(1270, "axis rightx 0");
  f.Line(1290, "size 1280 720").Press(1300, "Escape").Press(1320, "Down").Line(1340, "move 80 360");
  f.Press(1360, "mouse left").Press(1390, "Escape");  // the bar's click took nothing: HOME closes
  f.Press(1420, "1").Press(1450, "Space");            // the title's menu: a new game, in play by 1,680
  f.Line(1700, "move 640 360").Press(1720, "Escape").Press(1740, "Space").Press(1760, "Escape").Press(1780, "Return");
  f.Press(1800, "1").Line(1820, "move 640 360").Press(1840, "Escape").Press(1860, "Space");
  f.Press(1890, "Space");  // the pause menu's "Resume"
  return f.Text();
}

struct HomeResetRow {
  const char* name;
  std::string feed;
};

std::vector<HomeResetRow> HomeResetRows() {
  std::vector<HomeResetRow> rows;
  HomeFeed rtm;
  rtm.MoveOnto(1150, HBM_SELECT_RETURN_TO_MENU).Press(1170, "Escape").Line(1180, "size 1280 720");
  rtm.Press(1190, "Down").Press(1210, "Space");
  rows.push_back({"return-at-rest", rtm.Text()});
  // The mouse at rest over "Reset" as HOME opens the menu ("Close" lit),
  // then the window made 640 x 372: the frame moves under the mouse until
  // it is over "Return to Menu"; the highlight stays on "Close", so DOWN
  // and Space take "Reset".
  HomeFeed resized;
  resized.MoveOnto(1150, HBM_SELECT_RESET).Press(1170, "Escape").Line(1180, "size 640 372");
  resized.Press(1190, "Down").Press(1210, "Space");
  rows.push_back({"resize-at-rest", resized.Text()});
  for (const char* take : {"mouse left", "Space"}) {
    HomeFeed f;
    f.MoveOnto(1150, HBM_SELECT_CLOSE).Press(1170, "Escape").MoveOnto(1190, HBM_SELECT_RESET).Press(1210, take);
    rows.push_back({take[0] == 'm' ? "moved-click" : "moved-space", f.Text()});
  }
  HomeFeed stick;
  stick.Press(1170, "pad guide").Line(1190, kStickOnReset).Press(1210, "pad a");
  rows.push_back({"stick-a", stick.Text()});
  HomeFeed released;
  released.Press(1170, "pad guide").Line(1190, kStickOnReturn).Line(1210, "axis righty 0");
  released.Press(1230, "Up").Press(1250, "pad a");
  rows.push_back({"released-a", released.Text()});
  return rows;
}

struct HomeRuns {
  FeedRun close, closeReplay;
  std::string closeRecording;
  std::vector<FeedRun> reset;
  FeedRun resetReplay;
};
HomeRuns* gHomeRuns = nullptr;

class HomeMenuWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_HOMEMENU") || gHomeRuns) return;
    gHomeRuns = new HomeRuns;
    HomeRuns& r = *gHomeRuns;
    const std::string root = Test_TempDir("homemenu");
    const std::vector<HomeResetRow> rows = HomeResetRows();
    auto play = [&](const HomeResetRow& row) {
      const std::string dir = root + "/" + row.name;
      std::filesystem::create_directories(dir + "/png");
      return Feed_InWindow(dir, row.feed, kHomeResetFrames,
                           " --fps 60 --mute --png-dir '" + dir + "/png' --png-every " + std::to_string(kHomeResizedFrame));
    };
    auto second = std::async(std::launch::async, play, rows[0]);
    r.close = Feed_InWindow(root + "/close", HomeCloseFeed(), kHomeCloseFrames, " --fps 60 --mute");
    const std::vector<u8> rec = Test_ReadFile(root + "/close/rec.inp");
    r.closeRecording.assign(rec.begin(), rec.end());
    r.reset.push_back(second.get());
    for (size_t i = 1; i < rows.size(); i += 2) {
      if (i + 1 < rows.size()) second = std::async(std::launch::async, play, rows[i + 1]);
      r.reset.push_back(play(rows[i]));
      if (i + 1 < rows.size()) r.reset.push_back(second.get());
    }
    auto replay = std::async(std::launch::async, Feed_Headless, root + "/return-replay",
                             root + "/" + rows[0].name + "/rec.inp", kHomeResetFrames);
    r.closeReplay = Feed_Headless(root + "/close-replay", root + "/close/rec.inp", kHomeCloseFrames);
    r.resetReplay = replay.get();
  }
  void SetUp() override {
    if (!getenv("QS_HOMEMENU")) GTEST_SKIP() << "run by the ctest entry \"homemenu\"";
  }
};

// Mouse at rest, stick held and the bar's click: "Close" every time, the
// game going on from the title into play and back from the pause menu.
TEST_F(HomeMenuWindow, KeysTakeTheHighlightWhateverThePointerRestsOn) {
  const FeedRun& run = gHomeRuns->close;
  ASSERT_EQ(OS_EXIT_FRAMES_DONE, run.run.status) << run.run.output;
  EXPECT_NE(std::string::npos, run.log.find("host: window on offscreen"));
  EXPECT_EQ(6u, Feed_Count(run.log, "HBM: \"Close\" taken")) << run.log;
  EXPECT_EQ(6u, Feed_Count(run.log, "\" taken")) << run.log;
  EXPECT_EQ(std::string::npos, run.log.find("quickstep: reset")) << run.log;
  // The click was in the bar: the window was 1280 x 720, the picture 960
  // wide in its middle, so x = 80 is 7/6 of the half width left of centre.
  EXPECT_NE(std::string::npos, gHomeRuns->closeRecording.find("0: A ptr=-1.1666")) << gHomeRuns->closeRecording;
  // In order: three on the title, two in play, one from the pause menu,
  // whose "Resume" then goes on.
  const std::string close = "HBM: \"Close\" taken", arrow = " \xe2\x86\x92 ";
  const std::string order[] = {"SwitchState 24" + arrow + "25",
                               close,
                               close,
                               close,
                               "SwitchState 6" + arrow + "7",
                               close,
                               close,
                               "SwitchState 7" + arrow + "10",
                               close,
                               "SwitchState 10" + arrow + "7"};
  size_t at = 0;
  for (const std::string& line : order) {
    at = run.log.find(line, at);
    ASSERT_NE(std::string::npos, at) << line << "\n" << run.log;
    at += line.size();
  }
}

// The share of the 10 x 10 pixels about (x, y) of an RGBA frame that are
// nearly white (the first channel's pointer square).
double HomeWhiteShare(const std::vector<u8>& rgba, u32 w, u32 h, int x, int y) {
  int white = 0;
  for (int dy = -5; dy < 5; dy++)
    for (int dx = -5; dx < 5; dx++) {
      const u32 px = (u32)(x + dx), py = (u32)(y + dy);
      if (px >= w || py >= h) continue;
      const u8* p = &rgba[((size_t)py * w + px) * 4];
      white += p[0] > 225 && p[1] > 225 && p[2] > 225;
    }
  return white / 100.0;
}

// The window resized under a mouse at rest, the menu open: the pointer's
// square is drawn where the mouse now is on the frame (the frame moved
// under it), not over the button it rested on, without the mouse moving.
TEST_F(HomeMenuWindow, AResizeUnderAMouseAtRestDrawsThePointerWhereTheMouseIsOnTheFrame) {
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  char png[64];
  snprintf(png, sizeof png, "/homemenu/return-at-rest/png/frame%06d.png", kHomeResizedFrame);
  ASSERT_TRUE(GXHostReadPNG((Test_ScratchDir() + png).c_str(), &rgba, &w, &h));
  // The mouse stays at the window's pixel over "Return to Menu" of the 640 x
  // 480 window; in 1280 x 720 the frame is 960 x 720 from x = 160.
  f32 bx, by;
  HBMHostButtonCentre(HBM_SELECT_RETURN_TO_MENU, &bx, &by);
  const f32 mx = (f32)(int)(bx * 640 / GX_EFB_WIDTH), my = (f32)(int)(by * 480 / GX_EFB_HEIGHT);
  const int nowX = (int)((mx - 160.0f) / 960.0f * (f32)w), nowY = (int)(my / 720.0f * (f32)h);
  const int wasX = (int)(mx / 640.0f * (f32)w), wasY = (int)(my / 480.0f * (f32)h);
  EXPECT_GT(HomeWhiteShare(rgba, w, h, nowX, nowY), 0.8) << "the square where the mouse is";
  EXPECT_LT(HomeWhiteShare(rgba, w, h, wasX, wasY), 0.5) << "none over the button";
}

// Each row's reset is the one choice taken, and its program started again.
TEST_F(HomeMenuWindow, TheKeysTheMovedMouseAndTheStickTakeReset) {
  const std::vector<HomeResetRow> rows = HomeResetRows();
  ASSERT_EQ(rows.size(), gHomeRuns->reset.size());
  for (size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE(rows[i].name);
    const FeedRun& run = gHomeRuns->reset[i];
    EXPECT_EQ(OS_EXIT_RESTART, run.run.status) << run.run.output;
    EXPECT_EQ(1u, Feed_Count(run.log, "\" taken")) << run.log;
    EXPECT_EQ(1u, Feed_Count(run.log, "HBM: \"Reset\" taken")) << run.log;
    EXPECT_NE(std::string::npos, run.log.find("quickstep: reset 1: the program starts again")) << run.log;
  }
}

TEST_F(HomeMenuWindow, RecordingsReplayHeadlessToTheSameStatesAndCodes) {
  const std::pair<const FeedRun*, const FeedRun*> pairs[] = {{&gHomeRuns->close, &gHomeRuns->closeReplay},
                                                             {&gHomeRuns->reset[0], &gHomeRuns->resetReplay}};
  for (const auto& [window, replay] : pairs) {
    EXPECT_EQ(window->run.status, replay->run.status) << replay->run.output;
    EXPECT_FALSE(Feed_Switches(window->log).empty());
    EXPECT_EQ(Feed_Switches(window->log), Feed_Switches(replay->log));
    EXPECT_EQ(Feed_Count(window->log, "\" taken"), Feed_Count(replay->log, "\" taken"));
    EXPECT_EQ(0u, Feed_Count(replay->log, "out of step")) << replay->log;
  }
}

}  // namespace
