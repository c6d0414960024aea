// View frustums: construction from a camera matrix and classification of
// spheres and oriented boxes (0 outside, 1 inside, 2 crossing). Normals
// point outwards. Nothing allocates; any thread.
#pragma once

#include "core/brixisect.h"

// A frustum plane with a point kept beside it (see Frustum).
struct FrustumPlane {
  V_t normal;
  f32 d;
  V_t point;
};

enum { FRUSTUM_LEFT, FRUSTUM_RIGHT, FRUSTUM_BOTTOM, FRUSTUM_TOP, FRUSTUM_FAR, FRUSTUM_NEAR };

// Planes left, right, bottom, top, far. The points are the eye (plane 0)
// and the far corners left-bottom, right-bottom, right-top, left-top
// (planes 1-4).
struct Frustum {
  FrustumPlane plane[5];
};

// The same five planes and a near plane (its point lies on it).
struct Frustum6 {
  FrustumPlane plane[6];
};

static_assert(sizeof(FrustumPlane) == 28);
static_assert(sizeof(Frustum) == 140);
static_assert(sizeof(Frustum6) == 168);

// The camera cam looks along minus its row 2 from its row 3; the far plane is
// depth away, halfWidth and halfHeight its half sizes at that distance.
void Frustum_Init(Frustum* f, const Mtx_t* cam, f32 depth, f32 halfWidth, f32 halfHeight);
// As Frustum_Init, plus a near plane facing back through eye - near row2.
void Frustum6_Init(Frustum6* f, const Mtx_t* cam, f32 nearDist, f32 depth, f32 halfWidth, f32 halfHeight);

// A crossing of the far plane alone still counts as inside (1).
int Frustum_x_Sphere(const Frustum* f, const Sphere* s);
int Frustum_x_OBB(const Frustum* f, const OBB* obb);
// A crossing of the near plane alone still counts as inside (1); the far plane counts.
int Frustum6_x_Sphere(const Frustum6* f, const Sphere* s);
int Frustum6_x_OBB(const Frustum6* f, const OBB* obb);
