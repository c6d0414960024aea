// GX tile shading (see gx_local.h, GXTileRaster): the queued triangles of
// one tile, in order, on a raster worker.
//
// Each row's covered pixels come straight from the three edge functions:
// tested eight columns at a time in 32 bits where the values fit, else by an
// exact integer solve of E >= 0 (the same pixels as testing each one). The
// pixels of consecutive triangles of one state fill a batch until it is full
// or a pixel comes again: depth for every pixel, the early depth test, then
// the other attributes of the survivors only, triangle by triangle, then the
// TEV, fog, tests and blending of the whole batch (gx_pixel.cpp).
// Interpolation runs on several pixels at once through the compiler's vector
// types; every lane performs the same IEEE single-precision operations, in
// the same order, as the one-lane path, so both give the same bits. The
// one-lane path stays for checking (GX_HostSetPixelLanes): it shades each
// triangle alone and takes log2f for every LOD.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/gx_local.h"

namespace {

bool gOneLane = false;

typedef f32 F32x4 __attribute__((vector_size(16)));
typedef s32 S32x4 __attribute__((vector_size(16)));
typedef s16 S16x4 __attribute__((vector_size(8)));

template <int N>
struct Lanes;

// Four lanes: the compiler's vector types (SSE2 on x86-64, NEON on ARM, plain
// code elsewhere).
template <>
struct Lanes<4> {
  static constexpr int N = 4;
  typedef F32x4 F;
  typedef S32x4 I;

  static F Splat(f32 s) { return F{} + s; }
  static I SplatI(s32 s) { return I{} + s; }
  static F Load(const f32* p) {
    F v;
    memcpy(&v, p, sizeof(v));
    return v;
  }
  static I LoadI(const s32* p) {
    I v;
    memcpy(&v, p, sizeof(v));
    return v;
  }
  static void Store(f32* p, F v) { memcpy(p, &v, sizeof(v)); }
  static void Store(s32* p, I v) { memcpy(p, &v, sizeof(v)); }
  static void Store(u32* p, I v) { memcpy(p, &v, sizeof(v)); }
  // Values that fit 16 bits.
  static void Store(s16* p, I v) {
#if defined(__SSE2__)
    __m128i w;
    memcpy(&w, &v, sizeof(w));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(w, w));
#else
    S16x4 w = __builtin_convertvector(v, S16x4);
    memcpy(p, &w, sizeof(w));
#endif
  }
  static F Sel(I m, F a, F b) { return (F)((m & (I)a) | (~m & (I)b)); }
  static I Sel(I m, I a, I b) { return (m & a) | (~m & b); }
  // a > b ? a : b (b where either is NaN) and v < hi ? v : hi, as the SSE
  // maximum and minimum define them.
  static F Max(F a, F b) {
#if defined(__SSE2__)
    return (F)_mm_max_ps((__m128)a, (__m128)b);
#else
    return Sel(a > b, a, b);
#endif
  }
  static F Below(F v, f32 hi) {
#if defined(__SSE2__)
    return (F)_mm_min_ps((__m128)v, _mm_set1_ps(hi));
#else
    return Sel(v < hi, v, Splat(hi));
#endif
  }
  static I ToInt(F v) { return __builtin_convertvector(v, I); }
  static F ToFloat(I v) { return __builtin_convertvector(v, F); }
  // A plane's constants in registers.
  struct Plane {
    F c, dx, dy;
  };
  static Plane Prep(const GXPlane& p) { return {Splat(p.c), Splat(p.dx), Splat(p.dy)}; }
  // c + dx * x + dy * y, as GXPlane::At groups it.
  static F At(const Plane& p, F x, F y) { return (p.c + p.dx * x) + p.dy * y; }
  static I Iota() {
    I v;
    for (int i = 0; i < N; i++) v[i] = i;
    return v;
  }
  static f32 Lane(F v, int i) { return v[i]; }
};

// One lane: plain scalars, through the same calls.
template <>
struct Lanes<1> {
  typedef f32 F;
  typedef s32 I;

  static F Splat(f32 s) { return s; }
  static I SplatI(s32 s) { return s; }
  static F Load(const f32* p) { return *p; }
  static I LoadI(const s32* p) { return *p; }
  static void Store(f32* p, F v) { *p = v; }
  static void Store(s32* p, I v) { *p = v; }
  static void Store(u32* p, I v) { *p = (u32)v; }
  static void Store(s16* p, I v) { *p = (s16)v; }
  static F Sel(bool m, F a, F b) { return m ? a : b; }
  static I Sel(bool m, I a, I b) { return m ? a : b; }
  static F Below(F v, f32 hi) { return v < hi ? v : hi; }
  static F Max(F a, F b) { return a > b ? a : b; }
  static I ToInt(F v) { return (s32)v; }
  static F ToFloat(I v) { return (f32)v; }
  typedef GXPlane Plane;
  static const GXPlane& Prep(const GXPlane& p) { return p; }
  static F At(const GXPlane& p, F x, F y) { return p.At(x, y); }
  static I Iota() { return 0; }
  static f32 Lane(F v, int) { return v; }
};

// Depth of the batch's pixels [begin, end), as the 24-bit value the pixel
// format keeps. Lanes may run on past end, into pixels a later call fills.
template <int N>
void Depths(const GXRasterState& rs, const GXPlane& plane, GXPixelBatch* b, u32 begin, u32 end) {
  using L = Lanes<N>;
  using F = typename L::F;
  using I = typename L::I;
  I mask = L::SplatI(rs.pixelFmt == GX_PF_RGB565_Z16 ? 0xFFFF00 : 0xFFFFFF);
  const typename L::Plane pz = L::Prep(plane);  // a local copy: the batch's stores cannot alias it
  for (u32 i = begin; i < end; i += N) {
    F fx = L::ToFloat(L::LoadI(&b->x[i])) + 0.5f, fy = L::ToFloat(L::LoadI(&b->y[i])) + 0.5f;
    F z = L::At(pz, fx, fy);
    // 0 unless 0 < z < 1 (NaN too), so that the conversion stays in range.
    F zc = L::Sel((z > 0.0f) & (z < 1.0f), z, L::Splat(0.0f));
    I d = L::ToInt(zc * 16777215.0f + 0.5f) & mask;
    L::Store(&b->depth[i], z);
    L::Store(&b->z24[i], L::Sel(z >= 1.0f, L::SplatI(0xFFFFFF), d));
  }
}

// Colours, texture coordinates and their LOD of the batch's pixels [begin,
// end), of triangle t: those the TEV reads (the others stay unset). Lanes may
// run on past end, into pixels a later call fills. With rho, each LOD is left
// there as the rho it comes from (GX_TexLods makes the LODs of a batch at
// once); without, it is 0.5 log2f(rho).
template <int N>
void Attributes(const GXRasterState& rs, const GXTevPlan& plan, const GXQueuedTri& t, GXPixelBatch* b, u32 begin,
                u32 end, f32 (*rho)[GX_BATCH_ROOM]) {
  using L = Lanes<N>;
  using F = typename L::F;
  u32 numChans = std::min<u32>(rs.numChans, 2), numCoords = std::min<u32>(rs.numCoords, 8);
  // Each plane is read into locals before the loop that uses it: the
  // batch's stores could alias the queued triangle.
  const typename L::Plane pw = L::Prep(t.Planes()[0]);
  const GXPlane* pa = t.Planes() + 1;  // indexed by attribute
  // The pixels' centres and 1 / w once; then each attribute over the whole
  // batch, its plane's constants in registers.
  alignas(16) f32 xs[GX_BATCH_ROOM], ys[GX_BATCH_ROOM], ws[GX_BATCH_ROOM];
  for (u32 i = begin; i < end; i += N) {
    F fx = L::ToFloat(L::LoadI(&b->x[i])) + 0.5f, fy = L::ToFloat(L::LoadI(&b->y[i])) + 0.5f;
    L::Store(&xs[i], fx);
    L::Store(&ys[i], fy);
    L::Store(&ws[i], 1.0f / L::At(pw, fx, fy));
  }
  for (u32 c = 0; c < numChans; c++) {
    if (!(plan.chansRead & (1u << c))) continue;
    for (u32 k = 0; k < 4; k++) {
      const typename L::Plane p = L::Prep(pa[GX_ATTR_COL + 4 * c + k]);
      s16* out = b->col[c][k];
      for (u32 i = begin; i < end; i += N) {
        F v = L::At(p, L::Load(&xs[i]), L::Load(&ys[i])) * L::Load(&ws[i]) * 255.0f;
        // Clamped to [0, 255] first (NaN to 0): 255.5 still truncates to 255.
        v = L::Below(L::Max(v, L::Splat(0.0f)), 255.0f);
        L::Store(&out[i], L::ToInt(v + 0.5f));
      }
    }
  }
  for (u32 tc = 0; tc < numCoords; tc++) {
    if (!(plan.coordsRead & (1u << tc))) continue;
    u32 a = GX_ATTR_TEX + 3 * tc;
    const typename L::Plane ps = L::Prep(pa[a]), pt = L::Prep(pa[a + 1]), pq = L::Prep(pa[a + 2]);
    F ls = L::Splat(rs.lodScale[tc][0]), lt = L::Splat(rs.lodScale[tc][1]);
    f32 lastR = -1.0f, lastLod = -16.0f;  // neighbours often share rho (always, without perspective)
    for (u32 i = begin; i < end; i += N) {
      F fx = L::Load(&xs[i]), fy = L::Load(&ys[i]);
      F S = L::At(ps, fx, fy), T = L::At(pt, fx, fy), Q = L::At(pq, fx, fy);
      Q = L::Sel(Q == 0.0f, L::Splat(1e-20f), Q);
      F iq = 1.0f / Q;
      L::Store(&b->tc[tc][0][i], S * iq);
      L::Store(&b->tc[tc][1][i], T * iq);
      if (!rs.needLod[tc]) {
        L::Store(&b->lod[tc][i], L::Splat(0.0f));
        continue;
      }
      F iq2 = iq * iq;
      F dsdx = (ps.dx * Q - S * pq.dx) * iq2 * ls;
      F dtdx = (pt.dx * Q - T * pq.dx) * iq2 * lt;
      F dsdy = (ps.dy * Q - S * pq.dy) * iq2 * ls;
      F dtdy = (pt.dy * Q - T * pq.dy) * iq2 * lt;
      F rx = dsdx * dsdx + dtdx * dtdx, ry = dsdy * dsdy + dtdy * dtdy;
      F r = L::Max(ry, rx);  // rx < ry ? ry : rx, NaN included
      if (rho) {
        L::Store(&rho[tc][i], r);
        continue;
      }
      for (int k = 0; k < N && i + k < end; k++) {
        f32 rk = L::Lane(r, k);
        if (rk != lastR) lastR = rk, lastLod = rk > 0.0f ? 0.5f * log2f(rk) : -16.0f;
        b->lod[tc][i + k] = lastLod;
      }
    }
  }
}

// Fog density of the batch's pixels in 1/256 (0..256), from their depth.
template <int N>
void FogFactors(const GXRasterState& rs, GXPixelBatch* b) {
  using L = Lanes<N>;
  using F = typename L::F;
  u32 type = rs.fogType;
  f32 n = rs.fogNear, fa = rs.fogFar, start = rs.fogStart, range = rs.fogEnd - rs.fogStart;
  for (u32 i = 0; i < b->n; i += N) {
    F depth = L::Load(&b->depth[i]), ze;
    if (type >= GX_FOG_ORTHO_LIN) {
      ze = n + depth * (fa - n);
    } else {
      F den = fa - depth * (fa - n);
      ze = L::Sel((den > 1e-12f) | (den < -1e-12f), (n * fa) / den, L::Splat(1e30f));
    }
    F x;
    if (range != 0.0f)
      x = (ze - start) / range;
    else
      x = L::Sel(ze >= start, L::Splat(1.0f), L::Splat(0.0f));
    x = L::Sel(x > 0.0f, x, L::Splat(0.0f));  // NaN to 0
    x = L::Sel(x < 1.0f, x, L::Splat(1.0f));
    F f = x;
    if ((type & 7) >= 4) {
      for (int k = 0; k < N; k++) {
        f32 v = L::Lane(x, k), d;
        switch (type & 7) {
          case 4: d = 1.0f - exp2f(-8.0f * v); break;
          case 5: d = 1.0f - exp2f(-8.0f * v * v); break;
          case 6: d = exp2f(-8.0f * (1.0f - v)); break;
          default: d = exp2f(-8.0f * (1.0f - v) * (1.0f - v)); break;
        }
        b->fogK[i + k] = (s32)(d * 256.0f + 0.5f);
      }
    } else {
      L::Store(&b->fogK[i], L::ToInt(f * 256.0f + 0.5f));
    }
  }
}

}  // namespace

namespace {

// Narrows [lo, hi] to the pixels of the row where e + step * k >= 0, k
// counted from x0 (x0 + width the row's last pixel); inv = 1 / step. The
// quotient in double is within a step or two of the exact one (edge values
// stay below 2^53); the integer checks then settle it.
[[gnu::always_inline]] inline void CutSpan(s64 e, s64 step, f64 inv, s32 x0, s64 width, s32& lo, s32& hi) {
  if (e >= 0 && e + step * width >= 0) return;  // the edge keeps all of it
  if (step > 0) {                               // from the first x where e >= 0
    s64 k = (s64)((f64)-e * inv);
    while (e + step * k < 0) k++;
    while (k > 0 && e + step * (k - 1) >= 0) k--;
    lo = std::max(lo, x0 + (s32)std::min(k, width + 1));
  } else if (step < 0 && e >= 0) {  // up to the last x where e >= 0
    s64 k = (s64)((f64)e * -inv);
    while (k > 0 && e + step * k < 0) k--;
    while (e + step * (k + 1) >= 0) k++;
    hi = std::min(hi, x0 + (s32)std::min(k, width));
  } else {
    hi = std::min(hi, x0 - 1);
  }
}

}  // namespace

void GX_EdgeSpan(s64 e, s64 step, f64 inv, s32* lo, s32* hi) {
  s32 x0 = *lo, a = *lo, b = *hi;
  CutSpan(e, step, inv, x0, (s64)*hi - *lo, a, b);
  *lo = a, *hi = b;
}

namespace {

// Shades the batch's pixels, triangle by triangle for what is interpolated
// and all at once for the rest: the pixels of triangle k (tris[k]) lie from
// start[k] to start[k + 1], which the early depth test may move.
template <int N>
void ShadeBatch(const GXRasterState& rs, const GXTevPlan& plan, const GXQueuedTri* const* tris, u8* start,
                u32 numTris, GXPixelBatch* b) {
  auto pad = [b] {  // lanes past n read plain values
    for (u32 k = b->n; k < ((b->n + 7) & ~7u) + N; k++) b->x[k] = 0, b->y[k] = 0, b->depth[k] = 0.0f, b->z24[k] = 0;
  };
  pad();
  start[numTris] = (u8)b->n;
  for (u32 k = 0; k < numTris; k++) Depths<N>(rs, tris[k]->Planes()[1 + GX_ATTR_Z], b, start[k], start[k + 1]);
  u32 before = b->n;
  GX_EarlyDepthBatch(rs, b);
  if (!b->n) return;
  if (b->n != before) {
    for (u32 k = 0, i = 0; k <= numTris; k++) {
      while (i < b->n && b->tri[i] < k) i++;
      start[k] = (u8)i;
    }
    pad();
  }
  // The one-lane path, which checks the others, takes log2f for every LOD.
  alignas(16) f32 rho[8][GX_BATCH_ROOM];
  for (u32 k = 0; k < numTris; k++)
    if (start[k] < start[k + 1]) Attributes<N>(rs, plan, *tris[k], b, start[k], start[k + 1], N > 1 ? rho : nullptr);
  u32 n = b->n, n8 = (n + 7) & ~7u;
  if (N > 1)
    for (u32 tc = 0; tc < std::min<u32>(rs.numCoords, 8); tc++)
      if (rs.needLod[tc] && (plan.coordsRead & (1u << tc))) GX_TexLods(rs, tc, rho[tc], n, b->lod[tc]);
  // Past n up to eight pixels the TEV reads colour zero, and sampling reads
  // the last pixel again (so that its group keeps to one level).
  for (u32 c = 0; c < 2; c++)
    for (u32 k = 0; k < 4; k++)
      for (u32 i = n; i < n8; i++) b->col[c][k][i] = 0;
  for (u32 tc = 0; tc < std::min<u32>(rs.numCoords, 8); tc++) {
    if (!(plan.coordsRead & (1u << tc))) continue;
    for (u32 i = n; i < n8; i++)
      b->tc[tc][0][i] = b->tc[tc][0][n - 1], b->tc[tc][1][i] = b->tc[tc][1][n - 1], b->lod[tc][i] = b->lod[tc][n - 1];
  }
  if (rs.fogType != GX_FOG_NONE) FogFactors<N>(rs, b);
  GX_ShadeBatch(rs, plan, *b, N > 1);
}

// The covered pixels of t in [minX, maxX] x [minY, maxY] (at most
// GX_TILE_SIZE square), row by row: row(y, lo, hi) for each row's non-empty
// span.
template <class Row>
[[gnu::always_inline]] inline void Spans(const GXQueuedTri& t, s32 minX, s32 minY, s32 maxX, s32 maxY,
                                         const Row& row) {
  s64 e[3], step[3], stepY[3], width = (s64)maxX - minX;
  // reach: the largest edge value the vectors below meet (their last group
  // of eight columns runs up to eight past the box, their rows one past it).
  s64 reach = 0;
  for (u32 i = 0; i < 3; i++) {
    step[i] = t.stepX[i], stepY[i] = t.stepY[i];
    e[i] = t.edgeC[i] + t.stepX[i] * minX + t.stepY[i] * minY;
    s64 r = std::abs(e[i]) + (s64)(GX_TILE_SIZE + 8) * std::abs(step[i]) + (s64)GX_TILE_SIZE * std::abs(stepY[i]);
    reach = std::max(reach, r);
  }
  if (reach < ((s64)1 << 31)) {
    // Every value fits 32 bits: each row's pixels tested eight columns at a
    // time, E >= 0 for all three edges where the sign of their OR is clear.
    // A row of a triangle is one span. Eight columns of every row first, so
    // that the edge values stay in registers.
    u64 in[GX_TILE_SIZE];
    const S32x4 d0 = S32x4{} + (s32)stepY[0], d1 = S32x4{} + (s32)stepY[1], d2 = S32x4{} + (s32)stepY[2];
    auto first = [&](u32 i) {  // columns 0 to 3
      s32 sx = (s32)step[i], v = (s32)e[i];
      return S32x4{v, v + sx, v + 2 * sx, v + 3 * sx};
    };
    S32x4 a0 = first(0), a1 = first(1), a2 = first(2);
    for (s32 col = 0; col <= width; col += 8) {
      S32x4 b0 = a0 + 4 * (s32)step[0], b1 = a1 + 4 * (s32)step[1], b2 = a2 + 4 * (s32)step[2];  // the next four
      u64 keep = (2ull << std::min<s64>(width - col, 7)) - 1;
      S32x4 r0 = a0, r1 = a1, r2 = a2;
      for (s32 y = 0; y <= maxY - minY; y++) {
        u64 m = (~(u64)(GX_SignBits4(r0 | r1 | r2) | GX_SignBits4(b0 | b1 | b2) << 4) & keep) << col;
        in[y] = col ? in[y] | m : m;
        r0 += d0, r1 += d1, r2 += d2, b0 += d0, b1 += d1, b2 += d2;
      }
      a0 += 8 * (s32)step[0], a1 += 8 * (s32)step[1], a2 += 8 * (s32)step[2];
    }
    for (s32 y = minY; y <= maxY; y++) {
      u64 m = in[y - minY];
      if (m) row(y, minX + __builtin_ctzll(m), minX + 63 - __builtin_clzll(m));
    }
    return;
  }
  f64 inv[3];
  for (u32 i = 0; i < 3; i++) inv[i] = step[i] ? 1.0 / (f64)step[i] : 0.0;
  for (s32 y = minY; y <= maxY; y++) {
    s32 lo = minX, hi = maxX;
    for (u32 i = 0; i < 3 && lo <= hi; i++) CutSpan(e[i], step[i], inv[i], minX, width, lo, hi);
    for (u32 i = 0; i < 3; i++) e[i] += stepY[i];
    if (lo <= hi) row(y, lo, hi);
  }
}

}  // namespace

void GX_HostSetPixelLanes(bool many) { gOneLane = !many; }

GXTileRaster::GXTileRaster(s32 x0, s32 y0, s32 x1, s32 y1) : x0_(x0), y0_(y0), x1_(x1), y1_(y1), oneLane_(gOneLane) {
  b_.n = 0;
  memset(used_, 0, sizeof(used_));
  // The tile's depths and colours on their way into the cache while the
  // first triangles are found (their rows are far apart in memory).
  for (s32 y = y0; y <= y1; y++) {
    const u32* d = gGX.efbDepth.data() + (u32)y * GX_EFB_WIDTH;
    const u32* c = gGX.efbColor.data() + (u32)y * GX_EFB_WIDTH;
    for (s32 x = x0; x <= x1; x += 16) __builtin_prefetch(d + x), __builtin_prefetch(c + x);
  }
}

void GXTileRaster::Add(const GXRasterState& rs, const GXQueuedTri& t) {
  s32 minX = std::max(x0_, t.minX), minY = std::max(y0_, t.minY);
  s32 maxX = std::min(x1_, t.maxX), maxY = std::min(y1_, t.maxY);
  if (minX > maxX || minY > maxY) return;
  if (&rs != rs_) {
    if (b_.n) Flush();
    rs_ = &rs, plan_ = &GX_TevPlanFor(rs);
  }
  Spans(t, minX, minY, maxX, maxY, [&](s32 y, s32 lo, s32 hi) __attribute__((always_inline)) {
    u64 bits = ((2ull << (hi - lo)) - 1) << (lo - x0_);  // 2 << 63 is 0: all bits
    u64& used = used_[y - y0_];
    if (used & bits) Flush();  // a pixel the batch holds: shade that first
    used |= bits;
    for (s32 x = lo; x <= hi;) {
      if (!numTris_ || tris_[numTris_ - 1] != &t) start_[numTris_] = (u8)b_.n, tris_[numTris_++] = &t;
      u32 n = b_.n, count = std::min<u32>((u32)(hi - x) + 1, GX_BATCH_MAX - n);
      // Eight at a time: the batch has room past its end.
      S32x4 xs = (S32x4{} + x) + S32x4{0, 1, 2, 3}, ys = S32x4{} + y;
      u64 tri = 0x0101010101010101ull * (u8)(numTris_ - 1);
      for (u32 k = 0; k < count; k += 8) {
        memcpy(&b_.x[n + k], &xs, sizeof(xs));
        xs += 4;
        memcpy(&b_.x[n + k + 4], &xs, sizeof(xs));
        xs += 4;
        memcpy(&b_.y[n + k], &ys, sizeof(ys));
        memcpy(&b_.y[n + k + 4], &ys, sizeof(ys));
        memcpy(&b_.tri[n + k], &tri, sizeof(tri));
      }
      b_.n = n + count, x += (s32)count;
      if (b_.n == GX_BATCH_MAX) {
        Flush();
        used_[y - y0_] = bits;  // the rest of this row follows in the next batch
      }
    }
  });
  if (oneLane_ && b_.n) Flush();  // the checking path shades each triangle alone
}

void GXTileRaster::Finish() {
  if (b_.n) Flush();
}

void GXTileRaster::Flush() {
  if (oneLane_)
    ShadeBatch<1>(*rs_, *plan_, tris_, start_, numTris_, &b_);
  else
    ShadeBatch<4>(*rs_, *plan_, tris_, start_, numTris_, &b_);
  b_.n = 0, numTris_ = 0;
  memset(used_, 0, sizeof(used_));
}
