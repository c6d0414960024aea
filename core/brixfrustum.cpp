// Frustum construction and the shared classification loop: planes in order,
// outside at the first plane the shape lies wholly in front of; a crossing
// counts only on the first `counted` planes (sides for Frustum, sides and far
// for Frustum6).

#include "core/brixfrustum.h"

#include "core/brixvect.h"

namespace {

// Plane through point with normal = normalised cross(u, v); keeps keep as its point.
void SetPlane(FrustumPlane* p, const V_t* u, const V_t* v, const V_t* through, const V_t* keep) {
  V_Cross(&p->normal, u, v);
  V_Norm(&p->normal);
  p->d = V_Dot(&p->normal, through);
  p->point = *keep;
}

void InitPlanes(FrustumPlane* planes, const Mtx_t* cam, f32 depth, f32 halfWidth, f32 halfHeight) {
  const f32(*m)[4] = cam->m;
  const V_t eye{m[3][0], m[3][1], m[3][2]};
  const V_t x{m[0][0] * halfWidth, m[0][1] * halfWidth, m[0][2] * halfWidth};
  const V_t y{m[1][0] * halfHeight, m[1][1] * halfHeight, m[1][2] * halfHeight};
  const V_t z{m[2][0] * depth, m[2][1] * depth, m[2][2] * depth};
  V_t centre, corner[4];  // A left-bottom, B right-bottom, C right-top, D left-top
  V_SubV(&centre, &eye, &z);
  const f32 sx[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, sy[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
  for (int i = 0; i < 4; i++) {
    V_AddVK(&corner[i], &centre, &x, sx[i]);
    V_AddVK(&corner[i], &corner[i], &y, sy[i]);
  }
  V_t rel[4];  // corners relative to the eye
  for (int i = 0; i < 4; i++) V_SubV(&rel[i], &corner[i], &eye);
  const V_t &A = corner[0], &B = corner[1], &C = corner[2], &D = corner[3];
  SetPlane(&planes[FRUSTUM_LEFT], &rel[3], &rel[0], &eye, &eye);
  SetPlane(&planes[FRUSTUM_RIGHT], &rel[1], &rel[2], &eye, &A);
  SetPlane(&planes[FRUSTUM_BOTTOM], &rel[0], &rel[1], &eye, &B);
  SetPlane(&planes[FRUSTUM_TOP], &rel[2], &rel[3], &eye, &C);
  V_t bc, dc;
  V_SubV(&bc, &B, &C);
  V_SubV(&dc, &D, &C);
  SetPlane(&planes[FRUSTUM_FAR], &bc, &dc, &C, &D);
}

// Sphere against one plane: 0 crossing, 1 behind, 2 in front (as OBB_x_Plane).
int SphereSide(const FrustumPlane* p, const Sphere* s) {
  f32 dist = V_Dot(&p->normal, &s->centre) - p->d;
  if (dist > s->radius) return 2;
  return dist <= -s->radius ? 1 : 0;
}

int OBBSide(const FrustumPlane* p, const OBB* obb) {
  const Plane plane{p->normal, p->d};
  return OBB_x_Plane(obb, &plane);
}

template <typename Shape, int (*Side)(const FrustumPlane*, const Shape*)>
int Classify(const FrustumPlane* planes, int n, int counted, const Shape* shape) {
  bool crossing = false;
  for (int i = 0; i < n; i++) {
    int side = Side(&planes[i], shape);
    if (side == 2) return 0;
    if (side == 0 && i < counted) crossing = true;
  }
  return crossing ? 2 : 1;
}

}  // namespace

void Frustum_Init(Frustum* f, const Mtx_t* cam, f32 depth, f32 halfWidth, f32 halfHeight) {
  InitPlanes(f->plane, cam, depth, halfWidth, halfHeight);
}

void Frustum6_Init(Frustum6* f, const Mtx_t* cam, f32 nearDist, f32 depth, f32 halfWidth, f32 halfHeight) {
  InitPlanes(f->plane, cam, depth, halfWidth, halfHeight);
  FrustumPlane* p = &f->plane[FRUSTUM_NEAR];
  const f32(*m)[4] = cam->m;
  const V_t eye{m[3][0], m[3][1], m[3][2]}, back{m[2][0], m[2][1], m[2][2]};
  p->normal = f->plane[FRUSTUM_FAR].normal;
  V_Neg(&p->normal);
  V_SubVK(&p->point, &eye, &back, nearDist);
  p->d = V_Dot(&p->normal, &p->point);
}

int Frustum_x_Sphere(const Frustum* f, const Sphere* s) { return Classify<Sphere, SphereSide>(f->plane, 5, 4, s); }

int Frustum_x_OBB(const Frustum* f, const OBB* obb) { return Classify<OBB, OBBSide>(f->plane, 5, 4, obb); }

int Frustum6_x_Sphere(const Frustum6* f, const Sphere* s) { return Classify<Sphere, SphereSide>(f->plane, 6, 5, s); }

int Frustum6_x_OBB(const Frustum6* f, const OBB* obb) { return Classify<OBB, OBBSide>(f->plane, 6, 5, obb); }
