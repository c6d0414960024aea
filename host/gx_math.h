// GX host layer: inline stand-ins for the libm rounding and min/max calls of
// the pipeline's hot paths, which x86-64 without SSE4.1 would otherwise call
// out of line. Each gives the same result as its libm function for every
// input, NaN and signed zero included. Any thread.
#pragma once

#include <cmath>

#include "host/types.h"

// roundf: halfway cases away from zero.
inline f32 GX_RoundF(f32 a) {
  if (!(std::fabs(a) < 8388608.0f)) return a;  // NaN, infinities and values that are already whole
  f32 t = (f32)(s32)a, d = a - t;              // d is exact here
  if (d >= 0.5f)
    t += 1.0f;
  else if (d <= -0.5f)
    t -= 1.0f;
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
