// CameraComponent (see cameracomponent.h).

#include "player/cameracomponent.h"

#include <cstdio>
#include <cstring>

#include "core/boot_all.h"
#include "core/brixmtx.h"
#include "core/brixquat.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "gameplay/timescale.h"
#include "gfx/animkeys.h"
#include "gfx/animtrack.h"
#include "gfx/halomgr.h"
#include "gfx/notetrack.h"
#include "host/os.h"

// Runs a placed camera: it exists as a scene camera only while the component is on. Turning on
// gathers the ROM record and its tracks, builds the scene camera and sets up one time control
// shared by all tracks. Each update advances that time, samples the tracks in the parent's space,
// fires notes, and then moves the result to world space and hands the matrix to the container. A
// copy of the ROM record is kept so that values without a track start from the same local numbers
// each time.
const ComponentStructDescEntry CameraComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},  // on at start
    {0x750F694A, CSD_INT, 4, 0, nullptr, 0},  // on message
    {0xA3911CA7, CSD_INT, 8, 0, nullptr, 0},  // off message
};

namespace {
class CameraComponentFactory : public ComponentFactoryOf<CameraComponent> {
 public:
  // Cameras update before the components that follow them.
  int GetPriority() override { return 20; }
};
CameraComponentFactory gFactory;

constexpr f32 kRadToDeg = 57.2958f;
constexpr f32 kWideAspect = 1.77778f;
constexpr f32 kSdAspect = 1.33333f;

// Either end mode of the track is "wrap".
bool Loops(const AnimTrack* t) {
  return (t->flags & ANIMTRACK_BEFORE_MASK) == 1 || ((t->flags >> ANIMTRACK_AFTER_SHIFT) & 3) == 1;
}
}  // namespace

void CameraComponentFactoryForceLink() {}

void CameraHost_ReadRomEntry(const void* entry, Cam* out) {
  static_assert(sizeof(Cam) == CAMERA_ROM_ENTRY_SIZE, "a camera entry is a whole Cam record");
  const u8* p = static_cast<const u8*>(entry);
  u32 words[CAMERA_ROM_ENTRY_SIZE / 4];
  // The record is big-endian and is converted a word at a time, so each field of Cam has to be 32
  // bits wide; the size check alone does not prove that. The bytes 3F 80 00 00 become the float
  // 1.0.
  for (u32 i = 0; i < CAMERA_ROM_ENTRY_SIZE / 4; i++) words[i] = ReadBE32(p + 4 * i);
  memcpy(out, words, sizeof(Cam));
}

CameraComponent::~CameraComponent() { CameraDelete(); }

void CameraComponent::Init() {
  if (mpOwner) mpOwner->EnableMovable();
}

// The flag and the scene camera change together. Turning on a camera that exists leaves its time
// alone, while off and on again builds it anew, paused at the start.
void CameraComponent::SetOn(bool on) {
  if (on) {
    mFlags |= FLAG_ON;
    CameraCreate();
  } else {
    mFlags &= ~FLAG_ON;
    CameraDelete();
  }
}

void CameraComponent::TurnOn() { SetOn(true); }
void CameraComponent::TurnOff() { SetOn(false); }

void CameraComponent::Message(int msg) {
  if (msg == mSettings.onMessage) {
    HostActed();
    TurnOn();
  } else if (msg == mSettings.offMessage) {
    HostActed();
    TurnOff();
  }
}

void CameraComponent::CameraCreate() {
  if (mpCamera) return;
  Cam rom;
  const RomInstance* inst = mpOwner ? mpOwner->GetRomInstance() : nullptr;
  const u8* entry = inst ? RomInstance_Camera(inst) : nullptr;
  // The entry's header (kind, length in words) sits before its data; a
  // cut-short record counts as none.
  if (entry && RomEntry_Length(entry - 8) < 2 + CAMERA_ROM_ENTRY_SIZE / 4) {
    OSReport("CameraComponent::CameraCreate - Error, camera entry of %08x is too short\n", (u32)mpOwner->GetName());
    entry = nullptr;
  }
  if (entry) {
    CameraHost_ReadRomEntry(entry, &rom);
  } else {
    Cam_Init(&rom, 0, 0, 0);
    // The reserved words are read below as track names by slot, so they must be 0 here for the
    // default camera to have no named tracks.
    memset(rom.reserved, 0, sizeof(rom.reserved));
  }
  const void* stored[CAMERA_MAX_STORED_TRACKS] = {};
  const int n = mpOwner ? DB_GetAnimTrackAll((u32)mpOwner->GetName(), CAMERA_MAX_STORED_TRACKS, stored) : 0;
  const AnimTrack* named[CAMTRACK_COUNT] = {};
  // Host: a named track is a look-up of the city's camera tracks, one the
  // city lacks said once with the camera's placed object.
  static const char* const kSlotNames[CAMTRACK_COUNT] = {"lookat", nullptr, nullptr,     "near",
                                                         "far",    "fov",   "visibility"};
  for (int slot : {CAMTRACK_LOOKAT, CAMTRACK_NEAR, CAMTRACK_FAR, CAMTRACK_FOV, CAMTRACK_VISIBILITY}) {
    const u32 track = rom.reserved[slot];
    if (!track) continue;
    HostNames_Handed(track, HOSTNAMES_ITEM, "city", "camera", 0, Keystone::Crc32(kSlotNames[slot]).Value());
    HostNames_LookedUp("camera track", track);
    named[slot] = static_cast<const AnimTrack*>(DB_GetAnimTrack(track));
    // A track that is not found leaves its slot null, and the camera then keeps the record's fixed
    // value. Eye and rotation are not looked up by name; they come from the stored tracks.
    if (!named[slot]) {
      char buf[16], giver[96];
      snprintf(giver, sizeof giver, "the camera of the placed object '%s'",
               HostNames_Written(mpOwner ? (u32)mpOwner->GetName() : 0u, buf, sizeof buf));
      HostNames_ReportLack("camera track", track, giver);
    }
  }
  HostCameraCreate(&rom, reinterpret_cast<const AnimTrack* const*>(stored), n, named);
}

// Needs a scene camera, as it reads or sets its aspect. An angle of 60 degrees becomes 45 in wide
// screen (60 x 1.33333 / 1.77778), and also 45 at an aspect of 1.33333.
f32 CameraComponent::ConvertFov(f32 radians) const {
  f32 fov = radians * kRadToDeg;
  if (Quickstep_isWideScreen) {
    mpCamera->cam.aspect = kWideAspect;
    return fov * kSdAspect / kWideAspect;
  }
  return fov / mpCamera->cam.aspect;
}

void CameraComponent::HostCameraCreate(const Cam* rom, const AnimTrack* const* stored, int numStored,
                                       const AnimTrack* const named[CAMTRACK_COUNT]) {
  if (mpCamera) return;
  mpCamera = CamGame_New(0, 0, 0);
  if (!mpCamera) return;
  mRom = *rom;
  CamGame_Copy(mpCamera, rom);
  // Must follow the copy, because outside wide screen the conversion divides by the aspect just
  // copied.
  mpCamera->cam.fov = ConvertFov(rom->fov);
  const Q_t& q = rom->orient;
  // An all-zero quaternion means the record has no orientation, and its own kind stays.
  if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f || q.w != 0.0f) mpCamera->cam.kind = CAM_EYE_ORIENT;

  memset(mCursors, 0, sizeof(mCursors));
  memset(mpTracks, 0, sizeof(mpTracks));
  mpNotes = nullptr;
  if (numStored > CAMERA_MAX_STORED_TRACKS) numStored = CAMERA_MAX_STORED_TRACKS;
  for (int i = 0; i < numStored; i++) {
    const AnimTrack* t = stored[i];
    if (!t) continue;
    if (AnimTrack_Type(t) == ANIMKEY_NOTE) {
      mpNotes = t;
    } else if (t->channel == CAMCHANNEL_EYE) {
      mpTracks[CAMTRACK_EYE] = t;
    } else if (t->channel == CAMCHANNEL_ROTATION) {
      mpTracks[CAMTRACK_ROTATION] = t;
    } else if (t->channel == CAMCHANNEL_ROTATION_CONVERT) {
      mpTracks[CAMTRACK_ROTATION] = t;
      // This channel holds angles and a distance instead of a quaternion; the kind tells Update
      // how to unpack the four values.
      mpCamera->cam.kind = CAM_CONVERT;
    }
  }
  for (int slot : {CAMTRACK_LOOKAT, CAMTRACK_NEAR, CAMTRACK_FAR, CAMTRACK_FOV, CAMTRACK_VISIBILITY}) {
    mpTracks[slot] = named ? named[slot] : nullptr;
  }

  f32 start = 0.0f, end = 0.0f;
  bool any = false, loops = false;
  auto span = [&](const AnimTrack* t) {
    if (!t || AnimTrack_NumKeys(t) == 0) return;
    const f32 first = AnimTrack_KeyTime(t, 0), last = AnimTrack_KeyTime(t, AnimTrack_NumKeys(t) - 1);
    // The span covers all tracks: 0 to 4 and 1 to 6 give 0 to 6. The any flag lets the first track
    // set both ends, so a lone track from 2 to 5 does not start at 0.
    start = any && start < first ? start : first;
    end = any && end > last ? end : last;
    any = true;
    loops = loops || Loops(t);
  };
  for (const AnimTrack* t : mpTracks) span(t);
  span(mpNotes);
  TimeCtrl_Init(&mTime, start, end);
  mTime.flags |= TIMECTRL_PAUSED;
  // The tracks share one time control, so a single wrapping track sets the count to 0 for the
  // whole camera.
  mTime.count = loops ? 0.0f : 1.0f;
  TransformLocalToWorld();
}

void CameraComponent::CameraDelete() {
  if (!mpCamera) return;
  CamGame_Delete(mpCamera);
  mpCamera = nullptr;
}

void CameraComponent::TransformLocalToWorld() {
  if (!mpCamera || !mpOwner) return;
  ComponentContainer* parent = mpOwner->GetParent();
  if (!parent) return;
  Cam& c = mpCamera->cam;
  const Mtx_t* world = parent->GetCompMtx();
  // A sampled field holds a fresh local value; the others restart from mRom. Reading c for those
  // would apply the parent again each frame: with a parent at x 10, an eye at 2 would go to 12,
  // then 22. For the same reason this must run only once per sampling.
  const V_t eye = mpTracks[CAMTRACK_EYE] ? c.eye : mRom.eye;
  const V_t lookAt = mpTracks[CAMTRACK_LOOKAT] ? c.lookAt : mRom.lookAt;
  Mtx_MulV(world, &eye, &c.eye);
  Mtx_MulV(world, &lookAt, &c.lookAt);
  if (c.kind == CAM_EYE_ORIENT) {
    Q_t parentQ;
    Q_Mtx(&parentQ, world);
    const Q_t local = mpTracks[CAMTRACK_ROTATION] ? c.orient : mRom.orient;
    Q_MulQ(&c.orient, &parentQ, &local);
  }
}

void CameraComponent::Update(float dt) {
  if (TimeScale::IsTimeFrozen()) dt = TimeScale::GetUnscaledDelta();
  if (!mpCamera) return;
  // A paused camera on a container that is not movable has nothing new to show, except after a
  // load, when one pass is needed to display the restored time.
  if ((mTime.flags & TIMECTRL_PAUSED) && !(mpOwner && mpOwner->IsMovable()) && !(mFlags & FLAG_JUST_LOADED)) return;

  const f32 before = mTime.start + mTime.time;
  TimeCtrl_Update(&mTime, dt);
  const f32 now = mTime.start + mTime.time;

  Cam& c = mpCamera->cam;
  auto sample = [&](int slot, f32* out) {
    // The call takes the time by address, so each track gets its own copy and now stays intact for
    // the rest.
    f32 t = now;
    AnimTrack_Interp(mpTracks[slot], &mCursors[slot], &t, out);
  };
  f32 v[8];
  if (mpTracks[CAMTRACK_EYE]) sample(CAMTRACK_EYE, &c.eye.x);
  if (mpTracks[CAMTRACK_ROTATION]) {
    memset(v, 0, sizeof(v));
    sample(CAMTRACK_ROTATION, v);
    if (c.kind == CAM_CONVERT) {
      c.roll = v[0], c.distance = v[1], c.angleY = v[2], c.angleXZ = v[3];
    } else {
      c.orient = {v[0], v[1], v[2], v[3]};
    }
  }
  if (mpTracks[CAMTRACK_LOOKAT]) sample(CAMTRACK_LOOKAT, &c.lookAt.x);
  if (mpTracks[CAMTRACK_NEAR]) sample(CAMTRACK_NEAR, &c.nearZ);
  if (mpTracks[CAMTRACK_FAR]) sample(CAMTRACK_FAR, &c.farZ);
  if (mpTracks[CAMTRACK_FOV]) {
    v[0] = 0.0f;
    sample(CAMTRACK_FOV, v);
    c.fov = ConvertFov(v[0]);
  }
  if (mpTracks[CAMTRACK_VISIBILITY]) {
    v[0] = 0.0f;
    sample(CAMTRACK_VISIBILITY, v);
    if (v[0] == 0.0f) {
      mFlags &= ~FLAG_VISIBLE;
    } else {
      mFlags |= FLAG_VISIBLE;
    }
  }

  const bool showing = IsActive() != 0;
  // Only the frame in which the camera starts showing drops the halo trail history, which was
  // gathered under another view.
  if (showing && !(mFlags & FLAG_WAS_SHOWING)) HaloMgr::snTrailHistoryValid = 0;
  mFlags = showing ? (mFlags | FLAG_WAS_SHOWING) : (mFlags & ~FLAG_WAS_SHOWING);

  // Notes get the times before and after the step, to find those passed in between. A note's
  // message can delete the scene camera, so c must not be used below this call.
  if (mpNotes) Notetrack_Interp(mpNotes, now, before, mTime.length, nullptr, NotetrackCB, this, 0);
  // A note may have switched the camera off.
  if (!mpCamera) return;

  TransformLocalToWorld();
  Mtx_t m;
  CamGame_Mtx(mpCamera, &m);
  if (mpOwner) {
    // Fresh for this frame: the other components keep the camera's matrix.
    mpOwner->SetCompMtx(&m);
    mpOwner->SetFlags(CCF_COMPMTXVALID);
  }
  mFlags &= ~FLAG_JUST_LOADED;
  mpCamera->world = m;
}

void CameraComponent::NotetrackCB(KeyNote* note, void* user) {
  CameraComponent* self = static_cast<CameraComponent*>(user);
  // Only a positive scale or exactly -1 is passed on; 0 and other negative values leave the game's
  // speed alone.
  if (note->timeScale > 0.0f || note->timeScale == -1.0f) TimeScale::SetDeltaMultiplier(note->timeScale);
  if (note->messageId && self->mpOwner) self->mpOwner->SendMsg((int)note->messageId, 0);
}

void CameraComponent::PersistenceReset() {
  SetOn(mSettings.startsOn != 0);
  // Needed even after SetOn(true), which does not rewind a camera that already exists.
  AnimSet(0.0f);
}

void* CameraComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  // Must come before the time is loaded: creating the camera initialises mTime and would wipe the
  // restored cursor.
  SetOn(on != 0);
  u32 words[3];
  for (u32& w : words) p = Persist_GetU32(p, &w);
  TimeCtrlSave save;
  memcpy(&save, words, sizeof(save));
  TimeCtrl_Load(&mTime, &save);
  mFlags |= FLAG_JUST_LOADED;
  return p;
}

void* CameraComponent::PersistenceSave(void* p) {
  // The image is four words: the on flag as its raw bit, which loading tests only against 0, then
  // the three words of the saved time.
  p = Persist_PutU32(p, mFlags & FLAG_ON);
  TimeCtrlSave save;
  TimeCtrl_Save(&mTime, &save);
  u32 words[3];
  memcpy(words, &save, sizeof(save));
  for (u32 w : words) p = Persist_PutU32(p, w);
  return p;
}
