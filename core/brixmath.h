// The Brix math types: plain records shared by every subsystem. Their
// operations live in one header per prefix: brixvect.h (V_), brixmtx.h (Mtx_),
// brixm33.h (M_), brixquat.h (Q_). Sizes are fixed (baked records embed them).
//
// Matrices use the row-vector convention: a point p maps to
// p.x row0 + p.y row1 + p.z row2 + row3; rows 0-2 are the axes, row 3 the
// translation, column 3 is (0, 0, 0, 1) for affine matrices. A product a x b
// applies a first, then b (local times parent).
#pragma once

#include "host/types.h"

struct V_t {
  f32 x, y, z;
};

// Sign convention: the conjugate of the physics kit's quaternion.
struct Q_t {
  f32 x, y, z, w;
};

// 4 rows of 4 floats, row-major; m[3] is the translation row. The array
// passes straight to the PSMTX44 routines of host/mtx.h.
struct Mtx_t {
  f32 m[4][4];
};

// 3 rows of 3 floats, row-major, same convention as Mtx_t.
struct M_t {
  f32 m[3][3];
};

// Rotation about a unit axis (x, y, z) by angle radians.
struct A_t {
  f32 x, y, z;
  f32 angle;
};

static_assert(sizeof(V_t) == 12);
static_assert(sizeof(Q_t) == 16);
static_assert(sizeof(Mtx_t) == 64);
static_assert(sizeof(M_t) == 36);
static_assert(sizeof(A_t) == 16);
