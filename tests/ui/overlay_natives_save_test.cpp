// The overlay's save, profile, table-file and option natives over a real
// GameState: slot numbering and its limits, a new profile's calls, the
// table image GameState builds and accepts, the profile-name list, the
// option and language forwarding, and the completion function's lifetime.

#include <cstring>
#include <filesystem>

#include "components/descmgr.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/hostnames.h"
#include "core/input.h"
#include "core/stringmgr.h"
#include "game/gamestate.h"
#include "game/mcmgr_wii.h"
#include "game/savegame_wii.h"
#include "game/savegamehdr.h"
#include "host/ax.h"
#include "host/nand.h"
#include "host/sc.h"
#include "script/datahandlers.h"
#include "script/dscriptmgr.h"
#include "sound/soundmgr.h"
#include "tests/support/testutil.h"
#include "tests/ui/overlay_gamestate_fixture.h"

namespace {

class SaveNativesTest : public OverlayGameStateTest {
 protected:
  void SetUp() override {
    OverlayGameStateTest::SetUp();
    ASSERT_TRUE(
        Script("function done(ok) if ok then result = 1 else result = 0 end calls = calls + 1 end\n"
               "function save(size) overlay:savetable(\"options\", \"ann\", 'opts', size, done) end\n"
               "function load(size) overlay:loadtable(\"options\", 'opts', size, done) end\n"
               "function opt(k) if opts == nil then return -1 end return opts[k] end\n"));
    SetGlobal("calls", 0);
    SetGlobal("result", -1);
  }
  // Runs one line of script and returns its result.
  static VM::VarType Eval(const std::string& expr) {
    static int n = 0;
    const std::string fn = "eval" + std::to_string(++n);
    EXPECT_TRUE(Script("function " + fn + "() return " + expr + " end\n")) << expr;
    return Call(fn.c_str());
  }
  static void Run(const std::string& stmt) {
    static int n = 0;
    const std::string fn = "run" + std::to_string(++n);
    ASSERT_TRUE(Script("function " + fn + "() " + stmt + " end\n")) << stmt;
    Call(fn.c_str());
  }
  static SaveGameHdr* Headers() { return const_cast<SaveGameHdr*>(McMgr_WiiSingleton::Instance().GetHeaders()); }
  // The table image GameState would write now.
  static std::vector<u8> TableImage() {
    const int size = GameState::TableDataSizeof();
    std::vector<u8> image(size > 0 ? (size_t)size : 0);
    if (size > 0) GameState::GetTableData(image.data());
    return image;
  }
};

TEST_F(SaveNativesTest, SlotsCountFromOneAndOutsideSlotsAnswerNothing) {
  SaveGameHdr* h = Headers();
  h[0].inUse = 1;
  snprintf(h[0].profile, sizeof h[0].profile, "first");
  h[1].inUse = 0;  // a name without use reads as no save
  snprintf(h[1].profile, sizeof h[1].profile, "stale");
  h[2].inUse = 1;
  h[2].nameId = 0x1234;

  EXPECT_EQ(NumOf(Eval("overlay:numsavegames()")), 4.0f);
  const VM::VarType name = Eval("overlay:getsavename(1)");
  ASSERT_EQ(name.type, VM::T_STRING);
  EXPECT_STREQ(VM::GetStringText(VM::ObjectOf(&name)), "first");
  EXPECT_EQ(Eval("overlay:getsavename(2)").type, VM::T_NIL);
  EXPECT_EQ(Eval("overlay:issaveused(1)").value, 1u);
  EXPECT_EQ(Eval("overlay:issaveused(2)").value, 0u);
  EXPECT_EQ(Eval("overlay:isgamesaved(3)").value, 1u);
  EXPECT_EQ(Eval("overlay:isgamesaved(2)").value, 0u);

  for (const char* s : {"0", "5", "-1", "0.5"}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Eval(std::string("overlay:getsavename(") + s + ")").type, VM::T_NIL);
    EXPECT_EQ(Eval(std::string("overlay:getsavedescid(") + s + ")").type, VM::T_NIL);
    const VM::VarType used = Eval(std::string("overlay:issaveused(") + s + ")");
    EXPECT_TRUE(used.type == VM::T_NIL || used.value == 0);
    EXPECT_EQ(Eval(std::string("overlay:setnewsave(") + s + ", \"x\")").value, 0u);
    Run(std::string("overlay:deletesave(") + s + ")");
    EXPECT_EQ(GS()->PendingRequest(), 0u);
  }
  EXPECT_STREQ(GS()->GetDefaultSaveString(), "_default") << "a refused new save changes nothing";
  EXPECT_EQ(Eval("overlay:getsavename(\"1\")").type, VM::T_NIL);

  // "setdefaultsaveindex" takes GameState's own numbering.
  Run("overlay:setdefaultsaveindex(1)");
  EXPECT_EQ(GS()->GetCurrentSaveIndex(), 1);
  Run("overlay:setdefaultsaveindex(7)");
  EXPECT_EQ(GS()->GetCurrentSaveIndex(), 1);

  // Deleting: a used slot is asked for, an unused one or a boolean is not.
  Run("overlay:deletesave(2)");
  EXPECT_EQ(GS()->PendingRequest(), 0u);
  Run("overlay:deletesave(true)");
  EXPECT_EQ(GS()->PendingRequest(), 0u);
  Run("overlay:deletesave(1)");
  EXPECT_EQ(GS()->HostTakeRequest(), 10u);
  Run("overlay:deletesave(\"options\")");
  EXPECT_EQ(GS()->HostTakeRequest(), 11u);
  EXPECT_STREQ(GS()->GetTableSaveGameName(), "options");
}

TEST_F(SaveNativesTest, ANewSaveStartsAFreshProfile) {
  GS()->VolumeBgmSet(0.2f);
  GS()->CommitOptions();
  GS()->SetSaveGameName(77);
  Run("missionmgr = { save = { is_started = true, level = 3 } }");
  const VM::VarType ok = Eval("overlay:setnewsave(2, \"ann\")");
  ASSERT_EQ(ok.type, VM::T_BOOLEAN);
  EXPECT_EQ(ok.value != 0, GS()->IsSaveStatusOK());
  EXPECT_EQ(Eval("missionmgr.save.is_started").type, VM::T_NIL);
  EXPECT_EQ(NumOf(Eval("missionmgr.save.level")), 3.0f);
  EXPECT_STREQ(GS()->GetDefaultSaveString(), "ann");
  EXPECT_EQ(GS()->GetCurrentSaveIndex(), 1);
  EXPECT_EQ(GS()->HostTakeRequest(), 2u) << "a save that asks";
  // The header was flushed, the options flushed to their defaults before the commit.
  EXPECT_EQ(Eval("overlay:isdefaultname(\"ann\")").value, 1u);
  EXPECT_FLOAT_EQ(GameOptions_VolumeBgm(GS()->CommittedOptions()), 0.75f);

  // Without the mission manager's tables the step is skipped.
  Run("missionmgr = nil");
  EXPECT_EQ(Eval("overlay:setnewsave(3, \"bob\")").type, VM::T_BOOLEAN);
  EXPECT_EQ(GS()->HostTakeRequest(), 2u);
  Run("missionmgr = { }");
  EXPECT_EQ(Eval("overlay:setnewsave(4, \"cy\")").type, VM::T_BOOLEAN);
  EXPECT_EQ(GS()->GetCurrentSaveIndex(), 3);
}

// The defaults a save writes, the description of a used slot, a new save
// over an earlier save error, and the profile reload.
TEST_F(SaveNativesTest, DefaultsDescriptionsAndProfileReload) {
  Run("overlay:setdefaultsavename(\"cleo\")");
  EXPECT_STREQ(GS()->GetDefaultSaveString(), "cleo");
  Run("overlay:setdefaultsavedesc('desc_harbour')");
  std::vector<u8> image((size_t)GameState::SavedataSizeof());
  GameState::GetSaveData(image.data());
  SaveGameHdr written;
  SaveGameHdr_Read(&written, image.data());
  EXPECT_EQ(written.descId, H("desc_harbour")) << "the header a save writes";

  SaveGameHdr* h = Headers();
  h[1].inUse = 1;
  h[1].descId = H("desc_dock");
  const VM::VarType id = Eval("overlay:getsavedescid(2)");
  EXPECT_EQ(id.type, VM::T_USERDATA);
  EXPECT_EQ(id.value, H("desc_dock"));
  EXPECT_EQ(Eval("overlay:getsavedescstring(2)").type, VM::T_NIL) << "no string table: no text";

  // An error left by an earlier save: the new save answers false.
  GameState::HostSetSaveError(3);
  const VM::VarType ok = Eval("overlay:setnewsave(2, \"dee\")");
  ASSERT_EQ(ok.type, VM::T_BOOLEAN);
  EXPECT_EQ(ok.value, 0u);
  GameState::HostSetSaveError(0);
  RunUntilBack();
  GS()->HostTakeRequest();  // the new save's request, as the save layer would run it

  Run("overlay:reloadprofiles('newgame')");
  EXPECT_EQ(O()->mProfileLoadMode, H("newgame")) << "the mode hash";
  EXPECT_EQ(O()->mState, Overlay::STATE_PROFILE_LOAD);
  RunUntilBack();
}

// With the English language file loaded, "getstring" answers an id's text
// and "getsavedescstring" the text of a used slot's description.
TEST_F(SaveNativesTest, TheStringNativesAnswerTheLanguageFilesText) {
  const bool made = !DB_pDB;
  if (made) {
    ASSERT_TRUE(DB_New(nullptr, nullptr));
  }
  const std::vector<u8> strings = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/wiistrus.txt");
  ASSERT_EQ(DB_pDB->strings->ParseStrings2Mem(strings.data(), (u32)strings.size()), 0);
  const auto text = [](const VM::VarType& v) {
    return VM::IsString(&v) ? std::string(VM::GetStringText(VM::ObjectOf(&v))) : std::string("(not a string)");
  };
  EXPECT_EQ(text(Eval("overlay:getstring('txt_world_proving')")), "Proving ground");
  SaveGameHdr* h = Headers();
  const SaveGameHdr was = h[1];  // the headers outlive the test
  h[1].inUse = 1;
  h[1].descId = H("txt_world_sample");
  EXPECT_EQ(text(Eval("overlay:getsavedescstring(2)")), "Sample city");
  h[1] = was;
  if (made) DB_Delete();
}

TEST_F(SaveNativesTest, ATableImageCarriesTheTableAndItsCrc) {
  Run("opts = { volume = 3, mode = 2 }");
  Call("save", {Num(100)});
  EXPECT_EQ(O()->mState, Overlay::STATE_TABLE_SAVE);
  EXPECT_EQ(O()->mReturnState, Overlay::STATE_NORMAL);
  EXPECT_EQ(GameState::TableDataSizeof(), 192) << "64 + 100 + 28";
  Overlay::Update(0.1f);  // the table goes into the buffer and the save is asked for
  EXPECT_EQ(GS()->PendingRequest(), 7u);
  const std::vector<u8> image = TableImage();
  ASSERT_EQ(image.size(), 192u);
  EXPECT_EQ(ReadBE32(image.data()), Keystone::Crc32::Compute(image.data() + 64, 128, false));
  EXPECT_EQ(ReadBE32(image.data() + 60), 1u) << "in use";
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 44), "ann");
  EXPECT_STREQ(GS()->GetTableSaveGameName(), "options");
  RunUntilBack();
  EXPECT_EQ(Global("result"), 1.0f);
  EXPECT_EQ(GameState::TableDataSizeof(), 0) << "the buffer is gone";

  // A load rebuilds the global from an accepted image.
  Run("opts = nil");
  Call("load", {Num(100)});
  ASSERT_EQ(O()->mState, Overlay::STATE_TABLE_LOAD);
  // An image shorter than the table's file is refused unread.
  const std::vector<u8> shortImage(image.begin(), image.end() - 1);
  EXPECT_EQ(GameState::SetTableData(shortImage.data(), (u32)shortImage.size()), 0);
  EXPECT_EQ(GameState::SetTableData(image.data(), (u32)image.size()), 1);
  RunUntilBack();
  EXPECT_EQ(NumOf(Eval("opt(\"volume\")")), 3.0f);
  EXPECT_EQ(NumOf(Eval("opt(\"mode\")")), 2.0f);

  // One flipped byte: refused, the global becomes an empty table.
  std::vector<u8> bad = image;
  bad[100] ^= 0x40;
  Call("load", {Num(100)});
  EXPECT_EQ(GameState::SetTableData(bad.data(), (u32)bad.size()), 0);
  RunUntilBack();
  EXPECT_EQ(Eval("opt(\"volume\")").type, VM::T_NIL);
  EXPECT_EQ(Eval("opts").type, VM::T_TABLE);
}

// The global a table is saved from is looked up: one that holds no table
// (the save then writes an empty one) is named once, as the script wrote
// it; a table global says nothing.
TEST_F(SaveNativesTest, ASavedTablesGlobalThatHoldsNoneIsNamedOnce) {
  const struct {
    const char* stmt;
    size_t lines;
  } rows[] = {{"opts = { } overlay:savetable(\"t\", \"ann\", 'opts', 64, done)", 0},
              {"overlay:savetable(\"t\", \"ann\", 'opts_gone', 64, done)", 1},
              {"optsnumber = 1 overlay:savetable(\"t\", \"ann\", 'optsnumber', 64, done)", 1}};
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.stmt);
    const std::string fn = "savecall" + std::to_string(++n);
    ASSERT_TRUE(Script("function " + fn + "() " + r.stmt + " end\n"));
    HostNames_ResetReports();
    testing::internal::CaptureStderr();
    for (int twice = 0; twice < 2; twice++) {
      Call(fn.c_str());
      O()->mState = Overlay::STATE_NORMAL;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) lines++;
    EXPECT_EQ(lines, r.lines) << log;
    if (r.lines) {
      EXPECT_NE(log.find("names the script global 'opts"), std::string::npos) << log;
    }
  }
}

// A refused table request: one report, the state, the table record and
// the old buffer as they were, and the function the request passed called
// once with false.
TEST_F(SaveNativesTest, ARefusedTableSizeChangesNothingAndAnswersFalseOnce) {
  ASSERT_TRUE(Script("function other(ok) end\n"));
  Run("opts = { } overlay:savetable(\"t\", \"ann\", 'opts', 64, other)");
  O()->mState = Overlay::STATE_NORMAL;
  Run("overlay:reloadtables(1, 64, other, \"t1\")");  // a profile-name list of one
  O()->mState = Overlay::STATE_NORMAL;
  Run("overlay:savetable(\"t\", \"ann\", 'opts', 64, other)");
  O()->mState = Overlay::STATE_NORMAL;
  u8* const buffer = O()->mpTableBuffer;
  ASSERT_NE(buffer, nullptr);
  buffer[63] = 0x5A;
  char** const names = O()->mapProfileNames;
  VM::VMObject* const held = O()->mpTableDone.Get();
  const std::string cap = std::to_string(Overlay::TABLE_SIZE_MAX + 1);
  for (const char* size : {"0", "-1", "2000000000", "10000000000", "0/0", cap.c_str()}) {
    for (const std::string& call :
         {"overlay:savetable(\"a\", \"b\", 'opts', " + std::string(size) + ", done)",
          "overlay:loadtable(\"a\", 'opts', " + std::string(size) + ", done)",
          "overlay:reloadtables(1, " + std::string(size) + ", done, \"a\")",
          "overlay:dobootcheck(1, " + std::string(size) + ", done, \"a\")"}) {
      SCOPED_TRACE(call);
      SetGlobal("calls", 0);
      SetGlobal("result", -1);
      const unsigned errors = VM::GetErrorCount();
      Run(call);
      EXPECT_EQ(VM::GetErrorCount() - errors, 1u) << VM::GetLastError();
      EXPECT_EQ(Global("calls"), 1.0f);
      EXPECT_EQ(Global("result"), 0.0f);
      EXPECT_EQ(O()->mState, Overlay::STATE_NORMAL);
      EXPECT_EQ(O()->mpTableBuffer, buffer);
      EXPECT_EQ(O()->mTableSize, 64u);
      EXPECT_EQ(buffer[63], 0x5A);  // still ours to read (ASan)
      EXPECT_EQ(O()->mapProfileNames, names);
      EXPECT_EQ(O()->mnProfileCapacity, 1);
      EXPECT_EQ(O()->mpTableDone.Get(), held);
      EXPECT_EQ(GS()->PendingRequest(), 0u);
    }
  }
  // The cap itself is taken.
  SetGlobal("calls", 0);
  Run("overlay:loadtable(\"a\", 'opts', " + std::to_string(Overlay::TABLE_SIZE_MAX) + ", done)");
  EXPECT_EQ(O()->mState, Overlay::STATE_TABLE_LOAD);
  EXPECT_EQ(O()->mTableSize, Overlay::TABLE_SIZE_MAX);
  EXPECT_EQ(Global("calls"), 0.0f);
  RunUntilBack();
}

// Every allocation a table request makes fails in turn: the request is then
// refused whole (false once, the old buffer and list kept) and nothing
// leaks; when nothing fails the request is entered.
TEST_F(SaveNativesTest, TableRequestsSurviveEveryAllocationFailure) {
  const char* const calls[] = {"overlay:savetable(\"a\", \"b\", 'opts', 48, done)",
                               "overlay:loadtable(\"a\", 'opts', 48, done)",
                               "overlay:reloadtables(3, 48, done, \"a\", \"b\", \"c\")"};
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    ASSERT_TRUE(Script(std::string("function sweep() ") + call + " end\n"));
    // What an entered request leaves: a list of three names, then this request's buffer.
    Run("overlay:reloadtables(3, 48, nil, \"a\", \"b\", \"c\")");
    O()->mState = Overlay::STATE_NORMAL;
    Call("sweep");
    O()->mState = Overlay::STATE_NORMAL;
    const u32 blocks1 = Heap_HostNumBlocks(Mem_pCore1Heap), blocks2 = Heap_HostNumBlocks(Mem_pCore2Heap);
    const u32 pools = Heap_HostUsed(Mem_p8ByteHeap) + Heap_HostUsed(Mem_p16ByteHeap) + Heap_HostUsed(Mem_p32ByteHeap);
    bool entered = false;
    int n = 0;
    for (; n < 64 && !entered; n++) {
      SCOPED_TRACE(n);
      u8* const buffer = O()->mpTableBuffer;
      char** const names = O()->mapProfileNames;
      SetGlobal("calls", 0);
      Mem_HostFailAfter(n);
      Call("sweep");
      const bool failed = Mem_HostFailHit();
      Mem_HostFailAfter(-1);
      entered = O()->mState != Overlay::STATE_NORMAL;
      if (!entered) {
        EXPECT_TRUE(failed);
        EXPECT_EQ(Global("calls"), 1.0f);
        EXPECT_EQ(O()->mpTableBuffer, buffer);
        EXPECT_EQ(O()->mapProfileNames, names);
      }
      O()->mState = Overlay::STATE_NORMAL;
      EXPECT_EQ(Heap_HostNumBlocks(Mem_pCore1Heap), blocks1);
      EXPECT_EQ(Heap_HostNumBlocks(Mem_pCore2Heap), blocks2);
      EXPECT_EQ(Heap_HostUsed(Mem_p8ByteHeap) + Heap_HostUsed(Mem_p16ByteHeap) + Heap_HostUsed(Mem_p32ByteHeap), pools);
    }
    EXPECT_TRUE(entered);
    EXPECT_GE(n, 2) << "at least one allocation was swept";
  }
}

TEST_F(SaveNativesTest, ReloadedTablesFillTheProfileNames) {
  // Two images written under two profile names.
  std::vector<std::vector<u8>> images;
  for (const char* profile : {"ann", "bob"}) {
    Run(std::string("opts = { } overlay:savetable(\"t\", \"") + profile + "\", 'opts', 64)");
    Overlay::Update(0.1f);
    images.push_back(TableImage());
    RunUntilBack();
  }
  // Three names asked for, two passed, one of them not a string.
  Run("overlay:reloadtables(3, 64, done, \"t1\", 5)");
  EXPECT_EQ(O()->mState, Overlay::STATE_TABLE_RELOAD);
  EXPECT_EQ(O()->mnProfileCapacity, 2);
  EXPECT_EQ(O()->mpTableBuffer, nullptr) << "the reload reads the headers only";
  Overlay::Update(0.1f);
  EXPECT_EQ(GS()->PendingRequest(), 9u);
  EXPECT_EQ(GameState::TableDataSizeof(), 160) << "64 + 64 + a full 32";
  EXPECT_EQ(GameState::SetTableData(images[0].data(), (u32)images[0].size()), 1);
  std::vector<u8> bad = images[1];
  bad[64] ^= 1;
  EXPECT_EQ(GameState::SetTableData(bad.data(), (u32)bad.size()), 0);
  RunUntilBack();
  EXPECT_EQ(Global("calls"), 1.0f);
  const VM::VarType first = Eval("overlay:gettableprofilename(0)");
  ASSERT_EQ(first.type, VM::T_STRING);
  EXPECT_STREQ(VM::GetStringText(VM::ObjectOf(&first)), "ann");
  for (const char* i : {"1", "2", "-1", "\"0\""})
    EXPECT_EQ(Eval(std::string("overlay:gettableprofilename(") + i + ")").type, VM::T_NIL) << i;

  // A second reload replaces the list; a name keeps 15 characters.
  Run("overlay:reloadtables(2, 64, nil, \"t1\", \"t2\")");
  EXPECT_EQ(O()->mnProfileCapacity, 2);
  O()->SetTableProfileName("ann");
  O()->SetTableProfileName("0123456789abcdefXYZ");
  O()->SetTableProfileName("overflow");  // the list is full
  const VM::VarType second = Eval("overlay:gettableprofilename(1)");
  ASSERT_EQ(second.type, VM::T_STRING);
  EXPECT_STREQ(VM::GetStringText(VM::ObjectOf(&second)), "0123456789abcde");
  RunUntilBack();

  // The boot check makes its list the same way and asks for the check.
  Run("overlay:dobootcheck(1, 64, done, \"t1\", \"extra\")");
  EXPECT_EQ(O()->mState, Overlay::STATE_BOOT_CHECK);
  EXPECT_EQ(O()->mnProfileCapacity, 1);
  EXPECT_EQ(GS()->PendingRequest(), 12u);
  RunUntilBack();
}

TEST_F(SaveNativesTest, ADroppedCompletionFunctionLivesUntilItsCall) {
  ASSERT_TRUE(
      Script("cb = function(ok) calls = calls + 1 end\n"
             "function go() overlay:savetable(\"a\", \"b\", 'opts', 32, cb) cb = nil end\n"
             "function go2() overlay:savetable(\"a\", \"b\", 'opts', 32, done) end\n"
             "function keep() overlay:loadtable(\"a\", 'opts', 32, 1, 2) end\n"
             "function clear() overlay:loadtable(\"a\", 'opts', 32) end\n"));
  Call("go");
  VM::VMObject* fn = O()->mpTableDone.Get();
  ASSERT_NE(fn, nullptr);
  const u16 locks = fn->lockCount;
  EXPECT_GT(locks, 0);
  VM::CollectGarbage();
  RunUntilBack();
  EXPECT_EQ(Global("calls"), 1.0f);
  EXPECT_EQ(O()->mpTableDone.Get(), nullptr);
  VM::CollectGarbage();

  // "loadtable" with 4 arguments clears the function, with 6 it keeps it;
  // a replaced function is let go.
  O()->mState = Overlay::STATE_NORMAL;
  Call("go2");
  O()->mState = Overlay::STATE_NORMAL;
  fn = O()->mpTableDone.Get();
  Call("keep");
  EXPECT_EQ(O()->mpTableDone.Get(), fn);
  O()->mState = Overlay::STATE_NORMAL;
  Call("clear");
  EXPECT_EQ(O()->mpTableDone.Get(), nullptr);
  VM::CollectGarbage();
  RunUntilBack();
  EXPECT_EQ(Global("calls"), 1.0f);
}

TEST_F(SaveNativesTest, OptionsAndLanguageForwardToGameState) {
  Run("overlay:setvolumebg(1.5) overlay:setvolumesfx(-2) overlay:setvolumevoice(0.25)");
  EXPECT_EQ(NumOf(Eval("overlay:getvolumebg()")), 1.0f);
  EXPECT_EQ(NumOf(Eval("overlay:getvolumesfx()")), 0.0f);
  EXPECT_EQ(NumOf(Eval("overlay:getvolumevoice()")), 0.25f);
  Run("overlay:restoreaudiodefaults()");
  EXPECT_EQ(NumOf(Eval("overlay:getvolumebg()")), 0.75f);
  Run("overlay:setaudiotype(2.7)");
  EXPECT_EQ(NumOf(Eval("overlay:getaudiotype()")), 2.0f);

  struct Case {
    const char* set;
    const char* get;
  } switches[] = {{"setpitchinversion", "getpitchinversion"},
                  {"setyawinversion", "getyawinversion"},
                  {"setsubtitles", "issubtitles"},
                  {"setvibration", "isvibration"}};
  for (const Case& c : switches) {
    for (int on : {1, 0}) {
      Run(std::string("overlay:") + c.set + "(" + (on ? "true" : "false") + ")");
      EXPECT_EQ(Eval(std::string("overlay:") + c.get + "()").value != 0, on != 0) << c.set;
    }
  }
  Run("overlay:setpitchinversion(true) overlay:setyawinversion(true) overlay:restorecontrollerdefaults()");
  EXPECT_FALSE(GS()->isPitchInverted());
  EXPECT_FALSE(GS()->isYawInverted());

  // The console's language number plus one: English 0, German 1, French 3.
  const u8 console = SCGetLanguage();
  const struct {
    u8 console;
    float answer;
  } languages[] = {{SC_LANG_ENGLISH, 1.0f}, {SC_LANG_FRENCH, 4.0f}, {SC_LANG_GERMAN, 2.0f}};
  for (const auto& l : languages) {
    ASSERT_TRUE(SCHostSetLanguage(l.console));
    EXPECT_EQ(NumOf(Eval("overlay:getlanguage()")), l.answer) << "console language " << (int)l.console;
  }
  SCHostSetLanguage(console);
  Run("overlay:setlanguage(3)");
  EXPECT_EQ((int)GS()->LiveOptions()->language, 3) << "passed unchanged";

  // The string-loaded function: 1 argument in all clears, 2 set, 3 change nothing.
  ASSERT_TRUE(DB_New(nullptr, nullptr));
  Run("overlay:setstringloadedcb(done)");
  EXPECT_EQ(DB_pDB->stringLoadedCB.Get(), Function("done"));
  Run("overlay:setstringloadedcb(opt, 1)");
  EXPECT_EQ(DB_pDB->stringLoadedCB.Get(), Function("done"));
  Run("overlay:setstringloadedcb()");
  EXPECT_EQ(DB_pDB->stringLoadedCB.Get(), nullptr);
  DB_Delete();

  EXPECT_EQ(NumOf(Eval("overlay:check_memorystick_swap()")), 0.0f);
}

}  // namespace

namespace {

// End to end through the save layer and the host NAND folder: the sample
// disc's frontend.ds keeps its options table in "options.dat". Every
// dialog of the save layer is answered with its first choice.
class TableFileTest : public OverlayGameStateTest {
 protected:
  void SetUp() override {
    mRoot = Test_TempDir("overlay_table_file");
    ASSERT_TRUE(NANDHostSetRoot(mRoot.c_str()));
    NANDHostSetInline(true);
    OverlayGameStateTest::SetUp();
    Start();
  }
  void TearDown() override {
    OverlayGameStateTest::TearDown();
    NANDHostSetInline(false);
  }
  // An options table kept in the table file "options" (options_save keeps
  // opts in "options.dat", options_load(cb) brings it back and calls cb(ok)),
  // and a dialog function that counts the dialogs.
  void Start() {
    ASSERT_TRUE(Script("function options_save() overlay:savetable(\"options\", \"options\", 'opts', 1024) end\n"
                       "function options_load(cb) overlay:loadtable(\"options\", 'opts', 1024, cb) end\n"));
    ASSERT_TRUE(
        Script("function savegame_dialog(op, heading, context, message) dialogs = dialogs + 1 end\n"
               "function loaded(ok) if ok then result = 1 else result = 0 end end\n"));
    SetGlobal("dialogs", 0);
    SetGlobal("result", -1);
    GS()->GetSaveGame()->mScriptLoaded = 1;
  }
  // Frames of the game state, the NAND layer and the overlay until the
  // overlay is back in its normal state and the save layer is idle.
  // choices: the answers to the first dialogs, in order; 0 after them.
  static bool Run(std::vector<int> choices = {}, int limit = 400) {
    static Input input{};
    size_t next = 0;
    for (int i = 0; i < limit; i++) {
      GS()->Update(&input, 1.0f / 60);
      NANDHostPoll();
      Overlay::Update(1.0f / 60);
      if (Global("dialogs") > 0) {
        SetGlobal("dialogs", 0);
        GS()->GetSaveGame()->DoAction(next < choices.size() ? choices[next] : 0, false);
        next++;
      }
      if (O()->mState == Overlay::STATE_NORMAL && GS()->isIdle() && GS()->GetSaveGame()->mState == SaveGame::STATE_IDLE)
        return true;
    }
    return false;
  }
  // The title's folder with a fresh "options.dat" of size bytes, as the
  // manager makes it when it reserves the title's space (the boot check's job).
  void FreshFile(u32 size) {
    std::filesystem::create_directories(mRoot + "/title/00010000/51534750/data");
    McMgr_Wii& mc = McMgr_WiiSingleton::Instance();
    mc.SetBufferSaveGameName("options");
    ASSERT_EQ(mc.ReformatBufferFile(size, nullptr, nullptr), 1);
    for (int i = 0; i < 100 && !mc.IsIdle(); i++) {
      mc.Update();
      NANDHostPoll();
    }
  }
  std::string File() const { return mRoot + "/title/00010000/51534750/data/options.dat"; }
  std::string mRoot;
};

TEST_F(TableFileTest, OptionsComeBackFromTheirTableFile) {
  ASSERT_TRUE(Script(
      "function fill() opts = { volume = 0.5, mode = 2 } end\n"
      "function drop() opts = nil end\n"
      "function has() if opts == nil then return 0 end return 1 end\n"
      "function load() options_load(loaded) end\n"
      "function get() if opts == nil or opts.volume == nil then return -1 end return opts.volume + opts.mode end\n"));
  FreshFile(1120);
  Call("fill");
  Call("options_save");
  ASSERT_EQ(O()->mState, Overlay::STATE_TABLE_SAVE);
  ASSERT_TRUE(Run());
  EXPECT_TRUE(GS()->IsSaveStatusOK());
  const std::vector<u8> file = Test_ReadFile(File());
  ASSERT_EQ(file.size(), 1120u) << "64 + 1024 + 32";
  EXPECT_EQ(ReadBE32(file.data()), Keystone::Crc32::Compute(file.data() + 64, file.size() - 64, false));

  // A fresh game state and overlay over the same folder.
  Overlay::Destroy();
  GameState::Destroy();
  ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
  ASSERT_TRUE(Overlay::Create(nullptr));
  Overlay::Update(0.0f);
  Overlay::Update(0.0f);
  ASSERT_EQ(O()->mState, Overlay::STATE_NORMAL);
  GS()->GetSaveGame()->mScriptLoaded = 1;
  Call("drop");
  Call("load");
  ASSERT_EQ(O()->mState, Overlay::STATE_TABLE_LOAD);
  ASSERT_TRUE(Run());
  EXPECT_EQ(Global("result"), 1.0f);
  EXPECT_EQ(NumOf(Call("get")), 2.5f);

  // One flipped byte in the file: the load reports false and the table is empty.
  std::vector<u8> bad = file;
  bad[70] ^= 0x10;
  FILE* f = fopen(File().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(bad.data(), 1, bad.size(), f), bad.size());
  fclose(f);
  Call("load");
  ASSERT_TRUE(Run());
  EXPECT_EQ(Global("result"), 0.0f);
  EXPECT_EQ(NumOf(Call("get")), -1.0f);
  EXPECT_EQ(NumOf(Call("has")), 1.0f) << "an empty table, not nil";
}

TEST_F(TableFileTest, AHundredByteTableMakesAFileOf192Bytes) {
  FreshFile(192);
  ASSERT_TRUE(
      Script("function save100() opts = { a = 1 } overlay:savetable(\"options\", \"ann\", 'opts', 100, loaded) end\n"));
  Call("save100");
  ASSERT_TRUE(Run());
  EXPECT_EQ(Global("result"), 1.0f);
  const std::vector<u8> file = Test_ReadFile(File());
  ASSERT_EQ(file.size(), 192u) << "64 + 100 + 28";
  EXPECT_EQ(ReadBE32(file.data()), Keystone::Crc32::Compute(file.data() + 64, 128, false));
  EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + 44), "ann");
}

}  // namespace

namespace {

// One table request at a time: a second load while the first table file is
// being read is refused at once (its completion called once with false),
// the first finishes as it would alone, and the overlay is back to normal
// and takes the next request.
TEST_F(TableFileTest, ASecondTableLoadDuringTheFirstIsRefused) {
  FreshFile(1120);
  ASSERT_TRUE(Script(
      "function fill() opts = { volume = 0.5, mode = 2 } end\n"
      "function get() if opts == nil or opts.volume == nil then return -1 end return opts.volume + opts.mode end\n"
      "function second(ok) if ok then seconds = seconds + 100 else seconds = seconds + 1 end end\n"
      "function load(size, fn) overlay:loadtable(\"options\", 'opts', size, fn) end\n"));
  auto Fn = [](const char* name) { return VM::VarType{VM::T_FUNCTION, 0, VM::ObjectWord(Function(name))}; };
  Call("fill");
  Call("options_save");
  ASSERT_TRUE(Run());
  for (u32 size : {100u, 1024u, Overlay::TABLE_SIZE_MAX}) {
    SCOPED_TRACE(size);
    SetGlobal("seconds", 0);
    SetGlobal("result", -1);
    Call("load", {Num(1024), Fn("loaded")});
    ASSERT_EQ(O()->mState, Overlay::STATE_TABLE_LOAD);
    static Input input{};
    for (int i = 0; i < 50 && !GS()->HostIsBusy(); i++) {
      GS()->Update(&input, 1.0f / 60);
      Overlay::Update(1.0f / 60);
    }
    ASSERT_TRUE(GS()->HostIsBusy()) << "the first file is being read";
    Call("load", {Num((float)size), Fn("second")});
    EXPECT_EQ(Global("seconds"), 1.0f) << "refused, told once";
    EXPECT_EQ(O()->mTableSize, 1024u);
    EXPECT_EQ(O()->mReturnState, Overlay::STATE_NORMAL);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Global("result"), 1.0f);
    EXPECT_EQ(NumOf(Call("get")), 2.5f);
    EXPECT_EQ(Global("seconds"), 1.0f);
  }
  // Back to normal: the next request is taken.
  SetGlobal("seconds", 0);
  Call("load", {Num(1024), Fn("second")});
  EXPECT_EQ(O()->mState, Overlay::STATE_TABLE_LOAD);
  ASSERT_TRUE(Run());
  EXPECT_EQ(Global("seconds"), 100.0f);
}

}  // namespace
