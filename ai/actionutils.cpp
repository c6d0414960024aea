// Steering helpers (see actionutils.h).

#include "ai/actionutils.h"

namespace {

constexpr float kPi = 3.14159265f;

float WrapOnce(float a) {
  if (a > kPi) return a - 2.0f * kPi;
  if (a < -kPi) return a + 2.0f * kPi;
  return a;
}

}  // namespace

float ActionUtilsInterpAngle(float current, float target, float t) {
  current = WrapOnce(current);
  target = WrapOnce(target);
  float d = WrapOnce(target - current);
  return current + (t < 1.0f ? t : 1.0f) * d;
}
