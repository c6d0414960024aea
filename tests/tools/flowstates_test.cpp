// The game flow's credits from the title and two of its system conditions,
// through the game executable on the baked sample disc with the recorded
// input tools/inputs/flowstates.inp (written by flowstates.py): the world
// select's "Credits" shows the credits world (states 31 and 33); the disc
// taken out while the mission loads gives the disc-error screen (34) and
// the loading goes on once it is back; the remote lost in the running
// mission gives the lost-controller screen (9), which says A resumes once
// the remote is back, and A does; three quick cell changes whose loads the
// slowed drive holds back give the bad-streaming notice over the world (8),
// gone once the loads are in; the pause menu's "Back to the start"
// fades the screen out and moves the hero to its start marker (state 12),
// and the world fades in again. Each screen's frame is checked: the
// status script's panel with its message, gone when the condition ends.
// Beside it, a new game on a copy of the disc whose mission script is cut
// short (title_new_game.inp), headless and in a window: each run ends with
// exit code 4 on the disc-error message, not on the loading screen.
//
// Some 3,050 frames and twice 1,700 beside them: its own ctest entry
// ("flowstates", which sets QS_FLOWSTATES), skipped elsewhere.

#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/gx.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"
#include "tests/tools/recorded_runs.h"

namespace {

constexpr int kFlowPngEvery = 10;
constexpr int kFlowFrames = 3050;
constexpr int kDamagedFrames = 1700;

struct FlowRun {
  std::string dir, log;
  Test_CommandRun run, damaged[2];  // headless, in a window
};

// A copy of the disc in dir whose mission script is cut in its second
// half, just after a "(" (which no script may end with). "" or what failed.
std::string MakeDamagedDisc(const std::string& disc) {
  const std::string script = disc + "/levels/m01/m01.ds";
  Test_CommandRun copy = Test_RunCommand("cp -r '" + BakedDisc() + "' '" + disc + "'");
  if (copy.status != 0) return copy.output;
  const std::vector<u8> bytes = Test_ReadFile(script);
  const std::string text(bytes.begin(), bytes.end());
  const size_t cut = text.find('(', text.size() / 2);
  if (cut == std::string::npos) return "no \"(\" in the second half of " + script;
  std::filesystem::resize_file(script, cut + 1);
  // The cut script's own loader is what refuses it.
  return BakedDisc_Retable(disc);
}

// The game on that disc in dir, from power-on into a new game, with more
// options and environment (a window); the last frame saved.
Test_CommandRun PlayDamaged(const std::string& disc, const std::string& dir, const std::string& env,
                            const std::string& more) {
  std::filesystem::create_directories(dir + "/png");
  return Test_RunCommand("env " + env + BakedDisc_Program("quickstep", dir) + " --disc '" + disc +
                         "' --fps 60 --frames " + std::to_string(kDamagedFrames) + " --input '" + Test_SourceDir() +
                         "/tools/inputs/title_new_game.inp' --log '" + dir + "/run.log' --png-dir '" + dir +
                         "/png' --png-every " + std::to_string(kDamagedFrames) + more);
}
FlowRun* gFlowRun = nullptr;

// A frame's pixels, and the share of a band of it that passes a test.
struct FlowPicture {
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  template <typename Fn>
  double Share(int top, int bottom, Fn test) const {  // rows in % from the top
    int hit = 0, all = 0;
    for (u32 y = h * top / 100; y < h * bottom / 100; y++)
      for (u32 x = w * 10 / 100; x < w * 90 / 100; x++) {
        all++;
        hit += test(&rgba[(y * w + x) * 4]);
      }
    return all ? (double)hit / all : 0;
  }
};

bool FlowPanel(const u8* p) { return p[2] > p[0] + 40 && p[2] > p[1] + 30 && p[0] < 120; }
bool FlowBright(const u8* p) { return p[0] > 180 && p[1] > 160; }

class FlowStates : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_FLOWSTATES") || gFlowRun) return;
    gFlowRun = new FlowRun;
    FlowRun& r = *gFlowRun;
    r.dir = Test_TempDir("flowstates");
    std::filesystem::create_directories(r.dir + "/png");
    const std::string disc = r.dir + "/damaged-disc", made = MakeDamagedDisc(disc);
    // The window run uses SDL's display-less video driver: the window's own
    // path (its presenting and its end) without a display.
    auto headless = std::async(std::launch::async, PlayDamaged, disc, r.dir + "/damaged0", "", "");
    auto window = std::async(std::launch::async, PlayDamaged, disc, r.dir + "/damaged1",
                             "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ", " --window --mute");
    r.run = Test_RunCommand(BakedDisc_Program("quickstep", r.dir) + " --disc '" +
                            BakedDisc() + "' --fps 60 --frames " + std::to_string(kFlowFrames) + " --input '" +
                            Test_SourceDir() + "/tools/inputs/flowstates.inp' --log '" + r.dir +
                            "/run.log' --png-dir '" + r.dir + "/png' --png-every " + std::to_string(kFlowPngEvery));
    std::vector<u8> text = Test_ReadFile(r.dir + "/run.log");
    r.log.assign(text.begin(), text.end());
    r.damaged[0] = headless.get();
    r.damaged[1] = window.get();
    if (!made.empty()) r.damaged[0] = r.damaged[1] = Test_CommandRun{-1, made};
  }
  void SetUp() override {
    if (!getenv("QS_FLOWSTATES")) GTEST_SKIP() << "run by the ctest entry \"flowstates\"";
    ASSERT_EQ(0, gFlowRun->run.status) << gFlowRun->run.output;
  }
  static const std::string& Log() { return gFlowRun->log; }

  // The frame of the first state switch "from -> to (" logged at or after
  // *at (which moves past it), or -1.
  static int Switch(int from, int to, size_t* at) {
    const std::string text = std::to_string(from) + " \xe2\x86\x92 " + std::to_string(to) + " (";
    size_t found = Log().find(text, *at);
    if (found == std::string::npos) return -1;
    *at = found + text.size();
    size_t f = Log().find("at frame ", found);
    return f == std::string::npos ? -1 : atoi(Log().c_str() + f + 9);
  }
  // The first saved frame at or after frame.
  static FlowPicture Frame(int frame, const char* folder = "/png", int every = kFlowPngEvery) {
    char name[32];
    snprintf(name, sizeof name, "/frame%06d.png", (frame + every - 1) / every * every);
    const std::string path = gFlowRun->dir + folder + name;
    FlowPicture p;
    if (!GXHostReadPNG(path.c_str(), &p.rgba, &p.w, &p.h)) ADD_FAILURE() << "no frame " << path;
    return p;
  }
};

// Every state the run is for, in order, each left again where it may be.
TEST_F(FlowStates, TheRunEntersAndLeavesEachState) {
  const int kSwitches[][2] = {{25, 31}, {31, 21}, {24, 33}, {33, 30}, {30, 21}, {25, 27}, {27, 4}, {4, 34}, {34, 4},
                              {6, 7},   {7, 9},   {9, 7},   {7, 8},   {8, 7},   {7, 10},  {10, 7}, {7, 12}, {12, 7}};
  size_t at = 0;
  for (const auto& s : kSwitches)
    ASSERT_GE(Switch(s[0], s[1], &at), 0) << s[0] << " -> " << s[1] << " is not logged after the switch before it\n"
                                          << Log();
  // The disc error returned into the loading it interrupted, not to its start.
  at = 0;
  Switch(4, 34, &at);
  const size_t back = Log().find("34 \xe2\x86\x92 4 (", at);
  ASSERT_NE(std::string::npos, back);
  EXPECT_GT(atoi(Log().c_str() + back + 10), 0) << Log().substr(back, 40);
  EXPECT_NE(std::string::npos, Log().find("pad: the disc drive reports status 4"));
  EXPECT_EQ("", RecordedRuns_Lacks(Log())) << "the genuine disc holds every name it gives";
}

// The credits world rolls its credits over the title's city; the screens of
// the two conditions are the status script's panel over the whole frame,
// with a message, and leave nothing behind.
TEST_F(FlowStates, EachScreenShowsItsMessageWhileItLasts) {
  size_t at = 0;
  const int credits = Switch(24, 33, &at);
  ASSERT_GT(credits, 0);
  EXPECT_LT(Frame(credits + 60).Share(10, 90, FlowPanel), 0.5) << "the credits, not a panel";

  const int discOut = Switch(4, 34, &at), discIn = Switch(34, 4, &at);
  ASSERT_GT(discOut, 0);
  ASSERT_GT(discIn, discOut + 60);
  const FlowPicture disc = Frame(discOut + 30);
  EXPECT_GT(disc.Share(5, 40, FlowPanel), 0.9) << "the panel hides the loading screen's text";
  EXPECT_GT(disc.Share(40, 55, FlowBright), 0.01) << "a message";
  EXPECT_GT(disc.Share(55, 95, FlowPanel), 0.9);

  const int lost = Switch(7, 9, &at), resumed = Switch(9, 7, &at);
  ASSERT_GT(lost, 0);
  ASSERT_GT(resumed, lost + 150);
  const FlowPicture gone = Frame(lost + 30), back = Frame(resumed - 20);
  EXPECT_GT(gone.Share(5, 95, FlowPanel), 0.8);
  EXPECT_GT(back.Share(5, 95, FlowPanel), 0.8);
  // The message changes once the remote is back (it then names A).
  int differ = 0;
  for (u32 y = gone.h * 40 / 100; y < gone.h * 55 / 100; y++)
    for (u32 x = 0; x < gone.w; x++)
      differ += FlowBright(&gone.rgba[(y * gone.w + x) * 4]) != FlowBright(&back.rgba[(y * back.w + x) * 4]);
  EXPECT_GT(differ, 200) << "the message after the reconnection is another";
  EXPECT_LT(Frame(resumed + 20).Share(5, 95, FlowPanel), 0.2) << "the message is removed";

  // Bad streaming: a band over the world (the world stays above and below
  // it) with the message, while the held-back loads come in.
  const int held = Switch(7, 8, &at), caught = Switch(8, 7, &at);
  ASSERT_GT(held, 0);
  ASSERT_GT(caught, held + 20);
  const FlowPicture waiting = Frame(held + 10);
  EXPECT_GT(waiting.Share(43, 54, FlowPanel), 0.8) << "the band";
  EXPECT_GT(waiting.Share(45, 52, FlowBright), 0.01) << "a message";
  EXPECT_LT(waiting.Share(60, 95, FlowPanel), 0.2) << "the world below it";
  EXPECT_LT(Frame(caught + 10).Share(43, 54, FlowPanel), 0.2) << "the message is removed";

  // "Back to the start": the screen is faded out while the hero moves, and
  // the world comes back once it stands at its start marker.
  const int moving = Switch(7, 12, &at), moved = Switch(12, 7, &at);
  ASSERT_GT(moving, 0);
  ASSERT_GT(moved, moving);
  auto dark = [](const u8* p) { return p[0] < 20 && p[1] < 20 && p[2] < 20; };
  EXPECT_GT(Frame(moving).Share(5, 95, dark), 0.95) << "faded out during the move";
  EXPECT_LT(Frame(moved + 40).Share(5, 95, dark), 0.2) << "the world again";
}

// The damaged disc: the script is refused while the mission loads; the run
// ends with exit code 4 and its last frame is the disc-error message,
// headless and in a window alike.
TEST_F(FlowStates, ADamagedDiscEndsOnTheDiscErrorMessage) {
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i ? "in a window" : "headless");
    const Test_CommandRun& r = gFlowRun->damaged[i];
    EXPECT_EQ(4, r.status) << r.output;
    const std::string folder = "/damaged" + std::to_string(i);
    std::vector<u8> text = Test_ReadFile(gFlowRun->dir + folder + "/run.log");
    const std::string log(text.begin(), text.end());
    EXPECT_NE(std::string::npos, log.find("DVD: the disc file levels/m01/m01.ds is damaged")) << log;
    EXPECT_NE(std::string::npos, log.find("4 \xe2\x86\x92 34 (0)")) << "the error came while the mission loaded";
    const FlowPicture last = Frame(kDamagedFrames, (folder + "/png").c_str(), kDamagedFrames);
    EXPECT_GT(last.Share(5, 40, FlowPanel), 0.9) << "no loading screen";
    EXPECT_GT(last.Share(40, 55, FlowBright), 0.01) << "a message";
  }
}

}  // namespace
