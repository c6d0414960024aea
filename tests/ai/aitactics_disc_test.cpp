// The sample enemy's flee and circling goals (global/scripts/aienemy.ds) on
// the disc city's AI map: fleeing picks a spot 10 away from the kept
// player entry (straight away or to a side, as the map scores them) and
// walks there; circling walks up to it and goes round it.

#include <cmath>
#include <gtest/gtest.h>

#include "ai/aitactics.h"
#include "ai/aiwalk.h"
#include "character/personsim.h"
#include "tests/ai/disc_map_fixture.h"

namespace {

using namespace goaltest;

class DiscTacticsTest : public DiscMapTest {
 protected:
  void TearDown() override {
    VM::VarType nil = {VM::T_NIL, 0, 0};
    if (DScriptMgr::IsCreated()) VM::SetVar(H("aienemy_target"), &nil);
    DiscMapTest::TearDown();
  }
  // An agent at start with the goal's plan against an entry at target.
  AiNpc* Start(V_t start, int targetX, const char* goal) {
    AiNpc* a = LiveAgent(0);
    if (!a) return nullptr;
    a->GetPersonSim()->mvPos = start;
    a->ConnectToAreaMap(&start);
    AiWorldDbEntry* target = Entry(targetX);  // at (targetX, 0, 0)
    if (!target) return nullptr;
    SetTable("aienemy_target", target->GetZephyrTable());
    a->mGoalMgr.mPlan.Init();
    BuildPlan(a, goal);
    return a;
  }
  // Frames of the plan; the person moves along what it was handed.
  static int Run(AiNpc* a, int limit) {
    PersonSim* p = a->GetPersonSim();
    int result = AiPlan::PLAN_RUNNING;
    for (int i = 0; i < limit && result == AiPlan::PLAN_RUNNING; i++) {
      MapCellMgr::UpdateAround(&p->mvPos);
      a->mVars.mfFrameTime = 0.05f;
      result = a->mGoalMgr.mPlan.Update();
      V_AddVK(&p->mvPos, &p->mvPos, &p->mvMoveDir, 0.05f);
    }
    return result;
  }
};

TEST_F(DiscTacticsTest, TheFleeGoalRunsTenAwayFromThePlayer) {
  AiNpc* a = Start(V_t{24, 0, 4}, 20, "aienemy_flee");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(dynamic_cast<MovSetPosBackOff*>(a->mGoalMgr.mPlan.mpFirst), nullptr);
  ASSERT_NE(dynamic_cast<MovMoveTo*>(a->mGoalMgr.mPlan.mpFirst->mpNext), nullptr);
  EXPECT_EQ(Run(a, 400), AiPlan::PLAN_FINISHED);
  const V_t& at = a->GetPersonSim()->mvPos;
  const V_t& spot = a->mGoalMgr.mPlan.mShared.mvPosition;
  float sx = spot.x - 20.0f, sz = spot.z;
  EXPECT_GT(std::sqrt(sx * sx + sz * sz), 7.0f) << "the spot: sideways or straight away, 10 - 5.7 from the agent";
  float dx = at.x - spot.x, dz = at.z - spot.z;
  EXPECT_LT(std::sqrt(dx * dx + dz * dz), 3.0f) << "walked there, within the arrive radius";
  float tx = at.x - 20.0f, tz = at.z;
  EXPECT_GT(std::sqrt(tx * tx + tz * tz), std::sqrt(32.0f)) << "further from the player than at the start";
}

TEST_F(DiscTacticsTest, TheCirclingGoalGoesRoundThePlayer) {
  AiNpc* a = Start(V_t{22, 0, 2.5f}, 22, "aienemy_circle");
  ASSERT_NE(a, nullptr);
  auto* around = dynamic_cast<MovAround*>(a->mGoalMgr.mPlan.mpFirst);
  ASSERT_NE(around, nullptr);
  EXPECT_EQ(around->mnMode, MovAround::MODE_ALTERNATE);
  ASSERT_EQ(Run(a, 1), AiPlan::PLAN_RUNNING);
  EXPECT_EQ(around->mnPhase, MovAround::PHASE_CIRCLE) << "2.5 away, inside the radius of 3";
  EXPECT_EQ(Run(a, 100), AiPlan::PLAN_FINISHED) << "it moved within 1.5 s";
  const V_t& at = a->GetPersonSim()->mvPos;
  float dx = at.x - 22.0f, dz = at.z;
  EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 2.5f, 0.6f) << "round the player, not away";
  EXPECT_GT(std::fabs(dx), 0.5f) << "sideways";
}

}  // namespace
