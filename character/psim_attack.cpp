// Attack mode: runs a chain of AttackCombo steps as mode 19, or, when the
// definition has an "animmask", as the upper-body sub-state over the running
// mode. Each step plays its wind-up, transition, charge, main and recovery
// moves (the phases of AP_*), steers the person, switches the weapon
// containers' phantoms and effects on and off by the note track, charges
// energy and moves on to the next step; the end tells every weapon container
// to stop.

#include <cmath>

#include "character/attackdefinition.h"
#include "character/attackphantomcomponent.h"
#include "character/fireandforgetcomponent.h"
#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/componentcontainer.h"
#include "components/descmgr.h"
#include "core/brixvect.h"
#include "gameplay/seekerfumeemittercomponent.h"
#include "gfx/animtable.h"
#include "gfx/character.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using Keystone::Sound::SoundEmitter;
using Keystone::Sound::SoundMgr;

namespace {

constexpr int kMsgArm = 0x0FDBA924;     // after "start", not to children
constexpr int kMsgDisarm = 0x4BD19A03;  // after "stop", not to children
constexpr u32 kNoteEffectOn = 0x8000;
constexpr u32 kNoteEffectOff = 0x4000;
constexpr int kMaxPerType = 10;

// What a phase step leaves to StateAttack.
enum { STEP_DONE = 0, STEP_AGAIN = 1, STEP_ENDED = 2 };

bool AirMode(int mode) { return mode == PM_AIR || mode == PM_JUMP || mode == PM_GLIDE; }

PersonSim* Self(void* person) { return static_cast<PersonSim*>(person); }

// An empty message (0) is never sent: components whose message is unset
// would take it for theirs.
void Send(ComponentContainer* c, u32 msg, int recurse) {
  if (c && msg) c->SendMsg((int)msg, recurse);
}

// A weapon's own effect message, said when nothing of the weapon takes it.
void SendEffect(ComponentContainer* c, u32 msg) {
  HostGivenMessage given((int)msg);
  Send(c, msg, 1);
}

// fn on each component of the type in c (at most 10).
template <class C, class Fn>
void EachOfType(ComponentContainer* c, int type, Fn fn) {
  Component* found[kMaxPerType];
  const int n = c->GetAllComponentsByType(type, found, kMaxPerType);
  for (int i = 0; i < n; i++) fn(static_cast<C*>(found[i]));
}

}  // namespace

// clang-format off
const u32 PersonSim::mWeaponCollisionNotes[NUM_WEAPONS][2] = {
    {0x08000000, 0x01000000},  // left hand
    {0x04000000, 0x00800000},  // right hand
    {0x00200000, 0x00040000},  // left foot
    {0x00100000, 0x00020000},  // right foot
    {0x00080000, 0x00010000},  // head
};
// clang-format on

const AttackDefinitionDesc* PersonSim::AttackDesc() const {
  return mpAttackCombo && mpAttackCombo->mpDefinition ? mpAttackCombo->mpDefinition->mpDesc : nullptr;
}

bool PersonSim::IsUpperBodyAttack() const { return (mnAttackFlags & ATTACKF_UPPERBODY) != 0; }

u32 PersonSim::AttackNotes() const {
  if (!mpCharacter) return 0;
  return IsUpperBodyAttack() ? mpCharacter->GetNotesMaskAnim() : mpCharacter->GetNotesMainAnim();
}

void PersonSim::InitAttackState() {
  mfAttackPhaseTimer = mfAttackChargeTime = mfAttackPhaseDuration = mfAttackPhaseSpeed = 0;
  mfAttackTargetAngle = mfAttackReservedEnergy = 0;
  mnAttackPhase = mnAttackNextPhase = 0;
  mvAttackVel = V_t{0, 0, 0};
  mpAttackCombo = nullptr;
  mbAttackHolding = 0;
  mpAttackFinishedCB = nullptr;
  mpAttackFinishedUser = nullptr;
  mpAttackSoundEvent = nullptr;
  mnAttackFlags = 0;
}

bool PersonSim::IsAttackInterruptible() const {
  const AttackDefinitionDesc* d = AttackDesc();
  return d ? d->isInterruptible != 0 : true;
}

int PersonSim::IsAttackAutoAim() const {
  const AttackDefinitionDesc* d = AttackDesc();
  return d ? d->isAutoAim : 0;
}

// ---- Starting, queuing, holding ------------------------------------------------------------------

int PersonSim::DoAttack(const AttackCombo* combo, void (*cb)(void*, int), void* user) {
  const AttackDefinitionDesc* d = combo && combo->mpDefinition ? combo->mpDefinition->mpDesc : nullptr;
  if (!d || mfEnergy - d->energyCost < 0) return 0;
  HostEndAlertForRequest();
  switch (mnMode) {
    case PM_IDLE:
    case PM_RUN:
    case PM_AIR:
    case PM_JUMP: break;
    case PM_USERANIM:
      ExitState();
      EnterState(PM_IDLE);
      break;
    case PM_HIT:
      if (!mpDesc->canAttackWhileHit) return 0;
      break;
    default: return 0;
  }
  if ((d->isAir != 0) != AirMode(mnMode)) return 0;
  mpAttackCombo = combo;
  if (d->animMask) {
    mnSubState = SUBSTATE_ATTACK;
    mnAttackFlags |= ATTACKF_UPPERBODY;
    EnterAttack();
  } else {
    mnAttackFlags &= ~ATTACKF_UPPERBODY;
    SwitchMode(PM_ATTACK);
  }
  mfAttackReservedEnergy = 0;
  mpAttackFinishedCB = cb;
  mpAttackFinishedUser = user;
  return 1;
}

int PersonSim::CanAddAttack(const AttackDefinition* def) {
  if (mnSubState != SUBSTATE_ATTACK && mnMode != PM_ATTACK) return 0;
  if (!def || !def->mpDesc || !AttackDesc()) return 0;
  const AttackDefinitionDesc* d = def->mpDesc;
  if (mfEnergy - (mfAttackReservedEnergy + d->energyCost) < 0) return 0;
  if ((d->isAir != 0) != AirMode(mnMode)) return 0;
  mfAttackReservedEnergy += d->energyCost;
  return 1;
}

void PersonSim::CancelHoldingAttack() {
  const AttackDefinitionDesc* d = AttackDesc();
  if (d && d->isHolding) mbAttackHolding = 0;
}

int PersonSim::CheckNextCombo() {
  if (!mpAttackCombo || !mpAttackCombo->mpNext) return 0;
  const AttackCombo* next = mpAttackCombo->mpNext;
  if (!next->mpDefinition || !next->mpDefinition->mpDesc) return 0;
  mnAttackPhase = AP_START;
  mpAttackCombo = next;
  const AttackDefinitionDesc* d = AttackDesc();
  mpAttackSoundEvent = nullptr;  // the previous step's sound plays on
  AttackPlaySound(d);
  SetFlag(HI_IMMUNE, d->type == ATTACK_TYPE_IGNOREHITS);
  mfAttackReservedEnergy -= d->energyCost;
  if (mpAttackFinishedCB) mpAttackFinishedCB(mpAttackFinishedUser, 0);
  AttackMultiplyWeapons(d, d->dmgMultiplier);
  return 1;
}

// ---- Damage multiplier ---------------------------------------------------------------------------

void PersonSim::SetPhantomDmgMultiplier(ComponentContainer* c, float m) {
  if (!c) return;
  EachOfType<FireAndForgetComponent>(c, FireAndForgetComponent::TYPE,
                                     [m](FireAndForgetComponent* f) { f->SetDmgMultiplier(m); });
  EachOfType<AttackPhantomComponent>(c, AttackPhantomComponent::TYPE,
                                     [m](AttackPhantomComponent* a) { a->SetDmgMultiplier(m); });
  EachOfType<SeekerFumeEmitterComponent>(c, SeekerFumeEmitterComponent::TYPE,
                                         [m](SeekerFumeEmitterComponent* e) { e->mfDmgMultiplier = m; });
  for (ComponentContainer* k = c->GetChild(); k; k = k->GetSibling()) SetPhantomDmgMultiplier(k, m);
}

void PersonSim::AttackMultiplyWeapons(const AttackDefinitionDesc* d, float m) {
  for (int i = 0; i < NUM_WEAPONS; i++)
    if (d->UsesWeapon(i) && mapWeapons[i]) SetPhantomDmgMultiplier(mapWeapons[i], m);
}

void PersonSim::AttackPlaySound(const AttackDefinitionDesc* d) {
  mpAttackSoundEvent = nullptr;
  if (d->soundEffect && SoundMgr::Get()) SoundMgr::Get()->Play((int)d->soundEffect, &mvPos, &mpAttackSoundEvent);
}

// ---- Enter and exit ------------------------------------------------------------------------------

void PersonSim::EnterAttack() {
  const AttackDefinitionDesc* d = AttackDesc();
  if (!d) return;  // entered without DoAttack: the first State leaves
  mnShieldFlags &= ~0x4;
  mvAttackVel = V_t{0, 0, 0};
  mfAttackPhaseTimer = 0;
  mfAttackChargeTime = 0;
  mnAttackPhase = AP_START;
  mbAttackHolding = d->isHolding;
  mfTargetLean = 0;
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  for (int i = 0; i < NUM_WEAPONS; i++) {
    ComponentContainer* c = mapWeapons[i];
    if (!d->UsesWeapon(i) || !c) continue;
    SetPhantomDmgMultiplier(c, d->dmgMultiplier * mfDamageMultiplier);
    c->SendMsg(PERSON_MSG_START, 1);
    c->SendMsg(kMsgArm, 0);
  }
  if (d->type == ATTACK_TYPE_IGNOREHITS) SetFlag(HI_IMMUNE);
  AttackPlaySound(d);
}

void PersonSim::ExitAttack() {
  const bool upper = IsUpperBodyAttack();
  ClrFlag(HI_IMMUNE);
  if (mnShieldFlags & 0x2) mnShieldFlags |= 0x4;
  mnAttackFlags &= ~ATTACKF_PAID;
  if (mpCharacter) {
    if (upper) {
      mpCharacter->StopMaskOverrideAnim();
    } else {
      mpCharacter->CancelLoadingAnim();
    }
  }
  if (upper || mnSubState == SUBSTATE_ATTACK) mnSubState = SUBSTATE_NONE;
  if (mpAttackSoundEvent && SoundEmitter::Exists()) SoundEmitter::Stop(&mpAttackSoundEvent, 1);
  mpAttackSoundEvent = nullptr;

  const AttackDefinitionDesc* d = AttackDesc();
  void (*cb)(void*, int) = mpAttackFinishedCB;
  void* user = mpAttackFinishedUser;
  // The attack is over before anyone hears of it: a callback may start the
  // next one.
  mfAttackChargeTime = 0;
  mpAttackCombo = nullptr;
  mnAttackFlags = 0;
  mpAttackFinishedCB = nullptr;
  mpAttackFinishedUser = nullptr;
  if (!d) return;
  HostGivenMessage off((int)d->deactivateCollision);  // said when none of the weapons takes it
  for (ComponentContainer* c : mapWeapons) {
    if (!c) continue;
    Send(c, d->deactivateCollision, 1);
    c->SendMsg(PERSON_MSG_STOP, 1);
    c->SendMsg(kMsgDisarm, 0);
  }
  for (int i = 0; i < NUM_WEAPONS; i++) SendEffect(mapWeapons[i], d->weapons[i].deactivateEffect);
  if (d->finishedCB) HostScriptCall().Delayed(d->finishedCB);
  if (cb) cb(user, 1);
}

// ---- Notes ----------------------------------------------------------------------------------------

void PersonSim::TestCollisionMessage() {
  const AttackDefinitionDesc* d = AttackDesc();
  if (!mpCharacter || !d) return;
  const u32 notes = AttackNotes();
  // Said when none of the weapons takes them.
  HostGivenMessage on((int)d->activateCollision), off((int)d->deactivateCollision);
  for (int i = 0; i < NUM_WEAPONS; i++) {
    ComponentContainer* c = mapWeapons[i];
    if (!c) continue;
    if (notes & mWeaponCollisionNotes[i][0]) {
      if (!(mnAttackFlags & ATTACKF_PAID)) {
        SetEnergy(mfEnergy - d->energyCost);
        mnAttackFlags |= ATTACKF_PAID;
      }
      Send(c, d->activateCollision, 1);
    }
    if (notes & mWeaponCollisionNotes[i][1]) Send(c, d->deactivateCollision, 1);
  }
}

// ---- Animations, steering, heading ---------------------------------------------------------------

void PersonSim::AttackAnimCB(Character* model, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  const AttackDefinitionDesc* d = p->AttackDesc();
  if (!d) return;  // a start after the attack ended
  p->mnAttackPhase = p->mnAttackNextPhase;
  const float speed = model && model->mfMainSpeed > 0 ? model->mfMainSpeed : 1.0f;
  p->mfAttackPhaseDuration = p->mfAttackPhaseTimer = PersonSim_AnimLength(anim) / speed;
  const float dist = p->mnAttackPhase == AP_MAIN ? d->moveDist : d->moveOutDist;
  if (p->mfAttackChargeTime > 0) {
    p->mfAttackPhaseSpeed = d->chargeSpeed;
  } else {
    // An empty animation moves nowhere rather than at an endless speed.
    p->mfAttackPhaseSpeed = p->mfAttackPhaseDuration > 0 ? dist / p->mfAttackPhaseDuration : 0.0f;
  }
}

// Plays move for the phase next (through AP_WAIT); false when a full
// attack could not play it and has asked to leave.
bool PersonSim::AttackPlay(int move, int next) {
  mnAttackPhase = AP_WAIT;
  mnAttackNextPhase = next;
  if (IsUpperBodyAttack()) {
    auto* mask =
        static_cast<CharacterBlendMaskDesc*>(DescMgr::FindID((int)AttackDesc()->animMask, (int)BLENDMASK_DESC_TYPE));
    PlayMaskOverrideAnim(move, mask, AttackAnimCB, this);
    return true;
  }
  if (PlayAnim(move, 0.0f, AttackAnimCB, this)) return true;
  mnPendingMode = IsInAir() ? PM_AIR : PM_IDLE;
  return false;
}

// The end of the last step without a recovery move, or of the recovery.
void PersonSim::AttackFinish() {
  if (IsUpperBodyAttack()) {
    ExitAttack();
  } else {
    mnPendingMode = IsInAir() ? PM_AIR : PM_IDLE;
  }
}

void PersonSim::AttackTurnToTarget(float step) {
  float diff = PersonSim_TurnDelta(mfAttackTargetAngle - mfAngle);
  if (diff > step) diff = step;
  if (diff < -step) diff = -step;
  mfAngle += diff;
  mfAttackTargetAngle = mfAngle;
}

void PersonSim::AttackSteer(const AttackDefinitionDesc* d) {
  if (mbAttackHolding || d->turnSpeed != 0) {
    const float limit = mfFrameTime * d->turnSpeed;
    const float len = V_Length(&mvMoveDir);
    if (len > 0.1f) {
      V_t dir;
      V_MulK(&dir, &mvMoveDir, 1.0f / len);
      mfTargetLean = 0;
      const V_t side{mVisualMtx.m[0][0], mVisualMtx.m[0][1], mVisualMtx.m[0][2]};
      const float dd = V_Dot(&dir, &side);
      if (fabsf(dd) > 0.03f && fabsf(dd) > limit) {
        mfAngle += dd < 0 ? limit : -limit;
        mfAttackTargetAngle = mfAngle;
      }
    } else {
      AttackTurnToTarget(limit);
    }
  } else {
    AttackTurnToTarget(0.0f);
  }
  mvAttackVel = V_t{cosf(mfAngle) * mfAttackPhaseSpeed, 0, sinf(mfAngle) * mfAttackPhaseSpeed};
}

void PersonSim::AttackChooseHeading(const AttackDefinitionDesc* d) {
  const float len = V_Length(&mvMoveDir);
  if (mnPlayer > 0 && len > 0 && d->maxChargeTime == 0 && !d->isHolding) {
    mfAttackTargetAngle = atan2f(mvMoveDir.z / len, mvMoveDir.x / len);
  } else if (!d->isAutoAim) {
    mfAttackTargetAngle = atan2f(mMtx.m[2][2], mMtx.m[2][0]);
  }
}

// ---- Each frame -----------------------------------------------------------------------------------

// The charged main move's dash: seconds at "chargespeed" over the distance
// the charge earned (half of "movedist" up to all of it).
static float AttackDashTime(const AttackDefinitionDesc* d, float charge) {
  if (charge < d->minChargeTime) return 0.0f;
  const float range = d->maxChargeTime - d->minChargeTime;
  float fraction = range == 0 ? 1.0f : (charge - d->minChargeTime) / range;
  if (fraction > 1.0f) fraction = 1.0f;
  const float half = d->moveDist * 0.5f;
  const float dist = half + fraction * (d->moveDist - half);
  return d->chargeSpeed != 0 ? dist / d->chargeSpeed : 0.0f;
}

int PersonSim::AttackStep(const AttackDefinitionDesc* d, bool* moved) {
  const AttackDefinition* def = mpAttackCombo->mpDefinition;
  const bool upper = IsUpperBodyAttack();
  const float dt = mfFrameTime;
  switch (mnAttackPhase) {
    case AP_WINDUP:
    case AP_TRANSITION: {
      TestCollisionMessage();
      mfAttackPhaseTimer -= dt;
      if (mfAttackPhaseTimer > 0) return STEP_DONE;
      if (mnAttackPhase == AP_WINDUP && def->getChargeAnim()) {
        mnAttackPhase = AP_CHARGESTART;
      } else {
        mnAttackPhase = AP_MAINSTART;
      }
      return STEP_AGAIN;
    }
    case AP_TRANSITIONSTART: return AttackPlay(mpAttackCombo->mnTransitionMove, AP_TRANSITION) ? STEP_DONE : STEP_ENDED;
    case AP_CHARGESTART:
      mfAttackChargeTime = 0;
      AttackSteer(d);
      return AttackPlay(def->getChargeAnim(), AP_CHARGE) ? STEP_DONE : STEP_ENDED;
    case AP_CHARGE:
      TestCollisionMessage();
      mfAttackChargeTime += dt;
      AttackSteer(d);
      if (!mbAttackHolding) {
        if (mfAttackChargeTime >= d->minChargeTime) {
          AttackChooseHeading(d);
          mnAttackPhase = AP_MAINSTART;
          return STEP_AGAIN;
        }
        mfAttackChargeTime = 0;
        mnAttackPhase = AP_RECOVERYSTART;
        return STEP_ENDED;  // released too early: no common end this frame
      }
      if (mfAttackChargeTime >= d->maxChargeTime) {
        mfAttackChargeTime = d->maxChargeTime;
        mbAttackHolding = 0;
        AttackChooseHeading(d);
        mnAttackPhase = AP_MAINSTART;
        return STEP_AGAIN;
      }
      return STEP_DONE;
    case AP_MAINSTART: {
      if (!upper) mfAttackChargeTime = mfAttackChargeTime > 0 ? AttackDashTime(d, mfAttackChargeTime) : 0.0f;
      bool played = false;
      if (!upper && d->isHolding && d->maxChargeTime == 0 && PlayAnim(def->getAnimMove(), 0.0f, nullptr, nullptr)) {
        mnAttackPhase = AP_MAIN;  // a held move loops with no timer of its own
        played = true;
      }
      if (!played && !AttackPlay(def->getAnimMove(), AP_MAIN)) return STEP_ENDED;
      if (mnPlayer > 0) AttackChooseHeading(d);
      return STEP_DONE;
    }
    case AP_MAIN: {
      AttackSteer(d);
      if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mvAttackVel);
      *moved = true;
      mfAttackPhaseTimer -= dt;
      mfAttackChargeTime -= dt;
      TestCollisionMessage();
      const bool over = (!d->isHolding && mfAttackPhaseTimer <= 0) ||
                        (d->isHolding && !mbAttackHolding && d->maxChargeTime == 0) ||
                        (d->maxChargeTime != 0 && mfAttackChargeTime <= 0);
      if (over) {
        mnAttackFlags &= ~ATTACKF_PAID;
        if (!CheckNextCombo()) {
          mfAttackChargeTime = 0;
          mnAttackPhase = AP_RECOVERYSTART;
        }
      }
      return STEP_DONE;
    }
    case AP_RECOVERYSTART: {
      AttackSteer(d);
      CheckNextCombo();
      const int out = mpAttackCombo->mpDefinition->getOutAnimMove();
      if (out) return AttackPlay(out, AP_RECOVERY) ? STEP_DONE : STEP_ENDED;
      AttackFinish();
      return STEP_ENDED;
    }
    case AP_RECOVERY: {
      AttackSteer(d);
      if (mnPlayer > 0) {
        CheckNextCombo();  // a step queued now starts from its beginning next frame
        if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mvAttackVel);
      } else {
        V_t dir = mvMoveDir;
        if (dt > 0.000001f) V_MulK(&dir, &dir, mfAttackPhaseSpeed);
        if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&dir);
      }
      *moved = true;
      mfAttackPhaseTimer -= dt;
      TestCollisionMessage();
      if (mfAttackPhaseTimer > 0) return STEP_DONE;
      AttackFinish();
      return STEP_ENDED;
    }
    case AP_WAIT: return STEP_DONE;
    default: {  // AP_START, 8 and beyond 11
      if (int in = def->getInAnimMove()) {
        if (!AttackPlay(in, AP_WINDUP)) return STEP_ENDED;
      } else if (mpAttackCombo->mnTransitionMove) {
        mnAttackPhase = AP_TRANSITIONSTART;
      } else if (def->getChargeAnim()) {
        mnAttackPhase = AP_CHARGESTART;
      } else {
        mnAttackPhase = AP_MAINSTART;
      }
      AttackChooseHeading(d);
      return STEP_DONE;
    }
  }
}

// Keeps the person moving; when the ground does not suit the attack, an
// upper-body attack ends and a full one asks to leave (false either way).
bool PersonSim::AttackCommonEnd(const AttackDefinitionDesc* d, bool moved) {
  const bool air = IsInAir() != 0;
  if (air == (d->isAir != 0)) {
    if (!moved && mpLocoMotion) {
      if (air) {
        mpLocoMotion->CalcAirAcc(&mvMoveDir);
      } else {
        mpLocoMotion->CalcIdleAcc();
      }
    }
    return true;
  }
  if (IsUpperBodyAttack()) {
    ExitAttack();
    return false;
  }
  mnPendingMode = air ? PM_AIR : PM_IDLE;
  return false;
}

void PersonSim::StateAttack() {
  // A wind-up or a transition that ends, or a charge that fires, runs the
  // frame's step once more at once (at most three times over).
  for (int pass = 0; pass < 4; pass++) {
    const AttackDefinitionDesc* d = AttackDesc();
    if (!d) {
      if (IsUpperBodyAttack() || mnSubState == SUBSTATE_ATTACK) {
        mnSubState = SUBSTATE_NONE;
      } else {
        mnPendingMode = PM_IDLE;
      }
      return;
    }
    const u32 notes = AttackNotes();
    for (int i = 0; i < NUM_WEAPONS; i++) {
      if (notes & kNoteEffectOn) SendEffect(mapWeapons[i], d->weapons[i].activateEffect);
      if (notes & kNoteEffectOff) SendEffect(mapWeapons[i], d->weapons[i].deactivateEffect);
    }
    if ((mnAttackFlags & ATTACKF_PAID) && d->energyCostPerSec > 0) {
      const float cost = mfFrameTime * d->energyCostPerSec;
      if (mfEnergy - cost < 0) {
        mnAttackPhase = AP_RECOVERYSTART;
      } else {
        SetEnergy(mfEnergy - cost);
      }
    }
    bool moved = false;
    const int r = AttackStep(d, &moved);
    if (r == STEP_ENDED || !AttackCommonEnd(AttackDesc(), moved) || r != STEP_AGAIN) return;
  }
}
