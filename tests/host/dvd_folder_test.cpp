// The check of a disc image folder before the game starts: what is missing
// is named; a SYSTEM.CNF is taken whatever its bytes, unless it is empty.

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "host/dvd.h"
#include "tests/support/systemcnf_rows.h"
#include "tests/support/testutil.h"

namespace {

constexpr const char* kGoodCnf = "BOOT2 = cdrom0:\\SLUS_123.45;1\r\nVMODE = NTSC\r\n";

// A disc folder with these files (path, contents); a null contents makes a
// folder.
std::string MakeDisc(const char* name, std::vector<std::pair<std::string, const char*>> files) {
  std::string dir = Test_TempDir(name);
  for (auto& [path, text] : files) {
    std::string full = dir + "/" + path;
    for (size_t at = full.find('/', dir.size() + 1); at != std::string::npos; at = full.find('/', at + 1))
      mkdir(full.substr(0, at).c_str(), 0777);
    if (text) {
      std::ofstream(full, std::ios::binary) << text;
    } else {
      mkdir(full.c_str(), 0777);
    }
  }
  return dir;
}

TEST(DVDHostCheckDiscFolder, AcceptsABakedDiscWhateverTheCase) {
  std::string err;
  EXPECT_TRUE(DVDHostCheckDiscFolder(MakeDisc("disc_ok", {{"SYSTEM.CNF", kGoodCnf}, {"global/global.wii", "x"}}).c_str(),
                                     &err))
      << err;
  EXPECT_TRUE(DVDHostCheckDiscFolder(
      MakeDisc("disc_lower", {{"system.cnf", "boot2=cdrom0:\\slps_000.01\nvmode=pal"}, {"Global/GLOBAL.WII", "x"}})
          .c_str(),
      &err))
      << err;
}

// Any bytes are taken, as the game reads any bytes (the keys where they
// stand, its defaults for what is lacking).
TEST(DVDHostCheckDiscFolder, TakesEverySystemCnfThatIsNotEmpty) {
  const char* more[] = {"BOOT2 = cdrom0:\\SLU", "BOOT2 = cdrom0:\\SLUS_12.345;1\nVMODE = SECAM\n",
                        "VMODE = PAL\nBOOT2 = cdrom0:\\SLUS_123.45;1\nVMODE = NTSC\n", "\xEF\xBB\xBFvmode=pal\t\n"};
  std::vector<const char*> texts(std::begin(more), std::end(more));
  for (const SystemCnfRow& r : kSystemCnfRows) texts.push_back(r.text);
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string err;
    EXPECT_TRUE(DVDHostCheckDiscFolder(MakeDisc("disc_cnf_text", {{"SYSTEM.CNF", text}, {"global/global.wii", "x"}}).c_str(),
                                       &err))
        << err;
  }
}

TEST(DVDHostCheckDiscFolder, NamesWhatIsMissingOrTheBadLine) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, const char*>> files;
    const char* message;
  } cases[] = {
      {"disc_empty", {}, "is empty"},
      {"disc_source", {{"manifest", "ship x\n"}, {"SYSTEM.CNF", kGoodCnf}}, "holds the disc's sources"},
      {"disc_nocnf", {{"global/global.wii", "x"}}, "has no SYSTEM.CNF"},
      {"disc_cnfdir", {{"SYSTEM.CNF", nullptr}, {"global/global.wii", "x"}}, "has no SYSTEM.CNF"},
      {"disc_noglobal", {{"SYSTEM.CNF", kGoodCnf}}, "has no global/global.wii"},
      {"disc_cnf_empty", {{"SYSTEM.CNF", ""}, {"global/global.wii", "x"}}, "SYSTEM.CNF is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_FALSE(DVDHostCheckDiscFolder(MakeDisc(c.name, c.files).c_str(), &err));
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
  }
  std::string err;
  EXPECT_FALSE(DVDHostCheckDiscFolder("/nonexistent/disc", &err));
  EXPECT_NE(std::string::npos, err.find("cannot read the disc folder /nonexistent/disc")) << err;
}

}  // namespace
