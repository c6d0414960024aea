// Brix::sqrt: exact squares, the zero rule and the ends of the float range.
// Its agreement with the library root over the whole range is checked in
// math_diff_test.cpp.

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "core/sqrt_overload.h"

namespace {

TEST(BrixSqrt, Values) {
  struct Case {
    f32 x, root;
  };
  const Case cases[] = {
      {4.0f, 2.0f},
      {1.0f, 1.0f},
      {0.25f, 0.5f},
      {2.0f, 1.41421356f},
      {1e30f, 1e15f},
      {1e-30f, 1e-15f},
      {std::numeric_limits<f32>::max(), 1.8446743e19f},
      {std::numeric_limits<f32>::denorm_min(), 3.7433921e-23f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(Brix::sqrt(c.x), c.root) << c.x;
  // Exact squares come out exact, so normalising a unit vector keeps it.
  for (int i = 1; i <= 4096; i++) ASSERT_EQ(Brix::sqrt((f32)(i * i)), (f32)i);
}

TEST(BrixSqrt, ZeroInfinityAndNegatives) {
  EXPECT_EQ(Brix::sqrt(0.0f), 0.0f);
  EXPECT_EQ(Brix::sqrt(-0.0f), 0.0f);
  const f32 inf = std::numeric_limits<f32>::infinity();
  EXPECT_EQ(Brix::sqrt(inf), inf);
  EXPECT_TRUE(std::isnan(Brix::sqrt(-1.0f)));
  EXPECT_TRUE(std::isnan(Brix::sqrt(std::numeric_limits<f32>::quiet_NaN())));
}

}  // namespace
