// Comparisons shared by the Brix math tests.
#pragma once

#include <gtest/gtest.h>

#include "core/brixmath.h"

// A tol of 0 demands equal values, because EXPECT_NEAR accepts a difference up to and including
// tol; a NaN fails at any tolerance.
inline void ExpectV(const V_t& v, f32 x, f32 y, f32 z, f32 tol = 1e-6f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

inline void ExpectMtx(const Mtx_t& a, const Mtx_t& b, f32 tol) {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "element " << i << "," << j;
}
