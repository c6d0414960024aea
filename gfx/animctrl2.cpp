// AnimCtrl2: transform animation of a placed object.
//
// Tracks take their role from their key type (AnimKeyType_HostRole):
// position 1, 5, 7, 17; rotation 2, 3, 8, 11, 14, 16; scale 12, 13; notes
// 10; others are ignored.
// Values are evaluated into a buffer wide enough for any key type and the
// role's part copied out, so a wider rotation key (rotation and position)
// writes nothing past the rotation.

#include "gfx/animctrl2.h"

#include <cmath>
#include <cstring>

#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "core/brixmtx.h"
#include "core/ptr32.h"
#include "gfx/animtrack.h"
#include "gfx/notetrack.h"
#include "sound/soundemitter.h"

namespace {

AnimTrackRole_t RoleOf(const AnimTrack* t) { return AnimKeyType_HostRole(AnimTrack_Type(t)); }

// Byte offsets of the lookup words that hold the tracks, in track order.
constexpr u32 kTrackWords[ANIMSTATE_MAX_TRACKS] = {56, 60, 64, 72};

bool Wraps(const AnimTrack* t) {
  return (t->flags & ANIMTRACK_BEFORE_MASK) == 1 || ((t->flags >> ANIMTRACK_AFTER_SHIFT) & 3) == 1;
}

}  // namespace

int AnimStateRom_InitRomInstance(const RomInstance* inst, AnimStateRom* state) {
  const u8* rec = reinterpret_cast<const u8*>(inst);
  memcpy(&state->romWord0, rec, 4);
  state->start = 1e6f;
  state->end = -1e6f;
  state->wraps = 0;
  state->numTracks = 0;
  for (u32 off : kTrackWords) {
    Ptr32<const AnimTrack> word;
    memcpy(&word, rec + off, 4);
    const AnimTrack* t = word.get();
    if (!t) continue;
    state->tracks[state->numTracks++] = t;
    if (AnimTrack_NumKeys(t) > 0) {
      state->start = fminf(state->start, AnimTrack_KeyTime(t, 0));
      state->end = fmaxf(state->end, AnimTrack_KeyTime(t, AnimTrack_NumKeys(t) - 1));
    }
    if (Wraps(t)) state->wraps = 1;
  }
  for (int i = state->numTracks; i < ANIMSTATE_MAX_TRACKS; i++) state->tracks[i] = nullptr;
  return state->numTracks;
}

AnimCtrl2::AnimCtrl2(AnimStateRom* state, const V_t* position, const Q_t* rotation) : mpSound(nullptr) {
  Init(state, position, rotation);
}

AnimCtrl2::~AnimCtrl2() { StopSound(); }

void AnimCtrl2::Init(AnimStateRom* state, const V_t* position, const Q_t* rotation) {
  mNumTracks = state->numTracks;
  for (int i = 0; i < ANIMSTATE_MAX_TRACKS; i++) {
    mTracks[i] = i < mNumTracks ? state->tracks[i] : nullptr;
    mCursors[i] = 0;
  }
  TimeCtrl_Init(&mTime, state->start, state->end);
  mTime.flags |= TIMECTRL_PAUSED;
  mTime.count = state->wraps ? 0.0f : 1.0f;
  mPosition = position ? *position : V_t{0, 0, 0};
  mRotation = rotation ? *rotation : Q_t{0, 0, 0, 1};
  mScale = V_t{1, 1, 1};
  Mtx_QV(&mMtx, &mRotation, &mPosition);
  mApply = 0;
  mNotes = 0;
  mSpeed = 1.0f;
  StopSound();
  mSoundByNote = 0;
  mpContainer = nullptr;
  Update(0.0f);
}

void AnimCtrl2::StopSound() {
  if (!mpSound) return;
  Keystone::Sound::SoundEmitter::Stop(&mpSound, 1);
  mpSound = nullptr;
}

void AnimCtrl2::Play(float loops) { TimeCtrl_Cmd(&mTime, TIMECTRL_CMD_PLAY, loops); }
void AnimCtrl2::PlayTo(float fraction) { TimeCtrl_Cmd(&mTime, TIMECTRL_CMD_PLAY_TO, fraction); }
void AnimCtrl2::PlayToShortest(float fraction) { TimeCtrl_Cmd(&mTime, TIMECTRL_CMD_PLAY_TO_SHORT, fraction); }

void AnimCtrl2::Set(float fraction) {
  TimeCtrl_Cmd(&mTime, TIMECTRL_CMD_SET, fraction);
  mApply = 1;
}

void AnimCtrl2::Stop() {
  TimeCtrl_Cmd(&mTime, TIMECTRL_CMD_STOP, 0.0f);
  StopSound();
}

void AnimCtrl2::SetAnimSpeed(float s) {
  TimeCtrl_Cmd(&mTime, TIMECTRL_CMD_DIRECTION, s);
  mSpeed = fabsf(s);
}

void AnimCtrl2::Load(const TimeCtrlSave* save) {
  TimeCtrl_Load(&mTime, save);
  mApply = 1;
}

float AnimCtrl2::UnitTime() const { return mTime.length != 0.0f ? mTime.time / mTime.length : 0.0f; }

const AnimTrack* AnimCtrl2::GetTrackPosition() const {
  for (int i = 0; i < mNumTracks; i++)
    if (RoleOf(mTracks[i]) == ANIMTRACK_ROLE_POSITION) return mTracks[i];
  return nullptr;
}

void AnimCtrl2::Update(float dt) {
  mNotes = 0;
  if (!(mTime.flags & TIMECTRL_PAUSED)) {
    f32 before = mTime.time;
    TimeCtrl_Update(&mTime, dt * mSpeed);
    bool backwards = (mTime.flags & TIMECTRL_BACKWARDS) != 0;
    if ((!backwards && mTime.time < before) || (backwards && mTime.time > before)) mSoundByNote = 0;
    if (mTime.flags & TIMECTRL_PAUSED) {
      StopSound();
      mApply = 1;
    }
  } else {
    StopSound();
  }
  if (!(mTime.flags & TIMECTRL_PAUSED) || mApply) {
    f32 t = mTime.start + mTime.time;
    bool scaled = false;
    for (int i = 0; i < mNumTracks; i++) {
      const AnimTrack* track = mTracks[i];
      AnimTrackRole_t role = RoleOf(track);
      if (role == ANIMTRACK_ROLE_NOTES) {
        // Both ends of the window in track time.
        Notetrack_Interp(track, t, mTime.start + mTime.previous, mTime.length, &mNotes, NoteTrackCB, this,
                         (mTime.flags & TIMECTRL_BACKWARDS) ? 1 : 0);
        continue;
      }
      if (role == ANIMTRACK_ROLE_NONE || AnimTrack_NumKeys(track) == 0) continue;
      f32 value[16];
      AnimTrack_Interp(track, &mCursors[i], &t, value);
      if (role == ANIMTRACK_ROLE_POSITION) memcpy(&mPosition, value, sizeof mPosition);
      if (role == ANIMTRACK_ROLE_ROTATION) memcpy(&mRotation, value, sizeof mRotation);
      if (role == ANIMTRACK_ROLE_SCALE) {
        memcpy(&mScale, value, sizeof mScale);
        scaled = true;
      }
      mApply = 1;
    }
    if (mApply) {
      // Keys the loader passed may still overflow a float (a rotation of
      // huge components): such a matrix is not taken, the last one stays.
      Mtx_t m;
      Mtx_QV(&m, &mRotation, &mPosition);
      bool finite = true;
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 3; c++) {
          if (scaled && r < 3) m.m[r][c] *= (&mScale.x)[r];
          finite = finite && std::isfinite(m.m[r][c]);
        }
      if (finite) mMtx = m;
      mApply = 0;
    }
  }
  if (mpSound) Keystone::Sound::SoundEmitter::SetPosition(&mPosition, &mpSound);
}

void AnimCtrl2::NoteTrackCB(KeyNote* note, void* controller) {
  AnimCtrl2* c = static_cast<AnimCtrl2*>(controller);
  if (note->spawnArchetype) {
    if (ComponentContainer* spawned =
            ComponentContainerMgr::CreateContainer(&c->mMtx, (int)note->spawnArchetype, 0, 0, 0, nullptr))
      spawned->Release();
  }
  if (note->messageId && c->mpContainer) c->mpContainer->SendMsg((int)note->messageId, 0);
  if (note->soundId) {
    if (c->mpSound && c->mSoundByNote) {
      c->StopSound();  // a second sound note toggles the first off
      return;
    }
    // A sound left from before a wrap is ended before the new one starts.
    c->StopSound();
    if (Keystone::Sound::SoundEmitter::Start((int)note->soundId, &c->mPosition, nullptr, &c->mpSound))
      c->mSoundByNote = 1;
  }
}
