// Air modes: jump (with one double jump in the middle of the flight), air
// (falling without having jumped) and land (with the hard-landing damage,
// sounds and effects).

#include <cmath>

#include "ai/ainpc.h"
#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/componentcontainer.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixvect.h"
#include "gfx/character.h"
#include "player/playerinput.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/soundmgr.h"

using Keystone::Sound::SoundMgr;

namespace {

constexpr int kMsgDoubleJump = (int)0x5E8FF8CB;
constexpr int kMsgDoubleJumpEnd = (int)0x2EE6F988;
constexpr u32 kAttrLandSound = 0xED084F6A;
constexpr u32 kAttrLandEffect = 0xE6E67109;
constexpr u32 kScriptLanded = 0x56F7635B;     // called for the scripted person type after a landing
constexpr int kDamageZone = (int)0x9A010F98;  // "attack_damagezone"

// Limits for DoAirSafetyChecks: a vertical speed strictly between -0.02 and 0.02 counts as hanging
// still. The times are compared with summed frame times, and the heights with the distance above
// mfGroundY.
constexpr float kStuckSpeed = 0.02f;
constexpr float kStuckPushAfter = 0.03f;
constexpr float kStuckPush = 5.0f;
constexpr float kStuckGiveUp = 3.0f;
constexpr float kNearGround = 0.1f;
constexpr float kNearGroundLand = 1.0f;

enum {
  MOVE_RUNINTRO = 13,
  MOVE_RUNOUTRO = 14,
  MOVE_JUMP = 16,
  MOVE_JUMPFWD = 17,
  MOVE_JUMPDOUBLE = 18,
  MOVE_WALLJUMPJUMP = 21,
  MOVE_FALL = 23,
  MOVE_FALLFAR = 24,
  MOVE_FALLVERYFAR = 25,
  MOVE_LAND = 26,
  MOVE_LANDWALK = 27,
  MOVE_LANDRUN = 28,
  MOVE_LANDHARD = 29,
  MOVE_LANDVERYHARD = 30,
  MOVE_GLIDELAND = 89,
};

PersonSim* Self(void* person) { return static_cast<PersonSim*>(person); }

void PlaySoundAt(u32 sound, const V_t* pos) {
  if (sound && SoundMgr::Get()) SoundMgr::Get()->Play((int)sound, pos);
}

}  // namespace

void PersonSim_SendWeapons(PersonSim* p, int msg) {
  for (ComponentContainer* c : p->mapWeapons)
    if (c) c->SendMsg(msg, 0);
}

// The extra gravity is subtracted, so a negative value makes the pull stronger: -5.2 gives 15.
// EnterJump and StateJump divide by the result, so airExtraGravity must stay below 9.8.
float PersonSim::AirGravity() const { return 9.8f - mpDesc->airExtraGravity; }

// ---- Jump ------------------------------------------------------------------------------------------

void PersonSim::EnterJump() {
  // Negative means no intro is being timed. It has to be set before the PlayAnim below, whose
  // callback stores the real length.
  mfJumpIntroTime = -1;
  const float g = AirGravity();
  if (mpLocoMotion) {
    mpLocoMotion->SetPhysicalInternal(1);
    V_t v;
    V_MulK(&v, &mvJumpImpulse, mfJumpImpulseScale);
    // The change is the difference to the wanted speed, so the jump leaves at jumpSpeed relative
    // to moving ground whatever the vertical speed was. With jumpSpeed 6, velocity -1 and ground 2
    // the change is 9, which gives 8. A nonzero mfJumpImpulseY replaces this sum, and the y of
    // mvJumpImpulse is dropped either way.
    v.y = mfJumpImpulseY != 0 ? mfJumpImpulseY : mpDesc->jumpSpeed - mpLocoMotion->GetVelocity()->y + mvGroundVel.y;
    mpLocoMotion->IncrVelChange(&v);
  }
  // Time up and back down to the same height, 2v/g: jumpSpeed 4.9 at gravity 9.8 gives 1.0. It
  // also sets the animation length, the double-jump window and the moment StateJump stops waiting
  // for a landing.
  mfJumpFlightTime = 2.0f * mpDesc->jumpSpeed / g;
  // The impulse serves one jump only. Left in place it would push the next one too.
  mvJumpImpulse = V_t{0, 0, 0};
  mfJumpImpulseScale = 0;
  mfJumpImpulseY = 0;

  if (mnPrevMode == PM_WALLJUMP) {
    PlayAnim(MOVE_WALLJUMPJUMP, mfJumpFlightTime, nullptr, nullptr);
  } else if ((u32)mnType == PERSON_TYPE_INTRORUN) {
    PlayAnim(MOVE_RUNINTRO, 0.0f, EnterJumpAnimCB, this);
  } else if (!IsMoving()) {
    SetFlag(HI_STANDJUMP);
    PlayAnim(MOVE_JUMP, mfJumpFlightTime, nullptr, nullptr);
  } else {
    PlayAnim(MOVE_JUMPFWD, mfJumpFlightTime, nullptr, nullptr);
  }
  PlaySoundAt(mpDesc->jumpingSound, &mvPos);
  if (mpDesc->voTagJump) PlayVOTag(mpDesc->voTagJump);
  if (TstFlag(LO_AIRSAFETY)) {
    mfAirSafetyTime = 0;
    ClrFlag(LO_AIRSAFETY);
  }
  // The lowest vertical speed of the flight, kept as a negative number. EnterAir leaves it alone,
  // so a jump that turns into a fall still hands its worst speed to EnterLand.
  mfFallSpeed = 0;
  mfJumpTime = 0;
  mbDoubleJumped = 0;
  mbDoubleJumpRequest = 0;
  mnJumpFalling = 0;
  // Starting slightly low keeps the first frame from counting as falling unless the person has
  // already sunk by more than 0.05.
  mfJumpLastY = mvPos.y - 0.05f;
}

void PersonSim::EnterJumpAnimCB(Character*, void* person, SkelAnim* anim) {
  Self(person)->mfJumpIntroTime = PersonSim_AnimLength(anim);
}

// Open strictly between 30% and 70% of the flight: for a flight time of 1.0, after 0.3 and before
// 0.7. A flight time of zero or less closes it and avoids the division.
int PersonSim::IsInDoubleJumpRange() const {
  if (mfJumpFlightTime <= 0) return 0;
  const float r = mfJumpTime / mfJumpFlightTime;
  return r > 0.3f && r < 0.7f ? 1 : 0;
}

void PersonSim::StateJump() {
  mfJumpTime += mfFrameTime;
  if (mfNoSteerTime > 0) mfNoSteerTime -= mfFrameTime;
  if (mvVel.y < mfFallSpeed) mfFallSpeed = mvVel.y;
  if (mpLocoMotion) mpLocoMotion->CalcAirAcc(&mvMoveDir);
  if (mfNoSteerTime <= 0) ClrFlag(LO_FACINGLOCK);
  mfTargetLean = 0;

  bool doubled = false;
  if (mbDoubleJumpRequest && !mbDoubleJumped && mfNoSteerTime <= 0 && IsInDoubleJumpRange()) {
    const float g = AirGravity();
    const float js = mpDesc->jumpSpeed;
    const float djs = mpDesc->doubleJumpSpeed;
    if (mpLocoMotion) {
      // Replaces the vertical speed instead of adding to it, so the second jump is equally strong
      // while rising or falling: at -2 with doubleJumpSpeed 5 on still ground the change is 7.
      const V_t v{0, djs - mvVel.y + mvGroundVel.y, 0};
      mpLocoMotion->IncrVelChange(&v);
    }
    // The second arc's own time plus an allowance for the height the first jump gained, h =
    // js²/(2g), as sqrt(h/g). With js and g 9.8 and djs 4.9 that is 1.0 + 0.71 = 1.71.
    mfJumpFlightTime = 2.0f * djs / g + sqrtf((js * js / (2.0f * g)) / g);
    mfJumpTime = 0;
    mbDoubleJumped = 1;
    PlayAnim(MOVE_JUMPDOUBLE, mfJumpFlightTime, nullptr, nullptr);
    SetFlag(HI_DJEFFECT);
    PersonSim_SendWeapons(this, kMsgDoubleJump);
    if (mpDesc->voTagDoubleJump) PlayVOTag(mpDesc->voTagDoubleJump);
    doubled = true;
  }

  // The run intro hands over to the jump animation when its length is used up. The test on the
  // current move keeps this from replacing a double jump that started meanwhile.
  if (mnCurMove == MOVE_RUNINTRO && mfJumpIntroTime > 0) {
    mfJumpIntroTime -= mfFrameTime;
    if (mfJumpIntroTime <= 0) PlayAnim(MOVE_JUMP, mfJumpFlightTime, nullptr, nullptr);
  }

  // The person rises again, so the falling state starts over. Otherwise ground contact could end
  // the new jump at once.
  if (doubled) {
    mnJumpFalling = 0;
    mfJumpLastY = mvPos.y;
  } else if (!mnJumpFalling) {
    // Ground contact is ignored until the height has dropped once, so the ground being left is not
    // taken for a landing. The tests below begin on the next frame.
    if (mvPos.y - mfJumpLastY < 0) mnJumpFalling = 1;
    mfJumpLastY = mvPos.y;
  } else {
    if (mpLocoMotion && mpLocoMotion->IsHitGround() && !mbWebFlying) mnPendingMode = PM_LAND;
    // Runs after the ground test and overrides it. It also applies while web flying, when ground
    // contact alone does not end the jump.
    if (mfJumpTime >= mfJumpFlightTime) mnPendingMode = IsInAir() ? PM_AIR : PM_LAND;
  }
}

void PersonSim::ExitJump() {
  // A jump may cross a sector border: the agent's sector, ground plane and
  // walls follow the landing point.
  if (mnPlayer < 1 && mpOwner && mpOwner->IsZephyrType(AiNpc::ZEPHYR_TYPE))
    static_cast<AiNpc*>(mpOwner)->RefreshSector();
  // Time left here means the jump was cut short before StateJump could release the facing lock.
  if (mfNoSteerTime > 0) {
    mfNoSteerTime = 0;
    ClrFlag(LO_FACINGLOCK);
  }
  // The flag is set only when a double jump starts, so the weapons get the end message only after
  // a start message.
  if (TstFlag(HI_DJEFFECT)) {
    PersonSim_SendWeapons(this, kMsgDoubleJumpEnd);
    ClrFlag(HI_DJEFFECT);
  }
}

// ---- Air -------------------------------------------------------------------------------------------

void PersonSim::EnterAir() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  PlayAnim(MOVE_FALL, 0.0f, nullptr, nullptr);
  mfAirGroundTime = 0;
  mfAirStuckTime = 0;
  mbFallVOPlayed = 0;
}

void PersonSim::StateAir() {
  const float vy = mvVel.y;
  if (!mbWebFlying) {
    // The desc speeds are positive and vy is negative when falling. With limits 10 and 20, -12
    // plays the far fall and -25 the very far one, whose voice line comes once per stay in this
    // mode.
    if (vy < -mpDesc->fallVeryFarSpeed) {
      PlayAnim(MOVE_FALLVERYFAR, 0.0f, nullptr, nullptr);
      if (!mbFallVOPlayed) {
        if (mpDesc->voTagFall) PlayVOTag(mpDesc->voTagFall);
        mbFallVOPlayed = 1;
      }
    } else if (vy < -mpDesc->fallFarSpeed) {
      PlayAnim(MOVE_FALLFAR, 0.0f, nullptr, nullptr);
    } else {
      PlayAnim(MOVE_FALL, 0.0f, nullptr, nullptr);
    }
  }
  if (vy < mfFallSpeed) mfFallSpeed = vy;
  // Comes before the ground test so that a real hit overrides the idle mode the checks may ask
  // for.
  DoAirSafetyChecks();
  if (mpLocoMotion) {
    mpLocoMotion->CalcAirAcc(&mvMoveDir);
    if (mpLocoMotion->IsHitGround()) mnPendingMode = PM_LAND;
  }
  mfTargetLean = 0;
}

void PersonSim::ExitAir() {}

void PersonSim::DoAirSafetyChecks() {
  const float vy = mvVel.y;
  // Hanging still in the air, for instance wedged between walls: past 0.03 each such frame pushes
  // down by 5, and past 3 the fall is given up for idle, with LO_AIRSAFETY set until the next
  // EnterJump clears it.
  if (vy > -kStuckSpeed && vy < kStuckSpeed) {
    mfAirStuckTime += mfFrameTime;
    if (mfAirStuckTime > kStuckPushAfter) mvVel.y -= kStuckPush;
    if (mfAirStuckTime > kStuckGiveUp) {
      mnPendingMode = PM_IDLE;
      SetFlag(LO_AIRSAFETY);
      mfAirSafetyTime = 0;
    }
  }
  // Staying within 0.1 of the ground for more than 1.0 without a break lands the person even if no
  // hit is reported. This comes last, so it wins over giving up above.
  if (mvPos.y - mfGroundY > kNearGround) {
    mfAirGroundTime = 0;
  } else {
    mfAirGroundTime += mfFrameTime;
    if (mfAirGroundTime > kNearGroundLand) mnPendingMode = PM_LAND;
  }
}

// ---- Land ------------------------------------------------------------------------------------------

void PersonSim::EnterLand() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  if (!mbWebFlying) SetGrappleTarget(nullptr);  // the last web target may be chosen again
  ClearWallJumpVectorInfo();
  // Kinds: 0 plain, 1 walking, 2 running, 3 hard, 4 very hard, 5 from a glide. StateLand chooses
  // steering and early exit by them.
  mnLandKind = -1;
  if (mnPrevMode == PM_GLIDE) {
    mfLandTime = 0;
    mnLandKind = 5;
    PlayAnim(MOVE_GLIDELAND, 0.0f, LandAnimCB, this);
  } else {
    const float f = mfFallSpeed;
    bool veryHard = false;
    // The fall speed is negative and the limits positive. With hardSpeed 10 and veryHardSpeed 20,
    // -12 is hard and exactly -20 is already very hard. The times set here hold only until
    // LandAnimCB stores the animation's length.
    if (f > -mpDesc->hardSpeed) {
      mfLandTime = 0;
    } else if (f > -mpDesc->veryHardSpeed) {
      mfLandTime = 0;
      mnLandKind = 3;
    } else {
      mfLandTime = mpDesc->veryHardTime;
      mnLandKind = 4;
      veryHard = true;
    }
    int move;
    // Moving replaces a hard kind with walk or run, but veryHard stays set, so the damage, rumble
    // and voice line still follow.
    if (IsMoving()) {
      const float ratio = mpDesc->maxSpeed > 0 ? sqrtf(V_Dot(&mvMoveDir, &mvMoveDir)) / mpDesc->maxSpeed : 0.0f;
      const bool walk = ratio <= mpDesc->runFwdThreshold;
      mnLandKind = walk ? 1 : 2;
      move = walk ? MOVE_LANDWALK : MOVE_LANDRUN;
    } else if (mnLandKind == 3) {
      move = MOVE_LANDHARD;
    } else if (mnLandKind == 4) {
      move = MOVE_LANDVERYHARD;
    } else {
      mnLandKind = 0;
      move = MOVE_LAND;
    }
    PlayAnim(move, 0.0f, LandAnimCB, this);

    if (veryHard) {
      if (mpPlayerInput) mpPlayerInput->Rumble(0.2f, 0.75f);
      Damage(mpDesc->veryHardDamage, kDamageZone);
      if (mpDesc->voTagVeryHard) PlayVOTag(mpDesc->voTagVeryHard);
    }
    SurfacePropertiesComponent* ground = mpGroundSurface.Get();
    if (ground && mpDesc->footstepSounds && mpMaterialProperties) {
      const u32 sound = mpMaterialProperties->GetMaterialAttribute((int)ground->GetMaterialName(),
                                                                   (int)kAttrLandSound, fabsf(f));
      if (sound) HostGroundSurfaceUsed();  // its material chose the landing's sound
      PlaySoundAt(sound, &mvPos);
    }
    LandParticles(f);
  }
  // Cleared only after the sound and particles have used the speed, so the next landing starts
  // fresh.
  mfFallSpeed = 0;
  V_t v;
  // Removes the part of the velocity along the ground normal and keeps the slide: (3, -8, 0) on a
  // normal of (0, 1, 0) becomes (3, 0, 0). This needs a normal of unit length.
  V_AddVK(&v, &mvVel, &mvGroundNormal, -V_Dot(&mvVel, &mvGroundNormal));
  if (mpLocoMotion) mpLocoMotion->SetVelocity(&v);
}

void PersonSim::LandParticles(float speed) {
  SurfacePropertiesComponent* ground = mpGroundSurface.Get();
  if (!ground || !mpMaterialProperties) return;
  const u32 effect = mpMaterialProperties->GetMaterialAttribute((int)ground->GetMaterialName(),
                                                                (int)kAttrLandEffect, fabsf(speed));
  if (effect) HostGroundSurfaceUsed();  // its material chose the landing's effect
  PersonSim_MakeEffect(effect, &mMtx);
}

void PersonSim::LandAnimCB(Character*, void* person, SkelAnim* anim) {
  Self(person)->mfLandTime = PersonSim_AnimLength(anim);
}

void PersonSim::StateLand() {
  mfLandTime -= mfFrameTime;
  mfTargetLean = 0;
  const bool moving = IsMoving();
  const V_t none{0, 0, 0};
  // Walking and running landings keep steering and play to their end. The other kinds below pass
  // no direction, and all of them but the glide landing stop early when the person moves.
  if (mnLandKind == 1 || mnLandKind == 2) {
    if (mfLandTime > 0) {
      if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mvMoveDir);
    } else {
      mnPendingMode = moving ? PM_RUN : PM_IDLE;
      if (mnPendingMode == PM_IDLE && (u32)mnType == PERSON_TYPE_INTRORUN)
        PlayAnim(MOVE_RUNOUTRO, 0.0f, nullptr, nullptr);
    }
    return;
  }
  if (mfLandTime > 0) {
    if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&none);
    // Moving ends even the very hard landing at once.
    if (moving && mnLandKind != 5) mnPendingMode = PM_RUN;
  } else {
    mnPendingMode = moving ? PM_RUN : PM_IDLE;
  }
}

// Asked for on leaving the mode, not on touchdown, so it also comes when movement cuts the landing
// short.
void PersonSim::ExitLand() {
  if ((u32)mnType == PERSON_TYPE_SCRIPTED && DScriptMgr::HostHasFunction(kScriptLanded))  // a disc may leave it out
    HostScriptCall().Delayed(kScriptLanded);
}
