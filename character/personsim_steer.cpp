// PersonSim steering and requested actions (see personsim.h): each
// operation decides from the current mode whether it is allowed, then
// stores a request for the modes or switches the mode at once.

#include <cmath>

#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/componentcontainer.h"
#include "core/brixvect.h"
#include "gameplay/interactcomponent.h"
#include "gfx/character.h"

namespace {

// Turns steering input and action requests into a person's mode and the fields the modes read. The
// steering, jump, interaction and user-animation calls compare mnMode with a list of modes, then
// refuse, store a request, or change the mode at once. SetMoveDirection hands the ground modes to
// HostGroundMove, which fills mvMoveDir, mnMoveClass and mfTargetLean together; other modes store
// the vector with less work. Calls that start an animation or interaction fill its fields before
// the switch, so the new mode starts with them complete.
bool InModes(int mode, std::initializer_list<int> modes) {
  for (int m : modes)
    if (m == mode) return true;
  return false;
}

}  // namespace

// The move class, wanted move and lean from v as the ground modes take it.
void PersonSim::HostGroundMove(const V_t* v) {
  const PersonSimDesc* d = mpDesc;
  V_t move = *v;
  if (TstFlag(HI_SMOOTHTURN) && mpLocoMotion) {
    V_t dir = *mpLocoMotion->GetDirection();
    V_t n = *v;
    float len = V_Norm(&n);
    float c = V_Dot(&n, &dir);
    float k = c;
    // Within about 72 degrees of the motion the full length is kept along dir: at 60 degrees c is
    // 0.5 and k becomes 1. Between -0.3 and 0.3 the move shrinks to its share along dir and
    // mnMoveClass keeps its last value, so a sideways push does not flip it back and forth.
    if (c > 0.3f) {
      mnMoveClass = 0;
      k = 1;
    } else if (c < -0.3f) {
      mnMoveClass = 1;
      k = -1;
    }
    V_MulK(&move, &dir, k * len);
  } else if (TstFlag(LO_STRAFECLASS)) {
    V_t u = mvMoveDir;
    V_Norm(&u);
    V_t f{cosf(mfAngle), 0, sinf(mfAngle)};
    // Facing turns from +x towards +z. At mfAngle 0, f is (1,0,0) and side is (0,0,1), so a move
    // along +z gets class 3 and one along -z class 2.
    V_t side{-sinf(mfAngle), 0, cosf(mfAngle)};
    float uf = V_Dot(&u, &f);
    if (uf >= d->strafeAngleCos) {
      mnMoveClass = 0;
    } else if (uf <= -d->strafeAngleCos) {
      mnMoveClass = 1;
    } else {
      mnMoveClass = V_Dot(&u, &side) <= 0 ? 2 : 3;
    }
  } else {
    mnMoveClass = 0;
  }
  V_t right{mMtx.m[0][0], mMtx.m[0][1], mMtx.m[0][2]};
  V_t up{mMtx.m[1][0], mMtx.m[1][1], mMtx.m[1][2]};
  V_t fwdRow{mMtx.m[2][0], mMtx.m[2][1], mMtx.m[2][2]};
  float fw = V_Dot(&move, &fwdRow), sd = V_Dot(&move, &right), upc = V_Dot(&move, &up);
  float b = fw < 0 ? d->bwdFactor : 1.0f;
  // The factors weigh squares, so a factor of 0.25 halves the speed: a straight backward move of
  // length 1 with bwdFactor 0.25 gives s = 0.5.
  float s = sqrtf(upc * upc + b * fw * fw + d->strafeFactor * sd * sd);
  V_SetLength(&mvMoveDir, &move, s * d->maxSpeed * mfSpeedFactor);
  if (V_isZero(&move)) V_Set(&mvMoveDir, 0, 0, 0);
  // Without analog speed the length snaps to standing, walking or full speed. With maxSpeed 5 and
  // runFwdThreshold 0.5, a length of 2 becomes walkSpeed and 2.5 becomes maxSpeed; mfSpeedFactor
  // only affects which step is chosen.
  if (!d->analogMoveSpd) {
    float n = V_Length(&mvMoveDir);
    if (n < 0.3f) {
      V_Set(&mvMoveDir, 0, 0, 0);
    } else if (n < d->runFwdThreshold * d->maxSpeed) {
      V_SetLength(&mvMoveDir, &mvMoveDir, d->walkSpeed);
    } else {
      V_SetLength(&mvMoveDir, &mvMoveDir, d->maxSpeed);
    }
  }
  if (mnMoveClass == 2 || mnMoveClass == 3 || mnMode == PM_PUSHBOXFREEFORM || V_isZero(&mvMoveDir)) {
    mfTargetLean = 0;
  } else {
    V_t n = mvMoveDir;
    V_Norm(&n);
    mfTargetLean = V_Dot(&n, &right);
    // Forward moves take the opposite sign to the sideways part: on level ground, 45 degrees
    // towards right gives about -0.71, the same slant backwards +0.71.
    if (fw >= 0) mfTargetLean = -mfTargetLean;
  }
}

// Returns 1 when the move is taken and 0 when refused. While mfNoSteerTime runs, the stored move
// is left as it is; a refusal by mode clears it.
int PersonSim::SetMoveDirection(const V_t* v) {
  if (mfNoSteerTime > 0) return 0;
  if (mnMode == PM_ALERT) {
    // Host: a move that would take the person out of idle ends the alert
    // and is taken as from idle; anything less leaves the move zero.
    const int moveClass = mnMoveClass;
    HostGroundMove(v);
    if (IsMoving()) {
      HostEndAlertForRequest();
      return 1;
    }
    // The trial call above overwrote these, so the class is put back and the rest zeroed.
    mnMoveClass = moveClass;
    V_Set(&mvMoveDir, 0, 0, 0);
    mfTargetLean = 0;
    return 0;
  }
  const PersonSimDesc* d = mpDesc;
  if (InModes(mnMode, {PM_IDLE, PM_RUN, PM_LAND, PM_USERANIM, PM_PUSHBOXFREEFORM, PM_STUNNED, PM_WEBSHOT, PM_BLOCK})) {
    HostGroundMove(v);
    return 1;
  }
  if (InModes(mnMode, {PM_AIR, PM_JUMP, PM_LADDER})) {
    mfTargetLean = 0;
    V_MulK(&mvMoveDir, v, d->maxSpeed);
    return 1;
  }
  if (mnMode == PM_GLIDE) {
    SetGlideDirection(v);
    return 1;
  }
  if (mnMode == PM_LEDGE) {
    mfTargetLean = 0;
    if (mnAbilities & 0x400) {
      mvMoveDir = *v;
      return 1;
    }
    V_Set(&mvMoveDir, 0, 0, 0);
    return 0;
  }
  if (mnMode == PM_THROW || mnMode == PM_ATTACK) {
    mvMoveDir = *v;
    return 1;
  }
  V_Set(&mvMoveDir, 0, 0, 0);
  mfTargetLean = 0;
  return 0;
}

void PersonSim::SetAngle(float angle, int useMotion) {
  if (TstFlag(LO_FACINGLOCK)) return;
  // Keeps the angle as asked, before the motion below may replace it.
  mfAimAngle = angle;
  if (TstFlag(HI_SMOOTHTURN) && useMotion && mpLocoMotion) {
    const V_t* dir = mpLocoMotion->GetDirection();
    float m = atan2f(dir->z, dir->x);
    // Facing stays on the line of motion: ahead if the asked angle is under 90 degrees from it,
    // otherwise straight back. With motion at 0, asking for 1 gives 0 and asking for 2 gives half
    // a turn.
    angle = fabsf(PersonSim_WrapPi(angle - m)) < PERSON_PI / 2 ? m : PersonSim_WrapPi(m - PERSON_PI);
  }
  if (mnMode == PM_IDLE || mnMode == PM_FIRSTPERSON) {
    // Receives the facing held until now, not the new one.
    mfTurnTarget = mfAngle;
    mfAngle = angle;
  } else if (InModes(mnMode, {PM_RUN, PM_AIR, PM_JUMP, PM_GLIDE, PM_LAND, PM_DEAD, PM_ALERT, PM_THROW, PM_ATTACK,
                              PM_CUTSCENE, PM_LADDER, PM_WEBSHOT})) {
    mfAngle = angle;
  }
}

int PersonSim::DoJump() {
  if (mnSubState == SUBSTATE_BLOCK) return 0;
  // Called before the mode is tested, because PM_ALERT is in neither test below.
  HostEndAlertForRequest();
  if (InModes(mnMode, {PM_IDLE, PM_RUN, PM_LAND, PM_USERANIM, PM_LEDGE, PM_LADDER})) {
    if (!HostModeHasState(PM_JUMP)) return 0;
    SwitchMode(PM_JUMP);
    return 1;
  }
  if (mnMode == PM_JUMP) {
    // A jump asked for in mid-jump only raises a flag; the mode stays.
    mbDoubleJumpRequest = 1;
    return 1;
  }
  return 0;
}

int PersonSim::UseInteractComponent(InteractComponent* ic, int arg) {
  if (!ic) return 0;
  HostEndAlertForRequest();
  if (InModes(mnMode, {PM_IDLE, PM_RUN, PM_USERANIM})) {
    // A looping interaction needs its mode; it is refused before activation.
    if (ic->GetLoopAnim() != 0 && !HostModeHasState(PM_INTERACT)) return 0;
    if (!ic->Activate(arg, this)) return 0;
    if (ic->GetLoopAnim() == 0) return 1;
    // The old mode is left before the interaction fields change and the new one entered after the
    // last is set, so EnterState finds them complete.
    ExitState();
    mnInteractInAnim = ic->GetInAnim();
    mnInteractLoopAnim = ic->GetLoopAnim();
    mnInteractOutAnim = ic->GetOutAnim();
    mnInteractLoops = ic->GetLoopCount();
    mbInteractLoopForever = ic->GetLoopCount() == -1 ? 1 : 0;
    V_t pos, dir;
    ic->GetAnimPos(&pos, &dir);
    if (ic->GetFlags() & InteractComponent::FLAG_NOWALK) {
      V_t to;
      V_SubV(&to, &pos, &mvPos);
      // Faces from the person to the animation spot instead of along its direction: a spot
      // straight along +z gives a quarter turn.
      mfInteractFacing = atan2f(to.z, to.x);
    } else {
      mfInteractFacing = atan2f(dir.z, dir.x);
    }
    mpInteract.Set(ic);
    EnterState(PM_INTERACT);
    return 1;
  }
  if (mnMode == PM_INTERACT) {
    // Using a component again while interacting returns 0 either way; a refused activation ends
    // the endless looping.
    if (!ic->Activate(arg, this)) mbInteractLoopForever = 0;
  }
  return 0;
}

void PersonSim::EndInteractComponent() {
  if (mnMode == PM_INTERACT) mbInteractLoopForever = 0;
}

void PersonSim::PlayRandomIdleAnim() {
  if (!mpCharacter || !HostModeHasState(PM_USERANIM)) return;
  if (InModes(mnMode, {PM_AIR, PM_INTERACT, PM_KNOCKBACK, PM_USERANIM, PM_DEAD, PM_PUSHBOXFREEFORM, PM_LEDGE,
                       PM_STUNNED, PM_CUTSCENE}))
    return;
  // A model whose table holds no random idle keeps its idle (animation 0
  // would be asked of the stream and never come).
  const int anim = mpCharacter->GetAnimFromTable(41, mnMood);
  if (!anim) return;
  mnUserAnim = anim;
  mnUserInAnim = mnUserOutAnim = 0;
  mHostUserAnims.n = 0;
  if (gHostNamesRecording)  // the table's row's
    mHostUserAnims.Keep((u32)anim, HostNames_PlaceAt(HOSTNAMES_FIELD, "animtable", "set.anim", 0, 0), "animation");
  mnUserLoops = 1;
  mfUserBlend = 5.0f;
  SwitchMode(PM_USERANIM);
}

int PersonSim::PlayUserAnim(int anim, int inAnim, int outAnim, int loops, int restart, float blend) {
  if (InModes(mnMode,
              {PM_AIR, PM_INTERACT, PM_KNOCKBACK, PM_DEAD, PM_PUSHBOXFREEFORM, PM_LEDGE, PM_STUNNED, PM_CUTSCENE}))
    return 0;
  // A running user animation is replaced only when restart is set.
  if (mnMode == PM_USERANIM && !restart) return 0;
  if (!HostModeHasState(PM_USERANIM)) return 0;
  mnUserAnim = anim;
  mnUserInAnim = inAnim;
  mnUserOutAnim = outAnim;
  mHostUserAnims.n = 0;
  if (gHostNamesRecording)
    for (const int name : {anim, inAnim, outAnim}) mHostUserAnims.KeepFromCall((u32)name, "animation");
  mnUserLoops = loops;
  mfUserBlend = blend;
  SwitchMode(PM_USERANIM);
  return 1;
}

int PersonSim::CancelUserAnim() {
  if (mnMode != PM_USERANIM) return 0;
  // With HI_BLENDANIM set no stop is requested, yet the call still returns 1.
  if (!TstFlag(HI_BLENDANIM)) mbUserStop = 1;
  return 1;
}

void PersonSim::SetCutsceneMode(int on) {
  if (on) {
    if (!HostModeHasState(PM_CUTSCENE)) return;
    SwitchMode(PM_CUTSCENE);
    SetFlag(HI_CUTSCENE);
  } else {
    // Goes to idle whatever mode came before; nothing is restored.
    SwitchMode(PM_IDLE);
    ClrFlag(HI_CUTSCENE);
  }
}

int PersonSim::PlayAnim(int anim, float blend, void (*cb)(Character*, void*, SkelAnim*), void* user) {
  if (!mpCharacter) return 0;
  int started = mpCharacter->PlayAnim(anim, mnMood, blend, cb, user);
  // mnCurMove changes only when the model reports the animation as started.
  if (started) mnCurMove = anim;
  return started;
}

int PersonSim::PlayMaskOverrideAnim(int anim, CharacterBlendMaskDesc* mask, void (*cb)(Character*, void*, SkelAnim*),
                                    void* user) {
  if (!mpCharacter) return 0;
  mpCharacter->PlayMaskOverrideAnim(anim, mnMood, mask, cb, user);
  return 1;
}

void PersonSim::SetDontRender(int on) {
  SetFlag(HI_DONTRENDER, on);
  if (mapWeapons[WEAPON_RIGHTHAND]) mapWeapons[WEAPON_RIGHTHAND]->EnableRendering(!on);
  for (int i = 0; i < mnAttached; i++)
    if (maAttached[i].container) maAttached[i].container->EnableRendering(!on);
}

void PersonSim::SetAlpha(float a) {
  if (mpCharacter) mpCharacter->SetAlpha(a);
}

float PersonSim::GetAlpha() const { return mpCharacter ? mpCharacter->GetAlpha() : 1.0f; }
