// Missions and the mission manager: a mission's states and script calls, its
// finish, its load records, its checkpoint, and the manager's outcomes,
// checkpoints, countdown, loads and active test, over a real script manager,
// desc manager and game state.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "components/componentcontainer.h"
#include "components/descmgr.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "game/gameroot.h"
#include "game/gamestate.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "game/persistencemgr.h"
#include "script/dscriptmgr.h"

namespace {

u32 Crc(const char* s) { return Keystone::Crc32(s).Value(); }

const char kDesc[] = R"(<descriptors>
  <mission name="m1">
    <settings citypath="levels/harbour" cityfile="harbour" premovie="intro" fevfile="0"/>
    <main preload="m1_preload" startup="m1_startup" update="m1_update" camupdate="m1_cam"
          cleanup="m1_cleanup" prestartupdone="m1_ready"/>
    <checkpoint marker="cp0" carmarker="car0" savename="save0"/><checkpoint marker="cp1" savename="save1"/>
  </mission>
  <mission name="hub"><settings ishub="1"/></mission>
  <mission name="m2"/>
</descriptors>)";

const char kScript[] = R"(
function kind(a)
  if a == nil then return "nil" end
  if istable(a) then return "table" end
  if isuserdata(a) then return "userdata" end
  if a == true then return "true" end
  if a == false then return "false" end
  return a
end
function m1_preload(a) log = log .. "preload(" .. kind(a) .. ");" end
function m1_startup(t) log = log .. "startup(" .. kind(t) .. ");" end
function m1_update(t, dt) log = log .. "update(" .. kind(t) .. "," .. dt .. ");" end
function m1_cam(z) log = log .. "cam(" .. kind(z) .. ");" end
function m1_ready() log = log .. "ready;" return ready end
function m1_cleanup(t, unloading) log = log .. "cleanup(" .. kind(t) .. "," .. kind(unloading) .. ");" end
function destroyed(o) log = log .. "destroy;" end
function released(o) log = log .. "release;" end
function tick() log = log .. "tick;" end
function onload(r) result = r end
)";

class MissionTest : public testing::Test {
 protected:
  void SetUp() override {
    DescMgr::Destroy();
    ASSERT_TRUE(Game_RegisterDesc());
    DescMgr::AddXML(kDesc, (int)strlen(kDesc), 10000);
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/mission.ds"), 1);
    ClearLog();
    SetGlobalBool("ready", false);
    ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
    MissionMgr::Create();
    mgr = MissionMgr::mpMgr;
    ASSERT_NE(mgr, nullptr);
  }
  void TearDown() override {
    MissionMgr::Destroy();
    MissionMgr::sisPreviousMissionFinished = false;
    GameState::Destroy();
    DScriptMgr::Destroy();
    DescMgr::Destroy();
  }
  static std::string Log() {
    VM::VarType* v = VM::GetVar(Crc("log"));
    std::string s = v && VM::IsString(v) ? VM::GetStringText(VM::ObjectOf(v)) : "";
    return s;
  }
  static void ClearLog() {
    VM::VarType v;
    VM::SetString(&v, VM::NewString(""));
    VM::SetVar(Crc("log"), &v);
  }
  static void SetGlobalBool(const char* name, bool b) {
    VM::VarType v;
    VM::SetBool(&v, b);
    VM::SetVar(Crc(name), &v);
  }
  static u32 RecordId() {
    const u8* r = static_cast<const u8*>(GameState::GetGamePersistence()->Load(Mission::RECORD_KEY));
    return r ? ReadBE32(r) : 0xFFFFFFFF;
  }
  // Creates, loads, pre-starts and starts m1 until it runs.
  Mission* Run(const char* name = "m1") {
    EXPECT_TRUE(mgr->CreateMission(Crc(name)));
    Mission* m = mgr->GetMission();
    mgr->LoadMission();
    mgr->Update(0.0f);
    mgr->Update(0.0f);
    EXPECT_TRUE(mgr->IsMissionLoaded());
    SetGlobalBool("ready", true);
    mgr->MissionPreStartup();
    mgr->Update(0.0f);
    mgr->StartMission();
    mgr->Update(0.0f);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(m->mState, Mission::RUNNING);
    return m;
  }
  MissionMgr* mgr = nullptr;
};

TEST_F(MissionTest, StatesAndScriptCallsFromLoadToFinish) {
  ASSERT_TRUE(mgr->CreateMission(Crc("m1")));
  Mission* m = mgr->GetMission();
  EXPECT_EQ(m->mState, Mission::CREATED);
  mgr->LoadMission();
  EXPECT_EQ(m->mState, Mission::LOADING);
  mgr->Update(0.1f);
  EXPECT_EQ(m->mState, Mission::PRELOADING);
  EXPECT_EQ(Log(), "preload(nil);");
  mgr->Update(0.1f);
  EXPECT_EQ(m->mState, Mission::LOADED);
  mgr->MissionPreStartup();
  for (int i = 0; i < 3; i++) mgr->Update(0.1f);  // "ready" answers false
  EXPECT_EQ(m->mState, Mission::PRESTART);
  EXPECT_FALSE(mgr->IsMissionPreStartupDone());
  SetGlobalBool("ready", true);
  mgr->Update(0.1f);
  EXPECT_EQ(m->mState, Mission::STARTING);
  mgr->StartMission();
  ClearLog();
  mgr->Update(0.5f);
  EXPECT_EQ(m->mState, Mission::RUNNING);
  EXPECT_EQ(Log(), "");  // startup waits for the end of the frame
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Log(), "startup(table);");
  ClearLog();
  m->SetRailCamZone(Crc("zone"));
  mgr->Update(0.5f);
  EXPECT_EQ(Log(), "update(table,0.500000);cam(userdata);");

  // Finish: destroy on created objects of the four tables, release on the
  // components, then cleanup with the unloading flag.
  ZephyrObject* obj = new ZephyrObject();  // engine memory: its address goes into the table
  VM::VMObject* ot = obj->GetZephyrTable();
  ASSERT_NE(ot, nullptr);
  VM::SetTableVar(ot, Crc("destroy"), VM::GetVar(Crc("destroyed")));
  VM::SetTableVar(ot, Crc("release"), VM::GetVar(Crc("released")));
  VM::VarType ov;
  VM::SetTable(&ov, ot);
  VM::VMObject* mt = m->GetZephyrTable();
  for (u32 key : {Crc("timers"), Crc("ai"), Mission::SUBTABLE_A, Mission::SUBTABLE_B, Crc("components")})
    VM::SetTableVar(VM::GetTable(VM::GetTableVar(mt, key)), 1, &ov);
  mgr->SetUnloading(1);
  ClearLog();
  mgr->FinishMission();
  EXPECT_EQ(Log(), "destroy;destroy;destroy;destroy;release;cleanup(table,true);");
  EXPECT_EQ(m->mState, Mission::LOADED);
  EXPECT_EQ(m->mUnloading, 0);
  delete obj;
}

TEST_F(MissionTest, OutcomesOfAFinish) {
  mgr->NewMissionGameState(Crc("m1"));
  Mission* m = Run();
  m->mFinished = 1;
  m->mNextMission = Crc("gameover");
  mgr->Update(0.1f);
  EXPECT_TRUE(mgr->IsGameOver());
  EXPECT_FALSE(mgr->IsGameOver());
  EXPECT_TRUE(mgr->IsMissionSucceeded());
  EXPECT_FALSE(mgr->IsNextMission());
  EXPECT_EQ(RecordId(), Crc("m1"));

  m = Run();
  m->mFinished = 1;
  m->mNextMission = Crc("m2");
  mgr->Update(0.1f);
  EXPECT_EQ(mgr->GetState(), MissionMgr::MISSION);
  EXPECT_EQ(RecordId(), Crc("m2"));
  EXPECT_TRUE(mgr->IsNextMission());
  EXPECT_FALSE(mgr->IsNextMission());
  EXPECT_TRUE(MissionMgr::sisPreviousMissionFinished);
  GameState::pGS->CancelMission(1);
  EXPECT_EQ(GameState::GetMissionPersistence()->Load(Mission::RECORD_KEY), nullptr)
      << "a mission that is no hub commits no B snapshot";
  ASSERT_TRUE(mgr->CreateMission(0));
  EXPECT_EQ(mgr->GetMission()->GetName(), Crc("m2"));
  mgr->StartMission();
  EXPECT_EQ(GameState::pGS->PendingRequest(), 1u) << "one autosave";
  EXPECT_FALSE(MissionMgr::sisPreviousMissionFinished);
}

TEST_F(MissionTest, HubCommitsTheBSnapshotsAndIsNotRolledBack) {
  Mission* m = Run("hub");
  m->mFinished = 1;
  m->mNextMission = Crc("m1");
  mgr->Update(0.1f);
  EXPECT_EQ(RecordId(), Crc("m1"));
  GameState::pGS->CancelMission(1);
  EXPECT_NE(GameState::GetMissionPersistence()->Load(Mission::RECORD_KEY), nullptr);

  Run("hub");
  mgr->NewMissionGameState(Crc("m2"));
  mgr->AbandonMission();
  EXPECT_EQ(RecordId(), Crc("m2"));
}

TEST_F(MissionTest, CountdownCallsBackOnTheFourthSecond) {
  Run();
  VM::VarType* tick = VM::GetVar(Crc("tick"));
  mgr->StartCountdown(3.0f, VM::GetFunction(tick));
  for (int i = 1; i <= 3; i++) mgr->Update(1.0f);
  ClearLog();
  mgr->Update(1.0f);
  EXPECT_NE(Log().find("tick;"), std::string::npos);
  ClearLog();
  mgr->Update(1.0f);
  EXPECT_EQ(Log().find("tick;"), std::string::npos);
}

TEST_F(MissionTest, ActiveObjectsFollowTheCurrentMission) {
  EXPECT_TRUE(MissionMgr::IsObjectActive(0));
  EXPECT_TRUE(MissionMgr::IsObjectActive(MissionMgr::NO_MISSION_OBJECT_ID));
  EXPECT_FALSE(MissionMgr::IsObjectActive(Crc("m1")));
  ASSERT_TRUE(mgr->CreateMission(Crc("m1")));
  EXPECT_TRUE(MissionMgr::IsObjectActive(0));
  EXPECT_TRUE(MissionMgr::IsObjectActive(Crc("m1")));
  EXPECT_FALSE(MissionMgr::IsObjectActive(MissionMgr::NO_MISSION_OBJECT_ID));
}

TEST_F(MissionTest, AMissionWithoutADescIsRefused) {
  ASSERT_TRUE(mgr->CreateMission(Crc("m1")));
  EXPECT_FALSE(mgr->CreateMission(Crc("nosuchmission")));
  EXPECT_EQ(mgr->GetMission(), nullptr);
  char path[64] = "x", file[64] = "y";
  mgr->GetMissionCityData(path, file);
  EXPECT_STREQ(path, "");
  EXPECT_STREQ(file, "");
  EXPECT_TRUE(MissionMgr::IsObjectActive(MissionMgr::NO_MISSION_OBJECT_ID));
}

TEST_F(MissionTest, LoadRecordsLocksAndTheirLimits) {
  ASSERT_TRUE(mgr->CreateMission(Crc("m1")));
  Mission* m = mgr->GetMission();
  VM::VMObject* cb = VM::GetFunction(VM::GetVar(Crc("onload")));
  // Two loads of one data file and one release keep it.
  ASSERT_TRUE(m->LoadData("a.dat", cb));
  ASSERT_TRUE(m->LoadData("a.dat", cb));
  EXPECT_EQ(m->maData[0].lockCount, 2);
  m->UnloadData(Crc("a.dat"));
  mgr->Update(0.0f);
  EXPECT_EQ(m->mDataCount, 1);
  ComponentContainer::mpfLockFileFunc(Crc("a.dat"), 0);
  mgr->Update(0.0f);
  EXPECT_EQ(m->mDataCount, 0);

  for (const char* n : {"b", "c", "d", "e"}) ASSERT_TRUE(m->LoadData(n, nullptr));
  EXPECT_FALSE(m->LoadData("f", cb));
  VM::VarType* r = VM::GetVar(Crc("result"));
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(VM::GetNumber(r), 4.0f);
  for (int i = 0; i < Mission::MAX_ANIM_RECORDS; i++) {
    char name[16];
    snprintf(name, sizeof name, "anim%d", i);
    ASSERT_TRUE(m->LoadAnim(name, nullptr));
  }
  SetGlobalBool("result", false);
  EXPECT_FALSE(m->LoadAnim("anim10", cb));
  EXPECT_FLOAT_EQ(VM::GetNumber(VM::GetVar(Crc("result"))), 4.0f);
}

TEST_F(MissionTest, CheckpointsClampAndShortRecordsGrow) {
  // A saved mission record of 4 bytes (an older or edited save), loaded and
  // checkpointed, becomes a full record; its checkpoint 40 uses the last entry.
  u8* r = static_cast<u8*>(GameState::GetMissionPersistence()->Save(Mission::RECORD_KEY, 4));
  WriteBE32(r, 40);
  GameState::pGS->CommitMission(0);
  Mission* m = Run();
  EXPECT_EQ(m->mRestartMarker, 0u);
  int marker = 0, car = 0, plane = 0, spline = 0;
  mgr->GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  EXPECT_EQ((u32)marker, Crc("cp1"));
  EXPECT_EQ(m->mCheckpoint, 1);
  m->mCheckpoint = 0;
  m->mCheckpointSet = 1;
  mgr->Update(0.1f);
  const u8* rec = static_cast<const u8*>(GameState::GetMissionPersistence()->Load(Mission::RECORD_KEY));
  ASSERT_NE(rec, nullptr);
  std::vector<u8> image(GameState::GetMissionPersistence()->SavegameSizeof());
  GameState::GetMissionPersistence()->SavegameSave(image.data());
  EXPECT_EQ(ReadBE32(image.data() + 8), Mission::RECORD_SIZE);
  EXPECT_EQ(ReadBE32(rec), 0u);
  mgr->GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  EXPECT_EQ((u32)marker, Crc("cp0"));
  EXPECT_EQ((u32)car, Crc("car0"));
}

TEST_F(MissionTest, LoadingAnUnusedSlotEndsAtOnce) {
  VM::VMObject* cb = VM::GetFunction(VM::GetVar(Crc("onload")));
  mgr->StartLoad(2, cb);
  mgr->Update(0.0f);
  EXPECT_EQ(mgr->GetState(), MissionMgr::MISSION);
  VM::VarType* r = VM::GetVar(Crc("result"));
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(VM::IsUserdata(r));
  EXPECT_EQ(r->value, MissionMgr::LOAD_UNUSED_SLOT);
  VM::VarType* g = VM::GetVar(MissionMgr::GLOBAL_NAME);
  ASSERT_TRUE(g && VM::IsTable(g));
  VM::VarType* save = VM::GetTableVar(VM::GetTable(g), Crc("save"));
  ASSERT_TRUE(save && VM::IsTable(save));
  VM::VarType* started = VM::GetTableVar(VM::GetTable(save), Crc("is_started"));
  ASSERT_NE(started, nullptr);
  EXPECT_TRUE(VM::GetAsBool(started)) << "the game record exists from the manager's creation";
}

}  // namespace

namespace {

TEST_F(MissionTest, DestructionFlushesTheMissionsGroup) {
  const char extra[] = R"(<descriptors><mission name="m1extra"/></descriptors>)";
  DescMgr::AddXML(extra, (int)strlen(extra), (int)Crc("m1"));
  ASSERT_NE(DescMgr::FindID((int)Crc("m1extra"), (int)MISSION_DESC_TYPE), nullptr);
  Run();
  mgr->DestroyMission();
  EXPECT_EQ(DescMgr::FindID((int)Crc("m1extra"), (int)MISSION_DESC_TYPE), nullptr);
  EXPECT_NE(DescMgr::FindID((int)Crc("m1"), (int)MISSION_DESC_TYPE), nullptr);
  EXPECT_EQ(mgr->GetMission(), nullptr);
}

}  // namespace
