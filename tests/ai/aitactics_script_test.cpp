// The step functions of the back-off, closest-point, circling, melee and
// throw steps, called from a goal function: the step each appends and the
// arguments it hands over, defaults included.

#include <cstring>
#include <gtest/gtest.h>

#include "ai/aiattack.h"
#include "ai/aitactics.h"
#include "tests/ai/goal_fixture.h"

namespace {

using namespace goaltest;

const char kPlans[] = R"(
function t_backoff()
  mov_setposbackoff(target)
  mov_setposbackoff(target, 4)
end
function t_closest()
  mov_setposclosest(target)
  mov_setposclosest({x = 1, y = 2, z = 3}, 1)
end
function t_around()
  mov_movearound(target, 2.7, 3, 1.5, 2.5)
end
function t_melee()
  act_attackmelee(target, 0.5, 'brawler_swing')
  act_attackmelee(nil, 1, 'brawler_jab')
end
function t_throw()
  act_throw(target, 40, 1.2, 0.75, 3, 2, 6)
  act_throw({x = 5, y = 0, z = 6}, 40, 1.2, 0.75, 0.5, 2, 6)
end
)";

class TacticsScriptTest : public GoalTest {
 protected:
  void SetUp() override {
    GoalTest::SetUp();
    if (HasFatalFailure()) return;
    Load(kPlans);
    mpAgent = LiveAgent(0);
    ASSERT_NE(mpAgent, nullptr);
    mpTarget = Entry(9);
    ASSERT_NE(mpTarget, nullptr);
    SetTable("target", mpTarget->GetZephyrTable());
  }
  // The plan's steps after running the goal function, as T.
  template <class T>
  T* Step(int i) {
    ActionBase* s = mpAgent->mGoalMgr.mPlan.mpFirst;
    while (s && i-- > 0) s = s->mpNext;
    return dynamic_cast<T*>(s);
  }
  void Build(const char* fn) {
    mpAgent->mGoalMgr.mPlan.Init();
    BuildPlan(mpAgent, fn);
  }

  AiNpc* mpAgent = nullptr;
  AiWorldDbEntry* mpTarget = nullptr;
};

TEST_F(TacticsScriptTest, BackOffClosestAndCircling) {
  Build("t_backoff");
  ASSERT_NE(Step<MovSetPosBackOff>(0), nullptr);
  ASSERT_NE(Step<MovSetPosBackOff>(1), nullptr);
  EXPECT_EQ(Step<MovSetPosBackOff>(0)->mfDistance, 10.0f) << "the default distance";
  EXPECT_EQ(Step<MovSetPosBackOff>(1)->mfDistance, 4.0f);
  EXPECT_EQ(Step<MovSetPosBackOff>(0)->mpEntry, mpTarget);
  EXPECT_EQ(mpTarget->mnLockCount, 3) << "each step holds the entry";

  Build("t_closest");
  ASSERT_NE(Step<MovSetPosClosest>(0), nullptr);
  ASSERT_NE(Step<MovSetPosClosest>(1), nullptr);
  EXPECT_EQ(Step<MovSetPosClosest>(0)->mnKind, MovSetPosClosest::KIND_ENTRY);
  EXPECT_EQ(Step<MovSetPosClosest>(0)->mnSideFlag, 0);
  EXPECT_EQ(Step<MovSetPosClosest>(1)->mnKind, MovSetPosClosest::KIND_POSITION);
  EXPECT_NE(Step<MovSetPosClosest>(1)->mnSideFlag, 0);
  EXPECT_EQ(Step<MovSetPosClosest>(1)->mvPosition.z, 3.0f);

  Build("t_around");
  MovAround* a = Step<MovAround>(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->mnMode, 2) << "truncated";
  EXPECT_EQ(a->mfRadius, 3.0f);
  EXPECT_EQ(a->mfCircleSpeed, 1.5f);
  EXPECT_EQ(a->mfApproachSpeed, 2.5f);
  EXPECT_EQ(a->mfTimeLeft, 1.5f);
}

TEST_F(TacticsScriptTest, MeleeAndThrow) {
  Build("t_melee");
  ActAttackMelee* m = Step<ActAttackMelee>(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mpTarget, mpTarget);
  EXPECT_EQ(m->mfWait, 0.5f);
  EXPECT_EQ((u32)m->mAttack.mnDescId, H("brawler_swing"));
  EXPECT_EQ(m->mnStatus, ACTION_BLOCKED) << "blocked until an attack starts";
  ASSERT_NE(Step<ActAttackMelee>(1), nullptr);
  EXPECT_EQ(Step<ActAttackMelee>(1)->mpTarget, nullptr) << "nil: straight ahead";

  Build("t_throw");
  ActThrowAt* t = Step<ActThrowAt>(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mpEntry, mpTarget);
  EXPECT_EQ(t->mfSpeed, 40.0f);
  EXPECT_FLOAT_EQ(t->mfHeightOffset, 1.2f);
  EXPECT_EQ(t->mfWait, 0.75f);
  EXPECT_EQ(t->mfAccuracy, 1.0f) << "3 clamped";
  EXPECT_EQ(t->mfMissMin, 2.0f);
  EXPECT_EQ(t->mfMissMax, 6.0f);
  ASSERT_NE(Step<ActThrowAt>(1), nullptr);
  EXPECT_EQ(Step<ActThrowAt>(1)->mpEntry, nullptr);
  EXPECT_EQ(Step<ActThrowAt>(1)->mvPosition.z, 6.0f);
  EXPECT_EQ(Step<ActThrowAt>(1)->mfAccuracy, 0.5f);
}

}  // namespace
