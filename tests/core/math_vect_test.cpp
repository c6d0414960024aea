// V_: the zero-vector rules, slerp branches and the inline helpers whose
// meaning is easy to get backwards (cross with an axis, tolerance compare).

#include <gtest/gtest.h>

#include "core/brixvect.h"
#include "tests/core/math_test_util.h"

namespace {

TEST(BrixVect, NormAndSetLength) {
  V_t v{0.0f, 0.0f, 0.0f};
  EXPECT_EQ(V_Norm(&v), 0.0f);
  ExpectV(v, 1.0f, 0.0f, 0.0f, 0.0f);
  v = {3.0f, 0.0f, -4.0f};
  EXPECT_FLOAT_EQ(V_Norm(&v), 5.0f);
  ExpectV(v, 0.6f, 0.0f, -0.8f);

  const V_t zero{0.0f, 0.0f, 0.0f};
  V_t out;
  EXPECT_EQ(V_SetLength(&out, &zero, 5.0f), 0.0f);
  ExpectV(out, 5.0f, 0.0f, 0.0f, 0.0f);
  V_t in{0.0f, 3.0f, 4.0f};
  EXPECT_FLOAT_EQ(V_SetLength(&in, &in, 10.0f), 5.0f);  // in place
  ExpectV(in, 0.0f, 6.0f, 8.0f, 2e-6f);
}

TEST(BrixVect, Slerp) {
  const V_t x{1.0f, 0.0f, 0.0f}, y{0.0f, 1.0f, 0.0f}, negX{-1.0f, 0.0f, 0.0f};
  V_t out;
  V_Slerp(&out, &x, &x, 0.7f);  // exactly parallel: a
  ExpectV(out, 1.0f, 0.0f, 0.0f, 0.0f);
  V_Slerp(&out, &x, &negX, 0.5f);  // exactly opposite: a
  ExpectV(out, 1.0f, 0.0f, 0.0f, 0.0f);
  V_Slerp(&out, &x, &y, 0.5f);
  ExpectV(out, 0.70710678f, 0.70710678f, 0.0f);
  V_Slerp(&out, &x, &y, 0.0f);
  ExpectV(out, 1.0f, 0.0f, 0.0f);
  V_Slerp(&out, &x, &y, 1.0f);
  ExpectV(out, 0.0f, 1.0f, 0.0f);
}

TEST(BrixVect, InlineHelpers) {
  const V_t v{2.0f, 3.0f, 5.0f}, ax{1.0f, 0.0f, 0.0f}, ay{0.0f, 1.0f, 0.0f};
  V_t a, b;
  V_CrossXAxis(&a, &v);
  V_Cross(&b, &v, &ax);
  ExpectV(a, b.x, b.y, b.z, 0.0f);
  V_CrossYAxis(&a, &v);
  V_Cross(&b, &v, &ay);
  ExpectV(a, b.x, b.y, b.z, 0.0f);
  V_YAxisCross(&a, &v);
  V_Cross(&b, &ay, &v);
  ExpectV(a, b.x, b.y, b.z, 0.0f);

  // Outputs may alias inputs.
  V_t c = v;
  V_Cross(&c, &c, &ay);
  ExpectV(c, -5.0f, 0.0f, 2.0f, 0.0f);
  c = v;
  V_AddVK(&c, &c, &v, 2.0f);
  ExpectV(c, 6.0f, 9.0f, 15.0f, 0.0f);
  V_SubVK(&c, &c, &v, 3.0f);
  ExpectV(c, 0.0f, 0.0f, 0.0f, 0.0f);
  V_Lerp(&c, &ax, &v, 0.5f);
  ExpectV(c, 1.5f, 1.5f, 2.5f, 0.0f);
  V_MinV(&a, &v, &ax);
  V_MaxV(&b, &v, &ax);
  ExpectV(a, 1.0f, 0.0f, 0.0f, 0.0f);
  ExpectV(b, 2.0f, 3.0f, 5.0f, 0.0f);

  // V_CmpT is strict: a difference equal to the tolerance fails.
  const V_t w{2.5f, 3.0f, 5.0f};
  EXPECT_EQ(V_CmpT(&v, &w, 0.5f), 0);
  EXPECT_EQ(V_CmpT(&v, &w, 0.50001f), 1);
  EXPECT_EQ(V_CmpT(&w, &v, 0.50001f), 1);

  const V_t negZero{-0.0f, 0.0f, -0.0f}, tiny{0.0f, 1e-30f, 0.0f};
  EXPECT_EQ(V_isZero(&negZero), 1);
  EXPECT_EQ(V_isZero(&tiny), 0);

  // V_NormNew leaves short vectors alone.
  V_t s{0.001f, 0.002f, 0.0f};
  V_NormNew(&s);
  ExpectV(s, 0.001f, 0.002f, 0.0f, 0.0f);
  V_t l{0.0f, 0.0f, -0.5f};
  V_NormNew(&l);
  ExpectV(l, 0.0f, 0.0f, -1.0f);
}

}  // namespace
