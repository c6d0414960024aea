// The sample enemy's patrol goal on the disc city's AI map, streamed from
// the baked disc: the walk leaves one map cell for the next and arrives.

#include <cmath>
#include <gtest/gtest.h>

#include "ai/aiface.h"
#include "ai/aiwalk.h"
#include "character/personsim.h"
#include "tests/ai/disc_map_fixture.h"

namespace {

using namespace goaltest;

using DiscWalkTest = DiscMapTest;

TEST_F(DiscWalkTest, ThePatrolWalksIntoTheNextCellAndLooksAround) {
  ASSERT_NE(MapCellMgr::GetCellArea(kCell0), nullptr) << "the west cell streamed in";
  ASSERT_NE(MapCellMgr::GetCellArea(kCell1), nullptr);
  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->mVars.mpClass, nullptr) << "the disc's aiclass";
  PersonSim* p = a->GetPersonSim();
  // The start at x 26 lies in the second cell and the patrol's goal at x 6 in the first, so the
  // walk has to cross from one to the other.
  V_t start{26, 0, 6};
  p->mvPos = start;
  // Setting the position does not find the sector; without this call the agent would plan from
  // wherever it was connected before.
  a->ConnectToAreaMap(&start);
  ASSERT_EQ(a->mVars.mnSector & 0x7FFF0000u, kCell1);

  AiPlan& plan = a->mGoalMgr.mPlan;
  plan.Init();
  BuildPlan(a, "aienemy_patrol");
  const V_t west{6, 0, 6};
  bool looking = false;
  // 600 frames of 0.05 s give the walk 30 s before the test fails.
  for (int i = 0; i < 600 && !looking; i++) {
    MapCellMgr::UpdateAround(&p->mvPos);
    a->mVars.mfFrameTime = 0.05f;
    ASSERT_EQ(plan.Update(), AiPlan::PLAN_RUNNING) << "frame " << i;
    // The test moves the person itself, along the direction the walk handed over, and does so just
    // while the walk is the current step.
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
  // The goal's script reads its target from this global, so it has to be set before the plan is
  // built.
  SetTable("aienemy_target", target->GetZephyrTable());

  AiPlan& plan = a->mGoalMgr.mPlan;
  plan.Init();
  BuildPlan(a, "aienemy_chase");
  ASSERT_NE(plan.mpFirst, nullptr);
  auto* macro = dynamic_cast<MacroMoveToFace*>(plan.mpFirst->mpNext);
  ASSERT_NE(macro, nullptr) << "set the position, then walk and face";
  auto* walk = static_cast<MovMoveTo*>(macro->mpWalk);
  auto* face = static_cast<GenFace*>(macro->mpFace);
  // The radius is kept squared and stays at 1.5, so this entry did not widen it.
  EXPECT_EQ(walk->mfArriveRadius2, 1.5f * 1.5f);
  EXPECT_EQ(face->mpEntry, target);
  EXPECT_EQ(face->mnFinish, 0) << "an entry is faced for as long as the walk runs";

  int result = AiPlan::PLAN_RUNNING;
  for (int i = 0; i < 200 && result == AiPlan::PLAN_RUNNING; i++) {
    MapCellMgr::UpdateAround(&p->mvPos);
    a->mVars.mfFrameTime = 0.05f;
    result = plan.Update();
    // Moved just while the macro runs, since the direction belongs to the walk inside it.
    if (plan.mpCurrent == macro) V_AddVK(&p->mvPos, &p->mvPos, &walk->mMoveVars.mvLastDir, 0.05f);
  }
  EXPECT_EQ(result, AiPlan::PLAN_FINISHED);
  float dx = p->mvPos.x - 22.0f, dz = p->mvPos.z;
  EXPECT_LT(std::sqrt(dx * dx + dz * dz), 1.5f);
  // The plan's steps go first, while the target they refer to is still there; the global is then
  // cleared so that it does not keep the table for a later test.
  plan.Init();
  VM::VarType nil = {VM::T_NIL, 0, 0};
  VM::SetVar(H("aienemy_target"), &nil);
}

}  // namespace
