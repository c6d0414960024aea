// The baker checks text files with the game's own readers: what it ships the
// game loads, and what the game would refuse it refuses at a line of the file.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/systemcnf.h"
#include "core/xmlparse.h"
#include "game/gameroot.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "sound/soundmgr.h"
#include "tests/support/systemcnf_rows.h"
#include "tests/support/testutil.h"
#include "tests/tools/bake_inprocess.h"
#include "ui/scrollcredits.h"

namespace bakereads {

void Write(const std::string& path, const std::string& text) {
  ASSERT_TRUE(Test_WriteFile(path, std::vector<u8>(text.begin(), text.end()))) << path;
}

std::string Source(const std::string& path) {
  const std::vector<u8> bytes = Test_ReadFile(Test_SourceDir() + "/disc/" + path);
  return std::string(bytes.begin(), bytes.end());
}

// Bakes one file on its own (manifest line "STEP FILE") in this process:
// the baker's exit status and output, and the baked bytes.
struct Baked {
  int status;
  std::string output;
  std::vector<u8> bytes;
};
Baked BakeOne(const std::string& step, const std::string& file, const std::string& text) {
  const std::string src = Test_TempDir("bake-reads-src"), out = Test_TempDir("bake-reads-out");
  Write(src + "/" + file, text);
  Write(src + "/manifest", step + " " + file + "\n");
  Test_CommandRun r = BakeInProcess(src, out);
  return {r.status, r.output, r.status == 0 ? Test_ReadFile(out + "/" + file) : std::vector<u8>()};
}

// The game's descriptor manager with its types, while it lives, and the
// sound manager its "sfxbanks" reader brings up: the baker brings up its
// own, so a bake runs with neither.
struct GameDescs {
  GameDescs() { ok = DescMgr::Create(1u << 20) && Game_HostRegisterDescTypes(); }
  ~GameDescs() {
    Keystone::Sound::SoundMgrSingleton::DestroySingleton();
    DescMgr::Destroy();
  }
  GameDescs(const GameDescs&) = delete;
  GameDescs& operator=(const GameDescs&) = delete;
  bool ok;
};

class BakeReads : public testing::Test {
 protected:
  // The game's descriptor handler on a text file: its text rule, then its
  // reader to the "</descriptors>" row.
  static bool GameLoads(const std::vector<u8>& bytes) {
    GameDescs game;
    EXPECT_TRUE(game.ok);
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
  {
    GameDescs game;
    ASSERT_TRUE(game.ok);
    for (u32 i = 0; const DescMgr::DescType* t = DescMgr::FindTypeAt(i); i++)
      if (t->parseXML) tags.push_back(t->tag);
  }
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
      if (std::string(c.what) == "clean") {
        EXPECT_EQ(0, baked.status) << baked.output;
      }
    }
  }
}

// An attribute is read as the game's reader walks it: a value in single
// quotes may hold blanks as one in double quotes does, so both bake, and
// the game reads the baked file as it reads the double-quoted one.
TEST_F(BakeReads, AttributesInEitherQuoteFormBakeAndReadAsTheGameReadsThem) {
  auto desc = [](const std::string& settings) {
    return "<descriptors>\n<scrollcredits name=\"sc\">\n<settings " + settings +
           "/>\n</scrollcredits>\n</descriptors>\n";
  };
  auto record = [](const std::vector<u8>& bytes) {
    GameDescs game;
    EXPECT_TRUE(game.ok);
    EXPECT_TRUE(DescMgr::AddXML(reinterpret_cast<const char*>(bytes.data()), (int)bytes.size(), 7));
    const void* sc = DescMgr::FindName("sc", (int)Keystone::Crc32("scrollcredits").Value());
    EXPECT_NE(sc, nullptr);
    std::vector<u8> out;
    if (sc) out.assign(static_cast<const u8*>(sc), static_cast<const u8*>(sc) + sizeof(ScrollCreditsDesc));
    DescMgr::Flush(7);
    return out;
  };
  const Baked reference = BakeOne("ship", "sc.ddf", desc("textcolor=\"255 128 0\" bgalpha=\"0.5\""));
  ASSERT_EQ(0, reference.status) << reference.output;
  const std::vector<u8> want = record(reference.bytes);
  ASSERT_EQ(want.size(), sizeof(ScrollCreditsDesc));
  ScrollCreditsDesc read;
  memcpy(&read, want.data(), sizeof read);
  EXPECT_EQ(read.textColor[0], 255.0f);
  EXPECT_EQ(read.textColor[1], 128.0f);
  EXPECT_EQ(read.bgAlpha, 0.5f);
  for (const char* settings : {"textcolor='255 128 0' bgalpha='0.5'", "TextColor = '255 128 0'  bgalpha=0.5",
                               "bgalpha='0.5' textcolor='255 128 0'", "textcolor=\"255 128 0\" bgalpha='0.5'"}) {
    SCOPED_TRACE(settings);
    const Baked baked = BakeOne("ship", "sc.ddf", desc(settings));
    ASSERT_EQ(0, baked.status) << baked.output;
    EXPECT_EQ(want, record(baked.bytes));
  }
  // A field the type lacks is still refused in either form.
  for (const char* settings : {"textcolour='255 128 0'", "textcolour=\"255 128 0\""}) {
    SCOPED_TRACE(settings);
    const Baked baked = BakeOne("ship", "sc.ddf", desc(settings));
    EXPECT_EQ(1, baked.status) << baked.output;
    EXPECT_NE(std::string::npos, baked.output.find("sc.ddf:3: 'scrollcredits' descriptor: unknown field 'textcolour'"))
        << baked.output;
  }
}

// A number field's text that holds fewer numbers than the field reads (a
// word, a vector short of its third), in a descriptor or an archetype, is
// refused at its line: the game's conversion reads the rest as 0. Numbers
// in any form the conversion takes bake.
TEST_F(BakeReads, ANumberFieldWithoutItsNumbersIsRefusedAtItsLine) {
  struct Case {
    const char* settings;
    const char* refused;  // null: it bakes
  };
  const Case cases[] = {
      {"bgalpha=\"0.5\" numlines=\"12\" textcolor=\"255 128 0\"", nullptr},
      {"bgalpha=\".5\" numlines=\"12.0\" textcolor=\"255 128 -0\"", nullptr},
      {"bgalpha=\"half\"", "'bgalpha' = half is not a number: the game reads what is not a number there as 0"},
      {"numlines=\"ten\"", "'numlines' = ten is not a whole number"},
      {"textcolor=\"255 128\"", "'textcolor' = 255 128 is not three numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const Baked baked = BakeOne("ship", "sc.ddf",
                                "<descriptors>\n<scrollcredits name=\"sc\">\n<settings " + std::string(c.settings) +
                                    "/>\n</scrollcredits>\n</descriptors>\n");
    if (!c.refused) {
      EXPECT_EQ(0, baked.status) << baked.output;
      continue;
    }
    EXPECT_EQ(1, baked.status) << baked.output;
    EXPECT_NE(std::string::npos, baked.output.find("sc.ddf:3: 'scrollcredits' descriptor 'sc': ")) << baked.output;
    EXPECT_NE(std::string::npos, baked.output.find(c.refused)) << baked.output;
  }
  // An archetype's number setting likewise.
  for (const char* value : {"1.5", "one"}) {
    SCOPED_TRACE(value);
    const Baked baked = BakeOne("ship", "a.at",
                                "<archetypes>\n<archetype name=\"a\">\n<component name=\"c\" type=\"cameraanimator\">\n"
                                "<float name=\"time\" value=\"" +
                                    std::string(value) + "\"/>\n</component>\n</archetype>\n</archetypes>\n");
    if (value[0] == '1') {
      EXPECT_EQ(0, baked.status) << baked.output;
      continue;
    }
    EXPECT_EQ(1, baked.status) << baked.output;
    EXPECT_NE(std::string::npos, baked.output.find("a.at:4: archetype 'a', component 'c': field 'time' = one is not a "
                                                   "number"))
        << baked.output;
  }
}

// Every angle field of every type read by a field table: its range's ends
// as a file writes them (degrees) bake, and a hundredth of a degree past
// either end is refused giving the range in degrees. The game's clamp keeps
// the same ends: what bakes is read unchanged.
TEST_F(BakeReads, EachAngleFieldsEndsBakeAndJustPastThemIsRefusedInDegrees) {
  auto lower = [](std::string t) {
    for (char& c : t) c = (char)tolower((unsigned char)c);
    return t;
  };
  auto number = [](double v) {
    char text[32];
    snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  // The types' angle fields, their tables the game's own (static).
  struct Field {
    std::string tag;
    u32 type;
    const DescriptorEntry *group, *e;
  };
  std::vector<Field> angles;
  {
    GameDescs game;
    ASSERT_TRUE(game.ok);
    for (u32 i = 0; const DescMgr::DescType* t = DescMgr::FindTypeAt(i); i++) {
      if (t->parseXML || !t->fields) continue;
      const DescriptorEntry* group = nullptr;
      for (int f = 0; f < t->fieldCount; f++) {
        const DescriptorEntry* e = &t->fields[f];
        if (e->type == DESC_GROUP) group = e;
        const bool angle = e->type == DESC_ANGLE, cosine = e->type == DESC_COSANGLE || e->type == DESC_COSHALFANGLE;
        if (group && !group->select && (angle || cosine) && Desc_HasRange(e))
          angles.push_back({t->tag, t->type, group, e});
      }
    }
  }
  int fields = 0;
  for (const Field& field : angles) {
    const std::string& tag = field.tag;
    const DescriptorEntry *group = field.group, *e = field.e;
    const bool angle = e->type == DESC_ANGLE;
    SCOPED_TRACE(tag + " " + group->tag.get() + " " + e->tag.get());
    double lo, hi;
    if (angle) {
      lo = std::round(e->minimum / DESC_DEGREES_TO_RADIANS * 1000.0) / 1000.0;
      hi = std::round(e->maximum / DESC_DEGREES_TO_RADIANS * 1000.0) / 1000.0;
    } else {
      ASSERT_EQ(e->maximum, 1.0f) << "a cosine range that holds the angle 0";
      hi = (e->type == DESC_COSHALFANGLE ? 2.0 : 1.0) * std::acos((double)e->minimum) * 180.0 / M_PI;
      hi = std::round(hi * 1000.0) / 1000.0;
      lo = -hi;
    }
    const std::string range = number(lo) + ".." + number(hi) + " degrees";
    auto text = [&](double degrees) {
      return "<descriptors>\n<" + tag + " name=\"hero\">\n<" + group->tag.get() + " " + e->tag.get() + "=\"" +
             number(degrees) + "\"/>\n</" + tag + ">\n</descriptors>\n";
    };
    for (double end : {lo, hi}) {
      const Baked at = BakeOne("ship", "d.ddf", text(end));
      EXPECT_EQ(0, at.status) << at.output;
      const double past = end + (end == lo ? -0.01 : 0.01);
      const Baked beyond = BakeOne("ship", "d.ddf", text(past));
      EXPECT_EQ(1, beyond.status) << beyond.output;
      const std::string want = "d.ddf:3: '" + lower(tag) + "' descriptor 'hero': '" + lower(e->tag.get()) +
                               "' = " + number(past) + " is outside its range " + range;
      EXPECT_NE(std::string::npos, beyond.output.find(want)) << want << "\n" << beyond.output;
      // The game reads the end as written, without a clamp.
      if (at.status == 0) {
        GameDescs game;
        ASSERT_TRUE(game.ok);
        std::vector<u8> raw(at.bytes);
        OSHostSetReportEnabled(false);
        DescMgr::AddXML(reinterpret_cast<const char*>(raw.data()), (int)raw.size(), 7);
        OSHostSetReportEnabled(true);
        const u8* read = static_cast<const u8*>(DescMgr::FindName("hero", (int)field.type));
        ASSERT_NE(read, nullptr);
        f32 stored;
        memcpy(&stored, read + e->offset + (group->strideOrLength ? group->offset : 0), 4);
        if (angle) {
          EXPECT_EQ(stored, (f32)end * DESC_DEGREES_TO_RADIANS);
        }
        DescMgr::Flush(7);
      }
    }
    fields++;
  }
  EXPECT_GE(fields, 10) << "the angle fields of the game's types";
}

// Rows pair by their whole names, however long: a row of 70 characters
// closed correctly ahead of a row left open does not take the blame.
TEST(BakeReadsDisc, ALongRowClosedCorrectlyIsNotBlamedForAnOpenOne) {
  const std::string longTag(70, 'l');
  const Baked open = BakeOne("ship", "fx.ddf",
                             "<descriptors>\n<nosuchtype name=\"x\">\n<" + longTag + " a=\"1\">\n</" + longTag +
                                 ">\n<open b=\"2\">\n</nosuchtype>\n</descriptors>\n");
  EXPECT_EQ(1, open.status) << open.output;
  EXPECT_NE(std::string::npos, open.output.find("fx.ddf:5: '<open>' is not closed: '</nosuchtype>' on line 6"))
      << open.output;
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
// any kind (the file layer's rule, which the start-up check keeps for
// SYSTEM.CNF). Every other SYSTEM.CNF, whatever its bytes, bakes as it
// stands and reads as the game reads it.
TEST(BakeReadsDisc, AnEmptyFileIsRefusedAndEverySystemCnfShips) {
  const struct {
    const char* file;
    std::string text;
    const char* message;  // null: baked
  } rows[] = {
      {"s.ds", "", "s.ds: the file is empty"},
      {"credits.cre", "", "credits.cre: the file is empty"},
      {"SYSTEM.CNF", "", "SYSTEM.CNF: the file is empty"},
      {"SYSTEM.CNF", Source("SYSTEM.CNF"), nullptr},
      {"SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_123.45;1\nVMODE = anything\n", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.file) + ": " + r.text);
    const Baked baked = BakeOne("ship", r.file, r.text);
    EXPECT_EQ(r.message ? 1 : 0, baked.status) << baked.output;
    if (r.message) {
      EXPECT_NE(std::string::npos, baked.output.find(r.message)) << baked.output;
    }
  }
  for (const SystemCnfRow& r : kSystemCnfRows) {
    SCOPED_TRACE(r.what);
    const Baked baked = BakeOne("ship", "SYSTEM.CNF", r.text);
    EXPECT_EQ(0, baked.status) << baked.output;
    EXPECT_EQ(std::string(r.text), std::string(baked.bytes.begin(), baked.bytes.end())) << "shipped as it stands";
    std::vector<char> text(baked.bytes.begin(), baked.bytes.end());
    text.push_back(0);  // the loader's byte past the end
    SystemCnf cnf;
    SystemCnf_Init(&cnf);
    SystemCnf_Parse(&cnf, text.data(), (u32)text.size() - 1);
    EXPECT_STREQ(cnf.productName, r.productName);
    EXPECT_STREQ(cnf.videoMode, r.videoMode);
  }
}

}  // namespace bakereads

// A script source in an editor's other forms (a UTF-8 mark, CRLF line ends,
// an end-of-file mark) bakes to the bytes its plain form bakes to: the four
// sample scripts the baker compiles (they name an alias), each baked in
// every form in one bake.
TEST(BakeReadsDisc, ScriptSourcesInEveryTextFormBakeAlike) {
  const char* const kScripts[] = {"levels/m02/m02.ds", "global/scripts/aienemy.ds", "global/scripts/frontend.ds",
                                  "global/scripts/utiistat.ds"};
  const struct {
    const char* suffix;
    std::string (*form)(const std::string&);
  } kForms[] = {
      {"plain", [](const std::string& s) { return s; }},
      {"mark", [](const std::string& s) { return "\xEF\xBB\xBF" + s; }},
      {"crlf", [](const std::string& s) { return std::regex_replace(s, std::regex("\n"), "\r\n"); }},
      {"eof", [](const std::string& s) { return s + "\x1A"; }},
      {"all",
       [](const std::string& s) { return "\xEF\xBB\xBF" + std::regex_replace(s, std::regex("\n"), "\r\n") + "\x1A"; }},
  };
  const std::string src = Test_TempDir("bake-forms-src"), out = Test_TempDir("bake-forms-out");
  bakereads::Write(src + "/aliases", bakereads::Source("aliases"));
  std::string manifest = "ship";
  for (size_t i = 0; i < std::size(kScripts); i++)
    for (const auto& f : kForms) {
      const std::string name = "s" + std::to_string(i) + "_" + f.suffix + ".ds";
      bakereads::Write(src + "/" + name, f.form(bakereads::Source(kScripts[i])));
      manifest += " " + name;
    }
  bakereads::Write(src + "/manifest", manifest + "\n");
  const Test_CommandRun r = BakeInProcess(src, out);
  ASSERT_EQ(r.status, 0) << r.output;
  for (size_t i = 0; i < std::size(kScripts); i++) {
    SCOPED_TRACE(kScripts[i]);
    const std::string stem = out + "/s" + std::to_string(i) + "_";
    const std::vector<u8> plain = Test_ReadFile(stem + "plain.ds");
    ASSERT_GE(plain.size(), 4u);
    EXPECT_EQ(ReadBE32(plain.data()), DScriptMgr::IMAGE_MAGIC) << "compiled, as the disc ships it";
    for (const auto& f : kForms) EXPECT_TRUE(Test_ReadFile(stem + f.suffix + ".ds") == plain) << f.suffix;
  }
}
