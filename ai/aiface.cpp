// The facing steps (see aiface.h).

#include "ai/aiface.h"

#include <cmath>

#include "ai/actionutils.h"
#include "ai/ainpcvariables.h"
#include "ai/aiworlddb.h"
#include "character/personsim.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegToRad = 0.017453292f;

// Corrects by at most one full turn, so the result lies within plus or minus pi only for inputs
// within three pi of zero. For example 4.0 becomes 4.0 - 6.2832 = -2.2832.
float WrapOnce(float a) {
  if (a > kPi) return a - 2.0f * kPi;
  if (a < -kPi) return a + 2.0f * kPi;
  return a;
}

bool InTheAir(const PersonSim* p) { return p->mnMode == PM_AIR || p->mnMode == PM_JUMP || p->mnMode == PM_GLIDE; }

}  // namespace

// ---- GenFace ---------------------------------------------------------------------------

GenFace::GenFace(AiNpcVariables* vars, float angle, float turnRate, float offset)
    : ActionBase(vars), mnKind(KIND_ANGLE), mfAngle(WrapOnce(angle)), mfTurnRate(turnRate), mfOffset(offset),
      mnFinish(1) {
  mpVars->mnMoveFlags |= AiNpcVariables::MOVE_TURNGRADUALLY;
}

GenFace::GenFace(AiNpcVariables* vars, AiWorldDbEntry* entry, float turnRate, float offset, bool finish)
    : ActionBase(vars), mnKind(KIND_ENTRY), mpEntry(entry), mfTurnRate(turnRate), mfOffset(offset),
      mnFinish(finish ? 1 : 0) {
  // This lock is paired with the UnLock in the destructor. A null entry is accepted here, and
  // Update then ends the step with ACTION_DONE2.
  if (mpEntry) mpEntry->Lock();
  mpVars->mnMoveFlags |= AiNpcVariables::MOVE_TURNGRADUALLY;
}

GenFace::GenFace(AiNpcVariables* vars, const V_t* position, float turnRate, float offset)
    : ActionBase(vars), mnKind(KIND_POSITION), mvPosition(*position), mfTurnRate(turnRate), mfOffset(offset),
      mnFinish(1) {
  mpVars->mnMoveFlags |= AiNpcVariables::MOVE_TURNGRADUALLY;
}

GenFace::~GenFace() {
  mpVars->mnMoveFlags &= (u16)~AiNpcVariables::MOVE_TURNGRADUALLY;
  if (mpEntry) mpEntry->UnLock();
}

int GenFace::Update() {
  PersonSim* p = mpVars->mpPersonSim;
  // While airborne the step just waits, leaving the agent's turn rate and target angle as they
  // were.
  if (!p || InTheAir(p)) return ACTION_RUNNING;
  float want = mfAngle;
  if (mnKind == KIND_POSITION) {
    want = ActionUtilsLookAt(&p->mvPos, &mvPosition);
  } else if (mnKind == KIND_ENTRY) {
    if (!mpEntry || !mpEntry->IsValid()) return ACTION_DONE2;
    const V_t* at = mpEntry->GetPosition();
    if (!at) return ACTION_DONE2;
    float dx = at->x - p->mvPos.x, dz = at->z - p->mvPos.z;
    // The limit is on the squared distance, so it means half a unit on the ground plane, with
    // height ignored. The step keeps running here even with the finish flag set.
    if (dx * dx + dz * dz <= 0.25f) return ACTION_RUNNING;  // on the agent's spot: no way to face
    want = ActionUtilsLookAt(&p->mvPos, at);
  }
  want += mfOffset;
  mpVars->mfTurnRate = mfTurnRate;
  mpVars->mfTargetAngle = want;
  // The difference is wrapped so that angles on both sides of pi compare as close: wanting 3.1
  // while facing -3.1 gives 6.2, wrapped to about -0.083, which counts as faced.
  if (mnFinish && std::fabs(WrapOnce(want - p->mfAngle)) < 0.1f) return ACTION_DONE;
  if (p->mnMode != PM_STUNNED) p->SetFlag(HI_FACEAIM);
  return ACTION_RUNNING;
}

// ---- ActionLookAround ------------------------------------------------------------------

// clang-format off
const ActionLookAround::StateFn ActionLookAround::saFuncTable[4] = {
    &ActionLookAround::TurnToFirst, &ActionLookAround::ReturnToBase,
    &ActionLookAround::TurnToSecond, &ActionLookAround::ReturnToBase2,
};
// clang-format on

void ActionLookAround::SwitchTo(const AiPlanSharedData*) {
  PersonSim* p = mpVars->mpPersonSim;
  if (!p) return;
  static const V_t zero{0, 0, 0};
  p->SetMoveDirection(&zero);
  // The base is taken when the step starts, not when it is built, so all the turns are relative to
  // the facing at that moment.
  mfBase = p->mfAngle;
  // Computed from the kept degrees, because mfFirst is overwritten here with an absolute angle.
  // With a base of 3.0 and a turn of 90 degrees, 4.5708 wraps to about -1.7124.
  mfFirst = WrapOnce(mfBase + kDegToRad * mfFirstTurn);
  mfSecond = WrapOnce(mfBase + kDegToRad * mfSecondTurn);
  mnState = 0;
  mnStatus = ACTION_RUNNING;
}

int ActionLookAround::Update() {
  // The mask keeps the index inside the four-entry table. Once the status is done no state
  // function runs until SwitchTo sets it running again.
  if (mnStatus == ACTION_RUNNING && mpVars->mpPersonSim) (this->*saFuncTable[mnState & 3])();
  return mnStatus;
}

void ActionLookAround::SwitchFrom(AiPlanSharedData*) {
  // Leaves the agent aimed back at its base angle, which matters when the step is left in the
  // middle of a turn.
  mpVars->mfTurnRate = kPi;
  mpVars->mfTargetAngle = mfBase;
}

bool ActionLookAround::TurnTo(float angle) {
  mpVars->mfTurnRate = mfTurnRate;
  mpVars->mfTargetAngle = angle;
  return std::fabs(WrapOnce(mpVars->mpPersonSim->mfAngle - angle)) < 0.1f;
}

void ActionLookAround::TurnToFirst() {
  if (TurnTo(mfFirst)) mnState = 1;
}

void ActionLookAround::ReturnToBase() {
  if (TurnTo(mfBase)) mnState = 2;
}

void ActionLookAround::TurnToSecond() {
  if (TurnTo(mfSecond)) mnState = 3;
}

void ActionLookAround::ReturnToBase2() {
  // The last state ends the step through the status; mnState stays 3 until SwitchTo clears it.
  if (TurnTo(mfBase)) mnStatus = ACTION_DONE;
}
