// The facing steps: GenFace turns the agent toward an angle, a position or
// a world-db entry; ActionLookAround turns it to one side, back, to the
// other side and back. Neither turns the person itself: each sets the
// agent's turn rate and target angle, which the agent's update turns the
// person toward. GenFace keeps the agent's turn-gradually flag set for its
// life and holds one lock on an entry target. Main thread only.
#pragma once

#include "ai/aiplan.h"

class GenFace : public ActionBase {
 public:
  enum Kind : s32 { KIND_ANGLE = 0, KIND_ENTRY = 1, KIND_POSITION = 2 };

  // An absolute angle (radians); finishes once faced.
  GenFace(AiNpcVariables* vars, float angle, float turnRate, float offset);
  // An entry (locked); runs until the entry is gone unless finish is set.
  GenFace(AiNpcVariables* vars, AiWorldDbEntry* entry, float turnRate, float offset, bool finish);
  // A position; finishes once faced.
  GenFace(AiNpcVariables* vars, const V_t* position, float turnRate, float offset);
  ~GenFace() override;
  // 1 once faced within 0.1 (with the finish flag), 3 when the entry is
  // gone, else 0.
  int Update() override;

  s32 mnKind;
  f32 mfAngle = 0.0f;
  AiWorldDbEntry* mpEntry = nullptr;
  V_t mvPosition = {};
  f32 mfTurnRate;
  f32 mfOffset;
  s32 mnFinish;
};

class ActionLookAround : public ActionBase {
 public:
  // Turns in degrees, the turn rate as given.
  ActionLookAround(AiNpcVariables* vars, float firstTurn, float secondTurn, float turnRate)
      : ActionBase(vars), mfFirst(firstTurn), mfSecond(secondTurn), mfTurnRate(turnRate), mfFirstTurn(firstTurn),
        mfSecondTurn(secondTurn) {}
  void SwitchTo(const AiPlanSharedData* shared) override;
  // One state a frame; 1 once back at the base angle the second time.
  int Update() override;
  void SwitchFrom(AiPlanSharedData* shared) override;

  using StateFn = void (ActionLookAround::*)();
  static const StateFn saFuncTable[4];

  s32 mnStatus = ACTION_RUNNING;
  s32 mnState = 0;
  f32 mfBase = 0.0f;
  f32 mfFirst;
  f32 mfSecond;
  f32 mfTurnRate;
  // The turns in degrees, kept for a plan that starts the step again.
  f32 mfFirstTurn;
  f32 mfSecondTurn;

 private:
  void TurnToFirst();
  void ReturnToBase();
  void TurnToSecond();
  void ReturnToBase2();
  // Aims at angle; true once the person faces it within 0.1.
  bool TurnTo(float angle);
};
