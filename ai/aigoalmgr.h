// AiGoalMgr: an agent's goals and plan. Least stand-in until the goals and
// plans are built: it keeps the agent, the goal function hashes, the state
// byte and current goal that the agent touches, and counts its calls; it
// evaluates nothing. Main thread only.
#pragma once

#include "host/types.h"

class AiNpc;

class AiGoalMgr {
 public:
  static constexpr u8 STATE_INIT = 0;
  static constexpr u8 STATE_EVALUATE = 1;

  // Stores the agent and the goal evaluator and init function hashes.
  void Init(AiNpc* npc, u32 goalFunction, u32 goalInit);
  // Drops the current goal and plan: state 0, no goal.
  void Reset();
  // Runs the current plan (nothing yet).
  void Update();

  AiNpc* mpNpc = nullptr;
  u32 mnGoalFunction = 0;
  u32 mnGoalInit = 0;
  u8 mnState = STATE_INIT;
  void* mpCurrentGoal = nullptr;

  // Observable record of what the stand-in was asked.
  int mnInits = 0;
  int mnResets = 0;
  int mnUpdates = 0;
};
