// Keystone::Sound::SoundInfo, SoundEmitter and SoundListener: how a sound
// name becomes sound.
//
// A SoundInfo records, for one sound name hash, the event (or voice line)
// that plays it, the group it plays in and the bank and event-group slot
// whose data must be loaded first; MakeReady resolves and checks them.
//
// SoundEmitter is one static object (made and destroyed by the sound
// manager): it starts events (music and effects) and queues voice lines of
// the voice bank on channels, keeps a ring of the last four music events to
// restart them after a disc error, drives pending voice lines, watches the
// drive, and routes a sound to a Wii Remote's speaker. Kit handles are
// generation-checked 32-bit values; a handle whose event ended answers 36,
// which counts as "not playing". Calls through a null handle never happen.
//
// SoundListener is the 3-D ear that the manager hands to the kit each frame.
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct FMOD_VECTOR;
namespace FMOD {
class Event;
class Channel;
class Sound;
}  // namespace FMOD

namespace Keystone {
namespace Sound {

class SoundBank;
class SoundGroup;

class SoundInfo {
 public:
  SoundInfo(int sound, int eventId, int swapGroup, int group, int subtitle, int project);
  // 1 when the sound can start now: its group is registered, its bank is
  // loaded and, for an event, its event group's data are held.
  int MakeReady();
  int GetSoundID() const { return mEventId; }
  int GetSwapGroupID() const { return mSwapGroup; }
  SoundBank* GetSoundBank() const { return mpBank; }
  SoundGroup* GetSoundGroup() const { return mpGroup; }
  int GetSound() const { return (int)mSound; }
  int GetGroupName() const { return (int)mGroupName; }
  int GetSubtitle() const { return (int)mSubtitle; }
  int GetProject() const { return (int)mProject; }
  // The bank the info names (resolved now; null when there is none).
  SoundBank* FindBank() const;

 private:
  SoundGroup* mpGroup = nullptr;
  SoundBank* mpBank = nullptr;
  u32 mSound;
  u32 mGroupName;
  u32 mSubtitle;
  s16 mEventId;
  s16 mSwapGroup;
  u32 mProject;
};

class SoundListener {
 public:
  SoundListener(const V_t* position, const V_t* velocity, const V_t* forward, const V_t* up);
  void SetPosition(const V_t* position, const V_t* velocity, const V_t* forward);
  // Selects a reverb for the manager's hook (which has no effect).
  void SetReverb(int name, float strength);

  int mReverbName = 0;  // the selection last made
  float mfReverbStrength = 0.0f;

  V_t mPosition;
  V_t mVelocity;
  V_t mForward;
  V_t mUp;
};

void VtToFmod(const V_t* in, FMOD_VECTOR* out);
void FmodToVt(const FMOD_VECTOR* in, V_t* out);

class SoundEmitter {
 public:
  static constexpr int NUM_VOICE = 16;
  static constexpr int NUM_MUSIC = 4;
  static constexpr int NUM_REMOTES = 4;

  struct VoiceStart {
    FMOD::Sound* sub;
    FMOD::Channel** requester;
    SoundInfo* info;  // null: the record is free
    f32 timer;
    s8 started;
    s8 discError;
  };
  struct MusicStart {
    FMOD::Event* event;
    SoundInfo* info;
    f32 timer;
    s8 restart;
  };

  static void Create();
  static void Destroy();
  static bool Exists() { return mpSoundEmitter != nullptr; }

  // A sound the "sounds" record does not list starts nothing and is reported
  // once as a name data gave that is not on the disc.
  static int Start(int sound, const V_t* position, const V_t* velocity, FMOD::Event** event);
  // Host: Start of a sound the engine's code names (not data), which a disc
  // may leave out: one not listed starts nothing, without a report.
  static int HostStartFixed(int sound, FMOD::Event** event);
  // A voice line: *channel is written when the line starts (a later frame).
  // The variable must outlive the line or be given to Stop(channel) first.
  static void Start(int sound, FMOD::Channel** channel);
  static void Stop(FMOD::Event** event, int flag);
  // Stops the line and withdraws any voice record still naming channel.
  static void Stop(FMOD::Channel** channel);
  static int IsPlaying(FMOD::Event** event);
  static int IsPlaying(FMOD::Channel** channel);
  static int IsLooping(FMOD::Event* event);
  static int IsLooping(int sound);
  static int IsPositional(FMOD::Channel** channel);
  static void SetPosition(const V_t* position, FMOD::Event** event);
  static void SetPosition(const V_t* position, FMOD::Channel** channel);
  static void PlaySoundOnRemote(int remote);
  static void RemoteSpeakerEnable(int on);
  static void Update(float dt);

  // The voice stream was released. keepLines: the lines wait for the stream
  // to come back and ask for their sub-sounds again (a reload after a disc
  // error); otherwise they are forgotten.
  static void VoiceStreamGone(int keepLines);
  // Forgets every record (the sound infos are going away).
  static void ForgetRecords();

  // Inspection (tests).
  static const VoiceStart* GetVoiceStart(int i);
  static const MusicStart* GetMusicStart(int i);
  static FMOD::Event* GetRemoteEvent(int remote);
  static int GetRemoteRequest(int remote);

 private:
  static void UpdateMusic(int driveStatus);
  static void UpdateVoice(int driveStatus);

  VoiceStart maVoice[NUM_VOICE] = {};
  s8 mVoiceIndex = 0;
  s8 mMusicIndex = 0;
  MusicStart maMusic[NUM_MUSIC] = {};
  FMOD::Event* mapRemoteEvents[NUM_REMOTES] = {};
  s8 maRemoteRequests[NUM_REMOTES] = {};

  static SoundEmitter* mpSoundEmitter;
};

}  // namespace Sound
}  // namespace Keystone
