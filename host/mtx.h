// Matrix-library host layer: plain 3-vector, 3x4 and 4x4 arithmetic with the
// console library's names and argument order (output argument last, except the
// projection builders, whose output comes first). Matrices are row-major and
// act on column vectors: p' = M * p, translation in column 3.
#pragma once

#include "host/types.h"

typedef f32 Mtx[3][4];
typedef f32 Mtx44[4][4];
typedef f32 (*MtxPtr)[4];
typedef f32 (*Mtx44Ptr)[4];

struct Vec {
  f32 x, y, z;
};
typedef Vec* VecPtr;

struct Quaternion {
  f32 x, y, z, w;
};

// 3x4 matrices.
void PSMTXIdentity(Mtx m);
void PSMTXCopy(const Mtx src, Mtx dst);
// ab = a * b; ab may alias a or b.
void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab);
// Transposes the 3x3 part; the translation column becomes 0.
void PSMTXTranspose(const Mtx src, Mtx xpose);
// Returns 0 (and leaves inv unchanged) when src is singular, else 1.
u32 PSMTXInverse(const Mtx src, Mtx inv);
void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst);
// Rotation and scale only (no translation).
void PSMTXMultVecSR(const Mtx m, const Vec* src, Vec* dst);
void PSMTXTrans(Mtx m, f32 x, f32 y, f32 z);
void PSMTXScale(Mtx m, f32 x, f32 y, f32 z);
// axis is 'x', 'y' or 'z' (either case).
void PSMTXRotRad(Mtx m, char axis, f32 rad);
void PSMTXQuat(Mtx m, const Quaternion* q);
void C_MTXLookAt(Mtx m, const Vec* camPos, const Vec* camUp, const Vec* target);

// 4x4 matrices.
void PSMTX44Identity(Mtx44 m);
void PSMTX44Copy(const Mtx44 src, Mtx44 dst);
void PSMTX44Concat(const Mtx44 a, const Mtx44 b, Mtx44 ab);
void PSMTX44Transpose(const Mtx44 src, Mtx44 xpose);
u32 PSMTX44Inverse(const Mtx44 src, Mtx44 inv);
// Full projective multiply: divides by w.
void PSMTX44MultVec(const Mtx44 m, const Vec* src, Vec* dst);
void PSMTX44MultVecSR(const Mtx44 m, const Vec* src, Vec* dst);

// Projections for the graphics pipeline (depth maps to [-1 .. 0] in clip z / w).
void C_MTXFrustum(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f);
// fovY in degrees.
void C_MTXPerspective(Mtx44 m, f32 fovY, f32 aspect, f32 n, f32 f);
void C_MTXOrtho(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f);
// Projections into texture space for projected textures (3x4).
void C_MTXLightFrustum(Mtx m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 scaleS, f32 scaleT, f32 transS, f32 transT);
void C_MTXLightPerspective(Mtx m, f32 fovY, f32 aspect, f32 scaleS, f32 scaleT, f32 transS, f32 transT);
void C_MTXLightOrtho(Mtx m, f32 t, f32 b, f32 l, f32 r, f32 scaleS, f32 scaleT, f32 transS, f32 transT);

// 3-vectors; outputs may alias inputs.
void PSVECAdd(const Vec* a, const Vec* b, Vec* ab);
void PSVECSubtract(const Vec* a, const Vec* b, Vec* a_b);
void PSVECScale(const Vec* src, Vec* dst, f32 scale);
// A zero vector normalises to itself.
void PSVECNormalize(const Vec* src, Vec* unit);
f32 PSVECMag(const Vec* v);
f32 PSVECSquareMag(const Vec* v);
f32 PSVECDotProduct(const Vec* a, const Vec* b);
void PSVECCrossProduct(const Vec* a, const Vec* b, Vec* axb);
f32 PSVECDistance(const Vec* a, const Vec* b);
f32 PSVECSquareDistance(const Vec* a, const Vec* b);
