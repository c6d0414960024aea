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

// Script goal functions for the tests below, which run one against a live agent, then walk the
// resulting plan and read the fields of each step. Most tests only build the plan and never update
// it, so the values they see are those the step functions stored. The last test loads its own
// script and updates the agent, because it is about timing. The functions read the global "target"
// when they run, so SetUp must set it before a plan is built.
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
function t_idle()
  mov_idle()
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
    // A failed ASSERT in the base SetUp only leaves that function, so this stops the code below
    // from using a half-built fixture.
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
    // Follows i links from the head: Step(1) moves once and returns the second step. The result is
    // null both past the end of the plan and when the step is of another type.
    ActionBase* s = mpAgent->mGoalMgr.mPlan.mpFirst;
    while (s && i-- > 0) s = s->mpNext;
    return dynamic_cast<T*>(s);
  }
  void Build(const char* fn) {
    // Init comes first so that index 0 is the first step of fn and not one left from the previous
    // Build.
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
  // The two steps account for two of the three locks; the other was there before the plan was
  // built. The check has to come before the next Build replaces these steps.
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
  // The script passes 2.7 and the mode is a whole number, so 2 is stored.
  EXPECT_EQ(a->mnMode, 2) << "truncated";
  EXPECT_EQ(a->mfRadius, 3.0f);
  EXPECT_EQ(a->mfCircleSpeed, 1.5f);
  EXPECT_EQ(a->mfApproachSpeed, 2.5f);
  EXPECT_EQ(a->mfTimeLeft, 1.5f);

  Build("t_idle");
  ActionPlayAnimation* idle = Step<ActionPlayAnimation>(0);
  ASSERT_NE(idle, nullptr) << "idle plays the idle animation once, unforced";
  EXPECT_EQ(idle->mnRepetitions, 1);
  EXPECT_FALSE(idle->mbForce);
  // Null as ActionBase, which every step is, means the plan ends here.
  EXPECT_EQ(Step<ActionBase>(1), nullptr);
}

TEST_F(TacticsScriptTest, MeleeAndThrow) {
  Build("t_melee");
  ActAttackMelee* m = Step<ActAttackMelee>(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mpTarget, mpTarget);
  EXPECT_EQ(m->mfWait, 0.5f);
  // The script gives the attack by name; the step keeps the hash of it.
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
  // The script's 3 is cut to the upper limit of 1, while the 0.5 of the second throw passes
  // through unchanged.
  EXPECT_EQ(t->mfAccuracy, 1.0f) << "3 clamped";
  EXPECT_EQ(t->mfMissMin, 2.0f);
  EXPECT_EQ(t->mfMissMax, 6.0f);
  ASSERT_NE(Step<ActThrowAt>(1), nullptr);
  EXPECT_EQ(Step<ActThrowAt>(1)->mpEntry, nullptr);
  EXPECT_EQ(Step<ActThrowAt>(1)->mvPosition.z, 6.0f);
  EXPECT_EQ(Step<ActThrowAt>(1)->mfAccuracy, 0.5f);
}

// A throw at an entry that has gone ends at once and holds nothing back: the
// wait that follows it in the plan sees the periodic re-evaluations.
TEST_F(TacticsScriptTest, AThrowAtAGoneEntryLeavesThePeriodicReevaluation) {
  const char kThrowPlan[] = R"(
function t_throw_eval(ai, result)
  t_evals = t_evals + 1
  mov_creategoal(0, 1, t_throw_gone)
end
function t_throw_gone(ai)
  act_throw(gone, 40, 1.2, 0.1, 1, 2, 6)
  gen_wait(10)
end
)";
  Load(kThrowPlan);
  // Set before the first update, since the script adds 1 to it and a nil global could not be added
  // to.
  SetNumber("t_evals", 0);
  PersonSim* other = NewPerson(Options{.pos = V_t{8, 0, 4}});
  ASSERT_NE(other, nullptr);
  AiWorldDbEntry* gone = AiWorldDbEntry::Create(AiWorldDbEntry::KIND_PERSON, 0.0f, 77, other);
  ASSERT_NE(gone, nullptr);
  gone->Lock();
  mEntries.push_back(gone);
  SetTable("gone", gone->GetZephyrTable());
  // Destroyed only after the entry was created from it and its table handed to the script, so the
  // throw gets a real table whose entry is no longer valid.
  other->Destroy();  // back to its pool: the entry's person has gone
  ASSERT_FALSE(gone->IsValid());

  mpAgent->mGoalMgr.Init(mpAgent, H("t_throw_eval"), 0);
  mpAgent->mnFlags |= AiNpc::FLAG_REEVALUATE;
  // Both start at 0, so the re-evaluation times below count from this first update.
  mpAgent->mnClock = mpAgent->mnLastGoalEval = 0;
  mpAgent->Update(0, 0.1f);
  ASSERT_EQ(Number("t_evals"), 1.0f);
  // The finished throw is still the first step in the plan, so its status can be read after the
  // update.
  ActThrowAt* t = Step<ActThrowAt>(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mpEntry, gone);
  EXPECT_EQ(t->mnStatus, ACTION_DONE) << "nothing thrown";
  EXPECT_FALSE(mpAgent->mVars.mnMoveFlags & AiNpcVariables::MOVE_HOLD);
  for (int i = 0; i < 50; i++) {  // 5 s of the 10 s wait
    // The clock counts milliseconds and is moved by hand, in step with the 0.1 s given to Update.
    mpAgent->mnClock += 100;
    mpAgent->Update(0, 0.1f);
  }
  // One evaluation in the first update, then two more at about 2 s and 4 s; the next would fall at
  // about 6 s, after the loop ends at 5 s.
  EXPECT_EQ(Number("t_evals"), 3.0f) << "re-evaluated every 2 s while waiting";
}

}  // namespace
