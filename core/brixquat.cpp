// Q_: quaternion products, rotation, matrix conversion and slerp.

#include "core/brixquat.h"

#include <cmath>

#include "core/sqrt_overload.h"

namespace {

f32 Dot4(const Q_t* a, const Q_t* b) { return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w; }

// out = wa a + wb b, component-wise.
void Blend(Q_t* out, f32 wa, const Q_t* a, f32 wb, const Q_t* b) {
  *out = Q_t{wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z, wa * a->w + wb * b->w};
}

}  // namespace

// The product is built in r because out may be a or b; Q_RotateV relies on this when it passes t
// as both.
void Q_MulQ(Q_t* out, const Q_t* a, const Q_t* b) {
  Q_t r;
  r.w = a->w * b->w - (a->x * b->x + a->y * b->y + a->z * b->z);
  r.x = a->w * b->x + b->w * a->x + (a->y * b->z - a->z * b->y);
  r.y = a->w * b->y + b->w * a->y + (a->z * b->x - a->x * b->z);
  r.z = a->w * b->z + b->w * a->z + (a->x * b->y - a->y * b->x);
  *out = r;
}

// The conjugate equals the inverse only for a unit q. A q of length 2 would also scale the vector
// by 4.
void Q_RotateV(const Q_t* q, const V_t* v, V_t* out) {
  Q_t p{v->x, v->y, v->z, 0.0f};
  Q_t conj{-q->x, -q->y, -q->z, q->w};
  Q_t t;
  Q_MulQ(&t, q, &p);
  Q_MulQ(&t, &t, &conj);
  *out = V_t{t.x, t.y, t.z};
}

void Q_MakeClosest(Q_t* q, const Q_t* ref) {
  // Both signs describe the same rotation, so flipping changes only which arc a following Q_Slerp
  // takes.
  if (Dot4(q, ref) < 0.0f) *q = Q_t{-q->x, -q->y, -q->z, -q->w};
}

void Q_Mtx(Q_t* q, const Mtx_t* mtx) {
  const f32(*m)[4] = mtx->m;
  f32 trace = m[0][0] + m[1][1] + m[2][2];
  // For a unit quaternion the trace is 4w^2 - 1, so a positive one means |w| > 0.5 and s = 2|w| is
  // a good divisor.
  if (trace > 0.0f) {
    f32 s = Brix::sqrt(trace + 1.0f);
    f32 k = 0.5f / s;
    *q = Q_t{k * (m[2][1] - m[1][2]), k * (m[0][2] - m[2][0]), k * (m[1][0] - m[0][1]), s * 0.5f};
    return;
  }
  static const int next[3] = {1, 2, 0};
  // With w small, the largest diagonal entry picks the largest of x, y and z to divide by. A half
  // turn about z has diagonal (-1, -1, 1), which gives i = 2, s = 2 and the result (0, 0, 1, 0).
  int i = m[1][1] > m[0][0] ? 1 : 0;
  if (m[2][2] > m[i][i]) i = 2;
  int j = next[i], k = next[j];
  f32 v[3];
  f32 s = Brix::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.0f);
  v[i] = s * 0.5f;
  f32 w = 0.0f;
  v[j] = v[k] = 0.0f;
  if (s != 0.0f) {
    f32 h = 0.5f / s;
    w = h * (m[k][j] - m[j][k]);
    v[j] = h * (m[j][i] + m[i][j]);
    v[k] = h * (m[k][i] + m[i][k]);
  }
  *q = Q_t{v[0], v[1], v[2], w};
}

void Q_Slerp(Q_t* out, const Q_t* a, const Q_t* b, f32 t) {
  const f32 halfPi = 1.57079632679489661923f;
  f32 c = Dot4(a, b);
  if (1.0f + c > 1e-6f) {
    f32 wa = 1.0f - t, wb = t;
    // Nearly equal inputs keep the linear weights, because sin(theta) would approach 0 and spoil
    // the division.
    if (1.0f - c > 1e-6f) {
      f32 theta = acosf(c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c));
      f32 s = sinf(theta);
      wa = sinf((1.0f - t) * theta) / s;
      wb = sinf(t * theta) / s;
    }
    Blend(out, wa, a, wb, b);
    return;
  }
  Q_t p{-a->y, a->x, -a->w, a->z};
  Blend(out, sinf((1.0f - t) * halfPi), a, sinf(t * halfPi), &p);
}
