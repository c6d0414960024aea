// Differential checks: the single-precision paths of the Brix math library
// against plain double-precision references on random inputs. Tolerances are
// stated per check; they allow a few float roundings of values near 1
// (2^-23 = 1.2e-7) scaled by the inputs' size, never an algorithmic slack.

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

#include "core/brixfrustum.h"
#include "core/brixisect.h"
#include "core/brixmtx.h"
#include "core/brixquat.h"
#include "core/brixvect.h"
#include "core/sqrt_overload.h"

namespace {

typedef double D3[3];
typedef double D44[4][4];

struct Rng {
  std::mt19937 gen{20240611u};
  f32 Uniform(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(gen); }
  V_t Vec(f32 r) { return V_t{Uniform(-r, r), Uniform(-r, r), Uniform(-r, r)}; }
  Q_t UnitQ() {
    Q_t q{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
    f32 n = (f32)std::sqrt((double)q.x * q.x + (double)q.y * q.y + (double)q.z * q.z + (double)q.w * q.w);
    return Q_t{q.x / n, q.y / n, q.z / n, q.w / n};
  }
};

// Rotation of unit q as a row-vector matrix in double (rows as Mtx_Q).
void RotD(const Q_t& q, D44 m) {
  double x = q.x, y = q.y, z = q.z, w = q.w;
  double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                    {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                    {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  memset(m, 0, sizeof(D44));
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[i][j] = r[i][j];
  m[3][3] = 1;
}

// Inverse of a 4x4 matrix by Gauss-Jordan elimination with partial pivoting.
void InverseD(const Mtx_t& in, D44 out) {
  double a[4][8];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 8; j++) a[i][j] = j < 4 ? in.m[i][j] : (j - 4 == i ? 1.0 : 0.0);
  for (int c = 0; c < 4; c++) {
    int p = c;
    for (int r = c + 1; r < 4; r++)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    for (int j = 0; j < 8; j++) std::swap(a[c][j], a[p][j]);
    double k = 1.0 / a[c][c];
    for (int j = 0; j < 8; j++) a[c][j] *= k;
    for (int r = 0; r < 4; r++) {
      if (r == c) continue;
      double f = a[r][c];
      for (int j = 0; j < 8; j++) a[r][j] -= f * a[c][j];
    }
  }
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) out[i][j] = a[i][j + 4];
}

// tol on rows 0-2; the translation row may carry rowTol more.
void ExpectNearD(const Mtx_t& m, const D44 ref, double tol, double rowTol = 0.0) {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) ASSERT_NEAR(m.m[i][j], ref[i][j], tol + (i == 3 ? rowTol : 0.0)) << i << "," << j;
}

// Every mantissa of two binades covers every normal input (the estimate
// depends on the exponent only through its parity); the tails and
// subnormals by steps. Within one ulp of the exact root.
TEST(MathDiff, SqrtAgainstDouble) {
  const double ulp = 1.0 / 8388608.0;  // 2^-23
  for (u32 bits = 0x3F800000u; bits < 0x40800000u; bits++) {
    f32 x;
    memcpy(&x, &bits, 4);
    double ref = std::sqrt((double)x);
    ASSERT_LE(std::fabs(Brix::sqrt(x) - ref), ulp * ref) << x;
  }
  for (u32 bits = 1; bits < 0x7F800000u; bits += 4099) {
    f32 x;
    memcpy(&x, &bits, 4);
    double ref = std::sqrt((double)x);
    ASSERT_LE(std::fabs(Brix::sqrt(x) - ref), ulp * ref) << x;
  }
}

// V_Norm and V_SetLength: relative 1e-6 over lengths from 1e-3 to 1e3.
TEST(MathDiff, VectorLengths) {
  Rng rng;
  for (int i = 0; i < 20000; i++) {
    V_t v = rng.Vec(1.0f);
    f32 scale = std::pow(10.0f, rng.Uniform(-3.0f, 3.0f));
    V_Scale(&v, scale);
    double len = std::sqrt((double)v.x * v.x + (double)v.y * v.y + (double)v.z * v.z);
    V_t n = v;
    ASSERT_NEAR(V_Norm(&n), len, 1e-6 * len);
    ASSERT_NEAR(n.x, v.x / len, 1e-6);
    ASSERT_NEAR(n.y, v.y / len, 1e-6);
    ASSERT_NEAR(n.z, v.z / len, 1e-6);
    V_t s;
    V_SetLength(&s, &v, 7.0f);
    ASSERT_NEAR(s.z, 7.0 * v.z / len, 7e-6);
  }
}

// Inverses of rotations (scaled 0.5..2 for Mtx_Inverse) with translations up
// to 100: absolute 1e-6 on the 3x3 part (4e-6 when scaled), and the
// translation row within 1e-6 x |t| more (it carries |t| x the 3x3 error).
TEST(MathDiff, Inverses) {
  Rng rng;
  for (int i = 0; i < 2000; i++) {
    Mtx_t m;
    const Q_t q = rng.UnitQ();
    const V_t t = rng.Vec(100.0f);
    Mtx_QV(&m, &q, &t);
    D44 ref;
    InverseD(m, ref);
    Mtx_t fast;
    Mtx_FastInverse(&fast, &m);
    const double tSum = std::fabs(t.x) + std::fabs(t.y) + std::fabs(t.z);
    ExpectNearD(fast, ref, 1e-6, 1e-6 * tSum);

    const f32 k[3] = {rng.Uniform(0.5f, 2.0f), rng.Uniform(0.5f, 2.0f), rng.Uniform(0.5f, 2.0f)};
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++) m.m[r][c] *= k[r];
    InverseD(m, ref);
    Mtx_t inv;
    Mtx_Inverse(&inv, &m);
    ExpectNearD(inv, ref, 4e-6, 4e-6 * tSum);  // the inverse scales by up to 2
  }
}

// Rotations: Mtx_Q against the double formula, Q_RotateV against its
// conjugate's matrix, Q_Mtx round trips, all absolute 2e-6 on unit values.
TEST(MathDiff, Rotations) {
  Rng rng;
  for (int i = 0; i < 20000; i++) {
    const Q_t q = rng.UnitQ();
    Mtx_t m;
    Mtx_Q(&m, &q);
    D44 ref;
    RotD(q, ref);
    ExpectNearD(m, ref, 2e-6);

    const V_t v = rng.Vec(1.0f);
    V_t out;
    Q_RotateV(&q, &v, &out);
    // q v q* is the column-vector rotation: the transpose of the row form.
    double e[3];
    for (int j = 0; j < 3; j++) e[j] = ref[j][0] * v.x + ref[j][1] * v.y + ref[j][2] * v.z;
    ASSERT_NEAR(out.x, e[0], 2e-6);
    ASSERT_NEAR(out.y, e[1], 2e-6);
    ASSERT_NEAR(out.z, e[2], 2e-6);

    Q_t back;
    Q_Mtx(&back, &m);
    Q_MakeClosest(&back, &q);
    ASSERT_NEAR(back.x, q.x, 2e-6);
    ASSERT_NEAR(back.y, q.y, 2e-6);
    ASSERT_NEAR(back.z, q.z, 2e-6);
    ASSERT_NEAR(back.w, q.w, 2e-6);
  }
}

// Q_Slerp against the double formula on pairs at least 0.01 rad apart in
// 4-D (so the sine branch runs): absolute 1e-5.
TEST(MathDiff, Slerp) {
  Rng rng;
  int checked = 0;
  while (checked < 10000) {
    const Q_t a = rng.UnitQ(), b = rng.UnitQ();
    double c = (double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z + (double)a.w * b.w;
    if (std::fabs(c) > 0.99995) continue;
    checked++;
    const f32 t = rng.Uniform(0.0f, 1.0f);
    double th = std::acos(c), wa = std::sin((1 - t) * th) / std::sin(th), wb = std::sin(t * th) / std::sin(th);
    Q_t out;
    Q_Slerp(&out, &a, &b, t);
    ASSERT_NEAR(out.x, wa * a.x + wb * b.x, 1e-5);
    ASSERT_NEAR(out.y, wa * a.y + wb * b.y, 1e-5);
    ASSERT_NEAR(out.z, wa * a.z + wb * b.z, 1e-5);
    ASSERT_NEAR(out.w, wa * a.w + wb * b.w, 1e-5);
  }
}

// Segment distances against a nested golden-section search in double (the
// squared distance is convex in s once minimised over t in closed form):
// absolute 1e-4 on coordinates up to 10, including near-parallel pairs.
double SegSegD(const V_t& o0, const V_t& d0, const V_t& o1, const V_t& d1) {
  auto inner = [&](double s) {
    D3 p = {o0.x + s * d0.x - o1.x, o0.y + s * d0.y - o1.y, o0.z + s * d0.z - o1.z};
    double cc = (double)d1.x * d1.x + (double)d1.y * d1.y + (double)d1.z * d1.z;
    double t = cc > 0 ? (p[0] * d1.x + p[1] * d1.y + p[2] * d1.z) / cc : 0.0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    double dx = p[0] - t * d1.x, dy = p[1] - t * d1.y, dz = p[2] - t * d1.z;
    return dx * dx + dy * dy + dz * dz;
  };
  double lo = 0, hi = 1;
  const double g = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 200; i++) {
    double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
    if (inner(m1) < inner(m2))
      hi = m2;
    else
      lo = m1;
  }
  return std::min({inner(0.5 * (lo + hi)), inner(0.0), inner(1.0)});
}

TEST(MathDiff, SegmentDistances) {
  Rng rng;
  for (int i = 0; i < 5000; i++) {
    const V_t o0 = rng.Vec(10.0f), o1 = rng.Vec(10.0f);
    V_t d0 = rng.Vec(10.0f), d1 = rng.Vec(10.0f);
    if (i % 4 == 0) {
      d1 = d0;  // (anti)parallel, sometimes slightly off
      V_Scale(&d1, rng.Uniform(-2.0f, 2.0f));
      if (i % 8 == 0) V_AddX(&d1, 1e-3f);
    }
    f32 s, t;
    f32 dist = Dist_SegmentSegment(&o0, &d0, &o1, &d1, &s, &t);
    double ref = SegSegD(o0, d0, o1, d1);
    ASSERT_NEAR(dist, ref, 1e-4 * (1 + ref)) << i;
    // The parameters point at a pair of that distance.
    ASSERT_GE(s, 0.0f);
    ASSERT_LE(s, 1.0f);
    ASSERT_GE(t, 0.0f);
    ASSERT_LE(t, 1.0f);
    double dx = (o0.x + (double)s * d0.x) - (o1.x + (double)t * d1.x);
    double dy = (o0.y + (double)s * d0.y) - (o1.y + (double)t * d1.y);
    double dz = (o0.z + (double)s * d0.z) - (o1.z + (double)t * d1.z);
    ASSERT_NEAR(dx * dx + dy * dy + dz * dz, ref, 1e-3 * (1 + ref)) << i;

    f32 u;
    V_t end;
    V_AddV(&end, &o0, &d0);
    f32 pd = Dist_PointSegment(&o0, &end, &o1, &u);
    double pref = SegSegD(o1, V_t{0, 0, 0}, o0, d0);
    ASSERT_NEAR(pd, pref, 1e-4 * (1 + pref)) << i;
  }
}

// Frustum classification of random spheres against randomly placed cameras,
// with planes built in double; spheres within 1e-3 of a decision are skipped.
TEST(MathDiff, FrustumSpheres) {
  Rng rng;
  int decided[3] = {0, 0, 0};
  for (int i = 0; i < 500; i++) {
    Mtx_t cam;
    const Q_t q = rng.UnitQ();
    const V_t eye = rng.Vec(50.0f);
    Mtx_QV(&cam, &q, &eye);
    const f32 depth = rng.Uniform(5.0f, 50.0f), hw = rng.Uniform(1.0f, 30.0f), hh = rng.Uniform(1.0f, 30.0f);
    Frustum f;
    Frustum_Init(&f, &cam, depth, hw, hh);
    // Reference planes: through the eye spanned by corner rays, and the far plane.
    double n[5][3], d[5];
    D3 e = {eye.x, eye.y, eye.z}, X, Y, Z;
    for (int j = 0; j < 3; j++)
      X[j] = cam.m[0][j] * (double)hw, Y[j] = cam.m[1][j] * (double)hh, Z[j] = cam.m[2][j] * (double)depth;
    const double sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
    D3 rel[4];
    for (int c = 0; c < 4; c++)
      for (int j = 0; j < 3; j++) rel[c][j] = -Z[j] + sx[c] * X[j] + sy[c] * Y[j];
    const int pairs[4][2] = {{3, 0}, {1, 2}, {0, 1}, {2, 3}};
    for (int p = 0; p < 4; p++) {
      const double* u = rel[pairs[p][0]];
      const double* v = rel[pairs[p][1]];
      D3 c = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
      for (int j = 0; j < 3; j++) n[p][j] = c[j] / len;
      d[p] = n[p][0] * e[0] + n[p][1] * e[1] + n[p][2] * e[2];
    }
    double zl = std::sqrt(Z[0] * Z[0] + Z[1] * Z[1] + Z[2] * Z[2]);
    for (int j = 0; j < 3; j++) n[4][j] = -Z[j] / zl;
    d[4] = n[4][0] * (e[0] - Z[0]) + n[4][1] * (e[1] - Z[1]) + n[4][2] * (e[2] - Z[2]);

    for (int k = 0; k < 40; k++) {
      V_t c = eye;
      V_t off = rng.Vec(depth);
      V_AddV(&c, &c, &off);
      const Sphere s{c, rng.Uniform(0.1f, depth * 0.3f)};
      int expect = 1;
      bool close = false;
      bool crossing = false;
      for (int p = 0; p < 5 && expect != 0; p++) {
        double dist = n[p][0] * c.x + n[p][1] * c.y + n[p][2] * c.z - d[p];
        if (std::fabs(dist - s.radius) < 1e-3 || std::fabs(dist + s.radius) < 1e-3) close = true;
        if (dist > s.radius)
          expect = 0;
        else if (dist > -s.radius && p < 4)
          crossing = true;
      }
      if (close) continue;
      if (expect && crossing) expect = 2;
      decided[expect]++;
      ASSERT_EQ(Frustum_x_Sphere(&f, &s), expect) << i << " " << k;
    }
  }
  // The draw reaches all three answers.
  EXPECT_GT(decided[0], 100);
  EXPECT_GT(decided[1], 100);
  EXPECT_GT(decided[2], 100);
}

}  // namespace
