// Mtx_ and M_: the row-vector convention, the builders' formulas, the
// identity shortcut of Mtx_Q and the inverse rules (singular and rigid).

#include <gtest/gtest.h>

#include "core/brixm33.h"
#include "core/brixmtx.h"
#include "core/brixquat.h"
#include "host/mtx.h"
#include "tests/core/math_test_util.h"

namespace {

Mtx_t Identity() {
  Mtx_t m;
  PSMTX44Identity(m.m);
  return m;
}

TEST(BrixMtx, RowVectorProducts) {
  Mtx_t m;
  Mtx_EulerZ(&m, 1.5707963f);  // x axis -> y axis
  m.m[3][0] = 10.0f;
  m.m[3][1] = 20.0f;
  m.m[3][2] = 30.0f;
  const V_t x{1.0f, 0.0f, 0.0f};
  V_t out;
  Mtx_MulV(&m, &x, &out);
  ExpectV(out, 10.0f, 21.0f, 30.0f, 1e-5f);
  Mtx_MulV3(&m, &x, &out);
  ExpectV(out, 0.0f, 1.0f, 0.0f);
  Mtx_VMul3(&m, &out, &out);  // un-rotates, in place
  ExpectV(out, 1.0f, 0.0f, 0.0f);

  const f32 p4[4] = {1.0f, 0.0f, 0.0f, 1.0f}, d4[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  f32 o4[4];
  Mtx_MulV4(&m, p4, o4);
  EXPECT_NEAR(o4[1], 21.0f, 1e-5f);
  EXPECT_EQ(o4[3], 1.0f);
  Mtx_MulV4(&m, d4, o4);
  EXPECT_NEAR(o4[1], 1.0f, 1e-6f);
  EXPECT_EQ(o4[3], 0.0f);
}

TEST(BrixMtx, QuaternionMatrixAndIdentityShortcut) {
  const Q_t cases[] = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, -1.0f}, {9e-6f, -9e-6f, 0.0f, 0.999995f}};
  for (const Q_t& q : cases) {
    Mtx_t m;
    Mtx_Q(&m, &q);
    ExpectMtx(m, Identity(), 0.0f);
  }
  // Just outside the shortcut the formula applies.
  Q_t q{2e-5f, 0.0f, 0.0f, 1.0f};
  Mtx_t m;
  Mtx_Q(&m, &q);
  EXPECT_NE(m.m[1][2], 0.0f);

  // With row vectors Mtx_Q turns the opposite way to Q_RotateV.
  q = {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f};
  Mtx_Q(&m, &q);
  const Q_t conj{-q.x, -q.y, -q.z, q.w};
  const V_t v{0.3f, -1.2f, 2.0f};
  V_t a, b;
  Mtx_MulV3(&m, &v, &a);
  Q_RotateV(&conj, &v, &b);
  ExpectV(a, b.x, b.y, b.z, 1e-5f);

  const V_t t{4.0f, 5.0f, 6.0f};
  Mtx_QV(&m, &q, &t);
  ExpectV(V_t{m.m[3][0], m.m[3][1], m.m[3][2]}, 4.0f, 5.0f, 6.0f, 0.0f);
  EXPECT_EQ(m.m[3][3], 1.0f);

  M_t m3;
  M_Q(&m3, &q);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(m3.m[i][j], m.m[i][j]);
  M_Q(&m3, &cases[1]);
  M_t id;
  M_Identity(&id);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(m3.m[i][j], id.m[i][j]);
}

TEST(BrixMtx, AxisAngleAndEuler) {
  Mtx_t a, b;
  const A_t ax{1.0f, 0.0f, 0.0f, 0.7f};
  Mtx_A(&a, &ax);
  Mtx_EulerX(&b, 0.7f);
  ExpectMtx(a, b, 1e-7f);
  const A_t az{0.0f, 0.0f, 1.0f, 1.5707963f};  // right-handed: x turns to y
  Mtx_A(&a, &az);
  V_t out;
  const V_t x{1.0f, 0.0f, 0.0f};
  Mtx_MulV3(&a, &x, &out);
  ExpectV(out, 0.0f, 1.0f, 0.0f);
  const A_t ay{0.0f, 1.0f, 0.0f, -0.4f};
  Mtx_A(&a, &ay);
  Mtx_EulerY(&b, -0.4f);
  ExpectMtx(a, b, 1e-7f);

  Mtx_Euler(&a, 0.1f, 0.0f, 0.0f);
  Mtx_EulerX(&b, 0.1f);
  ExpectMtx(a, b, 0.0f);

  // X applied first: EulerX x EulerY x EulerZ.
  Mtx_t mx, my, mz, xy, xyz;
  Mtx_EulerX(&mx, 0.3f);
  Mtx_EulerY(&my, -1.1f);
  Mtx_EulerZ(&mz, 2.0f);
  PSMTX44Concat(mx.m, my.m, xy.m);
  PSMTX44Concat(xy.m, mz.m, xyz.m);
  Mtx_Euler(&a, 0.3f, -1.1f, 2.0f);
  ExpectMtx(a, xyz, 1e-6f);
}

TEST(BrixMtx, TranslateInOwnFrame) {
  Mtx_t m;
  Mtx_EulerZ(&m, 1.5707963f);
  m.m[3][0] = 1.0f;
  m.m[3][1] = 2.0f;
  m.m[3][2] = 3.0f;
  Mtx_Translate(&m, 2.0f, 0.0f, 1.0f);  // 2 along row0 (= world y), 1 along row2
  EXPECT_NEAR(m.m[3][0], 1.0f, 1e-6f);
  EXPECT_NEAR(m.m[3][1], 4.0f, 1e-6f);
  EXPECT_NEAR(m.m[3][2], 4.0f, 1e-6f);
  EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST(BrixMtx, Inverse) {
  // A scaled rotation with translation: powers of two keep it exact.
  Mtx_t m{{{0.0f, 2.0f, 0.0f, 0.0f}, {-4.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.5f, 0.0f}, {3.0f, -8.0f, 1.0f, 1.0f}}};
  Mtx_t inv,
      expect{
          {{0.0f, -0.25f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f, 0.0f}, {4.0f, 0.75f, -2.0f, 1.0f}}};
  Mtx_Inverse(&inv, &m);
  ExpectMtx(inv, expect, 0.0f);
  Mtx_Inverse(&m, &m);  // in place
  ExpectMtx(m, expect, 0.0f);

  // Singular: the adjugate times 1e7.
  Mtx_t s{{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f, 1.0f}}};
  Mtx_t sing{{{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1e7f, 0.0f}, {0.0f, 0.0f, -3e7f, 1.0f}}};
  Mtx_Inverse(&inv, &s);
  ExpectMtx(inv, sing, 0.0f);
}

TEST(BrixMtx, FastInverseOfRigid) {
  Mtx_t m, inv, prod;
  const Q_t q{0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f};
  const V_t t{-3.0f, 7.5f, 12.0f};
  Mtx_QV(&m, &q, &t);
  Mtx_FastInverse(&inv, &m);
  PSMTX44Concat(m.m, inv.m, prod.m);
  ExpectMtx(prod, Identity(), 2e-6f);
  EXPECT_EQ(inv.m[0][3], 0.0f);
  EXPECT_EQ(inv.m[3][3], 1.0f);
  Mtx_FastInverse(&m, &m);
  ExpectMtx(m, inv, 0.0f);
}

}  // namespace
