// Fixture for the spatial manager with living agents: the walker person
// fixture on the baked sample disc (persons come from the real person
// pools), the script manager, and the disc's "aiclass" records and sample
// enemy script loaded through the file database. The player stands at the
// origin under an identity camera; requests are filed at positions.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "character/personsimmgr.h"
#include "core/db.h"
#include "player/cutsceneingamemgr.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "tests/character/person_walker_fixture.h"

namespace spawntest {

using namespace persontest;
using Mgr = AiSpatialMgr;

// A plain reader occupying a spot.
class SpotReader : public AiSpatialReader {
 public:
  SpotReader(V_t at, float r) : AiSpatialReader(SPATIALREADER_AVOID), pos(at), radius(r) {}
  const V_t* GetPosition() const override { return &pos; }
  const V_t* GetVelocity() const override { return &pos; }
  float GetRadius() const override { return radius; }
  V_t pos;
  float radius;
};

class SpawnTest : public PersonWalkerTest {
 protected:
  void SetUp() override {
    WarmScriptMgr();
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(AiDesc_Register());
    OpenWalker();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DScriptMgr::Create(kScriptSizes[0], kScriptSizes[1], kScriptSizes[2]));
    {
      HeapScope in(mStreamHeap);
      for (const char* file : {"global/scripts/ai_descs.ddf", "global/scripts/aienemy.ds"}) {
        DB_QFile(10, file, nullptr, nullptr);
        chartest::RunLoads();
      }
    }
    ASSERT_NE(Class(), nullptr) << "the disc's enemy class";
    ASSERT_NE(Function("aienemy_oncreate"), nullptr) << "the disc's enemy script";
    std::vector<u8> reset = Test_ReadFile(Test_SourceDir() + "/tests/data/ai/aienemy_reset.ds");
    ASSERT_EQ(DScriptMgr::LoadScript((const char*)reset.data(), (int)reset.size(), "aienemy_reset.ds"), 1);
    DScriptMgr::Call(H("aienemy_reset"), 0, -1);
    ASSERT_TRUE(PersonSimMgr::Create());
    V_t origin{0, 0, 0};
    PlayerMgr::HostSetPos(&origin);
    PlayerMgr::HostSetVel(&origin);
    ASSERT_NE(Mgr::Create(), nullptr);
    Mgr::InitCamera();
  }
  void TearDown() override {
    CutSceneInGameMgr::HostSetPlaying(false);
    for (auto& r : mSpots) Mgr::ReaderRemove(r.get());
    std::vector<std::unique_ptr<SpotReader>>().swap(mSpots);  // it grew in the checked heap
    Mgr::Destroy();
    PersonSimMgr::Destroy();
    DropPersons();
    if (DScriptMgr::IsCreated()) DScriptMgr::Destroy();
    CloseWalker();
    PlayerMgr::HostSetPos(nullptr);
    PlayerMgr::HostSetVel(nullptr);
    PersonStreamTest::TearDown();
  }

  static const AiClassDesc* Class() {
    return static_cast<const AiClassDesc*>(DescMgr::FindName("enemy_basic", (int)AICLASSDESC_TYPE));
  }
  static VM::VMObject* Function(const char* name) { return VM::GetFunction(VM::GetVar(H(name))); }
  static float Number(const char* name) {
    VM::VarType* v = VM::GetVar(H(name));
    return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -999.0f;
  }
  static Mgr* M() { return Mgr::spAiSpatialMgr; }

  struct Request {
    V_t at = {0, 0, 0};
    int priority = 2;
    int flags = Mgr::CREATE_FLATGROUND;
    int phantomTest = 0;
    int container = 0;
    int visionMode = 0;
  };
  // Takes an agent and files a position request for it with the disc
  // enemy's callbacks; the agent, or null when none is free.
  static AiNpc* File(const char* name, const Request& r) {
    AiNpc* a = Mgr::AiAlloc((int)H(name), r.priority);
    if (!a) return nullptr;
    Mgr::AiCreateRequestNormal(a, Class(), (int)H("hero"), (int)H("walker"), 7, r.container, 0, -1,
                               Function("aienemy_oncreate"), Function("aienemy_ondeath"), Function("aienemy_ondelete"),
                               nullptr, r.priority, 4, r.flags, r.visionMode, &r.at, 0.5f, r.phantomTest);
    return a;
  }
  // Update frames of 1/60 s with the queued script calls run.
  static void Frames(int n = 1) {
    for (int i = 0; i < n; i++) {
      Mgr::Update(1.0f / 60);
      DScriptMgr::Update(0);
    }
  }
  static bool Holds(AiNpc* const* list, int count, const AiNpc* a) {
    for (int i = 0; i < count; i++)
      if (list[i] == a) return true;
    return false;
  }
  static bool Active(const AiNpc* a) { return Holds(M()->mapActive, M()->mnActive, a); }
  static bool Frozen(const AiNpc* a) { return Holds(M()->mapFrozen, M()->mnFrozen, a); }
  static bool Free(const AiNpc* a) { return Holds(M()->mapFree, M()->mnFree, a); }

  // Every agent in exactly one place (the free, active, frozen or fading
  // list or a request), and no free agent marked for removal.
  static void CheckLists(const char* what) {
    std::map<const AiNpc*, int> seen;
    auto count = [&](AiNpc* const* list, int n) {
      for (int i = 0; i < n; i++) seen[list[i]]++;
    };
    count(M()->mapFree, M()->mnFree);
    count(M()->mapActive, M()->mnActive);
    count(M()->mapFrozen, M()->mnFrozen);
    count(M()->mapFading, M()->mnFading);
    for (int i = 0; i < M()->mnRequests; i++) seen[M()->maRequests[i].agent]++;
    for (int i = 0; i < Mgr::NUM_AGENTS; i++) EXPECT_EQ(seen[&M()->mpAgentBlock[i]], 1) << what << ": slot " << i;
    EXPECT_EQ(seen.size(), (size_t)Mgr::NUM_AGENTS) << what;
    for (int i = 0; i < M()->mnDeferred; i++) EXPECT_FALSE(Free(M()->mapDeferred[i])) << what;
  }

  SpotReader* Occupy(V_t at, float radius = 0.5f) {
    mSpots.push_back(std::make_unique<SpotReader>(at, radius));
    SpotReader* r = mSpots.back().get();
    Mgr::ReaderAdd(r);
    return r;
  }

  std::vector<std::unique_ptr<SpotReader>> mSpots;
};

}  // namespace spawntest
