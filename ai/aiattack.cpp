// The melee and throw steps (see aiattack.h).

#include "ai/aiattack.h"

#include <cmath>
#include <cstdlib>

#include "ai/ainpcvariables.h"
#include "ai/aiworlddb.h"
#include "character/personsim.h"
#include "components/descmgr.h"
#include "core/brixvect.h"

namespace {

// Runs a melee combo or a single throw as a small state machine: SwitchTo resets the state and
// Update advances it and returns the status. In the melee step the person's attack-finished
// callback also moves the state, either back to the start for a follow-up or on to the wait. The
// throw is launched from SwitchTo itself, and Update only watches for its end and counts down the
// wait.
constexpr float kPi = 3.14159265f;

// Null covers both a missing entry and one that is no longer valid, so callers need a single test.
const V_t* EntryPosition(AiWorldDbEntry* entry) { return entry && entry->IsValid() ? entry->GetPosition() : nullptr; }

bool IsAttacking(const PersonSim* p) { return p->mnMode == PM_ATTACK || p->mnSubState == SUBSTATE_ATTACK; }

}  // namespace

// ---- ActAttackMelee ----------------------------------------------------------------------

ActAttackMelee::ActAttackMelee(AiNpcVariables* vars, AiWorldDbEntry* target, float wait, int attackId)
    : ActionBase(vars), mpTarget(target), mfWait(wait), mAttack(attackId), mCombo{0, &mAttack, nullptr},
      mnFirstAttack(attackId) {
  if (mpTarget) mpTarget->Lock();
}

ActAttackMelee::~ActAttackMelee() {
  if (mpTarget) mpTarget->UnLock();
  if (PersonSim* p = mpVars->mpPersonSim) {
    // Taken back first, so that ending the attack below cannot call into a step that is being
    // destroyed.
    p->ForgetAttackFinishedCB(this);
    // A dead person stays dead: the plan is cleared when it dies.
    if (p->mnMode != PM_USERANIM && p->mnMode != PM_DEAD) p->ForceToIdle(nullptr, nullptr);
    // The combo record goes with the step: an attack still running on it
    // (an upper-body one, or one under a user animation) ends here.
    if (p->mpAttackCombo == &mCombo) {
      if (p->mnMode == PM_ATTACK)
        p->SwitchMode(PM_IDLE);
      else
        p->EndSubState();
    }
  }
}

// Needs a person. A target that has gone matches neither branch, so the last direction is kept;
// only a step made without a target takes the person's own forward axis.
void ActAttackMelee::Aim() {
  PersonSim* p = mpVars->mpPersonSim;
  const V_t* at = EntryPosition(mpTarget);
  if (at) {
    V_SubV(&mvAimDir, at, &p->mvPos);
    float len2 = V_Dot(&mvAimDir, &mvAimDir);
    if (len2 > 0.00001f) V_Scale(&mvAimDir, 1.0f / std::sqrt(len2));
  } else if (!mpTarget) {
    const Mtx_t* m = p->GetMtx();
    mvAimDir = V_t{m->m[2][0], m->m[2][1], m->m[2][2]};
  }
  mfAimAngle = std::atan2(mvAimDir.z, mvAimDir.x);
}

void ActAttackMelee::TurnToAim() {
  mpVars->mnMoveFlags |= AiNpcVariables::MOVE_TURNGRADUALLY;
  mpVars->mfTurnRate = kPi;
  mpVars->mfTargetAngle = mfAimAngle;
}

void ActAttackMelee::SwitchTo(const AiPlanSharedData*) {
  // An earlier run may have left a follow-up's definition bound here.
  if (mAttack.mnDescId != mnFirstAttack) mAttack.changeDescriptor(mnFirstAttack);
  mCombo.mnTransitionMove = 0;
  mCombo.mpNext = nullptr;
  mnStatus = ACTION_BLOCKED;
  mnSubState = SUB_START;
  if (mpVars->mpPersonSim) Aim();
}

int ActAttackMelee::Update() {
  PersonSim* p = mpVars->mpPersonSim;
  if (!p) return mnStatus;
  switch (mnSubState) {
    case SUB_START:
      // A refusal leaves the state as it is, so the next Update tries again. The status is then
      // still blocked for the first attack, but stays running for a follow-up.
      if (p->DoAttack(&mCombo, AttackFinishedCB, this)) {
        mfWaitTimer = mfWait;
        mnStatus = ACTION_RUNNING;
        mnSubState = SUB_ATTACKING;
      }
      break;
    case SUB_ATTACKING:
      // Also reaches the wait when the attack stopped without the callback having changed the
      // state.
      if (!IsAttacking(p)) {
        mnSubState = SUB_WAITING;
        break;
      }
      // Without auto-aim the attack keeps the direction it was started with.
      if (mpTarget && mAttack.mpDesc && mAttack.mpDesc->isAutoAim) Aim();
      if (p->GetAISectorID() == 0) mvAimDir = V_t{0, 0, 0};  // off the map: no lunge
      TurnToAim();
      p->SetAttackAim(mfAimAngle, mvAimDir);
      p->SetMoveDirection(&mvAimDir);
      break;
    case SUB_WAITING: {
      mfWaitTimer -= mpVars->mfFrameTime;
      static const V_t zero{0, 0, 0};
      p->SetMoveDirection(&zero);
      if (mpTarget) {
        Aim();
        TurnToAim();
      }
      if (mfWaitTimer < 0.0f) mnStatus = ACTION_DONE;
      break;
    }
    default: break;
  }
  return mnStatus;
}

// The distance starts at NO_TARGET_DIST2, so with no target or a vanished one a follow-up
// qualifies only if its range is above 1000000.
void ActAttackMelee::AttackFinishedCB(void* user, int) {
  auto* self = static_cast<ActAttackMelee*>(user);
  PersonSim* p = self->mpVars->mpPersonSim;
  float d2 = NO_TARGET_DIST2;
  if (self->mpTarget && p) {
    if (const V_t* at = EntryPosition(self->mpTarget)) {
      V_t d;
      V_SubV(&d, at, &p->mvPos);
      d2 = V_Dot(&d, &d);
    }
  }
  int kept[ATTACK_MAX_NEXT], n = 0;
  if (const AttackDefinitionDesc* desc = self->mAttack.mpDesc) {
    for (const NextAttackInfo& next : desc->nextAttacks) {
      if (next.attackDef == 0) continue;
      // The record the follow-up's definition would bind (a script object
      // cannot live on the stack).
      const auto* follow = static_cast<const AttackDefinitionDesc*>(
          DescMgr::FindID((int)next.attackDef, (int)ATTACKDEFINITIONDESC_TYPE));
      if (follow && d2 < follow->attackRange) kept[n++] = (int)next.attackDef;
    }
  }
  if (n > 0) {
    // The combo record points at this same attack object, so rebinding it is enough for the next
    // Update to start the follow-up. The count is above zero here, which keeps the modulo valid.
    self->mAttack.changeDescriptor(kept[rand() % n]);
    self->mnSubState = SUB_START;
  } else {
    self->mnSubState = SUB_WAITING;
  }
}

// ---- ActThrowAt --------------------------------------------------------------------------

ActThrowAt::ActThrowAt(AiNpcVariables* vars, AiWorldDbEntry* entry, const V_t* position, float speed,
                       float heightOffset, float wait, float accuracy, float missMin, float missMax)
    : ActionBase(vars), mfWait(wait), mfSpeed(speed), mfHeightOffset(heightOffset),
      mfAccuracy(accuracy < 0.0f   ? 0.0f
                 : accuracy > 1.0f ? 1.0f
                                   : accuracy),
      mfMissMin(missMin), mfMissMax(missMax), mpEntry(entry), mvPosition(position ? *position : V_t{0, 0, 0}) {
  if (mpEntry) mpEntry->Lock();
}

ActThrowAt::~ActThrowAt() {
  // Covers a step destroyed in the middle of its throw or wait, which would otherwise leave the
  // hold set.
  mpVars->mnMoveFlags &= (u16)~AiNpcVariables::MOVE_HOLD;
  if (mpEntry) mpEntry->UnLock();
}

void ActThrowAt::SwitchTo(const AiPlanSharedData*) {
  // Stays blocked if there is no person or the throw is refused.
  mnStatus = ACTION_BLOCKED;
  mnSubState = SUB_THROWING;
  const V_t* at = mpEntry ? EntryPosition(mpEntry) : &mvPosition;
  // An entry that has gone ends the step at once; it holds no goal
  // re-evaluation back (nothing clears the hold before the plan ends).
  if (!at) {
    mfWaitTimer = mfWait;
    mnStatus = ACTION_DONE;
    return;
  }
  mvAim = *at;
  mvAim.y += mfHeightOffset;

  // Drawn from 0 to 1 in steps of 0.0001. An accuracy of 1 never misses, while 0 hits only when
  // the draw is exactly 0.
  const float r = (float)(rand() % 10001) * 0.0001f;
  if (r > mfAccuracy) {
    // With a miss range of 1 to 3, a draw of 5000 gives a distance of 2. The angle spans -pi to pi
    // in 101 values: a draw of 75 gives pi / 2, which shifts the aim by 2 along z.
    const float distance = mfMissMin + (mfMissMax - mfMissMin) * 0.0001f * (float)(rand() % 10001);
    const float angle = kPi * 0.02f * (float)(rand() % 101 - 50);
    mvAim.x += distance * std::cos(angle);
    mvAim.z += distance * std::sin(angle);
  }

  PersonSim* p = mpVars->mpPersonSim;
  if (p && p->DoThrow(&mvAim, mfSpeed)) {
    mfWaitTimer = mfWait;
    mpVars->mnMoveFlags |= AiNpcVariables::MOVE_HOLD;
    mnStatus = ACTION_RUNNING;
  }
}

int ActThrowAt::Update() {
  if (mnStatus != ACTION_RUNNING) return mnStatus;
  PersonSim* p = mpVars->mpPersonSim;
  if (mnSubState == SUB_THROWING) {
    // The countdown begins on the following Update, so the wait does not overlap the throw.
    if (!p || p->mnMode != PM_THROW) mnSubState = SUB_WAITING;
  } else {
    mfWaitTimer -= mpVars->mfFrameTime;
    if (mfWaitTimer < 0.0f) {
      mnStatus = ACTION_DONE;
      // Released as soon as the wait ends, since the step may live on after it is done.
      mpVars->mnMoveFlags &= (u16)~AiNpcVariables::MOVE_HOLD;
    }
  }
  return mnStatus;
}
