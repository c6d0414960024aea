// Angle wrapping (see anglewrap.h). Angles within a few turns are wrapped
// turn by turn, as they always were (the recorded runs depend on the exact
// floats); one fmod first brings a far angle near.

#include "core/anglewrap.h"

#include <cmath>

float Host_WrapPi(float a) {
  constexpr float kPi = 3.14159265358979f;
  constexpr float kTwoPi = 2.0f * kPi;
  if (!std::isfinite(a)) return 0.0f;
  if (std::fabs(a) > 64.0f * kPi) a = std::fmod(a, kTwoPi);
  while (a > kPi) a -= kTwoPi;
  while (a <= -kPi) a += kTwoPi;
  return a;
}
