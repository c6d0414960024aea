// NAND host faults through the save flows: a create, open, write, close,
// move or delete that fails or is cut off, and a full disk, each while
// saving a game, the globals or a table file, or while creating the title's
// files. Each ends in its result dialog (or an End without one), the
// previous save still loads, and the next good save leaves no temporary or
// shadow file behind.

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/game/savegame_fixture.h"

namespace sgtest {
namespace {

constexpr u32 kCorrupt = 0x205036AC;
constexpr u32 kBusy = 0x4666C1EC;
constexpr u32 kNoDialog = 0;
constexpr u32 kTitleFull = 0xCF35DDE9;
const u32 kSaveFailed = Keystone::Crc32("msg_save_failed").Value();  // a failure no code names

enum Kind { GAME, GLOBALS, TABLE };
constexpr const char* kTable = "tb";

struct Fault {
  const char* what;
  void (*arm)(u32 fileSize);
  u32 message;  // the result dialog's message; kNoDialog: the flow Ends without one
};

class SaveFaultTest : public SaveGameTest {
 protected:
  // The title's files, with one table file, each saved once with fill 0x11.
  void MakeTitle() {
    CreateTitle();
    sg->SetBufferSaveGameName(kTable);
    ASSERT_EQ(McMgr_WiiSingleton::Instance().ReformatBufferFile(gData.tableSize, nullptr, nullptr), 1);
    RunMc(&McMgr_WiiSingleton::Instance());
    for (Kind k : {GAME, GLOBALS, TABLE}) ASSERT_EQ(Save(k, 0x11), kOk);
  }

  // Saves kind with the fill byte through its flow, finishing at the result
  // dialog; that dialog's message, or kNoDialog.
  u32 Save(Kind k, u8 fill) {
    gData.fill = fill;
    int started = k == GAME ? sg->Save(0, 0, 0, 1) : k == GLOBALS ? sg->SaveGlobals(1) : sg->SaveBuffer(1);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(RunToDialog());
    Choose(0);
    u32 message = RunToDialog() ? Last().message : kNoDialog;
    if (message != kNoDialog) Choose(0);
    EXPECT_TRUE(RunToIdle());
    return message;
  }

  // Loads kind through its flow; the fill byte the owner took, or -1.
  int Load(Kind k) {
    std::vector<u8>& taken = k == GAME ? gData.gameTaken : k == GLOBALS ? gData.globalsTaken : gData.tableTaken;
    taken.clear();
    int started = k == GAME ? sg->Load(0, 1) : k == GLOBALS ? sg->LoadGlobals() : sg->LoadBuffer(1, 1);
    EXPECT_EQ(started, 1);
    for (int i = 0; i < 3 && RunToDialog(); i++) Choose(0);
    EXPECT_TRUE(RunToIdle());
    return taken.empty() ? -1 : taken.back();
  }

  // Creates the title's files through the boot check's choice 3; the
  // message of the result dialog, or kNoDialog.
  u32 Create() {
    EXPECT_EQ(sg->BootCheck(), 1);
    EXPECT_TRUE(RunToDialog());
    Choose(0);
    EXPECT_TRUE(RunToDialog());
    Choose(3);
    EXPECT_TRUE(RunToDialog());
    Choose(0);
    u32 message = kNoDialog;
    while (RunToDialog(400)) {  // past the notices, to the result
      if (Last().context != kStatus) continue;
      message = Last().message;
      break;
    }
    if (message != kNoDialog) Choose(0);
    // The boot check may ask again after the creation; leave it.
    for (int i = 0; i < 4 && !RunToIdle(); i++) Choose(2);
    return message;
  }

  std::vector<std::string> Entries(const std::string& dir) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Home() const { return mRoot + "/title/00010000/51534750/data"; }
  // The title's files and nothing else: no copy of a write, nothing in /tmp.
  void ExpectOnlyTheTitlesFiles(bool table) {
    std::vector<std::string> want = {"banner.bin", "game1.dat",   "game2.dat", "game3.dat",
                                     "game4.dat",  "globals.dat", "tb.dat"};
    if (!table) want.pop_back();
    EXPECT_EQ(Entries(Home()), want);
    EXPECT_EQ(Entries(mRoot + "/tmp"), std::vector<std::string>{});
  }
};

// clang-format off
const Fault kSaveFaults[] = {
    {"open cannot start",      [](u32) { NANDHostInjectStart(NAND_OP_OPEN, NAND_RESULT_INVALID, 1); },    kSaveFailed},
    {"open busy three times",  [](u32) { NANDHostInjectResult(NAND_OP_OPEN, NAND_RESULT_BUSY, 3); },      kBusy},
    {"open fails",             [](u32) { NANDHostInjectResult(NAND_OP_OPEN, NAND_RESULT_CORRUPT, 1); },   kSaveFailed},
    {"disk full at the open",  [](u32) { NANDHostInjectDiskFull(0); },                                    kTitleFull},
    {"write cannot start",     [](u32) { NANDHostInjectStart(NAND_OP_WRITE, NAND_RESULT_ECC_CRIT, 1); },  kDamaged},
    {"write fails",            [](u32) { NANDHostInjectResult(NAND_OP_WRITE, NAND_RESULT_UNKNOWN, 1); },  kDamaged},
    {"write cut short",        [](u32) { NANDHostInjectShortTransfer(NAND_OP_WRITE, 33, 1); },            kDamaged},
    {"disk full in the write", [](u32 size) { NANDHostInjectDiskFull(size + 40); },                       kTitleFull},
    {"close fails",            [](u32) { NANDHostInjectResult(NAND_OP_CLOSE, NAND_RESULT_UNKNOWN, 1); },  kDamaged},
    {"close finds it full",    [](u32) { NANDHostInjectResult(NAND_OP_CLOSE, NAND_RESULT_MAXBLOCKS, 1); }, kTitleFull},
};
// clang-format on

TEST_F(SaveFaultTest, AFailedSaveKeepsThePreviousSave) {
  MakeTitle();
  for (Kind k : {GAME, GLOBALS, TABLE}) {
    for (const Fault& f : kSaveFaults) {
      SCOPED_TRACE(std::string(f.what) + (k == GAME ? ", game" : k == GLOBALS ? ", globals" : ", table"));
      f.arm((u32)Test_ReadFile(HomeFile(k == GAME ? "game1.dat" : k == GLOBALS ? "globals.dat" : "tb.dat")).size());
      EXPECT_EQ(Save(k, 0x22), f.message);
      NANDHostClearFaults();
      EXPECT_EQ(Load(k), 0x11);
      ExpectOnlyTheTitlesFiles(true);
    }
    // The next save goes through and leaves nothing behind.
    EXPECT_EQ(Save(k, 0x33), kOk);
    EXPECT_EQ(Load(k), 0x33);
    ExpectOnlyTheTitlesFiles(true);
    EXPECT_EQ(Save(k, 0x11), kOk);
  }
}

// clang-format off
const Fault kCreateFaults[] = {
    {"create fails",              [](u32) { NANDHostInjectResult(NAND_OP_CREATE, NAND_RESULT_CORRUPT, 1); },    kCorrupt},
    {"third create fails",        [](u32) { NANDHostInjectResult(NAND_OP_CREATE, NAND_RESULT_CORRUPT, 1, 2); }, kCorrupt},
    {"fourth open fails",         [](u32) { NANDHostInjectResult(NAND_OP_OPEN, NAND_RESULT_UNKNOWN, 1, 3); },   kNoDialog},
    {"second write cut short",    [](u32) { NANDHostInjectShortTransfer(NAND_OP_WRITE, 8, 1); },                kDamaged},
    {"disk full",                 [](u32) { NANDHostInjectDiskFull(3 * kGameSize); },                           kTitleFull},
    {"fifth close fails",         [](u32) { NANDHostInjectResult(NAND_OP_CLOSE, NAND_RESULT_UNKNOWN, 1, 4); },  kDamaged},
    {"second move fails",         [](u32) { NANDHostInjectResult(NAND_OP_MOVE, NAND_RESULT_CORRUPT, 1, 1); },   kCorrupt},
    {"delete of leftovers fails", [](u32) { NANDHostInjectResult(NAND_OP_DELETE, NAND_RESULT_CORRUPT, 1, 1); }, kCorrupt},
};
// clang-format on

TEST_F(SaveFaultTest, AFailedCreationOfTheTitlesFilesCanBeRedone) {
  for (const Fault& f : kCreateFaults) {
    SCOPED_TRACE(f.what);
    f.arm(0);
    EXPECT_EQ(Create(), f.message);
    NANDHostClearFaults();
    EXPECT_FALSE(Exists(HomeFile("banner.bin")));  // the title is not taken for made
    EXPECT_EQ(Create(), kOk);
    ExpectOnlyTheTitlesFiles(false);
    // Start over without the title's files.
    for (const std::string& name : Entries(Home())) std::filesystem::remove(Home() + "/" + name);
  }
}

}  // namespace
}  // namespace sgtest
