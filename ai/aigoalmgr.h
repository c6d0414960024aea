// AiGoalMgr: an agent's goal selector and the plan that carries the chosen
// goal out.
//
// The behaviour lives in scripts. The agent's class names a global
// initialisation function and a global evaluation function; the evaluation
// proposes goals with "mov_creategoal" (AddGoal), each a script function, a
// priority and up to three world-db entries. The best proposal wins; when it
// differs from the running goal its function is called to fill the plan with
// steps, which then run one a frame. A finished, failed or blocked plan sends
// the manager back to evaluation; a blocked goal's function is refused for
// 2.0 seconds (at most 8 functions cool down at once).
//
// Two goals are the same goal when they have the same function and the same
// entries in the same order; two goals with no entries and the same function
// are the same.
//
// States: 0 initialise -> 1 evaluate -> 2 new goal -> 3 run plan -> 1. The
// agent forces re-evaluation by setting the state to 1 (the plan keeps
// running when the same goal wins) and requests a rebuilt plan by resetting
// the current goal first. Main thread only.
#pragma once

#include "ai/aiplan.h"
#include "host/types.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

class AiNpc;
class AiWorldDbEntry;

// One goal: a value record. Holds a lock on its function and one on each
// entry while stored.
struct AiGoal {
  static constexpr int MAX_ENTRIES = 3;

  AiGoal() = default;
  ~AiGoal() { Reset(); }
  AiGoal(const AiGoal&) = delete;
  AiGoal& operator=(const AiGoal&) = delete;

  // Releases the function and unlocks the entries, last first; priority 0.
  void Reset();
  // Stores entry (locking it); false when the three slots are full.
  bool AddEntry(AiWorldDbEntry* entry);
  // Same function and the same entries in the same order.
  bool IsSame(const AiGoal& other) const;
  // Empties this goal and copies other into it with locks of its own.
  void CopyFrom(const AiGoal& other);
  void SetFunction(VM::VMObject* fn);

  f32 mfPriority = 0.0f;
  HostScriptFunctionRef mpFunction;
  s32 mnCount = 0;
  AiWorldDbEntry* mapEntries[MAX_ENTRIES] = {};
};

class AiGoalMgr {
 public:
  static constexpr u8 STATE_INIT = 0;
  static constexpr u8 STATE_EVALUATE = 1;
  static constexpr u8 STATE_NEWGOAL = 2;
  static constexpr u8 STATE_RUNPLAN = 3;

  // The number handed to the evaluation function.
  static constexpr s8 RESULT_NONE = 0;      // after initialisation, and while a plan runs
  static constexpr s8 RESULT_FAILED = 1;    // no goal, or the last plan failed or was blocked
  static constexpr s8 RESULT_FINISHED = 2;  // the last plan finished

  static constexpr int MAX_COOLDOWNS = 8;
  static constexpr float COOLDOWN_TIME = 2.0f;
  static constexpr int MAX_PASSES = 5;

  AiGoalMgr() = default;
  ~AiGoalMgr();
  AiGoalMgr(const AiGoalMgr&) = delete;
  AiGoalMgr& operator=(const AiGoalMgr&) = delete;

  // Empties both goals and the plan and starts over at state 0 with the
  // agent and the two global function name hashes (init 0: none).
  void Init(AiNpc* npc, u32 goalFunction, u32 goalInit);
  // As Init, keeping the agent and the functions; the cool-downs go too.
  void Reset();
  // One frame: the cool-down pass, then up to five passes of the states.
  void Update();
  // The candidate when the proposal beats it strictly and its function is
  // not cooling down, else null. The first argument is not used.
  AiGoal* AddGoal(int unused, float priority, VM::VMObject* function);

  struct CoolDown {
    HostScriptFunctionRef function;  // locked while recorded
    f32 timeLeft = 0.0f;
  };

  AiNpc* mpNpc = nullptr;
  AiGoal mCandidate;
  AiGoal mCurrent;
  AiPlan mPlan;
  CoolDown maCoolDowns[MAX_COOLDOWNS];
  s8 mnCoolDowns = 0;
  u8 mnState = STATE_INIT;
  s8 mnLastResult = RESULT_NONE;
  s8 mbNewGoal = 0;
  u32 mnGoalFunction = 0;
  u32 mnGoalInit = 0;

 private:
  void ClearCoolDowns();
  void UpdateCoolDowns();
  void RunPass();
  void Evaluate();
  void StartGoal();
  void RunPlan();
  void EndGoal(s8 result);
};
