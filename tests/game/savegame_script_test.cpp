// The script class "savegame" through compiled snippets: choices and the
// erase flag, the flags, progress, sizes and callbacks.

#include <cstring>
#include <string>

#include "tests/game/savegame_fixture.h"
#include "tests/support/native_args.h"

namespace sgtest {
namespace {

// Runs the save-game natives from compiled script functions and reads their effect from the
// SaveGame object the fixture keeps in sg. SetUp compiles these snippets once the base fixture is
// ready, and the tests then call functions by name through Script. Tests that compare state right
// after such a call run no frames in between, so they see what the native itself left. Tests that
// need the state machine to act on a choice go on with RunToDialog or RunToIdle.
const char kSnippets[] = R"(
function act1(n) savegame:doaction(n) end
function act3(n, e) savegame:doaction(n, e) end
function actnone() savegame:doaction() end
function setsave3() savegame:setsavecb(onsave, onsave) end
function setdeletebadcb() savegame:setdeletecb(ondeleteagain) end
function ondeleteagain(ok) callback(2, ok) savegame:setdeletecb(ondelete) end
)";

class SaveGameScriptTest : public SaveGameTest {
 protected:
  void SetUp() override {
    SaveGameTest::SetUp();
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs on snippets
    // that did not load.
    ASSERT_EQ(DScriptMgr::LoadScript(kSnippets, (int)strlen(kSnippets), "test/scripts/sg.ds"), 1);
  }
  static VM::VarType Text(const char* t) {
    VM::VarType v;
    VM::SetString(&v, VM::NewString(t));
    return v;
  }
};

TEST_F(SaveGameScriptTest, DoActionTakesTheChoiceAndSetsTheEraseFlag) {
  // The pairs differ in both fields, so a result shows which entry a choice took. Num(1.9f) is cut
  // to 1 and gives 2 and 24; rounding would give 3 and 64.
  sg->maChoices[0] = SaveGame::Choice{1, 7};
  sg->maChoices[1] = SaveGame::Choice{2, 24};
  sg->maChoices[2] = SaveGame::Choice{3, 64};
  struct Case {
    const char* fn;
    std::vector<VM::VarType> args;
    u32 state, step, error;
    u8 erase;
  } cases[] = {
      {"act1", {Num(0)}, 1, 7, 0, 0},
      {"act1", {Num(1.9f)}, 2, 24, 0, 0},  // the integer part
      {"act1", {Num(2)}, 3, 64, 1, 0},
      {"act1", {Num(3)}, SaveGame::STATE_CREATETITLE, 0, 0, 0},
      {"act1", {Num(4)}, SaveGame::STATE_QUITGAME, 0, 0, 0},
      {"act1", {Num(5)}, SaveGame::STATE_DELETEFILE, 0, 1, 0},
      {"act3", {Num(0), Nil()}, 1, 7, 0, 0},
      {"act3", {Num(0), Num(1)}, 1, 7, 0, 1},
      {"act3", {Num(0), Bool(true)}, 1, 7, 0, 1},
      {"act3", {Num(0), Bool(false)}, 1, 7, 0, 0},
      {"act3", {Num(0), Text("x")}, 1, 7, 0, 1},
      // Outside the table, or no choice at all: nothing changes.
      {"act1", {Num(6)}, 9, 9, 0, 1},
      {"act1", {Num(-1)}, 9, 9, 0, 1},
      {"actnone", {}, 9, 9, 0, 1},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i++);
    // The value 9 is in no valid row, so a refused call shows by leaving it. The erase flag starts
    // at 1 because a valid choice without a second argument has to bring it down to 0.
    sg->mState = sg->mStep = 9;
    sg->mErrorCode = 0;
    sg->mErase = 1;
    switch (c.args.size()) {
      case 0: Script(c.fn); break;
      case 1: Script(c.fn, {c.args[0]}); break;
      default: Script(c.fn, {c.args[0], c.args[1]});
    }
    EXPECT_EQ(sg->mState, c.state);
    EXPECT_EQ(sg->mStep, c.step);
    EXPECT_EQ(sg->mErrorCode, c.error);
    EXPECT_EQ(sg->mErase, c.erase);
  }
}

TEST_F(SaveGameScriptTest, ChoiceThreeWhileIdleCreatesWithTheLastOperationId) {
  ASSERT_EQ(sg->Delete(0), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(2);
  ASSERT_TRUE(RunToIdle());
  // No entry operation starts this creation, so its dialog still carries the id of the delete that
  // was just given up.
  Choose(3);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_DELETE, 0x1FD9000A, 0xB6BD307F, 0x2E126CD5}));
  EXPECT_EQ(sg->maChoices[0].state, (u32)SaveGame::STATE_FORMATALL);
  EXPECT_EQ(sg->maChoices[0].step, 82u);
}

TEST_F(SaveGameScriptTest, FlagsProgressAndSizes) {
  VM::VarType v = Script("ingame");
  EXPECT_EQ(v.type, VM::T_BOOLEAN);
  EXPECT_EQ(v.value, 1u);
  v = Script("savesize");
  EXPECT_EQ(VM::GetNumber(&v), 5.0f);  // 128,160 and 1,056 bytes: 37 blocks
  v = Script("progress");
  EXPECT_EQ(v.type, VM::T_NUMBER);
  EXPECT_EQ(VM::GetNumber(&v), 0.0f);
  v = Script("autosaveon");
  EXPECT_EQ(v.type, VM::T_BOOLEAN);
  EXPECT_EQ(v.value, 1u);
  Script("autosave", {Bool(false)});
  EXPECT_EQ(sg->mAutosave, 0);
  Script("allow", {Bool(false)});
  EXPECT_EQ(sg->mAllowUpdates, 0);
  Script("allow", {Bool(true)});
  EXPECT_EQ(sg->mAllowUpdates, 1);
  // Without an instance the natives do nothing and answer false.
  SaveGame* held = sg;
  // The object stays alive in held while the natives see no instance; the pointer has to be put
  // back before anything else relies on it.
  SaveGame::mpInstance = nullptr;
  Script("choose", {Num(3)});
  v = Script("autosaveon");
  EXPECT_EQ(v.value, 0u);
  SaveGame::mpInstance = held;
  // Had choose(3) reached the object, the state would now be STATE_CREATETITLE.
  EXPECT_EQ(sg->mState, 0u);
}

TEST_F(SaveGameScriptTest, CallbacksAreSetClearedAndKeptAlive) {
  // More arguments than one function change nothing.
  Script("clearsavecb");
  Script("setsave3");
  EXPECT_EQ(sg->mpSaveCB.Get(), nullptr);
  Script("setcbs");
  ASSERT_NE(sg->mpSaveCB.Get(), nullptr);
  EXPECT_GE(sg->mpSaveCB.Get()->lockCount, 2);  // the global's lock and ours
  VM::CollectGarbage();
  // With autosave off, Save refuses at once and calls the callback, so no frames are needed to see
  // that it outlived the collection.
  sg->mAutosave = 0;
  sg->Save(0, 0, 0, 0);
  ASSERT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(callbacks[0].which, 1);

  // A delete callback that sets a new one while it runs keeps the new one.
  Script("setdeletebadcb");
  ASSERT_EQ(sg->Delete(0), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(2);
  ASSERT_TRUE(RunToIdle());
  ASSERT_EQ(callbacks.size(), 2u);
  EXPECT_EQ(callbacks[1].which, 2);
  EXPECT_NE(sg->mpDeleteCB.Get(), nullptr);
}

// Short calls after a call that left name hashes and functions in their
// slots, and arguments of the wrong type: one report each, and the flags,
// the state and the callbacks as they were.
TEST_F(SaveGameScriptTest, ShortOrWrongArgumentsChangeNothing) {
  NativeArgs_RegisterStale();
  const char* const calls[] = {
      "savegame:allowupdates()",  "savegame:setautosave()",   "savegame:doaction()",
      "savegame:doaction('one')", "savegame:setsavecb('fn')", "savegame:setdeletecb(1)",
  };
  std::string src;
  for (size_t i = 0; i < std::size(calls); i++) src += NativeArgs_Function("bad" + std::to_string(i), calls[i]);
  ASSERT_EQ(DScriptMgr::LoadScript(src.c_str(), (int)src.size(), "test/scripts/sgbad.ds"), 1);
  Script("setcbs");
  VM::VMObject* const saveCB = sg->mpSaveCB.Get();
  VM::VMObject* const deleteCB = sg->mpDeleteCB.Get();
  // A callback must be set before the bad calls, or a native that wrongly cleared it would go
  // unnoticed.
  ASSERT_NE(saveCB, nullptr);
  for (size_t i = 0; i < std::size(calls); i++) {
    sg->mState = sg->mStep = 9;
    // The natives store 0 or 1 in these flags, so 7 reveals a write of either value.
    sg->mAllowUpdates = sg->mAutosave = 7;
    // Counted anew for each call, so a native that reports twice fails as surely as one that stays
    // silent.
    const unsigned errors = VM::GetErrorCount();
    Script(("bad" + std::to_string(i)).c_str());
    EXPECT_EQ(VM::GetErrorCount(), errors + 1) << calls[i] << ": " << VM::GetLastError();
    EXPECT_EQ(sg->mState, 9u) << calls[i];
    EXPECT_EQ(sg->mStep, 9u) << calls[i];
    EXPECT_EQ(sg->mAllowUpdates, 7) << calls[i];
    EXPECT_EQ(sg->mAutosave, 7) << calls[i];
    EXPECT_EQ(sg->mpSaveCB.Get(), saveCB) << calls[i];
    EXPECT_EQ(sg->mpDeleteCB.Get(), deleteCB) << calls[i];
  }
}

}  // namespace
}  // namespace sgtest
