// Geometry records beside the math types (Plane, Ray, Sphere, AABB, OBB) and
// the Brix geometric queries over them: box helpers, distances between
// points, lines and segments, ray tests, 2-D segment intersection, convex
// hulls. Free functions over caller storage; optional outputs may be null.
// Nothing allocates; any thread.
#pragma once

#include "core/brixmath.h"

// A point p is in front when normal . p - d > 0.
struct Plane {
  V_t normal;
  f32 d;
};

struct Ray {
  V_t origin;
  V_t direction;  // unit
  f32 length;
};

struct Sphere {
  V_t centre;
  f32 radius;
};

struct AABB {
  V_t min;
  V_t max;
};

// One axis of an oriented box: unit direction and half extent along it.
struct OBBAxis {
  V_t dir;
  f32 extent;
};

// Three axes, then the centre (padded to 16 bytes, as baked in mesh records).
struct OBB {
  OBBAxis axis[3];
  V_t centre;
  f32 pad;
};

static_assert(sizeof(Plane) == 16);
static_assert(sizeof(Ray) == 28);
static_assert(sizeof(Sphere) == 16);
static_assert(sizeof(AABB) == 24);
static_assert(sizeof(OBBAxis) == 16);
static_assert(sizeof(OBB) == 64);

// 0 crossing, 1 behind, 2 in front of the plane.
int OBB_x_Plane(const OBB* obb, const Plane* plane);
// Centre by Mtx_MulV, axes by Mtx_MulV3, extents copied. out may alias in.
void OBB_Transform(OBB* out, const OBB* in, const Mtx_t* m);
// The box from min to max: centre halfway, axes the coordinate axes (by
// V_Norm of the size along each), half extents half the sizes.
void OBB_MinMax(OBB* obb, const V_t* min, const V_t* max);
void OBB_AABB(OBB* obb, const AABB* box);

// Grows box to contain p.
void AABB_Update(AABB* box, const V_t* p);
// Moves min down and max up by m on every axis.
void AABB_Grow(AABB* box, f32 m);
// 1 when min <= p <= max on all axes (faces included).
int AABB_x_Point(const AABB* box, const V_t* p);
// 1 when the squared distance from the centre to the box is at most radius^2.
int AABB_x_Sphere(const AABB* box, const Sphere* s);

// Squared distance from p to segment a-b; *u = parameter of the closest point (0..1).
f32 Dist_PointSegment(const V_t* a, const V_t* b, const V_t* p, f32* u);
// Squared distance from p to the infinite line; *t = unitDir . (p - origin), unclamped.
f32 Dist_PointLine(const V_t* origin, const V_t* unitDir, const V_t* p, f32* t);
// Squared distance between segments o0 + s d0 and o1 + t d1 (s, t in [0, 1]);
// *s and *t receive the parameters of the closest points.
f32 Dist_SegmentSegment(const V_t* o0, const V_t* d0, const V_t* o1, const V_t* d1, f32* s, f32* t);

// 1 when segment P1-P2 meets P3-P4 (parallel ones never do); then *t is the
// parameter on P1-P2 and *u on P3-P4, else neither is written.
int Segment2D_x_Segment2D(f32 x1, f32 y1, f32 x2, f32 y2, f32 x3, f32 y3, f32 x4, f32 y4, f32* t, f32* u);

// 1 when the ray, over its length, meets the sphere (an origin inside hits).
int Sphere_x_Ray(const Sphere* s, const Ray* ray);
// 1 when the ray crosses the plane ahead within its length (*f = distance /
// length, written unless the ray is parallel: |direction . normal| < 0.001).
int Ray_x_Plane(const Ray* ray, const Plane* plane, f32* f);

// 1 when p is at most 0.01 in front of each of the n planes; n = 0 gives 0.
int Point_in_ConvexHull(const V_t* p, const Plane* planes, int n);
// 1 when p is at most tol in front of each plane. *minDist starts at tol and
// takes the smallest |normal . p - d| seen (until a rejection); n = 0 gives 0
// and leaves *minDist alone.
int Point_in_ConvexHullEx(const V_t* p, const Plane* planes, int n, f32 tol, f32* minDist);

// 1 when dir lies in the wedge between directions a and b about the vertical axis.
int Line_between_2Lines(const V_t* dir, const V_t* a, const V_t* b);
