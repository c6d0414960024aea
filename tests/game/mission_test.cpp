// Missions and the mission manager: a mission's states and script calls, its
// finish, its load records, its checkpoint, and the manager's outcomes,
// checkpoints, countdown, loads and active test, over a real script manager,
// desc manager and game state; then the natives of "mission" and
// "missionmgr" called from script code.

#include "game/mission.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "character/personsim.h"
#include "character/personsimmgr.h"
#include "components/componentcontainer.h"
#include "components/descmgr.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "game/gameroot.h"
#include "game/gamestate.h"
#include "game/missiondesc.h"
#include "game/missionmgr.h"
#include "game/persistencemgr.h"
#include "script/dscriptmgr.h"
#include "tests/support/native_args.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/descwriter.h"
#include "ui/overlay.h"

namespace {

// Script globals, missions and desc records are all looked up by this hash, so the tests build
// their keys with it.
u32 Crc(const char* s) { return Keystone::Crc32(s).Value(); }

// "m1" names a script function for each stage. It has two checkpoints: number 0 with a car marker
// and number 1 without, which the clamping test depends on. "hub" and "m2" name no functions, so
// they go through the same states without script calls. The AI class is for the aicreatetable
// tests.
const char kDesc[] = R"(<descriptors>
  <mission name="m1">
    <settings citypath="levels/harbour" cityfile="harbour" premovie="intro" fevfile="0"/>
    <main preload="m1_preload" startup="m1_startup" update="m1_update" camupdate="m1_cam"
          cleanup="m1_cleanup" prestartupdone="m1_ready"/>
    <checkpoint marker="cp0" carmarker="car0" savename="save0"/><checkpoint marker="cp1" savename="save1"/>
  </mission>
  <mission name="hub"><settings ishub="1"/></mission>
  <mission name="m2"/>
  <aiclass name="guardclass"/>
</descriptors>)";

// Each stage function appends its name and the kind of its arguments to the global "log", so one
// string shows both which calls came and in what order. m1_ready answers the global "ready", which
// lets a test hold the mission in its pre-start. "log" must be a string before the first call, as
// the functions append to it.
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

// Builds the real managers from the ground up: desc types before the XML that uses them, the
// script manager before the globals, and the game state before the mission manager, which puts its
// game record there when created. The teardown goes in reverse. sisPreviousMissionFinished is
// static and is put back by hand, so that a finished mission in one test does not make the next
// test's start autosave.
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
  // A missing "log" and one that is no string both read as empty.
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
  // The id of the mission to play is the first word, big-endian, of the game persistence's record.
  // The mission persistence has a record under the same key, but its first word is the checkpoint
  // number. Without a record the answer is 0xFFFFFFFF.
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

// A "prestartupdone" that no loaded script defines counts as true: the
// mission starts on the pre-start's first update.
TEST_F(MissionTest, AMissingPreStartupDoneCountsAsTrue) {
  ASSERT_TRUE(mgr->CreateMission(Crc("m1")));
  Mission* m = mgr->GetMission();
  mgr->LoadMission();
  mgr->Update(0.1f);
  mgr->Update(0.1f);
  ASSERT_EQ(m->mState, Mission::LOADED);
  // Overwriting the function's global with nil takes it out of the script, while the desc still
  // names it. The answer is worked out in the update, so right after MissionPreStartup the
  // pre-start is not yet done.
  VM::VarType nil{VM::T_NIL, 0, 0};
  VM::SetVar(Crc("m1_ready"), &nil);
  mgr->MissionPreStartup();
  EXPECT_FALSE(mgr->IsMissionPreStartupDone());
  mgr->Update(0.1f);
  EXPECT_EQ(m->mState, Mission::STARTING);
  EXPECT_TRUE(mgr->IsMissionPreStartupDone());
}

TEST_F(MissionTest, StatesAndScriptCallsFromLoadToFinish) {
  ASSERT_TRUE(mgr->CreateMission(Crc("m1")));
  Mission* m = mgr->GetMission();
  EXPECT_EQ(m->mState, Mission::CREATED);
  mgr->LoadMission();
  EXPECT_EQ(m->mState, Mission::LOADING);
  mgr->Update(0.1f);
  EXPECT_EQ(m->mState, Mission::PRELOADING);
  // The preload function is called within the update, not at the frame's end, and gets no
  // argument.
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
  // The camera function is called once a zone is set; the zone's hash reaches the script as
  // userdata. It comes after the update function in the same frame.
  m->SetRailCamZone(Crc("zone"));
  mgr->Update(0.5f);
  EXPECT_EQ(Log(), "update(table,0.500000);cam(userdata);");

  // Finish: destroy on created objects of the four tables, release on the
  // components, then cleanup with the unloading flag.
  ZephyrObject* obj = new ZephyrObject();  // engine memory: its address goes into the table
  VM::VMObject* ot = obj->GetZephyrTable();
  ASSERT_NE(ot, nullptr);
  // The object has both functions and the same table is entered in all five lists, so the log
  // shows which of the two each list calls: four times destroy, then one release for "components".
  // The object is deleted after the finish, since the lists use its table until then.
  VM::SetTableVar(ot, Crc("destroy"), VM::GetVar(Crc("destroyed")));
  VM::SetTableVar(ot, Crc("release"), VM::GetVar(Crc("released")));
  VM::VarType ov;
  VM::SetTable(&ov, ot);
  VM::VMObject* mt = m->GetZephyrTable();
  for (u32 key : {Crc("timers"), Crc("ai"), Mission::SUBTABLE_A, Mission::SUBTABLE_B, Crc("components")})
    VM::SetTableVar(VM::GetTable(VM::GetTableVar(mt, key)), 1, &ov);
  // Passed on to the cleanup function as true, and back to 0 when the finish is over, so a later
  // finish does not inherit it. The finish leaves the mission in LOADED, not destroyed.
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
  // "gameover" is a word of the engine, not a mission: the finish counts as a success but there is
  // no next mission, and the game record keeps "m1".
  m->mNextMission = Crc("gameover");
  mgr->Update(0.1f);
  EXPECT_TRUE(mgr->IsGameOver());
  // Asking clears the answer, so a caller hears of one game over once. IsNextMission below works
  // the same way.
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
  // Id 0 stands for the mission in the game record, which the finish above has set to "m2".
  ASSERT_TRUE(mgr->CreateMission(0));
  EXPECT_EQ(mgr->GetMission()->GetName(), Crc("m2"));
  mgr->StartMission();
  // The flag left by the finished mission makes this start ask for the autosave, and the start
  // then clears it, so the following one asks for none.
  EXPECT_EQ(GameState::pGS->PendingRequest(), 1u) << "one autosave";
  EXPECT_FALSE(MissionMgr::sisPreviousMissionFinished);
}

TEST_F(MissionTest, HubCommitsTheBSnapshotsAndIsNotRolledBack) {
  Mission* m = Run("hub");
  m->mFinished = 1;
  m->mNextMission = Crc("m1");
  mgr->Update(0.1f);
  EXPECT_EQ(RecordId(), Crc("m1"));
  // The same cancel removed the record in the test before; here the hub's finish had committed it,
  // so it is still found.
  GameState::pGS->CancelMission(1);
  EXPECT_NE(GameState::GetMissionPersistence()->Load(Mission::RECORD_KEY), nullptr);

  Run("hub");
  // The record changes while the hub runs, and abandoning the hub keeps the change instead of
  // going back to what was there at its start.
  mgr->NewMissionGameState(Crc("m2"));
  mgr->AbandonMission();
  EXPECT_EQ(RecordId(), Crc("m2"));
}

TEST_F(MissionTest, CountdownCallsBackOnTheFourthSecond) {
  Run();
  VM::VarType* tick = VM::GetVar(Crc("tick"));
  mgr->StartCountdown(3.0f, VM::GetFunction(tick));
  // Three updates of one second take 3 down to 0 without a call; the next one finds the time used
  // up and calls back. The log is searched rather than compared, as the running mission writes its
  // own update lines there. After the call the countdown is over, so the fifth update adds no
  // tick.
  for (int i = 1; i <= 3; i++) mgr->Update(1.0f);
  ClearLog();
  mgr->Update(1.0f);
  EXPECT_NE(Log().find("tick;"), std::string::npos);
  ClearLog();
  mgr->Update(1.0f);
  EXPECT_EQ(Log().find("tick;"), std::string::npos);
}

// Id 0 belongs to all missions and is active with or without one. NO_MISSION_OBJECT_ID is active
// exactly when a mission's own id cannot be: while no mission exists.
TEST_F(MissionTest, ActiveObjectsFollowTheCurrentMission) {
  EXPECT_TRUE(MissionMgr::IsObjectActive(0));
  EXPECT_TRUE(MissionMgr::IsObjectActive(MissionMgr::NO_MISSION_OBJECT_ID));
  EXPECT_FALSE(MissionMgr::IsObjectActive(Crc("m1")));
  ASSERT_TRUE(mgr->CreateMission(Crc("m1")));
  EXPECT_TRUE(MissionMgr::IsObjectActive(0));
  EXPECT_TRUE(MissionMgr::IsObjectActive(Crc("m1")));
  EXPECT_FALSE(MissionMgr::IsObjectActive(MissionMgr::NO_MISSION_OBJECT_ID));
}

// A mission without a desc, or without memory for it, is refused, reported
// once, and leaves no mission (the old one is gone).
TEST_F(MissionTest, AMissionWithoutADescOrMemoryIsRefused) {
  for (bool noMemory : {false, true}) {
    SCOPED_TRACE(noMemory ? "no memory" : "no desc");
    ASSERT_TRUE(mgr->CreateMission(Crc("m1")));
    testing::internal::CaptureStderr();
    // Lets no further allocation through, and -1 turns that off again. HostFailHit tells that the
    // refusal really came from an allocation in the second round and that none was involved in the
    // first.
    if (noMemory) Mem_HostFailAfter(0);
    EXPECT_FALSE(mgr->CreateMission(Crc(noMemory ? "m1" : "nosuchmission")));
    EXPECT_EQ(Mem_HostFailHit(), noMemory);
    Mem_HostFailAfter(-1);
    std::string err = testing::internal::GetCapturedStderr();
    size_t at = err.find("MissionMgr::CreateMission - Error, ");
    EXPECT_NE(at, std::string::npos) << err;
    // The search starts one past the first match, so a second report of the same refusal fails the
    // test.
    EXPECT_EQ(err.find("MissionMgr::CreateMission - Error, ", at + 1), std::string::npos) << err;
    EXPECT_EQ(mgr->GetMission(), nullptr);
    // Filled beforehand, to show that without a mission both strings are emptied and not left as
    // they were.
    char path[64] = "x", file[64] = "y";
    mgr->GetMissionCityData(path, file);
    EXPECT_STREQ(path, "");
    EXPECT_STREQ(file, "");
    EXPECT_TRUE(MissionMgr::IsObjectActive(MissionMgr::NO_MISSION_OBJECT_ID));
  }
}

TEST_F(MissionTest, LoadRecordsLocksAndTheirLimits) {
  ASSERT_TRUE(mgr->CreateMission(Crc("m1")));
  Mission* m = mgr->GetMission();
  VM::VMObject* cb = VM::GetFunction(VM::GetVar(Crc("onload")));
  // Two loads of one data file and one release keep it.
  ASSERT_TRUE(m->LoadData("a.dat", cb));
  ASSERT_TRUE(m->LoadData("a.dat", cb));
  // One file has one record however often it is loaded; the count goes 2, then 1 after UnloadData.
  // The second release goes through the function pointer that component containers use, with 0 for
  // letting go, and the update then drops the record.
  EXPECT_EQ(m->maData[0].lockCount, 2);
  m->UnloadData(Crc("a.dat"));
  mgr->Update(0.0f);
  EXPECT_EQ(m->mDataCount, 1);
  ComponentContainer::mpfLockFileFunc(Crc("a.dat"), 0);
  mgr->Update(0.0f);
  EXPECT_EQ(m->mDataCount, 0);

  // The data file above is gone, so these four fill the list. The fifth is refused in the call
  // itself: its callback hears status 4 at once, without an update.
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
  // Overwrites the 4 left by the refused data file, which would otherwise pass for the answer to
  // the animation file.
  SetGlobalBool("result", false);
  EXPECT_FALSE(m->LoadAnim("anim10", cb));
  EXPECT_FLOAT_EQ(VM::GetNumber(VM::GetVar(Crc("result"))), 4.0f);
}

TEST_F(MissionTest, ABinaryLockObjectCountPastItsListIsClampedAndTheMissionRuns) {
  const DescMgr::DescType* t = DescMgr::FindType(MISSION_DESC_TYPE);
  ASSERT_NE(t, nullptr);
  // A copy, because the record found belongs to the desc manager, and loading the written file
  // below replaces it under the same name and group.
  MissionDesc d = *static_cast<const MissionDesc*>(DescMgr::FindName("m1", (int)MISSION_DESC_TYPE));
  for (s32 count : {MISSION_MAX_LOCKOBJECTS + 1, 0x7FFFFFFF}) {
    SCOPED_TRACE(count);
    d.lockObjectCount = count;
    bakelib::DescFileWriter w;
    ASSERT_TRUE(w.AddHost(Crc("m1"), 10000, t, &d));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(DescMgr::LoadFile((const char*)w.Bytes().data(), (int)w.Bytes().size()));
    const std::string out = testing::internal::GetCapturedStderr();
    // The first and last match being the same rules out two reports. It would also hold with no
    // match at all, which the next check excludes by asking for the field's name.
    EXPECT_EQ(out.find("clamped"), out.rfind("clamped")) << "one report: " << out;
    EXPECT_NE(out.find("'lockobject'"), std::string::npos) << out;
    const auto* m = static_cast<const MissionDesc*>(DescMgr::FindName("m1", (int)MISSION_DESC_TYPE));
    EXPECT_EQ(m->lockObjectCount, MISSION_MAX_LOCKOBJECTS);
    Mission* mission = Run();
    // Walks the list by the count in the desc, so it is the step that would run past the list had
    // the count not been clamped. The mission is destroyed before the next round loads its desc
    // anew.
    mission->AddLockObjects();
    mgr->DestroyMission();
  }
}

TEST_F(MissionTest, CheckpointsClampAndShortRecordsGrow) {
  // A saved mission record of 4 bytes (an older or edited save), loaded and
  // checkpointed, becomes a full record; its checkpoint 40 uses the last entry.
  u8* r = static_cast<u8*>(GameState::GetMissionPersistence()->Save(Mission::RECORD_KEY, 4));
  WriteBE32(r, 40);
  GameState::pGS->CommitMission(0);
  Mission* m = Run();
  // The four bytes hold just the checkpoint, so the restart marker, which lies beyond them, is
  // read as none.
  EXPECT_EQ(m->mRestartMarker, 0u);
  int marker = 0, car = 0, plane = 0, spline = 0;
  mgr->GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  EXPECT_EQ((u32)marker, Crc("cp1"));
  // 40 is past the two checkpoints, so asking for the marker brings it down to the last index, 1,
  // and stores that in the mission too.
  EXPECT_EQ(m->mCheckpoint, 1);
  m->mCheckpoint = 0;
  // The flag makes the next update write the mission's record, which is where the old four bytes
  // become a record of full size.
  m->mCheckpointSet = 1;
  mgr->Update(0.1f);
  const u8* rec = static_cast<const u8*>(GameState::GetMissionPersistence()->Load(Mission::RECORD_KEY));
  ASSERT_NE(rec, nullptr);
  std::vector<u8> image(GameState::GetMissionPersistence()->SavegameSizeof());
  GameState::GetMissionPersistence()->SavegameSave(image.data());
  // The record's size is read from the savegame image, where it stands as a big-endian word at
  // offset 8; the pointer Load returned tells nothing about its length.
  EXPECT_EQ(ReadBE32(image.data() + 8), Mission::RECORD_SIZE);
  EXPECT_EQ(ReadBE32(rec), 0u);
  mgr->GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  EXPECT_EQ((u32)marker, Crc("cp0"));
  EXPECT_EQ((u32)car, Crc("car0"));
}

// A checkpoint that leaves its marker out places no hero: said once, as
// that field left out naming the mission.
TEST_F(MissionTest, ACheckpointWithoutItsMarkerIsToldOnce) {
  const char desc[] = "<mission name=\"m_nomarker\"><checkpoint savename=\"save0\"/></mission>";
  DescMgr::AddXML(desc, (int)strlen(desc), 0);
  Run("m_nomarker");
  testing::internal::CaptureStderr();
  // Starts at 1, so the 0 checked below shows that the call wrote it.
  int marker = 1, car = 0, plane = 0, spline = 0;
  mgr->GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  mgr->GetMissionCheckpointMarker(&marker, &car, &plane, &spline);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(marker, 0);
  const std::string line =
      "Data: Error, the record 'm_nomarker' (mission) names no marker: its field 'checkpoint.marker' is left out";
  const size_t at = out.find(line);
  EXPECT_NE(std::string::npos, at) << out;
  EXPECT_EQ(std::string::npos, out.find(line, at + 1)) << "once" << out;
  mgr->DestroyMission();
}

TEST_F(MissionTest, LoadingAnUnusedSlotEndsAtOnce) {
  VM::VMObject* cb = VM::GetFunction(VM::GetVar(Crc("onload")));
  mgr->StartLoad(2, cb);
  mgr->Update(0.0f);
  EXPECT_EQ(mgr->GetState(), MissionMgr::MISSION);
  VM::VarType* r = VM::GetVar(Crc("result"));
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(VM::IsUserdata(r));
  // The callback gets its status as a userdata value, not a number, so it is compared through the
  // raw value. A single update is enough, because an unused slot is known from its header and the
  // state goes straight back to MISSION.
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
  // The group number of this record is the hash of the mission's name, and that is the group the
  // destruction flushes. "m1" itself was added under group 10000 and stays.
  DescMgr::AddXML(extra, (int)strlen(extra), (int)Crc("m1"));
  ASSERT_NE(DescMgr::FindID((int)Crc("m1extra"), (int)MISSION_DESC_TYPE), nullptr);
  Run();
  mgr->DestroyMission();
  EXPECT_EQ(DescMgr::FindID((int)Crc("m1extra"), (int)MISSION_DESC_TYPE), nullptr);
  EXPECT_NE(DescMgr::FindID((int)Crc("m1"), (int)MISSION_DESC_TYPE), nullptr);
  EXPECT_EQ(mgr->GetMission(), nullptr);
}

// A mission whose own desc came in its group (a mission file loaded with
// it) still reads that desc while it goes: its scripts are released before
// the group is flushed (under the sanitizers a read after the flush fails).
TEST_F(MissionTest, AMissionWhoseDescIsInItsOwnGroupGoesCleanly) {
  const char own[] = R"(<descriptors><mission name="m3"><file name="m3.ds"/></mission></descriptors>)";
  DescMgr::AddXML(own, (int)strlen(own), (int)Crc("m3"));
  ASSERT_TRUE(mgr->CreateMission(Crc("m3")));
  // No update follows, so the mission is destroyed while it is still loading.
  mgr->LoadMission();
  mgr->DestroyMission();
  EXPECT_EQ(DescMgr::FindID((int)Crc("m3"), (int)MISSION_DESC_TYPE), nullptr);
  EXPECT_EQ(mgr->GetMission(), nullptr);
}

}  // namespace

// ---- The script classes "mission" and "missionmgr" ---------------------------------------

namespace {

// Natives are reached the way a mission script reaches them, and what they answer is left in
// globals for the test to read. A name in single quotes arrives as its hash, so 'm2' compares
// equal to Crc("m2"). checkpoint() leaves the second argument out when it gets none, instead of
// passing nil, as the native is to be tried with both counts.
const char kNatives[] = R"(
function finish_number(m) m:finish(42) end
function finish_next(m) m:finish('m2') end
function finish_gone(m) m:finish('gameovex') end
function finish_over(m) m:finish('gameover') end
function checkpoint(m, n, auto) if auto == nil then m:setcheckpoint(n) else m:setcheckpoint(n, auto) end r = m:getcheckpoint() end
function current() r = missionmgr:getcurrentmission() end
function lock(m, on) m:lockloadingscreen(on) end
function loadgame(n) missionmgr:loadgame(n, 0, onload) end
function savegame(n) missionmgr:savegame(n, 'marker', 'desc', onsave) end
function savegame_plain() missionmgr:savegame() end
function onsave(ok) saved = ok end
function loaded() r = missionmgr:isgameloaded() end
function scene(t) missionmgr:startspecialscene('cut', t) end
function scene_bad() missionmgr:startspecialscene('cut') end
function countdown_cb(f) missionmgr:setcountdowncallback(f) end
function ai(m, t) m:aicreatetable(t) end
function prof_set(v) missionmgr.save.x = v end
function prof(w) missionmgr:accessprofiledata(w) end
function prof_get() r = missionmgr.save.x end
function ai_good(m) m:aicreatetable({name = 'guard', marker = 'spot', aiclass = 'guardclass', person = 'p', character = 'c'}) end
function ai_options(m)
  local t = {marker = 'spot', aiclass = 'guardclass', person = 'p', character = 'c', physical = 'always',
             cutsceneexclude = true, visionmode = 0x8C65590E, priority = 5, texindex = 3, createcb = onsave}
  t[0x99147160] = true
  m:aicreatetable(t)
end
)";

// Adds the native calls to the scripts of MissionTest. AiSpatialMgr is destroyed here for the AI
// tests derived from this class, and so also after tests that never created it. It goes before the
// mission manager because its requests point at the mission.
class MissionScriptTest : public MissionTest {
 protected:
  void SetUp() override {
    MissionTest::SetUp();
    ASSERT_EQ(DScriptMgr::LoadScript(kNatives, (int)strlen(kNatives), "test/natives.ds"), 1);
  }
  void TearDown() override {
    AiSpatialMgr::Destroy();
    MissionTest::TearDown();
  }
  // Calls fn with the mission's table (when m is given) and then args.
  static void Call(const char* fn, Mission* m, std::initializer_list<VM::VarType> args = {}) {
    int n = 0;
    if (m) VM::SetTable(VM::Slot(n++), m->GetZephyrTable());
    for (const VM::VarType& a : args) *VM::Slot(n++) = a;
    VM::Call(Crc(fn), 0, n, -1);
  }
  static VM::VarType Num(float f) {
    VM::VarType v;
    VM::SetNumber(&v, f);
    return v;
  }
  static VM::VarType Bool(bool b) {
    VM::VarType v;
    VM::SetBool(&v, b);
    return v;
  }
  static VM::VarType Word(u32 w) {
    VM::VarType v;
    VM::Put(&v, VM::T_USERDATA, w);
    return v;
  }
  static VM::VarType* Var(const char* name) { return VM::GetVar(Crc(name)); }
};

TEST_F(MissionScriptTest, FinishTakesOnlyAMissionName) {
  Mission* m = Run();
  unsigned errors = VM::GetErrorCount();
  Call("finish_number", m);
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  EXPECT_NE(strstr(VM::GetLastError(), "syntax is mission:end('next_mission')"), nullptr);
  // A finish takes effect in the update, so the state is looked at after one, not right after the
  // call.
  mgr->Update(0.1f);
  EXPECT_EQ(mgr->GetState(), MissionMgr::RUNNING) << "the mission runs on";
  // A next mission the disc lacks: said once, naming it and the script;
  // the mission runs on (no disc error when the game would go to it).
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  Call("finish_gone", m);
  Call("finish_gone", m);
  const std::string said = testing::internal::GetCapturedStderr();
  // Both calls count as script errors, which with the earlier one makes three, while the text on
  // stderr comes once.
  EXPECT_EQ(VM::GetErrorCount(), errors + 3);
  mgr->Update(0.1f);
  EXPECT_EQ(mgr->GetState(), MissionMgr::RUNNING);
  EXPECT_FALSE(mgr->IsNextMission());
  const size_t line = said.find("names the mission 'gameovex', which is not on the disc");
  EXPECT_NE(line, std::string::npos) << said;
  EXPECT_EQ(said.find("names the mission 'gameovex'", line + 1), std::string::npos) << said;
  EXPECT_NE(said.find("'finish_gone'"), std::string::npos) << said;
  // The engine's own words name no mission and are not looked up.
  Call("finish_over", m);
  EXPECT_EQ(VM::GetErrorCount(), errors + 3);
  // Given in the same frame as the "gameover" before it, and it is the later name that the update
  // acts on.
  Call("finish_next", m);
  mgr->Update(0.1f);
  EXPECT_TRUE(mgr->IsNextMission());
  EXPECT_EQ(RecordId(), Crc("m2"));
}

// Each native of "mission" and "missionmgr" that reads arguments, called
// with too few after a call that left name hashes and functions in its
// slots, or with a number that has no int: one report, the mission and the
// manager's countdown as they were.
TEST_F(MissionScriptTest, ShortOrUnconvertibleArgumentsChangeNothing) {
  Mission* m = Run();
  NativeArgs_RegisterStale();
  // clang-format off
  const char* const calls[] = {
      "m:setcheckpoint()",            "m:setcheckpoint(0 / 0)",            "m:setcheckpoint(10000000000)",
      "m:lockloadingscreen()",        "m:loadanim()",                      "m:unloadanim()",
      "m:loaddata()",                 "m:unloaddata()",                    "m:setdataunloadcallback()",
      "missionmgr:startcountdown()",  "missionmgr:addcountdowntime()",     "missionmgr:setcountdowncallback()",
      "missionmgr:accessprofiledata()", "missionmgr:savegame(0 / 0, 'marker', 'desc')",
      "missionmgr:loadgame(10000000000)", "missionmgr:startspecialscene('cut', 'soon')",
  };
  // clang-format on
  std::string src;
  // One script function for each entry, numbered by its index, so that the loop below can call it
  // by name.
  for (size_t i = 0; i < std::size(calls); i++) src += NativeArgs_Function("short" + std::to_string(i), calls[i], "m");
  ASSERT_EQ(DScriptMgr::LoadScript(src.data(), (int)src.size(), "test/short.ds"), 1);
  for (size_t i = 0; i < std::size(calls); i++) {
    SCOPED_TRACE(calls[i]);
    // The mission is compared as raw bytes before and after, so a change to a field nobody thought
    // of is caught too. The manager is compared by the fields these natives could set. Exactly one
    // error each means that a native stops at its first bad argument.
    std::vector<u8> before(reinterpret_cast<const u8*>(m), reinterpret_cast<const u8*>(m) + sizeof(Mission));
    const float time = mgr->mCountdownTime;
    const u32 running = mgr->mCountdownRunning;
    const auto state = mgr->GetState();
    const unsigned errors = VM::GetErrorCount();
    Call(("short" + std::to_string(i)).c_str(), m);
    EXPECT_EQ(VM::GetErrorCount(), errors + 1) << VM::GetLastError();
    EXPECT_EQ(memcmp(before.data(), static_cast<const void*>(m), sizeof(Mission)), 0) << "the mission changed";
    EXPECT_EQ(mgr->mCountdownTime, time);
    EXPECT_EQ(mgr->mCountdownRunning, running);
    EXPECT_EQ(mgr->GetState(), state);
  }
}

TEST_F(MissionScriptTest, CheckpointWithAndWithoutAutosave) {
  Mission* m = Run();
  struct Case {
    std::initializer_list<VM::VarType> args;
    s32 checkpoint;
    u32 autosave;
  } cases[] = {{{Num(3.7f), Bool(false)}, 3, 0}, {{Num(1)}, 1, 1}, {{Num(2), Bool(true)}, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checkpoint);
    // The flags stay set until something takes them, so they are cleared for each case to show
    // that this call set them.
    m->mCheckpointSet = m->mCheckpointChanged = 0;
    Call("checkpoint", m, c.args);
    EXPECT_EQ(m->mCheckpoint, c.checkpoint);
    EXPECT_EQ(m->mCheckpointAutosave, c.autosave);
    EXPECT_EQ(m->mCheckpointSet, 1);
    EXPECT_EQ(m->mCheckpointChanged, 1);
    EXPECT_FLOAT_EQ(VM::GetNumber(Var("r")), (float)c.checkpoint);
  }
}

TEST_F(MissionScriptTest, CurrentMissionAndLoadingScreenRelease) {
  Call("current", nullptr);
  EXPECT_TRUE(VM::IsNil(Var("r")));
  Call("loaded", nullptr);
  EXPECT_FALSE(VM::GetAsBool(Var("r"))) << "no mission: not loaded";
  Mission* m = Run();
  Call("current", nullptr);
  ASSERT_TRUE(VM::IsTable(Var("r")));
  // The script gets the mission's own table, not a copy, so what it writes there is seen by the
  // mission.
  EXPECT_EQ(VM::GetTable(Var("r")), m->GetZephyrTable());
  Call("loaded", nullptr);
  EXPECT_TRUE(VM::GetAsBool(Var("r")));

  Call("lock", m, {Bool(true)});
  EXPECT_EQ(m->mLoadingLocked, 1);
  EXPECT_EQ(m->mLoadingReleased, 0);
  Call("lock", m, {Bool(false)});
  EXPECT_EQ(m->mLoadingLocked, 0);
  // Letting go is noted in a field of its own, which tells a screen that was released from one
  // that was never locked.
  EXPECT_EQ(m->mLoadingReleased, 1);
}

// Save slots outside 0-3 save and load nothing: the load callback hears of
// a failed load, the save callback of a save not written.
TEST_F(MissionScriptTest, SlotsOutsideTheSaveHeadersAreRefused) {
  // The native subtracts one, so 0 becomes -1, 5 becomes 4 and -2 becomes -3, all outside 0 to 3.
  // savegame below takes the slot as it is, which is why 4 and not 5 is its first bad value.
  for (float n : {0.0f, 5.0f, -2.0f}) {  // loadgame counts from 1
    SCOPED_TRACE(n);
    SetGlobalBool("result", false);
    Call("loadgame", nullptr, {Num(n)});
    EXPECT_EQ(mgr->GetState(), MissionMgr::MISSION);
    ASSERT_TRUE(VM::IsUserdata(Var("result")));
    EXPECT_EQ(Var("result")->value, MissionMgr::LOAD_FAILED);
  }
  for (float n : {4.0f, -1.0f}) {
    SCOPED_TRACE(n);
    // Set to true beforehand, so the false found afterwards must come from the callback.
    SetGlobalBool("saved", true);
    Call("savegame", nullptr, {Num(n)});
    EXPECT_EQ(mgr->GetState(), MissionMgr::MISSION);
    EXPECT_FALSE(VM::GetAsBool(Var("saved")));
  }
  Call("loadgame", nullptr, {Num(1)});
  EXPECT_EQ(mgr->GetState(), MissionMgr::LOADING_GAME);
  // Script slot 1 is the manager's slot 0.
  EXPECT_EQ(mgr->mSlot, 0u);
}

// Between missions the save skips the mission's fields and the special
// scene does nothing.
TEST_F(MissionScriptTest, SaveAndSceneWithoutAMission) {
  Call("savegame_plain", nullptr);
  EXPECT_EQ(mgr->GetState(), MissionMgr::SAVING_GAME);
  // Set by hand, since the save just started is not carried out here and the scene is to be tried
  // from the state between missions.
  mgr->mState = MissionMgr::MISSION;
  Call("scene", nullptr, {Num(2)});
  EXPECT_EQ(mgr->GetState(), MissionMgr::MISSION);
}

// A plain save marks the restart at the checkpoint's marker once a
// checkpoint was set, else keeps the restart marker; the long form takes
// the marker given.
TEST_F(MissionScriptTest, SaveSetsTheRestartMarker) {
  Mission* m = Run();
  m->mRestartMarker = Crc("restart");
  Call("savegame_plain", nullptr);
  EXPECT_EQ(m->mRestartMarker, Crc("restart"));
  // Ends the save by hand. Without this the next call would be refused as one made during a save.
  mgr->mState = MissionMgr::RUNNING;
  m->mCheckpointChanged = 1;
  Call("savegame_plain", nullptr);
  // The mission is at checkpoint 0, so the marker is "cp0". Taking it also clears the changed
  // flag, and a further plain save would keep this marker.
  EXPECT_EQ(m->mRestartMarker, Crc("cp0"));
  EXPECT_EQ(m->mCheckpointChanged, 0);
  mgr->mState = MissionMgr::RUNNING;
  Call("savegame", nullptr, {Num(2)});
  EXPECT_EQ(m->mRestartMarker, Crc("marker"));
  EXPECT_EQ(mgr->mSlot, 2u);
  EXPECT_EQ(mgr->GetState(), MissionMgr::SAVING_GAME);

  // Asked again while the save runs: refused, its callback told false, and
  // nothing of the running save changes.
  m->mRestartMarker = Crc("kept");
  m->mCheckpointChanged = 1;
  SetGlobalBool("saved", true);
  Call("savegame", nullptr, {Num(3)});
  EXPECT_FALSE(VM::GetAsBool(Var("saved")));
  EXPECT_EQ(m->mRestartMarker, Crc("kept"));
  EXPECT_EQ(m->mCheckpointChanged, 1);
  EXPECT_EQ(mgr->mSlot, 2u);
  // The state to go back to is still the one before the first save. Had the refused call stored
  // the current state, the manager would return to saving.
  EXPECT_EQ(mgr->mReturnState, (u32)MissionMgr::RUNNING);
}

// Writing puts "missionmgr"."save" into the committed game record; reading
// goes back to it.
TEST_F(MissionScriptTest, ProfileDataWritesAndRestoresTheSaveTable) {
  Call("prof_set", nullptr, {Num(5)});
  Call("prof", nullptr, {Bool(true)});
  Call("prof_set", nullptr, {Num(7)});
  Call("prof", nullptr, {Bool(false)});
  Call("prof_get", nullptr);
  // 5 was committed and 7 was not, so reading back brings 5.
  EXPECT_FLOAT_EQ(VM::GetNumber(Var("r")), 5.0f);
}

TEST_F(MissionScriptTest, SpecialSceneFadesOverItsTime) {
  ASSERT_TRUE(Overlay::Create(nullptr));
  Overlay* o = Overlay::mpOverlay;
  Mission* m = Run();
  Call("scene", nullptr, {Num(2)});
  EXPECT_EQ(mgr->GetState(), MissionMgr::SPECIAL_SCENE);
  EXPECT_EQ(m->mState, Mission::SPECIAL_SCENE);
  EXPECT_FLOAT_EQ(m->mSpecialSceneTime, 2.0f);
  // The rate is one over the time, 1 / 2 = 0.5. A time of 0 must not be divided by: the amount is
  // set to full and the rate to 0.
  EXPECT_FLOAT_EQ(o->mFadeRate, 0.5f);

  o->mFadeAmount = 0.0f;
  Call("scene", nullptr, {Num(0)});
  EXPECT_FLOAT_EQ(o->mFadeAmount, 1.0f) << "no time: the fade is complete at once";
  EXPECT_EQ(o->mFadeRate, 0.0f);

  // The call without a time reports its error but still starts the scene, with the time the
  // mission already has: 1 / 4 = 0.25. The state is set back first, so that SPECIAL_SCENE below
  // shows this call's effect.
  m->mSpecialSceneTime = 4.0f;
  mgr->mState = MissionMgr::RUNNING;
  Call("scene_bad", nullptr);
  EXPECT_NE(strstr(VM::GetLastError(), "Number of the arguments is not correct"), nullptr);
  EXPECT_EQ(mgr->GetState(), MissionMgr::SPECIAL_SCENE);
  EXPECT_FLOAT_EQ(o->mFadeRate, 0.25f);
  Overlay::Destroy();
}

TEST_F(MissionScriptTest, ASecondCountdownCallbackReleasesTheFirst) {
  VM::VMObject* a = VM::GetFunction(Var("tick"));
  VM::VMObject* b = VM::GetFunction(Var("onload"));
  // Counted before the calls, because the globals holding the functions lock them too. The checks
  // look at the difference: the manager adds one lock for the callback it keeps and gives it back
  // when another takes its place.
  u16 aLocks = a->lockCount, bLocks = b->lockCount;
  VM::VarType fa, fb;
  VM::SetFunction(&fa, a);
  VM::SetFunction(&fb, b);
  Call("countdown_cb", nullptr, {fa});
  EXPECT_EQ(a->lockCount, aLocks + 1);
  Call("countdown_cb", nullptr, {fb});
  EXPECT_EQ(a->lockCount, aLocks);
  EXPECT_EQ(b->lockCount, bLocks + 1);
  EXPECT_EQ(mgr->mpCountdownCB.Get(), b);
}

// "loadanim" keeps a record for the file with its callback; "unloadanim"
// answers the animation cache's count of kept animations (none without
// the cache); "addcountdowntime" adds to the countdown and runs it; the
// rich presence is nil without a current mission.
TEST_F(MissionScriptTest, AnimationRecordsCountdownTimeAndRichPresence) {
  const char src[] = R"(
function la(m) m:loadanim("walk", tick) end
function ua(m) ua_left = m:unloadanim("walk") end
function addtime(t) missionmgr:addcountdowntime(t) end
function rich() rich_now = missionmgr:getxboxrichpresence() end
)";
  ASSERT_EQ(DScriptMgr::LoadScript(src, (int)strlen(src), "test/anims.ds"), 1);
  // A number is put there first, so that nil shows the native's answer and not a global that was
  // never set.
  VM::VarType before = Num(7);
  VM::SetVar(Crc("rich_now"), &before);
  Call("rich", nullptr);
  EXPECT_EQ(Var("rich_now")->type, VM::T_NIL) << "no mission";

  Mission* m = Run();
  const unsigned errors = VM::GetErrorCount();
  Call("la", m);
  ASSERT_EQ(m->mAnimCount, 1);
  EXPECT_EQ(m->maAnim[0].group, Crc("walk"));
  EXPECT_EQ(m->maAnim[0].callback.Get(), VM::GetFunction(Var("tick")));
  EXPECT_EQ(m->maAnim[0].status, 0) << "waiting for the file";
  Call("ua", m);
  ASSERT_TRUE(VM::IsNumber(Var("ua_left")));
  EXPECT_EQ(VM::GetNumber(Var("ua_left")), 0.0f);

  mgr->mCountdownRunning = 0;
  mgr->mCountdownTime = 2.0f;
  Call("addtime", nullptr, {Num(3)});
  EXPECT_EQ(mgr->mCountdownRunning, 1u);
  // 2 + 3. The countdown was stopped before the call, so adding time also sets it going.
  EXPECT_EQ(mgr->mCountdownTime, 5.0f);
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
}

// ---- aicreatetable ----

class AiCreateTest : public MissionScriptTest {
 protected:
  void SetUp() override {
    MissionScriptTest::SetUp();
    ASSERT_NE(AiSpatialMgr::Create(), nullptr);
    m = Run();
  }
  // Runs the table built by the script text (a table constructor) through
  // aicreatetable with the queue empty; the request it filed, or null.
  const AiCreateRequest* Request(const char* fn) {
    AiSpatialMgr::AiRemoveAllCreateRequests();
    Call(fn, m);
    AiSpatialMgr* s = AiSpatialMgr::spAiSpatialMgr;
    return s->mnRequests == 1 ? &s->maRequests[0] : nullptr;
  }
  static u32 AllocId(const AiCreateRequest* r) { return r->agent->mVars.mnNameId; }
  Mission* m = nullptr;
};

TEST_F(AiCreateTest, AGoodTableRequestsWithTheDefaults) {
  const AiCreateRequest* r = Request("ai_good");
  ASSERT_NE(r, nullptr) << VM::GetLastError();
  EXPECT_EQ(AllocId(r), Crc("guard"));
  EXPECT_EQ(r->priority, 2);
  EXPECT_EQ(r->agent->mpMission, m);
  EXPECT_EQ(r->cls, DescMgr::FindID((int)Crc("guardclass"), (int)AICLASSDESC_TYPE));
  // Person, character and animation table are still name hashes in these fields, hence the casts;
  // they are looked up when the request is met. The AI class is different: it is resolved in the
  // call, so a bad one can be refused there.
  EXPECT_EQ((u32)r->personDesc, Crc("p"));
  EXPECT_EQ((u32)r->character, Crc("c"));
  EXPECT_EQ((u32)r->animTable, 0x75EB13FFu);
  EXPECT_EQ(r->container, 0) << "the fumes emitter";
  EXPECT_EQ(r->option, 0) << "the fumes cannon";
  EXPECT_EQ(r->textureIndex, -1);
  EXPECT_EQ(r->distanceClass, 4);
  EXPECT_EQ(r->flags, 128u);
  EXPECT_EQ(r->visionMode, 0);
  EXPECT_EQ(r->kind, AiSpatialMgr::KIND_MARKER);
  EXPECT_EQ(r->markerId, Crc("spot"));
  EXPECT_EQ(r->phantomTest, 0);
  EXPECT_EQ(r->createCb.Get(), nullptr);

  r = Request("ai_options");
  ASSERT_NE(r, nullptr) << VM::GetLastError();
  EXPECT_EQ(AllocId(r), Crc("spot")) << "without a name the marker is the id";
  EXPECT_EQ(r->priority, 5);
  // The optional keys change the flags as a whole: the sum is 1538, and the 128 of the plain
  // request is not in it.
  EXPECT_EQ(r->flags, 512u + 2 + 1024);
  EXPECT_EQ(r->visionMode, 1);
  EXPECT_EQ(r->textureIndex, 3);
  EXPECT_EQ(r->createCb.Get(), VM::GetFunction(Var("onsave")));
}

// Each key of the wrong type reports its message; a required key that is
// missing or wrong leaves nothing requested, an optional one its default.
TEST_F(AiCreateTest, BadKeysReportTheirMessages) {
  struct Case {
    const char* table;  // script text of the table
    const char* message;
    bool requested;
  } cases[] = {
      {"{name = 'g', marker = 'spot', person = 'p', character = 'c'}", "table.aiclass must exist and be a userdata",
       false},
      {"{name = 'g', marker = 'spot', aiclass = 'nothing', person = 'p', character = 'c'}", "Problems with AiClassDesc",
       false},
      {"{name = 'g', marker = 'spot', aiclass = 'm2', person = 'p', character = 'c'}", "Problems with AiClassDesc",
       false},  // a record of another type
      {"{name = 'g', marker = 'spot', aiclass = 'guardclass', person = 1, character = 'c'}", "table.person must exist",
       false},
      {"{name = 'g', marker = 'spot', aiclass = 'guardclass', person = 'p'}", "table.character must exist", false},
      {"{name = 'g', aiclass = 'guardclass', person = 'p', character = 'c'}", "table.marker must be specified!", false},
      {"{name = 'g', marker = 3, aiclass = 'guardclass', person = 'p', character = 'c'}",
       "table.marker must exist and be a userdata", false},
      {"{aiclass = 'guardclass', person = 'p', character = 'c'}", "table.marker must be specified!", false},
      {"{name = 2, marker = 'spot', aiclass = 'guardclass', person = 'p', character = 'c'}",
       "table.name must be a userdata", true},
      {"{marker = 'spot', aiclass = 'guardclass', person = 'p', character = 'c', texindex = 'x'}",
       "table.texindex must be a number", true},
      {"{marker = 'spot', aiclass = 'guardclass', person = 'p', character = 'c', animtable = 2}",
       "table.animtable must be a userdata", true},
      {"{marker = 'spot', aiclass = 'guardclass', person = 'p', character = 'c', deathcb = 2}",
       "table.deathcb must be a function", true},
      {"{marker = 'spot', aiclass = 'guardclass', person = 'p', character = 'c', physical = true}",
       "table.physical must be a crc32", true},
      {"{marker = 'spot', aiclass = 'guardclass', person = 'p', character = 'c', cutsceneexclude = 1}",
       "table.cutsceneexclude must be a boolean", true},
      {"{marker = 'spot', aiclass = 'guardclass', person = 'p', character = 'c', visionmode = 'odd'}",
       "table.visionmode unrecognized mode!", true},
      {"{marker = 'spot', aiclass = 'guardclass', person = 'p', character = 'c', priority = 'high'}",
       "table.priority must be a number", true},
      {"{marker = 'spot', aiclass = 'guardclass', person = 'p', character = 'c', markercontainer = 4}",
       "table.markercontainer must exist", true},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    char fn[32], text[512];
    snprintf(fn, sizeof fn, "bad%d", i++);
    // Each table gets a function of its own, since a table constructor can be tried just by
    // compiling it into a script.
    snprintf(text, sizeof text, "function %s(m) m:aicreatetable(%s) end", fn, c.table);
    ASSERT_EQ(DScriptMgr::LoadScript(text, (int)strlen(text), "test/bad.ds"), 1);
    const AiCreateRequest* r = Request(fn);
    EXPECT_NE(strstr(VM::GetLastError(), c.message), nullptr) << VM::GetLastError();
    EXPECT_EQ(r != nullptr, c.requested);
    if (r) {
      // Holds for the case with the bad texture index as well: the wrong value is dropped and the
      // default stays.
      EXPECT_EQ(r->textureIndex, -1);
    }
  }
  unsigned errors = VM::GetErrorCount();
  const char all[] =
      "function allbad(m) m:aicreatetable({name = 1, marker = 2, aiclass = 3, person = 4, character = 5}) end";
  ASSERT_EQ(DScriptMgr::LoadScript(all, (int)strlen(all), "test/bad.ds"), 1);
  EXPECT_EQ(Request("allbad"), nullptr);
  // The checks do not stop at the first bad key, so a script author sees all five at once; the
  // request is refused after the last.
  EXPECT_EQ(VM::GetErrorCount(), errors + 5) << "one message for each key";
}

// "cancelaicreaterequests" removes every pending request.
TEST_F(AiCreateTest, CancelRemovesEveryPendingRequest) {
  const char src[] = "function cancel(m) m:cancelaicreaterequests() end";
  ASSERT_EQ(DScriptMgr::LoadScript(src, (int)strlen(src), "test/cancel.ds"), 1);
  ASSERT_NE(Request("ai_good"), nullptr) << VM::GetLastError();
  // Goes through Call, as Request would empty the queue and leave one request instead of two.
  Call("ai_options", m);
  AiSpatialMgr* s = AiSpatialMgr::spAiSpatialMgr;
  ASSERT_EQ(s->mnRequests, 2);
  const unsigned errors = VM::GetErrorCount();
  Call("cancel", m);
  EXPECT_EQ(s->mnRequests, 0);
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
}

// Ids in the mission's exclusion list are never requested; a count larger
// than its block reads only the ids the block holds.
TEST_F(AiCreateTest, ExcludedIdsRequestNothing) {
  PersistenceMgr* p = GameState::GetMissionPersistence();
  // A count word and then ids, all big-endian: 12 bytes leave room for (12 - 4) / 4 = 2 ids,
  // whatever the count of 1000 says. "guard" is put in the last of them, so the reading must go up
  // to the block's end and no further. Once that id is another name, the same call files its
  // request.
  u8* block = static_cast<u8*>(p->Save(0x9E9C46B7, 12));
  WriteBE32(block, 1000);
  WriteBE32(block + 4, Crc("other"));
  WriteBE32(block + 8, Crc("guard"));
  unsigned errors = VM::GetErrorCount();
  EXPECT_EQ(Request("ai_good"), nullptr);
  EXPECT_EQ(VM::GetErrorCount(), errors) << "nothing reported";
  WriteBE32(block + 8, Crc("nobody"));
  EXPECT_NE(Request("ai_good"), nullptr);
}

// The request's names are looked up when it is met, after the call that
// filed it: each from the places that call handed it over from alone,
// though another place (a spawner's setting) handed the same name.
class AiCreateRecordTest : public AiCreateTest {
 protected:
  void SetUp() override {
    // Kept before it is changed and put back after the base class is torn down, since recording is
    // a global switch that other tests share.
    was = gHostNamesRecording;
    HostNames_SetRecording(true);  // before the natives are registered, so that they know their places
    AiCreateTest::SetUp();
  }
  void TearDown() override {
    AiCreateTest::TearDown();
    HostNames_SetRecording(was);
  }
  bool was = false;
};

TEST_F(AiCreateRecordTest, TheRequestsLaterLookUpsComeFromTheFilingCallAlone) {
  // The same name, handed over from a setting before the call. It must not turn up as a place of
  // the look-up tested below.
  HostNames_Handed(Crc("c"), HOSTNAMES_SETTING, "aicreate", "character");
  AiCreateRequest* r = const_cast<AiCreateRequest*>(Request("ai_good"));
  ASSERT_NE(r, nullptr) << VM::GetLastError();
  // Met at the camera (the fixture streams no marker): the person's
  // character is looked up, and is on no disc here.
  r->kind = AiSpatialMgr::KIND_POSITION;
  r->position = V_t{0, 0, 0};
  ASSERT_TRUE(PersonSimMgr::Create());
  AiSpatialMgr::AiCreateRequestProcess();
  PersonSimMgr::Destroy();
  const std::string path = Test_TempDir("mission_names") + "/record.names";
  ASSERT_TRUE(HostNames_WriteRecord(path.c_str()));
  const std::vector<u8> bytes = Test_ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  char hash[16], place[96];
  snprintf(hash, sizeof hash, "\t0x%08X\t", Crc("c"));
  snprintf(place, sizeof place, "\t1,mission,aicreatetable,1,0x%08X,\t1", Crc("character"));
  std::string line;
  // Finds each line of the record that contains the hash and keeps the last one that starts with
  // "descriptor" and a tab, 11 characters. For a match in the first line rfind gives npos, and
  // npos + 1 wraps to 0, the start of the text. Without such a line the string stays empty and the
  // check below fails.
  for (size_t at = text.find(hash); at != std::string::npos; at = text.find(hash, at + 1)) {
    const size_t start = text.rfind('\n', at) + 1;
    if (text.compare(start, 11, "descriptor\t") == 0) line = text.substr(start, text.find('\n', at) - start);
  }
  EXPECT_NE(std::string::npos, line.find(place)) << "that place alone, during the scope that hands it again\n" << text;
}

}  // namespace

namespace {

// The readers and switches no disc script calls yet, each through a script
// call as a script would make it: what each reads or changes.
TEST_F(MissionScriptTest, ReadersAndSwitchesNoDiscScriptCallsYet) {
  const char src[] = R"(
function rd_mission(m)
  rd_delta = m:getdelta()
  rd_name = m:getname()
  rd_hub = m:ishub()
  rd_anims = m:getanimcount()
  m:cancelaicreaterequests()
  rd_rich = missionmgr:getxboxrichpresence()
end
function rd_countdown(t)
  missionmgr:startcountdown(t)
  rd_left = missionmgr:countdown()
  missionmgr:stopcountdown()
end
function rd_fail(m) m:fail() end
function rd_blackout(m) m:failduetoblackout() end
function rd_restart(m) m:restartcheckpoint() end
function rd_next() missionmgr:dogonextlevel() end
function rd_next_level() rd_went_next = true end
)";
  ASSERT_EQ(DScriptMgr::LoadScript(src, (int)strlen(src), "test/readers.ds"), 1);
  Call("rd_mission", Run());
  EXPECT_FALSE(VM::GetAsBool(Var("rd_hub"))) << "m1 is no hub";
  // Replaces "m1" as the current mission, so the second reading has to give the other answer for
  // the hub flag.
  Mission* m = Run("hub");
  const unsigned errors = VM::GetErrorCount();
  mgr->Update(0.25f);
  Call("rd_mission", m);
  EXPECT_FLOAT_EQ(VM::GetNumber(Var("rd_delta")), m->mFrameTime);
  EXPECT_EQ(Var("rd_name")->value, Crc("hub"));
  EXPECT_TRUE(VM::GetAsBool(Var("rd_hub")));
  EXPECT_GE(VM::GetNumber(Var("rd_anims")), 0.0f);
  EXPECT_FLOAT_EQ(VM::GetNumber(Var("rd_rich")), -1.0f) << "the desc's default";
  Call("rd_countdown", nullptr, {Num(30)});
  // Start, reading and stop are in one script call with no update between, so the full 30 is still
  // left.
  EXPECT_FLOAT_EQ(VM::GetNumber(Var("rd_left")), 30.0f);
  EXPECT_FALSE(mgr->mCountdownRunning) << "stopped";
  for (const char* fail : {"rd_fail", "rd_blackout"}) {  // a blackout fails the mission as any failure does
    // Cleared for each name, so that the second native cannot pass on the flag of the first.
    m->mFailed = 0;
    Call(fail, m);
    EXPECT_TRUE(m->mFailed) << fail;
  }
  m->mRestart = 0;
  Call("rd_restart", m);
  EXPECT_TRUE(m->mRestart) << "a restart from the checkpoint asked for";
  m->mRestart = 0;
  EXPECT_EQ(VM::GetErrorCount() - errors, 0u) << VM::GetLastError();
  // The next level is the game's script function; this test's scripts lack it.
  Call("rd_next", nullptr);
  EXPECT_EQ(VM::GetErrorCount() - errors, 1u);
  EXPECT_NE(strstr(VM::GetLastError(), "function 0x6E4EE342 could not be found"), nullptr) << VM::GetLastError();
  // With the game's function there, the call reaches it.
  VM::SetVar(MissionMgr::FN_GO_NEXT_LEVEL, Var("rd_next_level"));
  Call("rd_next", nullptr);
  EXPECT_EQ(VM::GetErrorCount() - errors, 1u) << VM::GetLastError();
  EXPECT_TRUE(VM::GetAsBool(Var("rd_went_next")));
}

}  // namespace
