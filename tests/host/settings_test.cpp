// Host flags and settings file.

#include <fstream>
#include <gtest/gtest.h>

#include "host/gx.h"
#include "host/hostsettings.h"
#include "host/sc.h"
#include "tests/support/testutil.h"

namespace {

bool Parse(std::vector<const char*> args, std::string* error) {
  args.insert(args.begin(), "quickstep");
  return Host_ParseArgs((int)args.size(), args.data(), error);
}

TEST(HostSettings, FlagsReachTheSettingsAndTheConsoleSettings) {
  std::string err;
  ASSERT_TRUE(Parse({"--frames", "12", "--disc=/tmp/d", "--widescreen", "--language", "german", "--sound-mode",
                     "surround", "--png-every", "3"},
                    &err))
      << err;
  EXPECT_EQ(Host_Settings().frames, 12u);
  EXPECT_EQ(Host_Settings().discDir, "/tmp/d");
  EXPECT_EQ(Host_Settings().pngEvery, 3u);
  EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_16x9);
  EXPECT_EQ(SCGetLanguage(), SC_LANG_GERMAN);
  EXPECT_EQ(SCGetSoundMode(), SC_SOUND_MODE_SURROUND);
  ASSERT_TRUE(Parse({"--aspect", "4:3", "--language", "1"}, &err)) << err;
  EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_4x3);
  EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
  ASSERT_TRUE(Parse({"--gx-threads", "3"}, &err)) << err;
  EXPECT_EQ(Host_Settings().gxThreads, 3u);
  EXPECT_EQ(GXHostThreads(), 3u);
  ASSERT_TRUE(Parse({"--gx-threads", "0"}, &err)) << err;
  EXPECT_GE(GXHostThreads(), 1u);
}

TEST(HostSettings, BadFlagsAreRefusedWithAMessage) {
  const std::vector<std::vector<const char*>> cases = {{"--frames", "-1"},
                                                       {"--frames", "abc"},
                                                       {"--frames"},
                                                       {"--nosuch", "1"},
                                                       {"--window=yes"},
                                                       {"stray"},
                                                       {"--language", "xx"},
                                                       {"--mem1", "0"},
                                                       {"--png-every", "0"},
                                                       {"--gx-threads", "65"},
                                                       {"--gx-threads", "two"},
                                                       {"--aspect", "2:1"},
                                                       {"--settings", "/nonexistent/file"}};
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(Parse(c, &err)) << c[0];
    EXPECT_FALSE(err.empty()) << c[0];
  }
}

TEST(HostSettings, SettingsFileTakesOptionLines) {
  std::string dir = Test_TempDir("settings");
  std::string path = dir + "/host.cfg";
  std::ofstream(path) << "# test\nframes = 5\nprogressive\nlanguage = french  # comment\n";
  std::string err;
  ASSERT_TRUE(Parse({"--settings", path.c_str()}, &err)) << err;
  EXPECT_EQ(Host_Settings().frames, 5u);
  EXPECT_EQ(SCGetProgressiveMode(), 1);
  EXPECT_EQ(SCGetLanguage(), SC_LANG_FRENCH);
  std::ofstream(path) << "frames = many\n";
  EXPECT_FALSE(Parse({"--settings", path.c_str()}, &err));
  EXPECT_NE(err.find(":1:"), std::string::npos) << err;
}

}  // namespace
