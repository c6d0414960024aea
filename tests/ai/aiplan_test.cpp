// Plans: step statuses turned into plan statuses, restarts, what clearing a
// plan tells its steps, and the shared step pool.

#include <gtest/gtest.h>

#include "tests/ai/goal_fixture.h"

namespace {

using namespace goaltest;
using Log = std::vector<std::string>;

// Drives a plan with ProbeStep, whose calls land in a log and whose Update results are queued per
// id in gProbeStatus. TakeLog empties the log as it returns it, so a bare TakeLog() drops the
// entries of the setup and the next one shows only what followed.
class PlanTest : public GoalTest {
 protected:
  void SetUp() override {
    GoalTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // tested here before an agent is asked for.
    if (HasFatalFailure()) return;
    mpAgent = LiveAgent(0);
    ASSERT_NE(mpAgent, nullptr);
  }
  AiPlan& Plan() { return mpAgent->mGoalMgr.mPlan; }
  // Appends probe steps with the ids given.
  void Steps(std::initializer_list<int> ids) { Steps(Plan(), ids); }
  // The plan owns a step once it is added and deletes it in Init or in its destructor. The ASSERT
  // leaves only this helper, not the calling test.
  void Steps(AiPlan& plan, std::initializer_list<int> ids) {
    for (int id : ids) {
      ProbeStep* s = ActionNew<ProbeStep>(&mpAgent->mVars, id);
      ASSERT_NE(s, nullptr);
      plan.AddAction(s);
    }
  }
  AiNpc* mpAgent = nullptr;
};

TEST_F(PlanTest, StepStatusesBecomePlanStatuses) {
  struct Case {
    int step;
    int plan;
    const char* current;  // the step current afterwards
    Log log;
  };
  // clang-format off
  const Case cases[] = {
      {ACTION_RUNNING, AiPlan::PLAN_RUNNING, "1", {"to 1", "upd 1"}},
      {ACTION_DONE,    AiPlan::PLAN_RUNNING, "2", {"to 1", "upd 1", "from 1", "to 2"}},
      {ACTION_DONE2,   AiPlan::PLAN_RUNNING, "2", {"to 1", "upd 1", "from 1", "to 2"}},
      {ACTION_BLOCKED, AiPlan::PLAN_BLOCKED, "1", {"to 1", "upd 1"}},
      {ACTION_FAILED,  AiPlan::PLAN_FAILED,  "1", {"to 1", "upd 1"}},
      {ACTION_RESTART, AiPlan::PLAN_RUNNING, "",  {"to 1", "upd 1"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    {
      // The inner scope ends the plan's life before the log is read again, so the destructor's
      // entries can be checked apart from those of Update.
      AiPlan plan;
      Steps(plan, {1, 2});
      gProbeStatus[1] = {c.step};
      EXPECT_EQ(plan.Update(), c.plan) << c.step;
      EXPECT_EQ(TakeLog(), c.log) << c.step;
      // After a restart no step is current; the cast keeps the null and the row expects an empty
      // string.
      ProbeStep* cur = static_cast<ProbeStep*>(plan.mpCurrent);
      EXPECT_EQ(cur ? std::to_string(cur->mnId) : "", c.current) << c.step;
    }
    EXPECT_EQ(TakeLog(), (Log{"del 1", "del 2"})) << "the destructor neither leaves nor undoes";
  }
  EXPECT_EQ(Plan().Update(), AiPlan::PLAN_RUNNING) << "an empty plan runs";
}

TEST_F(PlanTest, TheLastStepDoneFinishesThePlanAndStaysCurrent) {
  Steps({1});
  gProbeStatus[1] = {ACTION_DONE};
  EXPECT_EQ(Plan().Update(), AiPlan::PLAN_FINISHED);
  EXPECT_EQ(Plan().mpCurrent, Plan().mpFirst);
  TakeLog();
  Plan().Init();
  EXPECT_EQ(TakeLog(), (Log{"from 1", "del 1"})) << "left a second time, nothing undone";
}

TEST_F(PlanTest, ARestartGoesBackToTheFirstStepWithoutLeavingTheRestarter) {
  Steps({1, 2, 3});
  gProbeStatus[1] = {ACTION_DONE};
  gProbeStatus[2] = {ACTION_RESTART};
  EXPECT_EQ(Plan().Update(), AiPlan::PLAN_RUNNING);
  EXPECT_EQ(Plan().Update(), AiPlan::PLAN_RUNNING);
  EXPECT_EQ(Plan().mpCurrent, nullptr);
  // Step 1 used up its one queued status in the first run, so it now reports running and the log
  // ends without a second "from 1".
  EXPECT_EQ(Plan().Update(), AiPlan::PLAN_RUNNING);
  EXPECT_EQ(TakeLog(), (Log{"to 1", "upd 1", "from 1", "to 2", "upd 2", "to 1", "upd 1"}));
}

TEST_F(PlanTest, ClearingUndoesEarlierStepsOnlyBeforeTheLast) {
  // Interrupted in the second of three steps: it is left, the first undone.
  Steps({1, 2, 3});
  gProbeStatus[1] = {ACTION_DONE};
  Plan().Update();
  TakeLog();
  Plan().Init();
  // The current step is left first, then the finished ones are undone, and only then are all steps
  // deleted from front to back.
  EXPECT_EQ(TakeLog(), (Log{"from 2", "undo 1", "del 1", "del 2", "del 3"}));

  // In the last of three: it is left, nothing undone.
  Steps({1, 2, 3});
  gProbeStatus[1] = {ACTION_DONE};
  gProbeStatus[2] = {ACTION_DONE};
  Plan().Update();
  Plan().Update();
  TakeLog();
  Plan().Init();
  EXPECT_EQ(TakeLog(), (Log{"from 3", "del 1", "del 2", "del 3"}));

  // Not started: nothing left, nothing undone.
  Steps({1, 2});
  Plan().Init();
  EXPECT_EQ(TakeLog(), (Log{"del 1", "del 2"}));
}

TEST_F(PlanTest, TheStepPoolHoldsAHundredAndTwentySteps) {
  EXPECT_GE(ActionMemPool::PageSize(), (int)sizeof(ActionPlayAnimation));
  EXPECT_EQ(ActionMemPool::PageSize() % 8, 0);
  std::vector<ActionBase*> taken;
  for (int i = 0; i < ActionMemPool::PAGE_COUNT; i++) {
    ActionBase* s = ActionNew<ActionWait>(&mpAgent->mVars, 1.0f);
    ASSERT_NE(s, nullptr) << i;
    taken.push_back(s);
  }
  // With PAGE_COUNT steps held, the next request gets null instead of memory.
  EXPECT_EQ(ActionNew<ActionWait>(&mpAgent->mVars, 1.0f), nullptr);

  // A step function reports and appends nothing.
  Load("function full() gen_wait(1) mov_setposhome() end");
  OSHostSetReportEnabled(false);
  BuildPlan(mpAgent, "full");
  OSHostSetReportEnabled(true);
  EXPECT_EQ(Plan().mpFirst, nullptr);

  // These steps never joined a plan, so nothing else would give their pages back.
  for (ActionBase* s : taken) ActionMemPool::DeleteAction(s);
  std::vector<ActionBase*>().swap(taken);
  EXPECT_EQ(ActionMemPool::NumFree(), ActionMemPool::PAGE_COUNT) << "deleted steps give their pages back";
  BuildPlan(mpAgent, "full");
  ASSERT_NE(Plan().mpFirst, nullptr);
  // Exactly two steps, linked both ways: the wait, then the home position.
  EXPECT_EQ(Plan().mpFirst->mpNext, Plan().mpLast);
  EXPECT_EQ(Plan().mpLast->mpPrev, Plan().mpFirst);
}

}  // namespace
