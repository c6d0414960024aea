// Save-game file flows through the NAND host layer: saves and loads of game,
// globals and table files, damaged and missing files, write failures,
// retries, deletes by reformatting, table files read in sequence, and
// operations abandoned while their NAND operation is out.

#include <cstring>

#include "core/brixheap.h"
#include "tests/game/savegame_fixture.h"

namespace sgtest {
namespace {

class SaveGameFlowTest : public SaveGameTest {
 protected:
  // Runs a load that has just started through its question and read; the
  // dialog the read raised.
  DialogRec LoadToRead() {
    EXPECT_TRUE(RunToDialog());
    Choose(0);
    EXPECT_TRUE(RunToDialog());
    return Last();
  }
  // The last callback of a kind, or -1.
  static long LastCallback(int which) {
    for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it)
      if (it->which == which) return (long)it->arg.value;
    return -1;
  }
};

TEST_F(SaveGameFlowTest, GameFileSavesAndLoadsBack) {
  CreateTitle();
  gData.fill = 0x5A;
  ASSERT_EQ(sg->Save(1, 0, 0, 0), 1);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, kSaveId, kSaveId, kSaveId}));
  Choose(0);
  Frame();  // step 23: the image is built and the write starts
  EXPECT_EQ(sg->mSavingInProgress, 1);
  ASSERT_NE(sg->mpSaveBuffer, nullptr);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, kStatus, 0, kOk}));
  EXPECT_EQ(sg->mSavingInProgress, 0);
  EXPECT_EQ(sg->mErrorCode, 0u);
  Choose(0);
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(LastCallback(1), 1);
  EXPECT_EQ(sg->mpSaveBuffer, nullptr);
  std::vector<u8> file = Test_ReadFile(HomeFile("game2.dat"));
  ASSERT_EQ(file.size(), kGameSize);
  EXPECT_EQ(file[kGameSize - 1], 0x5A);

  ASSERT_EQ(sg->Load(1, 1), 1);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_LOAD, kLoadAsk, 0xDB89562E, kLoadAsk}));
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_LOAD, kStatus, 0, kOk}));
  EXPECT_TRUE(gData.gameTaken.empty());  // taken over only on the script's choice
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_LOAD, 0x576038B4, 0, 0xD461DB58}));
  EXPECT_EQ(gData.gameTaken, std::vector<u8>{0x5A});
  EXPECT_EQ(sg->mSuccess, 1);
  Choose(0);
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(sg->mpLoadBuffer, nullptr);
}

TEST_F(SaveGameFlowTest, GlobalsFileRoundTripWithoutAsking) {
  CreateTitle();
  gData.fill = 0x33;
  ASSERT_EQ(sg->SaveGlobals(1), 1);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, kSaveId, 0xDB89562E, kSaveId}));
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(Test_ReadFile(HomeFile("globals.dat")).back(), 0x33);

  ASSERT_EQ(sg->LoadGlobals(), 1);
  EXPECT_EQ(LoadToRead(), (DialogRec{SaveGame::OP_LOAD, kStatus, 0, kOk}));
  EXPECT_EQ(dialogs[dialogs.size() - 2], (DialogRec{SaveGame::OP_LOAD, kLoadAsk, 0, kLoadAsk}));
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(gData.globalsTaken, std::vector<u8>{0x33});
  EXPECT_TRUE(gData.gameTaken.empty());
}

TEST_F(SaveGameFlowTest, DamagedAndMissingFilesAreRefused) {
  CreateTitle();
  // A fresh game file: its CRC does not match.
  ASSERT_EQ(sg->Load(0, 1), 1);
  EXPECT_EQ(LoadToRead(), (DialogRec{SaveGame::OP_LOAD, kStatus, 0, kOk}));
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_LOAD, kStatus, 0, kDamaged}));
  EXPECT_EQ(sg->mErrorCode, 1u);
  EXPECT_EQ(sg->mSuccess, 0);
  Choose(0);
  ASSERT_TRUE(RunToIdle());

  // A missing game file, and a missing table file loaded with and without
  // dialogs.
  remove(HomeFile("game3.dat").c_str());
  struct Case {
    const char* what;
    int (*start)(SaveGame*);
    u32 message;
  } cases[] = {{"game", [](SaveGame* s) { return s->Load(2, 1); }, kNotFound},
               {"table", [](SaveGame* s) { return s->LoadBuffer(1, 1); }, kNotFound},
               {"table, quiet", [](SaveGame* s) { return s->LoadBuffer(0, 1); }, 0x9CFBB65C}};
  sg->SetBufferSaveGameName("nosuch");
  for (const Case& c : cases) {
    sg->mErrorCode = 0;
    ASSERT_EQ(c.start(sg), 1) << c.what;
    EXPECT_EQ(LoadToRead(), (DialogRec{SaveGame::OP_LOAD, kStatus, 0, c.message})) << c.what;
    EXPECT_EQ(sg->mErrorCode, 1u) << c.what;
    Choose(0);  // the unread image is handed over all the same, and refused
    ASSERT_TRUE(RunToDialog());
    Choose(0);
    ASSERT_TRUE(RunToIdle());
  }
  // The quiet table's refusal has its own message and keeps the error code.
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_LOAD, 0x576038B4, 0, 0x9CFBB65C}));
  EXPECT_EQ(sg->mErrorCode, 1u);
  EXPECT_TRUE(gData.tableTaken.empty());
}

TEST_F(SaveGameFlowTest, AShortReadLeavesUnreadBytes) {
  CreateTitle();
  SaveSlot(0, 0x77);
  ASSERT_EQ(sg->Load(0, 0), 1);
  NANDHostInjectShortTransfer(NAND_OP_READ, 1000, 1);
  EXPECT_EQ(LoadToRead(), (DialogRec{SaveGame::OP_LOAD, kStatus, 0, kDamaged}));
  ASSERT_NE(sg->mpLoadBuffer, nullptr);
  EXPECT_EQ(sg->mpLoadBuffer[kGameSize - 1001], 0x77);
  EXPECT_EQ(sg->mpLoadBuffer[kGameSize - 1000], 0xDD);
  EXPECT_EQ(sg->mpLoadBuffer[kGameSize - 1], 0xDD);
  // Trying again reads it whole.
  Choose(1);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last().message, kOk);
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(gData.gameTaken, std::vector<u8>{0x77});
}

TEST_F(SaveGameFlowTest, TableFilesAreReadInSequence) {
  CreateTitle();
  for (const char* name : {"ta", "tb"}) {  // two table files with their own fill
    sg->SetBufferSaveGameName(name);
    gData.fill = name[1] == 'a' ? 0xA1 : 0xB2;
    ASSERT_EQ(McMgr_WiiSingleton::Instance().ReformatBufferFile(96, nullptr, nullptr), 1);
    RunMc(&McMgr_WiiSingleton::Instance());
    ASSERT_EQ(sg->SaveBuffer(1), 1);
    ASSERT_TRUE(RunToDialog());
    EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, kSaveId, kSaveId, kSaveId}));
    Choose(0);
    ASSERT_TRUE(RunToDialog());
    Choose(0);
    ASSERT_TRUE(RunToIdle());
  }
  sg->SetLoadFileName(2, 0, "ta");
  sg->SetLoadFileName(2, 1, "tb");
  ASSERT_EQ(sg->LoadBuffer(0, 2), 1);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_LOAD, kLoadAsk, 0, kLoadAsk}));
  Choose(0);  // step 4 names the first file
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(sg->mFileIndex, 1u);
  EXPECT_STREQ(McMgr_WiiSingleton::Instance().GetBufferSaveGameName(), "ta");
  Choose(0);  // taken over, then the second file
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(sg->mFileIndex, 2u);
  EXPECT_STREQ(McMgr_WiiSingleton::Instance().GetBufferSaveGameName(), "tb");
  EXPECT_EQ(gData.tableTaken, std::vector<u8>{0xA1});
  Choose(0);  // the final image
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_LOAD, 0x576038B4, 0, 0xD461DB58}));
  EXPECT_EQ(gData.tableTaken, (std::vector<u8>{0xA1, 0xB2}));
  Choose(0);
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(sg->mpFileNames, nullptr);  // step 8 freed the list
}

TEST_F(SaveGameFlowTest, WriteFailuresRetriesAndGivingUp) {
  CreateTitle();
  remove(HomeFile("game4.dat").c_str());
  struct Case {
    const char* what;
    int slot;
    void (*inject)();
    u32 message;  // 0: ends without a dialog
  } cases[] = {
      {"short write", 0, [] { NANDHostInjectShortTransfer(NAND_OP_WRITE, 8, 1); }, kDamaged},
      {"corrupt", 0, [] { NANDHostInjectStart(NAND_OP_WRITE, NAND_RESULT_CORRUPT, 1); }, 0x205036AC},
      {"busy", 0, [] { NANDHostInjectResult(NAND_OP_OPEN, NAND_RESULT_BUSY, 3); }, 0x4666C1EC},
      // A failure no code names is still shown, as "save failed".
      {"other", 0, [] { NANDHostInjectResult(NAND_OP_OPEN, NAND_RESULT_UNKNOWN, 1); },
       Keystone::Crc32("msg_save_failed").Value()},
  };
  for (const Case& c : cases) {
    sg->mErrorCode = 0;
    ASSERT_EQ(sg->Save(c.slot, 0, 0, 1), 1);
    ASSERT_TRUE(RunToDialog());
    c.inject();
    Choose(0);
    const size_t n = dialogs.size();
    for (int i = 0; i < 50 && dialogs.size() == n && sg->mState; i++) Frame();
    NANDHostClearFaults();
    EXPECT_EQ(sg->mErrorCode, 1u) << c.what;
    EXPECT_EQ(sg->mSavingInProgress, 0) << c.what;
    if (!c.message) {
      EXPECT_EQ(dialogs.size(), n) << c.what;
      EXPECT_EQ(sg->mState, 0u) << c.what;
      continue;
    }
    ASSERT_EQ(dialogs.size(), n + 1) << c.what;
    EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, kStatus, 0, c.message})) << c.what;
    Choose(2);
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(LastCallback(1), 0) << c.what;
  }
  // A deleted game file is made again by the save.
  ASSERT_EQ(sg->Save(3, 0, 0, 1), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, kStatus, 0, kOk}));
  EXPECT_EQ(sg->mErrorCode, 0u);
  EXPECT_EQ(Test_ReadFile(HomeFile("game4.dat")).size(), kGameSize);
  Choose(0);
  ASSERT_TRUE(RunToIdle());
  // A retry writes a new image; finishing after a failure still reports 1.
  ASSERT_EQ(sg->Save(0, 0, 0, 1), 1);
  ASSERT_TRUE(RunToDialog());
  NANDHostInjectShortTransfer(NAND_OP_WRITE, 8, 1);
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  gData.fill = 0x99;
  Choose(1);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last().message, kOk);
  EXPECT_EQ(Test_ReadFile(HomeFile("game1.dat")).back(), 0x99);
  Choose(0);
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(LastCallback(1), 1);
}

TEST_F(SaveGameFlowTest, AnOperationTheManagerRefusesEndsWithoutADialog) {
  ASSERT_EQ(sg->Load(7, 0), 1);  // no such slot
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  const size_t n = dialogs.size();
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(dialogs.size(), n);
  EXPECT_EQ(sg->mErrorCode, 1u);
  EXPECT_EQ(sg->mpLoadBuffer, nullptr);
  EXPECT_FALSE(sg->mMcPending);
}

TEST_F(SaveGameFlowTest, NoMemoryForTheImageEndsTheSave) {
  CreateTitle();
  ASSERT_EQ(sg->Save(0, 0, 0, 1), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  OSHostSetReportEnabled(false);
  Mem_HostFailAfter(0);
  Frame();
  Mem_HostFailAfter(-1);
  OSHostSetReportEnabled(true);
  EXPECT_EQ(sg->mState, 0u);
  EXPECT_EQ(sg->mErrorCode, 1u);
  EXPECT_EQ(sg->mSavingInProgress, 0);
}

TEST_F(SaveGameFlowTest, DeleteReformatsTheFileAndCallsTheCallbackOnce) {
  CreateTitle();
  SaveSlot(1, 0x44);
  ASSERT_EQ(sg->Delete(1), 1);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_DELETE, kDelete, 0x345C4C5B, kDelete}));
  Choose(0);
  Frame();
  EXPECT_EQ(sg->mSavingInProgress, 1);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_DELETE, kStatus, 0x0A3098E2, kOk}));
  EXPECT_EQ(sg->mErrorCode, 1u);  // even on success
  EXPECT_EQ(sg->mSavingInProgress, 0);
  ASSERT_EQ(callbacks.back().which, 2);
  EXPECT_EQ(callbacks.back().arg.type, VM::T_BOOLEAN);
  EXPECT_EQ(callbacks.back().arg.value, 1u);
  EXPECT_EQ(Test_ReadFile(HomeFile("game2.dat"))[100], 0xDD);
  Choose(0);
  ASSERT_TRUE(RunToIdle());

  // The callback was forgotten: a second delete, given up, calls nothing.
  const size_t n = callbacks.size();
  ASSERT_EQ(sg->Delete(1), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(2);
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(callbacks.size(), n);

  // Set again, giving up tells it false.
  Script("setcbs");
  ASSERT_EQ(sg->DeleteBuffer(), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(2);
  ASSERT_TRUE(RunToIdle());
  ASSERT_EQ(callbacks.size(), n + 1);
  EXPECT_EQ(callbacks.back().arg.type, VM::T_BOOLEAN);
  EXPECT_EQ(callbacks.back().arg.value, 0u);
}

TEST_F(SaveGameFlowTest, ChoiceFiveDeletesTheFileOfTheInterruptedLoad) {
  CreateTitle();
  SaveSlot(2, 0x21);
  ASSERT_EQ(sg->Load(2, 1), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(5);
  EXPECT_EQ(sg->mErrorCode, 1u);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_LOAD, kDelete, 0, kDelete}));
  EXPECT_EQ(sg->mState, (u32)SaveGame::STATE_FORMATFILE);
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_LOAD, kStatus, 0x0A3098E2, kOk}));
  EXPECT_EQ(Test_ReadFile(HomeFile("game3.dat"))[100], 0xDD);
}

TEST_F(SaveGameFlowTest, AnOperationAbandonedWhileItsWriteIsOutKeepsItsImage) {
  CreateTitle();
  NANDHostSetInline(false);
  ASSERT_EQ(sg->Save(0, 0, 0, 1), 1);
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  // Start the write without letting the NAND layer perform it.
  for (int i = 0; i < 10 && NANDHostPending() == 0; i++) {
    McMgr_WiiSingleton::Instance().Update();
    sg->Update(&input, 0.01f);
  }
  ASSERT_GT(NANDHostPending(), 0u);
  ASSERT_TRUE(sg->mMcPending);
  Choose(2);  // give up
  sg->Update(&input, 0.01f);
  EXPECT_EQ(sg->mState, 0u);
  EXPECT_NE(sg->mpSaveBuffer, nullptr);  // still McMgr_Wii's
  EXPECT_EQ(LastCallback(1), 0);

  // A new operation waits for the old one's end before it reads.
  ASSERT_EQ(sg->Load(0, 0), 1);
  const size_t n = dialogs.size();
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(dialogs.size(), n + 2);  // the old save's completion raised nothing
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_LOAD, kStatus, 0, kOk}));
  EXPECT_EQ(sg->mpSaveBuffer, nullptr);
  EXPECT_FALSE(sg->mMcStale);
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last().message, 0xD461DB58u);  // what the abandoned write wrote is a whole image
}

}  // namespace
}  // namespace sgtest
