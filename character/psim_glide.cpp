// Glide (a slow forward glide steered by the stick, drifting in wind zones)
// and wall jump (sticking to a wall flown against, stalling there, then
// jumping off it or sliding down).

#include <cmath>

#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/componentcontainer.h"
#include "core/brixvect.h"
#include "gameplay/windzonecomponent.h"
#include "gfx/character.h"
#include "host/os.h"
#include "sound/soundmgr.h"

using Keystone::Sound::SoundMgr;

namespace {

// Runs two airborne modes as step machines: a glide whose drift is bent by the current wind zone,
// and a wall jump that holds at a wall before leaving it. DoGlide and DoWallJump check the current
// mode and switch; the Enter methods reset the steps and the State methods advance them frame by
// frame. To play a move, a State method stores the step to come and waits; the start callback then
// enters that step and loads the timer with the animation's length. Glide leaves by setting
// mnPendingMode, while the wall jump calls ExitState and EnterState itself.
constexpr float kGlideTurnAbove = 0.34f;
constexpr float kGlideForwardBelow = 0.17f;

enum {
  MOVE_WALLJUMPIN = 19,
  MOVE_WALLJUMPSTALL = 20,
  MOVE_WALLJUMPFALL = 22,
  MOVE_GLIDEIN = 84,
  MOVE_GLIDEFORWARD = 85,
  MOVE_GLIDELEFT = 86,
  MOVE_GLIDERIGHT = 87,
  MOVE_GLIDEOUT = 88,
};

// A full glide runs START, WAIT, IN, ON and, once stopped, STOP, WAIT, OUT. Both moves share WAIT;
// mnGlideNextStep tells which step the start callback leads to.
enum {
  GLIDE_START = 0,
  GLIDE_IN = 1,
  GLIDE_ON = 2,
  GLIDE_STOP = 3,
  GLIDE_OUT = 4,
  GLIDE_WAIT = 5,
};

PersonSim* Self(void* person) { return static_cast<PersonSim*>(person); }

// Views a matrix row as a vector without copying, so the result must not outlive m. Row 0 serves
// below as the side axis, row 2 as the facing.
const V_t* Row(const Mtx_t& m, int r) { return reinterpret_cast<const V_t*>(m.m[r]); }

// v scaled to the given length; zero stays zero.
void SetLength(V_t* v, float length) {
  const float l = sqrtf(V_Dot(v, v));
  if (l > 0) V_MulK(v, v, length / l);
}

}  // namespace

// ---- Glide -----------------------------------------------------------------------------------------

int PersonSim::DoGlide() {
  switch (mnMode) {
    case PM_GLIDE: return 1;
    case PM_AIR: SwitchMode(PM_GLIDE); return 1;
    case PM_JUMP:
      // A press inside the double-jump range is left to the double jump.
      if (mnJumpFalling && (mbDoubleJumped || !IsInDoubleJumpRange())) {
        SwitchMode(PM_GLIDE);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

void PersonSim::StopGlide() {
  // A next step of OUT means the out move has already been asked for; stopping again would ask for
  // it twice.
  if (mnGlideNextStep != GLIDE_OUT) mnGlideStep = GLIDE_STOP;
}

void PersonSim::EnterGlide() {
  // Zero also marks that no zone has pushed during this glide, which StateGlide tests before it
  // logs.
  mfGlideWindAccel = 0;
  mvGlideVel = V_t{0, 0, 0};
  mfGlideTimer = 0;
  mbGlideLocked = 0;
  mnGlideStep = GLIDE_START;
  mnGlideNextStep = GLIDE_START;
  mnGlideMove = MOVE_GLIDEIN;
  mfGlideForward = 0;
}

void PersonSim::GlideAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  p->mnGlideStep = p->mnGlideNextStep;
  p->mfGlideTimer = PersonSim_AnimLength(anim);
}

void PersonSim::StateGlide() {
  const float dt = mfFrameTime;
  if (mpWindZone) {
    V_t w;
    mpWindZone->GetDirection(&w);
    if (mfGlideWindAccel == 0 && mpWindZone->GetAcceleration() != 0) {
      // The first push of this glide.
      mpWindZone->HostActed();
      const ComponentContainer* zone = mpWindZone->GetParent();
      OSReport("PersonSim: %s %08x glides in wind zone %08x: pushed at %g a second along (%.2f, %.2f, %.2f) up to %g\n",
               IsPlayer() ? "player" : "person", (u32)mnName, (u32)(zone ? zone->GetName() : 0),
               (double)mpWindZone->GetAcceleration(), (double)w.x, (double)w.y, (double)w.z,
               (double)mpWindZone->GetMaxSpeed());
    }
    mfGlideWindAccel = mpWindZone->GetAcceleration();
    // Splits the drift into parts along and across the wind, which relies on w having unit length.
    // The first gains speed up to the zone's maximum, the second loses it at the same rate. With 2
    // along, 1 across, an acceleration of 5 and a frame of 0.1 s, they become 2.5 and 0.5. A drift
    // above the maximum is cut to it at once.
    const float a = V_Dot(&w, &mvGlideVel);
    V_t c;
    V_AddVK(&c, &mvGlideVel, &w, -a);
    const float along = fminf(a + mfGlideWindAccel * dt, mpWindZone->GetMaxSpeed());
    // Held at zero because a negative length would make SetLength reverse the cross drift.
    const float across = fmaxf(sqrtf(V_Dot(&c, &c)) - mfGlideWindAccel * dt, 0.0f);
    SetLength(&c, across);
    V_AddVK(&mvGlideVel, &c, &w, along);
  } else {
    // The drift fades at the last zone's rate.
    SetLength(&mvGlideVel, fmaxf(sqrtf(V_Dot(&mvGlideVel, &mvGlideVel)) - mfGlideWindAccel * dt, 0.0f));
  }

  LocoMotion* loco = mpLocoMotion;
  switch (mnGlideStep) {
    case GLIDE_IN:
      if (loco) loco->CalcGlideAcc(&mvGlideVel);
      mfGlideTimer -= dt;
      // Both steps become ON because the callback copies mnGlideNextStep back: with IN left there,
      // the next move to start would return the glide to IN.
      if (mfGlideTimer <= 0) mnGlideStep = mnGlideNextStep = GLIDE_ON;
      break;
    case GLIDE_ON:
      if (loco) loco->CalcGlideAcc(&mvGlideVel);
      // A move already playing is refused by the model and keeps playing.
      PlayAnim(mnGlideMove, 0.0f, GlideAnimCB, this);
      break;
    case GLIDE_STOP:
      if (loco) loco->CalcAirAcc(&mvMoveDir);
      // The steps are set first: a model may start the move (and call back)
      // at once.
      mnGlideStep = GLIDE_WAIT;
      mnGlideNextStep = GLIDE_OUT;
      if (!PlayAnim(MOVE_GLIDEOUT, 0.0f, GlideAnimCB, this)) mnPendingMode = PM_AIR;
      break;
    case GLIDE_OUT:
      if (loco) loco->CalcAirAcc(&mvMoveDir);
      mfGlideTimer -= dt;
      if (mfGlideTimer <= 0) mnPendingMode = PM_AIR;
      break;
    case GLIDE_WAIT: break;
    default:
      if (loco) loco->CalcGlideAcc(&mvGlideVel);
      mnGlideStep = GLIDE_WAIT;
      mnGlideNextStep = GLIDE_IN;
      if (!PlayAnim(MOVE_GLIDEIN, 0.0f, GlideAnimCB, this)) mnPendingMode = PM_AIR;
      break;
  }
  // Tested last, so a landing replaces a PM_AIR set by a step above in the same frame.
  if (!IsInAir()) mnPendingMode = PM_LAND;
}

void PersonSim::ExitGlide() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

// Turns the wanted direction into a change of angle, a move and a forward amount. The turn is
// scaled by the frame time, so it counts on one call a frame. While locked, angle and move stay as
// they are.
void PersonSim::SetGlideDirection(const V_t* dir) {
  if (mbGlideLocked) {
    mfGlideForward = 0;
    return;
  }
  mfTargetLean = 0;
  const float turn = mpDesc->glideTurnSpeed * mfFrameTime;
  const float s = V_Dot(dir, Row(mVisualMtx, 0));
  // Between the two limits neither branch runs: the last move stays and the angle holds, so a
  // stick trembling near one limit does not flip between moves. At 0.25 after a left turn, the
  // left move goes on without turning further.
  if (fabsf(s) > kGlideTurnAbove) {
    if (s > 0) {
      mnGlideMove = MOVE_GLIDELEFT;
      mfAngle -= turn;
    } else {
      mnGlideMove = MOVE_GLIDERIGHT;
      mfAngle += turn;
    }
  } else if (fabsf(s) < kGlideForwardBelow) {
    mnGlideMove = MOVE_GLIDEFORWARD;
  }
  // With a unit facing, a full stick ahead gives 0.5 * 1 * 2 = 1, sideways 0.5 and straight back
  // 0. Half a stick ahead gives 0.5 * 0.5 * 1.5 = 0.375, since the stick's length counts twice.
  mfGlideForward = 0.5f * sqrtf(V_Dot(dir, dir)) * (1.0f + V_Dot(dir, Row(mVisualMtx, 2)));
}

// ---- Wall jump -------------------------------------------------------------------------------------

int PersonSim::DoWallJump(const V_t* normal) {
  if (!normal) return 0;
  // The exact comparison refuses the wall last stuck to, and also a different wall with the very
  // same normal.
  if (normal->x == mvLastWallNormal.x && normal->y == mvLastWallNormal.y && normal->z == mvLastWallNormal.z) return 0;
  if (mnMode != PM_AIR && mnMode != PM_JUMP) return 0;
  if (sqrtf(mvVel.x * mvVel.x + mvVel.z * mvVel.z) < mpDesc->wallJumpLeavingSpeedLimit) return 0;
  // Compares a cosine, not an angle: head-on gives 1 and 60 degrees off gives 0.5, so a higher
  // limit is stricter.
  if (-V_Dot(normal, Row(mVisualMtx, 2)) < mpDesc->maxWallJumpAngle) return 0;
  ExitState();
  // Must be set before EnterState, as EnterWallJump reads the normal to turn the person.
  mvWallNormal = mvLastWallNormal = *normal;
  EnterState(PM_WALLJUMP);
  return 1;
}

void PersonSim::EnterWallJump() {
  mnWallJumpStep = 100;
  mfWallJumpTimer = 0;
  if (mpLocoMotion) {
    const V_t d = *mpLocoMotion->GetDirection();
    // The person turns to the wall.
    mfAngle = V_Dot(&d, &mvWallNormal) > 0 ? atan2f(-d.z, -d.x) : atan2f(d.z, d.x);
  }
  // A request made before this contact does not count; one made during the in move is kept until
  // step 210 reads it.
  mbWallJumpGo = 0;
  if (mpDesc->wallJumpSound && SoundMgr::Get()) SoundMgr::Get()->Play((int)mpDesc->wallJumpSound);
}

void PersonSim::WallJumpAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  p->mnWallJumpStep = p->mnWallJumpNextStep;
  p->mfWallJumpTimer = PersonSim_AnimLength(anim);
}

void PersonSim::StateWallJump() {
  mfWallJumpTimer -= mfFrameTime;
  LocoMotion* loco = mpLocoMotion;
  // Waits (101) for the move's start callback, which sets the next step.
  auto play = [&](int move, int next) {
    mnWallJumpNextStep = (s16)next;
    mnWallJumpStep = 101;
    // On refusal the timer is not reloaded. It has already run below zero, so step 200 or 500 ends
    // on its next frame.
    if (!PlayAnim(move, 0.0f, WallJumpAnimCB, this)) mnWallJumpStep = (s16)next;
  };
  auto faceAway = [&] {
    mfAngle = atan2f(mvWallNormal.z, mvWallNormal.x);
    mnWallJumpStep = 400;
  };
  switch (mnWallJumpStep) {
    case 100:
      if (loco) loco->ClearVelocity();
      play(MOVE_WALLJUMPIN, 200);
      break;
    case 200:
      if (loco) loco->ClearVelocity();
      if (mfWallJumpTimer < 0) mnWallJumpStep = 210;
      break;
    case 210:
      if (loco) loco->ClearVelocity();
      if (mbWallJumpGo) {
        faceAway();
      } else {
        mfWallStallTime = 0;
        play(MOVE_WALLJUMPSTALL, 300);
      }
      break;
    case 300:
      // Counts in step 300 alone, so waiting for the stall move to start does not shorten the
      // stall.
      mfWallStallTime += mfFrameTime;
      if (loco) loco->ClearVelocity();
      if (mbWallJumpGo) {
        faceAway();
      } else if (mfWallStallTime >= mpDesc->wallJumpStallTime) {
        SetFlag(LO_FACINGLOCK);
        if (loco) loco->IncrVelChange(&mvWallNormal);  // a push of unit speed away from the wall
        play(MOVE_WALLJUMPFALL, 500);
      }
      break;
    case 400:
      mvVel = V_t{0, 0, 0};
      SetFlag(LO_FACINGLOCK);
      // ExitState runs ExitWallJump, which clears the velocity. The impulse is filled in after
      // that and before EnterState, so that it is in place when the jump begins.
      ExitState();
      mfJumpImpulseScale = mpDesc->wallJumpHorizontalSpeed;
      mfJumpImpulseY = mpDesc->wallJumpVerticalSpeed;
      mvJumpImpulse = mvWallNormal;
      mfNoSteerTime = mpDesc->wallJumpFreezeTime;
      EnterState(PM_JUMP);
      break;
    case 500:
      // The current velocity is the wanted one.
      if (loco) loco->CalcAirAcc(&mvVel);
      if (mfWallJumpTimer < 0) {
        ClrFlag(LO_FACINGLOCK);
        ExitState();
        EnterState(PM_AIR);
      }
      break;
    default: break;  // 101: waiting for the start callback
  }
}

void PersonSim::ExitWallJump() {
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}
