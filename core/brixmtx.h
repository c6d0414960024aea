// Mtx_: operations on the 4x4 row-vector matrix Mtx_t (see brixmath.h).
// The output goes first or last as the name reads (Mtx_Q(out, q),
// Mtx_MulV(m, v, out)); every output may alias an input. Identity, copy and
// concatenation are the PSMTX44 routines of host/mtx.h on Mtx_t::m
// (PSMTX44Concat(a, b, out): out = a x b, a applied first). Nothing
// allocates; any thread.
#pragma once

#include "core/brixmath.h"

// Row r (0..3) of m: its first three columns.
inline V_t Mtx_Row(const Mtx_t* m, int r) { return V_t{m->m[r][0], m->m[r][1], m->m[r][2]}; }
// Row r (0..3) of m set to (v, w).
inline void Mtx_SetRow(Mtx_t* m, int r, V_t v, f32 w) {
  m->m[r][0] = v.x;
  m->m[r][1] = v.y;
  m->m[r][2] = v.z;
  m->m[r][3] = w;
}

// out = the point v transformed by m (with translation).
void Mtx_MulV(const Mtx_t* m, const V_t* v, V_t* out);
// out = v.x row0 + v.y row1 + v.z row2 (a direction: no translation).
void Mtx_MulV3(const Mtx_t* m, const V_t* v, V_t* out);
// out = (row0 . v, row1 . v, row2 . v): un-rotates by an orthonormal m.
void Mtx_VMul3(const Mtx_t* m, const V_t* v, V_t* out);
// out4 = the row vector in4 times m.
void Mtx_MulV4(const Mtx_t* m, const f32* in4, f32* out4);

// Rotation of q, translation 0; identity when q is within 1e-5 of (0, 0, 0, +-1).
// With row vectors it turns the opposite way to Q_RotateV(q, v).
void Mtx_Q(Mtx_t* m, const Q_t* q);
// Mtx_Q with row 3 = (v, 1).
void Mtx_QV(Mtx_t* m, const Q_t* q, const V_t* v);
// Right-handed rotation by a->angle about the unit axis (a->x, a->y, a->z).
void Mtx_A(Mtx_t* m, const A_t* a);
// Rotations about one coordinate axis by an angle in radians, translation 0.
void Mtx_EulerX(Mtx_t* m, f32 angle);
void Mtx_EulerY(Mtx_t* m, f32 angle);
void Mtx_EulerZ(Mtx_t* m, f32 angle);
// EulerX(x) x EulerY(y) x EulerZ(z): X applied first.
void Mtx_Euler(Mtx_t* m, f32 x, f32 y, f32 z);
// row3 += x row0 + y row1 + z row2: a translation in the matrix's own frame.
void Mtx_Translate(Mtx_t* m, f32 x, f32 y, f32 z);

// General affine inverse. A singular 3x3 part (determinant exactly 0) gives
// its adjugate times 1e7 in place of a division by zero.
void Mtx_Inverse(Mtx_t* out, const Mtx_t* m);
// Inverse of a rigid matrix (orthonormal axes): transpose plus translation.
void Mtx_FastInverse(Mtx_t* out, const Mtx_t* m);
