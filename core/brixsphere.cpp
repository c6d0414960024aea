// Circumscribed sphere of three points.

#include "core/brixsphere.h"

#include <cmath>

#include "core/brixvect.h"

// Finds the circumcentre as a weighted sum of the three points, with weights solved from the edges
// that meet at c.
void Sphere_Exact3(Sphere* s, const V_t* a, const V_t* b, const V_t* c) {
  V_t u, v;
  V_SubV(&u, a, c);
  V_SubV(&v, b, c);
  f32 uu = V_Dot(&u, &u), vv = V_Dot(&v, &v), uv = V_Dot(&u, &v);
  f32 det = uu * vv - uv * uv;
  // Written as a negated test so that a NaN determinant also takes the fallback.
  if (!(fabsf(det) > 0.001f)) {
    V_Set(&s->centre, 0.0f, 0.0f, 0.0f);
    s->radius = 1e8f;
    return;
  }
  f32 k = 0.5f / det;
  // For a = (2, 0, 0), b = (0, 2, 0) and c at the origin, both weights are 0.5, giving centre (1,
  // 1, 0) and squared radius 2.
  f32 ks = k * vv * (uu - uv), kt = k * uu * (vv - uv);
  V_t centre, r;
  V_MulK(&centre, a, ks);
  V_AddVK(&centre, &centre, b, kt);
  V_AddVK(&centre, &centre, c, 1.0f - ks - kt);
  V_MulK(&r, &u, ks);
  V_AddVK(&r, &r, &v, kt);
  s->centre = centre;
  s->radius = V_Dot(&r, &r);
}
