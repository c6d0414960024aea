// AiPlan: the ordered steps that carry an agent's chosen goal out, and
// ActionBase, the step they are made of.
//
// Steps form a doubly linked list (next, prev) owned by the plan; they live
// in the shared step pool (ActionMemPool, 120 pages for every agent) and go
// back through ActionMemPool::DeleteAction. The plan runs its current step
// once a frame and turns the step status into a plan status. The shared data
// lets one step leave a destination for the next: SwitchTo reads it,
// SwitchFrom may write it. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "core/mempool.h"
#include "host/types.h"

struct AiNpcVariables;
class AiWorldDbEntry;

struct AiPlanSharedData {
  u32 mnValid;  // 1 once a position step left a destination
  V_t mvPosition;
  AiWorldDbEntry* mpEntry;  // the thing at the destination; not locked here
};

// Step status, the result of ActionBase::Update.
enum ActionStatus {
  ACTION_RUNNING = 0,
  ACTION_DONE = 1,
  ACTION_BLOCKED = 2,  // no progress possible now: the goal cools down
  ACTION_DONE2 = 3,    // handled as ACTION_DONE
  ACTION_FAILED = 4,
  ACTION_RESTART = 5,  // the plan starts again at its first step
};

class ActionBase {
 public:
  explicit ActionBase(AiNpcVariables* vars) : mpVars(vars) {}
  virtual ~ActionBase() = default;
  ActionBase(const ActionBase&) = delete;
  ActionBase& operator=(const ActionBase&) = delete;

  // The step becomes current.
  virtual void SwitchTo(const AiPlanSharedData*) {}
  // The step is left (done, or the plan is cleared); may be called again on
  // a step that was already left.
  virtual void SwitchFrom(AiPlanSharedData*) {}
  // The plan was interrupted after this step: take back lasting effects.
  virtual void Undo() {}
  // One frame of work: an ActionStatus.
  virtual int Update() = 0;
  virtual void Render() {}

  AiNpcVariables* mpVars;
  ActionBase* mpNext = nullptr;
  ActionBase* mpPrev = nullptr;
};

// The shared step pool. Every step comes from here (never from the global
// allocator) through New, and goes back through DeleteAction.
class ActionMemPool {
 public:
  static constexpr int PAGE_COUNT = 120;

  // Sets the pool up (120 pages of PageSize bytes); a second call is harmless.
  static void Initialize();
  // Frees the pool; every plan must have been cleared before.
  static void Destroy();
  // Runs the step's destructor and gives its page back; nothing for null.
  static void DeleteAction(ActionBase* step);
  // A free page, or null (no report) when all are taken or the pool is not
  // set up.
  static void* AllocPage();
  // The size of the largest step class (see actionpages.h).
  static int PageSize();
  static int NumFree() { return mActionMem.GetFreeCount(); }

  static MemPool mActionMem;
};

class AiPlan {
 public:
  // Plan status, the result of Update.
  enum { PLAN_RUNNING = 0, PLAN_FINISHED = 1, PLAN_FAILED = 2, PLAN_BLOCKED = 3 };

  AiPlan() = default;
  // Deletes every step, first to last, without SwitchFrom or Undo.
  ~AiPlan();
  AiPlan(const AiPlan&) = delete;
  AiPlan& operator=(const AiPlan&) = delete;

  // Appends step (its next stays as constructed).
  void AddAction(ActionBase* step);
  // Runs the current step once (starting at the first step when none is
  // current). An empty plan counts as running.
  int Update();
  // Clears the plan: SwitchFrom on the current step; when that step is not
  // the last, Undo on every earlier step, latest first; then every step is
  // deleted. The shared data keeps its contents.
  void Init();

  ActionBase* mpFirst = nullptr;
  ActionBase* mpCurrent = nullptr;
  ActionBase* mpLast = nullptr;
  AiPlanSharedData mShared = {};

 private:
  void DeleteAll();
};
