// Fixture for the goal, plan and step tests: the agent fixture plus the step
// pool, the step functions and the perception pools, and a probe step whose
// statuses a test scripts and whose calls it reads back.
//
// Script natives of the fixture: probe_step(id) appends a probe step to the
// running agent's plan; probe_eval(result) records an evaluation's number.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ai/actionpages.h"
#include "ai/aigoalmgr.h"
#include "ai/aiscriptactions.h"
#include "ai/aiworlddbscript.h"
#include "tests/ai/agent_fixture.h"

namespace goaltest {

using namespace agenttest;

// What the probe steps did ("to 1", "from 1", "undo 1", "upd 1", "del 1")
// and the statuses each probe id returns, one per update (0 once used up).
inline std::vector<std::string> gProbeLog;
inline std::map<int, std::deque<int>> gProbeStatus;
inline std::vector<int> gEvaluations;

class ProbeStep : public ActionBase {
 public:
  ProbeStep(AiNpcVariables* vars, int id) : ActionBase(vars), mnId(id) {}
  ~ProbeStep() override { Log("del"); }
  void SwitchTo(const AiPlanSharedData*) override { Log("to"); }
  void SwitchFrom(AiPlanSharedData*) override { Log("from"); }
  void Undo() override { Log("undo"); }
  int Update() override {
    Log("upd");
    std::deque<int>& q = gProbeStatus[mnId];
    if (q.empty()) return ACTION_RUNNING;
    int s = q.front();
    q.pop_front();
    return s;
  }
  void Log(const char* what) { gProbeLog.push_back(std::string(what) + " " + std::to_string(mnId)); }

  int mnId;
};

inline void DProbeStep(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  AiNpc* npc = AiNpc::spAiNpc;
  if (!npc || nArgs < 1) return;
  if (ProbeStep* s = ActionNew<ProbeStep>(&npc->mVars, (int)VM::GetNumber(0))) npc->mGoalMgr.mPlan.AddAction(s);
}

inline void DProbeEval(int, int resultSlot) {
  VM::ReturnNil(resultSlot);
  gEvaluations.push_back((int)VM::GetNumber(0));
}

class GoalTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    if (HasFatalFailure()) return;
    gProbeLog.clear();
    gProbeStatus.clear();
    gEvaluations.clear();
    AiWorldDb::MemPoolCreate();
    AiWorldDbEntryScript::SetupScriptFunctions();
    ActionMemPool::Initialize();
    AiScriptActions::SetupScriptFunctions();
    DScriptMgr::AddFunction("probe_step", 1, DProbeStep, nullptr);
    DScriptMgr::AddFunction("probe_eval", 1, DProbeEval, nullptr);
  }
  void TearDown() override {
    for (AiNpc* a : mAgents) a->mGoalMgr.Reset();
    for (AiWorldDbEntry* e : mEntries) e->UnLock();
    EXPECT_EQ(ActionMemPool::NumFree(), ActionMemPool::PAGE_COUNT) << "every step given back";
    EXPECT_EQ(AiWorldDb::NumEntriesUsed(), 0) << "every entry lock given back";
    ActionMemPool::Destroy();
    AiWorldDb::MemPoolDestroy();
    // The records live in the checked heap: give them back first.
    std::vector<AiWorldDbEntry*>().swap(mEntries);
    std::vector<std::string>().swap(gProbeLog);
    std::map<int, std::deque<int>>().swap(gProbeStatus);
    std::vector<int>().swap(gEvaluations);
    AgentTest::TearDown();
  }

  static void Load(const char* source) {
    ASSERT_EQ(DScriptMgr::LoadScript(source, (int)strlen(source), "tests/goals.ds"), 1)
        << DScriptMgr::GetLoadError(nullptr);
  }
  // Runs a global script function for the agent, as its goal function would.
  static void BuildPlan(AiNpc* a, const char* function) {
    AiNpc::spAiNpc = a;
    Run(function);
    AiNpc::spAiNpc = nullptr;
  }
  static void SetNumber(const char* name, float value) {
    VM::VarType v;
    VM::SetNumber(&v, value);
    VM::SetVar(H(name), &v);
  }
  static void SetTable(const char* name, VM::VMObject* t) { VM::SetVarTable(H(name), t); }
  // One frame of the goal manager alone.
  static void Frame(AiNpc* a, float dt = 0.1f) {
    a->mVars.mfFrameTime = dt;
    a->mGoalMgr.Update();
  }
  // A world-db entry at a fixed position, held by the test (one lock).
  AiWorldDbEntry* Entry(int key) {
    V_t at{(float)key, 0, 0};
    AiWorldDbEntry* e = AiWorldDbEntry::Create(AiWorldDbEntry::KIND_EXPLOSION, 0.0f, key, &at);
    if (e) {
      e->Lock();
      mEntries.push_back(e);
    }
    return e;
  }
  static std::vector<std::string> TakeLog() {
    std::vector<std::string> log;
    log.swap(gProbeLog);
    return log;
  }

  std::vector<AiWorldDbEntry*> mEntries;
};

}  // namespace goaltest
