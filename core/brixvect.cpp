// V_: the out-of-line vector operations (normalising and spherical blends).

#include "core/brixvect.h"

#include <cmath>

// Rescales and blends vectors, testing for zero length or a degenerate angle before each division.
f32 V_Norm(V_t* v) {
  f32 len = V_Length(v);
  if (len == 0.0f) {
    V_Set(v, 1.0f, 0.0f, 0.0f);
    return 0.0f;
  }
  f32 k = 1.0f / len;
  V_Scale(v, k);
  return len;
}

f32 V_SetLength(V_t* out, const V_t* v, f32 len) {
  f32 old = V_Length(v);
  if (old == 0.0f) {
    V_Set(out, len, 0.0f, 0.0f);
    return 0.0f;
  }
  V_MulK(out, v, len / old);
  return old;
}

void V_Slerp(V_t* out, const V_t* a, const V_t* b, f32 t) {
  f32 c = V_Dot(a, b);
  // Rounding can push the dot product of unit vectors just past 1, where acosf returns NaN.
  if (c > 1.0f) c = 1.0f;
  if (c < -1.0f) c = -1.0f;
  f32 theta = acosf(c);
  const f32 pi = 3.14159265358979323846f;
  if (theta == 0.0f || theta == pi) {
    *out = *a;
    return;
  }
  f32 s = sinf(theta);
  f32 wa = sinf((1.0f - t) * theta) / s;
  f32 wb = sinf(t * theta) / s;
  // All three sums are evaluated before V_Set stores any, so out may be a or b.
  V_Set(out, wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z);
}
