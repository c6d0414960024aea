// The game executable's host flags, run as a user runs it: --help names
// every flag the README lists, --window without a display ends with its own
// exit code and a message, an unwritable --wav file stops the start, and a
// headless run at a fixed frame rate repeats itself byte for byte.

#include <gtest/gtest.h>
#include <regex>
#include <string>

#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

std::string Exe() { return BakedDisc_BinDir() + "/quickstep --disc '" + BakedDisc() + "'"; }

TEST(QuickstepExe, HelpNamesEveryReadmeFlag) {
  Test_CommandRun help = Test_RunCommand(Exe() + " --help");
  ASSERT_EQ(0, help.status);
  std::vector<u8> readme = Test_ReadFile(Test_SourceDir() + "/README.md");
  std::string text(readme.begin(), readme.end());
  std::regex flag("\\| `(--[a-z0-9-]+)");
  int n = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), flag); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    EXPECT_NE(std::string::npos, help.output.find("  " + name)) << name;
    n++;
  }
  EXPECT_GT(n, 15);
}

TEST(QuickstepExe, WindowWithoutADisplayFailsWithItsOwnCode) {
  Test_CommandRun run =
      Test_RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + Exe() + " --window --frames 3");
  EXPECT_EQ(3, run.status) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("--window needs a display")) << run.output;
}

TEST(QuickstepExe, AnUnwritableWavFileIsRefusedBeforeTheGameStarts) {
  Test_CommandRun bad = Test_RunCommand(Exe() + " --frames 1 --wav /nonexistent/dir/x.wav");
  EXPECT_EQ(2, bad.status);
  EXPECT_NE(std::string::npos, bad.output.find("cannot write the WAV file")) << bad.output;
}

// Loading races the frames unless the drive, the stream reader and the sound
// follow the frame clock: the boot files then arrive on a different frame
// from run to run.
TEST(QuickstepExe, AFixedRateHeadlessRunRepeatsItsFramesAndLog) {
  std::string dir = Test_TempDir("quickstep_repeat");
  std::string input = Test_SourceDir() + "/tools/inputs/title_new_game.inp";
  for (const char* run : {"a", "b"}) {
    std::string out = dir + "/" + run;
    Test_CommandRun r = Test_RunCommand("rm -rf '" + out + "' && mkdir -p '" + out + "' && " + Exe() +
                                        " --fps 60 --frames 120 --png-every 40 --input '" + input + "' --png-dir '" +
                                        out + "' --log '" + out + "/log'");
    ASSERT_EQ(0, r.status) << r.output;
  }
  for (const char* name : {"log", "frame000040.png", "frame000080.png", "frame000120.png"}) {
    std::vector<u8> a = Test_ReadFile(dir + "/a/" + name), b = Test_ReadFile(dir + "/b/" + name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_TRUE(a == b) << name;
  }
}

}  // namespace
