// A mission's files through the real file database and streaming manager:
// its animation stream file, registered with the load and removed with the
// mission, an animation file asked for twice before it arrives, and a data
// file of the sample disc held by "loaddata" and let go by "unloaddata".

#include <cstring>
#include <string>

#include "components/descmgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/db.h"
#include "core/db_fix.h"
#include "core/streammgr.h"
#include "game/datahandlers.h"
#include "game/gameroot.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "gfx/skelanimcache.h"
#include "script/dscriptmgr.h"
#include "tests/core/db_fixture.h"
#include "tests/tools/baked_disc.h"
#include "tools/bakelib/animwriter.h"
#include "tools/bakelib/dataset_writer.h"
#include "tools/bakelib/streamwriter.h"

namespace {

u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

const char kDesc[] = R"(<descriptors>
  <mission name="m1"><settings streamanimfile="anims"/></mission>
</descriptors>)";

const char kScript[] = R"(
function first(s) log = log .. "first" .. s .. ";" end
function second(s) log = log .. "second" .. s .. ";" end
function loaded(s) log = log .. "loaded" .. s .. ";" end
function gone(g) log = log .. "gone;" group = g end
function loadfx(m) m:loaddata("levels/m02/m02fx", loaded) end
function unloadfx(m) m:unloaddata("levels/m02/m02fx") end
function ongone(m, f) m:setdataunloadcallback(f) end
function loadrun(m) m:loadanim("anims/run", loaded) end
function unloadrun(m) run_left = m:unloadanim("anims/run") end
function countanims(m) anims_now = m:getanimcount() end
)";

class MissionFilesTest : public DBFixture {
 protected:
  void SetUp() override {
    DBFixture::SetUp();
    WriteDiscFile("anims.wii", bake::StreamFile({}));
    WriteDiscFile("walk.wii", bake::DatasetImage({}));
    Mount();
    ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
    ASSERT_TRUE(Game_RegisterDataHandlers());
    DescMgr::Destroy();
    ASSERT_TRUE(Game_RegisterDesc());
    DescMgr::AddXML(kDesc, (int)strlen(kDesc), 10000);
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/files.ds"), 1);
    VM::VarType empty;
    VM::SetString(&empty, VM::NewString(""));
    VM::SetVar(H("log"), &empty);
    MissionMgr::Create();
    mgr = MissionMgr::mpMgr;
    ASSERT_TRUE(mgr->CreateMission(H("m1")));
  }
  void TearDown() override {
    MissionMgr::Destroy();
    DScriptMgr::Destroy();
    DescMgr::Destroy();
    StreamMgr::Destroy();
    DBFixture::TearDown();
  }
  static bool HasAnimStream() {
    for (int i = 0; i < StreamMgr::GetNumStreamFiles(); i++) {
      StreamFileEntry* e = StreamMgr::GetStreamFile(i);
      if (e->type == Mission::STREAM_ANIM_TYPE && e->priority == Mission::STREAM_ANIM_PRIORITY) return true;
    }
    return false;
  }
  static std::string Log() {
    VM::VarType* v = VM::GetVar(H("log"));
    return v && VM::IsString(v) ? VM::GetStringText(VM::ObjectOf(v)) : "";
  }
  static VM::VMObject* Fn(const char* name) { return VM::GetFunction(VM::GetVar(H(name))); }

  StreamMgr::DataTypeInfo table[STREAM_NUM_TYPES];
  MissionMgr* mgr = nullptr;
};

TEST_F(MissionFilesTest, TheAnimationStreamFileLivesWithTheMission) {
  for (StreamMgr::DataTypeInfo& t : table) t = {4, 64};
  ASSERT_TRUE(InHeap([&] { return StreamMgr::Create(256, 256, table); }));
  EXPECT_FALSE(HasAnimStream());
  InHeap([&] {
    mgr->LoadMission();
    return 0;
  });
  EXPECT_TRUE(HasAnimStream());
  mgr->DestroyMission();
  EXPECT_FALSE(HasAnimStream());
}

// The second request waits for the first arrival, then the file is queued
// once more; each callback hears its own status.
TEST_F(MissionFilesTest, AnAnimationFileAskedForTwiceIsQueuedOnceThenAgain) {
  Mission* m = mgr->GetMission();
  ASSERT_TRUE(m->LoadAnim("walk", Fn("first")));
  ASSERT_TRUE(m->LoadAnim("walk", Fn("second")));
  EXPECT_EQ(DB_Pending(), 1);
  InHeap([] { return RunUntilDone(); });
  EXPECT_EQ(m->maAnim[0].status, DB_STATUS_LOADED);
  EXPECT_EQ(m->maAnim[1].status, DB_STATUS_ALREADY);
  m->Update(0.0f);
  EXPECT_EQ(Log(), "first1;second2;");
  EXPECT_EQ(m->mAnimCount, 0);
}

// The proving ground's effects data set, as the build baked it: loaded by
// the script, its callback hears "loaded" once the database has it; a
// second load hears "already loaded"; one unload keeps it, the last one
// flushes its group and calls the data-unload callback with the group.
TEST_F(MissionFilesTest, ADataFileLoadedTwiceIsKeptUntilItsLastUnload) {
  const std::vector<u8> fx = Test_ReadFile(BakedDisc() + "/levels/m02/m02fx.wii");
  ASSERT_FALSE(fx.empty()) << "the baked disc's effects data set";
  WriteDiscFile("levels/m02/m02fx.wii", fx);
  Mount();
  Mission* m = mgr->GetMission();
  const u32 group = H("levels/m02/m02fx");
  const auto call = [&](const char* fn, VM::VMObject* arg = nullptr) {
    int n = 0;
    VM::SetTable(VM::Slot(n++), m->GetZephyrTable());
    if (arg) VM::SetFunction(VM::Slot(n++), arg);
    VM::Call(H(fn), 0, n, -1);
  };
  const auto frame = [&] {
    InHeap([] { return RunUntilDone(); });
    m->Update(1.0f / 60);
    DScriptMgr::ExecuteDelayedCalls();  // the frame's end
  };
  call("ongone", Fn("gone"));
  call("loadfx");
  EXPECT_EQ(Log(), "") << "not before the database has it";
  frame();
  EXPECT_EQ(Log(), "loaded1;");
  ASSERT_NE(DB_GetTex(H("pg_glow")), nullptr) << "its textures are registered";
  call("loadfx");
  frame();
  EXPECT_EQ(Log(), "loaded1;loaded2;") << "already loaded";
  EXPECT_EQ(m->mDataCount, 1);
  EXPECT_EQ(m->maData[0].lockCount, 2);

  call("unloadfx");
  frame();
  EXPECT_EQ(Log(), "loaded1;loaded2;") << "one holder left";
  EXPECT_NE(DB_GetTex(H("pg_glow")), nullptr);
  call("unloadfx");
  frame();
  EXPECT_EQ(Log(), "loaded1;loaded2;gone;");
  VM::VarType* g = VM::GetVar(H("group"));
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(VM::IsUserdata(g));
  EXPECT_EQ(g->value, group) << "the group as a userdata value";
  EXPECT_EQ(DB_GetTex(H("pg_glow")), nullptr) << "its group flushed";
  EXPECT_EQ(m->mDataCount, 0);
}

// "getanimcount" answers the animation cache's count of the animations the
// database holds (the file's two); "unloadanim" flushes the file's group
// from the database (its skeleton and animations go) and answers the count
// left.
TEST_F(MissionFilesTest, UnloadAnimFlushesTheAnimationFilesGroup) {
  namespace aw = AnimWriter;
  const u32 bones = H("run_bones");
  bake::DatasetArray set, anims;
  set.type = DATASET_SLOT_BONES;
  set.items.push_back(
      {bones, aw::BoneArray(0x7E, {aw::Bone{Q_t{0, 0, 0, 1}, V_t{0, 0, 0}, V_t{1, 1, 1}, 255, 30}}, {})});
  anims.type = DATASET_SLOT_SKELANIM;
  for (u32 id : {H("run_a"), H("run_b")}) anims.items.push_back({id, aw::SkelAnim(0, 1, 0xABC, aw::NO_TRACK, {})});
  WriteDiscFile("anims/run.wii", bake::DatasetImage({set, anims}));
  Mount();
  ASSERT_TRUE(InHeap([] { return SkelAnimCache::Create(); }));
  Mission* m = mgr->GetMission();
  const auto call = [&](const char* fn) {
    VM::SetTable(VM::Slot(0), m->GetZephyrTable());
    VM::Call(H(fn), 0, 1, -1);
  };
  const auto number = [](const char* name) {
    VM::VarType* v = VM::GetVar(H(name));
    return v && VM::IsNumber(v) ? VM::GetNumber(v) : -1.0f;
  };
  call("countanims");
  EXPECT_EQ(number("anims_now"), 0.0f) << "nothing loaded yet";
  call("loadrun");
  InHeap([] { return RunUntilDone(); });
  m->Update(0.0f);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Log(), "loaded1;");
  ASSERT_NE(DB_GetBones(bones), nullptr) << "loaded";
  const unsigned errors = VM::GetErrorCount();
  call("countanims");
  EXPECT_EQ(number("anims_now"), 2.0f) << "the file's animations";
  call("unloadrun");
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
  EXPECT_EQ(DB_GetBones(bones), nullptr) << "its group flushed";
  EXPECT_EQ(number("run_left"), 0.0f) << "its animations gone with it";
  InHeap([] {
    SkelAnimCache::Destroy();
    return 0;
  });
}

}  // namespace
