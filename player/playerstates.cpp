// Player states: the Person hub, the Dead state and the shells. See
// playerstates.h.

#include "player/playerstates.h"

#include <cstdlib>

#include "character/personsim.h"
#include "gameplay/interactcomponent.h"
#include "player/basecamera.h"
#include "player/camerafixed.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "script/dscriptmgr.h"
#include "ui/overlay.h"

namespace {

constexpr unsigned kFnNoInteraction = 0x0FD5E9CE;   // called when C finds nothing to use
constexpr u64 kPersonKeepFacing = LO_FACINGLOCK;    // second word 0x20000
constexpr u64 kPersonLockedInteract = LO_ATTACHED;  // second word 0x40000: may interact while locked

BaseCamera* ActiveCamera() { return Player::sLinks.activeCamera ? Player::sLinks.activeCamera() : nullptr; }

template <class S>
PlayerStateInterface Record(S* state) {
  return PlayerStateInterface{S::EnterState, S::UpdateState, S::ExitState, state};
}

}  // namespace

// ---- Person ---------------------------------------------------------------------

void PlayerStatePerson::Register(Player* player) {
  mpPlayer = player;
  mpPerson = player->mpPerson;
  mnId = player->RegisterState(Record(this));
}

void PlayerStatePerson::UpdateState(void* context, Input* input, float dt) {
  static_cast<PlayerStatePerson*>(context)->Update(input, dt);
}

void PlayerStatePerson::Update(Input* input, float dt) {
  Player* p = mpPlayer;
  PersonSim* person = mpPerson;
  if (!person) return;
  PlayerInput* pi = p->mpPlayerInput;
  const bool locked = (p->mFlags & Player::FLAG_INPUT_LOCKED) != 0;

  // 1. Facing.
  if (locked || person->mnMode == PM_KNOCKBACK || p->mStrafeScripted || person->mnMode == PM_BLOCK ||
      person->TstFlag(kPersonKeepFacing))
    p->mFacing = person->mfAngle;
  else
    person->SetAngle(p->mFacing, 1);

  // 2. Jump.
  if (!locked && pi && person->mnMode != PM_INTERACT && pi->pressedZ && (p->mAbilities & Player::ABILITY_JUMP) &&
      (person->mnMode != PM_JUMP || (p->mAbilities & Player::ABILITY_SECONDJUMP))) {
    if (person->DoJump()) {
      if (BaseCamera* cam = ActiveCamera()) cam->DoAction(1);
    }
  }

  // 3. Web shot: its start comes with the web-shot state.

  // 4. Movement.
  V_t move, out;
  p->AdjustMovementToCameraView(move);
  p->UpdateAngle(move, out);
  person->SetMoveDirection(&out);

  // 5. Interaction.
  Interact(locked);

  // 6. The other states, blocking and the camera re-centre.
  if (!locked) TryStates(input, dt);

  // 7. Random idle.
  RandomIdle(dt);

  // 8. Animation control (switches by itself).
  p->mStateAnimationControl.TryAnimationControl(input);
}

void PlayerStatePerson::Interact(bool locked) {
  Player* p = mpPlayer;
  PersonSim* person = mpPerson;
  PlayerInput* pi = p->mpPlayerInput;
  InteractComponent* target = p->mpInteractTarget;
  if (target && !(target->GetFlags() & InteractComponent::FLAG_AUTOMATIC) &&
      p->IsCorrectInteractInput(target->GetInteractMode())) {
    if (locked && !person->TstFlag(kPersonLockedInteract)) return;
    if (person->mnMode == PM_INTERACT && target->GetInteractMode() != Player::INTERACT_HOLD)
      person->EndInteractComponent();  // a second press ends the interaction
    else
      person->UseInteractComponent(target, target->GetInteractMode());
    if (Overlay::mpOverlay) Overlay::mpOverlay->mPlayer = p->GetPlayerNumber() <= 1 ? 1 : 2;
    return;
  }
  if (locked || !pi) return;
  if (pi->heldDown || pi->pressedC || pi->gesture || pi->pressedB || (person->IsBlocking() && pi->heldC)) {
    if (!p->mStatePushBoxFreeForm.TryPushBoxFreeForm() && pi->pressedC && DScriptMgr::IsCreated())
      DScriptMgr::Call(kFnNoInteraction, 0, -1);
  }
}

void PlayerStatePerson::TryStates(Input* input, float dt) {
  Player* p = mpPlayer;
  PersonSim* person = mpPerson;
  PlayerInput* pi = p->mpPlayerInput;

  if (person->IsStruggling() && p->mStateStruggle.TryStruggle(dt)) p->SwitchToState(p->mStateStruggle.mnId);
  if (!p->mStateLedge.TryLedge(dt)) p->mStateGlide.TryGlide();
  if (p->mStateLadder.TryLadder(dt)) p->SwitchToState(p->mStateLadder.mnId);
  if (p->mStateAttack.TryAttack(input)) p->SwitchToState(p->mStateAttack.mnId);
  if (!pi) return;

  if (person->IsBlocking()) {
    if (!pi->heldC) person->CancelBlock();
  } else if (pi->pressedC &&
             (!p->mpInteractTarget || p->mpInteractTarget->GetInteractMode() == Player::INTERACT_HOLD)) {
    person->TryBlock();
  }
  if ((person->mnMode == PM_LAND || person->mnPrevMode == PM_KNOCKBACK || person->mnPrevMode == PM_STUNNED) &&
      pi->heldC)
    person->TryBlock();

  if (pi->minusTap) {
    BaseCamera* cam = ActiveCamera();
    if (cam && cam->GetTypeId() != CameraFixed::TYPE) cam->Reset(1);
  }
}

void PlayerStatePerson::RandomIdle(float dt) {
  Player* p = mpPlayer;
  const PlayerDesc* d = p->mpDesc;
  PlayerInput* pi = p->mpPlayerInput;
  if (!d || d->idleBaseTime < 0.0f || !pi || !pi->idle || mpPerson->mnMode != PM_IDLE) {
    p->mIdleTimer = 0.0f;
    return;
  }
  p->mIdleTimer += dt;
  const float threshold = d->idleBaseTime + d->idleVariance * ((float)(rand() % 10001) / 10000.0f);
  if (p->mIdleTimer > threshold) {
    mpPerson->PlayRandomIdleAnim();
    p->mIdleTimer = 0.0f;
  }
}

// ---- Dead -------------------------------------------------------------------------

void PlayerStateDead::Register(Player* player) {
  mpPlayer = player;
  mnId = player->RegisterState(Record(this));
}

void PlayerStateDead::UpdateState(void* context, Input*, float) {
  Player* p = static_cast<PlayerStateDead*>(context)->mpPlayer;
  if (p->mpPerson) p->mpPerson->SetAngle(p->mFacing, 1);
}

// ---- Shells -----------------------------------------------------------------------

void PlayerStateShell::Register(Player* player) {
  mpPlayer = player;
  mnId = player->RegisterState(Record(this));
}

void PlayerStateShell::UpdateState(void* context, Input*, float) {
  Player* p = static_cast<PlayerStateShell*>(context)->mpPlayer;
  p->SwitchToState(p->mStatePerson.mnId);
}
