// CameraComponent: an animated camera. Switched on, it builds a scene
// camera from the camera entry of its container's ROM instance, binds the
// tracks stored under the container's id (eye, rotation, notes) and the
// tracks the entry names (look-at, near, far, field of view, visibility),
// plays them on a time cursor (created paused) and moves its container with
// the camera. It counts as active while on and visible (visibility track
// not 0). Cursor times are ticks; the cursor runs on the unscaled delta while
// game time is frozen. Persistent image: 16 bytes, the on word and the
// cursor's saved state. Main thread only.
//
// CameraAnimatorComponent (cameraanimator.h) drives the cursor on messages;
// cut-scene definitions (cutscenecomponent.h) collect these cameras.
#pragma once

#include "components/componentclass.h"
#include "gfx/camera.h"
#include "gfx/timectrl.h"

struct AnimTrack;
struct KeyNote;

struct CameraComponentSettings {
  s32 startsOn;
  s32 onMessage;
  s32 offMessage;
};
static_assert(sizeof(CameraComponentSettings) == 12, "the camera settings block is 12 bytes");

// Track slots of an animated camera, in the order of the ROM entry's words.
enum CameraTrackSlot : int {
  CAMTRACK_LOOKAT = 0,
  CAMTRACK_EYE,
  CAMTRACK_ROTATION,
  CAMTRACK_NEAR,
  CAMTRACK_FAR,
  CAMTRACK_FOV,
  CAMTRACK_VISIBILITY,
  CAMTRACK_COUNT
};

// Channels of the tracks stored under a camera container's id.
constexpr u8 CAMCHANNEL_EYE = 1;
constexpr u8 CAMCHANNEL_ROTATION = 2;
constexpr u8 CAMCHANNEL_ROTATION_CONVERT = 4;
constexpr int CAMERA_MAX_STORED_TRACKS = 4;
constexpr u32 CAMERA_ROM_ENTRY_SIZE = 116;

// Host: reads a baked (big-endian) 116-byte camera entry into a Cam.
void CameraHost_ReadRomEntry(const void* entry, Cam* out);

class CameraComponent : public ComponentWith<CameraComponent, CameraComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x3B1CEE05;  // "camera"
  static constexpr int NUM_FIELDS = 3;
  static constexpr u32 FLAG_ON = 0x1;
  static constexpr u32 FLAG_JUST_LOADED = 0x2;
  static constexpr u32 FLAG_VISIBLE = 0x4;
  static constexpr u32 FLAG_WAS_SHOWING = 0x8;

  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  ~CameraComponent() override;

  // Makes the container movable.
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int IsDead() override { return 0; }
  unsigned PersistenceSize() override { return 16; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  // Builds the scene camera from the container's ROM instance and the
  // database's tracks; nothing when one exists. Without a camera entry the
  // camera starts from a default camera at the origin.
  void CameraCreate();
  // Host: the same from a camera record in host order, the tracks stored for the
  // container (at most 4 used) and the five tracks the record names, by slot
  // (the eye and rotation slots of named are ignored; null: none).
  void HostCameraCreate(const Cam* rom, const AnimTrack* const* stored, int numStored,
                        const AnimTrack* const named[CAMTRACK_COUNT]);
  void CameraDelete();

  void AnimPlay(float loops) { TimeCtrl_Cmd(&mTime, TIMECTRL_CMD_PLAY, loops); }
  void AnimPlayTo(float fraction) { TimeCtrl_Cmd(&mTime, TIMECTRL_CMD_PLAY_TO, fraction); }
  void AnimSet(float fraction) { TimeCtrl_Cmd(&mTime, TIMECTRL_CMD_SET, fraction); }
  void AnimStop() { TimeCtrl_Cmd(&mTime, TIMECTRL_CMD_STOP, 1.0f); }
  int AnimIsDone() const { return (mTime.flags & TIMECTRL_FINISHED) != 0; }
  int IsActive() const { return (mFlags & (FLAG_ON | FLAG_VISIBLE)) == (FLAG_ON | FLAG_VISIBLE); }

  // Moves the eye, the look-at point and (mode 3) the orientation from the
  // parent container's space into the world; nothing for a root container.
  void TransformLocalToWorld();
  // Note callback (user: the CameraComponent): time-scale and message of a
  // note. The note's script call is queued by the note track walk itself.
  static void NotetrackCB(KeyNote* note, void* camera);

  CamGame* GetCamera() const { return mpCamera; }
  const TimeCtrl& GetTimeCtrl() const { return mTime; }
  u32 GetFlags() const { return mFlags; }
  const AnimTrack* GetTrack(int slot) const { return mpTracks[slot]; }
  const AnimTrack* GetNoteTrack() const { return mpNotes; }

 private:
  void SetOn(bool on);
  f32 ConvertFov(f32 radians) const;

  CamGame* mpCamera = nullptr;
  const AnimTrack* mpTracks[CAMTRACK_COUNT] = {};
  u16 mCursors[CAMTRACK_COUNT] = {};
  const AnimTrack* mpNotes = nullptr;
  TimeCtrl mTime = {TIMECTRL_PAUSED, 0, 0, 0, 0, 0, 0, 0};
  u32 mFlags = FLAG_VISIBLE;
  Cam mRom = {};  // the camera record the scene camera was built from
};

void CameraComponentFactoryForceLink();
