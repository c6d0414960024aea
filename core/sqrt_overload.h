// Brix::sqrt: the single-precision square root of the game's float code.
//
// A reciprocal-square-root estimate refined by one Newton-Raphson step,
// r' = r (3 - x r^2) / 2, result x r': no division, no library call. The
// console takes the estimate from its hardware; this host has no such
// instruction it can rely on across CPU makes, so a software estimate (a
// bit-pattern guess refined twice, about 17 bits) stands in for it, and the
// result is the same on every machine. Precision is within one ulp:
// compare results with a tolerance, never exactly.
//
// It lives in namespace Brix because a global sqrt(float) collides with
// <cmath>. Pure function; any thread may call it.
#pragma once

#include <cstring>
#include <limits>

#include "host/types.h"

namespace Brix {

// Square root of x >= 0; 0 for 0, +inf for +inf, NaN for negative or NaN x.
inline f32 sqrt(f32 x) {
  if (!(x > 0.0f)) return x == 0.0f ? 0.0f : std::numeric_limits<f32>::quiet_NaN();
  if (x == std::numeric_limits<f32>::infinity()) return x;
  f32 post = 1.0f;
  if (x < std::numeric_limits<f32>::min()) {  // subnormal: the guess needs a normal float
    x *= 16777216.0f;                         // 2^24, exact
    post = 1.0f / 4096.0f;                    // 2^-12
  }
  u32 bits;
  memcpy(&bits, &x, 4);
  bits = 0x5F375A86u - (bits >> 1);
  f32 r;
  memcpy(&r, &bits, 4);
  const f32 half = 0.5f * x;
  r = r * (1.5f - half * r * r);
  r = r * (1.5f - half * r * r);
  // The refinement step x r' with r' = r (3 - x r^2) / 2, arranged as
  // y + (r / 2)(x - y^2) with y = x r: the same value, but the correction is
  // a small term, so exact squares come out exact (sqrt(1) is 1, not 1 - ulp).
  const f32 y = x * r;
  return (y + 0.5f * r * (x - y * y)) * post;
}

}  // namespace Brix
