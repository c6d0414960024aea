// V_: operations on the three-float vector V_t. The one-line helpers are
// inline; outputs come first and may alias any input. Helpers named for one
// component (V_SetX, V_AddY, V_NegZ ...) and V_Scale, V_Neg, V_Norm change
// the vector in place. Pure functions over caller storage; any thread.
#pragma once

#include "core/brixmath.h"
#include "core/sqrt_overload.h"

// Divides v by its length; a zero vector becomes (1, 0, 0). Returns the old length.
f32 V_Norm(V_t* v);
// out = v scaled to len; a zero v gives (len, 0, 0). Returns |v|.
f32 V_SetLength(V_t* out, const V_t* v, f32 len);
// Spherical interpolation of unit vectors; out = a when they are exactly
// parallel or exactly opposite.
void V_Slerp(V_t* out, const V_t* a, const V_t* b, f32 t);

inline void V_Set(V_t* v, f32 x, f32 y, f32 z) {
  v->x = x;
  v->y = y;
  v->z = z;
}
inline void V_SetX(V_t* v, f32 x) { v->x = x; }
inline void V_SetY(V_t* v, f32 y) { v->y = y; }
inline void V_SetZ(V_t* v, f32 z) { v->z = z; }
inline void V_Copy(V_t* out, const V_t* a) { *out = *a; }

inline f32 V_X(const V_t* v) { return v->x; }
inline f32 V_Y(const V_t* v) { return v->y; }
inline f32 V_Z(const V_t* v) { return v->z; }

inline void V_AddV(V_t* out, const V_t* a, const V_t* b) { V_Set(out, a->x + b->x, a->y + b->y, a->z + b->z); }
inline void V_SubV(V_t* out, const V_t* a, const V_t* b) { V_Set(out, a->x - b->x, a->y - b->y, a->z - b->z); }
inline void V_MulV(V_t* out, const V_t* a, const V_t* b) { V_Set(out, a->x * b->x, a->y * b->y, a->z * b->z); }
// out = a + k b
inline void V_AddVK(V_t* out, const V_t* a, const V_t* b, f32 k) {
  V_Set(out, a->x + k * b->x, a->y + k * b->y, a->z + k * b->z);
}
// out = a - k b
inline void V_SubVK(V_t* out, const V_t* a, const V_t* b, f32 k) {
  V_Set(out, a->x - k * b->x, a->y - k * b->y, a->z - k * b->z);
}
inline void V_Add(V_t* out, const V_t* a, f32 x, f32 y, f32 z) { V_Set(out, a->x + x, a->y + y, a->z + z); }
inline void V_AddX(V_t* v, f32 x) { v->x += x; }
inline void V_AddY(V_t* v, f32 y) { v->y += y; }
inline void V_AddZ(V_t* v, f32 z) { v->z += z; }
inline void V_SubY(V_t* v, f32 y) { v->y -= y; }

inline void V_Scale(V_t* v, f32 k) { V_Set(v, v->x * k, v->y * k, v->z * k); }
inline void V_MulK(V_t* out, const V_t* a, f32 k) { V_Set(out, a->x * k, a->y * k, a->z * k); }
inline void V_MulXYZ(V_t* out, const V_t* a, f32 x, f32 y, f32 z) { V_Set(out, a->x * x, a->y * y, a->z * z); }

inline void V_Neg(V_t* v) { V_Set(v, -v->x, -v->y, -v->z); }
inline void V_NegX(V_t* v) { v->x = -v->x; }
inline void V_NegY(V_t* v) { v->y = -v->y; }
inline void V_NegZ(V_t* v) { v->z = -v->z; }

inline f32 V_Dot(const V_t* a, const V_t* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
inline void V_Cross(V_t* out, const V_t* a, const V_t* b) {
  V_Set(out, a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
}
// v x (1, 0, 0) = (0, vz, -vy)
inline void V_CrossXAxis(V_t* out, const V_t* v) { V_Set(out, 0.0f, v->z, -v->y); }
// v x (0, 1, 0) = (-vz, 0, vx)
inline void V_CrossYAxis(V_t* out, const V_t* v) { V_Set(out, -v->z, 0.0f, v->x); }
// (0, 1, 0) x v = (vz, 0, -vx)
inline void V_YAxisCross(V_t* out, const V_t* v) { V_Set(out, v->z, 0.0f, -v->x); }

inline f32 V_LengthSq(const V_t* v) { return V_Dot(v, v); }
inline f32 V_Length(const V_t* v) { return Brix::sqrt(V_Dot(v, v)); }

// out = a + t (b - a)
inline void V_Lerp(V_t* out, const V_t* a, const V_t* b, f32 t) {
  V_Set(out, a->x + t * (b->x - a->x), a->y + t * (b->y - a->y), a->z + t * (b->z - a->z));
}
inline void V_MinV(V_t* out, const V_t* a, const V_t* b) {
  V_Set(out, a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z);
}
inline void V_MaxV(V_t* out, const V_t* a, const V_t* b) {
  V_Set(out, a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z);
}

// 1 when every component differs by less than tol.
inline int V_CmpT(const V_t* a, const V_t* b, f32 tol) {
  f32 dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
  return (dx < tol && -dx < tol && dy < tol && -dy < tol && dz < tol && -dz < tol) ? 1 : 0;
}
// 1 when all three components equal 0.0.
inline int V_isZero(const V_t* v) { return (v->x == 0.0f && v->y == 0.0f && v->z == 0.0f) ? 1 : 0; }
// Normalises in place only when the squared length exceeds 1e-5.
inline void V_NormNew(V_t* v) {
  f32 sq = V_Dot(v, v);
  if (sq > 1e-5f) V_Scale(v, 1.0f / Brix::sqrt(sq));
}
