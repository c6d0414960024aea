// GX pixel stage: after the TEV, fog (at the density gx_tile.cpp found), the alpha compare, the depth test
// (before texturing or after the alpha test, as GXSetZCompLoc says),
// blending or logic operations, the colour and alpha update masks and the
// write into the EFB in the pixel format's precision. Runs on the raster
// workers over a GXRasterState; a worker touches only its own tile's pixels.

#include <cmath>
#include <cstring>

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

namespace {

// The early test with its compare and update fixed, so the loop has no
// branch on them.
template <u32 Fn, bool Update>
void EarlyDepth(GXPixelBatch* b) {
  u32* depth = gGX.efbDepth.data();
  u32 m = 0;
  for (u32 i = 0; i < b->n; i++) {
    u32& stored = depth[(u32)b->y[i] * GX_EFB_WIDTH + (u32)b->x[i]];
    u32 z = b->z24[i];
    if (!CompareFn(Fn, z, stored)) continue;
    if (Update) stored = z;
    b->x[m] = b->x[i], b->y[m] = b->y[i], b->z24[m] = z, b->depth[m] = b->depth[i];
    m++;
  }
  b->n = m;
}

template <bool Update>
void EarlyDepthBy(u32 fn, GXPixelBatch* b) {
  switch (fn) {
    case GX_NEVER: b->n = 0; break;
    case GX_LESS: EarlyDepth<GX_LESS, Update>(b); break;
    case GX_EQUAL: EarlyDepth<GX_EQUAL, Update>(b); break;
    case GX_LEQUAL: EarlyDepth<GX_LEQUAL, Update>(b); break;
    case GX_GREATER: EarlyDepth<GX_GREATER, Update>(b); break;
    case GX_NEQUAL: EarlyDepth<GX_NEQUAL, Update>(b); break;
    case GX_GEQUAL: EarlyDepth<GX_GEQUAL, Update>(b); break;
    default: EarlyDepth<GX_ALWAYS, Update>(b); break;
  }
}

}  // namespace

void GX_EarlyDepthBatch(const GXRasterState& rs, GXPixelBatch* b) {
  if (!rs.zEnable || !rs.zCompBefore) return;
  if (rs.zUpdate)
    EarlyDepthBy<true>(rs.zFunc, b);
  else
    EarlyDepthBy<false>(rs.zFunc, b);
}

void GX_ShadeBatch(const GXRasterState& rs, const GXTevPlan& plan, const GXPixelBatch& b, bool fourLanes) {
  u32 numChans = rs.numChans < 2 ? rs.numChans : 2, numCoords = rs.numCoords < 8 ? rs.numCoords : 8;
  bool writes = rs.colorUpdate || rs.alphaUpdate || rs.dstAlphaEnable;
  bool fog = rs.fogType != GX_FOG_NONE;
  bool four = fourLanes && plan.fourLanes;
  GXFragment f;  // the one-fragment path's input; what the draw lacks reads zero
  if (!four) memset(&f, 0, sizeof(f));
  // Tests that ignore alpha pass all or nothing; an opaque RGB8 write needs
  // no blend.
  bool alphaFixed = (rs.alphaComp[0] == GX_NEVER || rs.alphaComp[0] == GX_ALWAYS) &&
                    (rs.alphaComp[1] == GX_NEVER || rs.alphaComp[1] == GX_ALWAYS);
  if (alphaFixed && !AlphaPasses(rs, 0)) return;
  bool plainWrite = rs.blendType == GX_BM_NONE && rs.colorUpdate && !rs.dstAlphaEnable && rs.pixelFmt == GX_PF_RGB8_Z24;
  u32* efb = gGX.efbColor.data();
  // Locals: the EFB stores could alias the state.
  s32 fogColor[3] = {rs.fogColor[0], rs.fogColor[1], rs.fogColor[2]};
  bool lateDepth = !rs.zCompBefore, alphaUpdate = rs.alphaUpdate;
  s32 lanes[4][4];
  for (u32 i = 0; i < b.n; i++) {
    s32 c[4];
    if (four) {
      if ((i & 3) == 0) GX_RunTevPlan4(rs, plan, b, i, lanes);
      for (u32 k = 0; k < 4; k++) c[k] = lanes[k][i & 3];
    } else {
      f.x = b.x[i], f.y = b.y[i];
      f.depth = b.depth[i];
      for (u32 ch = 0; ch < numChans; ch++)
        for (u32 k = 0; k < 4; k++) f.col[ch][k] = b.col[ch][k][i];
      for (u32 tc = 0; tc < numCoords; tc++) {
        f.tc[tc][0] = b.tc[tc][0][i], f.tc[tc][1] = b.tc[tc][1][i];
        f.lod[tc] = b.lod[tc][i];
      }
      GX_RunTevPlan(rs, plan, f, c);
    }
    if (fog) {
      s32 k = b.fogK[i];
      for (u32 j = 0; j < 3; j++) c[j] = (c[j] * (256 - k) + fogColor[j] * k) >> 8;
    }
    if (!alphaFixed && !AlphaPasses(rs, (u32)c[3])) continue;
    if (lateDepth && !GX_DepthTest(rs, b.x[i], b.y[i], b.z24[i])) continue;
    u32 index = (u32)b.y[i] * GX_EFB_WIDTH + (u32)b.x[i];
    if (plainWrite)
      efb[index] = GX_PackRGBA((u32)c[0], (u32)c[1], (u32)c[2], alphaUpdate ? (u32)c[3] : efb[index] >> 24);
    else if (writes)
      Write(rs, index, c);
  }
}
