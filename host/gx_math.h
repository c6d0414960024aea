// GX host layer: inline stand-ins for the libm rounding and min/max calls of
// the pipeline's hot paths, which x86-64 without SSE4.1 would otherwise call
// out of line. Each gives the same result as its libm function for every
// input, NaN and signed zero included. Also the integer vector helpers the
// per-pixel units share. Any thread.
#pragma once

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/types.h"

// roundf: halfway cases away from zero. The step from the truncated value
// is added without a branch: which way it goes follows the data, too often
// mispredicted.
inline f32 GX_RoundF(f32 a) {
  if (!(std::fabs(a) < 8388608.0f)) return a;  // NaN, infinities and values that are already whole
  f32 t = (f32)(s32)a, d = a - t;              // d is exact here
  t += (f32)(d >= 0.5f) - (f32)(d <= -0.5f);   // t is never -0, so t + 0 is t
  return std::copysign(t, a);
}

// fmaxf and fminf: a NaN operand gives the other one.
inline f32 GX_MaxF(f32 a, f32 b) {
  if (a != a) return b;
  return a < b ? b : a;
}
inline f32 GX_MinF(f32 a, f32 b) {
  if (a != a) return b;
  return b < a ? b : a;
}

// Four 32-bit integers in the compiler's vector type (SSE2 on x86-64).
typedef s32 GXS32x4 __attribute__((vector_size(16)));

// a * b where both are 0..65535 and so is the product: one 16-bit multiply
// (SSE2 has no 32-bit one; the high halves are zero).
[[gnu::always_inline]] inline GXS32x4 GX_MulSmall(GXS32x4 a, GXS32x4 b) {
#if defined(__SSE2__)
  __m128i x, y;
  memcpy(&x, &a, sizeof(x));
  memcpy(&y, &b, sizeof(y));
  x = _mm_mullo_epi16(x, y);
  memcpy(&a, &x, sizeof(x));
  return a;
#else
  return a * b;
#endif
}
[[gnu::always_inline]] inline s32 GX_MulSmall(s32 a, s32 b) { return a * b; }
