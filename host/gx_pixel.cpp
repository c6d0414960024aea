// GX pixel stage: after the TEV, fog, the alpha compare, the depth test
// (before texturing or after the alpha test, as GXSetZCompLoc says),
// blending or logic operations, the colour and alpha update masks and the
// write into the EFB in the pixel format's precision. Runs on the raster
// workers over a GXRasterState; a worker touches only its own tile's pixels.

#include <cmath>

#include "host/gx_local.h"

namespace {

bool CompareFn(u32 fn, u32 a, u32 b) {
  switch (fn) {
    case GX_NEVER: return false;
    case GX_LESS: return a < b;
    case GX_EQUAL: return a == b;
    case GX_LEQUAL: return a <= b;
    case GX_GREATER: return a > b;
    case GX_NEQUAL: return a != b;
    case GX_GEQUAL: return a >= b;
    default: return true;
  }
}

bool AlphaPasses(const GXRasterState& rs, u32 a) {
  bool p0 = CompareFn(rs.alphaComp[0], a, rs.alphaRef[0]);
  bool p1 = CompareFn(rs.alphaComp[1], a, rs.alphaRef[1]);
  switch (rs.alphaOp) {
    case GX_AOP_AND: return p0 && p1;
    case GX_AOP_OR: return p0 || p1;
    case GX_AOP_XOR: return p0 != p1;
    default: return p0 == p1;
  }
}

void Fog(const GXRasterState& rs, f32 depth, s32 c[4]) {
  u32 type = rs.fogType;
  if (type == GX_FOG_NONE) return;
  f32 n = rs.fogNear, fa = rs.fogFar, ze;
  if (type >= GX_FOG_ORTHO_LIN) {
    ze = n + depth * (fa - n);
  } else {
    f32 den = fa - depth * (fa - n);
    ze = fabsf(den) > 1e-12f ? n * fa / den : 1e30f;
  }
  f32 range = rs.fogEnd - rs.fogStart;
  f32 x = range != 0.0f ? (ze - rs.fogStart) / range : (ze >= rs.fogStart ? 1.0f : 0.0f);
  x = fminf(fmaxf(x, 0.0f), 1.0f);
  f32 f;
  switch (type & 7) {
    case 4: f = 1.0f - exp2f(-8.0f * x); break;
    case 5: f = 1.0f - exp2f(-8.0f * x * x); break;
    case 6: f = exp2f(-8.0f * (1.0f - x)); break;
    case 7: f = exp2f(-8.0f * (1.0f - x) * (1.0f - x)); break;
    default: f = x; break;
  }
  s32 k = (s32)(f * 256.0f + 0.5f);
  for (u32 i = 0; i < 3; i++) c[i] = (c[i] * (256 - k) + rs.fogColor[i] * k) >> 8;
}

s32 Factor(u32 factor, bool isSrc, const s32* s, const s32* d, u32 k) {
  switch (factor) {
    case GX_BL_ZERO: return 0;
    case GX_BL_ONE: return 255;
    case 2: return isSrc ? d[k] : s[k];  // dst colour / src colour
    case 3: return 255 - (isSrc ? d[k] : s[k]);
    case GX_BL_SRCALPHA: return s[3];
    case GX_BL_INVSRCALPHA: return 255 - s[3];
    case GX_BL_DSTALPHA: return d[3];
    default: return 255 - d[3];
  }
}

s32 Logic(u32 op, s32 s, s32 d) {
  switch (op) {
    case GX_LO_CLEAR: return 0;
    case GX_LO_AND: return s & d;
    case GX_LO_REVAND: return s & ~d;
    case GX_LO_COPY: return s;
    case GX_LO_INVAND: return ~s & d;
    case GX_LO_NOOP: return d;
    case GX_LO_XOR: return s ^ d;
    case GX_LO_OR: return s | d;
    case GX_LO_NOR: return ~(s | d);
    case GX_LO_EQUIV: return ~(s ^ d);
    case GX_LO_INV: return ~d;
    case GX_LO_REVOR: return s | ~d;
    case GX_LO_INVCOPY: return ~s;
    case GX_LO_INVOR: return ~s | d;
    case GX_LO_NAND: return ~(s & d);
    default: return 255;
  }
}

// Keeps the top bits of an 8-bit value and replicates them into the rest.
u32 Quantise(u32 v, u32 bits) {
  u32 q = v >> (8 - bits);
  return (q << (8 - bits)) | (q >> (2 * bits - 8));
}

void Write(const GXRasterState& rs, u32 index, const s32 src[4]) {
  u32 dstPacked = GX_EfbColorAt(index, rs.pixelFmt);
  s32 d[4] = {(s32)(dstPacked & 255), (s32)((dstPacked >> 8) & 255), (s32)((dstPacked >> 16) & 255),
              (s32)(dstPacked >> 24)};
  s32 out[4];
  switch (rs.blendType) {
    case GX_BM_BLEND:
      for (u32 k = 0; k < 4; k++) {
        s32 v = src[k] * Factor(rs.blendSrc, true, src, d, k) + d[k] * Factor(rs.blendDst, false, src, d, k);
        out[k] = (v + 127) / 255;
        if (out[k] > 255) out[k] = 255;
      }
      break;
    case GX_BM_SUBTRACT:
      for (u32 k = 0; k < 4; k++) out[k] = d[k] - src[k] < 0 ? 0 : d[k] - src[k];
      break;
    case GX_BM_LOGIC:
      for (u32 k = 0; k < 4; k++) out[k] = Logic(rs.logicOp, src[k], d[k]) & 255;
      break;
    default:
      for (u32 k = 0; k < 4; k++) out[k] = src[k];
      break;
  }
  u32 old = gGX.efbColor[index];
  u32 r = rs.colorUpdate ? (u32)out[0] : (old & 255);
  u32 g = rs.colorUpdate ? (u32)out[1] : ((old >> 8) & 255);
  u32 b = rs.colorUpdate ? (u32)out[2] : ((old >> 16) & 255);
  u32 a = old >> 24;
  if (rs.dstAlphaEnable)
    a = rs.dstAlpha;
  else if (rs.alphaUpdate)
    a = (u32)out[3];
  switch (rs.pixelFmt) {
    case GX_PF_RGBA6_Z24: r = Quantise(r, 6), g = Quantise(g, 6), b = Quantise(b, 6), a = Quantise(a, 6); break;
    case GX_PF_RGB565_Z16: r = Quantise(r, 5), g = Quantise(g, 6), b = Quantise(b, 5); break;
    default: break;
  }
  gGX.efbColor[index] = GX_PackRGBA(r, g, b, a);
}

}  // namespace

bool GX_DepthTest(const GXRasterState& rs, s32 x, s32 y, u32 z24) {
  if (!rs.zEnable) return true;
  u32& stored = gGX.efbDepth[(u32)y * GX_EFB_WIDTH + (u32)x];
  if (!CompareFn(rs.zFunc, z24, stored)) return false;
  if (rs.zUpdate) stored = z24;
  return true;
}

void GX_ShadeFragment(const GXRasterState& rs, const GXFragment& f, u32 z24) {
  s32 c[4];
  GX_RunTev(rs, f, c);
  Fog(rs, f.depth, c);
  if (!AlphaPasses(rs, (u32)c[3])) return;
  if (!rs.zCompBefore && !GX_DepthTest(rs, f.x, f.y, z24)) return;
  if (!rs.colorUpdate && !rs.alphaUpdate && !rs.dstAlphaEnable) return;
  Write(rs, (u32)f.y * GX_EFB_WIDTH + (u32)f.x, c);
}
