// AiGoalMgr and AiGoal: see aigoalmgr.h.

#include "ai/aigoalmgr.h"

#include <utility>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aiworlddb.h"
#include "components/descmgr.h"
#include "core/hostfields.h"
#include "core/hostnames.h"
#include "script/scriptcall.h"

// ---- Goal -----------------------------------------------------------------------------

void AiGoal::SetFunction(VM::VMObject* fn) { mpFunction.Set(fn); }

void AiGoal::Reset() {
  SetFunction(nullptr);
  while (mnCount > 0) {
    // A reference to the slot, so that the null written below clears the array itself and not a
    // copy.
    AiWorldDbEntry*& e = mapEntries[--mnCount];
    if (e) e->UnLock();
    e = nullptr;
  }
  mnCount = 0;
  mfPriority = 0.0f;
}

bool AiGoal::AddEntry(AiWorldDbEntry* entry) {
  if (!entry || mnCount >= MAX_ENTRIES) return false;
  // Each stored slot takes its own lock, so an entry added twice is locked twice and Reset unlocks
  // it twice.
  entry->Lock();
  mapEntries[mnCount++] = entry;
  return true;
}

bool AiGoal::IsSame(const AiGoal& other) const {
  // Priority is left out of the comparison, so a running goal proposed again at another priority
  // still counts as the same one.
  if (mpFunction.Get() != other.mpFunction.Get() || mnCount != other.mnCount) return false;
  for (int i = 0; i < mnCount; i++)
    if (mapEntries[i] != other.mapEntries[i]) return false;
  return true;
}

void AiGoal::CopyFrom(const AiGoal& other) {
  // Emptying comes first, so other must be a different goal; copying a goal onto itself would lose
  // its contents.
  Reset();
  mfPriority = other.mfPriority;
  SetFunction(other.mpFunction.Get());
  for (int i = 0; i < other.mnCount; i++) AddEntry(other.mapEntries[i]);
}

// ---- Manager ------------------------------------------------------------------------

AiGoalMgr::~AiGoalMgr() { ClearCoolDowns(); }

void AiGoalMgr::ClearCoolDowns() {
  // Assigning an empty record drops the function reference it held, which lowering the count alone
  // would not do.
  for (int i = 0; i < mnCoolDowns; i++) maCoolDowns[i] = CoolDown{};
  mnCoolDowns = 0;
}

void AiGoalMgr::Init(AiNpc* npc, u32 goalFunction, u32 goalInit) {
  Reset();
  mpNpc = npc;
  mnGoalFunction = goalFunction;
  mnGoalInit = goalInit;
  // Host: a class that leaves its goal function out has its agents stand.
  if (!goalFunction && npc && npc->mVars.mpClass)
    HostFields_ReportLeftOut(HostNeeded::AICLASS_GOALS, DescMgr::HostNameOf(npc->mVars.mpClass));
}

void AiGoalMgr::Reset() {
  mCandidate.Reset();
  mCurrent.Reset();
  mPlan.Init();
  ClearCoolDowns();
  mnState = STATE_INIT;
  mnLastResult = RESULT_NONE;
  mbNewGoal = 0;
}

AiGoal* AiGoalMgr::AddGoal(int, float priority, VM::VMObject* function) {
  // Strictly better than the best so far; the first only has to beat 0.
  if (mCandidate.mfPriority >= priority) return nullptr;
  // The match is on the function alone, so a cooling function is refused whatever entries the
  // script means to add.
  for (int i = 0; i < mnCoolDowns; i++)
    if (maCoolDowns[i].function.Get() == function) return nullptr;
  mCandidate.Reset();
  mCandidate.mfPriority = priority;
  mCandidate.SetFunction(function);
  // This is the manager's single candidate, so entries must be added before a better proposal
  // resets it. With proposals at 0.5, 0.5 and 0.7, the second gets null and the third replaces the
  // first.
  return &mCandidate;
}

void AiGoalMgr::UpdateCoolDowns() {
  float dt = mpNpc ? mpNpc->mVars.mfFrameTime : 0.0f;
  int i = 0;
  while (i < mnCoolDowns) {
    CoolDown& c = maCoolDowns[i];
    c.timeLeft -= dt;
    // A record at exactly zero is kept for one more frame: with 0.5 second frames, 2.0 runs down
    // through 1.5, 1.0, 0.5 and 0.0, and is removed on the fifth.
    if (c.timeLeft >= 0.0f) {
      i++;
      continue;
    }
    mnCoolDowns--;
    // The last record fills the gap and i stays put, so the moved record gets its own time step in
    // this same pass.
    c = std::move(maCoolDowns[mnCoolDowns]);
    maCoolDowns[mnCoolDowns] = CoolDown{};
  }
}

namespace {

// A call whose first argument is the agent's script table (or nil).
HostScriptCall OwnerCall(AiNpc* npc) {
  HostScriptCall c;
  c.Table(npc ? npc->GetZephyrTable() : nullptr);
  return c;
}

// The giver of the functions the agent's class names: "the record 'NAME'
// (aiclass)".
void DescribeClass(char* out, u32 size, const void* npc) {
  const AiClassDesc* cls = npc ? static_cast<const AiNpc*>(npc)->mVars.mpClass : nullptr;
  if (!cls) return;
  char name[256];
  snprintf(out, size, "the record %s", HostNames_Record("aiclass", DescMgr::HostNameOf(cls), name, sizeof name));
}

}  // namespace

void AiGoalMgr::Evaluate() {
  mCandidate.Reset();
  // The call returns nothing used here; its outcome is whatever AddGoal left in mCandidate while
  // the script ran.
  if (mnGoalFunction) OwnerCall(mpNpc).Number((float)mnLastResult).Call(mnGoalFunction);  // else said at Init

  if (!mCandidate.mpFunction) {
    // The state stays at evaluate, so Update's next pass asks again, now handing over
    // RESULT_FAILED. No plan step runs in a pass that ends here.
    mnLastResult = RESULT_FAILED;
    return;
  }
  // The same goal keeps its partly run plan. After EndGoal the current goal is empty, so even the
  // goal that just ended counts as new and has its plan rebuilt.
  if (mCandidate.IsSame(mCurrent)) {
    mbNewGoal = 0;
  } else {
    mbNewGoal = 1;
    mCurrent.CopyFrom(mCandidate);
  }
  mnState = STATE_NEWGOAL;
}

void AiGoalMgr::StartGoal() {
  if (mbNewGoal) {
    // The old steps must go before the goal function fills the plan, since EndGoal leaves them in
    // place.
    mPlan.Init();
    HostScriptCall c = OwnerCall(mpNpc);
    // The goal function receives the agent's table first and then the entries in the order they
    // were added.
    for (int i = 0; i < mCurrent.mnCount; i++) c.Table(mCurrent.mapEntries[i]->GetZephyrTable());
    c.Call(mCurrent.mpFunction.Get());
  }
  mnState = STATE_RUNPLAN;
}

void AiGoalMgr::EndGoal(s8 result) {
  mnLastResult = result;
  mnState = STATE_EVALUATE;
  mCurrent.Reset();
}

void AiGoalMgr::RunPlan() {
  switch (mPlan.Update()) {
    case AiPlan::PLAN_RUNNING: mnLastResult = RESULT_NONE; break;
    case AiPlan::PLAN_FINISHED: EndGoal(RESULT_FINISHED); break;
    case AiPlan::PLAN_FAILED: EndGoal(RESULT_FAILED); break;
    case AiPlan::PLAN_BLOCKED:
      // With every record in use the goal is simply not cooled down.
      if (mnCoolDowns < MAX_COOLDOWNS && mCurrent.mpFunction) {
        // Recorded before EndGoal, which resets mCurrent and with it the function reference needed
        // here.
        CoolDown& c = maCoolDowns[mnCoolDowns++];
        c.function.Set(mCurrent.mpFunction.Get());
        c.timeLeft = COOLDOWN_TIME;
      }
      EndGoal(RESULT_FAILED);
      break;
    default: break;
  }
}

void AiGoalMgr::RunPass() {
  HostNamesGiver given(DescribeClass, mpNpc);  // a function of the class not there is named
  switch (mnState) {
    case STATE_INIT:
      if (mnGoalInit) {
        OwnerCall(mpNpc).Call(mnGoalInit);
      }
      mnState = STATE_EVALUATE;
      [[fallthrough]];
    case STATE_EVALUATE:
      Evaluate();
      // Without a chosen goal there is nothing to start, so the pass ends before StartGoal and
      // RunPlan.
      if (mnState != STATE_NEWGOAL) return;
      [[fallthrough]];
    case STATE_NEWGOAL: StartGoal(); [[fallthrough]];
    case STATE_RUNPLAN: RunPlan(); return;
    default: return;
  }
}

void AiGoalMgr::Update() {
  // The script functions the evaluation and the goal function call reach
  // this manager through the running agent.
  AiNpc* running = AiNpc::spAiNpc;
  // The previous agent is saved and put back at the end, so an update nested inside another
  // agent's leaves that agent current.
  AiNpc::spAiNpc = mpNpc;
  // Runs before the passes, so a function whose time runs out this frame can already be proposed
  // in it.
  UpdateCoolDowns();
  for (int pass = 0; pass < MAX_PASSES; pass++) {
    RunPass();
    // A plan still running has had its one step for the frame. One that ended has set the state to
    // evaluate, so the next pass picks a new goal in the same frame, until the pass limit defers
    // it to the next.
    if (mnState == STATE_RUNPLAN) break;
  }
  AiNpc::spAiNpc = running;
}
