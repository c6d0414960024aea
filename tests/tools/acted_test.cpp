// The game's in-play report (--acted FILE): a short headless run from
// power-on lists every registry, one "registry<TAB>kind<TAB>count" line per
// kind, and counts what the run is known to do (the boot flow's states);
// one frame lists the natives of every script class; a path the game cannot
// create stops the start.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/inplay.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

TEST(ActedReport, AShortRunListsEveryRegistryAndCountsWhatActed) {
  std::string dir = Test_TempDir("acted_report");
  std::string report = dir + "/run.acted";
  Test_CommandRun run = Test_RunCommand("env -u QS_ACTED_DIR " + BakedDisc_Program("quickstep") + " --disc '" +
                                        BakedDisc() + "' --fps 60 --frames 600 --log '" + dir + "/run.log' --acted '" +
                                        report + "'");
  ASSERT_EQ(0, run.status) << run.output;
  std::vector<u8> bytes = Test_ReadFile(report);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ("# acted run: registry, kind, times it acted", line);
  // The disc it played: the baked disc's table's own checksum, its last
  // eight bytes, which the in-play check tells the disc's runs by.
  ASSERT_TRUE(std::getline(in, line));
  const std::vector<u8> table = Test_ReadFile(BakedDisc() + "/disc.table");
  ASSERT_GE(table.size(), 8u);
  std::string sum = "# disc ";
  for (size_t i = table.size() - 8; i < table.size(); i++) {
    char hex[3];
    snprintf(hex, sizeof hex, "%02x", table[i]);
    sum += hex;
  }
  EXPECT_EQ(sum, line);
  const std::regex form("([a-z]+)\t([^\t ]+)\t([0-9]+)");
  std::set<std::string> registries;
  std::map<std::string, unsigned long> counts;
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, form)) << line;
    EXPECT_TRUE(seen.insert(m[1].str() + " " + m[2].str()).second) << "listed twice: " << line;
    registries.insert(m[1]);
    counts[m[1].str() + " " + m[2].str()] = std::stoul(m[3]);
  }
  for (int r = 0; r < INPLAY_NUM_REGISTRIES; r++) {
    // AI classes, player states and cameras are listed once a mission's
    // descriptors load and its player is made; the boot has neither.
    if (r == INPLAY_AICLASS || r == INPLAY_PLAYERSTATE || r == INPLAY_CAMERA) continue;
    EXPECT_TRUE(registries.count(InPlay_RegistryName(r))) << InPlay_RegistryName(r);
  }
  // The boot's own flow: power-on, then the warning strap.
  EXPECT_GE(counts["flowstate Startup"], 1u);
  EXPECT_GE(counts["flowstate StrapWarning"], 1u);
  EXPECT_EQ(0u, counts["flowstate EndMission"]);
  EXPECT_EQ(1u, counts.count("personmode ladder"));
  EXPECT_EQ(1u, counts.count("component MeshComponent"));
}

// Every script class's natives are listed from the start, whether or not a
// script reached the class: the classes are the class tables the engine's
// sources build ("ScriptClass_Build(slot, \"prefix\", rows)"), and each with
// rows has a native "<prefix>_..." in a one-frame report.
TEST(ActedReport, AOneFrameReportListsTheNativesOfEveryScriptClass) {
  std::string dir = Test_TempDir("acted_classes");
  std::string report = dir + "/run.acted";
  Test_CommandRun run = Test_RunCommand("env -u QS_ACTED_DIR " + BakedDisc_Program("quickstep") + " --disc '" +
                                        BakedDisc() + "' --frames 1 --log '" + dir + "/run.log' --acted '" + report +
                                        "'");
  ASSERT_EQ(0, run.status) << run.output;
  std::vector<u8> bytes = Test_ReadFile(report);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::set<std::string> natives;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("native\t", 0) == 0) natives.insert(line.substr(7, line.find('\t', 7) - 7));

  const std::regex build(R"re(ScriptClass_(?:Build|AddRows)\(\s*&?[\w:]+\s*,\s*"(\w+)"\s*,\s*(nullptr\s*,\s*0)?)re");
  std::map<std::string, bool> classes;  // prefix -> has rows
  for (const char* folder : {"ai", "character", "components", "gameplay", "game", "gfx", "player", "script", "sound",
                             "ui"}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(Test_SourceDir() + "/" + folder)) {
      if (e.path().extension() != ".cpp") continue;
      std::vector<u8> src = Test_ReadFile(e.path().string());
      const std::string text(src.begin(), src.end());
      for (std::sregex_iterator m(text.begin(), text.end(), build), end; m != end; ++m)
        classes[(*m)[1].str()] |= !(*m)[2].matched;
    }
  }
  // Its one row is the interact class's, under that class's record name.
  const std::set<std::string> sharedOnly = {"carryobject"};
  int listed = 0;
  for (const auto& [prefix, hasRows] : classes) {
    if (!hasRows || sharedOnly.count(prefix)) continue;
    auto at = natives.lower_bound(prefix + "_");
    const bool found = at != natives.end() && at->rfind(prefix + "_", 0) == 0;
    EXPECT_TRUE(found) << "no native of the script class " << prefix << " is listed";
    listed += found;
  }
  EXPECT_GE(listed, 50) << "script classes found in the sources: " << classes.size();
  EXPECT_TRUE(natives.count("interact_lastinteracter"));
}

TEST(ActedReport, AReportPathTheGameCannotCreateStopsTheStart) {
  Test_CommandRun bad = Test_RunCommand(BakedDisc_Program("quickstep") + " --disc '" + BakedDisc() +
                                        "' --frames 1 --acted /nonexistent/dir/run.acted");
  EXPECT_EQ(2, bad.status);
  EXPECT_NE(std::string::npos, bad.output.find("--acted: cannot create")) << bad.output;
}

}  // namespace
