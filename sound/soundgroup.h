// Keystone::Sound::SoundGroup and SoundDucker: the game's mixing buses and
// the duckers that lower some buses while others play.
//
// A group's effective volume is volume x global factor x duck level, applied
// to its own kit channel group (the "dialog" group, slot 3, whose voice lines
// play on channels) or to the kit's event category numbered by its slot
// (looked up each time: categories appear as projects load). The duck level
// is the lowest level of the duckers attached to the group, recomputed every
// frame after the duckers moved.
//
// Main thread only.
#pragma once

#include "host/types.h"

struct DynArray;

namespace FMOD {
class ChannelGroup;
class EventCategory;
}  // namespace FMOD

namespace Keystone {
namespace Sound {

class SoundDucker;

class SoundGroup {
 public:
  static constexpr u32 DIALOG_SLOT = 3;

  SoundGroup(int name, unsigned slot);
  ~SoundGroup();
  SoundGroup(const SoundGroup&) = delete;
  SoundGroup& operator=(const SoundGroup&) = delete;

  void SetVolume(float volume);
  void SetGlobalVolumeFactor(float factor);
  void Pause();
  void Resume();
  int IsPlaying();
  void AddDucker(SoundDucker* ducker);
  void Update(float dt);
  FMOD::ChannelGroup* GetChannelGroup() const { return mpChannelGroup; }

  int GetName() const { return (int)mName; }
  unsigned GetSlot() const { return mSlot; }
  float GetVolume() const { return mVolume; }
  float GetGlobalFactor() const { return mGlobalFactor; }
  float GetDuckLevel() const { return mDuckLevel; }
  float GetEffectiveVolume() const { return mVolume * mGlobalFactor * mDuckLevel; }
  int GetNumDuckers() const;

 private:
  void Apply();
  FMOD::EventCategory* Category() const;

  u32 mName;
  u32 mSlot;
  f32 mVolume = 1.0f;
  f32 mGlobalFactor = 1.0f;
  f32 mDuckLevel = 1.0f;
  FMOD::ChannelGroup* mpChannelGroup = nullptr;
  DynArray* mpDuckers = nullptr;  // SoundDucker*
};

class SoundDucker {
 public:
  SoundDucker(unsigned sourceBits, unsigned destBits, float factor, float attack, float release);
  ~SoundDucker();
  SoundDucker(const SoundDucker&) = delete;
  SoundDucker& operator=(const SoundDucker&) = delete;

  void Update(float dt);
  void SetDisabled(int disabled) { mDisabled = disabled; }
  int IsDisabled() const { return mDisabled; }
  float GetLevel() const { return mLevel; }
  float GetFactor() const { return mFactor; }

 private:
  DynArray* mpSources = nullptr;  // SoundGroup*
  f32 mFactor;
  f32 mAttack;
  f32 mRelease;
  f32 mLevel;
  int mDisabled = 0;
};

}  // namespace Sound
}  // namespace Keystone
