// Harm modes: being hit (a full-body hit reaction), stunned and dead.

#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/triggercomponent.h"
#include "core/brixvect.h"
#include "gfx/character.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using Keystone::Sound::SoundEmitter;
using Keystone::Sound::SoundMgr;

namespace {

// Carries a person through being hit, stunned or dead, each as a small step machine advanced once
// a frame. The Enter methods reset the step and prepare sounds, effects and script calls. A start
// callback adds one to the step, which ends the wait for the animation, and the State method then
// counts a timer down. Hit and stun finish by setting mnPendingMode, while death locks the final
// pose and sets no further mode.
constexpr u32 kScriptHitByType = 0x56F7635B;  // called for the scripted person type on a hit
constexpr int kMoveDeathWater = 42;
constexpr int kMoveDeathTemptation = 43;
constexpr u32 kNoteDeath = 0x8000;
constexpr u32 kNotePhysicalOff = 0x4000;
constexpr int kStunLayer = 3;

PersonSim* Self(void* person) { return static_cast<PersonSim*>(person); }

// The ten attack types whose death plays "deathtemptation".
bool IsTemptationCause(u32 cause) {
  switch (cause) {
    case 0:
    case 0x107F2A2E:  // attack_aoe
    case 0xD74A6C2A:  // attack_magic
    case 0xB7840510:  // attack_player_laser
    case 0x9A010F98:  // attack_damagezone
    case 0xF9931137:  // attack_knockback
    case 0x370021C8:  // attack_laser
    case 0x11ABFEA5:  // attack_melee
    case 0x52D82CA8:  // attack_charge
    case 0x4DCBDF4D:  // attack_range
      return true;
    default: return false;
  }
}

// A sound id of 0 means no sound, and without a sound manager the call does nothing.
void PlaySoundAt(u32 sound, const V_t* pos) {
  if (sound && SoundMgr::Get()) SoundMgr::Get()->Play((int)sound, pos);
}

}  // namespace

// ---- Being hit -------------------------------------------------------------------------------------

void PersonSim::EnterHit() {
  mfHitTime = 0;
  mnHitStep = 100;
  if ((u32)mnType == PERSON_TYPE_SCRIPTED && DScriptMgr::HostHasFunction(kScriptHitByType))  // a disc may leave it out
    HostScriptCall().Delayed(kScriptHitByType);
  if (mpDesc->hitSound && SoundEmitter::Exists())
    SoundEmitter::Start((int)mpDesc->hitSound, &mvPos, nullptr, &mpHitSoundEvent);
}

void PersonSim::HitAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  p->mfHitTime = PersonSim_AnimLength(anim);
  p->mnHitStep++;
}

void PersonSim::StateHit() {
  const bool air = IsInAir() != 0;
  if (mpLocoMotion) {
    if (air) {
      // A zero direction is passed instead of mvMoveDir, so the stick does not steer a person hit
      // in the air.
      const V_t none{0, 0, 0};
      mpLocoMotion->CalcAirAcc(&none);
    } else {
      mpLocoMotion->CalcIdleAcc();
    }
  }
  switch (mnHitStep) {
    case 100:
      // Done in the first step alone: the old motion is dropped once, and later frames may build
      // up a new velocity.
      if (air) V_Set(&mvVel, 0, 0, 0);
      // The step is set first: a model may start the move (and call back)
      // at once.
      mnHitStep = 101;
      // A refused move ends the hit through idle even in the air, where StateIdle itself passes on
      // to PM_AIR.
      if (!PlayAnim(mnHitAnim, 0.0f, HitAnimCB, this)) mnPendingMode = PM_IDLE;
      break;
    case 102:
      mfHitTime -= mfFrameTime;
      if (mfHitTime <= 0) mnPendingMode = air ? PM_AIR : PM_IDLE;
      break;
    default: break;  // 101: waiting for the start callback
  }
}

void PersonSim::ExitHit() {
  EndHitReaction();
  // EndHitReaction skips the stop when there is no sound emitter, so the pointer is dropped here
  // in either case.
  mpHitSoundEvent = nullptr;
}

void PersonSim::EndHitReaction() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  ClrFlag(HI_LASERHIT);
  // HI_LASERINVUL is held during the reaction and exchanged here for LO_LASERINVUL with a fresh
  // timer, so the time is measured from the end of the hit, not from its start.
  if (TstFlag(HI_LASERINVUL)) {
    SetFlag(LO_LASERINVUL);
    ClrFlag(HI_LASERINVUL);
    mfLaserInvulTime = mpDesc->laserInvulTime;
  }
  if (mpHitSoundEvent && SoundEmitter::Exists()) SoundEmitter::Stop(&mpHitSoundEvent, 1);
}

// ---- Stunned ---------------------------------------------------------------------------------------

void PersonSim::EnterStunned() {
  mnStunStep = 100;
  SetFlag(LO_FACINGLOCK);
  if (mpStunEffect) {
    // Keeps the rotation of the visual matrix but replaces its translation row with the person's
    // position, raised by stunOffsetY. At height 3 with an offset of 1.5 the effect sits at 4.5.
    Mtx_t m = mVisualMtx;
    m.m[3][0] = mvPos.x;
    m.m[3][1] = mvPos.y + mpDesc->stunOffsetY;
    m.m[3][2] = mvPos.z;
    PersonSim_Place(mpStunEffect, &m);
  }
}

// Turns step 100 into 101, which stops StateStunned from asking for the animation again.
void PersonSim::StunnedAnimCB(Character*, void* person, SkelAnim*) { Self(person)->mnStunStep++; }

void PersonSim::StateStunned() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  switch (mnStunStep) {
    case 100:
      // Asked again every frame until the animation starts.
      if (mpCharacter)
        mpCharacter->PlayAnim(mnStunAnim, 0, nullptr, 0.0f, StunnedAnimCB, this, mfStunRecover, 0, nullptr, nullptr, 0,
                              kStunLayer);
      if (mpStunEffect) mpStunEffect->SendMsg(PERSON_MSG_START, 1);
      break;
    case 101: mnStunStep = 102; break;
    case 102:
      // The time runs in step 102 alone, so frames spent waiting for the animation are not taken
      // off it. EnterStunned does not set mfStunTime; it must hold the wanted length beforehand.
      mfStunTime -= mfFrameTime;
      if (mfStunTime <= 0) mnStunStep = 103;
      break;
    case 103: mnPendingMode = PM_IDLE; break;
    default: break;
  }
}

void PersonSim::ExitStunned() {
  ClrFlag(LO_FACINGLOCK);
  if (mpStunEffect) mpStunEffect->SendMsg(PERSON_MSG_STOP, 1);
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

// ---- Dead ------------------------------------------------------------------------------------------

void PersonSim::EnterDead() {
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  ClrFlag(LO_PHYSICAL);
  // Follows the clearing of LO_PHYSICAL, so that the change is already in the flag when it is
  // processed.
  if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();

  if (mpVOEvent && SoundEmitter::Exists()) SoundEmitter::Stop(&mpVOEvent, 1);
  mpVOEvent = nullptr;
  mbPushed = 0;
  V_Set(&mvPush, 0, 0, 0);
  mfPushTime = 0;
  // Step and time are reset before the death move is requested below: DeadAnimCB may run inside
  // PlayAnim, and a later reset would wipe out its step and length.
  mnDeadStep = 0;
  mfDeadTime = 0;

  if (mpContainer)
    if (auto* trigger = static_cast<TriggerComponent*>(mpContainer->GetComponentByType(TriggerComponent::TYPE)))
      trigger->TurnOff();
  if (ComponentContainer* freeze = mpFreezeEffect.Get()) freeze->SendMsg(PERSON_MSG_DESTROY, 0);
  mpFreezeEffect.Clear();

  const u32 cause = (u32)mnDeathCause;
  // The pit has its own move and the listed causes share another; a cause in neither group starts
  // no move here.
  if (cause == PERSON_CAUSE_BOTTOMLESSPIT) {
    PlayAnim(kMoveDeathWater, 0.0f, DeadAnimCB, this);
  } else if (IsTemptationCause(cause)) {
    PlayAnim(kMoveDeathTemptation, 0.0f, DeadAnimCB, this);
  }

  PersonSim_MakeEffect(mpDesc->deathEffect, &mMtx);
  // Sound is chosen more narrowly than the move: cause 0 gets both, but a listed attack such as
  // attack_melee gets the move without a sound from here.
  if (cause == 0) {
    PlaySoundAt(mpDesc->deathTemptation, &mvPos);
  } else if (cause == PERSON_CAUSE_BOTTOMLESSPIT) {
    PlaySoundAt(mpDesc->deathBottomlessPit, &mvPos);
  }
}

void PersonSim::DeadAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  p->mnDeadStep++;
  p->mfDeadTime = PersonSim_AnimLength(anim);
}

void PersonSim::StateDead() {
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  ClrFlag(LO_SMOOTHTURN);
  SetFlag(HI_FACEAIM);
  if (mpLocoMotion) {
    if (IsInAir()) {
      mpLocoMotion->CalcAirAcc(nullptr);
    } else {
      mpLocoMotion->CalcIdleAcc();
    }
  }
  // Also runs while step 0 waits for the move; DeadAnimCB then writes the real length over it.
  mfDeadTime -= mfFrameTime;
  if (mnDeadStep == 1) {
    // The notes are read before the end test, so one reported on the last frame still acts before
    // the pose is locked.
    const u32 notes = GetAnimationNotes();
    if (notes & kNoteDeath) {
      SetFlag(HI_DEATHNOTE);
      if (mapWeapons[WEAPON_RIGHTHAND]) mapWeapons[WEAPON_RIGHTHAND]->SendMsg(PERSON_MSG_START, 1);
    }
    if ((notes & kNotePhysicalOff) && mpLocoMotion) mpLocoMotion->SetPhysicalInternal(0);
    if (mpCharacter && mfDeadTime <= 0) {
      mpCharacter->ReleaseAllAnimsAndLockPose();
      if (mpDeathCB) HostScriptCall().Delayed(mpDeathCB.Get());
      // Step 2 matches no branch, so later frames neither lock the pose nor queue the script
      // callback again.
      mnDeadStep = 2;
    }
  }
  // With the target equal to the current lean, there is no difference left to lean toward.
  mfTargetLean = mfLean;
}

void PersonSim::ExitDead() {}
