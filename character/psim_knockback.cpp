// Knockback (mode 9), stability and the shield. A knockdown (the person
// falls and gets up) or a pushback (it staggers and recovers) runs in five
// phases: stagger animation, pushed along mvKnockVel, fall or recover
// animation, recovery movement, end. Stability drops with hits and
// regenerates; when it runs out the hit becomes a knockdown. A shield is a
// weapon container that absorbs hits while it is up.

#include <cmath>

#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/componentcontainer.h"
#include "core/brixvect.h"
#include "gfx/character.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"

namespace {

constexpr int kKnockdown = 0x2;
constexpr int kPushback = 0x4;
constexpr int kShieldExists = 0x2;
constexpr int kShieldUp = 0x4;

constexpr int kMovePushbackStagger = 31;
constexpr int kMoveKnockdownStagger = 32;
constexpr int kMovePushbackRecover = 33;
constexpr int kMoveKnockdownFall = 34;

constexpr int kMsgKnockStart = (int)0x9D42A383;
constexpr int kMsgKnockRecover = 0x50C2BF5A;
constexpr int kMsgShieldDestroyed = (int)0xDD99F1DD;
constexpr u32 kNoteKnockInvulEnd = 0x00200000;
constexpr u32 kScriptKnockByType = 0x56F7635B;  // called for the scripted person type
constexpr u32 kShieldWeaponType = 0x1E93D2E8;

}  // namespace

// ---- Starting ------------------------------------------------------------------------------------

namespace {

int StartKnockback(PersonSim* p, const V_t* dir, float distance, bool knockdown) {
  const PersonSimDesc* d = p->mpDesc;
  if (d->recoverSpeed <= 0 || d->knockbackSpeed <= 0 || p->mnMode == PM_KNOCKBACK) return 0;
  if (knockdown && (p->mnKnockFlags & kKnockdown)) return 0;
  p->mnKnockPhase = 0;
  p->mnKnockNextPhase = 2;
  p->mfStability = 1.0f;
  V_t h{dir ? dir->x : 0.0f, 0.0f, dir ? dir->z : 0.0f};
  if (V_Dot(&h, &h) > 0) V_Norm(&h);
  // Faces where the hit came from; 0 - x keeps a zero component positive,
  // so a push along +x faces pi rather than -pi.
  if (d->facePlayer) p->mfAngle = PersonSim_WrapPi(std::atan2(0.0f - h.z, 0.0f - h.x));
  p->mfKnockTime = distance / d->knockbackSpeed;
  const V_t vel{h.x * d->knockbackSpeed, 0.0f, h.z * d->knockbackSpeed};
  p->GetConstrainedVectorPerSecond(&vel, p->mfKnockTime, p->mvKnockVel);
  if (knockdown) {
    p->mnKnockFlags = (p->mnKnockFlags | kKnockdown) & ~kPushback;
  } else {
    p->mnKnockFlags |= kPushback;
  }
  p->ExitState();
  if ((u32)p->mnType == PERSON_TYPE_SCRIPTED && DScriptMgr::HostHasFunction(kScriptKnockByType))  // a disc may leave it out
    HostScriptCall().Delayed(kScriptKnockByType);
  p->EnterState(PM_KNOCKBACK);
  return 1;
}

}  // namespace

int PersonSim::DoKnockdown(const V_t* dir, float distance) { return StartKnockback(this, dir, distance, true); }

int PersonSim::DoPushback(const V_t* dir, float distance) { return StartKnockback(this, dir, distance, false); }

// ---- Mode 9 --------------------------------------------------------------------------------------

void PersonSim::EnterKnockback() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  mnKnockPhase = 0;
  if (mfHealth > 0) {
    mnShieldFlags &= ~kShieldUp;
  } else {
    mnPendingMode = PM_IDLE;
  }
  if (mpDesc->voTagHit) PlayVOTag(mpDesc->voTagHit);
  if ((mnKnockFlags & (kKnockdown | kPushback)) == (kKnockdown | kPushback)) mnKnockFlags &= ~kPushback;
  if (mpContainer) mpContainer->SendMsg(kMsgKnockStart, 0);
}

void PersonSim::KnockbackAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  if (p->mnKnockPhase == 3) p->mfKnockTime = PersonSim_AnimLength(anim);
  p->mnKnockPhase = p->mnKnockNextPhase;
}

namespace {

// The phase's movement: the knock velocity in phases 2 and 4 (and 5 of a
// pushback), standing still otherwise; in the air, air control.
void KnockMove(PersonSim* p) {
  LocoMotion* l = p->mpLocoMotion;
  if (!l) return;
  const int phase = p->mnKnockPhase;
  if (p->IsInAir()) {
    l->CalcAirAcc(&p->mvKnockVel);
  } else if (phase == 2 || phase == 4 || (phase == 5 && (p->mnKnockFlags & kPushback))) {
    l->CalcMoveAcc(&p->mvKnockVel);
  } else {
    l->CalcIdleAcc();
  }
}

// The phase is set before the move is asked for: a model may start it (and
// call back) at once. A model that refuses goes on as if the move started
// empty, so the person is never held in the mode.
void KnockPlay(PersonSim* p, int move, int phase, int next) {
  p->mnKnockPhase = phase;
  p->mnKnockNextPhase = next;
  if (!p->PlayAnim(move, 0.0f, PersonSim::KnockbackAnimCB, p)) PersonSim::KnockbackAnimCB(p->mpCharacter, p, nullptr);
}

}  // namespace

void PersonSim::StateKnockback() {
  const bool knockdown = (mnKnockFlags & kKnockdown) != 0;
  if ((mnKnockPhase == 2 || mnKnockPhase == 5) && (GetAnimationNotes() & kNoteKnockInvulEnd)) ClrFlag(LO_KNOCKINVUL);
  switch (mnKnockPhase) {
    case 1:
    case 3: KnockMove(this); break;
    case 2:
      KnockMove(this);
      mfKnockTime -= mfFrameTime;
      if (mfKnockTime > 0) break;
      if (mfHealth <= 0) {
        mnPendingMode = PM_IDLE;
        break;
      }
      mfKnockTime = 0;
      KnockPlay(this, knockdown ? kMoveKnockdownFall : kMovePushbackRecover, 3, 4);
      break;
    case 4: {
      if (mpContainer) mpContainer->SendMsg(kMsgKnockRecover, 0);
      V_t v = mvKnockVel;
      if (V_Dot(&v, &v) > 0) V_Norm(&v);
      V_Scale(&v, mpDesc->recoverSpeed);
      GetConstrainedVectorPerSecond(&v, mfKnockTime, mvKnockVel);
      KnockMove(this);
      mnKnockPhase = 5;
      break;
    }
    case 5: {
      KnockMove(this);
      mfKnockTime -= mfFrameTime;
      const bool animDone = mpCharacter && mpCharacter->GetAnimTime() >= 1.0f;
      if (mfKnockTime > 0 && !animDone) break;
      mfKnockTime = 0;
      if (mpDesc->pushbackStun) {
        DoStunned((int)mpDesc->stunAnim, 1.0f, 0, 5.0f);
      } else {
        mnPendingMode = PM_IDLE;
      }
      break;
    }
    default:  // 0 and anything out of range: the stagger starts
      KnockPlay(this, knockdown ? kMoveKnockdownStagger : kMovePushbackStagger, 1, 2);
      break;
  }
}

void PersonSim::ExitKnockback() {
  if (mpContainer) mpContainer->SendMsg(kMsgKnockRecover, 0);
  if (mnKnockFlags & kKnockdown) ClrFlag(LO_KNOCKINVUL);
  if (mnShieldFlags & kShieldExists) mnShieldFlags |= kShieldUp;
  mnKnockFlags = 0;
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

// ---- Stability -----------------------------------------------------------------------------------

void PersonSim::StabilityHit(float amount) { mfStability -= amount; }

int PersonSim::StabilityKnockdownCheck(const V_t*) {
  if (mfStability > 0) return 0;
  mfStability = 1.0f;
  return 1;
}

void PersonSim::StabilityRegen() {
  if (mfStability <= 0 || mfStability >= 1.0f) return;
  mfStability += mpDesc->stabilityRegenRate * mfFrameTime;
  if (mfStability > 1.0f) mfStability = 1.0f;
}

// ---- Shield --------------------------------------------------------------------------------------

void PersonSim::CreateShield(int weaponType, int slot) {
  if ((u32)weaponType != kShieldWeaponType) return;
  mnShieldSlot = slot;
  mnShieldFlags |= kShieldExists | kShieldUp;
}

int PersonSim::DoShield() {
  return (mnShieldFlags & (kShieldExists | kShieldUp)) == (kShieldExists | kShieldUp) ? 1 : 0;
}

void PersonSim::DestroyShield() {
  mnShieldFlags = 0;
  ComponentContainer* shield = mnShieldSlot >= 0 && mnShieldSlot < NUM_WEAPONS ? mapWeapons[mnShieldSlot] : nullptr;
  if (!shield) return;
  OSReport("PersonSim: %08x shield destroyed, its debris %08x\n", (u32)mnName, mpDesc->shieldDebrisEffect);
  PersonSim_MakeEffect(mpDesc->shieldDebrisEffect, shield->GetCompMtx());
  shield->SendMsg(kMsgShieldDestroyed, 1);
}
