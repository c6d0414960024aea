// AnimCtrl2: plays a placed object's baked transform animation: up to four
// tracks (position, rotation, scale, notes) taken from its ROM instance,
// driven by a TimeCtrl, producing a world matrix and answering note keys
// with spawned objects, messages to the object's container and sounds
// (a note's script call is queued by the note track itself).
//
// Created paused; the owner starts it with a command. A non-wrapping
// animation plays once and finishes; a wrapping one loops until stopped.
// Main thread.
#pragma once

#include "core/brixmath.h"
#include "gfx/timectrl.h"

struct AnimTrack;
struct KeyNote;
struct RomInstance;
class ComponentContainer;
namespace FMOD {
class Event;
}

constexpr int ANIMSTATE_MAX_TRACKS = 4;

struct AnimStateRom {
  u32 romWord0;  // copy of the instance's first word
  f32 start;     // smallest first-key time, 1e6 without tracks
  f32 end;       // largest last-key time, -1e6 without tracks
  u32 wraps;     // a track wraps before its start or after its end
  s32 numTracks;
  const AnimTrack* tracks[ANIMSTATE_MAX_TRACKS];
};

// Takes the non-null tracks of the instance's lookup words 14, 15, 16 and
// 18 (the record must be relocated); returns the track count.
int AnimStateRom_InitRomInstance(const RomInstance* inst, AnimStateRom* state);

class AnimCtrl2 {
 public:
  AnimCtrl2(AnimStateRom* state, const V_t* position, const Q_t* rotation);
  ~AnimCtrl2();
  AnimCtrl2(const AnimCtrl2&) = delete;
  AnimCtrl2& operator=(const AnimCtrl2&) = delete;

  // As the constructor: tracks (cursors 0), a paused time cursor, position
  // (or zero), rotation (or identity), unit scale, then Update(0).
  void Init(AnimStateRom* state, const V_t* position, const Q_t* rotation);

  void Play(float loops);
  void PlayTo(float fraction);
  void PlayToShortest(float fraction);
  void Set(float fraction);
  void Stop();
  // Direction by the sign; speed = |s|.
  void SetAnimSpeed(float s);

  void Update(float dt);
  static void NoteTrackCB(KeyNote* note, void* controller);

  // The first track with a position key type, or null.
  const AnimTrack* GetTrackPosition() const;
  void SetContainer(ComponentContainer* container) { mpContainer = container; }
  const Mtx_t* GetMtx() const { return &mMtx; }
  bool IsDone() const { return (mTime.flags & TIMECTRL_FINISHED) != 0; }
  // time / length (0 for an animation without length).
  float UnitTime() const;
  float CurrentTime() const { return mTime.start + mTime.time; }
  int GetNotes() const { return mNotes; }
  const TimeCtrl& GetTimeCtrl() const { return mTime; }
  FMOD::Event* GetSoundEvent() const { return mpSound; }
  void Save(TimeCtrlSave* save) const { TimeCtrl_Save(&mTime, save); }
  void Load(const TimeCtrlSave* save);

 private:
  void StopSound();

  u32 mApply;
  s32 mNumTracks;
  const AnimTrack* mTracks[ANIMSTATE_MAX_TRACKS];
  u16 mCursors[ANIMSTATE_MAX_TRACKS];
  V_t mPosition;
  V_t mScale;
  Q_t mRotation;
  Mtx_t mMtx;
  int mNotes;
  f32 mSpeed;
  FMOD::Event* mpSound;
  u32 mSoundByNote;
  TimeCtrl mTime;
  ComponentContainer* mpContainer;
};
