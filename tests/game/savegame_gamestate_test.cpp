// GameState's requests through the save layer: dispatch when the layer is
// idle, busy until the operation ends, the profile taken from a loaded
// game's header, the saving flag the outer loop reads, and the autosave that
// never makes the state busy.

#include <cstring>

#include "tests/game/savegame_fixture.h"

namespace sgtest {
namespace {

class GameStateSaveTest : public SaveGameTest {
 protected:
  void SetUp() override {
    // The options' setters make the sound manager (in MEM2) once per run:
    // let that happen before the MEM2 count starts.
    ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
    GameState::Destroy();
    SaveGameTest::SetUp();
    delete sg;
    ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
    gs = GameState::pGS;
    sg = gs->GetSaveGame();
    for (int i = 0; i < 50 && !sg->mScriptLoaded; i++) Frames(1);
    ASSERT_EQ(sg->mScriptLoaded, 1u);
    Script("setcbs");
  }
  void TearDown() override {
    sg = nullptr;
    gs = nullptr;
    GameState::Destroy();
    SaveGameTest::TearDown();
  }
  // The boot check, then the title's data created from its dialog.
  void MakeTitleData() {
    ASSERT_EQ(gs->McBootCheck(), 1);
    Frame();
    ASSERT_TRUE(RunToDialog());
    Choose(0);
    ASSERT_TRUE(RunToDialog());
    Choose(3);
    AnswerAll();
  }
  // Answers every dialog with choice 0 until the state is idle again.
  void AnswerAll() {
    for (int i = 0; i < 20 && !gs->isIdle(); i++) {
      if (RunToDialog()) Choose(0);
    }
    Frame();
    ASSERT_TRUE(gs->isIdle());
  }
};

TEST_F(GameStateSaveTest, RequestsRunThroughTheSaveLayer) {
  // Boot check, then the title's data created from its dialog.
  ASSERT_EQ(gs->McBootCheck(), 1);
  Frame();
  EXPECT_FALSE(gs->isIdle());
  EXPECT_EQ(gs->McSave(0, 1), 0);  // busy: refused
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  Choose(3);
  AnswerAll();
  EXPECT_TRUE(Exists(HomeFile("banner.bin")));

  // A save with its question, writing the profile into the header.
  gs->SetProfile("Hero", 2);
  ASSERT_EQ(gs->McSave(2, 1), 1);
  for (int i = 0; i < 20 && (i == 0 || !gs->isIdle()); i++) {
    if (RunToDialog()) Choose(0);
  }
  Frame();
  EXPECT_TRUE(gs->isIdle());
  EXPECT_TRUE(gs->IsSaveStatusOK());
  EXPECT_EQ(GameState::isSaving(), 0);
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, 0xCBD4FDE3, 0, 0x907F6D01}));
  EXPECT_EQ(callbacks.back().which, 1);
  EXPECT_EQ(callbacks.back().arg.value, 1u);

  // The check reads the headers; a load then makes the slot's profile current.
  ASSERT_EQ(gs->McStatusLoading(), 1);
  Frame();
  AnswerAll();
  EXPECT_EQ(gs->isSaveUsed(2), 1u);
  EXPECT_STREQ(gs->GetSaveNameString(2), "Hero");
  gs->SetProfile("Other", 2);
  ASSERT_EQ(gs->McLoad(2, 0), 1);
  Frame();
  AnswerAll();
  EXPECT_STREQ(gs->GetDefaultSaveString(), "Hero");
  EXPECT_EQ(sg->mSuccess, 0);  // read and cleared
  EXPECT_TRUE(gs->IsSaveStatusOK());

  // Deleting the profile reformats its file.
  gs->DeleteProfile(2);
  Frame();
  AnswerAll();
  EXPECT_EQ(Test_ReadFile(HomeFile("game3.dat"))[100], 0xDD);
  EXPECT_FALSE(gs->IsSaveStatusOK());  // a reformat always reports failure
}

TEST_F(GameStateSaveTest, AutosaveRunsInTheBackground) {
  ASSERT_EQ(gs->McBootCheck(), 1);
  Frame();
  ASSERT_TRUE(RunToDialog());
  Choose(3);
  AnswerAll();

  sg->mErrorCode = 0;
  ASSERT_EQ(gs->McAutoSave(), 1);
  Frame();
  EXPECT_TRUE(gs->isAutoSaving());
  EXPECT_TRUE(gs->isIdle());
  EXPECT_EQ(gs->PendingRequest(), 0u);
  // A save asked for while the autosave runs is refused: it is not recorded
  // to be dropped later.
  EXPECT_FALSE(gs->CanRequest());
  EXPECT_EQ(gs->McSave(1, 0), 0);
  EXPECT_EQ(gs->GetCurrentSaveIndex(), 0);
  EXPECT_EQ(gs->PendingRequest(), 0u);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last().context, 0x3A61BE6Bu);
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, 0xCBD4FDE3, 0x3A61BE6B, 0x907F6D01}));
  Choose(0);
  EXPECT_FALSE(RunToDialog(20));
  EXPECT_TRUE(gs->isIdle());
  EXPECT_FALSE(gs->isAutoSaving());
  EXPECT_EQ(callbacks.back().arg.value, 1u);
  EXPECT_TRUE(gs->CanRequest());
}

}  // namespace
}  // namespace sgtest

// The mission manager's save and load sequences over the real save layer.
#include "components/descmgr.h"
#include "core/byteorder.h"
#include "game/mission.h"
#include "game/missiondesc.h"
#include "game/missionmgr.h"
#include "game/persistencemgr.h"
#include "game/savegamehdr.h"

namespace sgtest {
namespace {

class MissionSaveTest : public GameStateSaveTest {
 protected:
  void SetUp() override {
    // The script objects' registry is made once per run: before the count.
    delete new ZephyrObject();
    GameStateSaveTest::SetUp();
    const char src[] = "function saved(ok) savedok = ok end function loaded(r) loadresult = r end";
    ASSERT_EQ(DScriptMgr::LoadScript(src, (int)strlen(src), "test/missionsave.ds"), 1);
    // A mission to save: the sequence writes the records only with one.
    ASSERT_TRUE(DescMgr::Create(64 << 10));
    ASSERT_TRUE(MissionDesc_Register());
    const char desc[] = R"(<descriptors><mission name="m1"><checkpoint savename="s1"/></mission></descriptors>)";
    DescMgr::AddXML(desc, (int)strlen(desc), 10000);
    MissionMgr::Create();
    mgr = MissionMgr::mpMgr;
    ASSERT_TRUE(mgr->CreateMission(H("m1")));
    mgr->NewMissionGameState(H("m1"));
  }
  void TearDown() override {
    MissionMgr::Destroy();
    DescMgr::Destroy();
    GameStateSaveTest::TearDown();
  }
  static VM::VMObject* Fn(const char* name) { return VM::GetFunction(VM::GetVar(H(name))); }
  // Frames of the manager and the game state, every dialog answered with
  // choice 0, until the manager leaves state; the frames it took.
  int RunSequence(u32 state) {
    int n = 0;
    for (; n < 400 && mgr->GetState() == state; n++) {
      size_t seen = dialogs.size();
      mgr->Update(1.0f / 60);
      Frame();
      if (dialogs.size() > seen) Choose(0);
    }
    return n;
  }
  // The "missionmgr" table's "save".
  static VM::VMObject* GlobalSave() {
    VM::VarType* g = VM::GetVar(MissionMgr::GLOBAL_NAME);
    VM::VarType* s = g && VM::IsTable(g) ? VM::GetTableVar(VM::GetTable(g), H("save")) : nullptr;
    return s && VM::IsTable(s) ? VM::GetTable(s) : nullptr;
  }
  MissionMgr* mgr = nullptr;
};

TEST_F(MissionSaveTest, SaveThenLoadRebuildsTheGlobalSaveTable) {
  MakeTitleData();

  VM::VarType v;
  VM::SetNumber(&v, 7.0f);
  ASSERT_NE(GlobalSave(), nullptr);
  VM::SetTableVar(GlobalSave(), H("coins"), &v);
  mgr->TakeCheckpoint();  // a load restores the last checkpoint
  mgr->StartSave(2, Fn("saved"));
  EXPECT_LT(RunSequence(MissionMgr::SAVING_GAME), 400);
  VM::VarType* ok = VM::GetVar(H("savedok"));
  ASSERT_TRUE(ok && ok->type == VM::T_BOOLEAN);
  EXPECT_EQ(VM::GetBool(ok), 1) << "the callback learns the save was written";

  // The status check reads the headers so that the slot shows as used.
  ASSERT_EQ(gs->McStatusLoading(), 1);
  Frame();
  AnswerAll();
  ASSERT_EQ(gs->isSaveUsed(2), 1u);
  VM::SetNumber(&v, 1.0f);
  VM::SetTableVar(GlobalSave(), H("coins"), &v);
  mgr->StartLoad(2, Fn("loaded"));
  EXPECT_LT(RunSequence(MissionMgr::LOADING_GAME), 400);
  VM::VarType* r = VM::GetVar(H("loadresult"));
  ASSERT_TRUE(r && VM::IsUserdata(r));
  EXPECT_EQ(r->value, MissionMgr::LOAD_DONE);
  VM::VarType* coins = GlobalSave() ? VM::GetTableVar(GlobalSave(), H("coins")) : nullptr;
  ASSERT_NE(coins, nullptr);
  EXPECT_FLOAT_EQ(VM::GetNumber(coins), 7.0f);
  const u8* rec = static_cast<const u8*>(GameState::GetGamePersistence()->Load(Mission::RECORD_KEY));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(ReadBE32(rec), H("m1"));

  // A damaged file fails in the save layer.
  std::vector<u8> file = Test_ReadFile(HomeFile("game3.dat"));
  ASSERT_GT(file.size(), 200u);
  file[200] ^= 0xFF;
  ASSERT_TRUE(Test_WriteFile(HomeFile("game3.dat"), file));
  mgr->StartLoad(2, Fn("loaded"));
  EXPECT_LT(RunSequence(MissionMgr::LOADING_GAME), 400);
  r = VM::GetVar(H("loadresult"));
  ASSERT_TRUE(r && VM::IsUserdata(r));
  EXPECT_EQ(r->value, MissionMgr::LOAD_FAILED);
}

// A checkpoint's autosave refused while another request is pending is
// reported once and asked for again until it is taken; the game file is
// written.
TEST_F(MissionSaveTest, ARefusedCheckpointAutosaveIsAskedAgainUntilTaken) {
  MakeTitleData();

  ASSERT_EQ(gs->McStatusLoading(), 1);
  mgr->mState = MissionMgr::RUNNING;
  Mission* m = mgr->GetMission();
  m->mCheckpointSet = 1;
  m->mCheckpointAutosave = 1;
  testing::internal::CaptureStderr();
  mgr->Update(1.0f / 60);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("request 1 refused"), std::string::npos) << log;
  EXPECT_EQ(mgr->mAutoSaveWanted, 1u);
  EXPECT_EQ(gs->PendingRequest(), 13u) << "the check is not replaced";

  bool autosaved = false;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 400 && !(autosaved && gs->CanRequest()); i++) {
    size_t seen = dialogs.size();
    mgr->Update(1.0f / 60);
    Frame();
    autosaved |= gs->isAutoSaving();
    if (dialogs.size() > seen) Choose(0);
  }
  const std::string again = testing::internal::GetCapturedStderr();
  EXPECT_EQ(again.find("refused"), std::string::npos) << "reported once: " << again;
  EXPECT_TRUE(autosaved);
  EXPECT_EQ(mgr->mAutoSaveWanted, 0u);
  std::vector<u8> file = Test_ReadFile(HomeFile("game1.dat"));
  ASSERT_EQ(file.size(), (size_t)GameState::GAME_FILE_SIZE);
  EXPECT_EQ(ReadBE32(file.data()), SaveFile_BodyCrc(file.data(), (u32)file.size())) << "a whole game file";
}

}  // namespace
}  // namespace sgtest
