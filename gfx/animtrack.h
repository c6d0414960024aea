// AnimTrack: a baked array of keys of one key type behind an 8-byte header,
// used in place after AnimTrack_Load has checked it and converted it to host
// order. Key i starts at byte 8 + 4 x stride x i; keys are in increasing time.
//
// Every user keeps a 16-bit key cursor per track (the segment found last
// time) and passes it to each evaluation, so playback searches only a few
// keys per frame. Times are ticks of 1/4800 s.
//
// Tracks are read-only after loading except the prepared flag. Main thread
// (evaluation itself touches no shared state).
#pragma once

#include "core/brixisect.h"
#include "gfx/animkeys.h"

// Header flags. The before and after modes are 0 (clamp) or any other value (wrap).
constexpr u8 ANIMTRACK_BEFORE_MASK = 0x03;
constexpr u8 ANIMTRACK_AFTER_SHIFT = 2;
constexpr u8 ANIMTRACK_PREPARED = 0x10;
constexpr u8 ANIMTRACK_WRITE_TIME = 0x20;  // write the adjusted time back to the caller

struct AnimTrack {
  u8 type;    // AnimKeyType_t
  u8 stride;  // words per key
  u8 flags;
  u8 channel;  // what a camera track drives (cameras only)
  u16 count;  // keys
  u8 unused6[2];
  // count x stride words of keys follow
};
static_assert(sizeof(AnimTrack) == 8);

// Checks a track image of size bytes (4-byte aligned, known key type,
// stride covering the type's key, keys within size) and converts it in
// place to host order. Null, with nothing changed, when any check fails.
AnimTrack* AnimTrack_Load(void* data, u32 size);
// Bytes the track occupies (header and keys).
u32 AnimTrack_Sizeof(const AnimTrack* track);

// Host: what a loaded track's keys break, or null: key times that are not
// finite or do not increase strictly, or a float key value (types whose
// keys are all floats) that is not finite. Evaluation divides by the gap
// between key times, so such a track would make NaN values.
const char* AnimTrack_HostKeyFault(const AnimTrack* track);

// Host: what a key type drives in a placed object's transform animation.
enum AnimTrackRole_t : u8 {
  ANIMTRACK_ROLE_NONE,
  ANIMTRACK_ROLE_POSITION,
  ANIMTRACK_ROLE_ROTATION,
  ANIMTRACK_ROLE_SCALE,
  ANIMTRACK_ROLE_NOTES
};
AnimTrackRole_t AnimKeyType_HostRole(AnimKeyType_t type);

inline int AnimTrack_NumKeys(const AnimTrack* track) { return track->count; }
inline AnimKeyType_t AnimTrack_Type(const AnimTrack* track) { return (AnimKeyType_t)track->type; }
// Key i (no range check).
inline const f32* AnimTrack_Key(const AnimTrack* track, int i) {
  return reinterpret_cast<const f32*>(reinterpret_cast<const u8*>(track + 1) + 4u * track->stride * (u32)i);
}
// Time of key i in ticks (no range check).
inline f32 AnimTrack_KeyTime(const AnimTrack* track, int i) {
  return AnimKey_Time(AnimTrack_Type(track), AnimTrack_Key(track, i));
}

// Finds the keys around *time with the track's wrap and clamp rules and
// returns the new cursor. With no keys only the time may be written back.
unsigned int AnimTrack_Slice(const AnimTrack* track, unsigned int cursor, f32* time, f32* fraction, const f32** keyA,
                             const f32** keyB);
// Slices, stores the cursor and writes the value (the type's width) to out.
// Returns the fraction. A track with no keys, or of a type without a value
// interpolator, writes nothing and returns 0.
f32 AnimTrack_Interp(const AnimTrack* track, unsigned short* cursor, f32* time, f32* out);
// The same with the first or second derivative (types 1, 5, 9, 12, 15 and
// 5, 9); other types write nothing and return 0.
f32 AnimTrack_InterpD(const AnimTrack* track, unsigned short* cursor, f32 time, f32* out);
f32 AnimTrack_InterpD2(const AnimTrack* track, unsigned short* cursor, f32 time, f32* out);
// The spline normal at key offset 40, slerped by the fraction. A track whose
// stride does not cover the normal writes nothing and returns 0.
f32 SplVTrack_InterpN(const AnimTrack* track, unsigned short* cursor, f32 time, f32* out);

// 1 when the polyline of the key values (at key offset 4) passes through the
// sphere strictly inside a segment: dist = squared distance, time = the time
// there, timeA/timeB (optional) = the segment's key times. Else 0.
int AnimTrack_HitSphere(const AnimTrack* track, const Sphere* sphere, f32* time, f32* dist, f32* timeA, f32* timeB);
// Closest point of a curve track (types with a closest-point function) to
// point, over all segments or, with a cursor and a positive window, the
// segments within window of the cursor. 1 found, 0 when the point lies
// before the first or after the last segment of the range, or the type has
// no closest-point function. The cursor (optional) gets the best segment.
int AnimTrack_FindClosest(const AnimTrack* track, const V_t* point, unsigned short* cursor, int window, f32* time,
                          f32* dist);

// Marks the track prepared (once); the floats are not used.
void AnimTrack_Prepare(AnimTrack* track, f32, f32);
