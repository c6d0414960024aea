// Placed path tracks (see pathtrack.h).

#include "gameplay/pathtrack.h"

#include <initializer_list>

#include "core/brixmtx.h"
#include "gfx/animtrack.h"

// Answers position, direction, range and proximity queries on one animation track that a matrix
// places in the world. Evaluation runs the track first and the matrix second; searches go the
// other way and take the world point through the inverse matrix, so keys are never transformed.
// Nothing is kept here between calls: the caller holds the cursor and the box. PathTrack_Box works
// in track space, which is the space PathTrack_TestPoint tests its box in.
const AnimTrack* PathTrack_Usable(const AnimTrack* track) {
  return track && AnimTrack_NumKeys(track) > 0 ? track : nullptr;
}

void PathTrack_Box(const AnimTrack* track, f32 margin, AABB* box) {
  box->min = {1000000.0f, 1000000.0f, 1000000.0f};
  box->max = {-1000000.0f, -1000000.0f, -1000000.0f};
  // The stride counts 4-byte words. With a stride of 7 a key has 28 bytes: the vectors at 4 and 16
  // end at 16 and 28 and fit, the one at 28 would end at 40 and stops the loop.
  const u32 keyBytes = 4u * track->stride;
  for (int i = 0; i < AnimTrack_NumKeys(track); i++) {
    const u8* key = reinterpret_cast<const u8*>(AnimTrack_Key(track, i));
    for (u32 at : {4u, 16u, 28u}) {
      if (at + sizeof(V_t) > keyBytes) break;
      AABB_Update(box, reinterpret_cast<const V_t*>(key + at));
    }
  }
  AABB_Grow(box, margin);
}

f32 PathTrack_Start(const AnimTrack* track) { return AnimTrack_KeyTime(track, 0); }
f32 PathTrack_Stop(const AnimTrack* track) { return AnimTrack_KeyTime(track, AnimTrack_NumKeys(track) - 1); }

int PathTrack_RangeCheck(const AnimTrack* track, f32 t) {
  // The end is tested first, so a track with a single key answers 1 at its only time, where both
  // tests hold.
  if (t >= PathTrack_Stop(track)) return 1;
  if (t <= PathTrack_Start(track)) return -1;
  return 0;
}

void PathTrack_Pos(const AnimTrack* track, const Mtx_t* m, f32 t, unsigned short* cursor, V_t* out) {
  f32 v[4] = {0, 0, 0, 0};
  AnimTrack_Interp(track, cursor, &t, v);
  const V_t local = {v[0], v[1], v[2]};
  Mtx_MulV(m, &local, out);
}

void PathTrack_Dir(const AnimTrack* track, const Mtx_t* m, f32 t, unsigned short* cursor, int d, V_t* out) {
  f32 v[4] = {0, 0, 0, 0};
  if (d == 1) AnimTrack_InterpD(track, cursor, t, v);
  if (d == 2) AnimTrack_InterpD2(track, cursor, t, v);
  if (d == 3) SplVTrack_InterpN(track, cursor, t, v);
  const V_t local = {v[0], v[1], v[2]};
  Mtx_MulV3(m, &local, out);
}

void PathTrack_ToLocal(const Mtx_t* m, const V_t* point, V_t* out) {
  Mtx_t inv;
  Mtx_Inverse(&inv, m);
  Mtx_MulV(&inv, point, out);
}

int PathTrack_Closest(const AnimTrack* track, const Mtx_t* m, const V_t* point, unsigned short* cursor, int window,
                      f32* time, f32* dist) {
  V_t local;
  PathTrack_ToLocal(m, point, &local);
  return AnimTrack_FindClosest(track, &local, cursor, window, time, dist);
}

int PathTrack_TestPoint(const AnimTrack* track, const Mtx_t* m, const AABB* box, f32 radius, const V_t* point,
                        f32* time, f32* distance, f32* startTime, f32* endTime) {
  Sphere s;
  PathTrack_ToLocal(m, point, &s.centre);
  s.radius = radius;
  if (!AABB_x_Sphere(box, &s)) return 0;
  return AnimTrack_HitSphere(track, &s, time, distance, startTime, endTime);
}
