// The third sample mission, the moves yard, played through the game
// executable from power-on with its recorded input (tools/inputs/moves.inp):
// the world select's third world starts it; the mission script beams the
// hero from station to station while the input presses the buttons there,
// so that the hero and an enemy enter every mode of a person, the hero
// every state of a player, and every object of the yard acts, each proved
// by its own log line. The hero dies once and the mission restarts from
// its checkpoint.
//
// It is played twice side by side, with two drawing threads and with
// eight: the two runs must give byte-identical logs and frames.
//
// A whole run is a few thousand frames: it runs as its own ctest entry
// ("moves", which sets QS_MOVES) and is skipped elsewhere.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

constexpr int kMovesFrames = 3400;
constexpr int kMovesPngEvery = 100;
constexpr int kMovesThreads[2] = {2, 8};

// The object's name as the log prints it (its container's name hash).
std::string MovesId(const char* object) {
  char text[16];
  snprintf(text, sizeof text, "%08x", Keystone::Crc32(object).Value());
  return text;
}

// The log line of the mission script sending message to object.
std::string MovesMessage(const char* message, const char* object) {
  return "world: message " + MovesId(message) + " to " + MovesId(object);
}

struct MovesRuns {
  std::string dir[2];
  Test_CommandRun run[2];
  std::string log[2];
};
MovesRuns* gMovesRuns = nullptr;

Test_CommandRun PlayMoves(const std::string& dir, int gxThreads) {
  std::string input = Test_SourceDir() + "/tools/inputs/moves.inp";
  std::filesystem::create_directories(dir + "/png");
  return Test_RunCommand("XDG_DATA_HOME='" + dir + "' " + BakedDisc_BinDir() + "/quickstep --disc '" + BakedDisc() +
                         "' --fps 60 --frames " + std::to_string(kMovesFrames) + " --gx-threads " +
                         std::to_string(gxThreads) + " --input '" + input + "' --log '" + dir + "/log' --png-dir '" +
                         dir + "/png' --png-every " + std::to_string(kMovesPngEvery));
}

class Moves : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_MOVES") || gMovesRuns) return;
    gMovesRuns = new MovesRuns;
    std::string root = Test_TempDir("moves");
    for (int i = 0; i < 2; i++) gMovesRuns->dir[i] = root + (i ? "/second" : "/first");
    std::future<Test_CommandRun> second =
        std::async(std::launch::async, PlayMoves, gMovesRuns->dir[1], kMovesThreads[1]);
    gMovesRuns->run[0] = PlayMoves(gMovesRuns->dir[0], kMovesThreads[0]);
    gMovesRuns->run[1] = second.get();
    for (int i = 0; i < 2; i++) {
      std::vector<u8> bytes = Test_ReadFile(gMovesRuns->dir[i] + "/log");
      gMovesRuns->log[i].assign(bytes.begin(), bytes.end());
    }
  }
  void SetUp() override {
    if (!getenv("QS_MOVES")) GTEST_SKIP() << "run by the ctest entry \"moves\"";
    ASSERT_EQ(0, gMovesRuns->run[0].status) << gMovesRuns->run[0].output;
  }
  const std::string& Log() const { return gMovesRuns->log[0]; }
  size_t Find(const std::string& text, size_t from = 0) const { return Log().find(text, from); }
  // The lines in their order from from; the failing one named.
  void ExpectInOrder(const char* what, const std::vector<std::string>& lines, size_t from = 0) const {
    size_t at = from;
    for (const std::string& line : lines) {
      size_t found = Find(line, at);
      EXPECT_NE(std::string::npos, found) << what << ": \"" << line << "\" is not logged after the line before it";
      if (found == std::string::npos) return;
      at = found + line.size();
    }
  }
};

// The flow: the world select's third world starts the moves yard; the hero
// dies there, the flow switches to the restart and back to play from the
// checkpoint.
TEST_F(Moves, TheThirdWorldRunsAndTheHerosDeathRestartsItFromTheCheckpoint) {
  ExpectInOrder("flow", {"ROZida: the title menu", "world: start of world 2, mission " + MovesId("m03"),
                         "25 \xe2\x86\x92 27 (0)", "6 \xe2\x86\x92 7 (0)", "MissionMgr: checkpoint 1 taken",
                         "first enters mode dead", "first updates state Dead", "7 \xe2\x86\x92 13 (0)",
                         "13 \xe2\x86\x92 14 (0)", "6 \xe2\x86\x92 7 (0)",
                         "MissionMgr: hero health 1.000 of 1.000 at the mission's restart from checkpoint 1"});
}

// Every mode of a person is entered (by the hero or by the enemy) and every
// state of the player is updated, once each in the log. The cut-scene mode
// is left out: the proving ground's run plays the cut-scene.
TEST_F(Moves, EveryModeOfAPersonAndEveryStateOfThePlayerIsReached) {
  const size_t start = Find("world: start of world 2");
  ASSERT_NE(std::string::npos, start) << Log();
  const char* const modes[] = {"idle", "spawn", "run", "air", "jump", "glide", "land", "interact", "being hit",
                               "knockback", "useranim", "dead", "alert", "pushboxfreeform", "ledge", "throw",
                               "firstperson", "stunned", "walljump", "attack", "ladder", "webshot", "block",
                               "struggle"};
  for (const char* mode : modes)
    EXPECT_NE(std::string::npos, Find(std::string("first enters mode ") + mode + "\n")) << mode;
  const char* const states[] = {"Person", "Dead", "Ledge", "Glide", "AnimationControl", "Ladder", "WebShot",
                                "Attack", "Struggle", "PushBoxFreeForm"};
  for (const char* state : states)
    EXPECT_NE(std::string::npos, Find(std::string("first updates state ") + state + "\n")) << state;
}

// Each object of the yard acts, proved by its lines in their order.
TEST_F(Moves, EveryObjectOfTheYardActs) {
  const size_t start = Find("world: start of world 2");
  ASSERT_NE(std::string::npos, start) << Log();
  struct Proof {
    const char* what;
    std::vector<std::string> lines;
  };
  const std::string window = MovesId("mv_window"), blast = MovesId("mv_blast"), fog = MovesId("mv_fog");
  const Proof proofs[] = {
      {"lever pulled, and the script answered naming its user",
       {"InteractComponent: " + MovesId("mv_lever") + " activated by person ", MovesMessage("lever_answered", "mv_lever")}},
      {"barrel exploded: the window broke and shattered, the blast crate lost its hit points and broke",
       {MovesMessage("explode", "mv_barrel"), "WindowComponent: " + window + " broken",
        "HealthComponent: " + blast + " hit by an explosion: 0.050 to ",
        "BreakableComponent: " + blast + " broken into 4 pieces of debris",
        "WindowComponent: " + window + " shatters into 84 shards"}},
      {"fog and sound zone entered", {"FogZoneComponent: " + fog + " fogs player one's view from 2 to 30",
                                      "PersonSim: 98197a65 hears ambient sound " + MovesId("amb_drip")}},
  };
  for (const Proof& p : proofs) ExpectInOrder(p.what, p.lines, start);
}

// Same disc, settings and input, two drawing threads or eight: the same log
// and the same frames.
TEST_F(Moves, TwoRunsAtTwoThreadCountsGiveTheSameLogAndFrames) {
  ASSERT_EQ(0, gMovesRuns->run[1].status) << gMovesRuns->run[1].output;
  EXPECT_TRUE(gMovesRuns->log[0] == gMovesRuns->log[1]) << "the two runs' logs differ";
  std::vector<std::string> frames;
  for (const auto& e : std::filesystem::directory_iterator(gMovesRuns->dir[0] + "/png"))
    frames.push_back(e.path().filename());
  EXPECT_GE(frames.size(), (size_t)(kMovesFrames / kMovesPngEvery - 2));
  for (const std::string& f : frames) {
    std::vector<u8> a = Test_ReadFile(gMovesRuns->dir[0] + "/png/" + f),
                    b = Test_ReadFile(gMovesRuns->dir[1] + "/png/" + f);
    EXPECT_TRUE(!a.empty() && a == b) << f << " differs between the runs";
  }
}

}  // namespace
