// Ground modes: idle, spawn, run, alert and cut-scene, with the conventions
// every mode shares: a move is an index into the model's animation table,
// a start callback sets its mode's timer to the animation's length, angles
// are wrapped in one step.

#include <cmath>

#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "core/brixvect.h"
#include "core/streamunittypes.h"
#include "gfx/character.h"
#include "gfx/cs_skelanim.h"

namespace {

constexpr float kTurnAnimRate = 0.785398f;  // idle turn limit per second without smooth turning
constexpr u32 kNoSpawnEffect = 0x54C8246D;  // the "none" effect name
constexpr u32 kNoteSpawnVulnerable = 0x200000;
constexpr int kMsgRunStarted = (int)0x540A986B;
constexpr int kMsgRunEnded = (int)0xD48AEBE0;

enum {
  MOVE_IDLE = 1,
  MOVE_SPAWN = 2,
  MOVE_TURNLEFT = 3,
  MOVE_TURNRIGHT = 4,
  MOVE_WALKFWD = 5,
  MOVE_RUNFWD = 9,
  MOVE_RUNINTRO = 13,
  MOVE_RUNOUTRO = 14,
  MOVE_ALERTIN = 37,
  MOVE_ALERT = 38,
  MOVE_ALERTOUT = 39,
};

PersonSim* Self(void* person) { return static_cast<PersonSim*>(person); }

// The turn check of a against b: 3 "turnleft" or 4 "turnright" when the two
// facings differ by more than limit, else 0.
int TurnCheck(float a, float b, float limit) {
  if (fabsf(PersonSim_Wrap2Pi(b) - PersonSim_Wrap2Pi(a)) <= limit) return 0;
  return PersonSim_TurnDelta(a - b) >= 0 ? MOVE_TURNRIGHT : MOVE_TURNLEFT;
}

void Send(ComponentContainer* c, int msg) {
  if (c) c->SendMsg(msg, 0);
}

// The alert's effects, a bit each in mnHostAlertStopped.
enum { kAlertBody = 1, kAlertEyeCenter = 2, kAlertEyeLeft = 4, kAlertEyeRight = 8 };

}  // namespace

float PersonSim_WrapPi(float a) {
  if (a > PERSON_PI) return a - PERSON_TWOPI;
  if (a < -PERSON_PI) return a + PERSON_TWOPI;
  return a;
}

float PersonSim_Wrap2Pi(float a) {
  if (a < 0) return a + PERSON_TWOPI;
  if (a > PERSON_TWOPI) return a - PERSON_TWOPI;
  return a;
}

float PersonSim_TurnDelta(float d) {
  if (fabsf(d) > PERSON_PI) return (d >= 0 ? 1.0f : -1.0f) * (fabsf(d) - PERSON_TWOPI);
  return d;
}

void PersonSim_MakeEffect(u32 archetype, const Mtx_t* at) {
  if (!archetype) return;
  if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(at, (int)archetype, 1, 0, 0, nullptr)) c->Release();
}

void PersonSim_MakeInstanceEffect(u32 romInstance, const Mtx_t* at) {
  if (!romInstance) return;
  if (RomInstanceStr* rom = RomInstanceStr::Create(romInstance, 0, 0)) {
    if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(at, rom, 1, 0, nullptr)) c->Release();
    rom->Delete(0);
  }
}

float PersonSim_AnimLength(const SkelAnim* anim) { return anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f; }

void PersonSim::TurnToward(float target) { mfAngle += 5.0f * mfFrameTime * PersonSim_TurnDelta(target - mfAngle); }

bool PersonSim::IsMoving() const { return V_Dot(&mvMoveDir, &mvMoveDir) >= 0.09f; }

// ---- Idle ------------------------------------------------------------------------------------------

void PersonSim::EnterIdle() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
}

int PersonSim::IdleMove() const {
  if (!TstFlag(LO_TURNANIMS)) return MOVE_IDLE;
  int turn = 0;
  const float limit = mpDesc->turnSpeed * mfFrameTime;
  if (!TstFlag(HI_SMOOTHTURN)) {
    turn = TurnCheck(mfAngle, mfTurnTarget, kTurnAnimRate * mfFrameTime);
  } else if (mnPlayer < 1) {
    if (!TstFlag(HI_FACEAIM)) {
      turn = TurnCheck(mfAngle, mfVisualAngle, limit);
    } else {
      turn = PersonSim_TurnDelta(mfAimAngle - mfVisualAngle) >= 0 ? MOVE_TURNRIGHT : MOVE_TURNLEFT;
    }
  } else {
    turn = TurnCheck(TstFlag(HI_FACEAIM) ? mfAimAngle : mfAngle, mfVisualAngle, limit);
  }
  return turn ? turn : MOVE_IDLE;
}

void PersonSim::StateIdle() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mfTargetLean = 0;
  mfFallSpeed = 0;
  PlayAnim(IdleMove(), 0.0f, nullptr, nullptr);
  if (IsInAir()) {
    mnPendingMode = PM_AIR;
  } else if (mbHostAlertAfterSpawn) {
    mnPendingMode = PM_ALERT;
  } else if (IsMoving()) {
    mnPendingMode = PM_RUN;
  }
  mbHostAlertAfterSpawn = 0;
  ClrFlag(HI_STANDJUMP);
}

// ---- Spawn -----------------------------------------------------------------------------------------

void PersonSim::EnterSpawn() {
  mfTurnTarget = PersonSim_WrapPi(mfAngle);
  mnSpawnStep = 100;
  PlayAnim(MOVE_SPAWN, 0.0f, SpawnAnimCB, this);
  const u32 effect = mpDesc->spawnEffect;
  if (effect != kNoSpawnEffect) PersonSim_MakeInstanceEffect(effect, &mMtx);
  SetFlag(HI_IMMUNE);
  if (mpDesc->isSpawnWithAlpha && mpCharacter) mpCharacter->SetAlpha(0.0f);
}

void PersonSim::SpawnAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  const float length = PersonSim_AnimLength(anim);
  p->mnSpawnStep = 200;
  p->mfSpawnTimer = length;
  // An empty animation fades in at once rather than dividing by zero.
  p->mfSpawnFadeRate = length > 0 ? 1.0f / length : 0.0f;
}

void PersonSim::StateSpawn() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mfTargetLean = 0;
  mfFallSpeed = 0;
  mfSpawnTimer -= mfFrameTime;
  if (mnSpawnStep != 200) return;
  if (GetAnimationNotes() & kNoteSpawnVulnerable) ClrFlag(HI_IMMUNE);
  if (mpDesc->isSpawnWithAlpha) SetAlpha(1.0f - mfSpawnTimer * mfSpawnFadeRate);
  if (mfSpawnTimer <= 0) mnPendingMode = PM_IDLE;
}

void PersonSim::ExitSpawn() {
  if (mpDesc->isSpawnWithAlpha && mpCharacter) mpCharacter->SetAlpha(1.0f);
  ClrFlag(HI_IMMUNE);
  // The spawn's own end (to idle) is followed by the alert; any other way
  // out of the spawn is not.
  mbHostAlertAfterSpawn = !IsPlayer() && mfSpawnTimer <= 0 && mnSpawnStep == 200;
}

// ---- Run -------------------------------------------------------------------------------------------

bool PersonSim::IsIntroRun() const { return (u32)mnType == PERSON_TYPE_INTRORUN; }

float PersonSim::RunThreshold() const {
  float f = 0;
  // The forward class reads the backward threshold and the backward class
  // the forward one: stored data is tuned to that.
  switch (mnMoveClass) {
    case 0: f = mpDesc->runBwdThreshold; break;
    case 1: f = mpDesc->runFwdThreshold; break;
    case 2:
    case 3: f = mpDesc->runStrafeThreshold; break;
    default: break;
  }
  return mpDesc->maxSpeed * mfSpeedFactor * f;
}

void PersonSim::EnterRun() {
  mnRunStep = 0;
  mnRunType = mnType;
  if (!IsIntroRun()) Send(mpContainer, kMsgRunStarted);
}

void PersonSim::ExitRun() {
  if (!IsIntroRun()) Send(mpContainer, kMsgRunEnded);
}

void PersonSim::EnterRunAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  p->mnRunStep = 1;
  p->mfRunTimer = PersonSim_AnimLength(anim);
  if (p->IsIntroRun()) Send(p->mpContainer, kMsgRunStarted);
}

void PersonSim::ExitRunAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  p->mnRunStep = 5;
  p->mfRunTimer = PersonSim_AnimLength(anim);
  if (p->IsIntroRun()) Send(p->mpContainer, kMsgRunEnded);
}

// Plays the walk (base 5) or run (base 9) move of the move class; the side
// classes lean no more.
void PersonSim::PlayClassMove(int base) {
  int offset = 0;
  if (mnMoveClass >= 1 && mnMoveClass <= 3) offset = mnMoveClass;
  if (offset >= 2) mfTargetLean = 0;
  PlayAnim(base + offset, 0.0f, nullptr, nullptr);
}

void PersonSim::StateRun() {
  if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mvMoveDir);
  V_t rel;
  V_SubV(&rel, &mvVel, &mvGroundVel);
  const float r2 = V_Dot(&rel, &rel);
  const float s = RunThreshold();
  const bool fast = r2 >= s * s;
  const bool going = r2 >= 0.09f;
  const bool typeChanged = mnRunType != mnType;
  switch (mnRunStep) {
    case 0:
      if (fast) {
        if (IsIntroRun()) {
          // The step is set first: a model may start the move (and call
          // back) at once.
          mnRunStep = 7;
          PlayAnim(MOVE_RUNINTRO, 0.0f, EnterRunAnimCB, this);
        } else {
          mnRunStep = 3;
        }
      } else {
        mnRunStep = going ? 2 : 6;
      }
      break;
    case 1:
      mfRunTimer -= mfFrameTime;
      if (mfRunTimer <= 0) mnRunStep = fast ? 3 : 4;
      break;
    case 2:
      PlayClassMove(MOVE_WALKFWD);
      if (fast) {
        mnRunStep = 0;
      } else if (!going) {
        mnRunStep = 6;
      }
      if (typeChanged) mnRunStep = 0;
      break;
    case 3:
      PlayClassMove(MOVE_RUNFWD);
      if (!fast) mnRunStep = 4;
      if (typeChanged) mnRunStep = 0;
      break;
    case 4:
      if (IsIntroRun()) {
        mnRunStep = 7;
        PlayAnim(MOVE_RUNOUTRO, 0.0f, ExitRunAnimCB, this);
      } else {
        mnRunStep = going ? 0 : 6;
      }
      break;
    case 5:
      mfRunTimer -= mfFrameTime;
      if (mfRunTimer <= 0) mnRunStep = going ? 2 : 6;
      if (fast) mnRunStep = 0;
      break;
    case 6:
      PlayAnim(MOVE_IDLE, 0.0f, nullptr, nullptr);
      if (going) mnRunStep = 0;
      if (!IsMoving()) mnPendingMode = PM_IDLE;
      break;
    default: break;  // 7: waiting for a start callback
  }
  mfFallSpeed = 0;
  mnRunType = mnType;
  if (IsInAir()) mnPendingMode = PM_AIR;
  ClrFlag(HI_STANDJUMP);
}

// ---- Alert -----------------------------------------------------------------------------------------

void PersonSim::EnterAlert() {
  mnAlertStep = 0;
  mbAlertEnd = 0;
  mfAlertTimer = 0;
  mnHostAlertStopped = 0;
}

// Sends "stop" or "start" to the alert's effects in `which` (body, left
// eye, right eye, centre eye, as step 202 orders them) and keeps
// mnHostAlertStopped in step.
void PersonSim::HostSendAlertEffects(int which, int msg) {
  const struct {
    int bit;
    ComponentContainer* effect;
  } effects[] = {{kAlertBody, mpBodyEffect},
                 {kAlertEyeLeft, mpEyeLeftEffect},
                 {kAlertEyeRight, mpEyeRightEffect},
                 {kAlertEyeCenter, mpEyeCenterEffect}};
  for (const auto& e : effects)
    if (which & e.bit) Send(e.effect, msg);
  if (msg == PERSON_MSG_STOP)
    mnHostAlertStopped |= which;
  else
    mnHostAlertStopped &= ~which;
}

void PersonSim::HostEndAlertForRequest() {
  if (mnMode == PM_ALERT) SwitchMode(PM_IDLE);
}

// Every way out of the alert passes here (a request, a knockdown, a user
// animation, a cut-scene, a forced idle, death, a model change): the
// effects that step 2 stopped and step 202 has not yet started again are
// started, once each, as steps 200-202 would. A person being destroyed
// releases its effects next: nothing is started on them.
void PersonSim::ExitAlert() {
  if (!TstFlag(HI_DESTROYING)) HostSendAlertEffects(mnHostAlertStopped, PERSON_MSG_START);
}

void PersonSim::AlertAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  p->mnAlertStep++;
  p->mfAlertTimer = PersonSim_AnimLength(anim);
}

// Moves to wait (step + 1) and plays the move; a refused move skips the
// wait.
void PersonSim::PlayAlertMove(int move) {
  mnAlertStep++;
  if (!PlayAnim(move, 0.0f, AlertAnimCB, this)) mnAlertStep++;
}

void PersonSim::StateAlert() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mfAlertTimer -= mfFrameTime;
  switch (mnAlertStep) {
    case 0: PlayAlertMove(MOVE_ALERTIN); break;
    case 2:
      HostSendAlertEffects(kAlertBody | kAlertEyeCenter, PERSON_MSG_STOP);
      if (mfAlertTimer <= 0) {
        HostSendAlertEffects(kAlertEyeLeft | kAlertEyeRight, PERSON_MSG_STOP);
        mnAlertStep = 100;
      }
      break;
    case 100: PlayAlertMove(MOVE_ALERT); break;
    case 102:
      if (mbAlertEnd) mnAlertStep = 200;
      break;
    case 200: PlayAlertMove(MOVE_ALERTOUT); break;
    case 202:
      HostSendAlertEffects(kAlertBody | kAlertEyeLeft | kAlertEyeRight, PERSON_MSG_START);
      if (mfAlertTimer <= 0) {
        HostSendAlertEffects(kAlertEyeCenter, PERSON_MSG_START);
        mnPendingMode = PM_IDLE;
      }
      break;
    default: break;  // 1, 101, 201: waiting for the start callback
  }
}

// ---- Cut-scene -------------------------------------------------------------------------------------

void PersonSim::EnterCutscene() {
  if (!mpLocoMotion) return;
  mpLocoMotion->SetPhysicalInternal(1);
  mpLocoMotion->CalcIdleAcc();
}

// The cut-scene places and animates the person from outside.
void PersonSim::StateCutscene() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
}

void PersonSim::ExitCutscene() {}
