// AnimationControlComponent ("animationcontrol"): lets the player scrub an
// AnimatorComponent's animation with the stick (a crank, a valve wheel). The
// animator is the first "animator" of the container named by the holder
// setting, or of this container, looked up on first use. Times are
// normalised: 0 the start, 1.0 the end of the animation.
//
// With a step count N > 0 the stick moves the animation at speed 1 from one
// step (1/N) to the next and, released, lets it run on to the step ahead in
// the direction of motion; with N <= 0 the control is continuous (speed =
// deflection, stop on release). Wrap lets a push at an end jump to the other
// end. A deflection of 0.1 or less counts as released.
//
// The player's animation-control state calls StartInteraction,
// UpdateDirInput each frame and StopInteraction. Scripts see the class
// "animationcontrol". The player and the animator are held by handle: a
// player or a holder container that goes reads as none, and the next stick
// input looks the animator up again (a holder made again with the same id is
// found). Main thread only.
#pragma once

#include "components/componentclass.h"
#include "script/objectref.h"

class AnimatorComponent;
class Player;
namespace FMOD {
class Event;
}

struct AnimationControlSettings {
  u32 isActive;
  u32 onMsg;
  u32 offMsg;
  u32 stopMsg;
  u32 startedMsg;  // sent when an interaction starts
  u32 endedMsg;    // sent when an interaction ends
  s32 steps;       // N; <= 0: continuous control
  u32 holdToControl;
  u32 wrap;
  u32 holder;  // container id of the animator; 0: this container
  u32 loopSound;
};
static_assert(sizeof(AnimationControlSettings) == 44, "the animation control settings block is 44 bytes");

class AnimationControlComponent : public ComponentWith<AnimationControlComponent, AnimationControlSettings> {
 public:
  static constexpr int TYPE = (int)0x5979E1F9;         // "animationcontrol"
  static constexpr int ZEPHYR_TYPE = (int)0x6EA03DAE;  // "animationcontrolcomponent"
  static constexpr int NUM_FIELDS = 11;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];
  static constexpr float DEADZONE = 0.1f;

  using ComponentWith::ComponentWith;
  ~AnimationControlComponent() override;
  void Init() override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 12; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { Init(); }
  bool IsZephyrObject() override { return true; }
  bool IsZephyrType(int type) override;
  VM::VMObject* GetZephyrClass() override;
  // Gives the class table back (at shutdown).
  static void DestroyZephyrClass();

  void EnableControl() { mEnabled = 1; }
  // As the off message: ends any interaction, then disables.
  void DisableControl();
  void StartInteraction(Player* player);
  // Stops the loop sound; ends the interaction when player is null or the
  // interacting one.
  void StopInteraction(Player* player);
  // The stick (x drives, y alone does nothing), once per frame while interacting.
  void UpdateDirInput(float x, float y);

  bool IsEnabled() const { return mEnabled != 0; }
  bool IsInteracting() const { return mInteracting != 0; }
  bool IsHoldToControl() const { return mSettings.holdToControl != 0; }
  int GetDirection() const { return mDirection; }
  float GetStepSize() const { return mStepSize; }
  float GetStepTarget() const { return mStepTarget; }
  Player* GetPlayer() const;
  AnimatorComponent* GetAnimator() const;
  bool IsLoopSoundRunning() const { return mpLoopSound != nullptr; }

  // animationcontrol:getinteractingplayer()
  static void DGetInteractingPlayer(int nArgs, int retSlot);

 private:
  void EndInteraction();
  void StopLoopSound();
  void FindAnimator();
  static float StepSizeOf(s32 n) { return n > 0 ? 1.0f / (float)n : 0.0f; }

  s16 mEnabled = 0;
  s16 mInteracting = 0;
  s32 mDirection = 1;
  f32 mStepSize = 0.0f;
  f32 mStepTarget = 0.0f;
  HostRef<Player> mpPlayer;
  HostRef<AnimatorComponent> mpAnimator;
  FMOD::Event* mpLoopSound = nullptr;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void AnimationControlComponentFactoryForceLink();
