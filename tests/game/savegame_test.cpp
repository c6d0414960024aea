// The save-game state machine through the NAND host layer and its status
// script: the update's guards, the boot check, the check of the games, the
// entry operations' refusals, choices 3 to 5 and the autosave rules.

#include "tests/game/savegame_fixture.h"

namespace sgtest {
namespace {

// Drives the state machine by starting an entry operation, running frames until a dialog is raised
// or the machine is idle, and answering with Choose. A choice sets the next state and step, and
// the frames after it carry them out. Results are read from the last dialog record, the fields of
// sg, the recorded script callbacks and the files on the host's NAND. Tests that need existing
// save data call CreateTitle first, and faults are injected before the frames that are to meet
// them.
int gQuits = 0;
void CountQuit() { gQuits++; }

TEST_F(SaveGameTest, UpdateRunsOnlyWithInputScriptAndUpdatesAllowed) {
  ASSERT_EQ(sg->BootCheck(), 1);
  // A null input stops the whole frame: the script's frame function is not called and the step
  // stays where BootCheck put it.
  sg->Update(nullptr, 0.5f);
  EXPECT_TRUE(frameDts.empty());
  EXPECT_EQ(sg->mStep, 40u);

  Script("allow", {Bool(false)});
  Frame();
  EXPECT_TRUE(frameDts.empty());
  EXPECT_EQ(sg->mStep, 40u);

  Script("allow", {Bool(true)});
  Frame(0.25f);
  ASSERT_EQ(frameDts.size(), 1u);
  EXPECT_FLOAT_EQ(frameDts[0], 0.25f);
  EXPECT_EQ(frameInputType, VM::T_NIL);  // no channel table for a loose input
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_BOOTCHECK, kStatus, 0, 0xE9BEAB4D}));
  // A single frame goes from step 40 to 42: it raises the dialog and then waits there for an
  // answer.
  EXPECT_EQ(sg->mStep, 42u);

  // Updates frozen: a completion still arrives and raises its dialog.
  Choose(0);
  Script("allow", {Bool(false)});
  Frame();
  // The choice itself set step 41; the frozen frame did not act on it, so the check has not
  // started yet.
  EXPECT_EQ(sg->mStep, 41u);
  Script("allow", {Bool(true)});
  Frame();  // starts the check
  // Frozen again only after the check was started, so the next dialog can come from nothing but
  // its completion.
  Script("allow", {Bool(false)});
  ASSERT_TRUE(RunToDialog());  // its completion
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_BOOTCHECK, kStatus, 0, kNotFound}));
  EXPECT_EQ(sg->mStep, 42u);
}

TEST_F(SaveGameTest, StatusScriptLoadsLaterAndIsUnloadedWithTheLayer) {
  // Destroying the object clears mpInstance and takes the dialog function out of the script
  // globals.
  delete sg;
  EXPECT_EQ(SaveGame::mpInstance, nullptr);
  EXPECT_EQ(VM::GetVar(SaveGame::FN_DIALOG), nullptr);
  EXPECT_NE(VM::GetVar(SaveGame::GLOBAL_SAVEGAME), nullptr);  // the global stays
  sg = new SaveGame(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
  EXPECT_EQ(sg->mScriptLoaded, 0u);
  ASSERT_EQ(sg->BootCheck(), 1);
  // The input is valid here, so the script that has not loaded yet is the one thing holding the
  // update back.
  sg->Update(&input, 0.1f);  // before the script: nothing
  EXPECT_EQ(sg->mStep, 40u);
  EXPECT_TRUE(frameDts.empty());
  // The limit of 50 turns a load that never finishes into a failed assertion instead of an endless
  // loop.
  for (int i = 0; i < 50 && !sg->mScriptLoaded; i++) Frames(1);
  ASSERT_EQ(sg->mScriptLoaded, 1u);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last().message, 0xE9BEAB4Du);
}

TEST_F(SaveGameTest, BootCheckWithoutSaveDataCreatesTheTitleOnChoiceThree) {
  ASSERT_EQ(sg->BootCheck(), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_BOOTCHECK, kStatus, 0, kNotFound}));
  EXPECT_EQ(sg->mStep, 42u);
  Frame();
  EXPECT_EQ(sg->mStep, 42u);  // waits for the script

  Choose(3);
  Frame();
  // One frame carries the choice through STATE_CREATETITLE into STATE_FORMATALL, where the
  // question about creating is raised.
  EXPECT_EQ(sg->mState, (u32)SaveGame::STATE_FORMATALL);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_BOOTCHECK, 0x1FD9000A, 0xB6BD307F, 0x2E126CD5}));
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_BOOTCHECK, 0x1FD9000A, 0xB6BD307F, 0xB9DC3D0C}));
  EXPECT_EQ(sg->mSavingInProgress, 1);
  // No choice is made between the notice and the result: the notice does not wait for an answer,
  // and the saving flag is up while it shows.
  ASSERT_TRUE(RunToDialog(400));
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_BOOTCHECK, 0x1FD9000A, kStatus, kOk}));
  EXPECT_EQ(sg->mSavingInProgress, 0);
  VM::VarType progress = Script("progress");
  EXPECT_FLOAT_EQ(VM::GetNumber(&progress), 0.8f);
  for (const char* f : {"globals.dat", "game1.dat", "game4.dat", "tbl.dat", "banner.bin"})
    EXPECT_EQ(Exists(HomeFile(f)), strcmp(f, "tbl.dat") != 0) << f;  // no table names: no table file
  Choose(0);
  ASSERT_TRUE(RunToIdle());

  // Now the check finds the data.
  sg->mErrorCode = 1;
  ASSERT_EQ(sg->BootCheck(), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_BOOTCHECK, kStatus, 0, kOk}));
  EXPECT_EQ(sg->mErrorCode, 0u);
  Choose(0);
  EXPECT_TRUE(RunToIdle());
}

TEST_F(SaveGameTest, CreationErasesFirstWhenAskedAndNamesTableFilesFromTheList) {
  // There has to be save data first, or there would be nothing for the erase to remove.
  CreateTitle();
  // A failed ASSERT in here leaves just the lambda, and the test goes on after the call.
  auto eraseAndCreate = [&] {
    ASSERT_EQ(sg->BootCheck(), 1);
    ASSERT_TRUE(RunToDialog());
    Choose(0);
    ASSERT_TRUE(RunToDialog());
    Script("choose2", {Num(3), Bool(true)});
    EXPECT_EQ(sg->mErase, 1);
    ASSERT_TRUE(RunToDialog());
    EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_BOOTCHECK, 0x1FD9000A, 0x60767A39, 0xF0DDEB17}));
    Script("choose2", {Num(0), Bool(true)});  // every choice sets the erase flag anew
    ASSERT_TRUE(RunToDialog());
    EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_BOOTCHECK, 0x1FD9000A, 0x60767A39, 0xCCF10BE4}));
    // The second question comes between erasing and creating: the old files are gone, the new ones
    // are not written, and the saving flag is down while it waits.
    EXPECT_FALSE(Exists(HomeFile("banner.bin")));
    EXPECT_EQ(sg->mSavingInProgress, 0);
    Script("choose2", {Num(0), Bool(true)});
    ASSERT_TRUE(RunToDialog(400));
    EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_BOOTCHECK, 0x3DA1F9BA, kStatus, kOk}));  // no notice with erase
    EXPECT_TRUE(Exists(HomeFile("banner.bin")));
    Choose(0);
    EXPECT_TRUE(RunToIdle());
  };
  eraseAndCreate();

  sg->SetLoadFileName(2, 0, "tablea");
  sg->SetLoadFileName(2, 1, "tableb");
  sg->SetLoadFileName(2, 2, "outside");  // past the list: ignored
  // The second round erases what the first one wrote, so the table files found afterwards come
  // from the names just set.
  eraseAndCreate();
  EXPECT_TRUE(Exists(HomeFile("tablea.dat")));
  EXPECT_TRUE(Exists(HomeFile("tableb.dat")));
  EXPECT_FALSE(Exists(HomeFile("outside.dat")));
  EXPECT_EQ(sg->mFileIndex, 3u);  // a third request found the list's end and got no name
}

TEST_F(SaveGameTest, CreationFailuresAndGivingUp) {
  // Giving up at the question Ends with nothing written.
  ASSERT_EQ(sg->BootCheck(), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(3);
  ASSERT_TRUE(RunToDialog());
  Choose(2);
  EXPECT_TRUE(RunToIdle());
  // Choice 2 itself sets the error code, so giving up counts as a failure to whoever reads it.
  EXPECT_EQ(sg->mErrorCode, 1u);
  EXPECT_EQ(sg->mSavingInProgress, 0);
  EXPECT_FALSE(Exists(HomeFile("banner.bin")));

  struct Case {
    u32 answer;
    u32 message;
  } cases[] = {{NAND_CHECK_TITLE_BLOCKS, 0xCF35DDE9},
               {NAND_CHECK_SYSTEM_BLOCKS, 0x67C60E1A},
               {NAND_CHECK_TITLE_FILES, 0x5A1AC9A2}};
  for (const Case& c : cases) {
    // The answer has to be in place before choice 0 below lets the creation go on to its check.
    // Each kind of shortage must give its own message.
    NANDHostInjectCheck(0, c.answer, 1);
    // Giving up at the end of the previous round left a 1 here, which would hide a failure that
    // sets no error.
    sg->mErrorCode = 0;
    // Started from idle, so the dialogs keep the id of the boot check from the top of the test.
    Choose(3);
    ASSERT_TRUE(RunToDialog());
    Choose(0);
    ASSERT_TRUE(RunToDialog(400));
    EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_BOOTCHECK, 0x1FD9000A, kStatus, c.message}));
    EXPECT_EQ(sg->mErrorCode, 1u);
    EXPECT_EQ(sg->mSavingInProgress, 0);
    Choose(2);
    EXPECT_TRUE(RunToIdle());
  }
  // An existing title ends the reservation with code 9: error, no dialog.
  CreateTitle();
  // The count rises by exactly one below: the question is shown, and the failure after it adds
  // nothing.
  const size_t n = dialogs.size();
  Choose(3);
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  EXPECT_TRUE(RunToIdle());
  EXPECT_EQ(dialogs.size(), n + 1);
  EXPECT_EQ(sg->mErrorCode, 1u);
}

TEST_F(SaveGameTest, ChoiceFourQuitsAndChoiceZeroWhileIdleDoesNothing) {
  Choose(0);
  Frame();
  EXPECT_EQ(sg->mState, 0u);
  EXPECT_TRUE(dialogs.empty());

  // Quitting calls through this pointer, so a counter takes its place and the test program keeps
  // running.
  McMgr_Wii::mpfReturnToMenu = CountQuit;
  gQuits = 0;
  ASSERT_EQ(sg->Load(0, 1), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(4);
  Frame();
  EXPECT_EQ(gQuits, 1);
  EXPECT_EQ(sg->mState, 0u);
}

TEST_F(SaveGameTest, EntryOperationsAreRefusedWhileOneRuns) {
  // No frame runs in this test, so the check stays in progress and the calls below meet a busy
  // machine.
  ASSERT_EQ(sg->CheckGames(0, 1), 1);
  EXPECT_EQ(sg->Load(0, 1), 0);
  EXPECT_EQ(sg->mState, (u32)SaveGame::STATE_CHECKGAMES);
  EXPECT_EQ(sg->mOperationId, SaveGame::OP_CHECKGAMES);
  // A refused Load is silent, while the refused CheckGames below reports to its callback.
  EXPECT_TRUE(callbacks.empty());
  EXPECT_EQ(sg->CheckGames(1, 1), 0);
  ASSERT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(callbacks[0].which, 3);
  EXPECT_EQ(callbacks[0].arg.type, VM::T_USERDATA);
  EXPECT_EQ(callbacks[0].arg.value, SaveGame::RESULT_REFUSED);
  // The refused call passed 1; the flag still holds the 0 of the running check, so a refusal comes
  // before any argument is stored.
  EXPECT_EQ(sg->mForSave, 0);
  // The plus sign turns each lambda, which captures nothing, into a plain function pointer, so the
  // braced list has one element type.
  for (int (*op)(SaveGame*) :
       {+[](SaveGame* s) { return s->BootCheck(); }, +[](SaveGame* s) { return s->LoadGlobals(); },
        +[](SaveGame* s) { return s->LoadBuffer(1, 1); }, +[](SaveGame* s) { return s->Save(0, 0, 0, 0); },
        +[](SaveGame* s) { return s->SaveGlobals(1); }, +[](SaveGame* s) { return s->SaveBuffer(1); },
        +[](SaveGame* s) { return s->Delete(1); }, +[](SaveGame* s) { return s->DeleteBuffer(); }})
    EXPECT_EQ(op(sg), 0);
  EXPECT_EQ(sg->mState, (u32)SaveGame::STATE_CHECKGAMES);
  EXPECT_EQ(sg->mStep, 101u);
  // The refused save told the save callback.
  EXPECT_EQ(callbacks.size(), 1u);
}

TEST_F(SaveGameTest, AutosaveFlagRefusesSavesEvenWhileBusy) {
  Script("autosave", {Bool(false)});
  EXPECT_EQ(Script("autosaveon").value, 0u);
  ASSERT_EQ(sg->Load(0, 1), 1);
  // The autosave flag is tested before the busy state. With the flag off, the callback gets 0 even
  // while the load runs; a save refused merely for being busy calls nothing.
  EXPECT_EQ(sg->Save(1, 1, 0, 0), 0);
  EXPECT_EQ(sg->mState, (u32)SaveGame::STATE_LOADFILE);
  ASSERT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(callbacks[0].which, 1);
  EXPECT_EQ(callbacks[0].arg.value, 0u);

  // With the callback cleared a refused save calls nothing.
  Script("clearsavecb");
  EXPECT_EQ(sg->Save(1, 1, 0, 0), 0);
  EXPECT_EQ(callbacks.size(), 1u);
  ASSERT_TRUE(RunToDialog());
  Choose(2);
  ASSERT_TRUE(RunToIdle());
  EXPECT_TRUE(Exists(HomeFile("game2.dat")) == false);

  // A check of the games turns it back on.
  ASSERT_EQ(sg->CheckGames(1, 0), 1);
  EXPECT_EQ(Script("autosaveon").value, 1u);
}

TEST_F(SaveGameTest, AutosaveIsIdleUntilItFails) {
  CreateTitle();
  // This old error must not keep isIdle from turning true once the write below has succeeded.
  sg->mErrorCode = 1;  // left by an earlier operation
  ASSERT_EQ(sg->Save(0, 1, 0, 0), 1);
  EXPECT_EQ(sg->mStep, 21u);
  EXPECT_TRUE(sg->isAutoSaving());
  EXPECT_FALSE(sg->isIdle());
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, 0xB9DC3D0C, 0x3A61BE6B, 0xB9DC3D0C}));
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, kStatus, 0x3A61BE6B, kOk}));
  // The result dialog still waits for its answer, yet a successful autosave already counts as
  // idle. isAutoSaving stays true until the operation really ends.
  EXPECT_TRUE(sg->isIdle());
  EXPECT_TRUE(sg->isAutoSaving());

  // A second autosave whose write fails is not idle once the failure is in.
  Choose(1);  // write again
  // Injected after the choice to write again and before the frames that write, so it hits the
  // second write.
  NANDHostInjectShortTransfer(NAND_OP_WRITE, 10, 1);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, kStatus, 0, 0x442F1581}));
  EXPECT_FALSE(sg->isIdle());
  EXPECT_TRUE(sg->isAutoSaving());
  Choose(2);
  ASSERT_TRUE(RunToIdle());
  EXPECT_FALSE(sg->isAutoSaving());
  ASSERT_EQ(callbacks.back().which, 1);
  EXPECT_EQ(callbacks.back().arg.value, 0u);
}

TEST_F(SaveGameTest, SaveAsksBeforeOverwritingAUsedSlot) {
  CreateTitle();
  SaveSlot(2, 0x42);
  ASSERT_EQ(sg->CheckGames(1, 1), 1);  // reads the headers
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  ASSERT_TRUE(RunToIdle());
  // The used flags come from the headers that the check just read. Slot numbers without a save
  // answer 0, and an unknown one gives an empty name rather than a null pointer.
  EXPECT_EQ(sg->IsFileUsed(2), 1u);
  EXPECT_EQ(sg->IsFileUsed(1), 0u);
  EXPECT_EQ(sg->IsFileUsed(7), 0u);
  EXPECT_STREQ(sg->GetSaveNameString(9), "");
  struct Case {
    int slot, autosave, direct;
    u32 step;
  } cases[] = {{2, 0, 0, 22}, {1, 0, 0, 20}, {2, 0, 1, 20}, {2, 1, 0, 21}};
  for (const Case& c : cases) {
    ASSERT_EQ(sg->Save(c.slot, c.autosave, 0, c.direct), 1);
    EXPECT_EQ(sg->mStep, c.step) << c.slot << c.autosave << c.direct;
    // Put back by hand, or the next Save would be refused as busy. No frame runs, so nothing is
    // written.
    sg->mState = 0;
  }
  ASSERT_EQ(sg->SaveGlobals(1), 1);
  EXPECT_EQ(sg->mStep, 22u);
}

TEST_F(SaveGameTest, CheckOfTheGamesReportsThroughTheLoadProfilesCallback) {
  // No title data: the title check's dialog, then giving up.
  ASSERT_EQ(sg->CheckGames(0, 1), 1);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_CHECKGAMES, kStatus, 0x4E4B0CE9, kNotFound}));
  // This value is not what the callback gets: giving up below reports RESULT_FAILED instead.
  EXPECT_EQ(sg->mResultId, SaveGame::RESULT_DAMAGED);
  Choose(2);
  ASSERT_TRUE(RunToIdle());
  ASSERT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(callbacks[0].arg.value, SaveGame::RESULT_FAILED);  // step 0 is not in the table
  EXPECT_EQ(sg->mErrorCode, 1u);

  CreateTitle();
  // File names count from 1 and slots from 0, so the missing game3.dat shows up as slot 2 in the
  // row that checks for a save.
  remove(HomeFile("game3.dat").c_str());
  struct Case {
    unsigned forSave;
    u32 context, result, error, slot;
  } cases[] = {{0, 0x576038B4, SaveGame::RESULT_OK, 0, 0}, {1, 0xB9DC3D0C, SaveGame::RESULT_DAMAGED, 0, 2}};
  for (const Case& c : cases) {
    callbacks.clear();
    sg->mSlot = 0;
    ASSERT_EQ(sg->CheckGames(c.forSave, 1), 1);
    ASSERT_TRUE(RunToDialog());
    EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_CHECKGAMES, kStatus, 0x4E4B0CE9, kOk}));
    Choose(0);
    ASSERT_TRUE(RunToDialog());
    EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_CHECKGAMES, kStatus, c.context, kNotFound}));
    EXPECT_EQ(sg->mSlot, c.slot);
    Choose(0);
    ASSERT_TRUE(RunToIdle());
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].arg.value, c.result);
    EXPECT_EQ(sg->mErrorCode, c.error);
  }

  // Without dialogs: straight to the callback.
  struct Quiet {
    void (*inject)();
    u32 result, error;
  } quiet[] = {{[] {}, SaveGame::RESULT_DAMAGED, 1},
               {[] { NANDHostInjectResult(NAND_OP_OPEN, NAND_RESULT_BUSY, 3); }, SaveGame::RESULT_BUSY, 1},
               {[] { NANDHostInjectResult(NAND_OP_OPEN, NAND_RESULT_UNKNOWN, 1); }, SaveGame::RESULT_FAILED, 1}};
  // The file removed above is still missing, so the row without a fault ends in RESULT_DAMAGED and
  // error 1. The same check with dialogs ended in RESULT_OK once its dialog was answered.
  for (const Quiet& q : quiet) {
    callbacks.clear();
    ASSERT_EQ(sg->CheckGames(0, 0), 1);
    ASSERT_TRUE(RunToDialog());
    Choose(0);
    // The title check has already passed and no frame has run since the choice, so the fault meets
    // the check of the games.
    q.inject();
    ASSERT_TRUE(RunToIdle());
    // A fault that was not used up must not reach the next row.
    NANDHostClearFaults();
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].arg.value, q.result);
    EXPECT_EQ(sg->mErrorCode, q.error);
  }
}

}  // namespace
}  // namespace sgtest
