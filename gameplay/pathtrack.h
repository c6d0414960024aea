// Placed path tracks: the queries that the ledge, path and spline-path
// components share on the kind-24 track of their container's ROM instance
// (RomInstance_Track), evaluated through the container's world matrix.
//
// A track is usable when it holds at least one key; the components treat an
// unusable track as none. Key times follow AnimTrack_KeyTime (type 16: frame
// byte x 160). Box corners take only the vectors that lie inside the key's
// stride, so a short key never reads past its track. Main thread only.
#pragma once

#include "core/brixisect.h"
#include "core/brixmath.h"
#include "host/types.h"

struct AnimTrack;

// The track when it has keys, else null.
const AnimTrack* PathTrack_Usable(const AnimTrack* track);
// The box over the three vectors (bytes 4, 16, 28) of every key, each
// inside the stride, grown by margin on all sides. Starts from the empty
// box (min 1000000, max -1000000).
void PathTrack_Box(const AnimTrack* track, f32 margin, AABB* box);
// First and last key times.
f32 PathTrack_Start(const AnimTrack* track);
f32 PathTrack_Stop(const AnimTrack* track);
// 1 at or past the last key time, -1 at or before the first, else 0.
int PathTrack_RangeCheck(const AnimTrack* track, f32 t);
// The value at t, through m (a point).
void PathTrack_Pos(const AnimTrack* track, const Mtx_t* m, f32 t, unsigned short* cursor, V_t* out);
// The first derivative (d = 1), second (2) or spline normal (3) at t, turned
// by the rotation of m (no translation). Zero when the type has none.
void PathTrack_Dir(const AnimTrack* track, const Mtx_t* m, f32 t, unsigned short* cursor, int d, V_t* out);
// point into the local space of m (its inverse).
void PathTrack_ToLocal(const Mtx_t* m, const V_t* point, V_t* out);
// AnimTrack_FindClosest on the point taken into m's local space.
int PathTrack_Closest(const AnimTrack* track, const Mtx_t* m, const V_t* point, unsigned short* cursor, int window,
                      f32* time, f32* dist);
// The path probe: the point into m's local space, a sphere of radius there,
// 0 when it misses box, else AnimTrack_HitSphere's answer.
int PathTrack_TestPoint(const AnimTrack* track, const Mtx_t* m, const AABB* box, f32 radius, const V_t* point,
                        f32* time, f32* distance, f32* startTime, f32* endTime);
