// The sample enemy's patrol goal on the disc city's AI map, streamed from
// the baked disc: the walk leaves one map cell for the next and arrives.

#include <cmath>
#include <gtest/gtest.h>

#include "ai/aiface.h"
#include "ai/aiwalk.h"
#include "ai/mapcellmgr.h"
#include "character/personsim.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "tests/ai/goal_fixture.h"
#include "tests/core/stream_fixture.h"

namespace {

using namespace goaltest;

constexpr u32 kCell0 = 0x00010000, kCell1 = 0x00020000;  // x 0..16 and 16..32, z 0..16

class DiscWalkTest : public GoalTest {
 protected:
  void SetUp() override {
    GoalTest::SetUp();
    if (HasFatalFailure()) return;
    static Heap* sink = Heap_NewInMem2(4 << 20, "Disc Walk Sink", 3);
    ASSERT_NE(sink, nullptr);
    mMapHeap = Heap_NewInMem2(8 << 20, "Disc Walk Map Heap", 7);
    ASSERT_NE(mMapHeap, nullptr);
    {
      HeapScope in(sink);
      DVDHostSetInline(true);
      streamHostSetInline(true);
      ContentMgr::Create();
      CFile::Create();
      CDVD_Create(0, 0);
    }
    ASSERT_TRUE(DVDHostMount((Test_BinaryDir() + "/disc").c_str()));
    HeapScope in(mMapHeap);
    ASSERT_TRUE(StreamMgr::Create(4096, 4096, StreamUnitTypes_Limits()));
    StreamMgr::AddStreamFile(AiMapStr::kType, "cities/sample/sample_a", 100);
    for (int i = 0; i < 20; i++) StreamMgr::Update(0.016f);
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    MapCellMgr::SetStartCellID(kCell1);
    V_t at{26, 0, 6};
    for (int i = 0; i < 40; i++) {
      StreamMgr::Update(0.016f);
      MapCellMgr::UpdateAround(&at);
    }
  }
  void TearDown() override {
    if (mMapHeap) {
      for (AiNpc* a : mAgents) a->mGoalMgr.Reset();
      HeapScope in(mMapHeap);
      MapCellMgr::Destroy();
      StreamMgr::Destroy();
    }
    streamHostSetInline(true);
    DVDHostShutdown();
    GoalTest::TearDown();
    if (mMapHeap) {
      EXPECT_TRUE(Heap_Check(mMapHeap));
      Heap_Delete(mMapHeap);
    }
  }

  Heap* mMapHeap = nullptr;
};

TEST_F(DiscWalkTest, ThePatrolWalksIntoTheNextCellAndLooksAround) {
  ASSERT_NE(MapCellMgr::GetCellArea(kCell0), nullptr) << "the west cell streamed in";
  ASSERT_NE(MapCellMgr::GetCellArea(kCell1), nullptr);
  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->mVars.mpClass, nullptr) << "the disc's aiclass";
  PersonSim* p = a->GetPersonSim();
  V_t start{26, 0, 6};
  p->mvPos = start;
  a->ConnectToAreaMap(&start);
  ASSERT_EQ(a->mVars.mnSector & 0x7FFF0000u, kCell1);

  AiPlan& plan = a->mGoalMgr.mPlan;
  plan.Init();
  BuildPlan(a, "aienemy_patrol");
  const V_t west{6, 0, 6};
  bool looking = false;
  for (int i = 0; i < 600 && !looking; i++) {
    MapCellMgr::UpdateAround(&p->mvPos);
    a->mVars.mfFrameTime = 0.05f;
    ASSERT_EQ(plan.Update(), AiPlan::PLAN_RUNNING) << "frame " << i;
    if (auto* walk = dynamic_cast<MovMoveTo*>(plan.mpCurrent))
      V_AddVK(&p->mvPos, &p->mvPos, &walk->mMoveVars.mvLastDir, 0.05f);
    looking = dynamic_cast<ActionLookAround*>(plan.mpCurrent) != nullptr;
  }
  ASSERT_TRUE(looking) << "the walk ended and the look-around began";
  EXPECT_EQ(a->mVars.mnSector & 0x7FFF0000u, kCell0);
  float dx = p->mvPos.x - west.x, dz = p->mvPos.z - west.z;
  EXPECT_LT(std::sqrt(dx * dx + dz * dz), 2.0f) << "within the arrive radius";
}

TEST_F(DiscWalkTest, TheChaseRunsAtThePlayerFacingIt) {
  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->GetPersonSim();
  V_t start{26, 0, 6};
  p->mvPos = start;
  a->ConnectToAreaMap(&start);
  AiWorldDbEntry* target = Entry(22);  // at (22, 0, 0), in the same cell
  ASSERT_NE(target, nullptr);
  SetTable("aienemy_target", target->GetZephyrTable());

  AiPlan& plan = a->mGoalMgr.mPlan;
  plan.Init();
  BuildPlan(a, "aienemy_chase");
  ASSERT_NE(plan.mpFirst, nullptr);
  auto* macro = dynamic_cast<MacroMoveToFace*>(plan.mpFirst->mpNext);
  ASSERT_NE(macro, nullptr) << "set the position, then walk and face";
  auto* walk = static_cast<MovMoveTo*>(macro->mpWalk);
  auto* face = static_cast<GenFace*>(macro->mpFace);
  EXPECT_EQ(walk->mfArriveRadius2, 1.5f * 1.5f);
  EXPECT_EQ(face->mpEntry, target);
  EXPECT_EQ(face->mnFinish, 0) << "an entry is faced for as long as the walk runs";

  int result = AiPlan::PLAN_RUNNING;
  for (int i = 0; i < 200 && result == AiPlan::PLAN_RUNNING; i++) {
    MapCellMgr::UpdateAround(&p->mvPos);
    a->mVars.mfFrameTime = 0.05f;
    result = plan.Update();
    if (plan.mpCurrent == macro) V_AddVK(&p->mvPos, &p->mvPos, &walk->mMoveVars.mvLastDir, 0.05f);
  }
  EXPECT_EQ(result, AiPlan::PLAN_FINISHED);
  float dx = p->mvPos.x - 22.0f, dz = p->mvPos.z;
  EXPECT_LT(std::sqrt(dx * dx + dz * dz), 1.5f);
  plan.Init();
  VM::VarType nil = {VM::T_NIL, 0, 0};
  VM::SetVar(H("aienemy_target"), &nil);
}

}  // namespace
