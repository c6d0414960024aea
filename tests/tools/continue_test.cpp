// The saved game from the title, through the game executable on the baked
// sample disc with the recorded inputs tools/inputs/continue.inp and
// continue_again.inp (written by continue.py). The first start plays a new
// game to the checkpoint, which saves it, quits to the title through the
// pause menu (drawn over the paused game) and picks "Continue": the save
// resumes at its checkpoint with the saved health and the signal post the
// checkpoint switched off. The second start, on the
// same saves with the banner deleted, keeps the save byte for byte, makes
// the banner again once the boot's question is answered "Yes", and offers
// the save on the title; "New game" asks first, and "No" keeps the file; the
// title then idles without asking for an animation that is not there. A
// third start, on an empty NAND folder (boot_no.inp), answers the first
// boot's question "No": nothing is created. A fifth start, on a copy of the
// first's saves (continue_proving.inp), starts a new game of the proving ground, whose
// start is its checkpoint and replaces the save; "Continue" from the title
// resumes the proving ground there. A sixth start, on a copy of the first's
// saves and a disc whose sample mission has another name, picks "Continue":
// the title comes back, the save kept.
//
// Some four thousand frames: its own ctest entry ("continue", which sets
// QS_PLAYTHROUGH, as the playthrough's does), skipped elsewhere.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "core/byteorder.h"
#include "core/crc32.h"
#include "game/gamestate.h"
#include "game/mission.h"
#include "game/persistencemgr.h"
#include "host/gx.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"
#include "tests/tools/recorded_runs.h"

namespace {

constexpr const char* kContinueNandData = "/quickstep/nand/title/00010000/51534750/data/";
constexpr int kContinuePngEvery = 10;
// Input lines count from the controller layer's start: frame = line + this.
constexpr int kContinueFirstFrame = 52;
constexpr int kWorldsFrames = 2780;

struct ContinueRuns {
  std::string dir;
  Test_CommandRun run[5];
  std::string log[5];
  std::vector<u8> saveAfterFirst, saveAfterSecond, saveAfterWorlds;
  std::map<std::string, std::vector<u8>> readOnlyBefore, readOnlyAfter;
  bool bannerGone = false;
  std::string roDir;     // where readonly.inp plays (dir/ro, or the staged copy's ro as root)
  std::string roStaged;  // as root: the folder under /tmp that nobody can reach, or ""
  // "Continue" of the first run's save on a disc whose sample mission is
  // renamed: the run, its log, its save files before and after.
  Test_CommandRun gone;
  std::string goneLog;
  std::map<std::string, std::vector<u8>> goneBefore, goneAfter;
};
ContinueRuns* gContinueRuns = nullptr;

// The game from power-on in dir (its NAND folder, log and frames), run
// through as (a command prefix, or ""), with more options (or ""); the
// program, the disc and the input from the build, or from a staged copy
// (base/bin/quickstep, base/disc, base/inputs).
Test_CommandRun PlayContinue(const std::string& dir, const char* input, int frames, const char* name,
                             const std::string& as = "", const std::string& more = "", const std::string& base = "") {
  const std::string png = dir + "/" + name;
  std::filesystem::create_directories(png);
  const std::string exe = base.empty() ? BakedDisc_BinDir() + "/quickstep" : base + "/bin/quickstep";
  const std::string disc = base.empty() ? BakedDisc() : base + "/disc";
  const std::string inputs = base.empty() ? Test_SourceDir() + "/tools/inputs/" : base + "/inputs/";
  return Test_RunCommand(as + Test_Program(exe, dir) + " --disc '" + disc + "' --fps 60 --frames " +
                         std::to_string(frames) + " --input '" + inputs + input + "' --log '" + dir + "/" + name +
                         ".log' --png-dir '" + png + "' --png-every " + std::to_string(kContinuePngEvery) + more);
}

std::string LogText(const std::vector<u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// continue_again.inp's boot to the title (its lines before 1200, each
// repeat written out), then 1 opens the title menu and A picks "Continue".
std::string ContinueGoneInput() {
  const std::string text = LogText(Test_ReadFile(Test_SourceDir() + "/tools/inputs/continue_again.inp"));
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line) && lines.size() < 1200;) {
    if (line.empty() || line[0] == '#') continue;
    const size_t star = line.find('*');
    std::string fields = line.substr(0, star);
    fields.erase(fields.find_last_not_of(' ') + 1);
    lines.insert(lines.end(), star == std::string::npos ? 1 : atoi(line.c_str() + star + 1), fields.empty() ? "." : fields);
  }
  lines.resize(1200, ".");
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out + "1\n*29\nA\n*400\n";
}

// A copy of the baked disc whose sample mission is named m01x (its record
// and its world's), tabled again; "" when it cannot be made.
std::string DiscWithoutTheSampleMission() {
  std::vector<std::pair<std::string, std::vector<u8>>> edits;
  for (const auto& [file, from, to] :
       {std::tuple<const char*, const char*, const char*>{"global/scripts/wissions.ddf", "<mission name=\"m01\">",
                                                          "<mission name=\"m01x\">"},
        {"global/scripts/universe.ddf", "mission=\"m01\"", "mission=\"m01x\""}}) {
    std::string text = LogText(Test_ReadFile(BakedDisc() + "/" + file));
    const size_t at = text.find(from);
    if (at == std::string::npos) return "";
    text.replace(at, strlen(from), to);
    edits.push_back({file, std::vector<u8>(text.begin(), text.end())});
  }
  return BakedDisc_Copy("continue-gone-disc", edits);
}

// Every file of a folder, by name.
std::map<std::string, std::vector<u8>> FilesOf(const std::string& folder) {
  std::map<std::string, std::vector<u8>> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    files[e.path().filename().string()] = Test_ReadFile(e.path().string());
  return files;
}

// A copy of the first run's saves whose title folder the game may not
// write, for readonly.inp (r.roDir): the tests' root would write anyway, so
// as root the copy goes to nobody but the folder stays root's, and the game
// runs as nobody (the returned command prefix). Nobody may not reach a
// checkout in root's home, so as root the program, the disc, the input and
// the copy are staged in a folder of their own under /tmp (r.roStaged). As
// anyone else the copy is dir/ro and its folder loses its write permission.
// Returns false when that fails.
bool MakeReadOnlyCopy(ContinueRuns& r, std::string* as) {
  r.roDir = r.dir + "/ro";
  if (geteuid() == 0) {
    char stage[] = "/tmp/qs-readonly-XXXXXX";
    if (!mkdtemp(stage)) return false;
    r.roStaged = stage;
    r.roDir = r.roStaged + "/ro";
    if (Test_RunCommand("chmod 0755 '" + r.roStaged + "' && mkdir -p '" + r.roStaged + "/bin' '" + r.roStaged +
                        "/inputs' && cp '" + BakedDisc_BinDir() + "/quickstep' '" + r.roStaged + "/bin/' && cp -r '" +
                        BakedDisc() + "' '" + r.roStaged + "/disc' && cp '" + Test_SourceDir() +
                        "/tools/inputs/readonly.inp' '" + r.roStaged + "/inputs/'")
            .status != 0)
      return false;
  }
  const std::string data = r.roDir + kContinueNandData;
  std::filesystem::create_directories(r.roDir + "/fourth");
  std::filesystem::copy(r.dir + "/quickstep", r.roDir + "/quickstep", std::filesystem::copy_options::recursive);
  if (geteuid() == 0) {
    *as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    return Test_RunCommand("chown -R 65534:65534 '" + r.roDir + "' && chown -R 0:0 '" + data + "' && chmod 0755 '" +
                           data + "' && chmod 0644 '" + data + "'/*")
               .status == 0;
  }
  std::error_code e;
  std::filesystem::permissions(data,
                               std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove, e);
  return !e;
}

class ContinueGame : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_PLAYTHROUGH") || gContinueRuns) return;
    gContinueRuns = new ContinueRuns;
    ContinueRuns& r = *gContinueRuns;
    r.dir = Test_TempDir("continue");
    const std::string data = r.dir + kContinueNandData;
    auto bootNo = std::async(std::launch::async, PlayContinue, r.dir + "/no", "boot_no.inp", 500, "third", "", "", "");
    r.run[0] = PlayContinue(r.dir, "continue.inp", 3970, "first");
    r.log[0] = LogText(Test_ReadFile(r.dir + "/first.log"));
    r.saveAfterFirst = Test_ReadFile(data + "game1.dat");
    std::string as;
    const bool readOnlyMade = MakeReadOnlyCopy(r, &as);
    r.readOnlyBefore = FilesOf(r.roDir + kContinueNandData);
    auto readOnly =
        std::async(std::launch::async, PlayContinue, r.roDir, "readonly.inp", 2500, "fourth", as, "", r.roStaged);
    std::filesystem::create_directories(r.dir + "/worlds");
    std::filesystem::copy(r.dir + "/quickstep", r.dir + "/worlds/quickstep", std::filesystem::copy_options::recursive);
    auto worlds = std::async(std::launch::async, PlayContinue, r.dir + "/worlds", "continue_proving.inp",
                             kWorldsFrames, "fifth", "", "", "");
    // The first run's saves on a disc that lacks their mission.
    const std::string gone = r.dir + "/gone", goneDisc = DiscWithoutTheSampleMission();
    std::filesystem::create_directories(gone);
    std::filesystem::copy(r.dir + "/quickstep", gone + "/quickstep", std::filesystem::copy_options::recursive);
    const std::string goneInput = ContinueGoneInput();
    Test_WriteFile(gone + "/gone.inp", std::vector<u8>(goneInput.begin(), goneInput.end()));
    r.goneBefore = FilesOf(gone + kContinueNandData);
    auto goneRun = std::async(std::launch::async, [gone, goneDisc] {
      if (goneDisc.empty()) return Test_CommandRun{-1, "the disc without the sample mission could not be made"};
      return Test_RunCommand(Test_Program(BakedDisc_BinDir() + "/quickstep", gone) + " --disc '" + goneDisc +
                             "' --fps 60 --frames 1700 --input '" + gone + "/gone.inp' --log '" + gone + "/log'");
    });
    r.bannerGone = std::filesystem::remove(data + "banner.bin");
    // Past the menu, the title idles more than the player's random idle
    // takes (15 to 20 seconds).
    r.run[1] = PlayContinue(r.dir, "continue_again.inp", 2750, "second", "", " --wav '" + r.dir + "/second.wav'");
    r.log[1] = LogText(Test_ReadFile(r.dir + "/second.log"));
    r.saveAfterSecond = Test_ReadFile(data + "game1.dat");
    r.run[2] = bootNo.get();
    r.log[2] = LogText(Test_ReadFile(r.dir + "/no/third.log"));
    r.run[4] = worlds.get();
    r.log[4] = LogText(Test_ReadFile(r.dir + "/worlds/fifth.log"));
    r.saveAfterWorlds = Test_ReadFile(r.dir + "/worlds" + kContinueNandData + "game1.dat");
    r.gone = goneRun.get();
    r.goneLog = LogText(Test_ReadFile(gone + "/log"));
    r.goneAfter = FilesOf(gone + kContinueNandData);
    r.run[3] = readOnly.get();
    if (!readOnlyMade) r.run[3] = Test_CommandRun{-1, "the read-only save folder could not be made"};
    r.readOnlyAfter = FilesOf(r.roDir + kContinueNandData);
    std::error_code e;  // writable again, so that the next run can clear the folder
    std::filesystem::permissions(r.roDir + kContinueNandData, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, e);
    r.log[3] = LogText(Test_ReadFile(r.roDir + "/fourth.log"));
  }
  static void TearDownTestSuite() {
    if (!gContinueRuns || gContinueRuns->roStaged.empty()) return;
    std::error_code e;
    std::filesystem::remove_all(gContinueRuns->roStaged, e);
    gContinueRuns->roStaged.clear();
  }
  void SetUp() override {
    if (!getenv("QS_PLAYTHROUGH")) GTEST_SKIP() << "run by the ctest entry \"continue\"";
    ASSERT_EQ(0, gContinueRuns->run[0].status) << gContinueRuns->run[0].output;
    ASSERT_EQ(0, gContinueRuns->run[1].status) << gContinueRuns->run[1].output;
    ASSERT_EQ(0, gContinueRuns->run[2].status) << gContinueRuns->run[2].output;
    ASSERT_EQ(0, gContinueRuns->run[3].status) << gContinueRuns->run[3].output;
    ASSERT_EQ(0, gContinueRuns->run[4].status) << gContinueRuns->run[4].output;
  }
  static const std::string& Log(int i) { return gContinueRuns->log[i]; }

  // The frame number of the first log line after from that holds text (the
  // state switches end "at frame N"), or -1.
  static int FrameOf(int run, const std::string& text, size_t from = 0, size_t* at = nullptr) {
    size_t found = Log(run).find(text, from);
    if (found == std::string::npos) return -1;
    if (at) *at = found;
    size_t f = Log(run).find("at frame ", found);
    return f == std::string::npos ? -1 : atoi(Log(run).c_str() + f + 9);
  }

  // The share of the middle of the frame (x 30..70 %, y 35..60 % from the
  // top) that the menus' and questions' blue panel covers.
  static double PanelShare(int run, int frame) {
    char name[32];
    snprintf(name, sizeof name, "/frame%06d.png", (frame + kContinuePngEvery - 1) / kContinuePngEvery * kContinuePngEvery);
    std::vector<u8> rgba;
    u32 w = 0, h = 0;
    const std::string folders[] = {gContinueRuns->dir + "/first", gContinueRuns->dir + "/second",
                                   gContinueRuns->dir + "/no/third", gContinueRuns->roDir + "/fourth"};
    const std::string path = folders[run] + name;
    if (!GXHostReadPNG(path.c_str(), &rgba, &w, &h)) {
      ADD_FAILURE() << "no frame " << path;
      return 0;
    }
    int panel = 0, all = 0;
    for (u32 y = h * 35 / 100; y < h * 60 / 100; y++)
      for (u32 x = w * 30 / 100; x < w * 70 / 100; x++) {
        const u8* p = &rgba[(y * w + x) * 4];
        all++;
        panel += p[2] > p[0] + 40 && p[2] > p[1] + 30 && p[0] < 120;
      }
    return all ? (double)panel / all : 0;
  }
};

// The five runs name nothing that the disc does not hold.
TEST_F(ContinueGame, EveryRunFindsEveryNameItsDiscGives) {
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ("", RecordedRuns_Lacks(Log(i)));
  }
}

TEST_F(ContinueGame, ContinueResumesTheSaveAtItsCheckpointWithItsHealth) {
  const char* kStages[] = {
      "25 \xe2\x86\x92 27 (0)",          "SaveGame: game 1 saved",  "7 \xe2\x86\x92 10 (0)",
      "10 \xe2\x86\x92 15 (0)",          "24 \xe2\x86\x92 25 (0)",  "25 \xe2\x86\x92 28 (0)",
      "28 \xe2\x86\x92 4 (0)",           "6 \xe2\x86\x92 7 (0)",
  };
  size_t at = 0;
  for (const char* s : kStages) {
    size_t found = Log(0).find(s, at);
    ASSERT_NE(std::string::npos, found) << "\"" << s << "\" is not logged after the stage before it\n" << Log(0);
    at = found;
  }
  const size_t resumed = Log(0).find("28 \xe2\x86\x92 4 (0)");
  EXPECT_EQ(std::string::npos, Log(0).find("\xe2\x86\x92 27 (0)", resumed)) << "no new game after \"Continue\"";
  // The line logged when the resumed mission starts running (the retaken
  // checkpoint logs the health too, before it).
  const size_t start = Log(0).find(" at the mission's start from checkpoint ", resumed);
  ASSERT_NE(std::string::npos, start) << Log(0);
  const size_t line = Log(0).rfind("MissionMgr: hero health", start);
  ASSERT_NE(std::string::npos, line) << Log(0);
  ASSERT_GT(line, resumed);
  float health = 0, max = 0;
  char when[16] = {};
  int checkpoint = -1;
  ASSERT_EQ(4, sscanf(Log(0).c_str() + line, "MissionMgr: hero health %f of %f at the mission's %15s from checkpoint %d",
                      &health, &max, when, &checkpoint))
      << Log(0).substr(line, 120);
  EXPECT_STREQ("start", when);
  EXPECT_EQ(1, checkpoint) << "the mission resumes at the saved checkpoint";
  EXPECT_EQ(health, max);
  // The signal post, switched off before the checkpoint saved it, comes
  // back off: its spin (a mesh effect) and its smoke (a particle emitter).
  for (const char* restored :
       {"MeshRotateComponent: afe10495 restored hidden", "ParamParticlesComponent: afe10495 restored off"}) {
    const size_t found = Log(0).find(restored, resumed);
    EXPECT_TRUE(found != std::string::npos && found < start) << restored << "\n" << Log(0).substr(resumed);
  }

  // The health the save holds: the player record's maximum.
  ASSERT_EQ(GameState::GAME_FILE_SIZE, gContinueRuns->saveAfterFirst.size());
  ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
  ASSERT_EQ(1, GameState::SetSaveData(gContinueRuns->saveAfterFirst.data(), (u32)gContinueRuns->saveAfterFirst.size()));
  GameState::pGS->CancelGame(0);
  const u8* player = static_cast<const u8*>(GameState::GetGamePersistence()->Load(Keystone::Crc32("player")));
  ASSERT_NE(nullptr, player);
  EXPECT_FLOAT_EQ(max, ReadBEF32(player + 8));
  GameState::Destroy();
}

// A new game of the proving ground over the sample mission's save: its
// start, its one checkpoint, saves the game; after the quit to the title,
// "Continue" resumes the proving ground at that checkpoint, not the sample
// mission.
TEST_F(ContinueGame, ANewGameOfTheProvingGroundIsSavedAndContinueResumesIt) {
  char proving[32], sample[32];
  snprintf(proving, sizeof proving, "(mission 0x%08X)", Keystone::Crc32("m02").Value());
  snprintf(sample, sizeof sample, "(mission 0x%08X)", Keystone::Crc32("m01").Value());
  const std::string& log = Log(4);
  const std::string started = std::string("at the mission's start from checkpoint 0 ") + proving;
  const char* kStages[] = {"MissionMgr: checkpoint 0 taken, autosave", "SaveGame: game 1 saved (autosave)",
                           started.c_str(), "28 \xe2\x86\x92 4 (0)", started.c_str()};
  size_t at = 0;
  for (const char* s : kStages) {
    const size_t found = log.find(s, at);
    ASSERT_NE(std::string::npos, found) << "\"" << s << "\" is not logged after the stage before it\n" << log;
    at = found + 1;
  }
  EXPECT_EQ(std::string::npos, log.find(sample)) << "the sample mission never runs";

  // The save holds the proving ground.
  ASSERT_EQ(GameState::GAME_FILE_SIZE, gContinueRuns->saveAfterWorlds.size());
  ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
  ASSERT_EQ(1, GameState::SetSaveData(gContinueRuns->saveAfterWorlds.data(), (u32)gContinueRuns->saveAfterWorlds.size()));
  GameState::pGS->CancelGame(0);
  const u8* record = static_cast<const u8*>(GameState::GetGamePersistence()->Load(Mission::RECORD_KEY));
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(Keystone::Crc32("m02").Value(), ReadBE32(record));
  GameState::Destroy();
}

// "Continue" of the sample mission's save on a disc whose sample mission
// has another name: one line names the save's mission, the title comes
// back within a second of the load (the title menu opens again), and the
// save files stay byte for byte.
TEST_F(ContinueGame, ContinueOfASaveWhoseMissionTheDiscLacksBringsTheTitleBack) {
  ASSERT_EQ(0, gContinueRuns->gone.status) << gContinueRuns->gone.output;
  const std::string& log = gContinueRuns->goneLog;
  auto count = [&](const char* what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(1u, count("the saved game names the mission '")) << log;
  EXPECT_EQ(1u, count("which is not on the disc")) << log;
  const size_t loads = log.find("28 \xe2\x86\x92 4 (0)");
  ASSERT_NE(std::string::npos, loads) << log;
  const size_t back = log.find("4 \xe2\x86\x92 21 (0)", loads);
  ASSERT_NE(std::string::npos, back) << "the title loads again\n" << log.substr(loads);
  const int loadedAt = atoi(log.c_str() + log.find("at frame ", loads) + 9);
  const int backAt = atoi(log.c_str() + log.find("at frame ", back) + 9);
  EXPECT_LE(backAt - loadedAt, 60);
  EXPECT_NE(std::string::npos, log.find("24 \xe2\x86\x92 25 (0)", back)) << "the title runs";
  EXPECT_EQ(std::string::npos, log.find("4 \xe2\x86\x92 5 (0)", loads)) << "no mission starts";
  ASSERT_FALSE(gContinueRuns->goneBefore.empty());
  EXPECT_TRUE(gContinueRuns->goneAfter == gContinueRuns->goneBefore) << "the save files are kept byte for byte";
}

// Frames of the paused game show the pause menu's panel; the running game's
// do not.
TEST_F(ContinueGame, ThePausedGameShowsThePauseMenu) {
  size_t at = 0;
  const int resumed = FrameOf(0, "28 \xe2\x86\x92 4 (0)");
  ASSERT_GT(resumed, 0);
  const int paused = FrameOf(0, "7 \xe2\x86\x92 10 (0)", Log(0).find("28 \xe2\x86\x92 4 (0)"), &at);
  ASSERT_GT(paused, 0) << Log(0);
  EXPECT_GT(PanelShare(0, paused + 10), 0.6) << "frame " << paused + 10;
  EXPECT_LT(PanelShare(0, paused - 20), 0.2) << "frame " << paused - 20;
}

// The second start: the banner made again, the save kept and offered, and
// "New game" answered "No" leaves it as it was.
TEST_F(ContinueGame, WithoutTheBannerTheSaveIsKeptAndNoNewGameReplacesIt) {
  ASSERT_TRUE(gContinueRuns->bannerGone);
  EXPECT_TRUE(std::filesystem::exists(gContinueRuns->dir + kContinueNandData + "banner.bin")) << "the banner is made again";
  ASSERT_EQ(GameState::GAME_FILE_SIZE, gContinueRuns->saveAfterFirst.size());
  EXPECT_TRUE(gContinueRuns->saveAfterSecond == gContinueRuns->saveAfterFirst) << "game1.dat is kept byte for byte";
  const int title = FrameOf(1, "24 \xe2\x86\x92 25 (0)");
  ASSERT_GT(title, 0) << Log(1);
  EXPECT_EQ(std::string::npos, Log(1).find("25 \xe2\x86\x92 27 (0)")) << "no new game was started";
  // continue_again.inp: 1 at line 1200 opens the menu (the save is offered:
  // a menu, not a new game at once), down and A at lines 1230 and 1250 ask
  // the question, A at line 1310 answers "No" (back to the menu), B at line
  // 1370 closes it.
  EXPECT_LT(PanelShare(1, 1190 + kContinueFirstFrame), 0.2);
  EXPECT_GT(PanelShare(1, 1220 + kContinueFirstFrame), 0.6) << "the title menu";
  EXPECT_GT(PanelShare(1, 1280 + kContinueFirstFrame), 0.6) << "the question";
  EXPECT_GT(PanelShare(1, 1340 + kContinueFirstFrame), 0.6) << "the title menu again";
  EXPECT_LT(PanelShare(1, 1420 + kContinueFirstFrame), 0.2) << "closed";
  EXPECT_EQ(std::string::npos, Log(1).find("names the animation")) << "the idle title asks for no missing animation";
}

// The boot's question: answered "Yes" (A in continue.inp, and again in
// continue_again.inp, whose banner was deleted), the save data is made; a
// first boot that answers "No" (B) creates nothing and goes on to the
// warnings. The question stays on screen until it is answered.
TEST_F(ContinueGame, TheBootAsksBeforeItCreatesTheSaveData) {
  const char* const kAsked = "SaveGame: choice 3, state 7 step 0";
  const char* const kYes = "SaveGame: choice 0, state 4 step 82";
  for (int run : {0, 1}) {
    SCOPED_TRACE(run);
    const size_t asked = Log(run).find(kAsked);
    ASSERT_NE(std::string::npos, asked) << Log(run);
    EXPECT_NE(std::string::npos, Log(run).find(kYes, asked)) << Log(run);
  }
  // The first run's files (continue.inp answered "Yes").
  EXPECT_FALSE(gContinueRuns->saveAfterFirst.empty());

  const std::string& no = Log(2);
  const size_t asked = no.find(kAsked);
  ASSERT_NE(std::string::npos, asked) << no;
  const size_t answered = no.find("SaveGame: choice 2, state 4 step 84", asked);
  ASSERT_NE(std::string::npos, answered) << no;
  EXPECT_EQ(std::string::npos, no.find(kYes)) << no;
  EXPECT_NE(std::string::npos, no.find("1 \xe2\x86\x92 19 (0)", answered)) << "the game goes on to the warnings";
  const int askedAt = atoi(no.c_str() + no.find("at frame ", asked) + 9);
  const int answeredAt = atoi(no.c_str() + no.find("at frame ", answered) + 9);
  // boot_no.inp presses B on line 341, forty lines after the question.
  EXPECT_GT(answeredAt - askedAt, 30) << "the question waits for the answer";
  EXPECT_GT(PanelShare(2, answeredAt - 10), 0.6) << "the question is on screen at frame " << answeredAt - 10;
  EXPECT_LT(PanelShare(2, answeredAt + 30), 0.2) << "and gone once answered";
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(gContinueRuns->dir + "/no/quickstep/nand/title"))
    files += e.is_regular_file();
  EXPECT_EQ(0u, files) << "\"No\" creates no save file";
}

// The title has its music: the sound of the second start (16-bit stereo at
// 48 kHz, 800 frames of sound a video frame) is loud enough over the title's
// first hundred frames, before the menu opens.
TEST_F(ContinueGame, TheTitlePlaysItsMusic) {
  const int title = FrameOf(1, "24 \xe2\x86\x92 25 (0)");
  ASSERT_GT(title, 0) << Log(1);
  const std::vector<u8> wav = Test_ReadFile(gContinueRuns->dir + "/second.wav");
  ASSERT_GT(wav.size(), 44u);
  const size_t first = 44 + (size_t)title * 800 * 4, end = first + 100 * 800 * 4;
  ASSERT_LE(end, wav.size());
  double sum = 0;
  for (size_t i = first; i < end; i += 2) {
    const double v = (s16)(wav[i] | wav[i + 1] << 8);  // little-endian, as WAV files are
    sum += v * v;
  }
  EXPECT_GT(std::sqrt(sum / (double)((end - first) / 2)), 300.0) << "the title is silent";
}

// "New game" over the saved game (readonly.inp answers its question "Yes")
// opens the world select, shown over the title with the highlight on the
// first world, which the next 1 starts.
TEST_F(ContinueGame, NewGameOverTheSaveShowsTheWorldSelect) {
  const int started = FrameOf(3, "25 \xe2\x86\x92 27 (0)");
  ASSERT_GT(started, 0) << Log(3);
  const int frame = (started - 15) / kContinuePngEvery * kContinuePngEvery;
  EXPECT_GT(PanelShare(3, frame), 0.4) << "the panel at frame " << frame;
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  char name[32];
  snprintf(name, sizeof name, "/fourth/frame%06d.png", frame);
  ASSERT_TRUE(GXHostReadPNG((gContinueRuns->roDir + name).c_str(), &rgba, &w, &h));
  // The highlight's gold in the first row's band (y 216..250 of 480 from
  // the top), none in the second's (264..298).
  auto gold = [&](u32 y0, u32 y1) {
    int n = 0;
    for (u32 y = y0 * h / 480; y < y1 * h / 480; y++)
      for (u32 x = w / 4; x < w * 3 / 4; x++) {
        const u8* p = &rgba[(y * w + x) * 4];
        n += p[0] > 110 && p[1] > 90 && p[2] < 110 && p[0] > p[2] + 40;
      }
    return n;
  };
  EXPECT_GT(gold(216, 250), 3000) << "the highlight on the first world";
  EXPECT_LT(gold(264, 298), 100);
}

// A new game in a save folder the game may not write: the checkpoint's save
// fails, the save-failed message shows over the game, and every file stays
// as it was.
TEST_F(ContinueGame, AReadOnlySaveFolderShowsTheSaveFailedMessageAndKeepsTheSave) {
  const std::string& log = Log(3);
  const size_t checkpoint = log.find("MissionMgr: checkpoint 1 taken, autosave");
  ASSERT_NE(std::string::npos, checkpoint) << log;
  EXPECT_EQ(std::string::npos, log.find("SaveGame: game 1 saved")) << log;
  // The message goes after five seconds unanswered: the save is given up.
  size_t at = 0;
  const int givenUp = FrameOf(3, "SaveGame: choice 2, state 2 step 25", checkpoint, &at);
  ASSERT_GT(givenUp, 0) << log;
  EXPECT_GT(PanelShare(3, givenUp - 100), 0.6) << "the message is on screen at frame " << givenUp - 100;
  ASSERT_FALSE(gContinueRuns->readOnlyBefore.empty());
  EXPECT_TRUE(gContinueRuns->readOnlyAfter == gContinueRuns->readOnlyBefore) << "every save file is kept byte for byte";
  EXPECT_TRUE(gContinueRuns->readOnlyBefore["game1.dat"] == gContinueRuns->saveAfterFirst);
}

}  // namespace

namespace {

// ---- Console languages -------------------------------------------------------

// The game from power-on in a console language, headless, with frames.
Test_CommandRun PlayLanguage(const std::string& disc, const std::string& dir, const std::string& language, int frames,
                             const char* input) {
  std::filesystem::create_directories(dir + "/png");
  std::string command = BakedDisc_Program("quickstep", dir) + " --disc '" + disc +
                        "' --language " + language + " --fps 60 --gx-threads 1 --frames " + std::to_string(frames) +
                        " --log '" + dir + "/log' --png-dir '" + dir + "/png' --png-every 10";
  if (input) command += std::string(" --input '") + Test_SourceDir() + "/tools/inputs/" + input + "'";
  return Test_RunCommand(command);
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class Languages : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("QS_PLAYTHROUGH")) GTEST_SKIP() << "run by the ctest entry \"continue\"";
  }
};

// Every console language the game takes (0 to 9) passes the strap and
// Nunchuk warnings on the sample disc, which carries every language's
// pictures: nothing is reported missing.
TEST_F(Languages, EveryConsoleLanguagePassesTheWarnings) {
  const std::string root = Test_TempDir("languages");
  std::vector<std::future<Test_CommandRun>> runs;
  for (int l = 0; l <= 9; l++)
    runs.push_back(std::async(std::launch::async, PlayLanguage, BakedDisc(), root + "/" + std::to_string(l),
                              std::to_string(l), 420, "continue_again.inp"));
  for (int l = 0; l <= 9; l++) {
    SCOPED_TRACE("language " + std::to_string(l));
    Test_CommandRun r = runs[(size_t)l].get();
    ASSERT_EQ(0, r.status) << r.output;
    const std::string log = LogText(Test_ReadFile(root + "/" + std::to_string(l) + "/log"));
    EXPECT_NE(std::string::npos, log.find("36 \xe2\x86\x92 0 (0)")) << log;
    EXPECT_EQ(std::string::npos, log.find("no strap-warning pictures")) << log;
    EXPECT_EQ("", RecordedRuns_Lacks(log)) << "the genuine disc holds every name it gives";
  }
}

// On a wide-screen console the 4:3 strap warning stands between black side
// bars, up and faded in by frame 190.
TEST_F(Languages, TheWideScreenStrapWarningHasBlackSideBars) {
  const std::string dir = Test_TempDir("strap-wide");
  std::filesystem::create_directories(dir + "/png");
  Test_CommandRun r = Test_RunCommand(BakedDisc_Program("quickstep", dir) + " --disc '" +
                                      BakedDisc() + "' --widescreen --fps 60 --frames 190 --png-dir '" + dir +
                                      "/png' --png-every 190");
  ASSERT_EQ(0, r.status) << r.output;
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  ASSERT_TRUE(GXHostReadPNG((dir + "/png/frame000190.png").c_str(), &rgba, &w, &h));
  int lit = 0, barsLit = 0;
  for (u32 y = 0; y < h; y++)
    for (u32 x = 0; x < w; x++) {
      const u8* p = &rgba[(y * w + x) * 4];
      const bool black = p[0] < 16 && p[1] < 16 && p[2] < 16;
      if (x < w / 10 || x >= w - w / 10)
        barsLit += !black;
      else if (x > w * 4 / 10 && x < w * 6 / 10)
        lit += !black;
    }
  EXPECT_EQ(0, barsLit) << "the side bars are black";
  EXPECT_GT(lit, (int)(h * w / 10)) << "the warning is up";
}

// A copy of the disc whose texture stream lacks the German pictures: a
// German console shows the English ones (the same frames as an English
// console) and says so once.
TEST_F(Languages, AMissingLanguagesPicturesFallBackToEnglish) {
  const std::string root = Test_TempDir("language-fallback"), disc = root + "/disc", src = root + "/src";
  std::filesystem::copy(BakedDisc(), disc, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(src + "/global");
  std::filesystem::copy(Test_SourceDir() + "/disc/aliases", src + "/aliases");
  std::filesystem::copy(Test_SourceDir() + "/disc/global/gtex", src + "/global/gtex");
  // The disc's texture stream without the German lines.
  const std::string manifest = LogText(Test_ReadFile(Test_SourceDir() + "/disc/global/manifest"));
  std::string stream;
  bool in = false;
  for (size_t at = 0; at < manifest.size();) {
    size_t end = manifest.find('\n', at);
    if (end == std::string::npos) end = manifest.size();
    const std::string line = manifest.substr(at, end - at);
    at = end + 1;
    if (line.rfind("texstream gtex_s.wii", 0) == 0) in = true;
    else if (in && line.rfind("  ", 0) != 0) in = false;
    if (in && line.find("strap_german") == std::string::npos) stream += line + "\n";
  }
  ASSERT_NE(std::string::npos, stream.find("strap_english_a"));
  ASSERT_TRUE(Test_WriteFile(src + "/global/manifest", std::vector<u8>(stream.begin(), stream.end())));
  // Baked on its own (a bake's folder holds just what its sources name),
  // then put in the copy's place and tabled again.
  Test_CommandRun bake = Test_RunCommand(BakedDisc_Program("bake") + " disc '" + src + "' '" + root + "/out' 2>&1");
  ASSERT_EQ(0, bake.status) << bake.output;
  std::filesystem::copy_file(root + "/out/global/gtex_s.wii", disc + "/global/gtex_s.wii",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ("", BakedDisc_Retable(disc));

  auto german = std::async(std::launch::async, PlayLanguage, disc, root + "/german", "german", 200, nullptr);
  Test_CommandRun english = PlayLanguage(disc, root + "/english", "english", 200, nullptr);
  ASSERT_EQ(0, english.status) << english.output;
  ASSERT_EQ(0, german.get().status);
  const std::string log = LogText(Test_ReadFile(root + "/german/log"));
  EXPECT_EQ(1u, CountOf(log, "no strap-warning pictures")) << log;
  EXPECT_NE(std::string::npos, log.find("the English ones are shown")) << log;
  EXPECT_EQ(0u, CountOf(LogText(Test_ReadFile(root + "/english/log")), "no strap-warning pictures"));
  // The warning is up and faded in by frame 190.
  const std::vector<u8> a = Test_ReadFile(root + "/german/png/frame000190.png");
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == Test_ReadFile(root + "/english/png/frame000190.png")) << "the German console shows the English pictures";
}

}  // namespace
