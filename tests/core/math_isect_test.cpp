// Boxes, distances, rays, 2-D segments, hulls, wedges and the exact sphere:
// the cases that decide a caller's branch (bounds included or not, which
// parameter is written, when an output is left alone).

#include <gtest/gtest.h>

#include "core/brixisect.h"
#include "core/brixmtx.h"
#include "core/brixsphere.h"
#include "tests/core/math_test_util.h"

namespace {

// Three things are pinned in turn: building a box from corners, moving it by a row-vector matrix,
// and the side code against a plane.
TEST(BrixIsect, OrientedBoxes) {
  OBB box;
  const V_t lo{1.0f, 2.0f, 3.0f}, hi{3.0f, 6.0f, 3.0f};
  // The centre is the midpoint of the corners, x = (1 + 3) / 2 = 2, and each extent is half the
  // difference, so x gives 1, y gives 2 and z gives 0.
  OBB_MinMax(&box, &lo, &hi);
  ExpectV(box.centre, 2.0f, 4.0f, 3.0f, 0.0f);
  ExpectV(box.axis[0].dir, 1.0f, 0.0f, 0.0f);
  ExpectV(box.axis[1].dir, 0.0f, 1.0f, 0.0f);
  EXPECT_EQ(box.axis[0].extent, 1.0f);
  EXPECT_EQ(box.axis[1].extent, 2.0f);
  EXPECT_EQ(box.axis[2].extent, 0.0f);  // flat: V_Norm's zero rule gives axis (1, 0, 0)
  ExpectV(box.axis[2].dir, 1.0f, 0.0f, 0.0f, 0.0f);
  OBB same;
  const AABB aabb{lo, hi};
  OBB_AABB(&same, &aabb);
  // A byte compare is stricter than a tolerance: even 0.0 against -0.0 would fail, so both
  // builders must agree on the flat axis too.
  EXPECT_EQ(memcmp(&same, &box, sizeof(OBB)), 0);

  Mtx_t m;
  Mtx_EulerZ(&m, 1.5707963f);
  m.m[3][0] = 10.0f;
  OBB moved;
  // The quarter turn sends x to y and y to -x, so the centre (2, 4, 3) becomes (-4, 2, 3), and the
  // translation of 10 gives (6, 2, 3). A pure rotation leaves the extents as they were.
  OBB_Transform(&moved, &box, &m);
  ExpectV(moved.axis[0].dir, 0.0f, 1.0f, 0.0f);
  ExpectV(moved.axis[1].dir, -1.0f, 0.0f, 0.0f);
  ExpectV(moved.centre, 6.0f, 2.0f, 3.0f, 1e-5f);
  EXPECT_EQ(moved.axis[1].extent, 2.0f);

  // Plane y = 0 against a unit cube at height h.
  const Plane ground{{0.0f, 1.0f, 0.0f}, 0.0f};
  // Side 2 is wholly on the normal's side, 1 wholly behind, 0 crossing or touching. At h = 1 the
  // distance equals the cube's reach of 1 and still counts as contact, while 1.001 clears it.
  const struct {
    f32 h;
    int side;
  } cases[] = {{5.0f, 2}, {-5.0f, 1}, {0.5f, 0}, {1.0f, 0}, {-1.0f, 0}, {1.001f, 2}};
  const V_t cubeLo{-1.0f, -1.0f, -1.0f}, cubeHi{1.0f, 1.0f, 1.0f};
  OBB cube;
  OBB_MinMax(&cube, &cubeLo, &cubeHi);
  for (const auto& c : cases) {
    cube.centre.y = c.h;
    EXPECT_EQ(OBB_x_Plane(&cube, &ground), c.side) << c.h;
  }
}

TEST(BrixIsect, AxisAlignedBoxes) {
  // The box starts as the single point at the origin, so the origin stays inside when p is added:
  // only max.x, min.y and max.z move.
  AABB box{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  const V_t p{1.0f, -2.0f, 0.5f};
  AABB_Update(&box, &p);
  ExpectV(box.min, 0.0f, -2.0f, 0.0f, 0.0f);
  ExpectV(box.max, 1.0f, 0.0f, 0.5f, 0.0f);
  AABB_Grow(&box, 0.5f);
  ExpectV(box.min, -0.5f, -2.5f, -0.5f, 0.0f);
  ExpectV(box.max, 1.5f, 0.5f, 1.0f, 0.0f);

  const AABB unit{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
  // Faces and corners belong to the box; 1.0001 is the smallest step outside tried here.
  const V_t onFace{1.0f, 0.5f, 0.0f}, corner{1.0f, 1.0f, 1.0f}, out{1.0001f, 0.5f, 0.5f};
  EXPECT_EQ(AABB_x_Point(&unit, &onFace), 1);
  EXPECT_EQ(AABB_x_Point(&unit, &corner), 1);
  EXPECT_EQ(AABB_x_Point(&unit, &out), 0);

  // Centre beyond an edge: squared distance 1 + 1 = 2.
  EXPECT_EQ(AABB_x_Sphere(&unit, &(const Sphere&)Sphere{{2.0f, 2.0f, 0.5f}, 1.415f}), 1);
  // 1.41 squared is 1.988, short of 2, whereas 1.415 squared is 2.002. The cast to a const
  // reference makes the temporary addressable, and it lives until the end of the full expression.
  EXPECT_EQ(AABB_x_Sphere(&unit, &(const Sphere&)Sphere{{2.0f, 2.0f, 0.5f}, 1.41f}), 0);
  // With radius 0 the test becomes 0 against 0, which passes only because the bound is included.
  EXPECT_EQ(AABB_x_Sphere(&unit, &(const Sphere&)Sphere{{0.5f, 0.5f, 0.5f}, 0.0f}), 1);
  EXPECT_EQ(AABB_x_Sphere(&unit, &(const Sphere&)Sphere{{0.5f, 3.0f, 0.5f}, 2.0f}), 1);  // touching
}

TEST(BrixIsect, PointDistances) {
  const V_t a{0.0f, 0.0f, 0.0f}, b{4.0f, 0.0f, 0.0f};
  const struct {
    V_t p;
    f32 dist2, u;
  } cases[] = {
      {{6.0f, 1.0f, 0.0f}, 5.0f, 1.0f},    // beyond b
      {{-3.0f, 0.0f, 4.0f}, 25.0f, 0.0f},  // before a
      {{1.0f, 2.0f, 0.0f}, 4.0f, 0.25f},
  };
  // The distance is squared and u is clamped to 0..1. For (6, 1, 0) the nearest point is b, giving
  // 2 * 2 + 1 * 1 = 5; for (1, 2, 0) it is a quarter of the way along, giving 4.
  for (const auto& c : cases) {
    // -1 lies outside the range of u, so an output that was not written would show up.
    f32 u = -1.0f;
    EXPECT_FLOAT_EQ(Dist_PointSegment(&a, &b, &c.p, &u), c.dist2);
    EXPECT_FLOAT_EQ(u, c.u);
  }
  f32 u = -1.0f;
  const V_t p{0.0f, 3.0f, 0.0f};
  // With both ends equal there is no length to divide by; the distance is taken from a and u must
  // be 0, not NaN.
  EXPECT_EQ(Dist_PointSegment(&a, &a, &p, &u), 9.0f);  // point segment
  EXPECT_EQ(u, 0.0f);
  EXPECT_EQ(Dist_PointSegment(&a, &b, &p, nullptr), 9.0f);

  const V_t dir{1.0f, 0.0f, 0.0f}, q{-5.0f, 0.0f, 2.0f};
  f32 t = 0.0f;
  // The same kind of projection on an endless line: q lands at x = -5, and only its z offset of 2
  // remains, squared to 4.
  EXPECT_FLOAT_EQ(Dist_PointLine(&a, &dir, &q, &t), 4.0f);
  EXPECT_FLOAT_EQ(t, -5.0f);  // not clamped
}

TEST(BrixIsect, SegmentSegment) {
  // Each segment is an origin plus a full-length direction, so s and t run from 0 to 1. In "end to
  // start" the points are (1, 0, 0) and (2, 1, 0), hence 1 + 1 = 2.
  const struct {
    const char* name;
    V_t o0, d0, o1, d1;
    f32 dist2, s, t;
  } cases[] = {
      {"crossing", {-1, 0, 0}, {2, 0, 0}, {0, -1, 0}, {0, 2, 0}, 0.0f, 0.5f, 0.5f},
      {"skew above", {-1, 0, 0}, {2, 0, 0}, {0, -1, 1}, {0, 2, 0}, 1.0f, 0.5f, 0.5f},
      {"end to start", {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 4, 0}, 2.0f, 1.0f, 0.0f},
      {"start to end", {0, 0, 0}, {1, 0, 0}, {-3, -1, 0}, {1, 0.5f, 0}, 4.25f, 0.0f, 1.0f},
      {"end on interior", {0, 0, 0}, {0, 0, 2}, {-1, 3, 1}, {2, 0, 0}, 9.0f, 0.5f, 0.5f},
      {"parallel apart", {0, 0, 0}, {1, 0, 0}, {3, 2, 0}, {1, 0, 0}, 8.0f, 1.0f, 0.0f},
      {"antiparallel apart", {0, 0, 0}, {1, 0, 0}, {4, 2, 0}, {-1, 0, 0}, 8.0f, 1.0f, 1.0f},
      {"two points", {1, 1, 1}, {0, 0, 0}, {1, 4, 5}, {0, 0, 0}, 25.0f, 0.0f, 0.0f},
      {"point and segment", {2, 3, 0}, {0, 0, 0}, {0, 0, 0}, {4, 0, 0}, 9.0f, 0.0f, 0.5f},
  };
  for (const auto& c : cases) {
    f32 s = -1.0f, t = -1.0f;
    EXPECT_NEAR(Dist_SegmentSegment(&c.o0, &c.d0, &c.o1, &c.d1, &s, &t), c.dist2, 1e-5f) << c.name;
    EXPECT_NEAR(s, c.s, 1e-6f) << c.name;
    EXPECT_NEAR(t, c.t, 1e-6f) << c.name;
  }
  // Overlapping parallel segments: any pair of closest points, at distance 1.
  const V_t o0{0, 0, 0}, d0{2, 0, 0}, o1{1, 1, 0}, d1{2, 0, 0};
  f32 s, t;
  EXPECT_NEAR(Dist_SegmentSegment(&o0, &d0, &o1, &d1, &s, &t), 1.0f, 1e-6f);
  // The first point has x = 2s and the second x = 1 + 2t. Equal x leaves just the y offset of 1,
  // without fixing which of the tied pairs is returned.
  EXPECT_NEAR(s * 2.0f, 1.0f + t * 2.0f, 1e-6f);
  EXPECT_NEAR(Dist_SegmentSegment(&o0, &d0, &o1, &d1, nullptr, nullptr), 1.0f, 1e-6f);

  // Long antiparallel segments: a c - b^2 taken as written cancels to noise
  // above 1e-6 here, and the skew branch then answered 574.
  const V_t p0{0x1.311dfcp+3f, -0x1.798ddcp+2f, 0x1.05d7ccp+2f}, e0{-0x1.b782f2p+2f, -0x1.3890f6p+3f, 0x1.fd2edp+2f};
  // Hex literals fix the exact bits. The cancellation depends on the last ones, so rounded
  // decimals might no longer reach this case.
  const V_t p1{0x1.a2a99p+1f, 0x1.1eb968p+2f, -0x1.cf3f8p-1f}, e1{-0x1.5ed16ap+2f, -0x1.f2fb1p+2f, 0x1.966e02p+2f};
  EXPECT_NEAR(Dist_SegmentSegment(&p0, &e0, &p1, &e1, &s, &t), 125.171394f, 1e-3f);
}

TEST(BrixIsect, Segment2D) {
  f32 t = -7.0f, u = -7.0f;
  // The coordinates go in as x, y pairs, two points per segment. These diagonals cross at (1, 1),
  // halfway along both.
  EXPECT_EQ(Segment2D_x_Segment2D(0, 0, 2, 2, 0, 2, 2, 0, &t, &u), 1);
  EXPECT_FLOAT_EQ(t, 0.5f);
  EXPECT_FLOAT_EQ(u, 0.5f);
  // Meeting at end points: P2 = P3.
  EXPECT_EQ(Segment2D_x_Segment2D(0, 0, 1, 0, 1, 0, 1, 1, &t, &u), 1);
  EXPECT_EQ(t, 1.0f);
  EXPECT_EQ(u, 0.0f);
  // Parallel and missing: 0, outputs untouched.
  t = u = -7.0f;
  EXPECT_EQ(Segment2D_x_Segment2D(0, 0, 1, 0, 0, 1, 1, 1, &t, &u), 0);
  // The lines do cross here, at t = 2 and u = 0.5, but t lies past the end of the first segment,
  // so one parameter in range is not enough.
  EXPECT_EQ(Segment2D_x_Segment2D(0, 0, 1, 0, 2, -1, 2, 1, &t, &u), 0);
  EXPECT_EQ(t, -7.0f);
  EXPECT_EQ(u, -7.0f);
}

TEST(BrixIsect, Rays) {
  const Sphere s{{0.0f, 0.0f, -10.0f}, 2.0f};
  // A ray is origin, direction and length. The sphere counts as solid, so an origin inside hits at
  // length 0.01. Its near surface is at z = -8: a length of exactly 8 misses, yet a ray offset by
  // exactly the radius hits.
  const struct {
    const char* name;
    Ray ray;
    int hit;
  } sphereCases[] = {
      {"origin inside", {{0, 1, -10}, {1, 0, 0}, 0.01f}, 1},
      {"ahead within length", {{0, 0, 0}, {0, 0, -1}, 8.5f}, 1},
      {"ahead beyond length", {{0, 0, 0}, {0, 0, -1}, 8.0f}, 0},
      {"behind", {{0, 0, 0}, {0, 0, 1}, 100.0f}, 0},
      {"beside", {{0, 2.1f, 0}, {0, 0, -1}, 100.0f}, 0},
      {"grazing", {{0, 2.0f, 0}, {0, 0, -1}, 100.0f}, 1},
  };
  for (const auto& c : sphereCases) EXPECT_EQ(Sphere_x_Ray(&s, &c.ray), c.hit) << c.name;

  const Plane ground{{0.0f, 1.0f, 0.0f}, 0.0f};
  // f is the hit distance as a fraction of the ray's length, 5 / 10 = 0.5, and is written on these
  // misses too. The slack applies to the fraction: 5 / 4.996 = 1.0008 passes though the ray is
  // 0.004 short.
  const struct {
    const char* name;
    Ray ray;
    int hit;
    f32 f;
  } planeCases[] = {
      {"down", {{0, 5, 0}, {0, -1, 0}, 10.0f}, 1, 0.5f},
      {"just short, within 0.001", {{0, 5, 0}, {0, -1, 0}, 4.996f}, 1, 1.0008006f},
      {"short", {{0, 5, 0}, {0, -1, 0}, 4.0f}, 0, 1.25f},
      {"away", {{0, 5, 0}, {0, 1, 0}, 10.0f}, 0, -0.5f},
  };
  for (const auto& c : planeCases) {
    f32 f = 99.0f;
    EXPECT_EQ(Ray_x_Plane(&c.ray, &ground, &f), c.hit) << c.name;
    EXPECT_FLOAT_EQ(f, c.f) << c.name;
  }
  f32 f = 99.0f;
  const Ray flat{{0, 5, 0}, {0.9999995f, 0.000999f, 0}, 10.0f};
  // A slope of 0.000999 is treated as parallel. The ray points away, so 0 would be returned in any
  // case; the untouched f is what proves the early exit, since the division would give about -500.
  EXPECT_EQ(Ray_x_Plane(&flat, &ground, &f), 0);
  EXPECT_EQ(f, 99.0f);
}

TEST(BrixIsect, ConvexHulls) {
  // The unit cube as six outward planes.
  const Plane cube[6] = {{{1, 0, 0}, 1},  {{-1, 0, 0}, 1}, {{0, 1, 0}, 1},
                         {{0, -1, 0}, 1}, {{0, 0, 1}, 1},  {{0, 0, -1}, 1}};
  // The plain test has a small slack: 0.005 outside a face still counts as inside, 0.02 does not.
  const V_t centre{0, 0, 0}, slightlyOut{1.005f, 0, 0}, out{0, 0, -1.02f};
  EXPECT_EQ(Point_in_ConvexHull(&centre, cube, 6), 1);
  EXPECT_EQ(Point_in_ConvexHull(&slightlyOut, cube, 6), 1);
  EXPECT_EQ(Point_in_ConvexHull(&out, cube, 6), 0);
  // Without planes nothing rejects the point, yet the answer must be 0, so an empty hull contains
  // nothing.
  EXPECT_EQ(Point_in_ConvexHull(&centre, cube, 0), 0);

  f32 minDist = -1.0f;
  const V_t near{0.7f, 0.2f, -0.9f};
  // The distances to the faces are 0.3, 1.7, 0.8, 1.2, 1.9 and 0.1; the smallest replaces the
  // starting 0.5.
  EXPECT_EQ(Point_in_ConvexHullEx(&near, cube, 6, 0.5f, &minDist), 1);
  EXPECT_NEAR(minDist, 0.1f, 1e-6f);
  EXPECT_EQ(Point_in_ConvexHullEx(&near, cube, 6, 0.05f, &minDist), 1);
  EXPECT_NEAR(minDist, 0.05f, 1e-9f);  // starts at tol
  // Rejected on the last plane: the planes before it still count.
  const V_t past{0.95f, 0.0f, -1.5f};
  EXPECT_EQ(Point_in_ConvexHullEx(&past, cube, 6, 0.2f, &minDist), 0);
  EXPECT_NEAR(minDist, 0.05f, 1e-6f);
  minDist = 42.0f;
  // An empty hull leaves minDist alone; not even the tolerance is stored in it.
  EXPECT_EQ(Point_in_ConvexHullEx(&centre, cube, 0, 0.2f, &minDist), 0);
  EXPECT_EQ(minDist, 42.0f);
}

TEST(BrixIsect, LineBetweenTwoLines) {
  const V_t x{1, 0, 0}, negZ{0, 0, -1};
  // Inside means a positive mix of the two directions, so the opposite wedge (-1, 0, 1) fails. The
  // y part of (1, 5, -0.1) is perpendicular to both and has no influence.
  const struct {
    V_t dir;
    int inside;
  } cases[] = {{{1, 0, -1}, 1}, {{1, 5, -0.1f}, 1}, {{-1, 0, 1}, 0}, {{1, 0, 1}, 0}, {{-1, 0, -1}, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Line_between_2Lines(&c.dir, &x, &negZ), c.inside);
    EXPECT_EQ(Line_between_2Lines(&c.dir, &negZ, &x), c.inside);  // either order
  }
}

TEST(BrixIsect, SphereExact3) {
  Sphere s;
  const V_t a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
  // For a right triangle the centre is the middle of the long side, (1, 1, 0), and the squared
  // radius is 1 + 1 = 2.
  Sphere_Exact3(&s, &a, &b, &c);
  ExpectV(s.centre, 1.0f, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(s.radius, 2.0f);  // squared
  const V_t p{5, 1, -2}, q{7, 3, 3}, r{3, 3, 1};
  Sphere_Exact3(&s, &p, &q, &r);
  V_t d;
  for (const V_t* v : {&p, &q, &r}) {
    d = V_t{v->x - s.centre.x, v->y - s.centre.y, v->z - s.centre.z};
    EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, s.radius, 1e-4f);
  }
  const V_t l0{1, 1, 1}, l1{2, 2, 2}, l2{4, 4, 4};
  // No circle passes through three points on a line. The fallback is a huge sphere at the origin;
  // read as a square, 1e8 is a radius of 10000.
  Sphere_Exact3(&s, &l0, &l1, &l2);
  ExpectV(s.centre, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(s.radius, 1e8f);
}

}  // namespace
