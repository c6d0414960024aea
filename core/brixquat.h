// Q_: operations on the quaternion Q_t {x, y, z, w}. Outputs may alias
// inputs. Nothing allocates; any thread.
#pragma once

#include "core/brixmath.h"

// Hamilton product: w = aw bw - a.b, v = aw bv + bw av + a x b.
void Q_MulQ(Q_t* out, const Q_t* a, const Q_t* b);
// out = the vector part of q (v, 0) q*.
void Q_RotateV(const Q_t* q, const V_t* v, V_t* out);
// Negates all four components of q when its 4-D dot product with ref is below 0.
void Q_MakeClosest(Q_t* q, const Q_t* ref);
// The quaternion of m's rotation part: the inverse of Mtx_Q, up to sign.
void Q_Mtx(Q_t* q, const Mtx_t* m);
// Spherical interpolation without a sign flip of b (use Q_MakeClosest first
// where the short way is wanted); opposite quaternions turn through the
// perpendicular (-a.y, a.x, -a.w, a.z).
void Q_Slerp(Q_t* out, const Q_t* a, const Q_t* b, f32 t);
