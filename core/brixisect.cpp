// Brix geometric queries: boxes, distances, rays, 2-D segments and hulls.

#include "core/brixisect.h"

#include <cmath>

#include "core/brixmtx.h"
#include "core/brixvect.h"

int OBB_x_Plane(const OBB* obb, const Plane* plane) {
  f32 s = V_Dot(&plane->normal, &obb->centre) - plane->d;
  f32 r = 0.0f;
  for (const OBBAxis& a : obb->axis) r += fabsf(a.extent * V_Dot(&plane->normal, &a.dir));
  if (fabsf(s) <= r) return 0;
  return s < 0.0f ? 1 : 2;
}

void OBB_Transform(OBB* out, const OBB* in, const Mtx_t* m) {
  for (int i = 0; i < 3; i++) {
    Mtx_MulV3(m, &in->axis[i].dir, &out->axis[i].dir);
    out->axis[i].extent = in->axis[i].extent;
  }
  Mtx_MulV(m, &in->centre, &out->centre);
  out->pad = in->pad;
}

void OBB_MinMax(OBB* obb, const V_t* min, const V_t* max) {
  V_t size;
  V_SubV(&size, max, min);
  V_AddVK(&obb->centre, min, &size, 0.5f);
  obb->pad = 0.0f;
  const f32 sizes[3] = {size.x, size.y, size.z};
  for (int i = 0; i < 3; i++) {
    V_t* dir = &obb->axis[i].dir;
    V_Set(dir, i == 0 ? sizes[0] : 0.0f, i == 1 ? sizes[1] : 0.0f, i == 2 ? sizes[2] : 0.0f);
    V_Norm(dir);
    obb->axis[i].extent = sizes[i] * 0.5f;
  }
}

void OBB_AABB(OBB* obb, const AABB* box) { OBB_MinMax(obb, &box->min, &box->max); }

void AABB_Update(AABB* box, const V_t* p) {
  V_MinV(&box->min, &box->min, p);
  V_MaxV(&box->max, &box->max, p);
}

void AABB_Grow(AABB* box, f32 m) {
  V_Add(&box->min, &box->min, -m, -m, -m);
  V_Add(&box->max, &box->max, m, m, m);
}

int AABB_x_Point(const AABB* box, const V_t* p) {
  return (p->x >= box->min.x && p->x <= box->max.x && p->y >= box->min.y && p->y <= box->max.y && p->z >= box->min.z &&
          p->z <= box->max.z)
             ? 1
             : 0;
}

int AABB_x_Sphere(const AABB* box, const Sphere* s) {
  const f32 c[3] = {s->centre.x, s->centre.y, s->centre.z};
  const f32 lo[3] = {box->min.x, box->min.y, box->min.z};
  const f32 hi[3] = {box->max.x, box->max.y, box->max.z};
  f32 d2 = 0.0f;
  for (int i = 0; i < 3; i++) {
    if (c[i] < lo[i])
      d2 += (lo[i] - c[i]) * (lo[i] - c[i]);
    else if (c[i] > hi[i])
      d2 += (c[i] - hi[i]) * (c[i] - hi[i]);
  }
  return d2 <= s->radius * s->radius ? 1 : 0;
}

f32 Dist_PointSegment(const V_t* a, const V_t* b, const V_t* p, f32* u) {
  V_t d, w;
  V_SubV(&d, b, a);
  V_SubV(&w, p, a);
  f32 wd = V_Dot(&w, &d), dd = V_Dot(&d, &d);
  f32 k;
  if (wd <= 0.0f)
    k = 0.0f;
  else if (wd >= dd)
    k = 1.0f;
  else
    k = wd / dd;
  if (u) *u = k;
  V_t diff;
  V_SubVK(&diff, &w, &d, k);
  return V_Dot(&diff, &diff);
}

f32 Dist_PointLine(const V_t* origin, const V_t* unitDir, const V_t* p, f32* t) {
  V_t w;
  V_SubV(&w, p, origin);
  f32 k = V_Dot(unitDir, &w);
  if (t) *t = k;
  V_t diff;
  V_SubVK(&diff, &w, unitDir, k);
  return V_Dot(&diff, &diff);
}

namespace {

// Minimum of quad p^2 + 2 lin p + base over p in [0, 1] (quad >= 0); *p gets its place.
f32 EdgeMin(f32 lin, f32 quad, f32 base, f32* p) {
  if (lin >= 0.0f) {
    *p = 0.0f;
    return base;
  }
  if (-lin >= quad) {
    *p = 1.0f;
    return quad + 2.0f * lin + base;
  }
  *p = -lin / quad;
  return lin * *p + base;
}

// The quadratic Q(s, t) = a s^2 + 2b s t + c t^2 + 2e s + 2f t + g, the
// squared distance between the segments at parameters (s, t).
struct SegQuad {
  f32 a, b, c, e, f, g;

  // Minimum along the edge t = tEdge for s in [0, 1].
  f32 EdgeT(f32 tEdge, f32* s) const { return EdgeMin(b * tEdge + e, a, c * tEdge * tEdge + 2.0f * f * tEdge + g, s); }
  // Minimum along the edge s = sEdge for t in [0, 1].
  f32 EdgeS(f32 sEdge, f32* t) const { return EdgeMin(b * sEdge + f, c, a * sEdge * sEdge + 2.0f * e * sEdge + g, t); }
};

}  // namespace

// Eberly's region classification over the unit square of (s, t): the
// unconstrained minimum when it lies inside, else the best point of the edge
// that the gradient at the nearest corner or edge points into.
f32 Dist_SegmentSegment(const V_t* o0, const V_t* d0, const V_t* o1, const V_t* d1, f32* sOut, f32* tOut) {
  V_t diff;
  V_SubV(&diff, o0, o1);
  SegQuad q;
  q.a = V_Dot(d0, d0);
  q.b = -V_Dot(d0, d1);
  q.c = V_Dot(d1, d1);
  q.e = V_Dot(&diff, d0);
  q.f = -V_Dot(&diff, d1);
  q.g = V_Dot(&diff, &diff);
  // a c - b^2, b f - c e and b e - a f by Lagrange's identity: the same
  // values, without the cancellation that makes them noise (and lets
  // parallel segments pass for skew ones) once the segments are long.
  V_t n, d1xd, d0xd;
  V_Cross(&n, d0, d1);
  V_Cross(&d1xd, d1, &diff);
  V_Cross(&d0xd, d0, &diff);
  f32 det = V_Dot(&n, &n);
  f32 s, t, dist;
  if (det >= 1e-6f) {
    s = V_Dot(&d1xd, &n);
    t = V_Dot(&d0xd, &n);
    if (s >= 0.0f && s <= det && t >= 0.0f && t <= det) {
      s /= det;
      t /= det;
      dist = s * (q.a * s + q.b * t + 2.0f * q.e) + t * (q.b * s + q.c * t + 2.0f * q.f) + q.g;
    } else if (s >= 0.0f && s <= det) {
      dist = t > det ? q.EdgeT(1.0f, &s) : q.EdgeT(0.0f, &s);
      t = t > det ? 1.0f : 0.0f;
    } else if (t >= 0.0f && t <= det) {
      dist = s > det ? q.EdgeS(1.0f, &t) : q.EdgeS(0.0f, &t);
      s = s > det ? 1.0f : 0.0f;
    } else {
      // A corner region: follow the edge the gradient at the corner leaves along.
      f32 cs = s > det ? 1.0f : 0.0f, ct = t > det ? 1.0f : 0.0f;
      f32 gradS = q.a * cs + q.b * ct + q.e;  // half of dQ/ds at the corner
      bool alongT = cs == 1.0f ? gradS > 0.0f : gradS < 0.0f;
      if (alongT) {
        dist = q.EdgeT(ct, &s);
        t = ct;
      } else {
        dist = q.EdgeS(cs, &t);
        s = cs;
      }
    }
  } else {
    // Parallel (or degenerate) segments: the minimum is reached on an edge
    // of the square, so the best of the four edges is exact.
    f32 es, et;
    dist = q.EdgeS(0.0f, &et);
    s = 0.0f;
    t = et;
    f32 cand = q.EdgeS(1.0f, &et);
    if (cand < dist) dist = cand, s = 1.0f, t = et;
    cand = q.EdgeT(0.0f, &es);
    if (cand < dist) dist = cand, s = es, t = 0.0f;
    cand = q.EdgeT(1.0f, &es);
    if (cand < dist) dist = cand, s = es, t = 1.0f;
  }
  if (sOut) *sOut = s;
  if (tOut) *tOut = t;
  return fabsf(dist);
}

int Segment2D_x_Segment2D(f32 x1, f32 y1, f32 x2, f32 y2, f32 x3, f32 y3, f32 x4, f32 y4, f32* t, f32* u) {
  f32 den = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
  if (fabsf(den) < 1e-5f) return 0;
  f32 tt = ((x1 - x3) * (y3 - y4) - (y1 - y3) * (x3 - x4)) / den;
  f32 uu = ((x1 - x2) * (y3 - y1) - (y1 - y2) * (x3 - x1)) / den;
  if (!(tt >= 0.0f && tt <= 1.0f && uu >= 0.0f && uu <= 1.0f)) return 0;
  if (t) *t = tt;
  if (u) *u = uu;
  return 1;
}

int Sphere_x_Ray(const Sphere* s, const Ray* ray) {
  V_t d;
  V_SubV(&d, &s->centre, &ray->origin);
  f32 dd = V_Dot(&d, &d), r2 = s->radius * s->radius;
  if (dd < r2) return 1;
  f32 t = V_Dot(&d, &ray->direction);
  if (t < 0.0f) return 0;
  f32 h2 = dd - t * t;
  if (h2 > r2) return 0;
  return t - Brix::sqrt(r2 - h2) < ray->length ? 1 : 0;
}

int Ray_x_Plane(const Ray* ray, const Plane* plane, f32* f) {
  f32 den = V_Dot(&ray->direction, &plane->normal);
  if (fabsf(den) < 0.001f) return 0;
  f32 dist = (plane->d - V_Dot(&ray->origin, &plane->normal)) / den;
  f32 frac = dist / ray->length;
  if (f) *f = frac;
  return (dist > 0.0f && frac < 1.001f) ? 1 : 0;
}

int Point_in_ConvexHull(const V_t* p, const Plane* planes, int n) {
  if (n <= 0) return 0;
  for (int i = 0; i < n; i++) {
    if (V_Dot(&planes[i].normal, p) - planes[i].d > 0.01f) return 0;
  }
  return 1;
}

int Point_in_ConvexHullEx(const V_t* p, const Plane* planes, int n, f32 tol, f32* minDist) {
  if (n <= 0) return 0;
  f32 best = tol;
  int inside = 1;
  for (int i = 0; i < n; i++) {
    f32 dist = V_Dot(&planes[i].normal, p) - planes[i].d;
    if (dist > tol) {
      inside = 0;
      break;
    }
    if (fabsf(dist) < best) best = fabsf(dist);
  }
  if (minDist) *minDist = best;
  return inside;
}

int Line_between_2Lines(const V_t* dir, const V_t* a, const V_t* b) {
  V_t na, nb, axb;
  V_YAxisCross(&na, a);
  V_YAxisCross(&nb, b);
  V_Cross(&axb, a, b);
  if (axb.y > 0.0f)
    V_Neg(&nb);
  else
    V_Neg(&na);
  return (V_Dot(&na, dir) > 0.0f && V_Dot(&nb, dir) > 0.0f) ? 1 : 0;
}
