// Player states: the Person hub and the states it hands the hero to. The
// struggle state is in playerstate_struggle.cpp. See playerstates.h.

#include "player/playerstates.h"

#include <cmath>
#include <cstdlib>

#include "character/personsim.h"
#include "components/triggercomponent.h"
#include "core/brixvect.h"
#include "core/input.h"
#include "gameplay/animationcontrolcomponent.h"
#include "gameplay/interactcomponent.h"
#include "gameplay/ledgecomponent.h"
#include "gameplay/pathcomponent.h"
#include "gameplay/pathmgr.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "host/os.h"
#include "player/basecamera.h"
#include "player/camerafixed.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "ui/overlay.h"

namespace {

// Compared with the squared magnitude, which saves a root: 0.0225 is a stick deflection of 0.15.
constexpr float kStickIdleSq = 0.0225f;             // at or below it the stick counts as idle
constexpr unsigned kFnNoInteraction = 0x0FD5E9CE;   // called when C finds nothing to use
constexpr u64 kPersonKeepFacing = LO_FACINGLOCK;    // second word 0x20000
constexpr u64 kPersonLockedInteract = LO_ATTACHED;  // second word 0x40000: may interact while locked

constexpr u32 kAbilityLedgeSlow = 0x200;  // grab a ledge on a slow approach
constexpr u32 kAbilityLedgeMove = 0x400;  // shimmy along a ledge
constexpr float kStickDownFrom = 4.398f;  // radians: the stick pushed down, 252 to 288 degrees
constexpr float kStickDownTo = 5.027f;
constexpr int kLedgePulledUp = 301;  // the person's ledge step once the pull-up has run

// The link is an optional function pointer and may itself return null, so callers test the camera
// before using it.
BaseCamera* ActiveCamera() { return Player::sLinks.activeCamera ? Player::sLinks.activeCamera() : nullptr; }

// The player's person; without one, back to the Person state and null.
PersonSim* PersonOrLeave(Player* p) {
  // The switch has already been requested when null comes back, so callers simply return.
  if (!p->mpPerson) p->SwitchToState(p->mStatePerson.mnId);
  return p->mpPerson;
}

// The person keeps no separate web-shot-ready flag: a new shot may fire
// unless a pull is still running.
bool WebShotReady(const PersonSim* person) { return person->mnMode != PM_WEBSHOT; }

// Works for a state type whose three callbacks are static members with these names. The state
// pointer is stored beside them and comes back as their context argument.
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

// Runs the steps in a fixed order. A switch requested in an early step does not end the update, so
// the later steps still run in the same frame.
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
    // The camera reacts only when the person accepts the jump.
    if (person->DoJump()) {
      if (BaseCamera* cam = ActiveCamera()) cam->DoAction(1);
    }
  }

  // 3. Web shot: fired in the air; the state takes over when the web arrives.
  if (!locked && pi && !person->mbWebFlying && person->IsInAir() && (p->mAbilities & Player::ABILITY_WEBSHOT) &&
      pi->pressedC && WebShotReady(person))
    person->DoWebShot();
  // Not tied to the input lock: a web already in the air is carried on even if the input is locked
  // after the shot.
  if (person->mbWebFlying && !person->UpdateFireWebShot()) p->SwitchToState(p->mStateWebShot.mnId);

  // 4. Movement.
  p->MoveWithStick();

  // 5. Interaction.
  Interact(locked);

  // 6. The other states, blocking and the camera re-centre.
  if (!locked) TryStates(input, dt);

  // 7. Random idle.
  RandomIdle(dt);

  // 8. Animation control (switches by itself).
  p->mStateAnimationControl.TryAnimationControl(input);
}

// Handles a usable target first and returns, so one press cannot both use a target and start a
// push. Without a matching target the press goes to the push box, and after that to the script.
void PlayerStatePerson::Interact(bool locked) {
  Player* p = mpPlayer;
  PersonSim* person = mpPerson;
  PlayerInput* pi = p->mpPlayerInput;
  InteractComponent* target = p->mpInteractTarget;
  // Automatic components are not used from here, whatever the input.
  if (target && !(target->GetFlags() & InteractComponent::FLAG_AUTOMATIC) &&
      p->IsCorrectInteractInput(target->GetInteractMode())) {
    // A locked player may still interact when the person carries this flag; otherwise the press is
    // swallowed.
    if (locked && !person->TstFlag(kPersonLockedInteract)) return;
    // A hold interaction is passed on again each frame its input matches, so it must not be taken
    // for a second press.
    if (person->mnMode == PM_INTERACT && target->GetInteractMode() != Player::INTERACT_HOLD)
      person->EndInteractComponent();  // a second press ends the interaction
    else
      person->UseInteractComponent(target, target->GetInteractMode());
    // Numbers 0 and 1 both map to 1, anything higher to 2.
    if (Overlay::mpOverlay) Overlay::mpOverlay->mPlayer = p->GetPlayerNumber() <= 1 ? 1 : 2;
    return;
  }
  if (locked || !pi) return;
  // A coarse filter: TryPushBoxFreeForm makes its own, stricter test of C. The script function is
  // called only for a fresh C press that started no push.
  if (pi->heldDown || pi->pressedC || pi->gesture || pi->pressedB || (person->IsBlocking() && pi->heldC)) {
    if (!p->mStatePushBoxFreeForm.TryPushBoxFreeForm() && pi->pressedC && DScriptMgr::IsCreated() &&
        DScriptMgr::HostHasFunction(kFnNoInteraction))  // a disc may leave it out
      HostScriptCall().Call(kFnNoInteraction);
  }
}

// Tries the states one after the other without returning after a success. TryLedge and TryGlide
// switch by themselves, while for the struggle, ladder and attack the switch is made here.
// TryLedge and TryLadder also count down their retry timers, so skipping their calls would stretch
// the time a ledge or ladder is refused.
void PlayerStatePerson::TryStates(Input* input, float dt) {
  Player* p = mpPlayer;
  PersonSim* person = mpPerson;
  PlayerInput* pi = p->mpPlayerInput;

  if (person->IsStruggling() && p->mStateStruggle.TryStruggle(dt)) p->SwitchToState(p->mStateStruggle.mnId);
  // The ledge comes first: gliding is tried only when no ledge was grabbed.
  if (!p->mStateLedge.TryLedge(dt)) p->mStateGlide.TryGlide();
  if (p->mStateLadder.TryLadder(dt)) p->SwitchToState(p->mStateLadder.mnId);
  if (p->mStateAttack.TryAttack(input)) p->SwitchToState(p->mStateAttack.mnId);
  if (!pi) return;

  if (person->IsBlocking()) {
    // A block lasts only as long as C is held.
    if (!pi->heldC) person->CancelBlock();
  } else if (pi->pressedC &&
             (!p->mpInteractTarget || p->mpInteractTarget->GetInteractMode() == Player::INTERACT_HOLD)) {
    person->TryBlock();
  }
  // After a landing, a knockback or a stun, C that is already down is enough; the case above needs
  // a fresh press.
  if ((person->mnMode == PM_LAND || person->mnPrevMode == PM_KNOCKBACK || person->mnPrevMode == PM_STUNNED) &&
      pi->heldC)
    person->TryBlock();

  if (pi->minusTap) {
    BaseCamera* cam = ActiveCamera();
    // A fixed camera is left as it is.
    if (cam && cam->GetTypeId() != CameraFixed::TYPE) cam->Reset(1);
  }
}

// Plays a random idle animation after a stretch of idling. A negative idleBaseTime turns this off,
// and a frame that is not idle starts the wait again from zero.
void PlayerStatePerson::RandomIdle(float dt) {
  Player* p = mpPlayer;
  const PlayerDesc* d = p->mpDesc;
  PlayerInput* pi = p->mpPlayerInput;
  if (!d || d->idleBaseTime < 0.0f || !pi || !pi->idle || mpPerson->mnMode != PM_IDLE) {
    p->mIdleTimer = 0.0f;
    return;
  }
  p->mIdleTimer += dt;
  // With a base of 5 and a variance of 4 the threshold lies between 5 and 9; a draw of 5000 gives
  // 7. It is drawn again each frame, so the timer needs just one low draw, and the animation tends
  // to come nearer to the base than to the middle of the range.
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
  // Keeps the body turned to mFacing and requests no other state, so leaving this state is up to
  // other code.
  if (p->mpPerson) p->mpPerson->SetAngle(p->mFacing, 1);
}

// ---- Glide ------------------------------------------------------------------------

void PlayerStateGlide::Register(Player* player) {
  mpPlayer = player;
  mnId = player->RegisterState(Record(this));
}

// DoGlide stands last in the condition because it acts on the person; the cheap tests must all
// have passed before it is asked.
int PlayerStateGlide::TryGlide() {
  Player* p = mpPlayer;
  PlayerInput* pi = p->mpPlayerInput;
  if ((p->mFlags & Player::FLAG_INPUT_LOCKED) || !(p->mAbilities & Player::ABILITY_GLIDE) || !pi || !pi->heldZ ||
      !p->mpPerson || !p->mpPerson->DoGlide())
    return 0;
  p->SwitchToState(mnId);
  return 1;
}

void PlayerStateGlide::UpdateState(void* context, Input*, float dt) {
  static_cast<PlayerStateGlide*>(context)->Update(dt);
}

// Steers the glide and ends it when Z is let go, the ability is lost or a cutscene takes control.
// The test of IsGliding at the end also catches a glide the person has ended by itself.
void PlayerStateGlide::Update(float) {
  Player* p = mpPlayer;
  PersonSim* person = PersonOrLeave(p);
  if (!person) return;
  PlayerInput* pi = p->mpPlayerInput;
  V_t move;
  p->AdjustMovementToCameraView(move);
  person->SetMoveDirection(&move);
  p->mFacing = person->mfAngle;
  if (Player::IsCutsceneWithoutControl() || !(p->mAbilities & Player::ABILITY_GLIDE) || !pi || !pi->heldZ)
    person->StopGlide();
  // The camera is not re-centred while a point of interest is set.
  if (pi && !(p->mFlags & Player::FLAG_INPUT_LOCKED) && pi->minusTap && !p->mpPointOfInterest) {
    if (BaseCamera* cam = ActiveCamera()) cam->Reset(1);
  }
  if (!person->IsGliding()) p->SwitchToState(p->mStatePerson.mnId);
}

void PlayerStateGlide::ExitState(void* context, u8) {
  Player* p = static_cast<PlayerStateGlide*>(context)->mpPlayer;
  // Also covers a switch that came from outside while the person was still gliding.
  if (p->mpPerson) p->mpPerson->StopGlide();
}

// ---- Ledge ------------------------------------------------------------------------

void PlayerStateLedge::Register(Player* player) {
  mpPlayer = player;
  mpPerson = player->mpPerson;
  mnId = player->RegisterState(Record(this));
}

// CheckForLedge must run first: it fills in the ledge, grab position and normal that GrabLedge is
// given. Mode 0 is a grab from the air, 1 a slow approach, 2 a pull-up on Z.
int PlayerStateLedge::Grab(int mode) {
  if (!CheckForLedge(mode)) return 0;
  if (!mpPerson->GrabLedge(mpLedge.Get(), &mvGrabPosition, &mvGrabNormal, (PersonSim::LedgeMode)mode)) return 0;
  mpPlayer->SwitchToState(mnId);
  return 1;
}

// Makes one attempt at most: the first case that applies returns its result, even a failed one,
// and the later cases are not tried. A person in the air with ABILITY_LEDGE is therefore only
// tested with mode 0.
int PlayerStateLedge::TryLedge(float dt) {
  // Stops at zero. While it runs, CheckForLedge refuses the ledge last held.
  mfRetryTimer = fmaxf(mfRetryTimer - dt, 0.0f);
  PersonSim* person = mpPerson;
  if (!person) return 0;
  const u32 abilities = mpPlayer->mAbilities;
  const PlayerInput* pi = mpPlayer->mpPlayerInput;
  const int mode = person->mnMode;
  if ((abilities & Player::ABILITY_LEDGE) && (mode == PM_AIR || mode == PM_JUMP || mode == PM_GLIDE)) return Grab(0);
  if (abilities & kAbilityLedgeSlow) return Grab(1);
  if ((abilities & Player::ABILITY_PULLUP) && mode != PM_INTERACT && pi && pi->pressedZ) return Grab(2);
  return 0;
}

// Looks for a ledge near a probe point and, on success, leaves mpLedge, mvGrabPosition and
// mvGrabNormal ready for the grab. On failure mpLedge is empty, but the position and normal may
// already have been overwritten.
int PlayerStateLedge::CheckForLedge(int mode) {
  PersonSim* person = mpPerson;
  const PersonSimDesc* d = person->mpDesc;
  // A slow approach probes at the person's own position. The other modes probe higher and ahead
  // along the facing, by half the forward offset: 0.6 gives 0.3.
  const float up = mode == 1 ? 0.0f : d->animUpOffset;
  const float forward = mode == 1 ? 0.0f : 0.5f * d->animInFwdOffset;
  const V_t* pos = person->GetPos();
  const V_t probe = {pos->x + person->mMtx.m[2][0] * forward, pos->y + person->mMtx.m[2][1] * forward + up,
                     pos->z + person->mMtx.m[2][2] * forward};
  float distance, t, start, end;
  // Only the ledge component reports the ledge kind.
  LedgeComponent* ledge =
      static_cast<LedgeComponent*>(PathMgr::ISect(&probe, &distance, &t, &start, &end, PATH_KIND_LEDGE));
  mpLedge.Set(ledge);
  if (!ledge) return 0;
  // Only the same ledge is held back by the timer; a different one can be grabbed at once.
  bool ok = !(mpLastLedge.Is(ledge) && mfRetryTimer > 0.0f) && t >= start && t <= end;
  if (ok) {
    // The grab keeps a ball radius (a length) from the segment's ends: in
    // the track's time, which need not run in metres.
    V_t a, b, span;
    ledge->GetPosVec(start, &a, 0);
    ledge->GetPosVec(end, &b, 0);
    V_SubV(&span, &b, &a);
    const float length = V_Length(&span);
    const float half = 0.5f * (end - start);
    // Example: times 0 to 2 over a length of 4 with a radius of 0.5 give a margin of 0.5 * 2 / 4 =
    // 0.25, so t is kept within 0.25 to 1.75. The cap at half the span stops the two limits from
    // crossing on a short ledge, where t becomes the middle. A zero length takes the same way and
    // avoids the division.
    const float margin = length > 0.0f ? fminf(person->GetBallRadius() * (end - start) / length, half) : half;
    t = fminf(fmaxf(t, start + margin), end - margin);
    V_t tangent;
    u16 hint = 0;
    PathMgr::Calc(ledge->GetPath(), ledge->GetParent()->GetCompMtx(), t, &hint, &tangent);
    V_NormNew(&tangent);
    const V_t yAxis = {0, 1, 0};
    // A cross product with the y axis has no y part, so the normal is level even on a sloping
    // ledge. Which side it points to depends on the direction of the track.
    V_Cross(&mvGrabNormal, &tangent, &yAxis);
    ledge->GetPosVec(t, &mvGrabPosition, 0);
    if (mode == 1) {
      V_t away;
      V_SubV(&away, pos, &mvGrabPosition);
      // Level speed only: a velocity of (3, -9, 4) counts as 5. The person must also stand more
      // than 0.1 out on the normal's side.
      const float speed = sqrtf(person->mvVel.x * person->mvVel.x + person->mvVel.z * person->mvVel.z);
      ok = V_Dot(&away, &mvGrabNormal) > 0.1f && speed < d->grabSpeedLimit;
    }
  }
  if (!ok) mpLedge.Clear();
  return ok ? 1 : 0;
}

void PlayerStateLedge::EnterState(void* context) {
  auto* s = static_cast<PlayerStateLedge*>(context);
  // Remembered for the retry test, which has to know the ledge after it has been let go.
  s->mpLastLedge = s->mpLedge;
  OSReport("Player: hangs from a ledge\n");
}

void PlayerStateLedge::ExitState(void* context, u8) {
  Player* p = static_cast<PlayerStateLedge*>(context)->mpPlayer;
  if (!p->mpPerson) return;
  // Hands the direction reached on the ledge to the next state, so the hero does not turn back to
  // an old facing.
  p->mFacing = p->mpPerson->mfAngle;
  if (p->mpPerson->mnMode != PM_LEDGE && p->mpPerson->mnLedgeStep == kLedgePulledUp)
    OSReport("Player: pulled up over the ledge\n");
}

void PlayerStateLedge::UpdateState(void* context, Input*, float dt) {
  static_cast<PlayerStateLedge*>(context)->Update(dt);
}

// A running drop timer takes over the whole update. Otherwise the state lasts as long as the
// person stays in PM_LEDGE, and Z either drops or jumps before any shimmying is considered.
void PlayerStateLedge::Update(float dt) {
  Player* p = mpPlayer;
  if (mfDropTimer > 0.0f) {
    mfDropTimer -= dt;
    // With 0.05 left and steps of 0.02, the third frame passes zero and makes the switch.
    if (mfDropTimer <= 0.0f) {
      mfDropTimer = 0.0f;
      p->SwitchToState(p->mStatePerson.mnId);
    }
    return;
  }
  PersonSim* person = PersonOrLeave(p);
  if (!person) return;
  // The normal way out after a jump or a pull-up: the person changes its mode and this state
  // follows.
  if (person->mnMode != PM_LEDGE) {
    p->SwitchToState(p->mStatePerson.mnId);
    return;
  }
  PlayerInput* pi = p->mpPlayerInput;
  if (pi && pi->pressedZ && (p->mAbilities & Player::ABILITY_JUMP)) {
    // Set before the drop or jump, so the hero does not catch the same ledge again straight away.
    // TryLedge counts it down, which this update does not call.
    mfRetryTimer = kLedgeRetry;
    // The squared limit of 0.1 is a deflection of about 0.32, so a lightly tilted stick means a
    // jump, not a drop.
    const bool down = pi->stickMagnitude * pi->stickMagnitude > 0.1f && pi->stickAngle > kStickDownFrom &&
                      pi->stickAngle < kStickDownTo;
    if (down) {
      mfDropTimer = kLedgeDrop;
      // These change the mode of the person, not of the player. The player stays in this state
      // until the drop timer ends, and during that time no new ledge is looked for.
      person->ExitState();
      person->EnterState(PM_AIR);
    } else if (person->DoJump()) {
      if (BaseCamera* cam = ActiveCamera()) cam->DoAction(1);
    }
    return;
  }
  if (!(p->mAbilities & kAbilityLedgeMove) || !pi) return;
  // The magnitude goes in squared: a half-pushed stick gives 0.25.
  person->SetLedgeInput(pi->stickAngle, pi->stickMagnitude * pi->stickMagnitude);
  p->MoveWithStick();
}

// ---- Ladder -----------------------------------------------------------------------

void PlayerStateLadder::Register(Player* player) {
  mpPlayer = player;
  mpPerson = player->mpPerson;
  mnId = player->RegisterState(Record(this));
}

void PlayerStateLadder::EnterState(void*) { OSReport("Player: takes a ladder\n"); }

void PlayerStateLadder::ExitState(void* context, u8) {
  const PersonSim* person = static_cast<PlayerStateLadder*>(context)->mpPerson;
  if (person) OSReport("Player: leaves the ladder %.1f up\n", person->GetPos()->y);
}

// Tests the ability and the position before DoLadder, which acts on the person. The caller makes
// the switch when the result is not zero.
int PlayerStateLadder::TryLadder(float dt) {
  // May run below zero, which does no harm because it is only compared with > 0.
  mfRetryTimer -= dt;
  if (!(mpPlayer->mAbilities & Player::ABILITY_LADDER) || !mpPerson || !CheckForLadder()) return 0;
  return mpPerson->DoLadder(mpLadder.Get());
}

bool PlayerStateLadder::CheckForLadder() {
  // The search and the approach test are for getting on; while already on the ladder they do not
  // apply.
  if (mpPlayer->GetCurrentState() == mnId) return true;
  const PersonSimDesc* d = mpPerson->mpDesc;
  const V_t* pos = mpPerson->GetPos();
  const V_t probe = {pos->x + d->ladderAttachOffset[0], pos->y + d->ladderAttachOffset[1],
                     pos->z + d->ladderAttachOffset[2]};
  float distance, time, start, end;
  // Only the "path" component reports the ladder kind.
  PathComponent* ladder =
      static_cast<PathComponent*>(PathMgr::ISect(&probe, &distance, &time, &start, &end, PATH_KIND_LADDER));
  mpLadder.Set(ladder);
  if (!ladder) return false;
  // Keeps the hero from getting straight back on the ladder just left; another ladder is accepted
  // at once.
  if (mfRetryTimer > 0.0f && mpLastLadder.Is(ladder)) return false;
  mpLastLadder.Set(ladder);
  // The normal points away from the ladder, so walking into it gives a negative dot. The limit is
  // compared with that dot, not with an angle: at 0.7, a unit direction straight in gives -1 and
  // attaches, while moving along the ladder gives 0 and does not.
  return V_Dot(ladder->GetNormal(), &mpPerson->mvMoveDir) <= -d->ladderAttachAngle;
}

void PlayerStateLadder::UpdateState(void* context, Input*, float) {
  static_cast<PlayerStateLadder*>(context)->Update();
}

void PlayerStateLadder::Update() {
  Player* p = mpPlayer;
  PersonSim* person = PersonOrLeave(p);
  if (!person) return;
  // Must come before the next test, which would send a dead person to the Person state.
  if (person->mnMode == PM_DEAD) {
    p->SwitchToState(p->mStateDead.mnId);
    return;
  }
  if (person->mnMode != PM_LADDER) {
    // Starts the wait during which CheckForLadder refuses this ladder.
    mfRetryTimer = kLadderRetry;
    p->SwitchToState(p->mStatePerson.mnId);
    return;
  }
  PlayerInput* pi = p->mpPlayerInput;
  if (pi && pi->pressedZ && (p->mAbilities & Player::ABILITY_JUMP) && person->DoJump()) {
    if (BaseCamera* cam = ActiveCamera()) cam->DoAction(1);
  }
  p->MoveWithStick();
  // Moving into the ladder climbs it, moving away from it climbs down.
  PathComponent* ladder = person->mnMode == PM_LADDER ? person->mpLadder.Get() : nullptr;
  if (ladder) {
    const float into = V_Dot(ladder->GetNormal(), &person->mvMoveDir);
    // Between the two limits the value is 0, so a stick pushed sideways climbs neither up nor
    // down.
    person->SetLadderClimb(into < -kLadderClimbDot ? 1 : into > kLadderClimbDot ? 2 : 0);
  }
}

// ---- Attack -----------------------------------------------------------------------

void PlayerStateAttack::Register(Player* player) {
  mpPlayer = player;
  mnId = player->RegisterState(Record(this));
}

void PlayerStateAttack::UpdateState(void* context, Input* input, float dt) {
  static_cast<PlayerStateAttack*>(context)->Update(input, dt);
}

// Aim help is for a player who is not steering; a missing input counts as an idle stick.
bool PlayerStateAttack::AutoAimApplies() const {
  const PlayerInput* pi = mpPlayer->mpPlayerInput;
  const bool idle = !pi || pi->stickMagnitude * pi->stickMagnitude <= kStickIdleSq;
  return idle && mpPlayer->mpPerson && mpPlayer->mpPerson->IsAttackAutoAim();
}

// The aim follows the attempt because DoAutoAim takes its range from mpCurrentAttack.
int PlayerStateAttack::TryAttack(Input* input) {
  Player* p = mpPlayer;
  PersonSim* person = p->mpPerson;
  if (!person || !(p->mAbilities & Player::ABILITY_ATTACK) || person->IsBlocking()) return 0;
  if (!p->AttemptAttack(input)) return 0;
  if (AutoAimApplies()) DoAutoAim(-1.0f);
  return 1;
}

// Picks the threat within range that lies closest to the facing direction, not the nearest one. In
// a range of 5, a threat 4 away with dot 0.9 beats one 2 away with dot 0.5. With minDot at -1,
// threats to the side and behind also count, except one exactly behind.
void PlayerStateAttack::DoAutoAim(float minDot) {
  Player* p = mpPlayer;
  PersonSim* person = p->mpPerson;
  if (!person) return;
  const Mtx_t* m = p->GetMtx();
  const V_t forward = {m->m[2][0], m->m[2][1], m->m[2][2]};
  const V_t* pos = p->GetPosition();
  const AttackDefinitionDesc* attack = p->mpCurrentAttack ? p->mpCurrentAttack->mpDesc : nullptr;
  // The attack's own range comes first if positive, then the player's default. With neither the
  // range is 0, no threat qualifies and the aim is straight ahead.
  const float range = attack && attack->attackRange > 0.0f ? attack->attackRange
                      : p->mpDesc                          ? p->mpDesc->autoAimRange
                                                           : 0.0f;
  bool found = false;
  float bestDot = -1.0f;
  V_t best = {};
  // The count is capped at the array size, so a larger count cannot read past the end.
  const int n = p->mnThreatTriggers < Player::MAX_TRIGGERS ? p->mnThreatTriggers : Player::MAX_TRIGGERS;
  for (int i = 0; i < n; i++) {
    const TriggerComponent* t = p->mapThreatTriggers[i];
    if (!t) continue;
    V_t d;
    V_SubV(&d, t->GetPos(), pos);
    const float distance = V_Length(&d);
    // A threat at the very same spot has no direction, and its zero distance would be divided by
    // below.
    if (distance <= 0.0f) continue;
    V_MulK(&d, &d, 1.0f / distance);
    const float dot = V_Dot(&forward, &d);
    if (distance < range && dot > minDot && dot > bestDot) {
      found = true;
      bestDot = dot;
      best = d;
    }
  }
  const V_t& dir = found ? best : forward;
  // The angle is measured from the x axis towards z: a direction of (0, 0, 1) gives about 1.571.
  person->SetAttackAim(atan2f(dir.z, dir.x), dir);
}

// Lets the person move, chains further attacks and leaves once the person is out of PM_ATTACK.
// Blocking and pushing are still tried in the frame of leaving.
void PlayerStateAttack::Update(Input* input, float) {
  Player* p = mpPlayer;
  PersonSim* person = PersonOrLeave(p);
  if (!person) return;
  PlayerInput* pi = p->mpPlayerInput;

  // 1-2. Facing follows the person; movement without turning.
  p->mFacing = person->mfAngle;
  // Passed on even when zero, so an idle stick clears the earlier movement.
  V_t move = {0, 0, 0};
  if (pi && pi->stickMagnitude * pi->stickMagnitude > kStickIdleSq) p->AdjustMovementToCameraView(move);
  person->SetMoveDirection(&move);

  // 3. Chaining.
  if ((p->mAbilities & Player::ABILITY_ATTACK) && !person->IsBlocking() && p->AttemptAttack(input) && AutoAimApplies())
    DoAutoAim(-1.0f);

  // 4. Hold attacks and leaving.
  if (person->mnMode == PM_ATTACK) {
    if (p->mpCurrentAttack && p->mpCurrentAttack->isHolding(input) == 1) person->CancelHoldingAttack();
    // Repeated each frame of the attack, so the aim keeps up with moving threats until the stick
    // is used.
    if (AutoAimApplies()) DoAutoAim(-1.0f);
  } else {
    p->SwitchToState(p->mStatePerson.mnId);
  }

  // 5-6. Blocking and the push box.
  if (!pi) return;
  if (pi->pressedC && (!p->mpInteractTarget || p->mpInteractTarget->GetInteractMode() == Player::INTERACT_HOLD))
    person->TryBlock();
  if (pi->heldDown || pi->pressedC || pi->gesture || pi->pressedB) p->mStatePushBoxFreeForm.TryPushBoxFreeForm();
}

// ---- Push box ---------------------------------------------------------------------

namespace {

PushBoxFreeFormComponent* Candidate(const Player* p) {
  return static_cast<PushBoxFreeFormComponent*>(p->mpPushBoxCandidate.Get());
}

}  // namespace

void PlayerStatePushBoxFreeForm::Register(Player* player) {
  mpPlayer = player;
  mnId = player->RegisterState(Record(this));
}

// Needs a candidate box and either a fresh C press outside a jump or C held during a block. The
// state is entered only if the person accepts the box.
int PlayerStatePushBoxFreeForm::TryPushBoxFreeForm() {
  Player* p = mpPlayer;
  PersonSim* person = p->mpPerson;
  const PlayerInput* pi = p->mpPlayerInput;
  if (!Candidate(p) || !person || !pi) return 0;
  const bool pressed = pi->pressedC && person->mnMode != PM_JUMP;
  if (!pressed && !(person->IsBlocking() && pi->heldC)) return 0;
  if (!(p->mAbilities & Player::ABILITY_PUSHBOX)) {
    // Without the ability the candidate is forgotten, so later frames stop at the first test.
    p->mpPushBoxCandidate.Clear();
    return 0;
  }
  // The end callback is given the player, not this state, and must cast it back to the same type.
  if (!person->DoPushBoxFreeForm(Candidate(p), PushBoxFreeFormEndCB, p)) return 0;
  p->SwitchToState(mnId);
  return 1;
}

// Passed to DoPushBoxFreeForm as the way back: it returns the player to the Person state once the
// push is over.
void PlayerStatePushBoxFreeForm::PushBoxFreeFormEndCB(void* player) {
  Player* p = static_cast<Player*>(player);
  p->SwitchToState(p->mStatePerson.mnId);
}

void PlayerStatePushBoxFreeForm::EnterState(void* context) {
  static_cast<PlayerStatePushBoxFreeForm*>(context)->mStep = STEP_PUSHING;
  OSReport("Player: pushes a box\n");
}

void PlayerStatePushBoxFreeForm::ExitState(void* context, u8) {
  Player* p = static_cast<PlayerStatePushBoxFreeForm*>(context)->mpPlayer;
  p->mpPushBoxCandidate.Clear();
  if (p->mpPerson) p->mFacing = p->mpPerson->mfAngle;
}

void PlayerStatePushBoxFreeForm::UpdateState(void* context, Input*, float) {
  static_cast<PlayerStatePushBoxFreeForm*>(context)->Update();
}

// While pushing, checks each frame whether the push may go on. After an accepted stop it only
// watches for a vanished box and leaves the rest to the end callback.
void PlayerStatePushBoxFreeForm::Update() {
  Player* p = mpPlayer;
  if (p->mpPushBoxCandidate.IsGone()) {  // the person leaves its mode by itself
    p->SwitchToState(p->mStatePerson.mnId);
    return;
  }
  if (mStep != STEP_PUSHING) return;
  PersonSim* person = PersonOrLeave(p);
  if (!person) return;
  PushBoxFreeFormComponent* box = Candidate(p);
  const PlayerInput* pi = p->mpPlayerInput;
  const bool locked = (p->mFlags & Player::FLAG_INPUT_LOCKED) != 0;
  const bool canPush =
      (p->mAbilities & Player::ABILITY_PUSHBOX) && box && (box->GetFlags() & PushBoxFreeFormComponent::F_ON);
  // Losing the ability or the box being switched off stops the push even with locked input;
  // stopping by C needs unlocked input.
  if (!canPush || (!locked && person->IsPushingFreeFormBox() && pi && pi->pressedC)) {
    // The step changes only if the person accepts the stop; until then the state goes on as
    // pushing.
    if (person->StopPushingFreeFormBox()) mStep = STEP_STOPPING;
  }
  if (box) p->AddActivatedText((int)box->mSettings.pushText);
  p->mFlags |= Player::FLAG_INTERACTABLE;
  p->MoveWithStick();
}

// ---- Web shot ---------------------------------------------------------------------

void PlayerStateWebShot::Register(Player* player) {
  mpPlayer = player;
  mpPerson = player->mpPerson;
  mnId = player->RegisterState(Record(this));
}

void PlayerStateWebShot::EnterState(void* context) {
  Player* p = static_cast<PlayerStateWebShot*>(context)->mpPlayer;
  // Switched off for the length of the web shot; ExitState turns it on again, so the two must stay
  // paired.
  if (p->mpPlayerInput) p->mpPlayerInput->applyCurve = 0;
}

void PlayerStateWebShot::ExitState(void* context, u8) {
  Player* p = static_cast<PlayerStateWebShot*>(context)->mpPlayer;
  if (p->mpPerson) p->mpPerson->StopWebShot();
  if (p->mpPlayerInput) p->mpPlayerInput->applyCurve = 1;
}

void PlayerStateWebShot::UpdateState(void* context, Input*, float) {
  static_cast<PlayerStateWebShot*>(context)->Update();
}

void PlayerStateWebShot::Update() {
  Player* p = mpPlayer;
  PersonSim* person = PersonOrLeave(p);
  if (!person) return;
  // Death is tested by itself, since the last branch would lead to the Person state instead.
  if (person->mnMode == PM_DEAD) {
    p->SwitchToState(p->mStateDead.mnId);
  } else if (person->mnMode == PM_WEBSHOT) {
    p->MoveWithStick();
    person->UpdateWebShot();
  } else {
    p->SwitchToState(p->mStatePerson.mnId);
  }
}

// ---- Animation control ------------------------------------------------------------

namespace {

AnimationControlComponent* Control(const Player* p) {
  return static_cast<AnimationControlComponent*>(p->mpAnimationControl.Get());
}

bool ZPressed(const Input* input) { return input && (input->pressed & INPUT_BUTTON_Z); }

}  // namespace

void PlayerStateAnimationControl::Register(Player* player) {
  mpPlayer = player;
  mnId = player->RegisterState(Record(this));
}

// Starts on a Z press near an enabled component nobody is using, with the person not in the air.
// The Person state calls it without regard to the input lock.
int PlayerStateAnimationControl::TryAnimationControl(Input* input) {
  Player* p = mpPlayer;
  AnimationControlComponent* c = Control(p);
  PersonSim* person = p->mpPerson;
  if (!c || !ZPressed(input) || !c->IsEnabled() || c->IsInteracting() || !person) return 0;
  const int mode = person->mnMode;
  if (mode == PM_AIR || mode == PM_JUMP || mode == PM_GLIDE) return 0;
  p->SwitchToState(mnId);
  return 1;
}

void PlayerStateAnimationControl::EnterState(void* context) {
  auto* s = static_cast<PlayerStateAnimationControl*>(context);
  if (AnimationControlComponent* c = Control(s->mpPlayer)) c->StartInteraction(s->mpPlayer);
  // The Z press that started the control must be over first; otherwise the drive step could take
  // it for the press that ends it.
  s->mStep = STEP_WAIT_Z_UP;
}

void PlayerStateAnimationControl::ExitState(void* context, u8) {
  Player* p = static_cast<PlayerStateAnimationControl*>(context)->mpPlayer;
  if (AnimationControlComponent* c = Control(p)) {
    // Must come before the handle is cleared, because the component is reached through it.
    c->StopInteraction(p);
    p->mpAnimationControl.Clear();
  }
}

void PlayerStateAnimationControl::UpdateState(void* context, Input* input, float) {
  static_cast<PlayerStateAnimationControl*>(context)->Update(input);
}

// The direction buttons win over the stick and give full deflection. With both held, left wins.
float PlayerStateAnimationControl::DriveX(const Input* input, const PlayerInput* pi) {
  const u32 held = input ? input->held : 0;
  if (held & INPUT_BUTTON_LEFT) return -1.0f;
  if (held & INPUT_BUTTON_RIGHT) return 1.0f;
  return pi ? pi->stickX : 0.0f;
}

// Runs three steps in turn: wait for Z to be released, drive the component, then leave. A
// component that is gone ends the state from any step.
void PlayerStateAnimationControl::Update(Input* input) {
  Player* p = mpPlayer;
  if (p->mpAnimationControl.IsGone()) {
    p->SwitchToState(p->mStatePerson.mnId);
    return;
  }
  if (mStep == STEP_WAIT_Z_UP) {
    const V_t zero = {0, 0, 0};
    // Stops movement left over from before, so the hero stands still while controlling.
    if (p->mpPerson) p->mpPerson->SetMoveDirection(&zero);
    if (!ZPressed(input)) mStep = STEP_DRIVE;
  } else if (mStep == STEP_DRIVE) {
    AnimationControlComponent* c = Control(p);
    const PlayerInput* pi = p->mpPlayerInput;
    // The component may have ended the interaction or passed to another player, and then it must
    // not be driven from here.
    const bool ours = c && c->IsInteracting() && c->GetPlayer() == p;
    // A Z press ends the control only for a hold-to-control component; others go on being driven.
    if (ours && (!ZPressed(input) || !c->IsHoldToControl())) {
      c->UpdateDirInput(DriveX(input, pi), pi ? pi->stickY : 0.0f);
    } else {
      // The switch itself follows in the next update, through the last branch.
      mStep = STEP_LEAVE;
    }
  } else {
    p->SwitchToState(p->mStatePerson.mnId);
  }
}
