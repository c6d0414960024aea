// Goal selection: proposals and their priorities, cool-downs, what the
// evaluation function is told, when a plan is rebuilt or kept, and goals
// with world-db entries.

#include <gtest/gtest.h>

#include "tests/ai/goal_fixture.h"

namespace {

using namespace goaltest;

// Two goals, each a plan of one probe step (ids 1 and 2); a goal is
// proposed while its priority global is above 0.
const char kGoals[] = R"(
function ev_init(ai)
  probe_eval(-1)
end
function ev_goals(ai, result)
  probe_eval(result)
  if prio_a > 0 then
    mov_creategoal(0, prio_a, goal_a)
  end
  if prio_b > 0 then
    mov_creategoal(0, prio_b, goal_b)
  end
end
function goal_a(ai)
  probe_step(1)
end
function goal_b(ai)
  probe_step(2)
end
function ev_next(ai, result)
  mov_creategoal(0, 1, next_goal)
end
function g1(ai) probe_step(9) end
function g2(ai) probe_step(9) end
function g3(ai) probe_step(9) end
function g4(ai) probe_step(9) end
function g5(ai) probe_step(9) end
function g6(ai) probe_step(9) end
function g7(ai) probe_step(9) end
function g8(ai) probe_step(9) end
function g9(ai) probe_step(9) end
function ev_entries(ai, result)
  mov_creategoal(0, 1, goal_a, e1, 5, e2, e3, e4)
end
)";

// Gives each test an agent whose evaluation function it picks. The tests steer it through the
// priority globals, through statuses queued in gProbeStatus under a step's id, and by setting
// mnState to STATE_EVALUATE to force a new choice; gEvaluations and the step log show what
// happened.
class GoalMgrTest : public GoalTest {
 protected:
  void SetUp() override {
    GoalTest::SetUp();
    if (HasFatalFailure()) return;
    Load(kGoals);
    // With both at 0 the script proposes nothing until a test raises one.
    SetNumber("prio_a", 0);
    SetNumber("prio_b", 0);
  }
  // Starts the manager afresh with the given functions; 0 stands for no init function. A null
  // agent is passed on for the test to assert.
  AiNpc* Agent(const char* evaluation, const char* init = nullptr) {
    AiNpc* a = LiveAgent(0);
    if (a) a->mGoalMgr.Init(a, H(evaluation), init ? H(init) : 0);
    return a;
  }
};

// AddGoal is called outside a frame, so the candidate carries over from one call to the next and
// each line builds on the one before.
TEST_F(GoalMgrTest, AProposalMustBeatTheBestStrictlyAndAbove0) {
  AiNpc* a = Agent("ev_goals");
  ASSERT_NE(a, nullptr);
  AiGoalMgr& m = a->mGoalMgr;
  VM::VMObject* g1 = Function("g1");
  VM::VMObject* g2 = Function("g2");
  // Zero and negative priorities are refused even while there is no candidate to beat.
  EXPECT_EQ(m.AddGoal(0, 0.0f, g1), nullptr);
  EXPECT_EQ(m.AddGoal(0, -1.0f, g1), nullptr);
  EXPECT_EQ(m.AddGoal(0, 1.0f, g1), &m.mCandidate);
  EXPECT_EQ(m.AddGoal(0, 1.0f, g2), nullptr) << "equal priority: the first stays";
  EXPECT_EQ(m.mCandidate.mpFunction.Get(), g1);
  EXPECT_EQ(m.AddGoal(0, 1.5f, g2), &m.mCandidate);
  EXPECT_EQ(m.mCandidate.mpFunction.Get(), g2);
  EXPECT_EQ(m.mCandidate.mfPriority, 1.5f);
}

TEST_F(GoalMgrTest, TheEvaluationIsToldHowTheLastPlanEnded) {
  AiNpc* a = Agent("ev_goals", "ev_init");
  ASSERT_NE(a, nullptr);
  SetNumber("prio_a", 2);
  SetNumber("prio_b", 1);

  Frame(a);
  EXPECT_EQ(gEvaluations, (std::vector<int>{-1, 0})) << "init, then 0 after initialisation";
  EXPECT_EQ(a->mGoalMgr.mCurrent.mpFunction.Get(), Function("goal_a"));
  EXPECT_EQ(a->mGoalMgr.mnState, AiGoalMgr::STATE_RUNPLAN);

  struct Case {
    const char* what;
    int status;  // of the running step
    // 2 after a finished plan, 1 after a failed or blocked one, 0 when no plan has ended.
    int told;    // to the next evaluation
  };
  // Blocked must come last: after the first two goal_a is chosen again and its step can take the
  // next status, but a block puts it in cool-down and goal_b takes over.
  const Case cases[] = {{"finished", ACTION_DONE, 2}, {"failed", ACTION_FAILED, 1}, {"blocked", ACTION_BLOCKED, 1}};
  for (const Case& c : cases) {
    gEvaluations.clear();
    gProbeStatus[1].push_back(c.status);
    Frame(a);
    // A single entry also shows that the evaluation ran once in the frame, since it found a goal
    // at once.
    EXPECT_EQ(gEvaluations, std::vector<int>{c.told}) << c.what;
  }
  EXPECT_EQ(a->mGoalMgr.mCurrent.mpFunction.Get(), Function("goal_b")) << "the blocked goal cools down";

  // A periodic re-evaluation of a running plan: 0, and the plan goes on.
  gEvaluations.clear();
  TakeLog();
  a->mGoalMgr.mnState = AiGoalMgr::STATE_EVALUATE;
  Frame(a);
  EXPECT_EQ(gEvaluations, std::vector<int>{0});
  // A lone update, with no "from", "del" or "to", means that the step was neither left nor entered
  // again.
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"upd 2"}) << "the same goal keeps its plan where it was";

  // No goal at all: five evaluations in the frame, no more.
  SetNumber("prio_a", 0);
  SetNumber("prio_b", 0);
  gEvaluations.clear();
  a->mGoalMgr.mnState = AiGoalMgr::STATE_EVALUATE;
  Frame(a);
  // The first call is told 0 because no plan had ended; finding no goal then counts as a failure,
  // so the four that follow are told 1.
  EXPECT_EQ(gEvaluations, (std::vector<int>{0, 1, 1, 1, 1}));
  gEvaluations.clear();
  Frame(a);
  // The failure carries over into the next frame, which therefore begins with 1.
  EXPECT_EQ(gEvaluations, (std::vector<int>{1, 1, 1, 1, 1}));
}

TEST_F(GoalMgrTest, ANewGoalClearsTheRunningPlanAndARequestRebuildsIt) {
  AiNpc* a = Agent("ev_goals");
  ASSERT_NE(a, nullptr);
  SetNumber("prio_a", 1);
  Frame(a);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"to 1", "upd 1"}));

  SetNumber("prio_b", 2);
  a->mGoalMgr.mnState = AiGoalMgr::STATE_EVALUATE;
  Frame(a);
  // The old step is left and deleted before the new one is entered, so the two never overlap.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"from 1", "del 1", "to 2", "upd 2"}));

  // The agent's requested re-evaluation empties the current goal first.
  a->mGoalMgr.mCurrent.Reset();
  a->mGoalMgr.mnState = AiGoalMgr::STATE_EVALUATE;
  Frame(a);
  // The same goal_b wins, but with the current goal emptied there is nothing to match, so its plan
  // is built anew instead of going on.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"from 2", "del 2", "to 2", "upd 2"}));
}

TEST_F(GoalMgrTest, BlockedGoalsCoolDownForTwoSecondsEightAtMost) {
  AiNpc* a = Agent("ev_next");
  ASSERT_NE(a, nullptr);
  AiGoalMgr& m = a->mGoalMgr;
  const char* names[] = {"g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8"};
  for (const char* name : names) {
    // Within one frame the goal is chosen, its step blocks, the goal goes into cool-down and the
    // evaluations that follow propose it in vain.
    gProbeStatus[9].push_back(ACTION_BLOCKED);
    VM::SetVarFunction(H("next_goal"), Function(name));
    Frame(a, 0.1f);
    EXPECT_EQ(m.mCurrent.mpFunction.Get(), nullptr) << name << " is refused in the evaluations that follow";
  }
  EXPECT_EQ(m.mnCoolDowns, 8);
  gProbeStatus[9].push_back(ACTION_BLOCKED);
  VM::SetVarFunction(H("next_goal"), Function("g9"));
  Frame(a, 0.1f);
  // The list is full, so the block of g9 leaves no entry; the next evaluation in the same frame
  // accepts it, and its new step finds no queued status.
  EXPECT_EQ(m.mCurrent.mpFunction.Get(), Function("g9")) << "the ninth is not cooled down: chosen again at once";
  EXPECT_EQ(m.mnCoolDowns, 8);
  EXPECT_EQ(m.AddGoal(0, 5.0f, Function("g8")), nullptr) << "cooling down";

  // g1 was blocked 0.8 s before the last frame: 1.2 s are left.
  Frame(a, 1.15f);
  EXPECT_EQ(m.mnCoolDowns, 8) << "none has run out yet";
  Frame(a, 0.1f);
  EXPECT_EQ(m.mnCoolDowns, 7) << "g1's ran out";
  EXPECT_NE(m.AddGoal(0, 9.0f, Function("g1")), nullptr);
  gProbeStatus[9].push_back(ACTION_BLOCKED);
  // g8, the last one blocked, had about 0.65 s left, so one second clears the remaining seven and
  // makes room for g9.
  Frame(a, 1.0f);
  EXPECT_EQ(m.mnCoolDowns, 1) << "the others ran out; g9 blocked again and cools down now";
  EXPECT_EQ(m.maCoolDowns[0].function.Get(), Function("g9"));

  m.Reset();
  EXPECT_EQ(m.mnCoolDowns, 0);
  EXPECT_EQ(m.mnState, AiGoalMgr::STATE_INIT);
}

TEST_F(GoalMgrTest, GoalsWithEntriesAreTheSameOnlyWithTheSameEntriesInOrder) {
  AiWorldDbEntry* e1 = Entry(1);
  AiWorldDbEntry* e2 = Entry(2);
  ASSERT_TRUE(e1 && e2);
  VM::VMObject* f = Function("g1");
  VM::VMObject* g = Function("g2");
  struct Case {
    const char* what;
    VM::VMObject* fa;
    std::vector<AiWorldDbEntry*> a;
    VM::VMObject* fb;
    std::vector<AiWorldDbEntry*> b;
    bool same;
  };
  const Case cases[] = {
      {"no entries on both sides", f, {}, f, {}, true},
      {"one same entry", f, {e1}, f, {e1}, true},
      {"different single entries", f, {e1}, f, {e2}, false},
      {"one side without entries", f, {e1}, f, {}, false},
      {"same entries in another order", f, {e1, e2}, f, {e2, e1}, false},
      {"same entries in order", f, {e1, e2}, f, {e1, e2}, true},
      {"other function", f, {e1}, g, {e1}, false},
  };
  // Taken before any goal exists, because the function may already be locked by others; the test
  // compares against this and not a fixed number.
  u16 fLocks = f->lockCount;
  for (const Case& c : cases) {
    // The two goals live for one round of the loop, so their locks are given back before the next
    // case.
    AiGoal a, b;
    a.SetFunction(c.fa);
    b.SetFunction(c.fb);
    for (AiWorldDbEntry* e : c.a) a.AddEntry(e);
    for (AiWorldDbEntry* e : c.b) b.AddEntry(e);
    EXPECT_EQ(a.IsSame(b), c.same) << c.what;
    // Asked both ways, because a goal without entries could pass for the start of a longer list if
    // just one side's entries were compared.
    EXPECT_EQ(b.IsSame(a), c.same) << c.what;
  }
  EXPECT_EQ(e1->mnLockCount, 1) << "the goals gave their locks back";
  EXPECT_EQ(f->lockCount, fLocks);
}

TEST_F(GoalMgrTest, CreateGoalStoresThreeEntriesAndSkipsTheRest) {
  AiWorldDbEntry* e[4] = {Entry(1), Entry(2), Entry(3), Entry(4)};
  for (int i = 0; i < 4; i++) {
    ASSERT_NE(e[i], nullptr);
    // The script reads the globals e1 to e4 when it runs, so they must be set before the frame.
    SetTable(("e" + std::to_string(i + 1)).c_str(), e[i]->GetZephyrTable());
  }
  AiNpc* a = Agent("ev_entries");
  ASSERT_NE(a, nullptr);
  OSHostSetReportEnabled(false);
  Frame(a);
  OSHostSetReportEnabled(true);
  const AiGoal& cur = a->mGoalMgr.mCurrent;
  EXPECT_EQ(cur.mpFunction.Get(), Function("goal_a"));
  // The call passes e1, 5, e2, e3, e4. The 5 takes no slot, so e1, e2 and e3 fill the three places
  // in order.
  ASSERT_EQ(cur.mnCount, 3) << "the number is skipped, the fourth entry finds no slot";
  for (int i = 0; i < 3; i++) EXPECT_EQ(cur.mapEntries[i], e[i]) << i;
  // The test's lock, the candidate's and the current goal's.
  EXPECT_EQ(e[0]->mnLockCount, 3);
  // The fourth entry was not stored, so the test's lock is the only one on it.
  EXPECT_EQ(e[3]->mnLockCount, 1);

  a->mGoalMgr.Reset();
  // Back to the test's own lock, so the reset released the candidate's entries as well as the
  // current goal's.
  for (AiWorldDbEntry* x : e) EXPECT_EQ(x->mnLockCount, 1);
}

}  // namespace
