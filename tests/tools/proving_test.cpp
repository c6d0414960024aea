// The second sample mission, the proving ground, played through the game
// executable from power-on with its recorded input (tools/inputs/proving.inp):
// the title menu's world select lists both worlds and the second is chosen;
// the mission loads behind its loading screen; the hero walks up the path
// and every gameplay object on it acts, each proved by its own log line;
// the armed enemies east of the path hurt the hero (the HUD's health falls)
// and the laser gunner burns its target; the rail-shooter ride ends the
// mission and the run returns to the title.
//
// It is played twice side by side, with two drawing threads and with
// eight: the two runs must give byte-identical logs and frames.
//
// A whole run is a few thousand frames: it runs as its own ctest entry
// ("proving", which sets QS_PROVING) and is skipped elsewhere.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "host/gx.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

constexpr int kProvingFrames = 4100;
constexpr int kProvingPngEvery = 100;
constexpr int kProvingThreads[2] = {2, 8};

// The object's name as the log prints it (its container's name hash).
std::string ProvingId(const char* object) {
  char text[16];
  snprintf(text, sizeof text, "%08x", Keystone::Crc32(object).Value());
  return text;
}

// The log line of the mission script sending message to object.
std::string Message(const char* message, const char* object) {
  return "world: message " + ProvingId(message) + " to " + ProvingId(object);
}

struct ProvingRuns {
  std::string dir[2];
  Test_CommandRun run[2];
  std::string log[2];
};
ProvingRuns* gProvingRuns = nullptr;

Test_CommandRun PlayProving(const std::string& dir, int gxThreads) {
  std::string input = Test_SourceDir() + "/tools/inputs/proving.inp";
  std::filesystem::create_directories(dir + "/png");
  return Test_RunCommand("XDG_DATA_HOME='" + dir + "' " + BakedDisc_BinDir() + "/quickstep --disc '" + BakedDisc() +
                         "' --fps 60 --frames " + std::to_string(kProvingFrames) + " --gx-threads " +
                         std::to_string(gxThreads) + " --input '" + input + "' --log '" + dir + "/log' --png-dir '" +
                         dir + "/png' --png-every " + std::to_string(kProvingPngEvery));
}

std::string ProvingText(const std::string& path) {
  std::vector<u8> bytes = Test_ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

class Proving : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("QS_PROVING") || gProvingRuns) return;
    gProvingRuns = new ProvingRuns;
    std::string root = Test_TempDir("proving");
    for (int i = 0; i < 2; i++) gProvingRuns->dir[i] = root + (i ? "/second" : "/first");
    std::future<Test_CommandRun> second =
        std::async(std::launch::async, PlayProving, gProvingRuns->dir[1], kProvingThreads[1]);
    gProvingRuns->run[0] = PlayProving(gProvingRuns->dir[0], kProvingThreads[0]);
    gProvingRuns->run[1] = second.get();
    for (int i = 0; i < 2; i++) gProvingRuns->log[i] = ProvingText(gProvingRuns->dir[i] + "/log");
  }
  void SetUp() override {
    if (!getenv("QS_PROVING")) GTEST_SKIP() << "run by the ctest entry \"proving\"";
    ASSERT_EQ(0, gProvingRuns->run[0].status) << gProvingRuns->run[0].output;
  }
  const std::string& Log() const { return gProvingRuns->log[0]; }
  // Where the text is first logged after from; npos when it is not.
  size_t Find(const std::string& text, size_t from = 0) const { return Log().find(text, from); }
};

// The flow: the title menu offers the world select, whose second world
// starts the proving ground's mission; it loads and runs, is won at the
// end of the ride, and the run goes on through the credits to the title.
TEST_F(Proving, TheWorldSelectStartsTheSecondMissionWhichRunsToTheCredits) {
  struct Step {
    const char* what;
    std::string line;
  };
  const Step steps[] = {
      {"title screen", "\xe2\x86\x92 25 (0)"},
      {"title menu", "ROZida: the title menu"},
      {"the second world picked", "world: start of world 1, mission " + ProvingId("m02")},
      {"mission load", "25 \xe2\x86\x92 27 (0)"},
      {"loading", "27 \xe2\x86\x92 4 (0)"},
      {"mission run", "6 \xe2\x86\x92 7 (0)"},
      {"the ride's end ends the mission", Message("rail_shooter_off", "pg_ride")},
      {"mission end", "7 \xe2\x86\x92 15 (0)"},
      {"post-mission", "the post-mission function"},
      {"credits", "24 \xe2\x86\x92 33 (0)"},
      {"title again", "24 \xe2\x86\x92 25 (0)"},
  };
  size_t at = 0;
  for (const Step& s : steps) {
    size_t found = Find(s.line, at);
    ASSERT_NE(std::string::npos, found) << s.what << " (\"" << s.line << "\") is not logged after the step before it\n"
                                        << Log();
    at = found;
  }
  EXPECT_EQ(std::string::npos, Find("7 \xe2\x86\x92 13 (0)")) << "the hero never died";
}

// One line for each object that proves it acted (an object's lines in
// their order). The sensors' and the objects' messages reach the mission
// script, whose answers are logged as the messages it sends ("world:
// message MESSAGE to OBJECT", both as name hashes).
TEST_F(Proving, EveryObjectOnThePathActs) {
  struct Proof {
    const char* what;
    std::vector<std::string> lines;  // in this order
  };
  const std::string conveyor = ProvingId("pg_conveyor");
  const Proof proofs[] = {
      {"flip-book frame advanced", {"MeshAnimComponent: ", " frame 1 of 2"}},
      {"beacon blinks", {Message("beacon_blink", "pg_beacon"), "MeshBlinkingComponent: ", " blinks"}},
      {"pickup spins", {"MeshRotateComponent: ", " spins"}},
      {"post wobbles", {"MeshShearingComponent: ", " wobbles"}},
      {"surface scrolls", {"UVScrollComponent: " + ProvingId("pg_surface") + " scrolls"}},
      {"conveyor started and stopped by the plate's two messages",
       {Message("conveyor_on", "pg_conveyor"), "UVScrollComponent: " + conveyor + " started",
        "UVScrollComponent: " + conveyor + " scrolls", Message("conveyor_off", "pg_conveyor"),
        "UVScrollComponent: " + conveyor + " stopped"}},
      {"rain on", {"RainMgr: rain on"}},
      {"fume fired",
       {Message("fume_turret_on", "pg_turret"),
        "SeekerFumeEmitterComponent: " + ProvingId("pg_turret") + " fired fume 1"}},
      {"barrel exploded",
       {Message("explode", "pg_barrel"), "ExplosionComponent: " + ProvingId("pg_barrel") + " exploded"}},
      {"slam wave grew and died",
       {Message("slam", "pg_slam"), "ShockwaveComponent: " + ProvingId("pg_slam") + " fired",
        "ShockwaveComponent: " + ProvingId("pg_slam") + " grew to radius"}},
      {"quake wave grew and died",
       {Message("quake", "pg_quake"), "MeshShockwaveComponent: " + ProvingId("pg_quake") + " fired",
        "MeshShockwaveComponent: " + ProvingId("pg_quake") + " grew to radius"}},
      {"target registered", {"LockonComponent: " + ProvingId("pg_target") + " registered with the lock-on manager"}},
      {"camera shook", {"BaseCamera: shake on"}},
      {"pad rumbled", {"PlayerInput: rumble on"}},
      {"pickup pulled in", {"AttractComponent: " + ProvingId("pg_pickup") + " pulled in"}},
      {"bouncer bounced and landed",
       {Message("bounce", "pg_bouncer"), "BounceComponent: " + ProvingId("pg_bouncer") + " bounces",
        Message("bounce_stop", "pg_bouncer")}},
      {"alarm answered: the loudspeaker's line played",
       {Message("speaker_play", "pg_speaker"), "AiVoManager: line of sound"}},
      {"camera answered", {Message("camera_sleep", "pg_camera")}},
      {"rocket launched, and its hit on the hero credited to the rocketeer",
       {"BounceComponent: " + ProvingId("pg_rocket_a") + " bounces",
        "AttackPhantomListener: player 1 hit by " + ProvingId("pg_rocket_a") + " of person " +
            ProvingId("pg_rocketeer_post") + ": damage 0.2, health 1 to 0.8"}},
      {"flame stream burned the hero",
       {"AttackPhantomListener: player 1 hit by 00000000 of person " + ProvingId("pg_flamer_post") + ": damage ",
        " over time, health "}},
      {"laser gunner burned its target",
       {"LaserComponent: 00000000 of person " + ProvingId("pg_laser_post") + " burns person " +
        ProvingId("pg_target_post") + " at 0.05 a second"}},
      {"hero's head turned to the statue", {"PersonSim: ", " turns its head to " + ProvingId("pg_statue")}},
      {"sign read in first person, answered, and read again 2 s later",
       {"FPIListenerComponent: " + ProvingId("pg_sign") + " looked at, message " + ProvingId("sign_read"),
        Message("sign_answered", "pg_sign"),
        "FPIListenerComponent: " + ProvingId("pg_sign") + " looked at, message " + ProvingId("sign_read")}},
      {"aim camera switched to and back",
       {"PlayerMgr: the aim camera is current", "PlayerMgr: the aim camera hands over to camera 4"}},
      {"ride ran",
       {Message("rail_shooter_on", "pg_ride"), "RailShooterComponent: " + ProvingId("pg_ride") + " ride on",
        Message("rail_shooter_off", "pg_ride"), "RailShooterComponent: " + ProvingId("pg_ride") + " ride off"}},
      {"chain of three links hung from the gallows, each link from the one above",
       {"PhysicalChainComponent: " + ProvingId("pg_chain_1") + " hangs from " + ProvingId("pg_chain_post") + "\n",
        "PhysicalChainComponent: " + ProvingId("pg_chain_2") + " hangs from " + ProvingId("pg_chain_1") + "\n",
        "PhysicalChainComponent: " + ProvingId("pg_chain_3") + " hangs from " + ProvingId("pg_chain_2") + "\n"}},
      {"gate hinged on its post",
       {"PhysicalHingeComponent: " + ProvingId("pg_gate") + " hinged to " + ProvingId("pg_gate_post") +
        ", limited to 150 degrees"}},
      {"block sprung from its gallows",
       {"SpringComponent: " + ProvingId("pg_spring_block") + " sprung to " + ProvingId("pg_spring_post") +
        " (strength 0.6, length 2.33"}},
      {"dome's sphere in the world", {"PhysicalShapeComponent: " + ProvingId("pg_dome") + " body in the world"}},
      {"plumb's ray turned on, meeting the dome's slope",
       {Message("plumb_drop", "pg_plumb"),
        "RayCastComponent: " + ProvingId("pg_plumb") + " meets " + ProvingId("pg_dome") + " (normal 0.45 0.89 0.00)"}},
      {"ball held, then kicked (its force set by the mission script) and set free",
       {"PhysicalDynamicShapeComponent: " + ProvingId("pg_ball") + " made its body (radius 0.5, length 0, mass 1)",
        ", keyframed", Message("ball_ready", "pg_ball"),
        "ImpulseComponent: " + ProvingId("pg_ball") + " kicks its body (force 7)",
        "PhysicalDynamicShapeComponent: " + ProvingId("pg_ball") + " now dynamic"}},
  };
  for (const Proof& p : proofs) {
    size_t at = 0;
    for (const std::string& line : p.lines) {
      size_t found = Find(line, at);
      EXPECT_NE(std::string::npos, found) << p.what << ": \"" << line << "\" is not logged (after the line before)";
      if (found == std::string::npos) break;
      at = found;
    }
  }
  EXPECT_EQ(std::string::npos, Find("no usable \"rain\" descriptor")) << "the rain has its descriptor";
  const std::string answer = Message("sign_answered", "pg_sign");
  EXPECT_EQ(std::string::npos, Find(answer, Find(answer) + 1)) << "the sign's reading is answered once";
}

// The HUD's health text (top left, in red) read from the frames of the
// mission: its right edge, as a share of the frame's width, is that of
// "Health 100%" at first, moves left ("Health 80%") once the hero is hit,
// and comes back as the hero's health regenerates.
double ProvingHealthTextEnd(const std::string& png) {
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  if (!GXHostReadPNG(png.c_str(), &rgba, &w, &h) || !w || !h) return -1;
  u32 end = 0;
  for (u32 y = h * 5 / 100; y < h * 11 / 100; y++)
    for (u32 x = 0; x < w * 40 / 100; x++) {
      const u8* p = &rgba[(y * w + x) * 4];
      if (p[0] > 150 && p[0] > p[1] + 60 && p[0] > p[2] + 60 && x + 1 > end) end = x + 1;
    }
  return (double)end / w;
}

// The frame number of the first log line holding text ("at frame N"), or -1.
int ProvingFrameOf(const std::string& log, const std::string& text) {
  size_t found = log.find(text);
  if (found == std::string::npos) return -1;
  size_t f = log.find("at frame ", found);
  return f == std::string::npos ? -1 : atoi(log.c_str() + f + 9);
}

TEST_F(Proving, TheHudsHealthFallsWhenTheHeroIsHitAndComesBack) {
  const int run = ProvingFrameOf(Log(), "6 \xe2\x86\x92 7 (0)"), end = ProvingFrameOf(Log(), "7 \xe2\x86\x92 15 (0)");
  ASSERT_GT(run, 0) << Log();
  ASSERT_GT(end, run) << Log();
  std::vector<double> ends;
  std::string frames;
  for (int f = (run / kProvingPngEvery + 1) * kProvingPngEvery; f < end; f += kProvingPngEvery) {
    char name[32];
    snprintf(name, sizeof name, "/png/frame%06d.png", f);
    ends.push_back(ProvingHealthTextEnd(gProvingRuns->dir[0] + name));
    frames += " " + std::to_string(f) + ":" + std::to_string(ends.back());
  }
  ASSERT_GE(ends.size(), 3u) << frames;
  const double full = ends[0];
  EXPECT_GT(full, 0.1) << "\"Health 100%\" shown at the mission's start;" << frames;
  size_t fell = 1;
  while (fell < ends.size() && !(ends[fell] > 0 && ends[fell] < full - 0.005)) fell++;
  ASSERT_LT(fell, ends.size()) << "the health text never got shorter (the HUD's health never fell):" << frames;
  size_t back = fell + 1;
  while (back < ends.size() && ends[back] != full) back++;
  EXPECT_LT(back, ends.size()) << "the health never came back to 100%:" << frames;
}

// The ride let go of its vehicle and cursor: their lock counts after it are
// those before it.
TEST_F(Proving, TheRideLeavesTheLockCountsAsItFoundThem) {
  size_t at = Find("RailShooterComponent: " + ProvingId("pg_ride") + " ride off");
  ASSERT_NE(std::string::npos, at) << Log();
  at = Log().find('(', at);
  int vehicle = -2, vehicleBefore = -3, cursor = -2, cursorBefore = -3;
  ASSERT_EQ(4, sscanf(Log().c_str() + at, "(vehicle locks %d, %d before the ride; cursor locks %d, %d before)",
                      &vehicle, &vehicleBefore, &cursor, &cursorBefore))
      << Log().substr(at, 200);
  EXPECT_GE(vehicleBefore, 0) << "the vehicle was found";
  EXPECT_GE(cursorBefore, 0) << "the cursor was found";
  EXPECT_EQ(vehicleBefore, vehicle);
  EXPECT_EQ(cursorBefore, cursor);
}

// Same disc, settings and input, two drawing threads or eight: the same log
// and the same frames.
TEST_F(Proving, TwoRunsAtTwoThreadCountsGiveTheSameLogAndFrames) {
  ASSERT_EQ(0, gProvingRuns->run[1].status) << gProvingRuns->run[1].output;
  EXPECT_TRUE(gProvingRuns->log[0] == gProvingRuns->log[1]) << "the two runs' logs differ";
  std::vector<std::string> frames;
  for (const auto& e : std::filesystem::directory_iterator(gProvingRuns->dir[0] + "/png"))
    frames.push_back(e.path().filename());
  EXPECT_GE(frames.size(), (size_t)(kProvingFrames / kProvingPngEvery - 2));
  for (const std::string& f : frames) {
    std::vector<u8> a = Test_ReadFile(gProvingRuns->dir[0] + "/png/" + f),
                    b = Test_ReadFile(gProvingRuns->dir[1] + "/png/" + f);
    EXPECT_TRUE(!a.empty() && a == b) << f << " differs between the runs";
  }
}

}  // namespace
