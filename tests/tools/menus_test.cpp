// The front end's screens as a player sees them, through the game executable
// on the baked sample disc: tools/inputs/title_new_game.inp played on an
// English and a German console (the boot's save question, the title, the
// world select with its highlight moved down and back), then a start with
// no input on the English run's saves (the strap warning's two pictures, the
// title), and a disc of six worlds (worlds.inp: the world select down to
// "Credits" and the fourth world's "Back to the start"). The frames are read
// back and checked where the screens must show something: a menu's rows and
// highlight, words on the warnings and the title, and the German texts
// where the English ones were.
//
// Four runs of 1,700 to 2,500 frames: its own ctest entry ("menus", which
// sets QS_MENUS), skipped elsewhere.

#include <algorithm>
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

constexpr int kMenusPngEvery = 10;
// Input lines count from the controller layer's start: frame = line + this.
constexpr int kMenusFirstFrame = 52;
// title_new_game.inp: 1 at line 1259 opens the world select, DOWN at 1289,
// UP at 1319, 1 at 1349 starts the first world.
constexpr int kWorldSelectLines[] = {1259, 1289, 1319, 1349};

// The runs with input end once the mission's HUD is up.
constexpr int kMenusInputFrames = 1700;

// worlds.inp on a disc of six worlds: 1 at line 1259 opens the world
// select, DOWN every 20 lines from 1279 to 1379 takes the highlight to
// "Credits", UP at 1399, 1419 and 1439 back to the fourth world, which A
// at 1459 starts; "Back to the start" is picked at line 1825.
constexpr int kWorldsSelect = 1259, kWorldsFirstDown = 1279, kWorldsStart = 1459;
constexpr int kWorldsFrames = 1990;

enum MenusRun { ENGLISH, GERMAN, BLANK, WORLDS, RUN_COUNT };

struct MenusRuns {
  std::string dir;
  Test_CommandRun run[RUN_COUNT];
  std::string log[RUN_COUNT];
};
MenusRuns* gMenusRuns = nullptr;

const char* const kRunNames[RUN_COUNT] = {"english", "german", "blank", "worlds"};

// The sample disc with three worlds more: the fourth has a mission of its
// own ("m04", the sample mission's record under another name) whose start
// marker, in the front end's world_start_markers, is the checkpoint's
// marker; the fifth and sixth name missions the disc does not carry (they
// are only shown). Written into dir as a text copy of the records, and the
// front end's script with the fourth world's entry, baked; false when a
// file is not as expected or the script does not bake.
bool MakeWorldsDisc(const std::string& dir) {
  std::error_code err;
  std::filesystem::copy(BakedDisc(), dir, std::filesystem::copy_options::recursive, err);
  if (err) return false;
  const auto edit = [&](const std::string& path, const std::string& before, const std::string& add) {
    const std::vector<u8> bytes = Test_ReadFile(path);
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(before);
    if (at == std::string::npos) return false;
    text.insert(at, add);
    return Test_WriteFile(path, std::vector<u8>(text.begin(), text.end()));
  };
  const std::string scripts = dir + "/global/scripts/";
  std::string worlds;
  const char* const extra[][2] = {{"40", "m04"}, {"50", "m05"}, {"60", "m06"}};
  for (const auto& w : extra)
    worlds += std::string("<world name=\"extra_") + w[1] + "\"><settings caption=\"txt_world_proving\" sequence=\"" +
              w[0] + "\" mission=\"" + w[1] + "\" isnewgamestartworld=\"0\"/><levelselect selectable=\"1\"/></world>\n";
  const std::string mission =
      "<mission name=\"m04\"><settings citypath=\"cities/sample\" cityfile=\"sample\"/>"
      "<main preload=\"m01_preload\" prestartupdone=\"m01_prestartupdone\" startup=\"m01_startup\" "
      "update=\"m01_update\""
      " camupdate=\"m01_camupdate\" cleanup=\"m01_cleanup\"/><file name=\"levels/m01/m01.ds\"/>"
      "<file name=\"global/scripts/aienemy.ds\"/><file name=\"global/scripts/cutscene.ds\"/>"
      "<file name=\"levels/m01/m01_enemies.ds\"/><file name=\"global/scripts/hero.ds\"/>"
      "<playermgr player1create=\"hero_arm\"/><checkpoint marker=\"start_sample\" savename=\"m01_save\"/></mission>\n";
  if (!edit(scripts + "universe.ddf", "  <titlescreenworld", worlds) ||
      !edit(scripts + "wissions.ddf", "</descriptors>", mission))
    return false;

  // The front end's script with the fourth world's start marker, baked
  // with the rest of the disc's sources (the baker links what it names).
  const std::string src = dir + "-src", out = dir + "-out";
  std::filesystem::remove_all(src, err);
  std::filesystem::copy(Test_SourceDir() + "/disc", src, std::filesystem::copy_options::recursive, err);
  if (err || !edit(src + "/global/scripts/frontend.ds", "}\nend\n\n-- The start marker of the running mission's world",
                   ", m04 = 'checkpoint_sample'"))
    return false;
  if (Test_RunCommand(BakedDisc_Program("bake") + " disc '" + src + "' '" + out + "'").status != 0) return false;
  std::filesystem::copy_file(out + "/global/scripts/frontend.ds", scripts + "frontend.ds",
                             std::filesystem::copy_options::overwrite_existing, err);
  return !err && BakedDisc_Retable(dir).empty();
}

Test_CommandRun PlayMenus(const std::string& dir, MenusRun which, int frames, const std::string& more) {
  const std::string out = dir + "/" + kRunNames[which];
  std::filesystem::create_directories(out + "/png");
  std::string disc = BakedDisc();
  if (which == WORLDS) {
    disc = dir + "/worlds-disc";
    if (!MakeWorldsDisc(disc)) return Test_CommandRun{-1, "the six-world disc could not be made in " + disc};
  }
  const std::string nand = dir + "/nand-" + (which == GERMAN ? "german" : which == WORLDS ? "worlds" : "english");
  return Test_RunCommand(BakedDisc_Program("quickstep", nand) + " --disc '" + disc +
                         "' --fps 60 --gx-threads 2 --frames " + std::to_string(frames) + " --log '" + out +
                         "/log' --png-dir '" + out + "/png' --png-every " + std::to_string(kMenusPngEvery) + more);
}

struct Frame {
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  const u8* At(u32 x, u32 y) const { return &rgba[(y * w + x) * 4]; }
};

// A pixel test over a band of rows (from the top) across the middle half.
template <class Fn>
int CountIn(const Frame& f, u32 y0, u32 y1, Fn is) {
  int n = 0;
  for (u32 y = y0; y < y1 && y < f.h; y++)
    for (u32 x = f.w / 4; x < f.w * 3 / 4; x++) n += is(f.At(x, y));
  return n;
}

bool White(const u8* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
bool Dark(const u8* p) { return p[0] < 110 && p[1] < 110 && p[2] < 110; }
bool Gold(const u8* p) { return p[0] > 110 && p[1] > 90 && p[2] < 110 && p[0] > p[2] + 40; }

// Words, not bars: the runs of ink pixels along the rows of a band are many
// and short (glyph strokes), never one long stroke.
template <class Fn>
void ExpectWords(const Frame& f, u32 y0, u32 y1, Fn ink, const char* what) {
  int runs = 0, longest = 0;
  for (u32 y = y0; y < y1 && y < f.h; y++)
    for (u32 x = 0, run = 0; x <= f.w; x++) {
      if (x < f.w && ink(f.At(x, y))) {
        run++;
        continue;
      }
      if (run) runs++;
      longest = std::max(longest, (int)run);
      run = 0;
    }
  EXPECT_GT(runs, 150) << what << ": too few strokes for words";
  EXPECT_LT(longest, 60) << what << ": a stroke " << longest << " pixels long is a bar, not a letter";
}

class Menus : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_MENUS") || gMenusRuns) return;
    gMenusRuns = new MenusRuns;
    MenusRuns& r = *gMenusRuns;
    r.dir = Test_TempDir("menus");
    const std::string input = " --input '" + Test_SourceDir() + "/tools/inputs/title_new_game.inp'";
    auto german =
        std::async(std::launch::async, PlayMenus, r.dir, GERMAN, kMenusInputFrames, input + " --language german");
    r.run[ENGLISH] = PlayMenus(r.dir, ENGLISH, kMenusInputFrames, input);
    auto worlds = std::async(std::launch::async, PlayMenus, r.dir, WORLDS, kWorldsFrames,
                             " --input '" + Test_SourceDir() + "/tools/inputs/worlds.inp'");
    // On the English run's saves: no boot question holds the front end.
    r.run[BLANK] = PlayMenus(r.dir, BLANK, 2500, "");
    r.run[GERMAN] = german.get();
    r.run[WORLDS] = worlds.get();
    for (int i = 0; i < RUN_COUNT; i++) {
      const std::vector<u8> log = Test_ReadFile(r.dir + "/" + kRunNames[i] + "/log");
      r.log[i].assign(log.begin(), log.end());
    }
  }
  void SetUp() override {
    if (!getenv("QS_MENUS")) GTEST_SKIP() << "run by the ctest entry \"menus\"";
    for (const Test_CommandRun& run : gMenusRuns->run) ASSERT_EQ(0, run.status) << run.output;
  }
  static Frame Png(MenusRun run, int frame) {
    char name[32];
    snprintf(name, sizeof name, "/frame%06d.png", frame / kMenusPngEvery * kMenusPngEvery);
    Frame f;
    const std::string path = gMenusRuns->dir + "/" + kRunNames[run] + "/png" + name;
    EXPECT_TRUE(GXHostReadPNG(path.c_str(), &f.rgba, &f.w, &f.h)) << path;
    return f;
  }
  // The frame of the first log line after the text (the save layer's and the
  // flow's lines end "at frame N"), or -1.
  static int FrameOf(MenusRun run, const std::string& text) {
    const std::string& log = gMenusRuns->log[run];
    const size_t at = log.find(text);
    const size_t f = at == std::string::npos ? at : log.find("at frame ", at);
    return f == std::string::npos ? -1 : atoi(log.c_str() + f + 9);
  }
};

// The world select's rows on a 640 x 480 frame (from the top): its caption,
// the first and the second world.
struct Band {
  u32 y0, y1;
};
constexpr Band kCaption = {140, 182}, kRow1 = {216, 250}, kRow2 = {254, 287};

// The runs of the genuine disc name nothing that it does not hold.
TEST_F(Menus, TheDiscsRunsFindEveryNameItGives) {
  for (MenusRun run : {ENGLISH, GERMAN, BLANK}) {
    SCOPED_TRACE(kRunNames[run]);
    EXPECT_EQ("", RecordedRuns_Lacks(gMenusRuns->log[run]));
  }
}

TEST_F(Menus, TheWorldSelectShowsItsRowsAndItsHighlightFollowsUpAndDown) {
  struct Case {
    int line;  // a few frames after this input line
    const Band* lit;
    const Band* unlit;
  } cases[] = {
      {kWorldSelectLines[0], &kRow1, &kRow2},  // opened on the first world
      {kWorldSelectLines[1], &kRow2, &kRow1},  // DOWN
      {kWorldSelectLines[2], &kRow1, &kRow2},  // UP
  };
  for (const Case& c : cases) {
    const int frame = c.line + kMenusFirstFrame + 20;
    SCOPED_TRACE("frame " + std::to_string(frame));
    const Frame f = Png(ENGLISH, frame);
    ASSERT_EQ(f.w, 640u);
    EXPECT_GT(CountIn(f, kCaption.y0, kCaption.y1, White), 300) << "the caption";
    EXPECT_GT(CountIn(f, kRow1.y0, kRow1.y1, White), 100) << "the first world's name";
    EXPECT_GT(CountIn(f, kRow2.y0, kRow2.y1, White), 100) << "the second world's name";
    EXPECT_GT(CountIn(f, c.lit->y0, c.lit->y1, Gold), 3000) << "the highlight";
    EXPECT_LT(CountIn(f, c.unlit->y0, c.unlit->y1, Gold), 100) << "one highlight only";
  }
  // The pick started a new game (the first world).
  EXPECT_EQ(kWorldSelectLines[3] + kMenusFirstFrame + 1, FrameOf(ENGLISH, "25 \xe2\x86\x92 27 (0)"));
}

// A disc of six worlds: the world select shows its seven rows inside the
// panel, a window of them at a time that follows the highlight, and the
// highlight stays inside the panel down to "Credits" and back. The fourth
// world's "Back to the start" beams the hero to its own start marker (the
// checkpoint's, at 8, 0, 16), not to its mission's start.
TEST_F(Menus, SixWorldsFitThePanelAndTheFourthWorldsStartIsItsOwn) {
  // The panel's inner box on a 640 x 480 frame (from the top): its frame is
  // a sixteenth of each side of the panel (0.2 to 0.8 across, 0.25 to 0.8 down).
  const u32 x0 = 152, x1 = 488, y0 = 137, y1 = 367;
  const auto outside = [&](const Frame& f, auto is) {
    int n = 0;
    for (u32 y = 0; y < f.h; y++)
      for (u32 x = 0; x < f.w; x++) n += (x < x0 || x >= x1 || y < y0 || y >= y1) && is(f.At(x, y));
    return n;
  };
  for (int step = 0; step <= 9; step++) {
    // Opened, then six DOWNs and three UPs, 20 lines apart.
    const int line = step == 0 ? kWorldsSelect : kWorldsFirstDown + 20 * (step - 1);
    const int frame = line + kMenusFirstFrame + 12;
    SCOPED_TRACE("frame " + std::to_string(frame));
    const Frame f = Png(WORLDS, frame);
    ASSERT_EQ(f.w, 640u);
    int gold = 0;
    for (u32 y = y0; y < y1; y++)
      for (u32 x = x0; x < x1; x++) gold += Gold(f.At(x, y));
    EXPECT_GT(gold, 3000) << "the highlight inside the panel";
    EXPECT_LT(outside(f, Gold), 100) << "no highlight outside the panel";
    int rows = 0;
    for (u32 y = 200; y < y1; y += 4) {
      int white = 0;
      for (u32 x = x0; x < x1; x++) white += White(f.At(x, y));
      rows += white > 4;
    }
    EXPECT_GT(rows, 8) << "rows of text inside the panel";
  }
  const std::string& log = gMenusRuns->log[WORLDS];
  const size_t start = log.find("world: start of world 3, mission " + RecordedRuns_Hash("m04"));
  ASSERT_NE(std::string::npos, start) << log;
  const size_t back = log.find("ROZida::SwitchState 7 \xe2\x86\x92 12 (0)", start);
  ASSERT_NE(std::string::npos, back) << log.substr(start);
  EXPECT_NE(std::string::npos, log.find("Player: player 1 beamed to (8.00, 0.00, 16.00)", back)) << log.substr(back);
  EXPECT_NE(std::string::npos, log.find("ROZida::SwitchState 12 \xe2\x86\x92 7 (0)", back));
}

// A German console shows the German texts where the English one shows the
// English: the strap warning's picture, the boot's save question, the world
// select and the mission's HUD differ, with the same panels in the same
// places.
TEST_F(Menus, AGermanConsoleShowsTheMenusInGerman) {
  const int asked = FrameOf(ENGLISH, "SaveGame: choice 3, state 7 step 0");
  ASSERT_GT(asked, 0) << gMenusRuns->log[ENGLISH];
  ASSERT_EQ(asked, FrameOf(GERMAN, "SaveGame: choice 3, state 7 step 0")) << "the two runs keep step";
  const int worldSelect = kWorldSelectLines[0] + kMenusFirstFrame + 20;
  const int strap = FrameOf(ENGLISH, "0 \xe2\x86\x92 35 (0)") + 100;
  const int mission = FrameOf(ENGLISH, "6 \xe2\x86\x92 7 (0)");
  ASSERT_GT(mission, 0) << gMenusRuns->log[ENGLISH];
  ASSERT_EQ(mission, FrameOf(GERMAN, "6 \xe2\x86\x92 7 (0)")) << "the two runs keep step";
  ASSERT_LT(mission + 40, kMenusInputFrames);
  for (int frame : {strap, asked + 20, worldSelect, mission + 40}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const Frame en = Png(ENGLISH, frame), ge = Png(GERMAN, frame);
    ASSERT_EQ(en.rgba.size(), ge.rgba.size());
    EXPECT_TRUE(en.rgba != ge.rgba) << "the German frame is the English one";
    EXPECT_NEAR(CountIn(en, 0, en.h, Gold), CountIn(ge, 0, ge.h, Gold), 2000) << "the same panels";
  }
}

// With no input the strap warning shows both its pictures, each with
// words, then goes on by itself; the title shows its name and a prompt.
TEST_F(Menus, TheWarningsAndTheTitleShowWordsWithoutInput) {
  const int nunchuk = FrameOf(BLANK, "35 \xe2\x86\x92 36 (0)");
  ASSERT_GT(nunchuk, 1200) << "the strap warning's twenty seconds\n" << gMenusRuns->log[BLANK];
  const Frame a = Png(BLANK, 300), b = Png(BLANK, 700);
  ExpectWords(a, 0, a.h, Dark, "the strap warning's first picture");
  ExpectWords(b, 0, b.h, Dark, "the strap warning's second picture");
  EXPECT_TRUE(a.rgba != b.rgba) << "the pictures alternate";
  const int title = FrameOf(BLANK, "24 \xe2\x86\x92 25 (0)");
  ASSERT_GT(title, 0) << gMenusRuns->log[BLANK];
  ASSERT_LT(title + 40, 2500);
  const Frame t = Png(BLANK, title + 40);
  ExpectWords(t, 160, 320, White, "the title's name");
  ExpectWords(t, 350, 390, White, "the title's prompt");
}

}  // namespace
