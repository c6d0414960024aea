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
    const char src[] =
        "function saved(ok) savedok = ok end function loaded(r) loadresult = r end\n"
        "function reset() n1 = 0 n2 = 0 r1 = nil r2 = nil end\n"
        "function first(v) n1 = n1 + 1 r1 = v end\n"
        "function second(v) n2 = n2 + 1 r2 = v end\n";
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
  // choice 0, while going holds; the frames it took (400 at most).
  template <class F>
  int RunWhile(F going) {
    int n = 0;
    for (; n < 400 && going(); n++) {
      size_t seen = dialogs.size();
      mgr->Update(1.0f / 60);
      Frame();
      if (dialogs.size() > seen) Choose(0);
    }
    return n;
  }
  // ... until the manager leaves state.
  int RunSequence(u32 state) {
    return RunWhile([&] { return mgr->GetState() == state; });
  }
  // ... until the sequence reaches sub-step step (3: its request is with
  // the game state).
  void RunToStep(u32 step) {
    RunWhile([&] { return mgr->mSubStep < step && mgr->IsSequenceRunning(); });
  }
  static const VM::VarType* Var(const char* name) {
    static const VM::VarType nil{VM::T_NIL, 0, 0};
    const VM::VarType* v = VM::GetVar(H(name));
    return v ? v : &nil;
  }
  static bool IsBool(const VM::VarType* v, bool b) { return v->type == VM::T_BOOLEAN && (v->value != 0) == b; }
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

// A second save or load sequence asked while one runs, in the same frame
// or once the first's request is with the game state, is refused: one
// report and its callback told false (LOAD_FAILED for a load) at once. The
// first runs to its end with its callback called once, the manager goes
// back to running, and a checkpoint is taken after it.
TEST_F(MissionSaveTest, ASecondSequenceIsRefusedAndTheFirstEndsWhereItBegan) {
  MakeTitleData();
  mgr->StartSave(2, nullptr);  // a used slot, so that a load reads its file
  RunSequence(MissionMgr::SAVING_GAME);
  ASSERT_EQ(gs->isSaveUsed(2), 1u);

  struct Case {
    const char* name;
    bool firstLoads, secondLoads;
  } cases[] = {{"save then save", false, false}, {"save then load", false, true}, {"load then save", true, false}};
  auto start = [&](bool load, const char* cb) {
    if (load)
      mgr->StartLoad(2, Fn(cb));
    else
      mgr->StartSave(2, Fn(cb));
  };
  for (const Case& c : cases) {
    for (bool running : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (running ? ", the second while the first runs" : ", in one frame"));
      Script("reset");
      mgr->mState = MissionMgr::RUNNING;
      start(c.firstLoads, "first");
      const u32 state = mgr->GetState();
      if (running) {
        RunToStep(3);
        ASSERT_EQ(mgr->mSubStep, 3u);
      }
      testing::internal::CaptureStderr();
      start(c.secondLoads, "second");
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_NE(log.find("refused"), std::string::npos) << log;
      EXPECT_EQ(log.find("Error"), log.rfind("Error")) << "one report: " << log;
      EXPECT_EQ(VM::GetNumber(Var("n2")), 1.0f);
      if (c.secondLoads)
        EXPECT_EQ(Var("r2")->value, MissionMgr::LOAD_FAILED);
      else
        EXPECT_TRUE(IsBool(Var("r2"), false));
      EXPECT_EQ(mgr->GetState(), state) << "the first runs on";

      EXPECT_LT(RunSequence(state), 400);
      EXPECT_EQ(VM::GetNumber(Var("n1")), 1.0f);
      EXPECT_EQ(VM::GetNumber(Var("n2")), 1.0f);
      if (c.firstLoads)
        EXPECT_EQ(Var("r1")->value, MissionMgr::LOAD_DONE);
      else
        EXPECT_TRUE(IsBool(Var("r1"), true));
      ASSERT_EQ(mgr->GetState(), (u32)MissionMgr::RUNNING);
      Mission* m = mgr->GetMission();
      m->mCheckpointSet = 1;
      m->mCheckpointAutosave = 0;
      mgr->Update(1.0f / 60);
      EXPECT_EQ(m->mCheckpointSet, 0u) << "the checkpoint is taken";
    }
  }
}

// A save the save layer refuses (the status script turned the autosave
// flag off during the check) tells the sequence's callback false, and no
// game file is written.
TEST_F(MissionSaveTest, ASaveTheSaveLayerRefusesIsToldFalse) {
  MakeTitleData();
  const std::vector<u8> before = Test_ReadFile(HomeFile("game3.dat"));
  mgr->mState = MissionMgr::RUNNING;
  mgr->StartSave(2, Fn("saved"));
  RunToStep(2);
  Script("autosave", {Bool(false)});
  testing::internal::CaptureStderr();
  EXPECT_LT(RunSequence(MissionMgr::SAVING_GAME), 400);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("Error"), log.rfind("Error")) << "one report: " << log;
  EXPECT_NE(log.find("refused request 2"), std::string::npos) << log;
  EXPECT_TRUE(IsBool(Var("savedok"), false));
  EXPECT_EQ(Test_ReadFile(HomeFile("game3.dat")), before) << "nothing written";
  EXPECT_EQ(mgr->GetState(), (u32)MissionMgr::RUNNING);
}

}  // namespace
}  // namespace sgtest
