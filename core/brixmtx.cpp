// Mtx_: matrix products, rotation builders and inverses in single precision.
// Each function computes into a local first, so outputs may alias inputs.

#include "core/brixmtx.h"

#include <cmath>

namespace {

// Rows 0-2 from nine values, translation 0, column 3 = (0, 0, 0, 1).
void SetRotation(Mtx_t* m, f32 a00, f32 a01, f32 a02, f32 a10, f32 a11, f32 a12, f32 a20, f32 a21, f32 a22) {
  *m = Mtx_t{{{a00, a01, a02, 0.0f}, {a10, a11, a12, 0.0f}, {a20, a21, a22, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
}

}  // namespace

void Mtx_MulV(const Mtx_t* m, const V_t* v, V_t* out) {
  V_t in = *v;
  const f32(*r)[4] = m->m;
  *out = V_t{in.x * r[0][0] + in.y * r[1][0] + in.z * r[2][0] + r[3][0],
             in.x * r[0][1] + in.y * r[1][1] + in.z * r[2][1] + r[3][1],
             in.x * r[0][2] + in.y * r[1][2] + in.z * r[2][2] + r[3][2]};
}

void Mtx_MulV3(const Mtx_t* m, const V_t* v, V_t* out) {
  V_t in = *v;
  const f32(*r)[4] = m->m;
  *out = V_t{in.x * r[0][0] + in.y * r[1][0] + in.z * r[2][0], in.x * r[0][1] + in.y * r[1][1] + in.z * r[2][1],
             in.x * r[0][2] + in.y * r[1][2] + in.z * r[2][2]};
}

void Mtx_VMul3(const Mtx_t* m, const V_t* v, V_t* out) {
  V_t in = *v;
  const f32(*r)[4] = m->m;
  *out = V_t{r[0][0] * in.x + r[0][1] * in.y + r[0][2] * in.z, r[1][0] * in.x + r[1][1] * in.y + r[1][2] * in.z,
             r[2][0] * in.x + r[2][1] * in.y + r[2][2] * in.z};
}

// The input is copied first because out4 is written column by column and may be the same array as
// in4.
void Mtx_MulV4(const Mtx_t* m, const f32* in4, f32* out4) {
  f32 in[4] = {in4[0], in4[1], in4[2], in4[3]};
  for (int j = 0; j < 4; j++) {
    out4[j] = in[0] * m->m[0][j] + in[1] * m->m[1][j] + in[2] * m->m[2][j] + in[3] * m->m[3][j];
  }
}

void Mtx_Q(Mtx_t* m, const Q_t* q) {
  const f32 x = q->x, y = q->y, z = q->z, w = q->w;
  // Either sign of w passes, since q and -q stand for the same rotation. The shortcut gives exact
  // ones and zeros in place of nearly exact ones.
  if (fabsf(x) < 1e-5f && fabsf(y) < 1e-5f && fabsf(z) < 1e-5f && fabsf(w) > 0.99999f) {
    SetRotation(m, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    return;
  }
  // The formula needs a unit q, as nothing is normalised here. For q = (0, 0, 0.7071, 0.7071) row
  // 0 comes out as about (0, -1, 0), whereas Mtx_EulerZ of a quarter turn gives (0, 1, 0).
  SetRotation(m, 1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y), 2.0f * (x * y + w * z),
              1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x), 2.0f * (x * z - w * y), 2.0f * (y * z + w * x),
              1.0f - 2.0f * (x * x + y * y));
}

void Mtx_QV(Mtx_t* m, const Q_t* q, const V_t* v) {
  // Taken before Mtx_Q overwrites the matrix, so v may point into m itself.
  V_t t = *v;
  Mtx_Q(m, q);
  m->m[3][0] = t.x;
  m->m[3][1] = t.y;
  m->m[3][2] = t.z;
}

// Builds the matrix from the axis-angle formula, which holds only for a unit axis. Axis (0, 0, 1)
// reduces it to Mtx_EulerZ: a quarter turn gives row 0 = (0, 1, 0), taking x to y.
void Mtx_A(Mtx_t* m, const A_t* a) {
  const f32 c = cosf(a->angle), s = sinf(a->angle), t = 1.0f - c;
  const f32 x = a->x, y = a->y, z = a->z;
  SetRotation(m, t * x * x + c, t * x * y + s * z, t * x * z - s * y, t * x * y - s * z, t * y * y + c,
              t * y * z + s * x, t * x * z + s * y, t * y * z - s * x, t * z * z + c);
}

void Mtx_EulerX(Mtx_t* m, f32 angle) {
  const f32 c = cosf(angle), s = sinf(angle);
  SetRotation(m, 1.0f, 0.0f, 0.0f, 0.0f, c, s, 0.0f, -s, c);
}

void Mtx_EulerY(Mtx_t* m, f32 angle) {
  const f32 c = cosf(angle), s = sinf(angle);
  SetRotation(m, c, 0.0f, -s, 0.0f, 1.0f, 0.0f, s, 0.0f, c);
}

void Mtx_EulerZ(Mtx_t* m, f32 angle) {
  const f32 c = cosf(angle), s = sinf(angle);
  SetRotation(m, c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f);
}

// The three-matrix product is written out by hand, so the order of the turns is fixed in these
// terms. With x = y = 0 it reduces to Mtx_EulerZ(z).
void Mtx_Euler(Mtx_t* m, f32 x, f32 y, f32 z) {
  const f32 cx = cosf(x), sx = sinf(x), cy = cosf(y), sy = sinf(y), cz = cosf(z), sz = sinf(z);
  SetRotation(m, cy * cz, cy * sz, -sy, sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy, cx * sy * cz + sx * sz,
              cx * sy * sz - sx * cz, cx * cy);
}

void Mtx_Translate(Mtx_t* m, f32 x, f32 y, f32 z) {
  // Only row 3 changes and rows 0-2 are only read, so updating in place is sound. For an affine
  // matrix column 3 of those rows is 0, which leaves m[3][3] at 1.
  for (int j = 0; j < 4; j++) m->m[3][j] += x * m->m[0][j] + y * m->m[1][j] + z * m->m[2][j];
}

void Mtx_Inverse(Mtx_t* out, const Mtx_t* m) {
  const f32(*a)[4] = m->m;
  // Adjugate of the 3x3 part: adj[i][j] = cofactor of a[j][i].
  f32 adj[3][3] = {
      {a[1][1] * a[2][2] - a[1][2] * a[2][1], a[0][2] * a[2][1] - a[0][1] * a[2][2],
       a[0][1] * a[1][2] - a[0][2] * a[1][1]},
      {a[1][2] * a[2][0] - a[1][0] * a[2][2], a[0][0] * a[2][2] - a[0][2] * a[2][0],
       a[0][2] * a[1][0] - a[0][0] * a[1][2]},
      {a[1][0] * a[2][1] - a[1][1] * a[2][0], a[0][1] * a[2][0] - a[0][0] * a[2][1],
       a[0][0] * a[1][1] - a[0][1] * a[1][0]},
  };
  // Expanded along the first column.
  f32 det = a[0][0] * adj[0][0] + a[1][0] * adj[0][1] + a[2][0] * adj[0][2];
  // With a uniform scale of 2 the determinant is 8 and the adjugate diagonal 4, so the inverse
  // diagonal is 4 / 8 = 0.5.
  f32 k = det == 0.0f ? 1e7f : 1.0f / det;
  const f32 tx = a[3][0], ty = a[3][1], tz = a[3][2];
  Mtx_t r;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) r.m[i][j] = adj[i][j] * k;
    r.m[i][3] = 0.0f;
  }
  // Undoing p R + T means (p - T) times the inverse of R, so the new translation is -T through the
  // finished rows 0-2 of r; they must be filled first. A scale of 2 with translation x = 6 gives x
  // = -3.
  for (int j = 0; j < 3; j++) r.m[3][j] = -(tx * r.m[0][j] + ty * r.m[1][j] + tz * r.m[2][j]);
  r.m[3][3] = 1.0f;
  *out = r;
}

// The transpose undoes the axes only while they are unit length and perpendicular. A scale of 2
// would stay 2 instead of becoming 0.5, so scaled matrices need Mtx_Inverse.
void Mtx_FastInverse(Mtx_t* out, const Mtx_t* m) {
  const f32(*a)[4] = m->m;
  const f32 tx = a[3][0], ty = a[3][1], tz = a[3][2];
  Mtx_t r;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) r.m[i][j] = a[j][i];
    r.m[i][3] = 0.0f;
    // Row i of the source is column i of the result, so this dot product needs no finished part of
    // r and can share the loop.
    r.m[3][i] = -(tx * a[i][0] + ty * a[i][1] + tz * a[i][2]);
  }
  r.m[3][3] = 1.0f;
  *out = r;
}
