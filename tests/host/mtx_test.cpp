// Matrix-library host layer.

#include "host/mtx.h"

#include <gtest/gtest.h>

namespace {

TEST(Mtx, FrustumKeepsNearAndFarRecoverable) {
  Mtx44 m;
  C_MTXFrustum(m, 1, -1, -1, 1, 1, 100);
  // With near 1 and far 100, m[2][2] is -1/99 and m[2][3] is -100/99, so the quotient is 100.
  f32 far = m[2][3] / m[2][2];
  // Here m[2][2] - 1 is -100/99, making the ratio 1/100, which far scales back to 1.
  f32 near = far * m[2][2] / (m[2][2] - 1.0f);
  EXPECT_NEAR(far, 100.0f, 1e-3f);
  EXPECT_NEAR(near, 1.0f, 1e-5f);
  // The near plane maps to clip z/w = -1 and the far plane to 0.
  Vec pn{0, 0, -1}, pf{0, 0, -100}, on, of;
  PSMTX44MultVec(m, &pn, &on);
  PSMTX44MultVec(m, &pf, &of);
  EXPECT_NEAR(on.z, -1.0f, 1e-5f);
  EXPECT_NEAR(of.z, 0.0f, 1e-5f);
}

TEST(Mtx, OrthoMapsTheBoxToTheUnitSquare) {
  Mtx44 m;
  // Top is 0 and bottom 480, so y = 0 lands on +1 and y = 480 on -1.
  C_MTXOrtho(m, 0, 480, 0, 640, 0, 1);
  Vec a{0, 0, 0}, b{640, 480, -1}, oa, ob;
  PSMTX44MultVec(m, &a, &oa);
  PSMTX44MultVec(m, &b, &ob);
  EXPECT_NEAR(oa.x, -1.0f, 1e-6f);
  EXPECT_NEAR(oa.y, 1.0f, 1e-6f);
  EXPECT_NEAR(ob.x, 1.0f, 1e-6f);
  EXPECT_NEAR(ob.y, -1.0f, 1e-6f);
}

TEST(Mtx, ConcatInverseAndAliasing) {
  Mtx r, t, m, inv, id;
  PSMTXRotRad(r, 'y', 0.7f);
  PSMTXTrans(t, 1, 2, 3);
  // The product rotates first and then translates, so the inverse has to undo both.
  PSMTXConcat(t, r, m);
  ASSERT_EQ(PSMTXInverse(m, inv), 1u);
  PSMTXConcat(m, inv, id);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 4; j++) EXPECT_NEAR(id[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
  }
  PSMTXConcat(m, inv, m);  // output aliases an input
  EXPECT_NEAR(m[1][1], 1.0f, 1e-5f);
  Mtx zero = {};
  // A singular matrix has no inverse, which the return value 0 reports.
  EXPECT_EQ(PSMTXInverse(zero, inv), 0u);

  Mtx44 a, ai, prod;
  C_MTXPerspective(a, 60.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
  ASSERT_EQ(PSMTX44Inverse(a, ai), 1u);
  PSMTX44Concat(a, ai, prod);
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) EXPECT_NEAR(prod[i][j], i == j ? 1.0f : 0.0f, 1e-4f);
  }
}

TEST(Mtx, VectorHelpers) {
  Vec x{1, 0, 0}, y{0, 1, 0}, z, zero{0, 0, 0}, n;
  PSVECCrossProduct(&x, &y, &z);
  EXPECT_EQ(z.z, 1.0f);
  // Dividing by the zero length would give NaN, which fails the comparison below.
  PSVECNormalize(&zero, &n);
  EXPECT_EQ(n.x + n.y + n.z, 0.0f) << "a zero vector stays zero";
  Vec v{3, 4, 0};
  EXPECT_FLOAT_EQ(PSVECMag(&v), 5.0f);
  // Normalizes in place: the length is 5, so x becomes 3/5.
  PSVECNormalize(&v, &v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(PSVECDistance(&x, &y), 1.41421356f);
}

}  // namespace
