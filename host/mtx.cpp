// Matrix-library host layer: straightforward float arithmetic. Results are
// computed into temporaries first so that outputs may alias inputs.

#include "host/mtx.h"

#include <cmath>
#include <cstring>

namespace {
constexpr f32 kPi = 3.14159265358979323846f;
}

void PSMTXIdentity(Mtx m) {
  memset(m, 0, sizeof(Mtx));
  m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

void PSMTXCopy(const Mtx src, Mtx dst) {
  if (src != dst) memmove(dst, src, sizeof(Mtx));
}

void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab) {
  Mtx t;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 4; j++) {
      t[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + (j == 3 ? a[i][3] : 0.0f);
    }
  }
  memcpy(ab, t, sizeof(Mtx));
}

void PSMTXTranspose(const Mtx src, Mtx xpose) {
  Mtx t;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) t[i][j] = src[j][i];
    t[i][3] = 0.0f;
  }
  memcpy(xpose, t, sizeof(Mtx));
}

u32 PSMTXInverse(const Mtx src, Mtx inv) {
  f32 det = src[0][0] * src[1][1] * src[2][2] + src[0][1] * src[1][2] * src[2][0] + src[0][2] * src[1][0] * src[2][1] -
            src[2][0] * src[1][1] * src[0][2] - src[1][0] * src[0][1] * src[2][2] - src[0][0] * src[2][1] * src[1][2];
  if (det == 0.0f) return 0;
  f32 d = 1.0f / det;
  Mtx t;
  t[0][0] = (src[1][1] * src[2][2] - src[2][1] * src[1][2]) * d;
  t[0][1] = -(src[0][1] * src[2][2] - src[2][1] * src[0][2]) * d;
  t[0][2] = (src[0][1] * src[1][2] - src[1][1] * src[0][2]) * d;
  t[1][0] = -(src[1][0] * src[2][2] - src[2][0] * src[1][2]) * d;
  t[1][1] = (src[0][0] * src[2][2] - src[2][0] * src[0][2]) * d;
  t[1][2] = -(src[0][0] * src[1][2] - src[1][0] * src[0][2]) * d;
  t[2][0] = (src[1][0] * src[2][1] - src[2][0] * src[1][1]) * d;
  t[2][1] = -(src[0][0] * src[2][1] - src[2][0] * src[0][1]) * d;
  t[2][2] = (src[0][0] * src[1][1] - src[1][0] * src[0][1]) * d;
  for (int i = 0; i < 3; i++) {
    t[i][3] = -(t[i][0] * src[0][3] + t[i][1] * src[1][3] + t[i][2] * src[2][3]);
  }
  memcpy(inv, t, sizeof(Mtx));
  return 1;
}

void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst) {
  Vec v = *src;
  dst->x = m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3];
  dst->y = m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3];
  dst->z = m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3];
}

void PSMTXMultVecSR(const Mtx m, const Vec* src, Vec* dst) {
  Vec v = *src;
  dst->x = m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z;
  dst->y = m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z;
  dst->z = m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z;
}

void PSMTXTrans(Mtx m, f32 x, f32 y, f32 z) {
  PSMTXIdentity(m);
  m[0][3] = x;
  m[1][3] = y;
  m[2][3] = z;
}

void PSMTXScale(Mtx m, f32 x, f32 y, f32 z) {
  memset(m, 0, sizeof(Mtx));
  m[0][0] = x;
  m[1][1] = y;
  m[2][2] = z;
}

void PSMTXRotRad(Mtx m, char axis, f32 rad) {
  f32 s = sinf(rad), c = cosf(rad);
  PSMTXIdentity(m);
  switch (axis) {
    case 'x':
    case 'X':
      m[1][1] = c;
      m[1][2] = -s;
      m[2][1] = s;
      m[2][2] = c;
      break;
    case 'y':
    case 'Y':
      m[0][0] = c;
      m[0][2] = s;
      m[2][0] = -s;
      m[2][2] = c;
      break;
    case 'z':
    case 'Z':
      m[0][0] = c;
      m[0][1] = -s;
      m[1][0] = s;
      m[1][1] = c;
      break;
    default: break;
  }
}

void PSMTXQuat(Mtx m, const Quaternion* q) {
  f32 s = 2.0f / (q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  f32 xs = q->x * s, ys = q->y * s, zs = q->z * s;
  f32 wx = q->w * xs, wy = q->w * ys, wz = q->w * zs;
  f32 xx = q->x * xs, xy = q->x * ys, xz = q->x * zs;
  f32 yy = q->y * ys, yz = q->y * zs, zz = q->z * zs;
  m[0][0] = 1.0f - (yy + zz);
  m[0][1] = xy - wz;
  m[0][2] = xz + wy;
  m[0][3] = 0.0f;
  m[1][0] = xy + wz;
  m[1][1] = 1.0f - (xx + zz);
  m[1][2] = yz - wx;
  m[1][3] = 0.0f;
  m[2][0] = xz - wy;
  m[2][1] = yz + wx;
  m[2][2] = 1.0f - (xx + yy);
  m[2][3] = 0.0f;
}

void C_MTXLookAt(Mtx m, const Vec* camPos, const Vec* camUp, const Vec* target) {
  Vec look, right, up;
  PSVECSubtract(camPos, target, &look);
  PSVECNormalize(&look, &look);
  PSVECCrossProduct(camUp, &look, &right);
  PSVECNormalize(&right, &right);
  PSVECCrossProduct(&look, &right, &up);
  m[0][0] = right.x;
  m[0][1] = right.y;
  m[0][2] = right.z;
  m[0][3] = -PSVECDotProduct(camPos, &right);
  m[1][0] = up.x;
  m[1][1] = up.y;
  m[1][2] = up.z;
  m[1][3] = -PSVECDotProduct(camPos, &up);
  m[2][0] = look.x;
  m[2][1] = look.y;
  m[2][2] = look.z;
  m[2][3] = -PSVECDotProduct(camPos, &look);
}

// ---- 4x4 ---------------------------------------------------------------------

void PSMTX44Identity(Mtx44 m) {
  memset(m, 0, sizeof(Mtx44));
  m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
}

void PSMTX44Copy(const Mtx44 src, Mtx44 dst) {
  if (src != dst) memmove(dst, src, sizeof(Mtx44));
}

void PSMTX44Concat(const Mtx44 a, const Mtx44 b, Mtx44 ab) {
  Mtx44 t;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      t[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    }
  }
  memcpy(ab, t, sizeof(Mtx44));
}

void PSMTX44Transpose(const Mtx44 src, Mtx44 xpose) {
  Mtx44 t;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) t[i][j] = src[j][i];
  }
  memcpy(xpose, t, sizeof(Mtx44));
}

u32 PSMTX44Inverse(const Mtx44 src, Mtx44 inv) {
  // Gauss-Jordan elimination with partial pivoting.
  f32 a[4][8];
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      a[i][j] = src[i][j];
      a[i][j + 4] = i == j ? 1.0f : 0.0f;
    }
  }
  for (int c = 0; c < 4; c++) {
    int p = c;
    for (int r = c + 1; r < 4; r++) {
      if (fabsf(a[r][c]) > fabsf(a[p][c])) p = r;
    }
    if (a[p][c] == 0.0f) return 0;
    if (p != c) {
      for (int j = 0; j < 8; j++) {
        f32 t = a[c][j];
        a[c][j] = a[p][j];
        a[p][j] = t;
      }
    }
    f32 d = 1.0f / a[c][c];
    for (int j = 0; j < 8; j++) a[c][j] *= d;
    for (int r = 0; r < 4; r++) {
      if (r == c) continue;
      f32 k = a[r][c];
      for (int j = 0; j < 8; j++) a[r][j] -= k * a[c][j];
    }
  }
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) inv[i][j] = a[i][j + 4];
  }
  return 1;
}

void PSMTX44MultVec(const Mtx44 m, const Vec* src, Vec* dst) {
  Vec v = *src;
  f32 x = m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3];
  f32 y = m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3];
  f32 z = m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3];
  f32 w = m[3][0] * v.x + m[3][1] * v.y + m[3][2] * v.z + m[3][3];
  f32 iw = w != 0.0f ? 1.0f / w : 1.0f;
  dst->x = x * iw;
  dst->y = y * iw;
  dst->z = z * iw;
}

void PSMTX44MultVecSR(const Mtx44 m, const Vec* src, Vec* dst) {
  Vec v = *src;
  dst->x = m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z;
  dst->y = m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z;
  dst->z = m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z;
}

// ---- Projections ---------------------------------------------------------------

void C_MTXFrustum(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f) {
  memset(m, 0, sizeof(Mtx44));
  f32 rl = 1.0f / (r - l), tb = 1.0f / (t - b), fn = 1.0f / (f - n);
  m[0][0] = 2.0f * n * rl;
  m[0][2] = (r + l) * rl;
  m[1][1] = 2.0f * n * tb;
  m[1][2] = (t + b) * tb;
  m[2][2] = -n * fn;
  m[2][3] = -(f * n) * fn;
  m[3][2] = -1.0f;
}

void C_MTXPerspective(Mtx44 m, f32 fovY, f32 aspect, f32 n, f32 f) {
  memset(m, 0, sizeof(Mtx44));
  f32 cot = 1.0f / tanf(fovY * 0.5f * kPi / 180.0f);
  f32 fn = 1.0f / (f - n);
  m[0][0] = cot / aspect;
  m[1][1] = cot;
  m[2][2] = -n * fn;
  m[2][3] = -(f * n) * fn;
  m[3][2] = -1.0f;
}

void C_MTXOrtho(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f) {
  memset(m, 0, sizeof(Mtx44));
  f32 rl = 1.0f / (r - l), tb = 1.0f / (t - b), fn = 1.0f / (f - n);
  m[0][0] = 2.0f * rl;
  m[0][3] = -(r + l) * rl;
  m[1][1] = 2.0f * tb;
  m[1][3] = -(t + b) * tb;
  m[2][2] = -fn;
  m[2][3] = -f * fn;
  m[3][3] = 1.0f;
}

void C_MTXLightFrustum(Mtx m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 scaleS, f32 scaleT, f32 transS, f32 transT) {
  memset(m, 0, sizeof(Mtx));
  f32 rl = 1.0f / (r - l), tb = 1.0f / (t - b);
  m[0][0] = 2.0f * n * rl * scaleS;
  m[0][2] = (r + l) * rl * scaleS - transS;
  m[1][1] = 2.0f * n * tb * scaleT;
  m[1][2] = (t + b) * tb * scaleT - transT;
  m[2][2] = -1.0f;
}

void C_MTXLightPerspective(Mtx m, f32 fovY, f32 aspect, f32 scaleS, f32 scaleT, f32 transS, f32 transT) {
  memset(m, 0, sizeof(Mtx));
  f32 cot = 1.0f / tanf(fovY * 0.5f * kPi / 180.0f);
  m[0][0] = cot / aspect * scaleS;
  m[0][2] = -transS;
  m[1][1] = cot * scaleT;
  m[1][2] = -transT;
  m[2][2] = -1.0f;
}

void C_MTXLightOrtho(Mtx m, f32 t, f32 b, f32 l, f32 r, f32 scaleS, f32 scaleT, f32 transS, f32 transT) {
  memset(m, 0, sizeof(Mtx));
  f32 rl = 1.0f / (r - l), tb = 1.0f / (t - b);
  m[0][0] = 2.0f * rl * scaleS;
  m[0][3] = -(r + l) * rl * scaleS + transS;
  m[1][1] = 2.0f * tb * scaleT;
  m[1][3] = -(t + b) * tb * scaleT + transT;
  m[2][3] = 1.0f;
}

// ---- Vectors -----------------------------------------------------------------

void PSVECAdd(const Vec* a, const Vec* b, Vec* ab) { *ab = {a->x + b->x, a->y + b->y, a->z + b->z}; }

void PSVECSubtract(const Vec* a, const Vec* b, Vec* a_b) { *a_b = {a->x - b->x, a->y - b->y, a->z - b->z}; }

void PSVECScale(const Vec* src, Vec* dst, f32 scale) { *dst = {src->x * scale, src->y * scale, src->z * scale}; }

void PSVECNormalize(const Vec* src, Vec* unit) {
  f32 sq = PSVECSquareMag(src);
  if (sq == 0.0f) {
    *unit = *src;
    return;
  }
  PSVECScale(src, unit, 1.0f / sqrtf(sq));
}

f32 PSVECSquareMag(const Vec* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
f32 PSVECMag(const Vec* v) { return sqrtf(PSVECSquareMag(v)); }
f32 PSVECDotProduct(const Vec* a, const Vec* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

void PSVECCrossProduct(const Vec* a, const Vec* b, Vec* axb) {
  *axb = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

f32 PSVECSquareDistance(const Vec* a, const Vec* b) {
  Vec d;
  PSVECSubtract(a, b, &d);
  return PSVECSquareMag(&d);
}

f32 PSVECDistance(const Vec* a, const Vec* b) { return sqrtf(PSVECSquareDistance(a, b)); }
