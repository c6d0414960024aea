// NAND save-file manager: reads and writes through /tmp and into place,
// result codes of every NAND failure, busy retries, headers, title deletion
// and the space reservation with its banner.

#include "game/mcmgr_wii.h"

#include <cstring>
#include <gtest/gtest.h>

#include "core/byteorder.h"
#include "game/savegamehdr.h"
#include "tests/core/db_fixture.h"
#include "tests/game/nand_fixture.h"

namespace {

// A multiple of 32, 4005 * 32 = 128160, as are the other file sizes passed in these tests: 1056 is
// 33 * 32, and even the huge size of the out-of-memory test, 0x7FFFFFE0, keeps to it.
constexpr u32 kGame = 128160;

// The manager is made once the NAND fixture is up and deleted before that goes down. The helpers
// each start one operation, which must answer 1 for accepted, run it with RunMc and return the
// last code their callback received. A test that needs the codes of several operations in order
// passes one McDone of its own to all of them instead.
class McMgrTest : public testing::Test, public NandFixture {
 protected:
  void SetUp() override {
    NandSetUp("mcmgr");
    m = new McMgr_Wii;
  }
  void TearDown() override {
    delete m;
    NandTearDown();
  }
  // The McDone lives on this stack frame and its address is handed to the manager, so the
  // operation has to be over before the helper returns. A failure met during the work comes back
  // as the code; the start itself still answers 1.
  int Reformat(int slot, u32 size = kGame) {
    McDone d;
    EXPECT_EQ(m->ReformatGameFile(slot, size, McDone::CB, &d), 1);
    RunMc(m);
    return d.Last();
  }
  // Slots count from 0 while the files count from 1, so slot 1 is "game2.dat". The data has to
  // stay allocated until RunMc has ended, since the manager gets just the pointer here.
  int SaveSlot(int slot, const u8* data, u32 size) {
    McDone d;
    EXPECT_EQ(m->Save(slot, data, size, McDone::CB, &d), 1);
    RunMc(m);
    return d.Last();
  }
  int LoadSlot(int slot, u8* data, u32 size) {
    McDone d;
    EXPECT_EQ(m->Load(slot, data, size, McDone::CB, &d), 1);
    RunMc(m);
    return d.Last();
  }
  McMgr_Wii* m = nullptr;
};

// The header fills the first 64 bytes as big-endian words, the in-use word last at 60 and the
// clock's year at 8 + 5 * 4 = 28. From byte 64 to the end a fresh file is 0xDD. The size is
// asserted first, because the checks after it index straight into the vector.
TEST_F(McMgrTest, ReformattedFileSavesAndLoadsBackByteForByte) {
  ASSERT_EQ(Reformat(1), MCMGR_OK);
  std::vector<u8> fresh = Test_ReadFile(HomeFile("game2.dat"));
  ASSERT_EQ(fresh.size(), kGame);
  EXPECT_EQ(ReadBE32(&fresh[60]), 0u);            // initial header: not in use
  EXPECT_EQ(ReadBE32(&fresh[8 + 5 * 4]), 2004u);  // its clock
  EXPECT_EQ(fresh[64], 0xDD);
  EXPECT_EQ(fresh[kGame - 1], 0xDD);
  EXPECT_FALSE(Exists(TmpFile("game2.dat")));

  u8* out = Buffer(kGame);
  u8* in = Buffer(kGame);
  // i * 13 repeats every 256 bytes, so i >> 9 adds one more for each 512: byte 0 is 0, and byte
  // 512 is 6656 + 1, cut to 1. The file has 251 such blocks, fewer than 256, so no two are equal
  // and a block written to the wrong place shows.
  for (u32 i = 0; i < kGame; i++) out[i] = (u8)(i * 13 + (i >> 9));
  EXPECT_EQ(SaveSlot(1, out, kGame), MCMGR_OK);
  EXPECT_EQ(Test_ReadFile(HomeFile("game2.dat")), std::vector<u8>(out, out + kGame));
  // Cleared first, so that the comparison can hold just by what the load wrote.
  memset(in, 0, kGame);
  EXPECT_EQ(LoadSlot(1, in, kGame), MCMGR_OK);
  EXPECT_EQ(memcmp(in, out, kGame), 0);

  // Reformatting again replaces the saved file with a fresh one.
  EXPECT_EQ(Reformat(1), MCMGR_OK);
  // The whole image is compared, the clock in its header included, so this also needs the clock to
  // give the same time at both reformats.
  EXPECT_EQ(Test_ReadFile(HomeFile("game2.dat")), fresh);
  Mem_Free(out);
  Mem_Free(in);
}

TEST_F(McMgrTest, GlobalsAndTableFilesUseTheirNames) {
  McDone d;
  // The table file has no fixed name: it is set here, without its extension, before the first
  // operation on that file.
  m->SetBufferSaveGameName("tbl");
  ASSERT_EQ(m->ReformatBufferFile(128, McDone::CB, &d), 1);
  RunMc(m);
  ASSERT_EQ(m->ReformatGlobalFile(1056, McDone::CB, &d), 1);
  RunMc(m);
  // One McDone gathers the codes of all operations in this test: two after the reformats, six
  // after the two saves and two loads that follow.
  EXPECT_EQ(d.codes, (std::vector<int>{0, 0}));
  EXPECT_EQ(Test_ReadFile(HomeFile("tbl.dat")), std::vector<u8>(128, 0xDD));
  EXPECT_EQ(Test_ReadFile(HomeFile("globals.dat")), std::vector<u8>(1056, 0xDD));

  u8* buf = Buffer(1056);
  memset(buf, 0x42, 1056);
  ASSERT_EQ(m->SaveGlobalFile(buf, 1056, McDone::CB, &d), 1);
  RunMc(m);
  memset(buf, 0, 1056);
  ASSERT_EQ(m->LoadGlobalFile(buf, 1056, McDone::CB, &d), 1);
  RunMc(m);
  EXPECT_EQ(buf[0], 0x42);
  EXPECT_EQ(buf[1055], 0x42);
  // The buffer still holds the 0x42 bytes the globals load brought back, and their first 128
  // replace the table file's 0xDD.
  ASSERT_EQ(m->SaveBufferFile(buf, 128, McDone::CB, &d), 1);
  RunMc(m);
  ASSERT_EQ(m->LoadBufferFile(buf, 128, McDone::CB, &d), 1);
  RunMc(m);
  EXPECT_EQ(d.codes, (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Test_ReadFile(HomeFile("tbl.dat")), std::vector<u8>(128, 0x42));
  Mem_Free(buf);
}

TEST_F(McMgrTest, MissingFilesAndBusyManagers) {
  u8* buf = Buffer(kGame);
  // A save makes its deleted file anew; a load of a missing file fails.
  for (u32 i = 0; i < kGame; i++) buf[i] = (u8)(i * 7);
  EXPECT_EQ(SaveSlot(2, buf, kGame), MCMGR_OK);
  EXPECT_EQ(Test_ReadFile(HomeFile("game3.dat")), std::vector<u8>(buf, buf + kGame));
  McDone g;
  ASSERT_EQ(m->SaveGlobalFile(buf, 1056, McDone::CB, &g), 1);
  RunMc(m);
  EXPECT_EQ(g.codes, std::vector<int>{0});
  EXPECT_EQ(Test_ReadFile(HomeFile("globals.dat")).size(), 1056u);
  // Slot 3 was never written in this test. Besides the code, the manager remembers which slot the
  // failed load was for.
  EXPECT_EQ(LoadSlot(3, buf, kGame), MCMGR_NOT_FOUND);
  EXPECT_EQ(m->GetDamagedSlot(), 3);
  // A file that cannot be made fails the save with the failure's code.
  remove(HomeFile("game3.dat").c_str());
  NANDHostInjectResult(NAND_OP_CREATE, NAND_RESULT_UNKNOWN, 1);
  EXPECT_EQ(SaveSlot(2, buf, kGame), MCMGR_FAILED);
  EXPECT_FALSE(Exists(HomeFile("game3.dat")));
  NANDHostClearFaults();
  // The missing file is written in /tmp and moved into place last: a save
  // that fails at any step leaves no file (never an empty one), and what it
  // left in /tmp does not stop the next.
  for (NANDHostOp op : {NAND_OP_OPEN, NAND_OP_WRITE, NAND_OP_CLOSE, NAND_OP_MOVE}) {
    SCOPED_TRACE(op);
    NANDHostInjectResult(op, NAND_RESULT_UNKNOWN, 1, op == NAND_OP_OPEN ? 1 : 0);
    // The code depends on the step that failed, so just the failure is tested here. What has to
    // hold for all four steps is that no file stands under the final name.
    EXPECT_NE(SaveSlot(2, buf, kGame), MCMGR_OK);
    EXPECT_FALSE(Exists(HomeFile("game3.dat")));
    NANDHostClearFaults();
  }
  EXPECT_EQ(SaveSlot(2, buf, kGame), MCMGR_OK);
  EXPECT_EQ(Test_ReadFile(HomeFile("game3.dat")), std::vector<u8>(buf, buf + kGame));
  EXPECT_FALSE(Exists(TmpFile("game3.dat")));

  McDone d;
  // Started but not yet run, so the manager is busy for the next two calls. They are refused by
  // their return value alone: the callback is not called for them, which is why the list holds a
  // single code after RunMc.
  ASSERT_EQ(m->ReformatGameFile(0, kGame, McDone::CB, &d), 1);
  EXPECT_EQ(m->Load(0, buf, kGame, McDone::CB, &d), 0);  // one operation at a time
  EXPECT_EQ(m->DeleteTitle(McDone::CB, &d), 0);
  RunMc(m);
  EXPECT_EQ(d.codes, std::vector<int>{0});
  EXPECT_EQ(m->Load(4, buf, kGame, McDone::CB, &d), 0);  // no such slot
  Mem_Free(buf);
}

TEST_F(McMgrTest, EveryNandFailureGivesItsCode) {
  ASSERT_EQ(Reformat(0), MCMGR_OK);
  u8* buf = Buffer(kGame);
  memset(buf, 1, kGame);
  // The inject members are plain function pointers, which the lambdas convert to because they
  // capture nothing; save picks the direction. Two busy answers are retried and the third ends the
  // operation with code 4. All cases share one file, so failed saves must leave it loadable: "read
  // start busy once" expects 0 after three writes that failed.
  struct Case {
    const char* what;
    void (*inject)();
    bool save;
    int code;
  } cases[] = {
      {"busy twice, then free", [] { NANDHostInjectResult(NAND_OP_OPEN, NAND_RESULT_BUSY, 2); }, true, 0},
      {"busy three times", [] { NANDHostInjectResult(NAND_OP_OPEN, NAND_RESULT_BUSY, 3); }, true, 4},
      {"open corrupt", [] { NANDHostInjectResult(NAND_OP_OPEN, NAND_RESULT_CORRUPT, 1); }, false, 15},
      {"open cannot start", [] { NANDHostInjectStart(NAND_OP_OPEN, NAND_RESULT_INVALID, 1); }, false, 15},
      {"short read", [] { NANDHostInjectShortTransfer(NAND_OP_READ, 10, 1); }, false, 1},
      {"short write", [] { NANDHostInjectShortTransfer(NAND_OP_WRITE, 1, 1); }, true, 1},
      {"read fails", [] { NANDHostInjectResult(NAND_OP_READ, NAND_RESULT_ECC_CRIT, 1); }, false, 1},
      {"write start ECC", [] { NANDHostInjectStart(NAND_OP_WRITE, NAND_RESULT_ECC_CRIT, 1); }, true, 1},
      {"write start corrupt", [] { NANDHostInjectStart(NAND_OP_WRITE, NAND_RESULT_CORRUPT, 1); }, true, 2},
      {"read start busy thrice", [] { NANDHostInjectStart(NAND_OP_READ, NAND_RESULT_BUSY, 3); }, false, 4},
      {"read start busy once", [] { NANDHostInjectStart(NAND_OP_READ, NAND_RESULT_BUSY, 1); }, false, 0},
      {"read start other", [] { NANDHostInjectStart(NAND_OP_READ, NAND_RESULT_ACCESS, 1); }, false, 15},
      {"seek fails", [] { NANDHostInjectResult(NAND_OP_SEEK, NAND_RESULT_UNKNOWN, 1); }, true, 15},
      {"close after a read fails: carries on", [] { NANDHostInjectResult(NAND_OP_CLOSE, NAND_RESULT_UNKNOWN, 1); },
       false, 0},
      // The close of a written file stores it: failing, the save did not happen.
      {"close after a write fails", [] { NANDHostInjectResult(NAND_OP_CLOSE, NAND_RESULT_UNKNOWN, 1); }, true, 1},
  };
  for (const Case& c : cases) {
    c.inject();
    int code = c.save ? SaveSlot(0, buf, kGame) : LoadSlot(0, buf, kGame);
    // Cleared before the checks, so that a fault this case did not use up cannot hit the next one.
    NANDHostClearFaults();
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_TRUE(m->IsIdle()) << c.what;
  }
  // No failed transfer left its file open: seventeen more loads still open it.
  for (u32 i = 0; i <= NAND_HOST_MAX_OPEN_FILES; i++) ASSERT_EQ(LoadSlot(0, buf, kGame), MCMGR_OK);
  Mem_Free(buf);
}

TEST_F(McMgrTest, ReformatFailuresAndCodes) {
  struct Case {
    const char* what;
    void (*inject)();
    int code;
  } cases[] = {
      {"create corrupt", [] { NANDHostInjectResult(NAND_OP_CREATE, NAND_RESULT_CORRUPT, 1); }, 2},
      {"delete corrupt", [] { NANDHostInjectResult(NAND_OP_DELETE, NAND_RESULT_CORRUPT, 1); }, 2},
      {"delete busy thrice", [] { NANDHostInjectResult(NAND_OP_DELETE, NAND_RESULT_BUSY, 3); }, 4},
      {"create exists", [] { NANDHostInjectResult(NAND_OP_CREATE, NAND_RESULT_EXISTS, 1); }, 15},
      {"move fails", [] { NANDHostInjectResult(NAND_OP_MOVE, NAND_RESULT_CORRUPT, 1); }, 2},
      {"move busy once", [] { NANDHostInjectResult(NAND_OP_MOVE, NAND_RESULT_BUSY, 1); }, 0},
      {"write short", [] { NANDHostInjectShortTransfer(NAND_OP_WRITE, 4, 1); }, 1},
  };
  for (const Case& c : cases) {
    c.inject();
    int code = Reformat(0);
    NANDHostClearFaults();
    EXPECT_EQ(code, c.code) << c.what;
  }
  // No memory for the fresh image: code 15, nothing held.
  OSHostSetReportEnabled(false);
  // The start is still accepted, as the helper expects 1; the allocation fails later and is told
  // through the callback. The reformat after it shows that the manager takes work again.
  EXPECT_EQ(Reformat(0, 0x7FFFFFE0), MCMGR_FAILED);
  OSHostSetReportEnabled(true);
  EXPECT_EQ(Reformat(0), MCMGR_OK);
}

TEST_F(McMgrTest, HeadersReadFromEachSlot) {
  for (int s = 0; s < 4; s++) ASSERT_EQ(Reformat(s), MCMGR_OK);
  u8* file = Buffer(kGame);
  memset(file, 0, kGame);
  SaveGameHdr h;
  SaveGameHdr_Init(&h);
  h.inUse = 1;
  h.nameId = 0xABCD;
  h.descId = 77;
  SaveGameHdr_SetProfile(&h, "Hero");
  SaveGameHdr_Write(&h, file);
  ASSERT_EQ(SaveSlot(2, file, kGame), MCMGR_OK);
  McDone d;
  ASSERT_EQ(m->LoadHeaders(McDone::CB, &d), 1);
  RunMc(m);
  EXPECT_EQ(d.codes, std::vector<int>{0});
  // This pointer is kept through InitHeader and the second LoadHeaders, and the later checks read
  // the changes through it: the manager updates its header array in place.
  const SaveGameHdr* hs = m->GetHeaders();
  EXPECT_EQ(hs[0].inUse, 0u);
  EXPECT_EQ(hs[2].inUse, 1u);
  EXPECT_EQ(hs[2].nameId, 0xABCDu);
  EXPECT_EQ(hs[2].descId, 77u);
  EXPECT_STREQ(hs[2].profile, "Hero");
  m->InitHeader(2);
  EXPECT_EQ(hs[2].inUse, 0u);

  // A missing slot ends the read with its code; the slots before it keep theirs.
  McDone d2;
  ASSERT_EQ(Reformat(0), MCMGR_OK);
  ASSERT_EQ(SaveSlot(0, file, kGame), MCMGR_OK);
  remove(HomeFile("game2.dat").c_str());
  // Slot 0 is blanked in memory while its file says in use, so the 1 found below must come from
  // the second read, which passed slot 0 before it stopped at slot 1's missing "game2.dat".
  m->InitHeader(0);
  ASSERT_EQ(m->LoadHeaders(McDone::CB, &d2), 1);
  RunMc(m);
  EXPECT_EQ(d2.Last(), MCMGR_NOT_FOUND);
  EXPECT_EQ(hs[0].inUse, 1u);
  Mem_Free(file);
}

TEST_F(McMgrTest, DeleteTitleRemovesEveryFileAndCheckFindsNone) {
  for (int s = 0; s < 4; s++) ASSERT_EQ(Reformat(s), MCMGR_OK);
  McDone d;
  m->SetBufferSaveGameName("tbl");
  ASSERT_EQ(m->ReformatBufferFile(64, McDone::CB, &d), 1);
  RunMc(m);
  ASSERT_EQ(m->DeleteTitle(McDone::CB, &d), 1);
  RunMc(m);
  ASSERT_EQ(m->CheckSavedTitle(McDone::CB, &d), 1);
  RunMc(m);
  // The Reformat helper keeps its codes to itself, so these three are the table file's reformat,
  // the deletion and the check. For a check, MCMGR_NOT_FOUND is the answer that no title is there,
  // unlike the failing status call below, which gives its own code.
  EXPECT_EQ(d.codes, (std::vector<int>{0, 0, MCMGR_NOT_FOUND}));
  for (const char* f : {"game1.dat", "game4.dat", "tbl.dat", "globals.dat", "banner.bin"})
    EXPECT_FALSE(Exists(HomeFile(f))) << f;
  NANDHostInjectResult(NAND_OP_STATUS, NAND_RESULT_CORRUPT, 1);
  ASSERT_EQ(m->CheckSavedTitle(McDone::CB, &d), 1);
  RunMc(m);
  EXPECT_EQ(d.Last(), MCMGR_CORRUPT);
}

TEST(McMgrBlocks, NeededUserBlocks) {
  EXPECT_EQ(McMgr_Wii::GetNeededUserBlockSize(128160, 1056, 0), 5);
  EXPECT_EQ(McMgr_Wii::GetNeededUserBlockSize(0, 0, 0), 1);
  EXPECT_EQ(McMgr_Wii::QuitToMenu(), 0);
}

// ---- Space reservation, with the file database for the banner images ----

class ReserveTest : public DBFixture, public NandFixture {
 protected:
  void SetUp() override {
    DBFixture::SetUp();
    banner = TestTpl(1, 192, 64, 5);
    icons = TestTpl(3, 48, 48, 9);
    WriteDiscFile("global/icons/wii_banner.tpl", banner);
    if (withIcons) WriteDiscFile("global/icons/wii_icons.tpl", icons);
    Mount();
    ASSERT_TRUE(NewDB(nullptr, nullptr));
    NandSetUp("reserve");
    m = new McMgr_Wii;
  }
  void TearDown() override {
    delete m;
    NandTearDown();
    DBFixture::TearDown();
  }
  // done and tableNames are set after the start, so this relies on ReserveSpace not calling Notice
  // before it returns. Each turn runs the manager, the NAND and one frame of the file database,
  // which the banner images need. The 400 turns keep a stuck reservation from hanging the test.
  int Reserve(u32 table, McDone* d, const char* const* names = nullptr) {
    EXPECT_EQ(m->ReserveSpace(kGame, 1056, table, Notice, this), 1);
    done = d;
    tableNames = names;
    for (int n = 0; !m->IsIdle() && n < 400; n++) {
      m->Update();
      NANDHostPoll();
      Frames(1);
    }
    return d->Last();
  }
  // Hears progress and result codes alike. On MCMGR_NAME_TABLE the name has to be set before the
  // callback returns, and an empty one ends the asking. With {"tba", "tbb", nullptr} the third
  // call finds the null, gives "" and leaves the pointer there instead of stepping past the end.
  static void Notice(int code, void* user) {
    ReserveTest* t = static_cast<ReserveTest*>(user);
    t->done->codes.push_back(code);
    if (code == MCMGR_CREATING) t->progressAtCreate = t->m->GetPercentageDone();
    if (code == MCMGR_NAME_TABLE) {
      const char* name = t->tableNames && *t->tableNames ? *t->tableNames++ : "";
      t->m->SetBufferSaveGameName(name);
    }
  }
  McMgr_Wii* m = nullptr;
  McDone* done = nullptr;
  const char* const* tableNames = nullptr;
  float progressAtCreate = 0;
  std::vector<u8> banner, icons;
  bool withIcons = true;
};

TEST_F(ReserveTest, CreatesEveryFileWithTheBannerOnce) {
  McDone d;
  EXPECT_EQ(Reserve(0, &d), MCMGR_OK);
  EXPECT_EQ(d.codes, (std::vector<int>{11, 12, 13, 0}));
  EXPECT_FLOAT_EQ(progressAtCreate, 0.2f);
  EXPECT_FLOAT_EQ(m->GetPercentageDone(), 0.8f);
  EXPECT_EQ(Test_ReadFile(HomeFile("globals.dat")), std::vector<u8>(1056, 0xDD));
  for (const char* f : {"game1.dat", "game2.dat", "game3.dat", "game4.dat"}) {
    std::vector<u8> g = Test_ReadFile(HomeFile(f));
    ASSERT_EQ(g.size(), kGame) << f;
    EXPECT_EQ(ReadBE32(&g[60]), 0u);
    EXPECT_EQ(g[100], 0xDD);
  }
  std::vector<u8> b = Test_ReadFile(HomeFile("banner.bin"));
  ASSERT_EQ(b.size(), sizeof(NANDBanner));
  EXPECT_EQ(ReadBE32(&b[0]), NAND_BANNER_SIGNATURE);
  TPLPalette pal;
  TPLImage img;
  ASSERT_TRUE(TPLBind(&pal, banner.data(), (u32)banner.size()));
  ASSERT_TRUE(TPLGet(&pal, 0, &img));
  // The banner image starts at 160 and takes 24576 bytes, so the icon area starts at 24736. The
  // second icon frame would start 4608 later and is still zero, though the icon file holds three
  // images.
  EXPECT_EQ(memcmp(&b[160], img.data, 24576), 0);
  ASSERT_TRUE(TPLBind(&pal, icons.data(), (u32)icons.size()));
  ASSERT_TRUE(TPLGet(&pal, 0, &img));  // no descriptor: one icon frame, speed 0
  EXPECT_EQ(memcmp(&b[24736], img.data, 4608), 0);
  EXPECT_EQ(b[24736 + 4608], 0);
  EXPECT_EQ(ReadBE16(&b[8]), 0u);

  McDone again;
  EXPECT_EQ(Reserve(0, &again), MCMGR_EXISTS);
  // A title that is already there is told at once, with none of the progress codes before it.
  EXPECT_EQ(again.codes, std::vector<int>{MCMGR_EXISTS});
  McDone check;
  ASSERT_EQ(m->CheckSavedTitle(McDone::CB, &check), 1);
  RunMc(m);
  EXPECT_EQ(check.Last(), MCMGR_EXISTS);
}

TEST_F(ReserveTest, TableFilesAreNamedByTheCallerUntilItNamesNone) {
  McDone d;
  const char* names[] = {"tba", "tbb", nullptr};
  EXPECT_EQ(Reserve(96, &d, names), MCMGR_OK);
  EXPECT_EQ(d.codes, (std::vector<int>{11, 12, 13, 14, 14, 14, 0}));
  EXPECT_EQ(Test_ReadFile(HomeFile("tba.dat")), std::vector<u8>(96, 0xDD));
  EXPECT_EQ(Test_ReadFile(HomeFile("tbb.dat")), std::vector<u8>(96, 0xDD));
  EXPECT_TRUE(Exists(HomeFile("banner.bin")));
}

TEST_F(ReserveTest, FilesInPlaceAreKeptAndSpaceIsChecked) {
  McDone first;
  ASSERT_EQ(Reserve(0, &first), MCMGR_OK);
  // A title without its banner keeps every file it has, byte for byte, and
  // gets back what is missing.
  std::vector<u8> saved(kGame);
  for (u32 i = 0; i < kGame; i++) saved[i] = (u8)(i * 31 + 5);
  Test_WriteFile(HomeFile("game1.dat"), saved);
  remove(HomeFile("banner.bin").c_str());
  remove(HomeFile("game3.dat").c_str());
  McDone again;
  EXPECT_EQ(Reserve(0, &again), MCMGR_OK);
  EXPECT_EQ(Test_ReadFile(HomeFile("game1.dat")), saved);
  EXPECT_EQ(Test_ReadFile(HomeFile("game3.dat")).size(), kGame);
  EXPECT_TRUE(Exists(HomeFile("banner.bin")));
  // The missing banner is what gets a reservation past the MCMGR_EXISTS answer. It is removed once
  // for all the cases, since each of them fails and so puts none back.
  remove(HomeFile("banner.bin").c_str());
  struct Case {
    s32 result;
    u32 answer;
    int code;
  } cases[] = {{0, NAND_CHECK_TITLE_BLOCKS, 6},
               {0, NAND_CHECK_SYSTEM_BLOCKS, 7},
               {0, NAND_CHECK_TITLE_FILES, 8},
               {NAND_RESULT_ALLOC_FAILED, NAND_CHECK_TITLE_BLOCKS, 7},
               {NAND_RESULT_UNKNOWN, 0, 15}};
  for (const Case& c : cases) {
    NANDHostInjectCheck(c.result, c.answer, 1);
    McDone d;
    EXPECT_EQ(Reserve(0, &d), c.code) << c.answer;
    EXPECT_EQ(Test_ReadFile(HomeFile("game1.dat")), saved);
  }
  NANDHostClearFaults();
  McDone ok;
  EXPECT_EQ(Reserve(0, &ok), MCMGR_OK);
}

class ReserveNoIconsTest : public ReserveTest {
 protected:
  // Set in the constructor because SetUp, which runs after it, already decides by this flag which
  // files to write.
  ReserveNoIconsTest() { withIcons = false; }
};

TEST_F(ReserveNoIconsTest, AMissingBannerImageFailsTheReservation) {
  OSHostSetReportEnabled(false);
  McDone d;
  EXPECT_EQ(Reserve(0, &d), MCMGR_FAILED);
  // The file missing here is the icons' one; the banner's own image is on the disc. The
  // reservation stops before code 13 and leaves no banner file, so the title does not count as
  // present.
  EXPECT_EQ(d.codes, (std::vector<int>{11, 12, 15}));
  EXPECT_FALSE(Exists(HomeFile("banner.bin")));
}

TEST_F(ReserveTest, ImagesTooSmallLeaveTheBannerAreasBlank) {
  OSHostSetReportEnabled(false);
  // Replaces the good image SetUp wrote, and needs the second Mount for that. 16 * 16 * 2 = 512
  // bytes cannot fill an area of 24576, so the area stays zero, yet the reservation succeeds,
  // unlike with a missing file.
  WriteDiscFile("global/icons/wii_banner.tpl", TestTpl(1, 16, 16, 1));  // 512 bytes of image
  Mount();
  McDone d;
  EXPECT_EQ(Reserve(0, &d), MCMGR_OK);
  std::vector<u8> b = Test_ReadFile(HomeFile("banner.bin"));
  ASSERT_EQ(b.size(), sizeof(NANDBanner));
  EXPECT_EQ(std::vector<u8>(b.begin() + 160, b.begin() + 160 + 24576), std::vector<u8>(24576, 0));
}

}  // namespace
