// SkelAnim: a baked skeletal animation, used in place after SkelAnim_Load
// has checked it and converted it to host order. Up to 64 bone tracks, each
// a position, rotation and scale AnimTrack for one bone type, plus an
// optional note track.
//
// The track fields hold element indices into the data set's track table
// (0xFFFFFFFF none) until the fix-up replaces them with the tracks
// (SkelAnim_Set*, then SkelAnim_UpdateInterval); afterwards null means none.
// Main thread.
#pragma once

#include "core/ptr32.h"
#include "gfx/animtrack.h"

constexpr int SKELANIM_MAX_TRACKS = 64;
constexpr u32 SKELANIM_NO_TRACK = 0xFFFFFFFFu;  // an unset track index

struct SkelAnimBoneTracks {
  Ptr32<AnimTrack> position;
  Ptr32<AnimTrack> rotation;
  Ptr32<AnimTrack> scale;
};
static_assert(sizeof(SkelAnimBoneTracks) == 12);

struct SkelAnim {
  u8 unused0[64];
  f32 startTime;  // ticks
  f32 endTime;
  s32 numAnims;  // bone tracks, 0..64
  u32 unused76;
  Ptr32<AnimTrack> notetrack;
  u32 boneTypesHash;
  u16 boneTypes[SKELANIM_MAX_TRACKS];
  // numAnims x SkelAnimBoneTracks follow
};
static_assert(sizeof(SkelAnim) == 216);

// Checks an animation image of size bytes (4-byte aligned, 0 to 64 tracks,
// all within size) and converts it in place to host order. Null, with
// nothing changed, when a check fails.
SkelAnim* SkelAnim_Load(void* data, u32 size);
// Bytes the animation record occupies.
u32 SkelAnim_Sizeof(const SkelAnim* anim);

inline f32 SkelAnim_StartTime(const SkelAnim* anim) { return anim->startTime; }
inline f32 SkelAnim_Duration(const SkelAnim* anim) { return anim->endTime - anim->startTime; }
inline u32 SkelAnim_BoneTypesHash(const SkelAnim* anim) { return anim->boneTypesHash; }
inline int SkelAnim_NumAnims(const SkelAnim* anim) { return anim->numAnims; }
inline int SkelAnim_BoneType(const SkelAnim* anim, int i) { return anim->boneTypes[i]; }

// Track i's fields (i below SkelAnim_NumAnims; no range check).
inline SkelAnimBoneTracks* SkelAnim_Tracks(SkelAnim* anim, int i) {
  return reinterpret_cast<SkelAnimBoneTracks*>(anim + 1) + i;
}
inline const SkelAnimBoneTracks* SkelAnim_Tracks(const SkelAnim* anim, int i) {
  return reinterpret_cast<const SkelAnimBoneTracks*>(anim + 1) + i;
}

// The tracks after fix-up (null for none).
inline const AnimTrack* SkelAnim_PosAnim(const SkelAnim* anim, int i) { return SkelAnim_Tracks(anim, i)->position; }
inline const AnimTrack* SkelAnim_RotAnim(const SkelAnim* anim, int i) { return SkelAnim_Tracks(anim, i)->rotation; }
inline const AnimTrack* SkelAnim_ScaleAnim(const SkelAnim* anim, int i) { return SkelAnim_Tracks(anim, i)->scale; }
inline const AnimTrack* SkelAnim_Notetrack(const SkelAnim* anim) { return anim->notetrack; }

// The raw words: element indices before fix-up.
inline u32 SkelAnim_PosAnimOffset(const SkelAnim* anim, int i) { return SkelAnim_Tracks(anim, i)->position.raw; }
inline u32 SkelAnim_RotAnimOffset(const SkelAnim* anim, int i) { return SkelAnim_Tracks(anim, i)->rotation.raw; }
inline u32 SkelAnim_ScaleAnimOffset(const SkelAnim* anim, int i) { return SkelAnim_Tracks(anim, i)->scale.raw; }
inline u32 SkelAnim_NotetrackOffset(const SkelAnim* anim) { return anim->notetrack.raw; }

inline void SkelAnim_SetPosAnim(SkelAnim* anim, int i, AnimTrack* t) { SkelAnim_Tracks(anim, i)->position = t; }
inline void SkelAnim_SetRotAnim(SkelAnim* anim, int i, AnimTrack* t) { SkelAnim_Tracks(anim, i)->rotation = t; }
inline void SkelAnim_SetScaleAnim(SkelAnim* anim, int i, AnimTrack* t) { SkelAnim_Tracks(anim, i)->scale = t; }
inline void SkelAnim_SetNotetrack(SkelAnim* anim, AnimTrack* t) { anim->notetrack = t; }

// Start = the earliest first key and end = the latest last key over the
// bone tracks that have keys (1e7 and -1e7 when none has); the note track
// does not count. Call after the tracks are set.
void SkelAnim_UpdateInterval(SkelAnim* anim);
