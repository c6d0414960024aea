// The game executable's host flags, run as a user runs it: --help names
// every flag the README lists, --window without a display ends with its own
// exit code and a message, and an unwritable --wav file stops the start.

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

}  // namespace
