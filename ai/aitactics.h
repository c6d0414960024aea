// The steps that work against one perceived thing over the AI map:
// MovSetPosBackOff chooses a spot away from a world-db entry, scoring five
// candidates around the agent by the map's sectors and portals;
// MovSetPosClosest chooses the reachable point nearest a target; both only
// leave a destination in the plan's shared data for the walk that follows.
// MovAround walks up to an entry and circles it for 1.5 seconds.
//
// Each step holds one lock on its entry until it is destroyed (a back-off
// or closest step made without an entry is blocked at once, a circling
// step without one ends at once). Speeds are lengths of the move vector
// handed to the person. Main thread only.
#pragma once

#include "ai/actionutils.h"
#include "ai/aiplan.h"

class MovSetPosBackOff : public ActionBase {
 public:
  static constexpr int NUM_CANDIDATES = 5;
  static constexpr int PENALTY = 100;  // a foreign sector the wedge tests do not join

  MovSetPosBackOff(AiNpcVariables* vars, AiWorldDbEntry* entry, float distance);
  ~MovSetPosBackOff() override;
  // One update decides: 1 with a spot chosen, 2 when the entry is gone, the
  // agent is already far enough or no candidate scores at least 1.
  int Update() override;
  // Leaves {valid, the chosen spot, no entry}.
  void SwitchFrom(AiPlanSharedData* shared) override;

  V_t maCandidates[NUM_CANDIDATES] = {};
  s32 maScores[NUM_CANDIDATES] = {};
  f32 mfDistance;
  AiWorldDbEntry* mpEntry;
  V_t mvChosen = {};
};

class MovSetPosClosest : public ActionBase {
 public:
  enum Kind : s16 { KIND_ENTRY = 0, KIND_POSITION = 1 };

  // The target an entry (locked) or a position; a non-zero side flag asks
  // for the spot short of the agent's sector wall on the way there.
  MovSetPosClosest(AiNpcVariables* vars, AiWorldDbEntry* entry, s16 sideFlag);
  MovSetPosClosest(AiNpcVariables* vars, const V_t* position, s16 sideFlag);
  ~MovSetPosClosest() override;
  // 1 with a result; 2 when the entry is gone or no sector lies between the
  // target and the agent.
  int Update() override;
  // Leaves {valid, the result, the entry unless it was forgotten}.
  void SwitchFrom(AiPlanSharedData* shared) override;

  s16 mnKind;
  s16 mnSideFlag;
  AiWorldDbEntry* mpEntry = nullptr;
  V_t mvPosition = {};
  // Zero until a result is found: a side query that finds no wall keeps it.
  V_t mvResult = {};
};

class MovAround : public ActionBase {
 public:
  enum Mode : s32 { MODE_LEFT = 0, MODE_RIGHT = 1, MODE_ALTERNATE = 2 };
  enum Phase : s32 { PHASE_APPROACH = 0, PHASE_CIRCLE = 1 };
  static constexpr float DURATION = 1.5f;
  static constexpr float STUCK_PERIOD = 0.2f;
  static constexpr float MOVED_DIST2 = 0.04f;  // the agent moved more than 0.2 from its start

  MovAround(AiNpcVariables* vars, AiWorldDbEntry* entry, int mode, float radius, float circleSpeed,
            float approachSpeed);
  ~MovAround() override;
  void SwitchTo(const AiPlanSharedData* shared) override;
  // 0 while the time runs; then 1 when the agent moved more than 0.2 from
  // its start, else 2. 3 at once when the entry is gone.
  int Update() override;
  void SwitchFrom(AiPlanSharedData* shared) override;

  ActionUtilsMoveToVars mMoveVars;
  AiWorldDbEntry* mpEntry;
  s32 mnDirection = -1;  // 0 left, 1 right
  s32 mnMode;
  f32 mfCircleSpeed;
  f32 mfApproachSpeed;
  f32 mfRadius;
  f32 mfTimeLeft = DURATION;
  V_t mvStart = {};
  V_t mvStuckRef = {};
  f32 mfStuckTimer = STUCK_PERIOD;
  u32 mnSector = 0;  // the sector found near the last probe
  s32 mnPhase = PHASE_APPROACH;
  s32 mbAdopted = 0;  // the avoidance toggle was taken over once

 private:
  void Circle(const V_t& toEntry);
  void Flip();
};
