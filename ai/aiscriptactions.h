// AiScriptActions: the step functions scripts build plans with, and
// "mov_creategoal" / "act_creategoal", with which an evaluation proposes a
// goal. Every step function appends one step to the plan of the running
// agent (AiNpc::spAiNpc) and returns nil; without a running agent, or with
// the step pool used up, it reports and appends nothing. Arguments past the
// ones given read as nil. A "target" argument that is a table bound to a
// native object is taken as a world-db entry, any other table as a
// position. Main thread only.
#pragma once

class AiScriptActions {
 public:
  // Registers the step functions and the twelve script constants.
  static void SetupScriptFunctions();

  static void DCreateGoal(int nArgs, int resultSlot);
  static void DIdle(int nArgs, int resultSlot);
  static void DInteract(int nArgs, int resultSlot);
  static void DPlayAnimation(int nArgs, int resultSlot);
  static void DPlayAnimations(int nArgs, int resultSlot);
  static void DSetPos(int nArgs, int resultSlot);
  static void DSetPosHome(int nArgs, int resultSlot);
  static void DSetPosInteract(int nArgs, int resultSlot);
  static void DFaceFront(int nArgs, int resultSlot);
  static void DIgnoreAvoidance(int nArgs, int resultSlot);
  static void DReevaluateGoals(int nArgs, int resultSlot);
  static void DRestartPlan(int nArgs, int resultSlot);
  static void DScriptCall(int nArgs, int resultSlot);
  static void DPlayVO(int nArgs, int resultSlot);
  static void DWait(int nArgs, int resultSlot);
  static void DMoveTo(int nArgs, int resultSlot);
  static void DMoveToFlexible(int nArgs, int resultSlot);
  static void DDirectMoveTo(int nArgs, int resultSlot);
  static void DMacroMoveToFace(int nArgs, int resultSlot);
  static void DFace(int nArgs, int resultSlot);
  static void DLookAround(int nArgs, int resultSlot);
  static void DSetPosBackOff(int nArgs, int resultSlot);
  static void DSetPosClosest(int nArgs, int resultSlot);
  static void DMoveAround(int nArgs, int resultSlot);
  static void DAttackMelee(int nArgs, int resultSlot);
  static void DThrow(int nArgs, int resultSlot);
};
