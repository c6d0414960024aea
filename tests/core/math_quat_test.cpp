// Q_: Hamilton product, rotation, the matrix round trip through every branch
// of Q_Mtx, and the three branches of Q_Slerp.

#include <cmath>
#include <gtest/gtest.h>

#include "core/brixmtx.h"
#include "core/brixquat.h"

namespace {

// Compares component by component, so q and -q differ here although they are the same rotation.
// Align the signs first where either may come back.
void ExpectQ(const Q_t& q, f32 x, f32 y, f32 z, f32 w, f32 tol) {
  EXPECT_NEAR(q.x, x, tol);
  EXPECT_NEAR(q.y, y, tol);
  EXPECT_NEAR(q.z, z, tol);
  EXPECT_NEAR(q.w, w, tol);
}

TEST(BrixQuat, ProductRotationAndClosest) {
  const Q_t i{1.0f, 0.0f, 0.0f, 0.0f}, j{0.0f, 1.0f, 0.0f, 0.0f};
  Q_t k;
  // The order of the factors matters: i times j is k, j times i is -k.
  Q_MulQ(&k, &i, &j);
  ExpectQ(k, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  Q_MulQ(&k, &j, &i);
  ExpectQ(k, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f);

  const f32 h = 0.70710678f;
  const Q_t z90{0.0f, 0.0f, h, h};
  V_t v{1.0f, 0.0f, 0.0f};
  Q_RotateV(&z90, &v, &v);
  EXPECT_NEAR(v.x, 0.0f, 1e-6f);
  EXPECT_NEAR(v.y, 1.0f, 1e-6f);
  EXPECT_NEAR(v.z, 0.0f, 1e-6f);

  Q_t q{0.1f, 0.2f, 0.3f, -0.9f};
  const Q_t ref{0.0f, 0.0f, 0.0f, 1.0f};
  // The dot product with ref is -0.9, so all four signs flip. The second call sees +0.9 and must
  // change nothing.
  Q_MakeClosest(&q, &ref);
  ExpectQ(q, -0.1f, -0.2f, -0.3f, 0.9f, 0.0f);
  Q_MakeClosest(&q, &ref);
  ExpectQ(q, -0.1f, -0.2f, -0.3f, 0.9f, 0.0f);
}

TEST(BrixQuat, MatrixRoundTripEveryBranch) {
  const f32 h = 0.70710678f;
  const Q_t cases[] = {
      {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f},  // trace > 0
      {1.0f, 0.0f, 0.0f, 0.0f},                          // half turns: largest diagonal 0, 1, 2
      {0.0f, 1.0f, 0.0f, 0.0f},
      {0.0f, 0.0f, 1.0f, 0.0f},
      {0.0f, h, h, 0.0f},
      {0.5f, -0.5f, 0.5f, -0.5f},
      {0.0f, 0.0f, 0.0f, -1.0f},
  };
  for (const Q_t& q : cases) {
    Mtx_t m;
    Mtx_Q(&m, &q);
    Q_t back;
    Q_Mtx(&back, &m);
    // A matrix cannot tell q from -q: the last case, w = -1, gives the identity just as w = 1
    // does. Without this step a correct result could fail on sign alone.
    Q_MakeClosest(&back, &q);
    ExpectQ(back, q.x, q.y, q.z, q.w, 2e-6f);
  }
}

TEST(BrixQuat, SlerpBranches) {
  const f32 h = 0.70710678f;
  const Q_t a{0.0f, 0.0f, 0.0f, 1.0f}, b{0.0f, 0.0f, h, h};
  const Q_t nearA{0.0f, 0.0f, 0.0004f, 0.99999992f};  // 1 - c below 1e-6: linear weights
  const Q_t negA{-a.x, -a.y, -a.z, -a.w};
  const Q_t* ends[] = {&b, &nearA};
  for (const Q_t* e : ends) {
    Q_t out;
    Q_Slerp(&out, &a, e, 0.0f);
    ExpectQ(out, a.x, a.y, a.z, a.w, 0.0f);
    Q_Slerp(&out, &a, e, 1.0f);
    ExpectQ(out, e->x, e->y, e->z, e->w, 1e-7f);
  }
  Q_t out;
  Q_Slerp(&out, &a, &nearA, 0.5f);
  // Linear weights halve z from 0.0004 to 0.0002.
  ExpectQ(out, 0.0f, 0.0f, 0.0002f, 0.99999996f, 1e-7f);
  Q_Slerp(&out, &a, &b, 0.5f);  // half of a quarter turn about z
  // A quaternion stores half its angle, so a turn of pi / 4 appears as pi / 8 = 0.3927.
  ExpectQ(out, 0.0f, 0.0f, sinf(0.39269908f), cosf(0.39269908f), 1e-6f);

  // Opposite: through the perpendicular p = (-a.y, a.x, -a.w, a.z).
  Q_Slerp(&out, &a, &negA, 0.0f);
  ExpectQ(out, a.x, a.y, a.z, a.w, 0.0f);
  // For this a, p is (0, 0, -1, 0). The path ends at p, not at negA, and its middle is (0, 0, -h,
  // h).
  Q_Slerp(&out, &a, &negA, 1.0f);
  ExpectQ(out, 0.0f, 0.0f, -1.0f, 0.0f, 1e-7f);
  Q_Slerp(&out, &a, &negA, 0.5f);
  ExpectQ(out, 0.0f, 0.0f, -h, h, 1e-6f);
}

}  // namespace
