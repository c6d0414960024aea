// ActorComponent: casts one character (player 0 or 1, or a non-player
// character by id) in the in-game cut-scene of its container. It names an
// optional start and end marker (ROM instances giving position and facing),
// the animations to play in order and the voice lines to play on notes. The
// cut-scene manager tells it GetReady, waits for IsReady, Starts it and
// Stops it; while playing it streams its animations one ahead of use and
// holds the scene (the definition's problem count) when the next one is
// late. The person is held by its life: one removed mid-scene is let go
// (the scene plays on without it) and Stop skips it. Main thread only.
#pragma once

#include "character/personref.h"
#include "components/componentclass.h"
#include "core/hostnames.h"

class Character;
class CutsceneComponent;
class PersonSim;
class RomInstanceStr;
struct RomInstance;
struct SkelAnim;

struct ActorSettings {
  s32 character;    // player 0, player 1 or a non-player character's id
  s32 startMarker;  // ROM instance id, 0 none
  s32 endMarker;
  s32 unused12;
  s32 unused16;
  s32 unused20;
  Ptr32<const ComponentListHeader> anims;   // skeletal-animation ids
  Ptr32<const ComponentListHeader> voices;  // voice ids
  Ptr32<const ComponentListHeader> unused32;
  s32 hidden;  // not drawn during the scene (toggled by notes)
};
static_assert(sizeof(ActorSettings) == 40, "the actor settings block is 40 bytes");

class ActorComponent : public ComponentWith<ActorComponent, ActorSettings> {
 public:
  static constexpr int TYPE = (int)0x447556F9;  // "actor"
  static constexpr int NUM_FIELDS = 10;
  static constexpr u32 PLAYER0 = 0x98197A65;  // "player"
  static constexpr u32 PLAYER0_ALT = 0x857ECC87;
  static constexpr u32 PLAYER1 = 0x1C779D3D;
  static constexpr u32 NOTE_VOICE = 0x2000;
  static constexpr u32 NOTE_HIDE = 0x8000;
  static constexpr float TICKS_PER_SECOND = 4800.0f;

  enum State : s8 { STATE_IDLE = 1, STATE_GETTING_READY = 2, STATE_READY = 3, STATE_PLAYING = 4 };

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  ~ActorComponent() override;
  void Init() override;
  void Update(float dt) override;
  int IsDead() override { return 0; }
  unsigned PersistenceSize() override { return 0; }
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  void GetReady();
  static void AnimLoadedCB(void* actor, SkelAnim* anim);
  void CheckRomInstanceStreaming();
  void CancelRomInstanceStreaming();
  void Start();
  void Stop();
  // No person and idle.
  bool IsDone() const { return !mpPerson.IsHeld() && mState == STATE_IDLE; }
  // Ready to start: the first animation arrived and each named marker is
  // resolved.
  bool IsReady() const;
  // The start callback of the animations it plays; user is the actor's
  // start user value (HostStartUser).
  static void UserAnimCB(Character* ch, void* user, SkelAnim* anim);
  // Host: what the actor hands the character as its start callback's user
  // value: its handle, which resolves to nothing once it has gone.
  void* HostStartUser() const;

  // The notes of the main animation this frame: 0x2000 plays the next
  // voice line (none after the last), 0x8000 toggles hidden.
  void ApplyNotes(u32 notes);

  int GetState() const { return mState; }
  int GetNextVoice() const { return mNextVoice; }
  PersonSim* GetPerson() const { return mpPerson.Get(); }
  int GetHiddenNow() const { return mHiddenNow; }
  float GetTimeLeft() const { return mTimeLeft; }

 private:
  int AnimCount() const;
  int AnimId(int i) const;
  void HostKeepAnim(int i, HostNamesKept* kept) const;
  void LoadAnim(int i);
  // Asks the cache again for a request it refused for now (it keeps no
  // reference); one it refused for good is reported once and taken as an
  // empty clip that has arrived.
  void RetryLoad();
  void PlayAnim(int i);
  void ReleaseAnimsHeld();
  void Reset();
  // Host: a person removed since it was taken is let go with everything the
  // actor held for it (reported once); true when it was.
  bool DropGonePerson();
  bool IsPlayer(int* index) const;
  // Position and facing from a marker; false (facing 0) without one.
  static bool Placement(const RomInstance* marker, V_t* pos, float* facing);
  // Host: the marker's record as its held stream has it now (null when
  // none or not resolved).
  static const RomInstance* HeldMarker(const RomInstanceStr* stream);

  PersonRef mpPerson;
  RomInstance* mpStartMarker = nullptr;
  RomInstance* mpEndMarker = nullptr;
  RomInstanceStr* mpStartStream = nullptr;
  RomInstanceStr* mpEndStream = nullptr;
  CutsceneComponent* mpCutscene = nullptr;
  s8 mState = STATE_IDLE;
  u8 mProblemReported = 0;
  s8 mHiddenNow = 0;
  s8 mHiddenBefore = 0;
  u8 mLoadsPending = 0;
  u8 mNextAnim = 0;
  u8 mAnimsLoaded = 0;
  u8 mNextVoice = 0;
  f32 mTimeLeft = 0.0f;
  // Cache requests still held: list indices mFirstHeld..mRequested-1.
  u8 mFirstHeld = 0;
  u8 mRequested = 0;
  // The current animation was queued and has not started yet (its start
  // callback sets the time left).
  u8 mAwaitingStart = 0;
  u8 mRetryAnim = 0;  // 1 + the index of a refused request, 0 none
};

void ActorComponentFactoryForceLink();
