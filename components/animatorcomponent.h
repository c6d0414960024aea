// AnimatorComponent ("animator"): moves its container along a baked
// transform animation taken from a ROM instance (the container's own, or
// another one named by its source setting), played by an AnimCtrl2 whose
// note keys send messages to the container. Only the container's first
// animator owns the controller of the container's own animation; further
// animators forward every command to it, each with its own settings, and
// the done message sent when the animation ends is that of the animator
// whose command started it. The script class "animatorcomponent" exposes
// the commands.
//
// Persistent image (big-endian): done sent, active done message, and with a
// controller its 12-byte time state. Priority 20. Main thread only.
#pragma once

#include "components/componentclass.h"

class AnimCtrl2;
struct AnimTrack;
struct RomInstance;

struct AnimatorComponentSettings {
  s32 startsOn;
  s32 onMessage;
  s32 offMessage;
  s32 doneMessage;
  s32 mode;  // bit 1 turning on plays, bit 2 plays to the time
  s32 setStart;
  f32 time;
  f32 startTime;
  s32 source;
};
static_assert(sizeof(AnimatorComponentSettings) == 36, "the animator settings block is 36 bytes");

class AnimatorComponent : public ComponentWith<AnimatorComponent, AnimatorComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x60BF9208;         // Keystone::Crc32("animator")
  static constexpr int ZEPHYR_TYPE = (int)0x414A80D0;  // Keystone::Crc32("animatorcomponent")
  static constexpr int NUM_FIELDS = 11;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  AnimatorComponent(int name, ComponentContainer* owner, const void* defaults);
  ~AnimatorComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return mpCtrl ? 20 : 8; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  bool IsZephyrType(int type) override;
  bool IsZephyrObject() override { return true; }
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();

  void TurnOn();
  void TurnOff() { Stop(); }
  void Play(float v);
  void PlayTo(float t);
  void PlayToShortest(float t);
  void SetTime(float t);
  void SetSpeed(float s);
  void Stop();
  // Host: true when the animator has a controller (an animation to play):
  // without one every play, stop and set is refused.
  bool HostCanPlay() { return Owner()->mpCtrl != nullptr; }
  void SetDoneMessage(int msg) { mActiveDoneMessage = (u32)msg; }
  // The controller owner's time in the animation's unit / in ticks; 0 without one.
  float GetTime();
  float GetTimeAsTicks();
  const AnimTrack* GetPositionTrack();
  float GetStartPos() const { return mSettings.setStart ? mSettings.startTime : 0.0f; }

  AnimCtrl2* GetController() const { return mpCtrl; }
  AnimatorComponent* GetForward() const { return mpForward; }
  bool IsPlaying() const { return mPlaying != 0; }

  // Host: the ROM-instance look-up (source id, or 0 for the container's
  // own). The default asks the container and the core's ROM-instance units.
  typedef RomInstance* (*RomInstanceLookup)(ComponentContainer* owner, u32 source);
  static void HostSetRomInstanceLookup(RomInstanceLookup fn);

 private:
  AnimatorComponent* Owner() { return mpForward ? mpForward : this; }
  void Arm(void (*cmd)(AnimCtrl2*, float), float v);
  bool MakeController(const RomInstance* inst);

  AnimCtrl2* mpCtrl = nullptr;
  AnimatorComponent* mpForward = nullptr;
  s16 mDoneSent = 1;
  s16 mPlaying = 0;
  u32 mActiveDoneMessage = 0;
};

void AnimatorComponentFactoryForceLink();
