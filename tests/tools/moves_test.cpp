// The third sample mission, the moves yard, played through the game
// executable from power-on with its recorded input (tools/inputs/moves.inp):
// the world select's third world starts it; the mission script beams the
// hero from station to station while the input presses the buttons there,
// so that the hero and an enemy enter every mode of a person, the hero
// every state of a player, and every object of the yard acts, each proved
// by its own log line (the animated ones also by their saved frames). The pause menu's "Back to the start" is picked at
// mission time 8; the hero dies once and the mission restarts from its
// checkpoint.
//
// It is played twice side by side, with two drawing threads and with
// eight: the two runs must give byte-identical logs and frames; and once
// more with five pauses, to its last step.
//
// A whole run is a few thousand frames: it runs as its own ctest entry
// ("moves", which sets QS_MOVES) and is skipped elsewhere.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "host/gx.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"
#include "tests/tools/docs_pictures.h"
#include "tests/tools/recorded_runs.h"

namespace {

constexpr int kMovesFrames = 4010;
constexpr int kMovesPngEvery = 100;
constexpr int kMovesThreads[2] = {2, 8};

std::string MovesId(const char* object) { return RecordedRuns_Hash(object); }
std::string MovesMessage(const char* message, const char* object) { return RecordedRuns_Message(message, object); }

RecordedRuns* gMovesRuns = nullptr;

class Moves : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_MOVES") || gMovesRuns) return;
    gMovesRuns = RecordedRuns_PlayTwice("moves", "moves.inp", kMovesFrames, kMovesPngEvery, kMovesThreads);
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

// The pause menu's "Back to the start" at mission time 8 (its transition's
// flush takes every agent): the mission makes its enemies again, and the
// thrower throws at its station (12 s) as before, knocking the hero back.
TEST_F(Moves, BackToTheStartKeepsTheThrowerThrowing) {
  const std::string hero = MovesId("player");
  ExpectInOrder("back to the start, then the thrower's stone",
                {"first enters mode glide", "ROZida: the pause menu (0xDE879A82) for player 1",
                 "7 \xe2\x86\x92 12 (0)", "12 \xe2\x86\x92 7 (0)", "player 1 beamed to (16.00, 0.00, 16.00)",
                 "PersonSim: player " + hero + " first enters mode knockback",
                 "AttackPhantomListener: player 1 hit by " + MovesId("mv_stone") + " of person "},
                Find("world: start of world 2"));
}

// The mission script switches the first of two connected spline paths off
// before the checkpoint; the restart from the checkpoint brings it back off
// (its start is on), and the script switches it on again.
TEST_F(Moves, ASplinePathKeepsItsSwitchOverTheRestart) {
  const std::string path = MovesId("mv_path_a");
  ExpectInOrder("spline path", {MovesMessage("spline_off", "mv_path_a"), "SplinePathComponent: " + path + " switched off",
                                "MissionMgr: checkpoint 1 taken", "7 \xe2\x86\x92 13 (0)",
                                "SplinePathComponent: " + path + " restored off", "5 \xe2\x86\x92 6 (0)",
                                MovesMessage("spline_on", "mv_path_a"), "SplinePathComponent: " + path + " switched on"},
                Find("world: start of world 2"));
  EXPECT_EQ(std::string::npos, Find("SplinePathComponent: " + MovesId("mv_path_b") + " switched"))
      << "the connected path is left as it is";
}

// Every mode of a person is entered (by the hero or by an enemy) and every
// state of the player is updated, each logged once at its first time. The
// cut-scene mode is left to the proving ground's run, which plays the
// cut-scene.
TEST_F(Moves, EveryModeOfAPersonAndEveryStateOfThePlayerIsReached) {
  const size_t start = Find("world: start of world 2");
  ASSERT_NE(std::string::npos, start) << Log();
  struct Mode {
    const char* name;
    const char* who;  // "player" or "person" (an enemy)
  };
  const Mode modes[] = {{"spawn", "person"},         {"alert", "person"},       {"interact", "player"},
                        {"jump", "player"},          {"webshot", "player"},     {"air", "player"},
                        {"glide", "player"},         {"throw", "person"},       {"run", "player"},
                        {"walljump", "player"},      {"block", "player"},       {"useranim", "player"},
                        {"firstperson", "player"},   {"struggle", "player"},    {"attack", "player"},
                        {"knockback", "player"},     {"stunned", "person"},     {"being hit", "person"},
                        {"pushboxfreeform", "player"}, {"ledge", "player"},     {"ladder", "player"},
                        {"dead", "player"}};
  for (const Mode& m : modes) {
    const size_t at = Find(std::string(" first enters mode ") + m.name + "\n", start);
    EXPECT_NE(std::string::npos, at) << m.name << " is not entered in the mission";
    if (at != std::string::npos) {
      EXPECT_EQ(m.who, Log().substr(Log().rfind('\n', at) + 12, strlen(m.who))) << m.name << " is entered by whom";
    }
  }
  // Idle comes first in the title world; the hero stands idle there too.
  EXPECT_NE(std::string::npos, Find("first enters mode idle\n"));
  const char* const states[] = {"WebShot", "Glide", "Struggle", "Attack", "PushBoxFreeForm",
                                "Ledge",   "Ladder", "AnimationControl", "Dead"};
  for (const char* state : states)
    EXPECT_NE(std::string::npos, Find(std::string("first updates state ") + state + "\n", start)) << state;
  EXPECT_NE(std::string::npos, Find("first updates state Person\n")) << "from the title world on";
}

// Each object of the yard acts, proved by its lines in their order; the
// mission script's answers are the messages it sends back.
TEST_F(Moves, EveryObjectOfTheYardActs) {
  const size_t start = Find("world: start of world 2");
  ASSERT_NE(std::string::npos, start) << Log();
  struct Proof {
    const char* what;
    std::vector<std::string> lines;
  };
  const std::string window = MovesId("mv_window"), blast = MovesId("mv_blast"), fog = MovesId("mv_fog"),
                    target = MovesId("mv_target"), hero = MovesId("player");
  const Proof proofs[] = {
      {"lever pulled by the hero, the script answered once it named its user; the pull played out, its done "
       "message sent and answered",
       {"InteractComponent: " + MovesId("mv_lever") + " activated by person ",
        MovesMessage("lever_answered", "mv_lever"),
        "InteractComponent: " + MovesId("mv_lever") + " out animation played, done message " + MovesId("lever_done"),
        MovesMessage("lever_let_go", "mv_lever")}},
      {"beast grabbed, then beaten, and its rematch set",
       {MovesMessage("beast_answered", "mv_beast"), "first enters mode struggle",
        MovesMessage("beast_rematch", "mv_beast")}},
      {"target crate punched: its listener hit, its hit points down, the script read them",
       {"AttackListenerComponent: " + target + " hit", MovesMessage("target_answered", "mv_target"),
        "HealthComponent: " + target + " hit by a blow: 1.000 to 0.650"}},
      {"barrel exploded: the window broke and shattered, the blast crate lost its hit points and broke",
       {MovesMessage("explode", "mv_barrel"), "WindowComponent: " + window + " broken",
        "HealthComponent: " + blast + " hit by an explosion: 0.050 to -0.290",
        "BreakableComponent: " + blast + " broken into 4 pieces of debris",
        "WindowComponent: " + window + " shatters into 84 shards"}},
      {"the enemy's shield broken by the hero's fist, the enemy stunned, then hit by the explosion",
       {"shield destroyed, its debris " + MovesId("shield_debris"), "first enters mode stunned",
        "first enters mode being hit", "ExplosionComponent: " + MovesId("mv_barrel") + " exploded"}},
      {"the thrower's first stone knocks the hero back (it never hits the thrower); the hero blocks the second",
       {"player 1 beamed to (16.00, 0.00, 16.00)", "PersonSim: player " + hero + " first enters mode knockback",
        "AttackPhantomListener: player 1 hit by " + MovesId("mv_stone") + " of person ",
        "PersonSim: player " + hero + " blocks a blow (" + MovesId("attack_range") + "), immune",
        "first enters mode useranim"}},
      {"the wind zone pushes the gliding hero",
       {"first enters mode glide", "PersonSim: player " + hero + " glides in wind zone " + MovesId("mv_wind") +
                                       ": pushed at 2 a second along (0.00, 0.00, 1.00) up to 3"}},
      {"the enemy finds the cover spot beside it",
       {"HotspotComponent: " + MovesId("mv_cover") + " holds (24.50, "}},
      {"the slingshot's automatic point is left to its carried object",
       {"Player: player 1 leaves the automatic point of " + MovesId("mv_slingshot") + " to its carried object"}},
      {"the jump wall's collision listener hears the hero run into it",
       {"first enters mode run", "CollisionListenerComponent: " + MovesId("mv_wall") + " hit"}},
      {"fog and sound zone entered", {"FogZoneComponent: " + fog + " fogs player one's view from 2 to 30",
                                      "hears ambient sound " + MovesId("amb_drip")}},
      {"ladder, ledge and push crate used",
       {"Player: pushes a box", "Player: hangs from a ledge", "Player: pulled up over the ledge",
        "Player: takes a ladder"}},
  };
  for (const Proof& p : proofs) ExpectInOrder(p.what, p.lines, start);
  // By the hero's start, the slingshot nearer than the token: the token's
  // automatic interaction point is taken, the slingshot's never (it is a
  // carried object's container).
  EXPECT_NE(std::string::npos, Find("InteractComponent: " + MovesId("mv_token") + " activated by person 00000000", start));
  EXPECT_EQ(std::string::npos, Find("InteractComponent: " + MovesId("mv_slingshot") + " activated"));
  // The pull's clips, and every other animation asked for, are on the disc.
  EXPECT_EQ(std::string::npos, Find("names the animation")) << "every animation asked for is on the disc";
  // The stunned enemy plays its descriptor's stun animation: no one asks
  // for animation 0.
  EXPECT_EQ(std::string::npos, Find("animation 00000000"));
}

// The animator plays the yard's placed animations: the crank's bar turns
// while the hero works it, and the beast's body leans as the struggle goes
// (grabbed, strained by the meter, thrown). Two saved frames of each
// station show the object (the box texture's wood) in another pose.
TEST_F(Moves, TheCrankAndTheBeastMoveByTheirAnimators) {
  const size_t start = Find("world: start of world 2");
  ASSERT_NE(std::string::npos, start) << Log();
  const std::string parts = "AnimatorComponent: " + MovesId("mv_beast_parts") + " animator ";
  ExpectInOrder("the beast's parts",
                {"first enters mode struggle", parts + MovesId("grab") + " starts playing",
                 parts + MovesId("strain") + " starts playing", parts + MovesId("fall") + " starts playing"},
                start);
  const std::string crank =
      "AnimatorComponent: " + MovesId("mv_crank") + " animator " + MovesId("anim") + " starts playing";
  ExpectInOrder("the crank", {"first updates state AnimationControl", crank}, start);
  EXPECT_EQ(std::string::npos, Find(crank, Find(crank) + 1)) << "one start for the whole turn, not one a frame";

  struct Station {
    const char* what;
    int frames[2];       // saved frames at the station
    u32 x0, y0, x1, y1;  // where the object stands on them
  };
  const Station stations[] = {{"the beast during the struggle", {2300, 2400}, 200, 100, 600, 400},
                              {"the crank during its turn", {3300, 3400}, 160, 100, 480, 380}};
  for (const Station& st : stations) {
    SCOPED_TRACE(st.what);
    std::vector<bool> wood[2];
    for (int i = 0; i < 2; i++) {
      char name[32];
      snprintf(name, sizeof name, "/png/frame%06d.png", st.frames[i]);
      std::vector<u8> rgba;
      u32 w = 0, h = 0;
      ASSERT_TRUE(GXHostReadPNG((gMovesRuns->dir[0] + name).c_str(), &rgba, &w, &h)) << name;
      ASSERT_TRUE(w >= st.x1 && h >= st.y1) << name;
      for (u32 y = st.y0; y < st.y1; y++)
        for (u32 x = st.x0; x < st.x1; x++) {
          const u8* p = &rgba[4 * ((size_t)y * w + x)];
          wood[i].push_back(p[0] >= 120 && p[0] >= p[1] + 30 && p[1] >= p[2] + 30);
        }
    }
    size_t shown[2] = {0, 0}, moved = 0, either = 0;
    for (size_t k = 0; k < wood[0].size(); k++) {
      shown[0] += wood[0][k];
      shown[1] += wood[1][k];
      moved += wood[0][k] != wood[1][k];
      either += wood[0][k] || wood[1][k];
    }
    EXPECT_GE(shown[0], 1000u) << "in view on frame " << st.frames[0];
    EXPECT_GE(shown[1], 1000u) << "in view on frame " << st.frames[1];
    EXPECT_GE(2 * moved, either) << "most of it stands elsewhere on the second frame";
  }
}

// Same disc, settings and input, two drawing threads or eight: the same log
// and the same frames.
TEST_F(Moves, TwoRunsAtTwoThreadCountsGiveTheSameLogAndFrames) {
  RecordedRuns_ExpectSame(*gMovesRuns, (size_t)(kMovesFrames / kMovesPngEvery - 2));
}

// Five pauses (moves.py's stations: mission time in seconds) stand the
// yard's timeline for their frames exactly: 30 frames each after the
// lever, in the struggle with the beast (the remote shaking) and after the
// barrel's blast; 600 frames before the block and 300 between the fog
// zone and the checkpoint. Every line the log stamps with its frame from
// the mission's run to the last step (the beams, the lever, the
// checkpoint's autosave, the death and the restart's switches) comes at
// the unpaused run's frame plus the frames of the pauses begun before it.
TEST_F(Moves, FivePausesShiftEveryTimedBeatByTheirSum) {
  constexpr int kFirstFrame = 52;  // input line 0 is this frame
  const std::vector<RecordedRuns_Pause> pauses = {
      {1376, 30},   // 3.0 s, after the lever
      {1987, 600},  // 12.5 s, before the block
      {2317, 30},   // 18.0 s, in the struggle
      {2725, 30},   // 24.8 s, after the barrel's blast
      {3487, 300},  // 37.5 s, before the checkpoint and the death
  };
  int sum = 0;
  for (const RecordedRuns_Pause& p : pauses) sum += p.frames;
  std::string failure;
  const std::string log =
      RecordedRuns_PlayPaused(gMovesRuns->dir[0], "moves.inp", pauses, kMovesFrames + sum, kMovesThreads[0], &failure);
  ASSERT_NE("", log) << failure;

  // The pauses, and "Back to the start"'s (moves.py, at 8 s) between the
  // first two.
  const std::vector<RecordedRuns_Pause> logged = RecordedRuns_LoggedPauses(log),
                                        unpaused = RecordedRuns_LoggedPauses(Log());
  ASSERT_EQ(1u, unpaused.size());
  ASSERT_EQ(pauses.size() + 1, logged.size()) << log;
  for (size_t k = 0, shift = 0; k < pauses.size(); k++) {
    SCOPED_TRACE("the pause at line " + std::to_string(pauses[k].at));
    const RecordedRuns_Pause& p = logged[k ? k + 1 : 0];
    EXPECT_EQ(pauses[k].at + kFirstFrame + (int)shift, p.at);
    EXPECT_EQ(pauses[k].frames, p.frames);
    shift += pauses[k].frames;
  }
  EXPECT_EQ(unpaused[0].frames, logged[1].frames) << "Back to the start's pause";
  const std::string last = MovesMessage("spline_on", "mv_path_a");
  ASSERT_NE(std::string::npos, Find(last));
  ASSERT_NE(std::string::npos, log.find(last)) << log;
  const std::string from = "6 \xe2\x86\x92 7 (0)";
  std::vector<RecordedRuns_Pause> taken = logged;
  taken.erase(taken.begin() + 1);  // Back to the start's pause is in both runs
  const std::vector<std::string> a = RecordedRuns_TimedLines(Log().substr(0, Find(last)), from, "\x01", {}),
                                  b = RecordedRuns_TimedLines(log.substr(0, log.find(last)), from, "\x01", taken);
  EXPECT_GT(a.size(), 20u);
  EXPECT_EQ("", RecordedRuns_FirstDifference(a, b));
}

TEST_F(Moves, TheReadmePicturesAreItsFrames) {
  EXPECT_EQ(3, DocsPictures_ExpectFrames("moves", gMovesRuns->dir[0] + "/png", kMovesPngEvery));
}

}  // namespace
