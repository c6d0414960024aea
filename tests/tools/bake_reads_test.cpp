// The baker checks text files with the game's own readers: what it ships the
// game loads, and what the game would refuse it refuses at a line of the file.

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "core/xmlparse.h"
#include "game/gameroot.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace bakereads {

Test_CommandRun Bake(const std::string& src, const std::string& out) {
  return Test_RunCommand(BakedDisc_Program("bake") + " disc '" + src + "' '" + out + "'");
}

void Write(const std::string& path, const std::string& text) {
  ASSERT_TRUE(Test_WriteFile(path, std::vector<u8>(text.begin(), text.end()))) << path;
}

std::string Source(const std::string& path) {
  const std::vector<u8> bytes = Test_ReadFile(Test_SourceDir() + "/disc/" + path);
  return std::string(bytes.begin(), bytes.end());
}

// Bakes one file on its own (manifest line "STEP FILE"): the baker's exit
// status and output, and the baked bytes.
struct Baked {
  int status;
  std::string output;
  std::vector<u8> bytes;
};
Baked BakeOne(const std::string& step, const std::string& file, const std::string& text) {
  const std::string src = Test_TempDir("bake-reads-src"), out = Test_TempDir("bake-reads-out");
  Write(src + "/" + file, text);
  Write(src + "/manifest", step + " " + file + "\n");
  Test_CommandRun r = Bake(src, out);
  return {r.status, r.output, r.status == 0 ? Test_ReadFile(out + "/" + file) : std::vector<u8>()};
}

class BakeReads : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DescMgr::Create(1u << 20));
    ASSERT_TRUE(Game_HostRegisterDescTypes());
  }
  void TearDown() override { DescMgr::Destroy(); }
  // The game's descriptor handler on a text file: its text rule, then its
  // reader to the "</descriptors>" row.
  static bool GameLoads(const std::vector<u8>& bytes) {
    const char* text = reinterpret_cast<const char*>(bytes.data());
    bool loaded = XML_HostIsText(text, (int)bytes.size()) && DescMgr::AddXML(text, (int)bytes.size(), 7);
    DescMgr::Flush(7);
    return loaded;
  }
};

// Every type read by its own reader, and a type the game does not know,
// with a row left open, an attribute broken, an inner row unclosed, the
// descriptor's own row left open and closed by another name: each refused
// at a line of the file, or baked and then loaded; never baked and refused.
TEST_F(BakeReads, RowsLeftOpenInEveryOwnReaderTypeAreRefusedAtTheirLineOrLoad) {
  // A row each type's reader takes (the sample disc's own), else a plain one.
  const std::map<std::string, std::string> kRows = {
      {"sfxbanks", "<sfxbank file=\"sample\" folder_wii=\"sound\"/>"},
      {"sounds", "<group name=\"sfx\">\n<sound name=\"beep\" id=\"1\" swpgroupid=\"0\" prjid=\"sample\"/>\n</group>"},
      {"character", "<skin name=\"walker_blue\" group=\"0\" billboard=\"walker_bb\"/>"},
      {"font", "<char id=\"1\" st=\"0 0.25 0 0.25\"/>"},
      {"animtable", "<set move=\"idle\" anim=\"walker_idle\" blendtime=\"6\"/>"},
      {"characterblendmask", "<mask bone=\"spine\" value=\"1\"/>"},
      {"halodesc", "<settings texture=\"pg_glow\" color=\"255 200 120 255\" radius=\"1.2\"/>"},
  };
  std::vector<std::string> tags;
  for (u32 i = 0; const DescMgr::DescType* t = DescMgr::FindTypeAt(i); i++)
    if (t->parseXML) tags.push_back(t->tag);
  ASSERT_GE(tags.size(), kRows.size());
  tags.push_back("nosuchtype");
  const std::regex atALine(R"(fx\.ddf:[1-9][0-9]*: )");
  for (const std::string& tag : tags) {
    auto row = kRows.find(tag);
    const std::string inner = row != kRows.end() ? row->second : "<row a=\"1\"/>";
    const std::string first = inner.substr(0, inner.find('\n'));  // a row that closes itself
    const std::string open = "<" + tag + " name=\"x\">\n";
    const std::string clean = "<descriptors>\n" + open + inner + "\n</" + tag + ">\n</descriptors>\n";
    auto with = [&](const std::string& from, const std::string& to) {
      std::string s = clean;
      s.replace(s.find(from), from.size(), to);
      return s;
    };
    const std::string leftOpen = first.substr(0, first.size() - 2) + ">";
    const std::string lastQuote = first.substr(0, first.rfind('"')) + first.substr(first.rfind('"') + 1);
    const struct {
      const char* what;
      std::string text;
    } cases[] = {
        {"clean", clean},
        {"a row left open", with(first, leftOpen)},
        {"an attribute broken", with(first, lastQuote)},
        {"an inner row unclosed",
         with(first, leftOpen + "\n<inner b=\"2\">\n</" + first.substr(1, first.find(' ') - 1) + ">")},
        {"the descriptor's row left open", with("</" + tag + ">\n", "")},
        {"the descriptor closed by another name", with("</" + tag + ">", "</" + tag + "s>")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(tag + ": " + c.what + "\n" + c.text);
      const Baked baked = BakeOne("ship", "fx.ddf", c.text);
      if (baked.status == 0) {
        EXPECT_TRUE(GameLoads(baked.bytes)) << "baked, then refused by the game\n" << baked.output;
      } else {
        EXPECT_EQ(1, baked.status) << baked.output;
        EXPECT_TRUE(std::regex_search(baked.output, atALine)) << baked.output;
        EXPECT_FALSE(GameLoads(std::vector<u8>(c.text.begin(), c.text.end()))) << "refused, though the game loads it\n"
                                                                               << baked.output;
      }
      if (std::string(c.what) == "clean") EXPECT_EQ(0, baked.status) << baked.output;
    }
  }
}

// The sample disc's own files, edited as a modder would: a row left open is
// refused naming the file and the row's line.
TEST(BakeReadsDisc, TheSampleDiscsFilesWithARowLeftOpenAreRefusedAtItsLine) {
  const struct {
    const char* file;
    const char* from;
    const char* to;
    const char* message;
  } edits[] = {
      {"global/scripts/halo.ddf", "radius=\"1.2\"/>", "radius=\"1.2\">",
       "'<settings>' is not closed: '</halodesc>' on line"},
      {"global/scripts/player.ddf", "<set move=\"spawn\" anim=\"walker_idle\"/>",
       "<set move=\"spawn\" anim=\"walker_idle\">", "'<set>' is not closed: '</animtable>' on line"},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.file);
    std::string text = Source(e.file);
    const size_t at = text.find(e.from);
    ASSERT_NE(std::string::npos, at);
    text.replace(at, strlen(e.from), e.to);
    const size_t row = text.rfind('<', at);  // the line the edited row starts on
    const int line = 1 + (int)std::count(text.begin(), text.begin() + (long)row, '\n');
    const std::string name = std::string(e.file).substr(std::string(e.file).rfind('/') + 1);
    const Baked baked = BakeOne("ship", name, text);
    EXPECT_EQ(1, baked.status) << baked.output;
    EXPECT_NE(std::string::npos, baked.output.find(name + ":" + std::to_string(line) + ": " + e.message))
        << baked.output;
  }
}

// A language file after which the game would hold no string is refused;
// one string is enough.
TEST(BakeReadsDisc, ALanguageFileWithoutAStringIsRefused) {
  for (const char* file : {"wiistrus.txt", "wiistrge.txt"}) {
    const std::string real = Source(std::string("global/scripts/") + file);
    for (const char* text : {"", "# only comments\n# and more\n", "\n\n  \n\t\n", "\xEF\xBB\xBF\r\n"}) {
      SCOPED_TRACE(std::string(file) + ": '" + text + "'");
      const Baked baked = BakeOne("strings", file, text);
      EXPECT_EQ(1, baked.status) << baked.output;
      EXPECT_NE(std::string::npos, baked.output.find(std::string(file) + ": the file holds no string")) << baked.output;
    }
    EXPECT_EQ(0, BakeOne("strings", file, "txt_a\nA\n").status);
    EXPECT_EQ(0, BakeOne("strings", file, real).status);
  }
}

// Files the game refuses before any reader of their own: an empty file of
// any kind (the file layer's rule), and a SYSTEM.CNF the start-up check
// refuses.
TEST(BakeReadsDisc, AnEmptyFileAndABrokenSystemCnfAreRefused) {
  const struct {
    const char* file;
    std::string text;
    const char* message;  // null: baked
  } rows[] = {
      {"s.ds", "", "s.ds: the file is empty"},
      {"credits.cre", "", "credits.cre: the file is empty"},
      {"SYSTEM.CNF", Source("SYSTEM.CNF"), nullptr},
      {"SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_123.45;1\n", "SYSTEM.CNF: no VMODE line"},
      {"SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_123.45;1\nVMODE = SECAM\n", "SYSTEM.CNF:2: VMODE is neither NTSC nor PAL"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.file) + ": " + r.text);
    const Baked baked = BakeOne("ship", r.file, r.text);
    EXPECT_EQ(r.message ? 1 : 0, baked.status) << baked.output;
    if (r.message) EXPECT_NE(std::string::npos, baked.output.find(r.message)) << baked.output;
  }
}

}  // namespace bakereads
