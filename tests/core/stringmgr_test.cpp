// Localised strings: the text form's lines and tokens, the binary form
// (written by the baker's library), replacement across files, malformed
// files, the 16-bit conversion and an allocation-failure sweep.

#include "core/stringmgr.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/brixheap.h"
#include "core/crc32.h"
#include "heaptest.h"
#include "tests/support/allocsweep.h"
#include "tools/bakelib/dataset_writer.h"

namespace {

u32 H(const char* name) { return Keystone::Crc32(name).Value(); }

class StringMgrTest : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    mgr = new StringMgr(16, 20);
  }
  void TearDown() override {
    delete mgr;
    HeapTest::TearDown();
  }

  int Parse(const std::string& text) { return mgr->ParseStrings2Mem(text.data(), (u32)text.size()); }
  int Load(const bake::Bytes& bytes) { return mgr->LoadStrings2Mem(bytes.data(), (u32)bytes.size()); }
  std::string Get(const char* name) { return mgr->GetString(H(name)); }

  StringMgr* mgr = nullptr;
};

TEST_F(StringMgrTest, ParseStringExpandsTokens) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"Press TXT_BUT_CONFIRM.", "Press \x01."},
      {"TXT_BUT_UP_RIGHT", "\x13"},
      {"TXT_BUT_UP", "\x12"},
      {"TXT_BUT_UP_LEFTTXT_BUT_DOWN_LEFT TXT_BUT_DOWN_RIGHT TXT_BUT_DOWN", "\x11\x17 \x15 \x16"},
      {"TXT_BUT_CROSS TXT_BUT_SQUARE TXT_BUT_CANCEL TXT_BUT_TRIANGLE TXT_BUT_CIRCLE", "\x01 \x02 \x02 \x03 \x04"},
      {"TXT_BUT_LEFT TXT_BUT_RIGHT TXT_BUT_OFF TXT_BUT_ON", "\x10 \x14 \x18 \x19"},
      {"TXT_BUT_L1TXT_BUT_L2TXT_BUT_R1TXT_BUT_R2", "\x1a\x1b\x1c\x1d"},
      {"TXT_FOO bar", "TXT_FOO bar"},
      {"TXT_FOOTXT_BUT_UP x", "TXT_FOOTXT_BUT_UP x"},  // one word, kept whole
      {"a TXT_ b", "a TXT_ b"},
      {"txt_but_up", "txt_but_up"},          // tokens are case-sensitive
      {"TXT_TITLENAME!", "TXT_TITLENAME!"},  // no title loaded yet
      {"", ""},
  };
  char out[64];
  for (const Case& c : cases) {
    mgr->ParseString(out, sizeof out, c.line);
    EXPECT_STREQ(out, c.expected) << c.line;
  }
  ASSERT_EQ(Parse("txt_titlename\nHero Tale\n"), 0);
  mgr->ParseString(out, sizeof out, "Play TXT_TITLENAME now");
  EXPECT_STREQ(out, "Play Hero Tale now");
  // Output is cut at its size, even inside an expansion.
  mgr->ParseString(out, 8, "Play TXT_TITLENAME now");
  EXPECT_STREQ(out, "Play He");
}

TEST_F(StringMgrTest, TextFormLines) {
  const char file[] =
      "# comment\r\n"
      "\r\n"
      "   MENU_Start\r\n"
      "\tStart TXT_BUT_CONFIRM\r\n"
      "blank_text\n"
      "   \t \n"
      "gap\n"
      "\n\r\n\n"
      "   after the gap\n"
      "hash_text\n"
      "# not a comment here\n"
      "zero\0zero text\0"
      "last_without_text\n";
  ASSERT_EQ(Parse(std::string(file, sizeof file - 1)), 0);
  EXPECT_EQ(Get("menu_start"), "Start \x01");
  EXPECT_EQ(mgr->GetString(H("MENU_Start")), Get("menu_start")) << "identifiers are lower-cased";
  EXPECT_EQ(Get("blank_text"), "");
  EXPECT_NE(mgr->GetString(H("blank_text")), mgr->GetString(H("unknown"))) << "stored, though empty";
  EXPECT_EQ(Get("gap"), "after the gap");
  EXPECT_EQ(Get("hash_text"), "# not a comment here");
  EXPECT_EQ(Get("zero"), "zero text");
  EXPECT_EQ(Get("last_without_text"), "");
  EXPECT_STREQ(mgr->GetString(0xDEADBEEF), "");
}

TEST_F(StringMgrTest, LongIdentifiersAndLines) {
  std::string longId(200, 'A');
  std::string longText(5000, 'x');
  ASSERT_EQ(Parse(longId + "\n" + longText + "\nnext\nok\n"), 0);
  std::string cut(StringMgr::MAX_IDENTIFIER, 'a');
  EXPECT_EQ(Get(cut.c_str()), std::string(StringMgr::MAX_LINE, 'x'));
  EXPECT_EQ(Get("next"), "ok") << "the rest of a long line is not a line of its own";
}

TEST_F(StringMgrTest, ByteOrderMarkIsRefused) {
  EXPECT_EQ(Parse(std::string("\xFF\xFEi\0d\0\n\0", 8)), 1);
  EXPECT_EQ(mgr->GetString(H("i")), mgr->GetString(0));
}

// A language file saved by another editor reads as its clean twin: a UTF-8
// mark at the start, blanks and tabs after an identifier, CRLF line ends;
// accented letters (Latin-1 or UTF-8) in a string stay as they are.
TEST_F(StringMgrTest, EditorFormsReadAsTheirCleanTwin) {
  const std::string clean =
      "# strings\ntxt_titlename\nQuickstep\nTXT_HUD_Health\nHealth %d%%\nlatin\nCaf\xE9\nutf8\n\xC3\xA9t\xC3\xA9\n";
  auto each = [](std::string s, const char* from, const char* to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += strlen(to)) s.replace(at, strlen(from), to);
    return s;
  };
  const std::string blanks =
      each(each(each(each(clean, "e\nQ", "e \t\nQ"), "h\nH", "h  \nH"), "n\nC", "n\t\nC"), "8\n", "8 \n");
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"a UTF-8 mark", "\xEF\xBB\xBF" + clean},
      {"blanks after the identifiers", blanks},
      {"CRLF line ends", each(clean, "\n", "\r\n")},
      {"all three", "\xEF\xBB\xBF" + each(blanks, "\n", "\r\n")},
  };
  const char* ids[] = {"txt_titlename", "txt_hud_health", "latin", "utf8"};
  ASSERT_EQ(Parse(clean), 0);
  std::vector<std::string> expected;
  for (const char* id : ids) expected.push_back(Get(id));
  EXPECT_EQ(expected[2], "Caf\xE9");
  EXPECT_EQ(expected[3], "\xC3\xA9t\xC3\xA9");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delete mgr;
    mgr = new StringMgr(16, 20);
    ASSERT_EQ(Parse(c.file), 0);
    for (size_t i = 0; i < std::size(ids); i++) EXPECT_EQ(expected[i], Get(ids[i])) << ids[i];
  }
}

// The text form takes what its reader takes: any byte in a line (a control
// byte in a text line, a Latin-1 letter in an identifier, whatever a comment
// holds) and an end-of-file mark (0x1A) at the end. It refuses UTF-16 and a
// file that begins with 0xFF, which a binary file damaged in its first bytes
// shows, by the byte at fault: whole, storing nothing.
TEST_F(StringMgrTest, TheTextFormTakesAnyLineAndRefusesOnlyItsFirstByte) {
  const bake::Bytes image = bake::StringFileImage({{H("a"), "alpha"}});
  const std::string binary(image.begin(), image.end());
  struct Case {
    std::string file;
    const char* id;        // null: refused
    std::string expected;  // the string of id
  } cases[] = {
      {"id\r\nCafe\r\n\x1A", "id", "Cafe"},
      {"id\nCafe\x1A\x1A", "id", "Cafe"},
      {"id\nCafe\n\x1A\r\n\x1A\n", "id", "Cafe"},
      {"id\ntext \x01 here\x1B\x7F\n", "id", "text \x01 here\x1B\x7F"},
      {"# strings \x02\x90\n\t id_\xC9t\xE9\ntext\n", "id_\xC9t\xE9", "text"},
      {"# strings\n\xFF\xFF_id\ntext\n", "\xFF\xFF_id", "text"},
      {"\xEF\xBB\xBF\xC9t\xE9\nsummer\n", "\xC9t\xE9", "summer"},
      {"# a\n\xEF\xBB\xBFid\ntext\n", "\xEF\xBB\xBFid", "text"},  // a mark after the start is no mark
      {"\xFF\xFEi\0d\0", nullptr, ""},
      {"\xFF"
       "id\ntext\n",
       nullptr, ""},
      {std::string(64, '\xFF') + binary.substr(4), nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.file));
    delete mgr;
    mgr = new StringMgr(16, 20);
    HostTextFault fault = {};
    EXPECT_EQ(c.id != nullptr, StringMgr::HostCheckText(c.file.data(), (u32)c.file.size(), &fault));
    EXPECT_EQ(c.id ? 0 : 1, Parse(c.file));
    if (c.id) {
      EXPECT_EQ(c.expected, Get(c.id));
      continue;
    }
    EXPECT_EQ(0u, fault.offset);
    EXPECT_EQ(1u, fault.line);
    EXPECT_EQ(0xFF, fault.byte);
    EXPECT_EQ(0u, mgr->Count()) << "a refused file stores nothing";
  }
}

TEST_F(StringMgrTest, BinaryFormAndReplacement) {
  ASSERT_EQ(Load(bake::StringFileImage({{H("a"), "first a"}, {H("b"), "only b"}, {H("a"), "second a"}})), 0);
  EXPECT_EQ(Get("a"), "second a");
  EXPECT_EQ(Get("b"), "only b");
  // A second language file replaces what it has and keeps the rest.
  ASSERT_EQ(Parse("A\nautre a\nc\nnouveau c\n"), 0);
  EXPECT_EQ(Get("a"), "autre a");
  EXPECT_EQ(Get("b"), "only b");
  EXPECT_EQ(Get("c"), "nouveau c");
}

TEST_F(StringMgrTest, MalformedBinaryFilesStoreNothing) {
  bake::Bytes good = bake::StringFileImage({{H("a"), "text a"}, {H("b"), "text b"}});
  struct Case {
    const char* what;
    bake::Bytes bytes;
  } cases[] = {
      {"wrong magic", bake::Bytes{0x1B, 0xAD, 0xBA, 0xBF}},
      {"too short for the magic", bake::Bytes{0x1B, 0xAD}},
      {"trailing byte",
       [&] {
         bake::Bytes b = good;
         b.push_back(0);
         return b;
       }()},
      {"length past the end",
       [&] {
         bake::Bytes b = good;
         b[4 + 4] = 0x7F;
         return b;
       }()},
      {"huge length",
       [&] {
         bake::Bytes b = good;
         WriteBE32(b.data() + 8, 0xFFFFFFF8);
         return b;
       }()},
  };
  OSHostSetReportEnabled(false);
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.bytes), 1) << c.what;
    EXPECT_EQ(Get("b"), "") << c.what;
  }
  // Every truncation inside a record is refused.
  const u32 endOfA = 4 + 8 + 7;
  for (u32 n = 0; n < good.size(); n++)
    if (n != 4 && n != endOfA) {
      EXPECT_EQ(mgr->LoadStrings2Mem(good.data(), n), 1) << n;
    }
  EXPECT_EQ(Get("b"), "");
  EXPECT_EQ(mgr->LoadStrings2Mem(good.data(), 4), 0) << "no records at all";

  bake::Bytes noZero = good;
  noZero[4 + 8 + 6] = 'Z';  // a's terminator
  ASSERT_EQ(Load(noZero), 0);
  EXPECT_EQ(Get("a"), "text aZ") << "a record without its zero keeps all its bytes";
}

TEST_F(StringMgrTest, FullTableKeepsReplacing) {
  std::string file;
  for (int i = 0; i < 25; i++) file += "id" + std::to_string(i) + "\ntext " + std::to_string(i) + "\n";
  ASSERT_EQ(Parse(file), 0);
  EXPECT_EQ(Get("id19"), "text 19");
  EXPECT_EQ(Get("id20"), "") << "20 ids at most";
  ASSERT_EQ(Parse("id3\nnew three\n"), 0);
  EXPECT_EQ(Get("id3"), "new three") << "a known id is still replaced";
}

TEST_F(StringMgrTest, UnicodeConversion) {
  ASSERT_EQ(Parse("fr\nCr\xE9"
                  "er TXT_BUT_CONFIRM\n"),
            0);
  unsigned short out[8];
  std::fill(std::begin(out), std::end(out), 0xAAAA);
  mgr->GetStringUnicode(H("fr"), out, 8);
  const unsigned short expected[] = {'C', 'r', 0xE9, 'e', 'r', ' ', 0x01, 0};
  EXPECT_TRUE(std::equal(out, out + 8, expected));
  std::fill(std::begin(out), std::end(out), 0xAAAA);
  mgr->GetStringUnicode(H("fr"), out, 4);
  EXPECT_EQ(out[2], 0xE9);
  EXPECT_EQ(out[3], 0) << "cut to n - 1 characters";
  EXPECT_EQ(out[4], 0xAAAA);
  mgr->GetStringUnicode(H("none"), out, 3);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 0) << "out[n - 1] is always 0";
  mgr->GetStringUnicode(H("fr"), out, 0);  // writes nothing
}

// Making the manager and loading both forms with the Nth allocation failing:
// strings are whole or absent, and nothing leaks inside or outside the
// manager's heap.
TEST_F(StringMgrTest, AllocationFailureSweep) {
  const bake::Bytes binary = bake::StringFileImage({{H("a"), "alpha"}, {H("b"), "beta"}});
  const std::string text = "c\ngamma\nd\ndelta TXT_BUT_UP\n";
  auto loadAll = [&](StringMgr* m) {
    m->LoadStrings2Mem(binary.data(), (u32)binary.size());
    m->ParseStrings2Mem(text.data(), (u32)text.size());
  };
  StringMgr* reference;
  {
    HeapScope in(heap);
    reference = new StringMgr(16, 20);
    loadAll(reference);
  }
  const u32 referenceUsed = Heap_Avail(reference->GetHeap(), 0);
  const u32 core2Avail = Heap_Avail(Mem_pCore2Heap, 0);
  const u32 heapAvail = Heap_Avail(heap, 0);
  OSHostSetReportEnabled(false);
  int n = Test_AllocSweep(
      [&] {
        HeapScope in(heap);
        StringMgr* m = new (std::nothrow) StringMgr(16, 20);
        if (m) loadAll(m);
        return m;
      },
      [&](int n, bool, StringMgr* m) {
        {
          HeapScope in(heap);
          if (m) {
            for (const char* id : {"a", "b", "c", "d"}) {
              std::string s = m->GetString(H(id));
              EXPECT_TRUE(s.empty() || s == reference->GetString(H(id))) << id;
            }
            if (m->GetHeap()) {
              EXPECT_TRUE(Heap_Check(m->GetHeap()));
              loadAll(m);  // replaces every string: failed stores left nothing behind
              if (m->GetString(H("a"))[0]) {
                EXPECT_EQ(Heap_Avail(m->GetHeap(), 0), referenceUsed) << n;
              }
            }
          }
          delete m;
        }
        ASSERT_EQ(Heap_Avail(heap, 0), heapAvail) << n;
        ASSERT_EQ(Heap_Avail(Mem_pCore2Heap, 0), core2Avail) << "leak after failure " << n;
      });
  EXPECT_GE(n, 7) << "manager, heap, table, pool and strings each failed once";
  {
    HeapScope in(heap);
    delete reference;
  }
  EXPECT_EQ(Heap_Avail(heap, 0), kSize);
}

}  // namespace
