// The sample mission's AI arena, played through the game executable from
// power-on with its recorded input (tools/inputs/arena.inp): a new game, the
// hero walks into the arena's sensor north-west of the start and stands
// there. The mission script spawns a scout ("enemy_basic"), a fighter and a
// thrower and turns on the avoidance of the crate in the scout's way; the
// scout goes through its stages (a voice line, the mission script called
// from its plan, walks to a nearest point and straight back, the lever
// pulled, idle animations, a re-evaluation, guarding) and is then made a
// fighter; the fighters attack, circle, back off and chase the hero, the
// thrower's stones hit it. Every plan-step class logs its first switch-to
// and every enemy class of the mission its first spawn. The arena's props
// hang from a beam on the wall-jump wall: a chain swings from the start;
// as the arena starts the script lets a crate drop on its spring, a sign
// swing on its hinge and a ball fall, takes their shelf and peg away and
// switches on the enemies' perceived object. The scout's voice line is
// heard, and heard again in a short run on a German console. Then the
// arena again after the pause menu's "Back to the start", after its
// "Restart from checkpoint" and after its "Quit to title" and a new game.
// Last, back to the start once more, the hero punches the window beside
// the barrel, which shatters, and walks into the east gate's trigger,
// which starts the intro scene and its subtitle.
//
// It is played twice side by side, with two drawing threads and with
// eight: the two runs must give byte-identical logs and frames; and once
// more with three pauses in the arena, to the first "Back to the start".
//
// A run is a few thousand frames: it runs as its own ctest entry ("arena",
// which sets QS_ARENA) and is skipped elsewhere.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/testutil.h"
#include "tests/tools/recorded_runs.h"
#include "tests/tools/run_sound.h"

namespace {

constexpr int kArenaFrames = 6100;
constexpr int kArenaPngEvery = 100;
constexpr int kArenaThreads[2] = {2, 8};

std::string ArenaHash(const char* name, bool upper = false) { return RecordedRuns_Hash(name, upper); }
std::string ArenaMessage(const char* message, const char* object) { return RecordedRuns_Message(message, object); }

RecordedRuns* gArenaRuns = nullptr;

class Arena : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_ARENA") || gArenaRuns) return;
    gArenaRuns = RecordedRuns_PlayTwice("arena", "arena.inp", kArenaFrames, kArenaPngEvery, kArenaThreads);
  }
  void SetUp() override {
    if (!getenv("QS_ARENA")) GTEST_SKIP() << "run by the ctest entry \"arena\"";
    ASSERT_EQ(0, gArenaRuns->run[0].status) << gArenaRuns->run[0].output;
  }
  const std::string& Log() const { return gArenaRuns->log[0]; }
  size_t Find(const std::string& text, size_t from = 0) const { return Log().find(text, from); }
};

// Every plan-step class is switched to (its first switch-to is logged by
// class), and every enemy class the mission names is spawned.
TEST_F(Arena, EveryPlanStepClassRunsAndEveryEnemyClassOfTheMissionSpawns) {
  const char* const steps[] = {
      "ActionWait",         "ActionRestartPlan",   "ActionSetPosHome", "MovSetPos",         "MovSetPosInteract",
      "MovInteract",        "GenIgnoreAvoidance",  "GenReevaluateGoals", "GenScriptCall",   "GenPlayVO",
      "ActionFaceFront",    "ActionPlayAnimation", "MovMoveTo",        "MovMoveToFlexible", "ActionDirectMoveTo",
      "MacroMoveToFace",    "MovSetPosBackOff",    "MovSetPosClosest", "MovAround",         "ActAttackMelee",
      "ActThrowAt",         "GenFace",             "ActionLookAround",
  };
  for (const char* step : steps)
    EXPECT_NE(std::string::npos, Find(std::string("AiPlan: first switch to a step of class ") + step + "\n")) << step;
  for (const char* cls : {"enemy_hunter", "enemy_basic", "enemy_fighter", "enemy_thrower"})
    EXPECT_NE(std::string::npos, Find("AiSpatialMgr: first spawn of class " + ArenaHash(cls, true))) << cls;
}

// What the arena's enemies and the mission script do, each proved by its
// log lines in their order.
TEST_F(Arena, TheArenasEnemiesActAndTheMissionScriptAnswers) {
  struct Proof {
    const char* what;
    std::vector<std::string> lines;  // in this order
  };
  const Proof proofs[] = {
      {"the mission door's check answered", {ArenaMessage("door_answered", "door_a")}},
      {"the arena's crate's avoidance turned on, and steered round",
       {ArenaMessage("avoid_on", "arena_crate"), "AiAvoidComponent: " + ArenaHash("arena_crate") + " on",
        "AiAvoid: an agent steers round the obstacle at 3.5 17.5"}},
      {"the scout's plan: a voice line, then the mission script called",
       {"AiPlan: first switch to a step of class GenPlayVO", "AiVoManager: line of sound",
        "AiPlan: first switch to a step of class GenScriptCall", ArenaMessage("arena_planned", "arena_lever")}},
      {"the scout pulled the lever: the pull played out, its done message sent and answered",
       {"InteractComponent: " + ArenaHash("arena_lever") + " activated by person ",
        "InteractComponent: " + ArenaHash("arena_lever") + " out animation played, done message " +
            ArenaHash("lever_done"),
        ArenaMessage("arena_lever_let_go", "arena_lever")}},
      {"the hero's entry locked by a script and the friends told",
       {"AiWorldDbEntryScript: a script locks an entry of kind 1", "AiWorldDbScript: aidb_inform_all tells 3 persons"}},
      {"the thrower's stone hit the hero, credited to the thrower",
       {"AiPlan: first switch to a step of class ActThrowAt",
        "AttackPhantomListener: player 1 hit by " + ArenaHash("arena_stone") + " of person " +
            ArenaHash("arena_post_thrower") + ": damage 0.05, health "}},
      {"the scout guarded, then the mission script challenged through it and made it a fighter",
       {"AiPlan: first switch to a step of class ActionFaceFront",
        "AiNpc: changeclass to class " + ArenaHash("enemy_fighter", true),
        // Each voice line is logged once its channel plays, a frame or more after the plan asked.
        "AiVoManager: line of sound", "AiVoManager: line of sound"}},
  };
  for (const Proof& p : proofs) {
    size_t at = 0;
    for (const std::string& line : p.lines) {
      size_t found = Find(line, at);
      EXPECT_NE(std::string::npos, found) << p.what << ": \"" << line << "\" is not logged (after the line before)";
      if (found == std::string::npos) break;
      at = found + line.size();
    }
  }
  EXPECT_EQ(std::string::npos, Find("7 \xe2\x86\x92 13 (0)")) << "the hero never died";
  EXPECT_EQ(std::string::npos, Find("names the animation")) << "every animation asked for is on the disc";
}

// After each way the mission's world is put back, the pause menu's "Back to
// the start" (a transition, whose flush takes every agent), its "Restart
// from checkpoint" and its "Quit to title" with a new game, the hero walks
// into the arena's sensor again: the arena starts again and its enemies
// act (the scout's plan calls the mission script, the thrower's stone hits
// the hero). No evaluation acts on the hero's entry of an enemy that went.
TEST_F(Arena, TheArenaStartsAgainAfterEachWayBack) {
  const std::string stone =
      "AttackPhantomListener: player 1 hit by " + ArenaHash("arena_stone") + " of person " + ArenaHash("arena_post_thrower");
  const struct {
    const char* what;
    std::vector<std::string> back;  // the way back, in this order
  } ways[] = {
      {"back to the start", {"ROZida: the pause menu (0xDE879A82) for player 1", "10 \xe2\x86\x92 7 (0)",
                             "7 \xe2\x86\x92 12 (0)", "Player: player 1 beamed to (8.00, 0.00, 8.00)",
                             "12 \xe2\x86\x92 7 (0)"}},
      {"restart from checkpoint", {"ROZida: the pause menu (0xDE879A82) for player 1", "7 \xe2\x86\x92 14 (0)",
                                   "14 \xe2\x86\x92 5 (0)", "6 \xe2\x86\x92 7 (0)"}},
      {"quit to title and a new game", {"ROZida: the pause menu (0xDE879A82) for player 1", "10 \xe2\x86\x92 15 (0)",
                                        "16 \xe2\x86\x92 21 (0)", "25 \xe2\x86\x92 27 (0)", "6 \xe2\x86\x92 7 (0)"}},
  };
  size_t at = Find(ArenaMessage("arena_planned", "arena_lever"));
  ASSERT_NE(std::string::npos, at) << "the first arena";
  for (const auto& w : ways) {
    SCOPED_TRACE(w.what);
    for (const std::string& line : w.back) {
      const size_t found = Find(line, at);
      ASSERT_NE(std::string::npos, found) << "\"" << line << "\" is not logged after the line before";
      at = found + line.size();
    }
    // The arena again: the scout's plan calls the mission script and it
    // pulls the lever; after the restart and the new game the thrower's
    // stone hits the hero too.
    std::vector<std::string> acts = {ArenaMessage("arena_planned", "arena_lever"),
                                     "InteractComponent: " + ArenaHash("arena_lever") + " activated by person "};
    if (&w != &ways[0]) acts.push_back(stone);
    for (const std::string& line : acts) EXPECT_NE(std::string::npos, Find(line, at)) << "\"" << line << "\" after the way back";
    const size_t next = Find("ROZida: the pause menu (0xDE879A82) for player 1", at);
    if (next != std::string::npos && &w != &ways[0]) {
      EXPECT_LT(Find(stone, at), next) << "the stone hits before the next way back";
    }
  }
  EXPECT_EQ(std::string::npos, Find("isn't a world-db entry")) << "an evaluation acts on a gone entry";
  EXPECT_EQ(std::string::npos, Find("nothing thrown")) << "a throw at a gone entry";
}

// Back at the start once more (the fourth pause), the hero walks east and
// north to the window beside the barrel and punches it: its listener takes
// the melee hit and the window shatters (the barrel, whose blast breaks it
// too, never goes off). Then south-west into the east gate's trigger: the
// intro scene starts and so does its subtitle.
TEST_F(Arena, APunchShattersTheWindowAndTheGateStartsTheSceneWithItsSubtitle) {
  const std::string pause = "ROZida: the pause menu (0xDE879A82) for player 1";
  size_t at = 0;
  for (int i = 0; i < 4 && at != std::string::npos; i++) at = Find(pause, at ? at + 1 : 0);
  ASSERT_NE(std::string::npos, at) << "the fourth pause";
  const std::string window = ArenaHash("window_a");
  for (const std::string& line : {
           "AttackListenerComponent: " + window + " hit, damage 0.000",
           "WindowComponent: " + window + " broken",
           "WindowComponent: " + window + " shatters into 84 shards",
           ArenaMessage("cutscene_start", "intro_scene"),
           "CutSceneInGameMgr: " + ArenaHash("intro_scene") + " starts",
           std::string("SubtitleMgr: starts 1 line, the first \"They came through the east gate. Stay sharp.\" for 4 s"),
       }) {
    const size_t found = Find(line, at);
    ASSERT_NE(std::string::npos, found) << "\"" << line << "\" is not logged after the line before";
    at = found + line.size();
  }
  EXPECT_EQ(std::string::npos, Find(ArenaMessage("explode", "barrel"))) << "no blast broke it";
  EXPECT_EQ(std::string::npos, Find("7 \xe2\x86\x92 13 (0)")) << "the hero never died";
}

// The flock over the city's centre, in view on the way to the window,
// draws its birds: its wing beats are the static data's meshes.
TEST_F(Arena, TheFlockDrawsItsBirds) {
  EXPECT_NE(std::string::npos, Find("FlockComponent: " + ArenaHash("flock_a") + " draws its 4 birds\n")) << Log();
}

// The arena's props: each first act is logged once per object; the held
// ones act only after the script's release, the chain (let go at an angle)
// from when the city is built.
TEST_F(Arena, TheArenasPropsSwingDropAndFallWhenReleased) {
  const std::string released = ArenaMessage("arena_release", "arena_shelf");
  const size_t release = Find(released);
  ASSERT_NE(std::string::npos, release) << "the mission script releases the props as the arena starts";
  const struct {
    const char* what;
    std::string setUp;  // logged before the release ("" for none)
    std::string act;    // the first act
    bool held;          // acts only after the release
  } props[] = {
      {"the chain's top link swings",
       "PhysicalChainComponent: " + ArenaHash("arena_chain_1") + " hangs from " + ArenaHash("arena_beam") + "\n",
       "PhysicalChainComponent: " + ArenaHash("arena_chain_1") + " swings on its chain\n", false},
      {"the crate drops on its spring",
       "SpringComponent: " + ArenaHash("arena_spring_crate") + " sprung to " + ArenaHash("arena_beam") +
           " (strength 0.6, length 2.3)",
       "SpringComponent: " + ArenaHash("arena_spring_crate") + " pulled by its spring\n", true},
      {"the crate's body moves", "", "PhysicalDynamicComponent: " + ArenaHash("arena_spring_crate") + " moves freely\n",
       true},
      {"the sign swings on its hinge",
       "PhysicalHingeComponent: " + ArenaHash("arena_sign") + " hinged to " + ArenaHash("arena_beam") +
           ", turning freely",
       "PhysicalHingeComponent: " + ArenaHash("arena_sign") + " swings on its hinge\n", true},
      {"the ball falls",
       "PhysicalDynamicShapeComponent: " + ArenaHash("arena_ball") + " made its body (radius 0.3, length 0, mass 1)" +
           ", keyframed",
       "PhysicalDynamicShapeComponent: " + ArenaHash("arena_ball") + " moves freely\n", true},
      {"the shelf leaves the world", "", "PhysicalComponent: " + ArenaHash("arena_shelf") + " body out of the world\n",
       true},
      {"the peg leaves the world",
       "PhysicalShapeComponent: " + ArenaHash("arena_peg") + " body in the world (radius 0.2, length 0)",
       "PhysicalShapeComponent: " + ArenaHash("arena_peg") + " body out of the world (radius 0.2, length 0)", true},
      {"the perceived object switches on", "", "AiWorldDbEntryComponent: " + ArenaHash("perceived_a") + " on\n", true},
  };
  for (const auto& p : props) {
    if (!p.setUp.empty()) {
      EXPECT_LT(Find(p.setUp), release) << p.what << ": \"" << p.setUp << "\" before the release";
    }
    const size_t act = Find(p.act);
    EXPECT_NE(std::string::npos, act) << p.what << ": \"" << p.act << "\" is not logged";
    if (act != std::string::npos && p.held) {
      EXPECT_GT(act, release) << p.what << ": held until the release";
    }
  }
}

// The scout's voice line ("halt", a 440 Hz tone) is heard in the run's
// sound within 5 seconds of the mission's start, louder than the music's
// own 440 Hz ever is.
TEST_F(Arena, TheScoutsVoiceLineIsHeard) {
  size_t at = Find("6 \xe2\x86\x92 7 (0)");
  ASSERT_NE(std::string::npos, at) << Log();
  const int run = atoi(Log().c_str() + Log().find("at frame ", at) + 9);
  const RunSound sound = RunSound_Read(gArenaRuns->dir[0] + "/run.wav");
  ASSERT_FALSE(sound.mono.empty());
  constexpr size_t kWindow = 12000;  // a quarter of a second
  double line = 0;
  for (size_t s = (size_t)run * 800; s < (size_t)(run + 300) * 800; s += kWindow / 2)
    line = std::max(line, RunSound_ToneLevel(sound.mono, s, kWindow, 440));
  EXPECT_GT(line, 2000) << "the line's tone";
}

// On a German console the scout's line is heard too (the disc carries only
// the English voice bank, which the game then speaks): the arena's input in
// German, alone and without frames, up to a second after the line starts;
// its 440 Hz tone over the line, against the second before it.
TEST_F(Arena, TheScoutsVoiceLineIsHeardOnAGermanConsoleToo) {
  constexpr int kFrames = 1530;  // the line starts at frame 1449
  const std::string dir = Test_TempDir("arena-german");
  const Test_CommandRun r = Test_RunCommand(
      BakedDisc_Program("quickstep", dir) + " --disc '" + BakedDisc() +
      "' --language german --fps 60 --gx-threads 2 --frames " + std::to_string(kFrames) + " --input '" +
      Test_SourceDir() + "/tools/inputs/arena.inp' --log '" + dir + "/log' --wav '" + dir + "/run.wav'");
  ASSERT_EQ(0, r.status) << r.output;
  const std::vector<u8> bytes = Test_ReadFile(dir + "/log");
  const std::string log(bytes.begin(), bytes.end());
  EXPECT_NE(std::string::npos, log.find("SoundMgr: voice bank cities/sample/vo/vo_eng.wii")) << log;
  const size_t line = log.find("AiVoManager: line of sound ");
  ASSERT_NE(std::string::npos, line) << "the line never started\n" << log;
  const int at = atoi(log.c_str() + log.find("at frame ", line) + 9);
  ASSERT_LE(at + 60, kFrames) << "the line starts later than the run reaches";
  const RunSound sound = RunSound_Read(dir + "/run.wav");
  constexpr size_t kWindow = 12000;  // a quarter of a second
  const double before = RunSound_ToneLevel(sound.mono, (size_t)(at - 60) * 800, kWindow * 4, 440);
  double over = 0;
  for (size_t s = (size_t)at * 800; s + kWindow <= (size_t)(at + 60) * 800; s += kWindow / 2)
    over = std::max(over, RunSound_ToneLevel(sound.mono, s, kWindow, 440));
  EXPECT_GT(over, 2000) << "the line's tone";
  EXPECT_LT(before * 10, over) << "the second before the line is all but silent at 440 Hz";
}

// Same disc, settings and input, two drawing threads or eight: the same log
// and the same frames.
// Three pauses of 30 frames while the hero stands in the arena (the scout
// going through its stages, the arena's clock counting to its challenge)
// stand the game for their frames: every line the log stamps with its
// frame from the mission's run to the first "Back to the start" (the
// scout's change into a fighter, which the arena's clock times, the
// voice lines, the lever the scout pulls) comes at the unpaused run's
// frame plus the frames of the pauses before it.
TEST_F(Arena, ThreePausesShiftEveryTimedEventByTheirFrames) {
  constexpr int kPauseFrames = 30, kFirstFrame = 52;  // input line 0 is this frame
  const std::vector<RecordedRuns_Pause> pauses = {{1500, kPauseFrames}, {1800, kPauseFrames}, {2000, kPauseFrames}};
  const std::string back = "7 \xe2\x86\x92 12 (0)", from = "6 \xe2\x86\x92 7 (0)";
  const size_t backAt = Find(back);
  ASSERT_NE(std::string::npos, backAt);
  const int frames = atoi(Log().c_str() + Log().find("at frame ", backAt) + 9) + 3 * kPauseFrames + 1;
  std::string failure;
  const std::string log =
      RecordedRuns_PlayPaused(gArenaRuns->dir[0], "arena.inp", pauses, frames, kArenaThreads[0], &failure);
  ASSERT_NE("", log) << failure;

  // The three pauses, then "Back to the start"'s, in both runs.
  std::vector<RecordedRuns_Pause> logged = RecordedRuns_LoggedPauses(log);
  ASSERT_EQ(pauses.size() + 1, logged.size()) << log;
  logged.pop_back();
  for (size_t k = 0; k < pauses.size(); k++) {
    SCOPED_TRACE("the pause at line " + std::to_string(pauses[k].at));
    EXPECT_EQ(pauses[k].at + kFirstFrame + (int)k * kPauseFrames, logged[k].at);
    EXPECT_EQ(kPauseFrames, logged[k].frames);
  }
  const std::string changed = "AiNpc: changeclass to class " + ArenaHash("enemy_fighter", true) + " at frame ";
  ASSERT_LT(Find(changed), backAt);
  EXPECT_GT(atoi(Log().c_str() + Find(changed) + changed.size()), pauses.back().at + kFirstFrame) << "after the pauses";
  const std::vector<std::string> unpaused = RecordedRuns_TimedLines(Log(), from, back, {});
  EXPECT_GT(unpaused.size(), 5u);
  EXPECT_EQ("", RecordedRuns_FirstDifference(unpaused, RecordedRuns_TimedLines(log, from, back, logged)));
}

TEST_F(Arena, TwoRunsAtTwoThreadCountsGiveTheSameLogAndFrames) {
  RecordedRuns_ExpectSame(*gArenaRuns, kArenaFrames / kArenaPngEvery);
}

}  // namespace
