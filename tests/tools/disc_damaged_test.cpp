// A damaged sample disc, in-process through the game flow: each required
// file cut short is refused by its loader, reported once by name, and the
// game shows its disc-error screen and stays there (the start-up screen for
// a boot file, the flow status script, the language file or the font, whose
// texts are built in, also when the font is found damaged only after the
// flow took the disc errors over; the flow's disc-error state after, whose message the status
// script puts over everything else the overlay still holds, such as the
// loading screen's text, or the strap warning's hidden elements); the drawn
// frame shows the message; in a window (SDL's display-less video), F12's
// screenshot shows it and the close presses the power button.
//
// The same through the game executable (the ctest entry "discdamaged", which
// sets QS_DISCDAMAGED): copies of the baked disc, each with one file cut to
// half, damaged in its first bytes or cut to nothing, played from power-on
// into a new game (title_new_game.inp) end with
// exit code 4 on a frame with text; a window run (SDL's display-less video)
// on a damaged player data set shows the message and ends on the window's
// close as any window run does.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <unistd.h>

#include "core/byteorder.h"
#include "game/gameroot.h"
#include "gfx/framebuffer.h"
#include "gfx/gltextmgr.h"
#include "gfx/meadow.h"
#include "host/dvd.h"
#include "host/gx.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "host/sc.h"
#include "host/window.h"
#include "script/dscriptmgr.h"
#include "tests/tools/disc_flow_fixture.h"
#include "ui/overlay.h"
#include "ui/textelement.h"
#include "ui/textureelement.h"

namespace {

struct Damaged {
  const char* file;  // under the disc, cut to half its length
  // Or cut just after the first of these bytes in its second half: a script
  // cut where a statement may end still compiles, one cut after "(" never.
  const char* cutAfter;
  u8 language = SC_LANG_ENGLISH;  // the console's, which the message is in
};

class DiscDamagedTest : public DamagedDiscFixture, public ::testing::WithParamInterface<Damaged> {
 protected:
  DiscDamagedTest() : DamagedDiscFixture("damaged-nand") {}
  void SetUp() override {
    DamagedDiscFixture::SetUp();
    ASSERT_TRUE(SCHostSetLanguage(GetParam().language));
  }
  void TearDown() override {
    SCHostSetLanguage(SC_LANG_ENGLISH);
    DamagedDiscFixture::TearDown();
  }
  bool OnErrorScreen() {
    return job->pUpdate == Game_DvdError || (Root() && Root()->root && f.mState == ROZida::STATE_DVD_ERROR);
  }
  // Whether the last layer begins with a picture over the whole screen.
  static bool CoveredByTheLastLayer() {
    Overlay* o = Overlay::mpOverlay;
    const int last = Overlay::NUM_LAYERS - 1;
    if (!o || o->manLayerCount[last] == 0) return false;
    auto* panel = dynamic_cast<TextureElement*>(o->mapLayers[last][0]);
    return panel && panel->mWidth >= ORTHO_W && panel->mHeight >= ORTHO_H;
  }
};

TEST_P(DiscDamagedTest, ARefusedFileShowsTheDiscErrorScreen) {
  const std::string file = GetParam().file;
  dir = Test_TempDir("damaged_disc");
  ASSERT_EQ(0, Test_RunCommand("cp -r '" + BakedDisc() + "/.' '" + dir + "'").status);
  std::vector<u8> bytes = Test_ReadFile(dir + "/" + file);
  ASSERT_GT(bytes.size(), 64u) << file;
  std::string content(bytes.begin(), bytes.end());
  size_t cut = bytes.size() / 2;
  if (GetParam().cutAfter) {
    cut = content.find(GetParam().cutAfter, cut);
    ASSERT_NE(std::string::npos, cut) << file;
    cut += strlen(GetParam().cutAfter);
  }
  ASSERT_EQ(0, truncate((dir + "/" + file).c_str(), (off_t)cut));
  // Tabled again: the file's own loader is what refuses it.
  ASSERT_EQ("", BakedDisc_Retable(dir));
  std::string log = Test_TempDir("damaged_log") + "/log";
  ASSERT_TRUE(OSHostSetLogFile(log.c_str()));

  // Power-on, the warnings skipped, a new game from the title menu's world
  // select.
  Start();
  int n = 0;
  for (; n < 9000 && !(DVDHostBadFileCount() > 0 && OnErrorScreen()); n++) {
    bool title = Root() && Root()->root && f.mState == ROZida::STATE_TITLE_RUN;
    if (title)
      TitleFrame(n);
    else
      Frame(n % 90 == 0 ? INPUT_BUTTON_A : 0);
  }
  ASSERT_EQ(1u, DVDHostBadFileCount()) << "after " << n << " frames";
  ASSERT_TRUE(OnErrorScreen()) << "state " << f.mState;
  // It stays there: the drive keeps reporting the error.
  for (int i = 0; i < 120; i++) Frame(i % 30 == 0 ? INPUT_BUTTON_A : 0);
  EXPECT_TRUE(OnErrorScreen()) << "state " << f.mState;
  EXPECT_EQ(DVD_STATE_RETRY, DVDGetDriveStatus());
  const std::vector<u8> drawn = DrawnFrame();
  EXPECT_TRUE(FrameShowsText(drawn.data(), GX_EFB_WIDTH, GX_EFB_HEIGHT)) << file << ": no message drawn";
  if (job->pUpdate != Game_DvdError) {
    // The status script's message, from the console's language file (Latin-1), over a
    // panel that hides whatever the interrupted screen left (the world, the
    // loading screen's "Loading...").
    const std::vector<std::string> message =
        GetParam().language == SC_LANG_GERMAN
            ? std::vector<std::string>{"Die Disc konnte nicht gelesen werden.",
                                       "Disc auswerfen, pr\xfc"
                                       "fen und wieder einlegen."}
            : std::vector<std::string>{"The disc could not be read.", "Eject the disc, check it and insert it again."};
    EXPECT_EQ(LayerTexts(Overlay::NUM_LAYERS - 1), message) << file;
    EXPECT_TRUE(CoveredByTheLastLayer()) << file;
    EXPECT_GT(Overlay::mpOverlay->GetSystemConditions(), 0);
  } else {
    EXPECT_NE(nullptr, Game_HostDvdErrorText(DVDGetDriveStatus(), SCGetLanguage()));
  }

  OSHostSetLogFile(nullptr);
  std::vector<u8> text = Test_ReadFile(log);
  std::string s(text.begin(), text.end());
  EXPECT_EQ(1, Count(s, "DVD: the disc file ")) << s.substr(s.size() > 4000 ? s.size() - 4000 : 0);
  EXPECT_EQ(1, Count(s, "DVD: the disc file " + file + " is damaged")) << file;
  EXPECT_LT(Count(s, "\n"), 3000) << "no flood of reports";
}

INSTANTIATE_TEST_SUITE_P(
    HalfFiles, DiscDamagedTest,
    ::testing::Values(Damaged{"global/global.wii", nullptr}, Damaged{"global/a_plyr.wii", nullptr},
                      Damaged{"global/scripts/utiistat.ds", nullptr}, Damaged{"global/scripts/wiistrus.txt", nullptr},
                      Damaged{"global/scripts/sgiistat.ds", nullptr}, Damaged{"cities/sample/sample.wii", nullptr},
                      Damaged{"cities/sample/sample_r.wii", nullptr}, Damaged{"levels/m01/m01.ds", "("},
                      Damaged{"cities/sample/vo/vo_eng.wii", nullptr},
                      Damaged{"cities/sample/sample_r.wii", nullptr, SC_LANG_GERMAN},
                      Damaged{"global/ingame.ttf", nullptr}, Damaged{"sound/sample.fev", nullptr},
                      Damaged{"global/scripts/archetyp.at", nullptr}, Damaged{"global/scripts/universe.ddf", nullptr}),
    [](const ::testing::TestParamInfo<Damaged>& info) {
      std::string name = info.param.file;
      for (char& c : name)
        if (!isalnum((unsigned char)c)) c = '_';
      return info.param.language == SC_LANG_ENGLISH ? name : name + "_german";
    });

// The font found damaged once the flow has taken the disc errors over (its
// manager made again, so its file is read again): the flow's own screen
// could draw no text, so the start-up screen shows the error in the ROM font.
class DiscDamagedLateFont : public DamagedDiscFixture {
 protected:
  DiscDamagedLateFont() : DamagedDiscFixture("damaged-font-nand") {}
};

TEST_F(DiscDamagedLateFont, TheStartUpScreenShowsTheError) {
  const std::string root = Test_TempDir("damaged_font_late");
  // Without the disc's table: the font's own loader finds the change.
  ASSERT_EQ(0, Test_RunCommand("cp -r '" + BakedDisc() + "/.' '" + root + "' && rm '" + root + "/" +
                               DVD_HOST_TABLE_NAME + "'")
                   .status);
  dir = root;
  Start();
  for (int n = 0; n < 2000 && !(f.mStatusScriptLoaded && glTextMgr::IsFreetypeReady()); n++) Frame();
  ASSERT_TRUE(f.mStatusScriptLoaded && glTextMgr::IsFreetypeReady());
  // The font's header overwritten, its length kept.
  FILE* font = fopen((root + "/global/ingame.ttf").c_str(), "r+b");
  ASSERT_NE(nullptr, font);
  const std::vector<u8> junk(64, 0xAB);
  ASSERT_EQ(junk.size(), fwrite(junk.data(), 1, junk.size(), font));
  fclose(font);
  glTextMgr::Destroy();
  for (int n = 0; n < 300 && job->pUpdate != Game_DvdError; n++) Frame();
  ASSERT_EQ(job->pUpdate, Game_DvdError) << "state " << f.mState;
  EXPECT_EQ(1u, DVDHostBadFileCount());
  EXPECT_NE(ROZida::STATE_DVD_ERROR, f.mState);
  const std::vector<u8> drawn = DrawnFrame();
  EXPECT_TRUE(FrameShowsText(drawn.data(), GX_EFB_WIDTH, GX_EFB_HEIGHT));
}

// ---- Through the game executable ------------------------------------------------

class DiscDamagedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("QS_DISCDAMAGED")) GTEST_SKIP() << "run by the ctest entry \"discdamaged\"";
  }
};

struct DamagedRun {
  std::string dir;  // the disc copy in dir/disc, the run's log and frames beside it
  Test_CommandRun result;
};

// The damages: on the copy tabled again (the file's own loader is what
// finds them), or on the copy with the baked disc's table (the drive does):
// cut to nothing, removed, one byte in its middle changed, or another disc
// file (Row::other) in its place.
enum class Damage { HALF, FIRST_BYTES, EMPTY, TABLED_EMPTY, TABLED_REMOVED, TABLED_BYTE, TABLED_SWAP };

// Damages the disc file at path; "" or what failed. A script in its text
// form is cut inside a call, past the half (a script cut between two
// functions still compiles: damage the game cannot see).
std::string DamageFile(const std::string& path, Damage damage, const std::string& other = "") {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size < 64) return path + ": missing or too small";
  if (damage == Damage::TABLED_REMOVED) return unlink(path.c_str()) == 0 ? "" : path + ": not removed";
  std::vector<u8> bytes = Test_ReadFile(path);
  if (damage == Damage::FIRST_BYTES || damage == Damage::TABLED_BYTE || damage == Damage::TABLED_SWAP) {
    if (damage == Damage::FIRST_BYTES) std::fill(bytes.begin(), bytes.begin() + 64, 0xFF);
    if (damage == Damage::TABLED_BYTE) bytes[bytes.size() / 2] ^= 0x01;
    if (damage == Damage::TABLED_SWAP) bytes = Test_ReadFile(BakedDisc() + "/" + other);
    return !bytes.empty() && Test_WriteFile(path, bytes) ? "" : path + ": not written";
  }
  size_t cut = damage == Damage::EMPTY || damage == Damage::TABLED_EMPTY ? 0 : size / 2;
  if (cut > 0 && path.size() > 3 && path.compare(path.size() - 3, 3, ".ds") == 0 && bytes.size() > 4 &&
      ReadBE32(bytes.data()) != DScriptMgr::IMAGE_MAGIC) {
    const std::string text(bytes.begin(), bytes.end());
    const size_t call = text.find('(', cut);
    if (call != std::string::npos) cut = call + 1;
  }
  std::filesystem::resize_file(path, cut, ec);
  return ec ? path + ": " + ec.message() : "";
}

bool Tabled(Damage d) { return d >= Damage::TABLED_EMPTY; }

// A copy of the baked disc in dir/disc with file damaged; "" or what failed.
std::string MakeDamagedCopy(const std::string& dir, const std::string& file, Damage damage = Damage::HALF,
                            const std::string& other = "") {
  Test_CommandRun copy = Test_RunCommand("cp -r '" + BakedDisc() + "' '" + dir + "/disc'");
  if (copy.status != 0) return copy.output;
  const std::string made = DamageFile(dir + "/disc/" + file, damage, other);
  return !made.empty() || Tabled(damage) ? made : BakedDisc_Retable(dir + "/disc");
}

std::string DamagedQuickstep(const std::string& dir, const std::string& input = "title_new_game.inp") {
  return BakedDisc_Program("quickstep", dir) + " --disc '" + dir +
         "/disc' --fps 60 --input '" + Test_SourceDir() + "/tools/inputs/" + input + "' --log '" + dir +
         "/run.log' --png-dir '" + dir + "/png'";
}

// Headless, for frames, the last one saved, with the input script.
DamagedRun PlayDamagedHeadless(const std::string& file, Damage damage, int frames, const std::string& input,
                               const std::string& other) {
  std::string name = file + "_" + std::to_string((int)damage);
  for (char& c : name)
    if (!isalnum((unsigned char)c)) c = '_';
  DamagedRun r{Test_TempDir(("damaged_run_" + name).c_str()), {-1, ""}};
  const std::string made = MakeDamagedCopy(r.dir, file, damage, other);
  if (!made.empty()) {
    r.result.output = made;
    return r;
  }
  r.result = Test_RunCommand(DamagedQuickstep(r.dir, input) + " --frames " + std::to_string(frames) + " --png-every " +
                             std::to_string(frames));
  return r;
}

std::string DamagedLog(const DamagedRun& r) {
  const std::vector<u8> text = Test_ReadFile(r.dir + "/run.log");
  return std::string(text.begin(), text.end());
}

bool PngShowsText(const std::string& path) {
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  return GXHostReadPNG(path.c_str(), &rgba, &w, &h) && FrameShowsText(rgba.data(), w, h);
}

// Each file found damaged where it is first read (the boot, the strap
// warning, the title, a mission's loading; the proving ground's own sound
// project with its mission): exit code 4, the file reported once by name,
// the kit's refusal of a sound project logged once, and a last frame with a
// message (the start-up screen's built-in text when the font is the damaged
// file). Cut to half, or damaged in its first bytes, where a loader tells
// the file's form by them (the title's world grid, a data set, the
// archetypes and the strings, each of which was once taken for another
// form), and the font cut to nothing. The frame counts leave some 60
// frames or more after the error, which each run logs at a fixed frame. On
// the disc with its table the drive finds what the loaders cannot: the
// title's world grid or the mission's script missing, the flow's status
// script empty, one byte changed in a stream file the title reads, a data
// set in the place of another.
TEST_F(DiscDamagedRuns, EachDamagedFileEndsTheRunOnAMessage) {
  struct Row {
    const char* file;
    int frames;
    const char* input = "title_new_game.inp";
    Damage damage = Damage::HALF;
    const char* other = "";  // what takes its place
  };
  const Row rows[] = {
      {"levels/m01/m01.ds", 1500},
      {"cities/sample/vo/vo_eng.wii", 1580},
      {"sound/pg_swap.fev", 1240, "proving.inp"},
      {"sound/sample.fev", 330},
      {"global/global.wii", 150},
      {"global/scripts/wiistrus.txt", 150},
      {"global/scripts/utiistat.ds", 150},
      {"global/gtex_s.wii", 150},
      {"global/a_plyr.wii", 200},
      {"global/scripts/frontend.ds", 240},
      {"global/scripts/archetyp.at", 220},
      {"global/scripts/universe.ddf", 150},
      {"global/ingame.ttf", 150},
      {"cities/sample/sample.wii", 1070, "title_new_game.inp", Damage::FIRST_BYTES},
      {"global/a_plyr.wii", 200, "title_new_game.inp", Damage::FIRST_BYTES},
      {"global/scripts/archetyp.at", 220, "title_new_game.inp", Damage::FIRST_BYTES},
      {"global/scripts/wiistrus.txt", 150, "title_new_game.inp", Damage::FIRST_BYTES},
      {"global/ingame.ttf", 150, "title_new_game.inp", Damage::EMPTY},
      // On the disc with its table, the drive finds them.
      {"cities/sample/sample.wii", 1070, "title_new_game.inp", Damage::TABLED_REMOVED},
      {"levels/m01/m01.ds", 1500, "title_new_game.inp", Damage::TABLED_REMOVED},
      {"global/scripts/utiistat.ds", 150, "title_new_game.inp", Damage::TABLED_EMPTY},
      {"cities/sample/sample_r.wii", 1070, "title_new_game.inp", Damage::TABLED_BYTE},
      {"global/a_plyr.wii", 200, "title_new_game.inp", Damage::TABLED_SWAP, "levels/m02/m02fx.wii"},
  };
  // Two at a time, the longest first.
  std::vector<DamagedRun> runs;
  for (size_t i = 0; i < std::size(rows); i += 2) {
    std::future<DamagedRun> second;
    if (i + 1 < std::size(rows))
      second = std::async(std::launch::async, PlayDamagedHeadless, rows[i + 1].file, rows[i + 1].damage,
                          rows[i + 1].frames, rows[i + 1].input, rows[i + 1].other);
    runs.push_back(PlayDamagedHeadless(rows[i].file, rows[i].damage, rows[i].frames, rows[i].input, rows[i].other));
    if (second.valid()) runs.push_back(second.get());
  }
  for (size_t i = 0; i < std::size(rows); i++) {
    SCOPED_TRACE(std::string(rows[i].file) + " damage " + std::to_string((int)rows[i].damage));
    const DamagedRun& r = runs[i];
    const std::string log = DamagedLog(r);
    EXPECT_EQ(4, r.result.status) << r.result.output << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_EQ(1, Count(log, "DVD: the disc file ")) << log;
    EXPECT_EQ(1, Count(log, std::string("DVD: the disc file ") + rows[i].file + " is damaged"));
    EXPECT_LE(Count(log, "ReadProject - Error"), 1) << "the kit's refusal, once";
    char png[32];
    snprintf(png, sizeof png, "/png/frame%06d.png", rows[i].frames);
    EXPECT_TRUE(PngShowsText(r.dir + png)) << "no message on the last frame " << r.dir + png;
  }
}

// A compiled script damaged so that its code loops for good, on the disc
// without its table (where no check of the drive or the loader sees it):
// every function of the front end's script jumps back to its own start.
// The first the game calls runs out of jumps back, faults, and its file is
// reported damaged: exit code 4 on a frame with the message, not a game
// stopped for good.
TEST_F(DiscDamagedRuns, AFrontEndScriptThatLoopsForGoodEndsTheRunOnAMessage) {
  const std::string dir = Test_TempDir("damaged_run_loop");
  ASSERT_EQ(0, Test_RunCommand("cp -r '" + BakedDisc() + "' '" + dir + "/disc'").status);
  ASSERT_EQ(0, unlink((dir + "/disc/" + DVD_HOST_TABLE_NAME).c_str()));
  const std::string path = dir + "/disc/global/scripts/frontend.ds";
  std::vector<u8> image = Test_ReadFile(path);
  ASSERT_GE(image.size(), 8u);
  ASSERT_EQ(DScriptMgr::IMAGE_MAGIC, ReadBE32(image.data()));
  // The image: magic, function count, then each function's name, parameter
  // count, word count and words; the first word becomes "jump to word 0".
  size_t at = 8;
  for (u32 i = 0, n = ReadBE32(&image[4]); i < n; i++) {
    ASSERT_LE(at + 12, image.size());
    const u32 words = ReadBE32(&image[at + 8]);
    ASSERT_LE(at + 12 + 4 * (size_t)words, image.size());
    if (words > 0) WriteBE32(&image[at + 12], (u32)VMOP_JUMP);
    at += 12 + 4 * (size_t)words;
  }
  ASSERT_TRUE(Test_WriteFile(path, image));
  const int frames = 1400;
  const Test_CommandRun run =
      Test_RunCommand(DamagedQuickstep(dir) + " --frames " + std::to_string(frames) + " --png-every 1400");
  const std::vector<u8> text = Test_ReadFile(dir + "/run.log");
  const std::string log(text.begin(), text.end());
  EXPECT_EQ(4, run.status) << run.output << log;
  EXPECT_EQ(1, Count(log, "DVD: the disc file ")) << log;
  EXPECT_EQ(1, Count(log, "DVD: the disc file global/scripts/frontend.ds is damaged (a script function in it runs "
                          "for good)"))
      << log;
  EXPECT_TRUE(PngShowsText(dir + "/png/frame001400.png")) << "no message on the last frame";
}

// A file damaged while the game runs, in-process so that the damage falls
// between the title menu and the new game's read whatever the machine's
// speed: the mission's script, once the title menu is up, is found damaged
// when the new game reads it (the flow's disc-error state, as the
// executable's exit code 4): on the disc with its table one byte changed, on
// the disc without it the file removed.
class DiscDamagedWhileRunning : public DamagedDiscFixture, public ::testing::WithParamInterface<bool> {
 protected:
  DiscDamagedWhileRunning() : DamagedDiscFixture("damaged-running-nand") {}
  bool OnTitle() { return Root() && Root()->root && f.mState == ROZida::STATE_TITLE_RUN; }
};

TEST_P(DiscDamagedWhileRunning, TheMissionsScriptIsFoundWhenTheNewGameReadsIt) {
  const bool tabled = GetParam();
  const std::string root = Test_TempDir(tabled ? "damaged_while_running" : "damaged_while_running_untabled");
  ASSERT_EQ(0, Test_RunCommand("cp -r '" + BakedDisc() + "/.' '" + root + "'").status);
  if (!tabled) {
    ASSERT_EQ(0, unlink((root + "/" + DVD_HOST_TABLE_NAME).c_str()));
  }
  dir = root;
  const std::string log = Test_TempDir("damaged_while_running_log") + "/log";
  ASSERT_TRUE(OSHostSetLogFile(log.c_str()));
  auto logText = [&] {
    const std::vector<u8> text = Test_ReadFile(log);
    return std::string(text.begin(), text.end());
  };

  Start();
  for (int n = 0; n < 6000 && !OnTitle(); n++) Frame(n % 90 == 0 ? INPUT_BUTTON_A : 0);
  ASSERT_TRUE(OnTitle()) << "state " << f.mState;
  // The title menu up, and a second of game time there.
  Frame(INPUT_BUTTON_1);
  for (int i = 0; i < 60; i++) Frame();
  ASSERT_NE(std::string::npos, logText().find("the title menu"));
  ASSERT_EQ(0u, DVDHostBadFileCount()) << "nothing damaged yet";
  ASSERT_EQ("", DamageFile(root + "/levels/m01/m01.ds", tabled ? Damage::TABLED_BYTE : Damage::TABLED_REMOVED));

  // A starts the first world as a new game (the menu opened again if the
  // press was lost).
  int n = 15;
  for (; n < 9000 && !(DVDHostBadFileCount() > 0 && f.mState == ROZida::STATE_DVD_ERROR); n++)
    OnTitle() ? TitleFrame(n) : Frame();
  ASSERT_EQ(ROZida::STATE_DVD_ERROR, f.mState) << "after " << n << " frames";
  EXPECT_EQ(1u, DVDHostBadFileCount());
  const std::vector<u8> drawn = DrawnFrame();
  EXPECT_TRUE(FrameShowsText(drawn.data(), GX_EFB_WIDTH, GX_EFB_HEIGHT)) << "no message drawn";

  OSHostSetLogFile(nullptr);
  const std::string text = logText();
  const std::string line = std::string("DVD: the disc file levels/m01/m01.ds is damaged (") +
                           (tabled ? "a block differs" : "it is missing");
  EXPECT_EQ(1, Count(text, "DVD: the disc file ")) << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
  EXPECT_EQ(1, Count(text, line)) << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
}

INSTANTIATE_TEST_SUITE_P(Discs, DiscDamagedWhileRunning, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Tabled") : std::string("Untabled");
                         });

// A window on SDL's display-less video, closed (SIGTERM, which SDL delivers
// as the window's close) once three more frames have been saved after the
// error (45 frames, however slowly the machine runs them: the waits end on
// what the game wrote, or when it ended, never on a count of polls): the window
// showed the message up to the close (the frames after it, which the power
// button's shutdown blanks, are not looked at), and the run ends as a closed
// window run does, with the power button's exit code.
TEST_F(DiscDamagedRuns, AWindowShowsTheMessageAndClosesAsEver) {
  DamagedRun r{Test_TempDir("damaged_window"), {-1, ""}};
  ASSERT_EQ("", MakeDamagedCopy(r.dir, "global/a_plyr.wii"));
  const std::string log = r.dir + "/run.log";
  r.result = Test_RunCommand("{ SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + DamagedQuickstep(r.dir) +
                             " --window --mute --frames 0 --png-every 15 & pid=$!; "
                             "while kill -0 $pid 2>/dev/null && ! grep -q 'is damaged' '" +
                             log +
                             "'; do sleep 0.1; done; "
                             "n=$(ls '" +
                             r.dir +
                             "/png' | wc -l); "
                             "while kill -0 $pid 2>/dev/null && [ $(ls '" +
                             r.dir +
                             "/png' | wc -l) -lt $((n+3)) ]; do sleep 0.1; done; "
                             "ls '" +
                             r.dir + "/png' | tail -n 1 > '" + r.dir + "/shown'; kill -TERM $pid; wait $pid; }");
  const std::string text = DamagedLog(r);
  EXPECT_EQ(OS_EXIT_SHUTDOWN, r.result.status) << r.result.output << text;
  EXPECT_NE(std::string::npos, text.find("DVD: the disc file global/a_plyr.wii is damaged")) << text;
  EXPECT_NE(std::string::npos, text.find("35 \xe2\x86\x92 34 (")) << "the flow's disc-error state";
  EXPECT_NE(std::string::npos, text.find("host: window closed")) << text;
  // The last frame saved before the close.
  const std::vector<u8> shown = Test_ReadFile(r.dir + "/shown");
  std::string last(shown.begin(), shown.end());
  while (!last.empty() && isspace((unsigned char)last.back())) last.pop_back();
  ASSERT_FALSE(last.empty());
  EXPECT_TRUE(PngShowsText(r.dir + "/png/" + last)) << last;
}

// The same in a window on SDL's display-less video, in-process: F12 saves a
// screenshot of the message; the window's close presses the power button,
// which ends a run as for any closed window (the run above).
class DiscDamagedWindow : public DiscFlowFixture {
 protected:
  DiscDamagedWindow() : DiscFlowFixture("damaged-window-nand") {}
  void SetUp() override {
    DiscFlowFixture::SetUp();
    DVDHostSetBadFileIsReadError(true);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    ASSERT_TRUE(HostWindow_Open(&error)) << error;
  }
  void TearDown() override {
    HostWindow_Close();
    unsetenv("SDL_VIDEODRIVER");
    DVDHostSetBadFileIsReadError(false);
    DVDHostClearDriveStatus();
    DiscFlowFixture::TearDown();
  }
};

TEST_F(DiscDamagedWindow, AScreenshotShowsTheMessageAndClosingPressesPower) {
  const std::string root = Test_TempDir("damaged_window_shot");
  ASSERT_EQ("", MakeDamagedCopy(root, "global/a_plyr.wii"));
  dir = root + "/disc";
  Start();
  for (int n = 0; n < 2000 && !(Root() && Root()->root && f.mState == ROZida::STATE_DVD_ERROR); n++) Frame();
  ASSERT_EQ(ROZida::STATE_DVD_ERROR, f.mState) << "the flow's disc-error state";
  ASSERT_EQ(1u, DVDHostBadFileCount());
  // Frames presented (black until GL_BLANK_FRAMES swaps have passed, as
  // after any start), the last two drawn: the window shows the last.
  const int swaps = (int)GL_BLANK_FRAMES + 2;
  for (int i = 0; i < swaps; i++) {
    GXHostSetRasterEnabled(i >= swaps - 2);
    Frame();
    wiiglSwapBuffers(false);
  }
  GXHostSetRasterEnabled(false);
  Host_Settings().screenshotDir = root + "/shots";
  std::filesystem::create_directories(Host_Settings().screenshotDir);
  ASSERT_TRUE(HostWindow_PushKey("F12", true));
  HostWindow_Poll();
  HostWindow_PushKey("F12", false);
  HostWindow_Poll();
  Host_Settings().screenshotDir.clear();
  int shots = 0;
  for (const auto& e : std::filesystem::directory_iterator(root + "/shots")) {
    shots++;
    EXPECT_TRUE(PngShowsText(e.path().string())) << e.path();
  }
  EXPECT_EQ(1, shots);

  static bool sPowerPressed;
  sPowerPressed = false;
  OSPowerCallback old = OSSetPowerCallback([] { sPowerPressed = true; });
  ASSERT_TRUE(HostWindow_PushClose());
  HostWindow_Poll();
  OSSetPowerCallback(old);
  EXPECT_TRUE(sPowerPressed);
}

}  // namespace
