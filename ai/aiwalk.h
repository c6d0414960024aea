// The walking steps. MovMoveTo walks the agent to the plan's destination:
// a path search over the AI map's portals (MRAPath queued on MapCellMgr),
// then portal after portal, then straight to the destination; it re-plans
// when the destination entry moves more than 2.0 and fails when the agent
// is stuck. MovMoveToFlexible approaches slower from close by,
// ActionDirectMoveTo steers straight at the destination without a path,
// and MacroMoveToFace runs a walk and a face step side by side.
//
// A walking step keeps the agent's turn-gradually flag set for its whole
// life, holds one lock on its destination entry and owns at most one path
// request, destroyed when the step is left and when it is deleted.
// Main thread only.
#pragma once

#include "ai/actionutils.h"
#include "ai/aiplan.h"
#include "ai/mrapath.h"

class MovMoveTo : public ActionBase {
 public:
  static constexpr int MAX_PORTALS = 12;
  static constexpr float STUCK_PERIOD = 1.1f;
  static constexpr float REPLAN_DIST2 = 4.0f;  // the destination entry moved more than 2.0
  static constexpr u8 FLAG_TURN = 0x01;        // turn the agent toward the steering target

  enum State : u8 { STATE_PATHWAIT, STATE_SETUPNEXTPORTAL, STATE_MOVETOTARGET, STATE_MOVETOPORTAL };

  // Radii are given squared.
  MovMoveTo(AiNpcVariables* vars, float speed, float portalReach2, float arriveRadius2, int avoidanceSide);
  ~MovMoveTo() override;
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override;
  void SwitchFrom(AiPlanSharedData* shared) override;
  void Render() override {}

  using StateFn = void (MovMoveTo::*)();
  static const StateFn saFuncTable[4];

  MRAPath* mpPath = nullptr;
  // Record n: the agent's sector and its exit portal; record 0: the
  // destination's sector.
  MRAPath::AStarPath maPortals[MAX_PORTALS] = {};
  s8 mnPortals = 0;  // portals still to cross
  u8 mnState = STATE_PATHWAIT;
  u8 mnStatus = ACTION_RUNNING;
  u8 mnFlags = 0;
  V_t mvStuckRef = {};
  f32 mfStuckTimer = 0.0f;
  s8 mbDestInSector = 0;
  u32 mnDestSector = 0xFFFFFFFFu;
  f32 mfPortalReach2;
  f32 mfArriveRadius2;
  ActionUtilsMoveToVars mMoveVars;
  AiWorldDbEntry* mpEntry = nullptr;  // locked while held
  V_t mvDest = {};
  s8 mnAvoidSide;

 private:
  void StartPathfinder();
  // Queues the path search from the agent's sector; false (blocked) when
  // there is no request to queue.
  bool QueuePath();
  void StatePathWait();
  void StateSetupNextPortal();
  void StateMoveToTarget();
  void StateMoveToPortal();
  void StuckTest();
  void Stop();
};

// A walk that slows to max(0.25, half its speed) when it starts within
// sqrt(30) of the destination.
class MovMoveToFlexible : public MovMoveTo {
 public:
  using MovMoveTo::MovMoveTo;
  void SwitchTo(const AiPlanSharedData* shared) override;
};

// Steers straight at the destination; done within the arrive radius.
class ActionDirectMoveTo : public ActionBase {
 public:
  ActionDirectMoveTo(AiNpcVariables* vars, float speed, float arriveRadius2);
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override;
  void SwitchFrom(AiPlanSharedData* shared) override;

  f32 mfSpeed;
  f32 mfArriveRadius2;
  ActionUtilsMoveToVars mMoveVars;
};

// A walk and a face step, both running, both owned (given back to the step
// pool by the destructor). The result is the walk's.
class MacroMoveToFace : public ActionBase {
 public:
  MacroMoveToFace(AiNpcVariables* vars, ActionBase* walk, ActionBase* face)
      : ActionBase(vars), mpWalk(walk), mpFace(face) {}
  ~MacroMoveToFace() override;
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override;
  void SwitchFrom(AiPlanSharedData* shared) override;
  void Undo() override;
  void Render() override;

  ActionBase* mpWalk;
  ActionBase* mpFace;
  bool mbWalkRunning = true;
  bool mbFaceRunning = true;
};
