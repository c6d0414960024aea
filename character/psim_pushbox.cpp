// Push-box mode: walk to a free-form push box, turn to it, grab it, push it
// with the stick, let it go. The box decides what a push does.

#include <cmath>

#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "character/personsimdesc.h"
#include "core/brixvect.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "gfx/character.h"

namespace {

constexpr u32 kNoteGrab = 0x2000;  // grab on "pushboxfreeform_in", let go on "pushboxfreeform_out"
constexpr float kFacedWithin = 0.017f;

enum {
  MOVE_IDLE = 1,
  MOVE_TURNLEFT = 3,
  MOVE_TURNRIGHT = 4,
  MOVE_WALKFWD = 5,
  MOVE_PUSH_IN = 90,
  MOVE_PUSH_FORWARD = 91,
  MOVE_PUSH_BACKWARD = 92,
  MOVE_PUSH_IDLE = 93,
  MOVE_PUSH_OUT = 94,
};

// Grabs the box and attaches the person to its push frame: facing and
// position follow the box.
void Grab(PersonSim* p, PushBoxFreeFormComponent* box) {
  p->mbPushAttached = 1;
  box->GrabBox();
  p->DoAttach(box->GetInteractPos(&p->mvPos), 1, 1, 0, nullptr, 1);
  p->mpAttachOwner.Set(box);
}

// A box that is gone only lets the person go.
void LetGo(PersonSim* p, PushBoxFreeFormComponent* box) {
  p->DoDetach();
  if (box) {
    box->ReleaseBox();
    box->SetInUse(nullptr);
  }
  p->mbPushAttached = 0;
}

}  // namespace

// A step's move, waited for in step 6; a move the model refuses moves on at
// once, so a missing animation cannot hold the person for good.
static void PlayStep(PersonSim* p, int move) {
  if (p->PlayAnim(move, 0, PersonSim::PushBoxFreeFormAnimCB, p)) return;
  p->mnPushStep = p->mnPushNextStep;
  p->mfPushTimer = 0;
}

void PersonSim::InitPushBoxFreeForm() {
  mpPushBox.Clear();
  mfPushTimer = 0;
  mfPushFacing = 0;
  mnPushStep = mnPushNextStep = 0;
  mbPushAttached = 0;
  mbPushForcedExit = 0;
  mpPushDoneCB = nullptr;
  mpPushDoneUser = nullptr;
}

int PersonSim::DoPushBoxFreeForm(PushBoxFreeFormComponent* box, void (*cb)(void*), void* user) {
  if (!box || mnMode == PM_PUSHBOXFREEFORM || IsInAir()) return 0;
  ExitState();
  mpPushDoneCB = cb;
  mpPushDoneUser = user;
  mpPushBox.Set(box);
  EnterState(PM_PUSHBOXFREEFORM);
  return 1;
}

// Lets go through the mode's own steps: the person plays the let-go move
// before it goes idle.
void PersonSim::ForcePushBoxFreeFormExit() {
  mbPushForcedExit = 1;
  if (PushBoxFreeFormComponent* box = mpPushBox.Get()) box->StopPushSfx();
}

void PersonSim::PushBoxFreeFormAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  p->mnPushStep = p->mnPushNextStep;
  p->mfPushTimer = PersonSim_AnimLength(anim);
}

void PersonSim::EnterPushBoxFreeForm() {
  PushBoxFreeFormComponent* box = mpPushBox.Get();
  mnPushStep = 0;
  if (!box) return;  // the mode's update leaves at once
  const Mtx_t* I = box->GetInteractPos(&mvPos);
  V_t d{I->m[3][0] - mvPos.x, I->m[3][1] - mvPos.y, I->m[3][2] - mvPos.z};
  float walk = mpDesc->walkSpeed;
  mfPushTimer = walk > 0 ? sqrtf(d.x * d.x + d.y * d.y + d.z * d.z) / walk : 0;
  SetFlag(LO_FACINGLOCK);
  mbPushAttached = 0;
  box->SetInUse(this);
  mfPushFacing = std::atan2(I->m[2][2], I->m[2][0]);
  mbPushForcedExit = 0;
}

void PersonSim::StatePushBoxFreeForm() {
  const float dt = mfFrameTime;
  PushBoxFreeFormComponent* box = mpPushBox.Get();
  if (!box) return;  // left by HostLeaveModeOfGoneObject before this runs
  const Mtx_t* I = box->GetInteractPos(&mvPos);
  switch (mnPushStep) {
    case 0: {
      float d = PersonSim_TurnDelta(mfPushFacing - mfAngle);
      mfPushTimer -= dt;
      mfAngle += 5.0f * d * dt;
      if (mfPushTimer > 0) {
        V_t v{I->m[3][0] - mvPos.x, 0, I->m[3][2] - mvPos.z};
        float len = sqrtf(v.x * v.x + v.z * v.z);
        float k = len > 0 ? mpDesc->walkSpeed / len : 0;
        PersonSim_SetVelocity(this, V_t{v.x * k, 0, v.z * k});
        PlayAnim(MOVE_WALKFWD, 0, nullptr, nullptr);
        break;
      }
      PersonSim_SetVelocity(this, V_t{0, 0, 0});
      PlayAnim(d < 0 ? MOVE_TURNLEFT : MOVE_TURNRIGHT, 0, nullptr, nullptr);
      if (fabsf(d) < kFacedWithin) {
        PlayAnim(MOVE_IDLE, 0, nullptr, nullptr);
        mnPushStep = 1;
      }
      break;
    }
    case 1:
      mnPushNextStep = 2;
      mnPushStep = 6;
      PlayStep(this, MOVE_PUSH_IN);
      break;
    case 2:
      if ((GetAnimationNotes() & kNoteGrab) && !mbPushAttached) Grab(this, box);
      mfPushTimer -= dt;
      if (mfPushTimer <= 0) {
        mnPushStep = 3;
        if (!mbPushAttached) Grab(this, box);
      }
      break;
    case 3: {
      if (mbPushForcedExit) {
        mnPushStep = 4;
        break;
      }
      float m = sqrtf(V_Dot(&mvMoveDir, &mvMoveDir));
      V_t push{0, 0, 0};
      if (mpDesc->maxSpeed > 0 && m / mpDesc->maxSpeed > mpDesc->pushThreshold) {
        float k = mpDesc->pushSpeed / m;
        push = V_t{mvMoveDir.x * k, mvMoveDir.y * k, mvMoveDir.z * k};
      }
      if (box->ApplyPushForce(&push)) {
        float fwd = push.x * mMtx.m[2][0] + push.y * mMtx.m[2][1] + push.z * mMtx.m[2][2];
        PlayAnim(fwd > 0 ? MOVE_PUSH_FORWARD : MOVE_PUSH_BACKWARD, 0, nullptr, nullptr);
      } else {
        PlayAnim(MOVE_PUSH_IDLE, 0, nullptr, nullptr);
      }
      break;
    }
    case 4:
      mnPushNextStep = 5;
      mnPushStep = 6;
      PlayStep(this, MOVE_PUSH_OUT);
      break;
    case 5:
      if ((GetAnimationNotes() & kNoteGrab) && mbPushAttached) LetGo(this, box);
      mfPushTimer -= dt;
      // Leaving the mode calls the done callback once and clears it.
      if (mfPushTimer <= 0) SwitchMode(PM_IDLE);
      break;
    default: break;
  }
}

void PersonSim::ExitPushBoxFreeForm() {
  PushBoxFreeFormComponent* box = mpPushBox.Get();
  if (mbPushAttached) LetGo(this, box);
  if (box) box->SetInUse(nullptr);
  void (*cb)(void*) = mpPushDoneCB;
  void* user = mpPushDoneUser;
  mpPushDoneCB = nullptr;
  mpPushDoneUser = nullptr;
  ClrFlag(LO_FACINGLOCK);
  if (mpCharacter) {
    mpCharacter->mbPhaseLock = 0;
    mpCharacter->CancelLoadingAnim();
  }
  InitPushBoxFreeForm();
  if (cb) cb(user);
}
