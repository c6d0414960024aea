// The sample mission played through the game executable from power-on with
// the recorded playthrough input: every stage of the flow is entered in
// order (the log names each state switch), the checkpoint saves the game
// into the NAND folder, the pause menu's restart takes the mission back to
// the checkpoint, and the run ends back on the title screen.
//
// A whole playthrough is a few thousand frames: it runs as its own ctest
// entry ("playthrough", which sets QS_PLAYTHROUGH) and is skipped elsewhere.

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

constexpr const char* kNandData = "/quickstep/nand/title/00010000/51534750/data/";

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

TEST(Playthrough, TheSampleMissionRunsFromPowerOnThroughTheCreditsToTheTitle) {
  if (!getenv("QS_PLAYTHROUGH")) GTEST_SKIP() << "run by the ctest entry \"playthrough\"";
  std::string dir = Test_TempDir("playthrough");
  std::string input = Test_SourceDir() + "/tools/inputs/playthrough.inp";
  Test_CommandRun run =
      Test_RunCommand("XDG_DATA_HOME='" + dir + "' " + BakedDisc_BinDir() + "/quickstep --disc '" + BakedDisc() +
                      "' --fps 60 --frames 3900 --input '" + input + "' --log '" + dir + "/log'");
  ASSERT_EQ(0, run.status) << run.output;
  std::vector<u8> bytes = Test_ReadFile(dir + "/log");
  std::string log(bytes.begin(), bytes.end());
  size_t at = 0;
  for (const Stage& s : kStages) {
    size_t found = log.find(s.line, at);
    ASSERT_NE(std::string::npos, found) << s.what << " (\"" << s.line << "\") is not logged after the stage before it\n"
                                        << log;
    at = found;
  }
  EXPECT_EQ(std::string::npos, log.find("7 \xe2\x86\x92 13 (0)")) << "the hero never died";
  std::vector<u8> save = Test_ReadFile(dir + kNandData + "game1.dat");
  EXPECT_FALSE(save.empty()) << "the checkpoint's save file is in the NAND folder";
}

}  // namespace
