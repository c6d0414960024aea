// The sample mission played through the game executable from power-on with
// the recorded playthrough input: every stage of the flow is entered in
// order (the log names each state switch), the checkpoint saves the game
// into the NAND folder, the pause menu's restart takes the mission back to
// the checkpoint (the signal post the checkpoint switched off comes back
// off), and the run ends back on the title screen.
//
// The same playthrough is played twice side by side, with one drawing thread
// and with eight: the two runs must give byte-identical logs and frames. The checkpoint's save must load through
// the game state, and the heaps must not grow across the restart.
//
// A whole playthrough is a few thousand frames: it runs as its own ctest
// entry ("playthrough", which sets QS_PLAYTHROUGH) and is skipped elsewhere.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/crc32.h"
#include "game/gamestate.h"
#include "game/mission.h"
#include "game/persistencemgr.h"
#include "game/savegamehdr.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"
#include "tests/tools/docs_pictures.h"
#include "tests/tools/recorded_runs.h"

namespace {

constexpr const char* kNandData = "/quickstep/nand/title/00010000/51534750/data/";
constexpr int kPngEvery = 100;
// Drawing threads of the two runs: two and eight (one thread plays the whole
// mission several times slower, too long for a two-core CI machine).
constexpr int kThreads[2] = {2, 8};

struct Stage {
  const char* what;
  const char* line;  // text of the log line that marks it
};

// clang-format off
const Stage kStages[] = {
    {"title screen",             "\xe2\x86\x92 25 (0)"},
    {"new game",                 "25 \xe2\x86\x92 27 (0)"},
    {"mission load",             "27 \xe2\x86\x92 4 (0)"},
    {"mission run",              "6 \xe2\x86\x92 7 (0)"},
    {"pause",                    "7 \xe2\x86\x92 10 (0)"},
    {"resume",                   "10 \xe2\x86\x92 7 (0)"},
    {"checkpoint",               "MissionMgr: checkpoint 1 taken, autosave"},
    {"checkpoint save",          "SaveGame: game 1 saved (autosave)"},
    {"pause again",              "7 \xe2\x86\x92 10 (0)"},
    {"restart from checkpoint",  "7 \xe2\x86\x92 14 (0)"},
    {"mission starts again",     "14 \xe2\x86\x92 5 (0)"},
    // The signal post, switched off and saved at the checkpoint: restored off.
    {"signal's spin restored",   "MeshRotateComponent: afe10495 restored hidden"},
    {"signal's smoke restored",  "ParamParticlesComponent: afe10495 restored off"},
    {"the hero's glow attached", "PersonSim: object 6a97d353 attached"},
    {"mission runs again",       "6 \xe2\x86\x92 7 (0)"},
    {"crate pushed",             "Player: pushes a box"},
    {"ledge grabbed",            "Player: hangs from a ledge"},
    {"ledge climbed",            "Player: pulled up over the ledge"},
    {"ladder taken",             "Player: takes a ladder"},
    {"ladder climbed",           "Player: leaves the ladder"},
    {"mission end",              "7 \xe2\x86\x92 15 (0)"},
    {"post-mission",             "the post-mission function"},
    {"to the credits world",     "16 \xe2\x86\x92 21 (0)"},
    {"credits",                  "24 \xe2\x86\x92 33 (0)"},
    {"credits left",             "33 \xe2\x86\x92 30 (0)"},
    {"title again",              "24 \xe2\x86\x92 25 (0)"},
};
// clang-format on

// The game played from power-on with the recorded input and the given
// number of drawing threads, its log, NAND folder and every kPngEvery-th
// frame in dir.
// drawAll: every frame drawn, also those the run neither shows nor writes.
Test_CommandRun PlayThrough(const std::string& dir, int gxThreads, const std::string& disc = BakedDisc(),
                            bool drawAll = false) {
  std::string input = Test_SourceDir() + "/tools/inputs/playthrough.inp";
  std::filesystem::create_directories(dir + "/png");
  return Test_RunCommand(BakedDisc_Program("quickstep", dir) + " --disc '" + disc +
                         "' --fps 60 --frames 4150 --gx-threads " + std::to_string(gxThreads) + " --input '" + input + "' --log '" + dir + "/log' --png-dir '" + dir +
                         "/png' --png-every " + std::to_string(kPngEvery) + (drawAll ? " --draw-all-frames" : ""));
}

std::string ReadText(const std::string& path) {
  std::vector<u8> bytes = Test_ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Both runs, played once for the whole suite, side by side: the first with
// kThreads[0] drawing threads, the second with kThreads[1] and every frame
// drawn (a headless run otherwise skips the frames it does not write: the
// logs and the written frames must agree).
struct Runs {
  std::string dir[2];
  Test_CommandRun run[2];
  std::string log[2];
};
Runs* gRuns = nullptr;

class Playthrough : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_PLAYTHROUGH") || gRuns) return;
    gRuns = new Runs;
    std::string root = Test_TempDir("playthrough");
    std::future<Test_CommandRun> second;
    for (int i = 0; i < 2; i++) gRuns->dir[i] = root + (i ? "/run-b" : "/run-a");  // names of one length: see RecordedRuns_PlayTwice
    second = std::async(std::launch::async, [] { return PlayThrough(gRuns->dir[1], kThreads[1], BakedDisc(), true); });
    gRuns->run[0] = PlayThrough(gRuns->dir[0], kThreads[0]);
    gRuns->run[1] = second.get();
    for (int i = 0; i < 2; i++) gRuns->log[i] = ReadText(gRuns->dir[i] + "/log");
  }
  void SetUp() override {
    if (!getenv("QS_PLAYTHROUGH")) GTEST_SKIP() << "run by the ctest entry \"playthrough\"";
    ASSERT_EQ(0, gRuns->run[0].status) << gRuns->run[0].output;
  }
  const std::string& Log() const { return gRuns->log[0]; }
  const std::string& Dir() const { return gRuns->dir[0]; }
};

// The "NAME N" pairs after prefix on its log line (";" separates groups).
std::map<std::string, double> LoggedNumbers(const std::string& log, const std::string& prefix) {
  std::map<std::string, double> out;
  size_t at = log.find(prefix);
  if (at == std::string::npos) return out;
  size_t end = log.find('\n', at);
  std::string rest = log.substr(at + prefix.size(), end - at - prefix.size());
  for (char& c : rest)
    if (c == ';') c = ' ';
  std::istringstream words(rest);
  std::string name;
  double value;
  while (words >> name >> value) out[name] = value;
  return out;
}

TEST_F(Playthrough, TheSampleMissionRunsFromPowerOnThroughTheCreditsToTheTitle) {
  const std::string& log = Log();
  EXPECT_EQ("", RecordedRuns_Lacks(log)) << "the genuine disc holds every name it gives";
  size_t at = 0;
  for (const Stage& s : kStages) {
    size_t found = log.find(s.line, at);
    ASSERT_NE(std::string::npos, found) << s.what << " (\"" << s.line << "\") is not logged after the stage before it\n"
                                        << log;
    at = found;
  }
  EXPECT_EQ(std::string::npos, log.find("7 \xe2\x86\x92 13 (0)")) << "the hero never died";
  EXPECT_EQ(std::string::npos, log.find("names the animation")) << "every animation asked for is on the disc";
  // The hero's swings before the restart kill a grunt ("Enemy: NAME dies").
  const size_t restart = log.find("7 \xe2\x86\x92 14 (0)");
  bool died = false;
  for (size_t line = 0; line < restart && !died; line = log.find('\n', line) + 1) {
    const std::string text = log.substr(line, log.find('\n', line) - line);
    died = text.rfind("Enemy: ", 0) == 0 && text.size() > 12 && text.ends_with(" dies");
  }
  EXPECT_TRUE(died) << "a grunt dies before the restart from the checkpoint";
  std::vector<u8> save = Test_ReadFile(Dir() + kNandData + "game1.dat");
  EXPECT_FALSE(save.empty()) << "the checkpoint's save file is in the NAND folder";
}

// The checkpoint's autosave is a whole game file whose body matches its
// header's CRC, and the game state takes it: its mission record holds
// checkpoint 1 and its player record the hero's maximum health, as logged
// when the checkpoint was taken (the hero alive then).
TEST_F(Playthrough, TheCheckpointSaveLoadsWithTheCheckpointAndTheHerosHealth) {
  std::vector<u8> save = Test_ReadFile(Dir() + kNandData + "game1.dat");
  ASSERT_EQ(GameState::GAME_FILE_SIZE, save.size());
  SaveGameHdr hdr;
  SaveGameHdr_Read(&hdr, save.data());
  EXPECT_EQ(1u, hdr.inUse);
  EXPECT_EQ(SaveFile_BodyCrc(save.data(), (u32)save.size()), hdr.crc);

  size_t at = Log().find("MissionMgr: hero health", Log().find("checkpoint 1 taken"));
  ASSERT_NE(std::string::npos, at) << "the hero's health is logged at checkpoint 1\n" << Log();
  float health = 0, max = 0;
  int checkpoint = -1;
  ASSERT_EQ(
      3, sscanf(Log().c_str() + at, "MissionMgr: hero health %f of %f at checkpoint %d", &health, &max, &checkpoint));
  EXPECT_EQ(1, checkpoint);
  EXPECT_GT(health, 0.0f);
  EXPECT_LE(health, max);

  ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
  ASSERT_EQ(1, GameState::SetSaveData(save.data(), (u32)save.size()));
  GameState::pGS->CancelMission(0);
  GameState::pGS->CancelGame(0);
  const u8* record = static_cast<const u8*>(GameState::GetMissionPersistence()->Load(Mission::RECORD_KEY));
  ASSERT_NE(nullptr, record) << "the save holds the mission's checkpoint record";
  EXPECT_EQ(1u, ReadBE32(record));
  const u8* player = static_cast<const u8*>(GameState::GetGamePersistence()->Load(Keystone::Crc32("player")));
  ASSERT_NE(nullptr, player) << "the save holds the player's record";
  EXPECT_FLOAT_EQ(max, ReadBEF32(player + 8));
  GameState::Destroy();
}

// The heaps when the mission starts running and when it runs again after
// the restart from the checkpoint. The restart does not unload the city,
// and the checkpoint's marker streams in other cells than the start's: their
// objects (logged as "objects") and the objects' physics bodies and streamed
// data are kept, so the heaps that hold the world may grow by a bound per
// added object (measured: some 700 bytes of core1, 1.4 KB of havok, 250 of
// block per object; further restarts from the same checkpoint grow nothing).
// Every other heap must not grow at all.
TEST_F(Playthrough, NoHeapGrowsAcrossTheRestartFromTheCheckpoint) {
  std::map<std::string, double> start = LoggedNumbers(Log(), "MissionMgr: heap at the mission's start:");
  std::map<std::string, double> restart = LoggedNumbers(Log(), "MissionMgr: heap at the mission's restart:");
  ASSERT_TRUE(start.count("objects") && restart.count("objects")) << Log();
  double added = std::max(0.0, restart["objects"] - start["objects"]);
  // clang-format off
  const std::map<std::string, double> kPerObject = {
      {"core1",  2048}, {"havok", 4096}, {"block", 1024},
      {"pool8",  64},   {"pool16", 64},  {"pool32", 64},
  };
  // clang-format on
  for (const auto& [heap, used] : start) {
    if (heap == "objects") continue;
    ASSERT_TRUE(restart.count(heap)) << heap;
    double allowed = kPerObject.count(heap) ? kPerObject.at(heap) * added : 0.0;
    EXPECT_LE(restart[heap], used + allowed)
        << "heap " << heap << " grew across the restart (" << added << " objects added)";
  }
}

// The switch sensor on the tower's top: walking in switches the city's
// objects off, walking out on again, each switch answered in the log by
// the object itself (the switches in, then the switches out).
TEST_F(Playthrough, TheTowersSwitchSensorSwitchesTheCitysObjectsOffAndOnAgain) {
  auto said = [](const char* kind, const char* object, const char* what) {
    return std::string(kind) + ": " + RecordedRuns_Hash(object) + " " + what + "\n";
  };
  const std::string lines[] = {
      said("FlockComponent", "flock_a", "frozen"),
      said("RopeComponent", "rope_a", "switched off"),
      said("LedgeComponent", "ledge_a", "switched off"),
      said("PathComponent", "ladder_a", "switched off"),
      said("HotspotComponent", "cover_b", "switched off"),
      said("SplinePathComponent", "spline_b", "switched off"),
      said("AiCreateComponent", "enemy_spawner_a", "switched off"),
      said("MeshSkinComponent", "walker_a", "paused"),
      said("MeshSkinComponent", "walker_a", "hidden"),
      said("FlockComponent", "flock_a", "off, its birds back in their box"),
      said("FlockComponent", "flock_a", "flies"),
      said("RopeComponent", "rope_a", "switched on"),
      said("RopeComponent", "rope_a", "lets its end go"),
      said("LedgeComponent", "ledge_a", "switched on"),
      said("PathComponent", "ladder_a", "switched on"),
      said("HotspotComponent", "cover_b", "switched on"),
      said("SplinePathComponent", "spline_b", "switched on"),
      said("AiCreateComponent", "enemy_spawner_a", "switched on"),
      said("MeshSkinComponent", "walker_a", "shown"),
      said("MeshSkinComponent", "walker_a", "rewound"),
      said("MeshSkinComponent", "walker_a", "plays"),
  };
  size_t at = Log().find("Player: leaves the ladder");
  ASSERT_NE(std::string::npos, at) << Log();
  ASSERT_NE(std::string::npos, Log().find(RecordedRuns_Message("birds_freeze", "flock_a"), at))
      << "the switch sensor on the tower was never entered\n"
      << Log();
  for (const std::string& line : lines) {
    size_t found = Log().find(line, at);
    ASSERT_NE(std::string::npos, found) << "\"" << line << "\" is not logged after the line before";
    at = found;
  }
  EXPECT_LT(at, Log().find("7 \xe2\x86\x92 15 (0)", at)) << "the switches come before the mission's end";
}

// Same disc, settings and input, one drawing thread or eight: the same log
// and the same frames.
TEST_F(Playthrough, TwoRunsAtTwoThreadCountsGiveTheSameLogAndFrames) {
  ASSERT_EQ(0, gRuns->run[1].status) << gRuns->run[1].output;
  EXPECT_TRUE(gRuns->log[0] == gRuns->log[1]) << "the two runs' logs differ";
  std::vector<std::string> frames;
  for (const auto& e : std::filesystem::directory_iterator(Dir() + "/png")) frames.push_back(e.path().filename());
  EXPECT_GE(frames.size(), 3000u / kPngEvery);
  for (const std::string& f : frames) {
    std::vector<u8> a = Test_ReadFile(gRuns->dir[0] + "/png/" + f), b = Test_ReadFile(gRuns->dir[1] + "/png/" + f);
    EXPECT_TRUE(!a.empty() && a == b) << f << " differs between the runs";
  }
}

// The README's pictures of the playthrough are its frames.
TEST_F(Playthrough, TheReadmePicturesAreItsFrames) {
  EXPECT_EQ(5, DocsPictures_ExpectFrames("playthrough", Dir() + "/png", kPngEvery));
}

// A copy of the disc whose hero turns at 1e30 (its field's range ends at
// 10): the reader clamps it with one report and the game plays on to the
// last frame (the turn used to wrap its angle turn by turn for ever).
TEST_F(Playthrough, AHeroTurnRateFarPastItsRangePlaysToTheLastFrame) {
  const std::string root = Test_TempDir("playthrough-turn"), disc = root + "/disc";
  std::filesystem::copy(BakedDisc(), disc, std::filesystem::copy_options::recursive);
  const std::string player = disc + "/global/scripts/player.ddf";
  std::string text = ReadText(player);
  const std::string rate = "<face turnspeed=\"5\"";
  const size_t at = text.find(rate);
  ASSERT_NE(std::string::npos, at) << "the hero's turn rate in " << player;
  text.replace(at, rate.size(), "<face turnspeed=\"1e30\"");
  ASSERT_TRUE(Test_WriteFile(player, std::vector<u8>(text.begin(), text.end())));
  ASSERT_EQ("", BakedDisc_Retable(disc));
  const Test_CommandRun run = PlayThrough(root + "/run", kThreads[0], disc);
  ASSERT_EQ(0, run.status) << run.output;
  const std::string log = ReadText(root + "/run/log");
  EXPECT_NE(std::string::npos, log.find("player desc 'player': 'turnspeed' = 1e+30 is outside 0..10, clamped"));
  EXPECT_NE(std::string::npos, log.find("host: 4150 frames done")) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
}

}  // namespace
