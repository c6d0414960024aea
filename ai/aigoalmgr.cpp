// AiGoalMgr stand-in: see aigoalmgr.h.

#include "ai/aigoalmgr.h"

void AiGoalMgr::Init(AiNpc* npc, u32 goalFunction, u32 goalInit) {
  mpNpc = npc;
  mnGoalFunction = goalFunction;
  mnGoalInit = goalInit;
  mnInits++;
}

void AiGoalMgr::Reset() {
  mnState = STATE_INIT;
  mpCurrentGoal = nullptr;
  mnResets++;
}

void AiGoalMgr::Update() { mnUpdates++; }
