// GX pixel stage: after the TEV, fog (at the density gx_tile.cpp found), the alpha compare, the depth test
// (before texturing or after the alpha test, as GXSetZCompLoc says),
// blending or logic operations, the colour and alpha update masks and the
// write into the EFB in the pixel format's precision. Runs on the raster
// workers over a GXRasterState; a worker touches only its own tile's pixels.
// Where the TEV runs the whole batch at once, the stages after it run four
// pixels at a time in vectors, with the one-pixel path's integer arithmetic
// in every lane.

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/gx_local.h"
#include "host/gx_math.h"

namespace {

// One value (a bool) or four lanes (a mask, values below 2^31).
template <class T>
auto CompareFn(u32 fn, T a, T b) -> decltype(a < b) {
  switch (fn) {
    case GX_NEVER: return a != a;
    case GX_LESS: return a < b;
    case GX_EQUAL: return a == b;
    case GX_LEQUAL: return a <= b;
    case GX_GREATER: return a > b;
    case GX_NEQUAL: return a != b;
    case GX_GEQUAL: return a >= b;
    default: return a == a;
  }
}

bool AlphaPasses(const GXRasterState& rs, u32 a) {
  bool p0 = CompareFn<u32>(rs.alphaComp[0], a, rs.alphaRef[0]);
  bool p1 = CompareFn<u32>(rs.alphaComp[1], a, rs.alphaRef[1]);
  switch (rs.alphaOp) {
    case GX_AOP_AND: return p0 && p1;
    case GX_AOP_OR: return p0 || p1;
    case GX_AOP_XOR: return p0 != p1;
    default: return p0 == p1;
  }
}

// One pixel (T = s32) or several (a vector of s32) at once.
template <class T>
T Factor(u32 factor, bool isSrc, const T* s, const T* d, u32 k) {
  switch (factor) {
    case GX_BL_ZERO: return T{} + 0;
    case GX_BL_ONE: return T{} + 255;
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

// ---- Four pixels at once ----------------------------------------------------------------
//
// The same integer arithmetic as Write and the fog blend, on four pixels in
// the lanes of a vector; every lane gives the bits the one-pixel code does.

typedef GXS32x4 S32x4;
typedef s16 S16x4 __attribute__((vector_size(8)));

S32x4 Splat(s32 v) { return S32x4{} + v; }
S32x4 Min(S32x4 a, S32x4 b) { return a < b ? a : b; }
S32x4 Max(S32x4 a, S32x4 b) { return a > b ? a : b; }

// x / 255 for 0 <= x <= 2 * 255 * 255 + 127 (a blend's sum), without a
// division.
S32x4 Div255(S32x4 x) { return (x + 1 + (x >> 8) + ((x + 1) >> 16)) >> 8; }

S32x4 AlphaPasses4(const GXRasterState& rs, S32x4 a) {
  S32x4 p0 = CompareFn<S32x4>(rs.alphaComp[0], a, Splat(rs.alphaRef[0]));
  S32x4 p1 = CompareFn<S32x4>(rs.alphaComp[1], a, Splat(rs.alphaRef[1]));
  switch (rs.alphaOp) {
    case GX_AOP_AND: return p0 & p1;
    case GX_AOP_OR: return p0 | p1;
    case GX_AOP_XOR: return p0 ^ p1;
    default: return ~(p0 ^ p1);
  }
}

S32x4 Quantise4(S32x4 v, u32 bits) {
  S32x4 q = v >> (8 - bits);
  return (q << (8 - bits)) | (q >> (2 * bits - 8));
}

// The lanes set in live, as a mask.
S32x4 LaneMask(u32 live) { return (Splat((s32)live) & S32x4{1, 2, 4, 8}) != 0; }

// Four words from p on, and back: a row of four pixels.
S32x4 LoadRow(const u32* p) {
  S32x4 v;
  memcpy(&v, p, sizeof(v));
  return v;
}
void StoreRow(u32* p, S32x4 v) { memcpy(p, &v, sizeof(v)); }

// Write of the lanes of src whose bit is set in live, at index[lane]; the
// indices are distinct. row: they are index[0] and the three after it, which
// are read and written whole (the lanes not live keep their value).
void Write4(const GXRasterState& rs, const u32 index[4], const S32x4 src[4], u32 live, bool row) {
  u32* efb = gGX.efbColor.data();
  auto at = [&](u32 l) { return live & (1u << l) ? (s32)efb[index[l]] : 0; };
  S32x4 old = row ? LoadRow(efb + index[0]) : S32x4{at(0), at(1), at(2), at(3)};
  S32x4 dst = rs.pixelFmt == GX_PF_RGBA6_Z24 ? old : (old | (s32)0xFF000000u);
  S32x4 d[4] = {dst & 255, (dst >> 8) & 255, (dst >> 16) & 255, (dst >> 24) & 255};
  S32x4 out[4];
  switch (rs.blendType) {
    case GX_BM_BLEND:
      for (u32 k = 0; k < 4; k++) {
        S32x4 v = GX_MulSmall(src[k], Factor<S32x4>(rs.blendSrc, true, src, d, k)) +
                  GX_MulSmall(d[k], Factor<S32x4>(rs.blendDst, false, src, d, k));
        out[k] = Min(Div255(v + 127), Splat(255));
      }
      break;
    case GX_BM_SUBTRACT:
      for (u32 k = 0; k < 4; k++) out[k] = Max(d[k] - src[k], Splat(0));
      break;
    case GX_BM_LOGIC:
      for (u32 k = 0; k < 4; k++)
        for (u32 l = 0; l < 4; l++) out[k][l] = Logic(rs.logicOp, src[k][l], d[k][l]) & 255;
      break;
    default:
      for (u32 k = 0; k < 4; k++) out[k] = src[k];
      break;
  }
  S32x4 r = rs.colorUpdate ? out[0] : (old & 255);
  S32x4 g = rs.colorUpdate ? out[1] : ((old >> 8) & 255);
  S32x4 b = rs.colorUpdate ? out[2] : ((old >> 16) & 255);
  S32x4 a = (old >> 24) & 255;
  if (rs.dstAlphaEnable)
    a = Splat(rs.dstAlpha);
  else if (rs.alphaUpdate)
    a = out[3];
  switch (rs.pixelFmt) {
    case GX_PF_RGBA6_Z24: r = Quantise4(r, 6), g = Quantise4(g, 6), b = Quantise4(b, 6), a = Quantise4(a, 6); break;
    case GX_PF_RGB565_Z16: r = Quantise4(r, 5), g = Quantise4(g, 6), b = Quantise4(b, 5); break;
    default: break;
  }
  S32x4 packed = r | (g << 8) | (b << 16) | (a << 24);
  if (row) return StoreRow(efb + index[0], LaneMask(live) ? packed : old);
  for (u32 l = 0; l < 4; l++)
    if (live & (1u << l)) efb[index[l]] = (u32)packed[l];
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
  // Without branches on the outcome: once a pixel has failed, every later
  // one is copied down, and only those that pass advance m.
  u32 n = b->n;
  for (u32 i = 0; i < n; i++) {
    u32& stored = depth[(u32)b->y[i] * GX_EFB_WIDTH + (u32)b->x[i]];
    u32 z = b->z24[i], old = stored;
    bool pass = CompareFn(Fn, z, old);
    if (Update) stored = pass ? z : old;
    if (m != i)
      b->x[m] = b->x[i], b->y[m] = b->y[i], b->z24[m] = z, b->depth[m] = b->depth[i], b->tri[m] = b->tri[i];
    m += pass;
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

namespace {

typedef u16 U16x8 __attribute__((vector_size(16)));

// The fog blend (c (256 - k) + fog k) >> 8 of the TEV's colour planes, eight
// pixels to a vector: 16 bits hold the sum (at most 255 * 256).
void FogPlanes(const GXRasterState& rs, const GXPixelBatch& b, s16 tev[3][GX_BATCH_ROOM]) {
  u32 n4 = (b.n + 3) & ~3u;
  U16x8 f[3] = {U16x8{} + (u16)rs.fogColor[0], U16x8{} + (u16)rs.fogColor[1], U16x8{} + (u16)rs.fogColor[2]};
  for (u32 i = 0; i < n4; i += 8) {
    // The densities (0..256) of the eight pixels, those past the batch's
    // groups of four zero.
    S32x4 lo, hi = {};
    memcpy(&lo, &b.fogK[i], sizeof(lo));
    if (i + 4 < n4) memcpy(&hi, &b.fogK[i + 4], sizeof(hi));
#if defined(__SSE2__)
    __m128i l, h;
    memcpy(&l, &lo, sizeof(l));
    memcpy(&h, &hi, sizeof(h));
    l = _mm_packs_epi32(l, h);
    U16x8 w;
    memcpy(&w, &l, sizeof(w));
#else
    U16x8 w = {(u16)lo[0], (u16)lo[1], (u16)lo[2], (u16)lo[3], (u16)hi[0], (u16)hi[1], (u16)hi[2], (u16)hi[3]};
#endif
    for (u32 j = 0; j < 3; j++) {
      U16x8 c;
      memcpy(&c, &tev[j][i], sizeof(c));  // 0..255
      c = (c * (256 - w) + f[j] * w) >> 8;
      memcpy(&tev[j][i], &c, sizeof(c));
    }
  }
}

typedef s16 S16x8 __attribute__((vector_size(16)));

S16x8 Load8(const s16* p) {
  S16x8 v;
  memcpy(&v, p, sizeof(v));
  return v;
}

// The lanes set in a mask of eight 16-bit lanes, as bits.
u32 LaneBits8(S16x8 m) {
#if defined(__SSE2__)
  __m128i v;
  memcpy(&v, &m, sizeof(v));
  return (u32)_mm_movemask_epi8(_mm_packs_epi16(v, v)) & 0xFF;
#else
  u32 bits = 0;
  for (u32 l = 0; l < 8; l++) bits |= m[l] ? 1u << l : 0;
  return bits;
#endif
}

S16x8 AlphaPasses8(const GXRasterState& rs, S16x8 a) {
  S16x8 p0 = CompareFn<S16x8>(rs.alphaComp[0], a, S16x8{} + (s16)rs.alphaRef[0]);
  S16x8 p1 = CompareFn<S16x8>(rs.alphaComp[1], a, S16x8{} + (s16)rs.alphaRef[1]);
  switch (rs.alphaOp) {
    case GX_AOP_AND: return p0 & p1;
    case GX_AOP_OR: return p0 | p1;
    case GX_AOP_XOR: return p0 ^ p1;
    default: return ~(p0 ^ p1);
  }
}

// The late depth test (and update) of the four pixels of b from i at
// index[0..3], those of live; returns the lanes that pass. row: the four lie
// side by side from index[0].
u32 DepthFour(const GXPixelBatch& b, u32 i, const u32 index[4], u32 live, bool row, u32 zFunc, bool zUpdate) {
  u32* depth = gGX.efbDepth.data();
  auto at = [&](u32 l) { return live & (1u << l) ? (s32)depth[index[l]] : 0; };
  S32x4 stored = row ? LoadRow(depth + index[0]) : S32x4{at(0), at(1), at(2), at(3)}, z;
  memcpy(&z, &b.z24[i], sizeof(z));  // 24 bits
  live &= GX_SignBits4(CompareFn<S32x4>(zFunc, z, stored));
  if (zUpdate) {
    if (row)
      StoreRow(depth + index[0], LaneMask(live) ? z : stored);
    else
      for (u32 l = 0; l < 4; l++)
        if (live & (1u << l)) depth[index[l]] = (u32)z[l];
  }
  return live;
}

// Pixels i to i + 7 of the TEV's planes (0..255) packed.
void Pack8(const s16 tev[4][GX_BATCH_ROOM], u32 i, u32 out[8]) {
#if defined(__SSE2__)
  auto load = [&](u32 k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&tev[k][i])); };
  __m128i rg = _mm_or_si128(load(0), _mm_slli_epi16(load(1), 8));
  __m128i ba = _mm_or_si128(load(2), _mm_slli_epi16(load(3), 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(rg, ba));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(rg, ba));
#else
  for (u32 l = 0; l < 8; l++)
    out[l] = GX_PackRGBA((u32)tev[0][i + l], (u32)tev[1][i + l], (u32)tev[2][i + l], (u32)tev[3][i + l]);
#endif
}

// Write's blend by source alpha and its inverse of pixels i to i + 7 over
// the RGB8 colours old, packed: s a + d (255 - a) is at most 255 * 255, so
// 16 bits hold it and (x + 127) / 255 is exact as (y + 1 + (y >> 8)) >> 8
// for y = x + 127.
void BlendAlpha8(const s16 tev[4][GX_BATCH_ROOM], u32 i, const u32 old[8], u32 out[8]) {
#if defined(__SSE2__)
  auto load = [&](u32 k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&tev[k][i])); };
  __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old));
  __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old + 4));
  __m128i byte = _mm_set1_epi32(255);
  auto channel = [&](int shift) {
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, shift), byte),
                           _mm_and_si128(_mm_srli_epi32(hi, shift), byte));
  };
  __m128i one = _mm_set1_epi16(255);
  __m128i sa = load(3), da = _mm_sub_epi16(one, sa);
  __m128i d[4] = {channel(0), channel(8), channel(16), one};  // RGB8 reads alpha as 255
  __m128i r[4];
  for (u32 k = 0; k < 4; k++) {
    __m128i y =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(load(k), sa), _mm_mullo_epi16(d[k], da)), _mm_set1_epi16(127));
    r[k] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(y, _mm_set1_epi16(1)), _mm_srli_epi16(y, 8)), 8);
  }
  __m128i rg = _mm_or_si128(r[0], _mm_slli_epi16(r[1], 8)), ba = _mm_or_si128(r[2], _mm_slli_epi16(r[3], 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(rg, ba));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(rg, ba));
#else
  for (u32 l = 0; l < 8; l++) {
    u32 c = 0, a = (u32)tev[3][i + l], dst = old[l] | 0xFF000000u;
    for (u32 k = 0; k < 4; k++) {
      u32 v = (u32)tev[k][i + l] * a + ((dst >> (8 * k)) & 255) * (255 - a);
      c |= ((v + 127) / 255) << (8 * k);
    }
    out[l] = c;
  }
#endif
}

// Pixels i to i + 4 * groups - 1 of b lie side by side in one row, left to
// right (a batch of several triangles may leave a row and come back to it).
bool InRow(const GXPixelBatch& b, u32 i, u32 groups) {
  S32x4 x = Splat(b.x[i]) + S32x4{0, 1, 2, 3}, y = Splat(b.y[i]), off = {};
  for (u32 g = 0; g < groups; g++, x += 4) off |= (LoadRow(reinterpret_cast<const u32*>(&b.x[i + 4 * g])) ^ x) |
                                                  (LoadRow(reinterpret_cast<const u32*>(&b.y[i + 4 * g])) ^ y);
  return !(off[0] | off[1] | off[2] | off[3]);
}

// GX_ShadeBatch after the TEV of the whole batch, four pixels at a time.
void ShadeFour(const GXRasterState& rs, const GXTevPlan& plan, const GXPixelBatch& b, bool alphaFixed,
               bool plainWrite) {
  bool writes = rs.colorUpdate || rs.alphaUpdate || rs.dstAlphaEnable;
  bool fog = rs.fogType != GX_FOG_NONE;
  u32* efb = gGX.efbColor.data();
  // Locals: the EFB stores could alias the state.
  bool lateDepth = !rs.zCompBefore, alphaUpdate = rs.alphaUpdate;
  bool zEnable = rs.zEnable, zUpdate = rs.zUpdate;
  u32 zFunc = rs.zFunc;
  alignas(16) s16 tev[4][GX_BATCH_ROOM];
  GX_RunTevBatch(rs, plan, b, tev);
  if (fog) FogPlanes(rs, b, tev);
  u32 i = 0;
  // The common writes run eight pixels at a time; the rest of the batch, and
  // the other writes, four.
  bool blendAlpha = rs.blendType == GX_BM_BLEND && rs.blendSrc == GX_BL_SRCALPHA && rs.blendDst == GX_BL_INVSRCALPHA &&
                    rs.colorUpdate && !rs.dstAlphaEnable && rs.pixelFmt == GX_PF_RGB8_Z24;
  if (plainWrite || blendAlpha) {
    for (; i + 8 <= b.n; i += 8) {
      u32 live = 0xFF;
      if (!alphaFixed) live &= LaneBits8(AlphaPasses8(rs, Load8(&tev[3][i])));
      if (!live) continue;
      u32 at = (u32)b.y[i] * GX_EFB_WIDTH + (u32)b.x[i];
      bool row = InRow(b, i, 2);
      alignas(16) u32 index[8];
      for (u32 h = 0; h < 8; h += 4) {
        S32x4 x, y;
        memcpy(&x, &b.x[i + h], sizeof(x));
        memcpy(&y, &b.y[i + h], sizeof(y));
        StoreRow(index + h, row ? Splat((s32)(at + h)) + S32x4{0, 1, 2, 3} : y * GX_EFB_WIDTH + x);
      }
      if (lateDepth && zEnable) {
        for (u32 h = 0; h < 8; h += 4) {
          u32 part = (live >> h) & 15;
          if (part) live = (live & ~(15u << h)) | (DepthFour(b, i + h, index + h, part, row, zFunc, zUpdate) << h);
        }
        if (!live) continue;
      }
      alignas(16) u32 old[8], out[8];
      if (row)
        memcpy(old, efb + at, sizeof(old));
      else
        for (u32 l = 0; l < 8; l++) old[l] = efb[index[l]];  // the batch's own pixels, live or not
      if (blendAlpha)
        BlendAlpha8(tev, i, old, out);
      else
        Pack8(tev, i, out);
      if (!alphaUpdate)
        for (u32 h = 0; h < 8; h += 4)
          StoreRow(out + h, (LoadRow(out + h) & 0xFFFFFF) | (LoadRow(old + h) & (s32)0xFF000000u));
      if (row && live == 0xFF) {
        memcpy(efb + at, out, sizeof(out));
        continue;
      }
      for (u32 l = 0; l < 8; l++)
        if (live & (1u << l)) efb[index[l]] = out[l];
    }
  }
  for (; i < b.n; i += 4) {
    S32x4 c[4];
    for (u32 k = 0; k < 4; k++) {
      S16x4 v;
      memcpy(&v, &tev[k][i], sizeof(v));
      c[k] = __builtin_convertvector(v, S32x4);
    }
    u32 count = b.n - i < 4 ? b.n - i : 4;
    u32 live = (1u << count) - 1;
    if (!alphaFixed) live &= GX_SignBits4(AlphaPasses4(rs, c[3]));
    if (!live) continue;
    alignas(16) u32 index[4];
    S32x4 xs, ys;
    memcpy(&xs, &b.x[i], sizeof(xs));
    memcpy(&ys, &b.y[i], sizeof(ys));
    StoreRow(index, ys * GX_EFB_WIDTH + xs);
    // Four pixels side by side in a row (the batch runs along rows): their
    // depths and colours are read and written as one vector.
    bool row = count == 4 && InRow(b, i, 1);
    if (lateDepth && zEnable) {
      live = DepthFour(b, i, index, live, row, zFunc, zUpdate);
      if (!live) continue;
    }
    if (plainWrite) {
      S32x4 packed = c[0] | (c[1] << 8) | (c[2] << 16) | (c[3] << 24);
      if (row) {
        S32x4 old = LoadRow(efb + index[0]);
        if (!alphaUpdate) packed = (packed & 0xFFFFFF) | (old & (s32)0xFF000000u);
        StoreRow(efb + index[0], LaneMask(live) ? packed : old);
        continue;
      }
      for (u32 l = 0; l < count; l++) {
        if (!(live & (1u << l))) continue;
        u32 v = (u32)packed[l];
        efb[index[l]] = alphaUpdate ? v : ((v & 0xFFFFFFu) | (efb[index[l]] & 0xFF000000u));
      }
    } else if (writes) {
      Write4(rs, index, c, live, row);
    }
  }
}

}  // namespace

void GX_ShadeBatch(const GXRasterState& rs, const GXTevPlan& plan, const GXPixelBatch& b, bool manyLanes) {
  u32 numChans = rs.numChans < 2 ? rs.numChans : 2, numCoords = rs.numCoords < 8 ? rs.numCoords : 8;
  bool writes = rs.colorUpdate || rs.alphaUpdate || rs.dstAlphaEnable;
  bool fog = rs.fogType != GX_FOG_NONE;
  // Tests that ignore alpha pass all or nothing; an opaque RGB8 write needs
  // no blend.
  bool alphaFixed = (rs.alphaComp[0] == GX_NEVER || rs.alphaComp[0] == GX_ALWAYS) &&
                    (rs.alphaComp[1] == GX_NEVER || rs.alphaComp[1] == GX_ALWAYS);
  if (alphaFixed && !AlphaPasses(rs, 0)) return;
  bool plainWrite = rs.blendType == GX_BM_NONE && rs.colorUpdate && !rs.dstAlphaEnable && rs.pixelFmt == GX_PF_RGB8_Z24;
  if (manyLanes && plan.manyLanes) return ShadeFour(rs, plan, b, alphaFixed, plainWrite);
  GXFragment f;  // the one-fragment path's input; what the draw lacks reads zero
  memset(&f, 0, sizeof(f));
  u32* efb = gGX.efbColor.data();
  // Locals: the EFB stores could alias the state.
  s32 fogColor[3] = {rs.fogColor[0], rs.fogColor[1], rs.fogColor[2]};
  bool lateDepth = !rs.zCompBefore, alphaUpdate = rs.alphaUpdate;
  for (u32 i = 0; i < b.n; i++) {
    s32 c[4];
    f.x = b.x[i], f.y = b.y[i];
    f.depth = b.depth[i];
    for (u32 ch = 0; ch < numChans; ch++)
      if (plan.chansRead & (1u << ch))
        for (u32 k = 0; k < 4; k++) f.col[ch][k] = b.col[ch][k][i];
    for (u32 tc = 0; tc < numCoords; tc++) {
      if (!(plan.coordsRead & (1u << tc))) continue;
      f.tc[tc][0] = b.tc[tc][0][i], f.tc[tc][1] = b.tc[tc][1][i];
      f.lod[tc] = b.lod[tc][i];
    }
    GX_RunTevPlan(rs, plan, f, c);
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
