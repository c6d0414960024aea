// The fighting steps: ActAttackMelee starts a melee combo on the agent's
// person against a world-db entry (or straight ahead), keeps it aimed,
// chains a follow-up attack whose range reaches the target, then waits;
// ActThrowAt throws at an entry or a point, missing by a random offset as
// its accuracy says, then waits. Damage is the attack system's business.
//
// Each step holds one lock on its entry until destroyed. The melee step is
// the user of the person's attack-finished callback while it lives; its
// destructor takes the callback back and ends an attack still running on
// its combo record, which lives in the step. The throw step holds off the
// agent's goal re-evaluation (flag 0x8) while the throw runs. Main thread
// only.
#pragma once

#include "ai/aiplan.h"
#include "character/attackdefinition.h"

// The AI's attack definition: the script object over an "attackdefinition"
// record, nothing added.
class AiAttackDefinition : public AttackDefinition {
 public:
  explicit AiAttackDefinition(int id) : AttackDefinition(id) {}
  ~AiAttackDefinition() override = default;
};

class ActAttackMelee : public ActionBase {
 public:
  enum SubState : u8 { SUB_START = 0, SUB_ATTACKING = 1, SUB_WAITING = 2 };
  static constexpr float NO_TARGET_DIST2 = 1000000.0f;

  // target may be null (the attack goes straight ahead); wait in seconds
  // after the last attack; attackId names an "attackdefinition".
  ActAttackMelee(AiNpcVariables* vars, AiWorldDbEntry* target, float wait, int attackId);
  ~ActAttackMelee() override;
  // Starts the combo over from the step's own attack (a restarted plan
  // attacks again) and aims.
  void SwitchTo(const AiPlanSharedData* shared) override;
  // 2 while the person refuses the attack on the first try, 0 while it
  // attacks and waits, 1 once the wait is over.
  int Update() override;

  // Called by the person when an attack of the combo ends: keeps the
  // follow-ups whose "attackRange" exceeds the squared distance to the
  // target and starts a random one of them, else goes to waiting.
  static void AttackFinishedCB(void* step, int);

  AiWorldDbEntry* mpTarget;
  f32 mfWaitTimer = 0.0f;
  f32 mfWait;
  AiAttackDefinition mAttack;
  AttackCombo mCombo;
  s32 mnFirstAttack;  // the attack the combo starts with
  u8 mnStatus = ACTION_BLOCKED;
  u8 mnSubState = SUB_START;
  V_t mvAimDir = {};
  f32 mfAimAngle = 0.0f;

 private:
  void Aim();
  // Flag 0x200, turn rate pi, target angle the aim angle.
  void TurnToAim();
};

class ActThrowAt : public ActionBase {
 public:
  enum SubState : u8 { SUB_THROWING = 0, SUB_WAITING = 1 };

  // At an entry (locked) or, with entry null, at position; accuracy is
  // clamped to [0, 1].
  ActThrowAt(AiNpcVariables* vars, AiWorldDbEntry* entry, const V_t* position, float speed, float heightOffset,
             float wait, float accuracy, float missMin, float missMax);
  ~ActThrowAt() override;
  // Draws the miss and starts the throw (afresh when the plan restarts);
  // an entry already gone throws nothing and finishes.
  void SwitchTo(const AiPlanSharedData* shared) override;
  // 2 when the person refused the throw, 1 once the wait after it is over
  // (or at once without a throw), else 0.
  int Update() override;

  f32 mfWait;
  f32 mfSpeed;
  f32 mfHeightOffset;
  f32 mfAccuracy;
  f32 mfMissMin;
  f32 mfMissMax;
  f32 mfWaitTimer = 0.0f;
  u8 mnStatus = ACTION_BLOCKED;
  u8 mnSubState = SUB_THROWING;
  AiWorldDbEntry* mpEntry;
  V_t mvPosition = {};
  V_t mvAim = {};  // the point handed to the person
};
