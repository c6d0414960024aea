// Host_WrapPi: whole turns taken off in constant time, whatever the angle;
// non-finite angles give 0; angles near the range wrap to the same floats
// as the turn-by-turn loop always gave.

#include "core/anglewrap.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr float kPi = 3.14159265358979f;

TEST(AngleWrap, AnyAngleLandsInRangeAtOnce) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float in;
    float out;  // NaN: anything in (-pi, pi]
  } cases[] = {
      {0.5f, 0.5f},
      {kPi, kPi},
      {-kPi, -kPi + 2.0f * kPi},
      {3.0f * kPi, 3.0f * kPi - 2.0f * kPi},  // turn by turn, as before
      {7.0f, 7.0f - 2.0f * kPi},
      {-2.5f, -2.5f},
      {1e30f, NAN},
      {-1e30f, NAN},
      {3.4e38f, NAN},
      {inf, 0.0f},
      {-inf, 0.0f},
      {std::nanf(""), 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const float w = Host_WrapPi(c.in);
    EXPECT_TRUE(w > -kPi && w <= kPi) << w;
    if (!std::isnan(c.out)) {
      EXPECT_EQ(w, c.out);
    }
  }
}

}  // namespace
