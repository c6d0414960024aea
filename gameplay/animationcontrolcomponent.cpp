// AnimationControlComponent and its factory (see animationcontrolcomponent.h).

#include "gameplay/animationcontrolcomponent.h"

#include <cmath>

#include "components/animatorcomponent.h"
#include "components/componentcontainermgr.h"
#include "gameplay/gameplayutil.h"
#include "player/player.h"
#include "script/scriptclass.h"
#include "sound/soundemitter.h"

// clang-format off
const ComponentStructDescEntry AnimationControlComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0,  0, nullptr, 0},   // "isActive"
    {0x8541406C, CSD_INT, 4,  0, nullptr, 0},   // on message
    {0xF7BE9018, CSD_INT, 8,  0, nullptr, 0},   // off message
    {0xB53A14BF, CSD_INT, 12, 0, nullptr, 0},   // stop message
    {0xE3149266, CSD_INT, 16, 0, nullptr, 0},   // interaction started message
    {0x73221827, CSD_INT, 20, 0, nullptr, 0},   // interaction ended message
    {0xE0720E7A, CSD_INT, 24, 0, nullptr, 0},   // step count
    {0x3274FC7F, CSD_INT, 28, 0, nullptr, 0},   // hold to control
    {0x4E98C63E, CSD_INT, 32, 0, nullptr, 0},   // wrap
    {0x33592587, CSD_INT, 36, 0, nullptr, 0},   // animator's container id
    {0xFC9812EB, CSD_INT, 40, 0, nullptr, 0}};  // loop sound
// clang-format on

namespace {
ComponentFactoryOf<AnimationControlComponent> gAnimationControlCompFact;
VM::VMObject* gAnimationControlClass = nullptr;
}  // namespace

void AnimationControlComponentFactoryForceLink() {}

// Ends the loop sound here, since the component holds the handle needed to stop it.
AnimationControlComponent::~AnimationControlComponent() { StopLoopSound(); }

void AnimationControlComponent::Init() {
  Gameplay_AddTriggerType(mpOwner, "interact", false);
  // One rule for settings and loads: N <= 0 is continuous control.
  mStepSize = StepSizeOf(mSettings.steps);
  // Any non-zero setting becomes 1. PersistenceReset also comes through here, so a reset returns
  // to the configured state.
  mEnabled = mSettings.isActive ? 1 : 0;
  StopLoopSound();
}

void AnimationControlComponent::StopLoopSound() {
  using Keystone::Sound::SoundEmitter;
  // Without a sound emitter there is nothing to stop, and the handle is just cleared.
  if (mpLoopSound && SoundEmitter::Exists()) SoundEmitter::Stop(&mpLoopSound, 1);
  mpLoopSound = nullptr;
}

// Shared end of an interaction, reached from the stop message, DisableControl and StopInteraction.
// The player is cleared before the ended message goes out, while mInteracting keeps its value
// until after it.
void AnimationControlComponent::EndInteraction() {
  StopLoopSound();
  mpPlayer.Clear();
  if (AnimatorComponent* a = mpAnimator.Get()) a->Stop();
  if (mSettings.endedMsg && mpOwner) mpOwner->SendMsg((int)mSettings.endedMsg, 0);
  mInteracting = 0;
}

Player* AnimationControlComponent::GetPlayer() const { return mpPlayer.Get(); }

AnimatorComponent* AnimationControlComponent::GetAnimator() const { return mpAnimator.Get(); }

void AnimationControlComponent::DisableControl() {
  // The test keeps an idle control from stopping the animator and sending the ended message when
  // it is merely disabled.
  if (mInteracting) EndInteraction();
  mEnabled = 0;
}

void AnimationControlComponent::Message(int msg) {
  // A message setting left at 0 would otherwise match message 0.
  if (msg == 0) return;
  if ((u32)msg == mSettings.onMsg) {
    HostActed();
    mEnabled = 1;
    // Enabling also halts an animation that is already running, so the stick takes over from a
    // standstill.
    if (AnimatorComponent* a = mpAnimator.Get()) a->Stop();
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    DisableControl();
  } else if ((u32)msg == mSettings.stopMsg) {
    HostActed();
    EndInteraction();
  }
}

void AnimationControlComponent::StartInteraction(Player* player) {
  HostActed();  // a player takes control
  // The player is stored before the started message is sent, so GetPlayer already returns it at
  // that point; mInteracting is set only afterwards.
  mpPlayer.Set(player);
  if (mSettings.startedMsg && mpOwner) mpOwner->SendMsg((int)mSettings.startedMsg, 0);
  mInteracting = 1;
}

void AnimationControlComponent::StopInteraction(Player* player) {
  StopLoopSound();
  // The loop sound stops whoever calls, but a player other than the interacting one does not end
  // the interaction.
  if (!player || mpPlayer.Is(player)) EndInteraction();
}

// A holder id that finds no container does not fall back to the owner: the animator becomes null,
// and the next stick input searches again.
void AnimationControlComponent::FindAnimator() {
  ComponentContainer* holder = mSettings.holder ? ComponentContainerMgr::FindContainer((int)mSettings.holder) : mpOwner;
  Component* c = holder ? holder->GetComponentByType(AnimatorComponent::TYPE) : nullptr;
  mpAnimator.Set(static_cast<AnimatorComponent*>(c));
}

// Runs in two modes, stepped when mStepSize is above 0 and continuous otherwise. A push sets
// direction, speed and step target; a release stops the animator at once or, when stepped, once
// the target is reached. The call that looks up the animator ignores its input, so movement starts
// with a later call.
void AnimationControlComponent::UpdateDirInput(float x, float y) {
  AnimatorComponent* a = mpAnimator.Get();
  if (!a) {
    FindAnimator();
    return;
  }
  const bool stepped = mStepSize > 0.0f;
  const bool wrap = mSettings.wrap != 0;
  // The length of both axes decides between push and release, while x alone picks the direction.
  // If the length is above the deadzone but x is not, neither branch below runs and the animator
  // is left as it was.
  if (sqrtf(x * x + y * y) > DEADZONE) {
    // The handle test keeps a held stick from starting the sound again on each frame.
    if (mSettings.loopSound && !mpLoopSound && Keystone::Sound::SoundEmitter::Exists())
      Keystone::Sound::SoundEmitter::Start((int)mSettings.loopSound, nullptr, nullptr, &mpLoopSound);
    if (x < -DEADZONE) {
      mDirection = -1;
      const float t = a->GetTime();
      // x is negative here, so -x is a positive speed; the backward direction comes from
      // PlayTo(0).
      a->SetSpeed(stepped ? 1.0f : -x);
      if (wrap && t <= 0.0f) {
        a->SetTime(1.0f);
        // After the jump to the end, the target is one step back from it: with 4 steps, 3 * 0.25 =
        // 0.75.
        mStepTarget = stepped ? (float)(mSettings.steps - 1) * mStepSize : 0.0f;
      } else if (stepped) {
        // Rounds down to the step at or below t: with 4 steps and t = 0.6, 0.6 / 0.25 = 2.4
        // truncates to 2, so the target is 0.5.
        mStepTarget = mStepSize * truncf(t / mStepSize);
      }
      a->PlayTo(0.0f);
    } else if (x > DEADZONE) {
      mDirection = 1;
      const float t = a->GetTime();
      a->SetSpeed(stepped ? 1.0f : x);
      if (wrap && t >= 1.0f) {
        a->SetTime(0.0f);
        // After the jump to the start the target is the first step, 0.25 with 4 steps.
        mStepTarget = stepped ? mStepSize : 1.0f;
      } else if (stepped) {
        // The step strictly after t: with 4 steps, t = 0.6 gives (2 + 1) * 0.25 = 0.75, and t =
        // 0.5 gives 0.75 as well.
        mStepTarget = mStepSize * (truncf(t / mStepSize) + 1.0f);
      }
      // Playback aims at the end of the animation, not at the step, so a held stick runs through
      // the steps without pausing; the release code below does the stopping.
      a->PlayTo(1.0f);
    }
    return;
  }
  StopLoopSound();
  if (!stepped) {
    a->Stop();
    return;
  }
  const float t = a->GetTime();
  // The time can pass the target between two frames, so the test is an inequality in the direction
  // of motion. It runs only when this method is called, so calls must go on after the stick is
  // released.
  if (mDirection > 0 ? t >= mStepTarget : t <= mStepTarget) a->Stop();
}

// Writes three 32-bit words, the 12 bytes PersistenceSize reports; PersistenceLoad must read them
// in the same order.
void* AnimationControlComponent::PersistenceSave(void* p) {
  p = Persist_PutU32(p, (u32)(s32)mEnabled);
  p = Persist_PutU32(p, (u32)mSettings.steps);
  return Persist_PutU32(p, (u32)mDirection);
}

void* AnimationControlComponent::PersistenceLoad(void* p) {
  u32 enabled, steps, direction;
  p = Persist_GetU32(p, &enabled);
  p = Persist_GetU32(p, &steps);
  p = Persist_GetU32(p, &direction);
  mEnabled = (s16)(s32)enabled;
  mDirection = (s32)direction;
  // The step count is stored rather than the step size, so loading derives the size by the same
  // rule as Init, and 0 or less again means continuous control.
  mStepSize = StepSizeOf((s32)steps);
  return p;
}

bool AnimationControlComponent::IsZephyrType(int type) { return type == ZEPHYR_TYPE || Component::IsZephyrType(type); }

namespace {

const ScriptClassRow kAnimationControlRows[] = {
    {"getinteractingplayer", nullptr, 1, AnimationControlComponent::DGetInteractingPlayer}};
// Listed when the program starts: a script may never get one of its objects.
const ScriptClass_HostListAtStart kAnimationControlListedAtStart("animationcontrol", {kAnimationControlRows});

}  // namespace

VM::VMObject* AnimationControlComponent::GetZephyrClass() {
  return ScriptClass_Build(&gAnimationControlClass, "animationcontrol", kAnimationControlRows);
}

void AnimationControlComponent::DestroyZephyrClass() { ScriptClass_Release(&gAnimationControlClass); }

void AnimationControlComponent::DGetInteractingPlayer(int, int retSlot) {
  // Nil is set first, so every path below that finds no component, player or table needs no return
  // value of its own.
  VM::ReturnNil(retSlot);
  AnimationControlComponent* c = ScriptClass_ThisOr<AnimationControlComponent>(ZEPHYR_TYPE, nullptr);
  Player* p = c ? c->GetPlayer() : nullptr;
  // A player destroyed without ending its interaction reads as none.
  VM::VMObject* table = p ? p->GetZephyrTable() : nullptr;
  if (table) VM::ReturnTable(retSlot, table);
}
