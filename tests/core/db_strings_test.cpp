// The file database's localised strings: the seven language files, loading
// a language in text and binary form, a later language over an earlier one,
// the string-loaded script function, the 16-bit form, and the front end
// without a database.

#include <cstring>
#include <string>

#include "core/crc32.h"
#include "core/stringmgr.h"
#include "script/dscriptmgr.h"
#include "tests/core/db_fixture.h"
#include "tools/bakelib/dataset_writer.h"

namespace {

// Runs the localised string code end to end: the fixture puts two small language files on the
// disc, makes a database and registers the file names, then each test picks a language and runs
// frames until the load has finished. Lookups go by the CRC-32 of the id, so the tests hash names
// before asking. Script tests also create a VM, which has to outlive the database that holds its
// function. The last test uses no fixture and so meets no database.
u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

// Keeps a null result apart from an empty string, since building a std::string from null is
// undefined. With a database, an id not yet loaded gives "", not null.
std::string Get(const char* id) {
  const char* s = DB_GetString(H(id));
  return s ? s : "<null>";
}

class DBStringsTest : public DBFixture {
 protected:
  void SetUp() override {
    DBFixture::SetUp();
    // Mixes CRLF and LF, a # line, a blank line, an indented value and a mixed-case id. The tests
    // expect "Press \x01." under menu_start, so the indent is dropped and TXT_BUT_CONFIRM becomes
    // the single character 1.
    const char us[] = "# menu\r\nMENU_Start\r\n  Press TXT_BUT_CONFIRM.\r\n\r\nmenu_quit\nQuit\n";
    // The minus one leaves the literal's closing NUL out of the file.
    WriteDiscFile("global/scripts/wiistrus.txt", std::vector<u8>(us, us + sizeof us - 1));
    // The binary form carries hashed ids, not names. It leaves out menu_quit so a test can see
    // what becomes of an id only the first file has.
    WriteDiscFile("global/scripts/wiistrge.txt", bake::StringFileImage({{H("menu_start"), "Start (de)"}}));
    Mount();
    ASSERT_TRUE(NewDB(nullptr, nullptr));
    DB_RegisterLanguageFiles();
  }
  // Loading is asynchronous, so the strings can be read only after the frames have run, 100 at
  // most.
  void SetLanguage(TextLanguage_t lang) {
    DB_SetLanguage(lang);
    InHeap([] { return RunUntilDone(); });
  }
};

TEST_F(DBStringsTest, TheSevenLanguageFilesAreRegistered) {
  const char* expected[TEXTLANGUAGE_COUNT] = {"global/scripts/wiistrus.txt",
                                              "global/scripts/wiistrge.txt",
                                              "global/scripts/wiistrsp.txt",
                                              "global/scripts/wiistrfr.txt",
                                              "global/scripts/wiistrit.txt",
                                              "global/scripts/wiistrdu.txt",
                                              "",
                                              "",
                                              "",
                                              "",
                                              "global/scripts/wiistrjp.txt",
                                              ""};
  for (int lang = 0; lang < TEXTLANGUAGE_COUNT; lang++)
    EXPECT_STREQ(expected[lang], DB_pDB->languageFiles[lang]) << lang;

  // Language 6 has an empty name, while 12 and -1 fall just outside the twelve entries; none of
  // them may queue a load.
  DB_SetLanguage(6);  // no file
  DB_SetLanguage(12);
  DB_SetLanguage(-1);
  EXPECT_EQ(0, DB_Pending());

  OSHostSetReportEnabled(false);
  // DB_LANGUAGE_NAME_SIZE characters leave no room for the terminator, so this is the shortest
  // name that must be refused.
  DB_RegisterLanguageFile(7, std::string(DB_LANGUAGE_NAME_SIZE, 'n').c_str());
  DB_RegisterLanguageFile(12, "x.txt");
  EXPECT_STREQ("", DB_pDB->languageFiles[7]) << "a name that does not fit is refused, not cut";
}

TEST_F(DBStringsTest, LanguagesLoadInTextAndBinaryFormAndLaterOnesReplaceTheirIds) {
  EXPECT_EQ("", Get("menu_start"));
  SetLanguage(0);
  EXPECT_EQ("Press \x01.", Get("menu_start"));
  EXPECT_EQ("Quit", Get("menu_quit"));
  SetLanguage(1);
  EXPECT_EQ("Start (de)", Get("menu_start"));
  EXPECT_EQ("Quit", Get("menu_quit")) << "ids the later file lacks stay";
  EXPECT_EQ(0, DB_Pending());
  DB_Flush(0);
  EXPECT_EQ("Start (de)", Get("menu_start")) << "strings outlive flushes";
}

TEST_F(DBStringsTest, TheSixteenBitFormIsCutAndTerminated) {
  SetLanguage(0);
  unsigned short out[5];
  // Filling with 0xFF makes any entry left unwritten show up as 0xFFFF in the compare. Five
  // entries hold four characters of "Press" and the zero.
  memset(out, 0xFF, sizeof out);
  DB_GetStringUnicode(H("menu_start"), out, 5);
  const unsigned short expected[5] = {'P', 'r', 'e', 's', 0};
  EXPECT_EQ(0, memcmp(expected, out, sizeof out));
  DB_GetStringUnicode(H("nothing"), out, 5);
  EXPECT_EQ(0, out[0]);
}

int gCalls = 0;
bool gArgIsUserdataZero = false;
void OnStrings(int nArgs, int) {
  gCalls++;
  // The count is tested first, so the VM's arguments are read only when there is exactly one.
  gArgIsUserdataZero = nArgs == 1 && VM::IsUserdata(0) && VM::GetUserdata(0) == nullptr;
}

TEST_F(DBStringsTest, TheStringLoadedScriptFunctionFollowsEachFile) {
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  DScriptMgr::AddFunction("onstrings", -1, OnStrings, nullptr);
  VM::VMObject* fn = VM::GetFunction(VM::GetVar(H("onstrings")));
  ASSERT_TRUE(fn);
  gCalls = 0;
  DB_SetStringLoadedCB(fn);
  SetLanguage(0);
  SetLanguage(1);
  EXPECT_EQ(2, gCalls);
  EXPECT_TRUE(gArgIsUserdataZero);
  // Null clears the callback: the third load below leaves the count at 2.
  DB_SetStringLoadedCB(nullptr);
  SetLanguage(0);
  EXPECT_EQ(2, gCalls);
  // The database goes before the VM whose function it was given; TearDown's own DB_Delete then
  // finds none.
  DB_Delete();
  DScriptMgr::Destroy();
}

// A function held when the script manager is made again belongs to the old
// VM: the new VM's function in its slot is neither called nor unlocked.
TEST_F(DBStringsTest, TheStringLoadedFunctionOfAGoneVMIsDropped) {
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  DScriptMgr::AddFunction("onstrings", -1, OnStrings, nullptr);
  VM::VMObject* old = VM::GetFunction(VM::GetVar(H("onstrings")));
  DB_SetStringLoadedCB(old);
  DScriptMgr::Destroy();
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  DScriptMgr::AddFunction("onstrings", -1, OnStrings, nullptr);
  VM::VMObject* fresh = VM::GetFunction(VM::GetVar(H("onstrings")));
  // Without the same address the test would prove nothing, as a stale pointer could not be
  // mistaken for the new function.
  ASSERT_EQ(fresh, old) << "the new function takes the old one's slot";
  // Taken before the load and the delete, so an unlock by either would show as a lower count.
  const u16 locks = fresh->lockCount;
  gCalls = 0;
  SetLanguage(0);
  EXPECT_EQ(0, gCalls);
  DB_Delete();
  EXPECT_EQ(fresh->lockCount, locks);
  DScriptMgr::Destroy();
}

TEST(DBStringsFrontEnd, WithoutADatabaseNothingHappens) {
  ASSERT_EQ(nullptr, DB_pDB);
  EXPECT_EQ(nullptr, DB_GetString(H("menu_start")));
  // Starts non-zero so that the zero in out[0] must have been written by the call.
  unsigned short out[4] = {1, 2, 3, 4};
  DB_GetStringUnicode(1, out, 4);
  EXPECT_EQ(0, out[0]);
  DB_RegisterLanguageFiles();
  DB_SetLanguage(0);
  DB_SetStringLoadedCB(nullptr);
  EXPECT_EQ(0, DB_Pending());
}

}  // namespace
