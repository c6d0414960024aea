// Host flags and settings file.

#include <fstream>
#include <gtest/gtest.h>

#include "host/gx.h"
#include "host/hostsettings.h"
#include "host/sc.h"
#include "tests/support/testutil.h"

namespace {

// Runs option lists through the host's parser and checks the two places a value can land: the
// Host_Settings record and the console's SC and GX getters. Parse puts a program name in front,
// because Host_ParseArgs takes an argv-style list, and passes back its verdict and error text. The
// settings are one shared record that tests read after Parse returns. The tests that set arena
// sizes set them back to zero, so that one case's sizes do not enter the sum of the next.
bool Parse(std::vector<const char*> args, std::string* error) {
  args.insert(args.begin(), "quickstep");
  return Host_ParseArgs((int)args.size(), args.data(), error);
}

TEST(HostSettings, FlagsReachTheSettingsAndTheConsoleSettings) {
  std::string err;
  // Mixes the two ways to give a value, after a space and after an equals sign. The bare switch
  // --widescreen must not swallow the option that follows it.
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
  // A language may also be given by number: 1 selects English. The aspect flag overrides the
  // widescreen set by the parse above.
  ASSERT_TRUE(Parse({"--aspect", "4:3", "--language", "1"}, &err)) << err;
  EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_4x3);
  EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
  ASSERT_TRUE(Parse({"--gx-threads", "3"}, &err)) << err;
  EXPECT_EQ(Host_Settings().gxThreads, 3u);
  EXPECT_EQ(GXHostThreads(), 3u);
  // Zero is accepted and names no fixed count, so only the lower bound of one thread can be
  // checked.
  ASSERT_TRUE(Parse({"--gx-threads", "0"}, &err)) << err;
  EXPECT_GE(GXHostThreads(), 1u);
}

TEST(HostSettings, BadFlagsAreRefusedWithAMessage) {
  // The message is a fragment that must occur somewhere in the error, so the text around it may
  // change freely.
  struct Case {
    std::vector<const char*> args;
    const char* message;
  } cases[] = {
      {{"--frames", "-1"}, "--frames: a frame count"},
      {{"--frames", "abc"}, "--frames: a frame count"},
      {{"--frames"}, "--frames: needs a value"},
      {{"--nosuch", "1"}, "unknown option --nosuch"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--frobnicate=2"}, "unknown option --frobnicate"},
      {{"--window=maybe"}, "--window: true or false"},
      {{"stray"}, "unexpected argument stray"},
      {{"--language", "xx"}, "unknown language"},
      {{"--png-every", "0"}, "--png-every"},
      {{"--gx-threads", "65"}, "--gx-threads"},
      {{"--gx-threads", "two"}, "--gx-threads"},
      {{"--aspect", "2:1"}, "4:3 or 16:9"},
      {{"--settings", "/nonexistent/file"}, "cannot read settings file /nonexistent/file"},
      // Arena sizes that cannot hold the core heaps, or the arena.
      {{"--mem1", "0"}, "--mem1: megabytes from 50 to 568"},
      {{"--mem1", "1"}, "--mem1: megabytes from 50 to 568"},
      {{"--mem1", "8"}, "--mem1: megabytes from 50 to 568"},
      {{"--mem1", "1024"}, "--mem1: megabytes from 50 to 568"},
      {{"--mem2", "1"}, "--mem2: megabytes from 200 to 718"},
      {{"--mem2", "1024"}, "--mem2: megabytes from 200 to 718"},
      {{"--mem1", "512", "--mem2", "512"}, "together they may have at most 768"},
      {{"--mem1", "568"}, "together they may have at most 768"},  // with MEM2's default 256
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::string err;
    EXPECT_FALSE(Parse(c.args, &err));
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    // Zero stands for a size not given. The last case relies on that: MEM2 counts as 256 again,
    // and 568 + 256 = 824 is over 768.
    Host_Settings().mem1MB = Host_Settings().mem2MB = 0;
  }
  std::string err;
  // Both pairs make exactly 768 MB, each with one size at the end of its range, so the limit on
  // the sum and the range ends are inclusive.
  ASSERT_TRUE(Parse({"--mem1", "50", "--mem2", "718"}, &err)) << err;
  ASSERT_TRUE(Parse({"--mem1", "568", "--mem2", "200"}, &err)) << err;
  Host_Settings().mem1MB = Host_Settings().mem2MB = 0;
}

TEST(HostSettings, SwitchesTakeABooleanAfterAnEqualsSign) {
  std::string err;
  ASSERT_TRUE(Parse({"--widescreen", "--progressive"}, &err)) << err;
  EXPECT_EQ(SC_ASPECT_RATIO_16x9, SCGetAspectRatio());
  EXPECT_EQ(1, SCGetProgressiveMode());
  // A switch can be turned off as well as on, so these undo the two set by the parse above.
  ASSERT_TRUE(Parse({"--widescreen=false", "--progressive=no", "--mute=on"}, &err)) << err;
  EXPECT_EQ(SC_ASPECT_RATIO_4x3, SCGetAspectRatio());
  EXPECT_EQ(0, SCGetProgressiveMode());
  EXPECT_TRUE(Host_Settings().mute);
  ASSERT_TRUE(Parse({"--mute=0"}, &err)) << err;
  EXPECT_FALSE(Host_Settings().mute);
}

TEST(HostSettings, SettingsFileTakesOptionLines) {
  std::string dir = Test_TempDir("settings");
  std::string path = dir + "/host.cfg";
  // The temporary stream closes at the end of the statement, so the text is on disk before Parse
  // opens the file.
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

TEST(HostSettings, SettingsFileSwitchesTakeBooleansAndPathsAreTheFilesOwn) {
  std::string dir = Test_TempDir("settings_bool");
  std::string path = dir + "/host.cfg";
  // Relative paths are joined to the folder of the settings file, and an absolute one is kept. The
  // join is plain text: ./frames keeps its dot.
  std::ofstream(path) << "window = true\nmute\nprogressive = false\nwidescreen = yes\n"
                         "disc = sub/disc\nlog = /abs/run.log\ninput = in.inp\npng-dir = ./frames\n";
  std::string err;
  ASSERT_TRUE(Parse({"--settings", path.c_str()}, &err)) << err;
  // The reference is read again after the second parse below, so Host_Settings must go on
  // returning the same object.
  HostSettings& s = Host_Settings();
  EXPECT_TRUE(s.window);
  EXPECT_TRUE(s.mute);
  EXPECT_EQ(0, SCGetProgressiveMode());
  EXPECT_EQ(SC_ASPECT_RATIO_16x9, SCGetAspectRatio());
  EXPECT_EQ(dir + "/sub/disc", s.discDir);
  EXPECT_EQ("/abs/run.log", s.logFile);
  EXPECT_EQ(dir + "/in.inp", s.inputScript);
  EXPECT_EQ(dir + "/./frames", s.pngDir);
  std::ofstream(path) << "window = false\nmute = off\nwidescreen = no\n";
  ASSERT_TRUE(Parse({"--settings", path.c_str()}, &err)) << err;
  EXPECT_FALSE(s.window);
  EXPECT_FALSE(s.mute);
  EXPECT_EQ(SC_ASPECT_RATIO_4x3, SCGetAspectRatio());
  // Each bad line is written below a comment line, so the expected number 2 shows that comment
  // lines are counted.
  const char* bad[][2] = {{"bogus line here\n", ":2: unknown option bogus line here"},
                          {"frobnicate = 3\n", ":2: unknown option frobnicate"},
                          {"window = perhaps\n", ":2: --window: true or false"},
                          {"settings = other.cfg\n", ":2: settings files do not nest"}};
  for (auto& b : bad) {
    SCOPED_TRACE(b[0]);
    std::ofstream(path) << "# first\n" << b[0];
    EXPECT_FALSE(Parse({"--settings", path.c_str()}, &err));
    EXPECT_EQ(path + b[1], err);
  }
  // The paths point into this test's own folder, so they are cleared before another test uses the
  // settings.
  s.discDir.clear();
  s.logFile.clear();
  s.inputScript.clear();
  s.pngDir.clear();
}

// The sizes' sum is checked once every option is in: a refusal names the
// settings file a size came from; a later flag takes the size over.
TEST(HostSettings, ArenaSizesTooBigTogetherNameTheFileTheyCameFrom) {
  std::string path = Test_TempDir("settings_mem") + "/host.cfg";
  // 557 is within the range for MEM1 alone; only the sum with the default 256, 813 MB, is refused.
  std::ofstream(path) << "mem1 = 557\n";
  std::string err;
  EXPECT_FALSE(Parse({"--settings", path.c_str()}, &err));
  EXPECT_EQ("--mem1 557 (from " + path + ") and --mem2 256 make 813 MB; together they may have at most 768", err);
  // 557 + 200 = 757 fits. The file is read before --mem2 is seen, so a check made at that point
  // would refuse a valid pair.
  EXPECT_TRUE(Parse({"--settings", path.c_str(), "--mem2", "200"}, &err)) << err;
  // 568 + 201 = 769 is one over. The flag replaced the file's size, so the message no longer names
  // the file.
  EXPECT_FALSE(Parse({"--settings", path.c_str(), "--mem1", "568", "--mem2", "201"}, &err));
  EXPECT_EQ("--mem1 568 and --mem2 201 make 769 MB; together they may have at most 768", err);
  Host_Settings().mem1MB = Host_Settings().mem2MB = 0;
}

}  // namespace
