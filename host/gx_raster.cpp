// GX rasteriser: primitive assembly, clipping in clip space, culling, the
// viewport transform and scan conversion of triangles, lines (as quads of the
// line width) and points (as squares). Vertices snap to 1/16 pixel; coverage
// uses integer edge functions at pixel centres with the top-left rule, so
// triangles that share an edge never both cover a pixel. Attributes are
// interpolated perspective-correctly; depth linearly in screen space.
// Set-up queues each triangle for the tiled back end (gx_queue.cpp). It reads
// a draw's own record (DrawSetup), never gGX, so it runs wherever the queue
// wants it: on the main thread with one thread, in batches on the raster
// workers for a large draw, and for a run of small draws, whose vertices stay
// put until the run is set up, in batches of whole draws at the next large
// draw or flush; gx_tile.cpp shades the triangles.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "host/gx_local.h"
#include "host/gx_math.h"

namespace {

// What set-up reads of a draw, taken from gGX when the draw comes.
struct DrawSetup {
  u32 numAttrs;  // attributes carried
  u32 state;     // its queued state: kStateLater until its first visible triangle, or GX_STATE_CURRENT
  bool clipOn;   // clipped to the frustum, else only to the guard band and the near plane
  u32 cull;
  f32 vp[6];
  f32 zScale, zOffset;
  s32 sx0, sy0, sx1, sy1;  // the scissor box in EFB pixels, inclusive
  u8 lineWidth, pointSize;
};
constexpr u32 kStateLater = GX_STATE_CURRENT - 1;

void QueueDrawState(DrawSetup& d);

// ---- Clipping ------------------------------------------------------------------------

// Signed distance of v to clip plane i (inside when >= 0).
f32 PlaneDist(const DrawSetup& d, const GXClipVertex& v, u32 i) {
  f32 w = v.clip[3];
  f32 guard = d.clipOn ? 1.0f : 16.0f;
  switch (i) {
    case 0: return guard * w - v.clip[0];
    case 1: return guard * w + v.clip[0];
    case 2: return guard * w - v.clip[1];
    case 3: return guard * w + v.clip[1];
    case 4: return d.clipOn ? w + v.clip[2] : w - 1e-5f;  // near
    default: return d.clipOn ? -v.clip[2] : 1.0f;         // far
  }
}

// PlaneDist(v, i) >= 0 for every plane (false for NaN), without the switch.
bool Inside(const DrawSetup& d, const GXClipVertex& v) {
  f32 x = v.clip[0], y = v.clip[1], z = v.clip[2], w = v.clip[3];
  if (d.clipOn) return w - x >= 0.0f && w + x >= 0.0f && w - y >= 0.0f && w + y >= 0.0f && w + z >= 0.0f && -z >= 0.0f;
  f32 g = 16.0f * w;
  return g - x >= 0.0f && g + x >= 0.0f && g - y >= 0.0f && g + y >= 0.0f && w - 1e-5f >= 0.0f;
}

void Lerp(const DrawSetup& d, const GXClipVertex& a, const GXClipVertex& b, f32 t, GXClipVertex* out) {
  for (u32 i = 0; i < 4; i++) out->clip[i] = a.clip[i] + (b.clip[i] - a.clip[i]) * t;
  u32 numAttrs = d.numAttrs;  // a local: the stores below could alias the record
  for (u32 i = GX_ATTR_COL; i < numAttrs; i++) out->a[i] = a.a[i] + (b.a[i] - a.a[i]) * t;
}

// Clips a polygon in place against every plane; returns the new count.
u32 ClipPolygon(const DrawSetup& d, GXClipVertex* poly, u32 n, GXClipVertex* scratch) {
  for (u32 p = 0; p < 6 && n >= 3; p++) {
    // A plane with every vertex inside keeps the polygon as it is; one with
    // none inside leaves nothing.
    f32 dist[16];
    u32 inside = 0;
    for (u32 i = 0; i < n; i++) dist[i] = PlaneDist(d, poly[i], p), inside += dist[i] >= 0.0f;
    if (inside == n) continue;
    if (inside == 0) return 0;
    u32 m = 0;
    for (u32 i = 0; i < n; i++) {
      const GXClipVertex& a = poly[i];
      const GXClipVertex& b = poly[(i + 1) % n];
      f32 da = dist[i], db = dist[(i + 1) % n];
      if (da >= 0.0f) scratch[m++] = a;
      if ((da >= 0.0f) != (db >= 0.0f)) Lerp(d, a, b, da / (da - db), &scratch[m++]);
    }
    memcpy(poly, scratch, sizeof(GXClipVertex) * m);
    n = m;
  }
  return n;
}

bool ClipSegment(const DrawSetup& d, GXClipVertex* a, GXClipVertex* b) {
  f32 t0 = 0.0f, t1 = 1.0f;
  for (u32 p = 0; p < 6; p++) {
    f32 da = PlaneDist(d, *a, p), db = PlaneDist(d, *b, p);
    if (da < 0.0f && db < 0.0f) return false;
    if (da < 0.0f)
      t0 = std::max(t0, da / (da - db));
    else if (db < 0.0f)
      t1 = std::min(t1, da / (da - db));
  }
  if (t0 > t1) return false;
  GXClipVertex na = *a, nb = *b;
  if (t0 > 0.0f) Lerp(d, *a, *b, t0, &na);
  if (t1 < 1.0f) Lerp(d, *a, *b, t1, &nb);
  *a = na, *b = nb;
  return true;
}

typedef f32 PlaneF32x4 __attribute__((vector_size(16)));

void ToScreen(const DrawSetup& d, const GXClipVertex& c, GXScreenVertex* s) {
  f32 invW = 1.0f / c.clip[3];
  const f32* vp = d.vp;
  s->x = vp[0] + vp[2] * 0.5f * (1.0f + c.clip[0] * invW);
  s->y = vp[1] + vp[3] * 0.5f * (1.0f - c.clip[1] * invW);
  s->invW = invW;
  f32 z = vp[5] + (vp[5] - vp[4]) * c.clip[2] * invW;
  s->a[GX_ATTR_Z] = z * d.zScale + d.zOffset;
  u32 numAttrs = d.numAttrs;  // a local: the stores below could alias the record
  u32 i = GX_ATTR_COL;
  for (; i + 4 <= numAttrs; i += 4) {
    PlaneF32x4 v;
    memcpy(&v, c.a + i, sizeof(v));
    v *= invW;
    memcpy(s->a + i, &v, sizeof(v));
  }
  for (; i < numAttrs; i++) s->a[i] = c.a[i] * invW;
  // Snap to the rasteriser's 1/16 pixel grid; keep wild input (huge or NaN)
  // inside a range the integer edge functions can hold.
  s->x = GX_RoundF(GX_MinF(GX_MaxF(s->x, -1e6f), 1e6f) * 16.0f) / 16.0f;
  s->y = GX_RoundF(GX_MinF(GX_MaxF(s->y, -1e6f), 1e6f) * 16.0f) / 16.0f;
}

// ---- Triangle set-up --------------------------------------------------------------

// A triangle's shape as its planes need it: vertex 0, the edges from it to
// vertices 1 and 2, and 1 / twice the area.
struct PlaneShape {
  f32 x0, y0, x1, y1, x2, y2, invArea;
};

// The planes (value = c + dx * x + dy * y) of four values at once, plane k
// through a0[k], a1[k] and a2[k] at the triangle's vertices, stored as four
// GXPlanes; every lane runs the scalar operations in their order, so gives
// the bits a plane made alone would.
[[gnu::always_inline]] inline void MakePlanes4(const PlaneShape& g, const f32* a0, const f32* a1, const f32* a2,
                                               GXPlane* out) {
  PlaneF32x4 f0, f1, f2;
  memcpy(&f0, a0, sizeof(f0));
  memcpy(&f1, a1, sizeof(f1));
  memcpy(&f2, a2, sizeof(f2));
  PlaneF32x4 dx = ((f1 - f0) * g.y2 - (f2 - f0) * g.y1) * g.invArea;
  PlaneF32x4 dy = ((f2 - f0) * g.x1 - (f1 - f0) * g.x2) * g.invArea;
  PlaneF32x4 c = f0 - dx * g.x0 - dy * g.y0;
#if defined(__SSE2__)
  // Interleave into c0 dx0 dy0 c1 | dx1 dy1 c2 dx2 | dy2 c3 dx3 dy3.
  __m128 vc = (__m128)c, vx = (__m128)dx, vy = (__m128)dy;
  __m128 lo = _mm_unpacklo_ps(vc, vx), hi = _mm_unpackhi_ps(vc, vx);  // c0 dx0 c1 dx1, c2 dx2 c3 dx3
  __m128 r0 = _mm_shuffle_ps(lo, _mm_shuffle_ps(vy, vc, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 1, 0));
  __m128 r1 = _mm_shuffle_ps(_mm_shuffle_ps(vx, vy, _MM_SHUFFLE(1, 1, 1, 1)), hi, _MM_SHUFFLE(1, 0, 2, 0));
  __m128 r2 = _mm_shuffle_ps(_mm_shuffle_ps(vy, vc, _MM_SHUFFLE(3, 3, 2, 2)),
                             _mm_shuffle_ps(vx, vy, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
  f32* o = &out[0].c;
  static_assert(sizeof(GXPlane) == 3 * sizeof(f32), "planes are packed");
  _mm_storeu_ps(o, r0);
  _mm_storeu_ps(o + 4, r1);
  _mm_storeu_ps(o + 8, r2);
#else
  for (u32 k = 0; k < 4; k++) out[k].c = c[k], out[k].dx = dx[k], out[k].dy = dy[k];
#endif
}

// roundf(v * 16) as an integer: at once for a vertex already on the 1/16
// pixel grid (as ToScreen leaves them).
[[gnu::always_inline]] inline s64 SubPixel(f32 v) {
  f32 a = v * 16;
  if (std::fabs(a) < 8388608.0f) {
    s32 i = (s32)a;
    if ((f32)i == a) return i;
  }
  return (s64)GX_RoundF(a);
}

// Queues a triangle whose vertices are clockwise on screen (area > 0).
void RasterTriangle(DrawSetup& d, const GXScreenVertex& v0, const GXScreenVertex& v1, const GXScreenVertex& v2) {
  s64 X[3] = {SubPixel(v0.x), SubPixel(v1.x), SubPixel(v2.x)};
  s64 Y[3] = {SubPixel(v0.y), SubPixel(v1.y), SubPixel(v2.y)};
  s64 area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area <= 0) return;

  // Pixel bounds: scissor, EFB and the triangle's box.
  s32 minX = std::max<s32>({0, d.sx0, (s32)((std::min({X[0], X[1], X[2]})) >> 4)});
  s32 minY = std::max<s32>({0, d.sy0, (s32)((std::min({Y[0], Y[1], Y[2]})) >> 4)});
  s32 maxX = std::min<s32>({(s32)GX_EFB_WIDTH - 1, d.sx1, (s32)((std::max({X[0], X[1], X[2]})) >> 4)});
  s32 maxY = std::min<s32>({(s32)GX_EFB_HEIGHT - 1, d.sy1, (s32)((std::max({Y[0], Y[1], Y[2]})) >> 4)});
  if (minX > maxX || minY > maxY) return;

  if (d.state == kStateLater) QueueDrawState(d);
  u32 numAttrs = d.numAttrs;
  GXQueuedTri* t = GX_QueueAlloc(d.state, 1 + numAttrs);
  t->minX = minX, t->minY = minY, t->maxX = maxX, t->maxY = maxY;
  // Edge i runs from vertex i to vertex i + 1; inside is positive. At the
  // centre of pixel (x, y) it is dx * (16y + 8 - Yi) - dy * (16x + 8 - Xi),
  // less one off the top-left edges.
  auto edge = [&](u32 i, u32 j) {
    s64 dx = X[j] - X[i], dy = Y[j] - Y[i];
    bool topLeft = (dy == 0 && dx > 0) || dy < 0;
    t->edgeC[i] = dx * (8 - Y[i]) - dy * (8 - X[i]) - (topLeft ? 0 : 1);
    t->stepX[i] = -dy * 16;
    t->stepY[i] = dx * 16;
  };
  edge(0, 1), edge(1, 2), edge(2, 0);

  // Locals throughout: the plane stores could alias anything read through a
  // pointer.
  PlaneShape g = {v0.x, v0.y, v1.x - v0.x, v1.y - v0.y, v2.x - v0.x, v2.y - v0.y, 0.0f};
  g.invArea = 1.0f / (g.x1 * g.y2 - g.x2 * g.y1);
  // Plane p interpolates value p of the screen vertex from invW on: 1/w,
  // depth, then the attributes.
  GXPlane* planes = const_cast<GXPlane*>(t->Planes());
  static_assert(offsetof(GXScreenVertex, a) == offsetof(GXScreenVertex, invW) + sizeof(f32), "1/w, then a");
  auto values = [](const GXScreenVertex& v) {
    return reinterpret_cast<const f32*>(reinterpret_cast<const u8*>(&v) + offsetof(GXScreenVertex, invW));
  };
  const f32 *f0 = values(v0), *f1 = values(v1), *f2 = values(v2);
  u32 numPlanes = 1 + numAttrs, p = 0;
  for (; p + 4 <= numPlanes; p += 4) MakePlanes4(g, f0 + p, f1 + p, f2 + p, planes + p);
  if (p < numPlanes) {
    // The last few through a group of four, read from the vertices while
    // four values lie inside them.
    constexpr u32 kValues = 1 + GX_ATTR_MAX;  // from invW to the end
    const f32 *r0 = f0 + p, *r1 = f1 + p, *r2 = f2 + p;
    f32 pad[3][4] = {};
    if (p + 4 > kValues) {
      for (u32 k = 0; p + k < numPlanes; k++) pad[0][k] = r0[k], pad[1][k] = r1[k], pad[2][k] = r2[k];
      r0 = pad[0], r1 = pad[1], r2 = pad[2];
    }
    GXPlane tail[4];
    MakePlanes4(g, r0, r1, r2, tail);
    u32 rest = numPlanes - p;  // 1 to 3
    planes[p] = tail[0];
    if (rest > 1) planes[p + 1] = tail[1];
    if (rest > 2) planes[p + 2] = tail[2];
  }
  GX_QueueCommit(t);
}

// Culls an unclipped triangle by winding, then rasterises it.
void Unclipped(DrawSetup& d, const GXScreenVertex& s0, const GXScreenVertex& s1, const GXScreenVertex& s2) {
  f32 area = (s1.x - s0.x) * (s2.y - s0.y) - (s2.x - s0.x) * (s1.y - s0.y);
  if (area == 0.0f) return;
  bool front = area > 0.0f;
  if (d.cull == GX_CULL_ALL || (front && d.cull == GX_CULL_FRONT) || (!front && d.cull == GX_CULL_BACK)) return;
  if (front)
    RasterTriangle(d, s0, s1, s2);
  else
    RasterTriangle(d, s0, s2, s1);
}

// Culls by winding, then rasterises.
void Triangle(DrawSetup& d, const GXClipVertex& a, const GXClipVertex& b, const GXClipVertex& c) {
  GXClipVertex poly[16], scratch[16];
  GXScreenVertex s[16];
  if (Inside(d, a) && Inside(d, b) && Inside(d, c)) {  // the common case: no clipping, no copies
    ToScreen(d, a, &s[0]), ToScreen(d, b, &s[1]), ToScreen(d, c, &s[2]);
    return Unclipped(d, s[0], s[1], s[2]);
  }
  poly[0] = a, poly[1] = b, poly[2] = c;
  u32 n = ClipPolygon(d, poly, 3, scratch);
  if (n < 3) return;
  for (u32 i = 0; i < n; i++) ToScreen(d, poly[i], &s[i]);
  // Winding from the whole polygon (clipping keeps it).
  f32 area = 0.0f;
  for (u32 i = 1; i + 1 < n; i++)
    area += (s[i].x - s[0].x) * (s[i + 1].y - s[0].y) - (s[i + 1].x - s[0].x) * (s[i].y - s[0].y);
  if (area == 0.0f) return;
  bool front = area > 0.0f;
  if (d.cull == GX_CULL_ALL || (front && d.cull == GX_CULL_FRONT) || (!front && d.cull == GX_CULL_BACK)) return;
  for (u32 i = 1; i + 1 < n; i++) {
    if (front)
      RasterTriangle(d, s[0], s[i], s[i + 1]);
    else
      RasterTriangle(d, s[0], s[i + 1], s[i]);
  }
}

// The screen vertices of a draw's vertices that lie inside every clip plane,
// by slot, as set-up meets them: a vertex of an indexed mesh serves several
// triangles and is projected once. Direct-mapped; per set-up call.
struct ScreenCache {
  static constexpr u32 kSize = 512;
  u32 key[kSize];  // slot + 1, 0 for none
  bool inside[kSize];
  GXScreenVertex s[kSize];
  ScreenCache() { memset(key, 0, sizeof(key)); }
  // The entry of slot, filled.
  u32 Get(const DrawSetup& d, const GXClipVertex* v, u32 slot) {
    u32 e = slot & (kSize - 1);
    if (key[e] != slot + 1) {
      key[e] = slot + 1;
      inside[e] = Inside(d, v[slot]);
      if (inside[e]) ToScreen(d, v[slot], &s[e]);
    }
    return e;
  }
};

// Triangle of v[i0], v[i1], v[i2], through the cache when their entries
// differ.
void CachedTriangle(DrawSetup& d, ScreenCache& c, const GXClipVertex* v, u32 i0, u32 i1, u32 i2) {
  constexpr u32 m = ScreenCache::kSize - 1;
  u32 e0 = i0 & m, e1 = i1 & m, e2 = i2 & m;
  if ((e0 == e1 && i0 != i1) || (e0 == e2 && i0 != i2) || (e1 == e2 && i1 != i2))
    return Triangle(d, v[i0], v[i1], v[i2]);
  c.Get(d, v, i0), c.Get(d, v, i1), c.Get(d, v, i2);
  if (c.inside[e0] && c.inside[e1] && c.inside[e2]) return Unclipped(d, c.s[e0], c.s[e1], c.s[e2]);
  Triangle(d, v[i0], v[i1], v[i2]);
}

// A screen-aligned quad around the segment or point, drawn as two triangles.
void Quad(DrawSetup& d, const GXScreenVertex& a0, const GXScreenVertex& a1, const GXScreenVertex& b0,
          const GXScreenVertex& b1) {
  const GXScreenVertex* t[2][3] = {{&a0, &b0, &b1}, {&a0, &b1, &a1}};
  for (auto& tri : t) {
    f32 area = (tri[1]->x - tri[0]->x) * (tri[2]->y - tri[0]->y) - (tri[2]->x - tri[0]->x) * (tri[1]->y - tri[0]->y);
    if (area > 0.0f)
      RasterTriangle(d, *tri[0], *tri[1], *tri[2]);
    else
      RasterTriangle(d, *tri[0], *tri[2], *tri[1]);
  }
}

void Line(DrawSetup& d, GXClipVertex a, GXClipVertex b) {
  if (!ClipSegment(d, &a, &b)) return;
  GXScreenVertex sa, sb;
  ToScreen(d, a, &sa);
  ToScreen(d, b, &sb);
  f32 half = d.lineWidth / 12.0f;
  bool xMajor = fabsf(sb.x - sa.x) >= fabsf(sb.y - sa.y);
  f32 ox = xMajor ? 0.0f : half, oy = xMajor ? half : 0.0f;
  GXScreenVertex a0 = sa, a1 = sa, b0 = sb, b1 = sb;
  a0.x -= ox, a0.y -= oy, a1.x += ox, a1.y += oy;
  b0.x -= ox, b0.y -= oy, b1.x += ox, b1.y += oy;
  Quad(d, a0, a1, b0, b1);
}

void Point(DrawSetup& d, const GXClipVertex& p) {
  for (u32 i = 0; i < 6; i++)
    if (PlaneDist(d, p, i) < 0.0f) return;
  GXScreenVertex s;
  ToScreen(d, p, &s);
  f32 half = d.pointSize / 12.0f;
  GXScreenVertex a0 = s, a1 = s, b0 = s, b1 = s;
  a0.x -= half, a0.y -= half;
  a1.x -= half, a1.y += half;
  b0.x += half, b0.y -= half;
  b1.x += half, b1.y += half;
  Quad(d, a0, a1, b0, b1);
}

// The draw's per-pixel state, with the LOD scale of each coordinate a
// mipmapped or min/mag-filtered map reads.
void SnapshotState(u32 numAttrs, GXRasterState* rs) {
  memset(static_cast<void*>(rs), 0, sizeof(*rs));  // padding too: states compare by bytes
  const GXState& g = gGX;
  static_cast<GXPixelRegs&>(*rs) = g;
  for (u32 i = 0; i < 8; i++) {
    const GXTexMapState& m = g.maps[i];
    GXRasterMap& r = rs->maps[i];
    if (!m.loaded) continue;
    memcpy(&r.obj, &m.obj, sizeof(m.obj));
    r.tex = m.tex.get();
    r.width = m.obj.width, r.height = m.obj.height;
  }
  rs->numCoords = (numAttrs - GX_ATTR_TEX) / 3;
  for (u32 i = 0; i < g.numStages; i++) {
    const GXTevStageDesc& st = g.stages[i];
    if (st.coord >= rs->numCoords || st.map >= 8 || rs->needLod[st.coord]) continue;
    if (!GX_MapNeedsLod(st.map)) continue;
    u32 w, h;
    GX_MapSize(st.map, &w, &h);
    rs->needLod[st.coord] = true;
    rs->lodScale[st.coord][0] = (f32)w;
    rs->lodScale[st.coord][1] = (f32)h;
  }
}

// Queues the state of the draw being set up on the main thread; its
// triangles then take the queue's current state, which a flush part way
// through the draw renumbers.
void QueueDrawState(DrawSetup& d) {
  GXRasterState rs;
  SnapshotState(d.numAttrs, &rs);
  GX_QueueState(rs);
  d.state = GX_STATE_CURRENT;
}

}  // namespace

namespace {

// Primitives of a draw of n vertices.
u32 PrimitiveCount(u32 prim, u32 n) {
  switch (prim) {
    case GX_QUADS: return n / 4;
    case GX_TRIANGLES: return n / 3;
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN: return n > 2 ? n - 2 : 0;
    case GX_LINES: return n / 2;
    case GX_LINESTRIP: return n > 1 ? n - 1 : 0;
    case GX_POINTS: return n;
    default: return 0;
  }
}

struct Assembly {
  u32 prim;
  const GXClipVertex* v;
  const u32* slot;
  u32 numPrims;
};

// Sets up primitives [first, last) of the draw.
void Assemble(DrawSetup& d, const Assembly& a, u32 first, u32 last) {
  auto V = [&](u32 i) -> const GXClipVertex& { return a.v[a.slot[i]]; };
  const u32* slot = a.slot;
  ScreenCache c;
  auto T = [&](u32 i0, u32 i1, u32 i2) { CachedTriangle(d, c, a.v, slot[i0], slot[i1], slot[i2]); };
  switch (a.prim) {
    case GX_QUADS:
      for (u32 k = first; k < last; k++) T(4 * k, 4 * k + 1, 4 * k + 2), T(4 * k, 4 * k + 2, 4 * k + 3);
      break;
    case GX_TRIANGLES:
      for (u32 k = first; k < last; k++) T(3 * k, 3 * k + 1, 3 * k + 2);
      break;
    case GX_TRIANGLESTRIP:
      for (u32 k = first; k < last; k++) {
        if (k & 1)
          T(k + 1, k, k + 2);
        else
          T(k, k + 1, k + 2);
      }
      break;
    case GX_TRIANGLEFAN:
      for (u32 k = first; k < last; k++) T(0, k + 1, k + 2);
      break;
    case GX_LINES:
      for (u32 k = first; k < last; k++) Line(d, V(2 * k), V(2 * k + 1));
      break;
    case GX_LINESTRIP:
      for (u32 k = first; k < last; k++) Line(d, V(k), V(k + 1));
      break;
    case GX_POINTS:
      for (u32 k = first; k < last; k++) Point(d, V(k));
      break;
    default: break;
  }
}

// True when every vertex lies outside one clip plane, so that no primitive
// can cover a pixel: such a draw queues nothing, not even its state.
bool AllOutside(const DrawSetup& d, const GXClipVertex* v, const u32* slot, u32 n) {
  for (u32 p = 0; p < 6; p++) {
    u32 i = 0;
    while (i < n && PlaneDist(d, v[slot[i]], p) < 0.0f) i++;
    if (i == n) return true;
  }
  return false;
}

DrawSetup TakeSetup() {
  const GXState& g = gGX;
  DrawSetup d = {};
  d.numAttrs = GX_ATTR_TEX + 3 * std::min<u32>(g.numTexGens, 8);
  d.state = kStateLater;
  d.clipOn = g.clip == GX_CLIP_ENABLE;
  d.cull = g.cull;
  memcpy(d.vp, g.vp, sizeof(d.vp));
  d.zScale = g.zScale, d.zOffset = g.zOffset;
  d.sx0 = (s32)g.scissor[0] - g.scissorOffset[0];
  d.sy0 = (s32)g.scissor[1] - g.scissorOffset[1];
  d.sx1 = d.sx0 + (s32)g.scissor[2] - 1;
  d.sy1 = d.sy0 + (s32)g.scissor[3] - 1;
  d.lineWidth = g.lineWidth, d.pointSize = g.pointSize;
  return d;
}

// Draws of at least this many primitives are set up in parallel batches of
// their own; smaller ones join the run.
constexpr u32 kParallelPrims = 2048;
constexpr u32 kBatchPrims = 512;

// ---- Large draws -------------------------------------------------------------------

struct LargeDraw {
  Assembly a;
  DrawSetup d;
  u32 perBatch;
};

void SetUpLargeBatch(void* ctx, u32 batch) {
  const LargeDraw& l = *static_cast<const LargeDraw*>(ctx);
  DrawSetup d = l.d;  // each batch its own (set-up takes it writable)
  u32 first = batch * l.perBatch;
  Assemble(d, l.a, first, std::min(l.a.numPrims, first + l.perBatch));
}

// ---- The run of small draws ----------------------------------------------------------

// A small draw's set-up waits in the run until a large draw, a flush or the
// run's bounds: its state is queued when it comes, its vertices and slots lie
// in the run's arenas from off (the vertex path writes each draw into fresh
// room there). The run is then set up in batches of whole draws, in order.
struct RunDraw {
  u32 prim, n, numPrims, off;
  DrawSetup d;
};
// The run is set up once its vertices pass this (about 10 MB) or it holds
// kRunDraws draws.
constexpr u32 kRunVertices = 1u << 16;
constexpr u32 kRunDraws = 4096;

// Plain counts first: the queue flushes during static start-up, and a flush
// sets up the run.
u32 gRunSize = 0;   // draws waiting
u32 gRunUsed = 0;   // arena entries their vertices take
u32 gRunPrims = 0;  // their primitives
GXVec<RunDraw> gRun;
GXVec<GXClipVertex> gRunVerts;
GXVec<u32> gRunSlots;
GXVec<u32> gRunBatches;  // first draw of each batch, then the run's end

void SetUpRunBatch(void*, u32 batch) {
  for (u32 i = gRunBatches[batch]; i < gRunBatches[batch + 1]; i++) {
    const RunDraw& r = gRun[i];
    DrawSetup d = r.d;
    Assembly a = {r.prim, gRunVerts.data() + r.off, gRunSlots.data() + r.off, r.numPrims};
    Assemble(d, a, 0, r.numPrims);
  }
}

void JoinRun(const DrawSetup& setup, u32 prim, const GXClipVertex* v, u32 n, u32 numPrims) {
  DrawSetup d = setup;
  GXRasterState rs;
  SnapshotState(d.numAttrs, &rs);
  d.state = GX_QueueState(rs);  // may flush, setting up the run so far
  u32 off = (u32)(v - gRunVerts.data());
  gRun.push_back({prim, n, numPrims, off, d});
  gRunSize++;
  gRunUsed = off + n;
  gRunPrims += numPrims;
  if (gRunSize >= kRunDraws) GX_SetUpDeferredDraws();
}

}  // namespace

void GX_DrawRoom(u32 n, GXClipVertex** v, u32** slot) {
  if (gRunSize && gRunUsed + n > kRunVertices) GX_SetUpDeferredDraws();
  if (gRunUsed + n > gRunVerts.size()) {
    gRunVerts.resize(gRunUsed + n);
    gRunSlots.resize(gRunUsed + n);
  }
  *v = gRunVerts.data() + gRunUsed;
  *slot = gRunSlots.data() + gRunUsed;
}

void GX_SetUpDeferredDraws() {
  if (!gRunSize) return;
  // Whole draws of about kBatchPrims primitives a batch, at most
  // GX_MAX_SETUP_BATCHES batches.
  u32 target = std::max(kBatchPrims, (gRunPrims + GX_MAX_SETUP_BATCHES - 2) / (GX_MAX_SETUP_BATCHES - 1));
  gRunBatches.clear();
  u32 prims = target;
  for (u32 i = 0; i < gRunSize; i++) {
    if (prims >= target) gRunBatches.push_back(i), prims = 0;
    prims += gRun[i].numPrims;
  }
  gRunBatches.push_back(gRunSize);
  u32 batches = (u32)gRunBatches.size() - 1;
  gRunSize = 0;  // a flush the queue makes after the batches finds the run empty
  GX_QueueParallel(batches, SetUpRunBatch, nullptr);
  gRun.clear();
  gRunUsed = 0, gRunPrims = 0;
}

void GX_DrawPrimitive(u32 prim, const GXClipVertex* v, const u32* slot, u32 n) {
  DrawSetup d = TakeSetup();
  GX_PrepareTextures();
  Assembly a = {prim, v, slot, PrimitiveCount(prim, n)};
  if (a.numPrims == 0 || AllOutside(d, v, slot, n)) return;
  u32 threads = GX_RasterThreads();
  if (threads == 1) {
    Assemble(d, a, 0, a.numPrims);
    return;
  }
  if (a.numPrims < kParallelPrims) return JoinRun(d, prim, v, n, a.numPrims);
  GX_SetUpDeferredDraws();
  // Enough batches for every thread to take several, no smaller than
  // kBatchPrims: the set-up of one primitive is far from even.
  LargeDraw l = {a, d, 0};
  u32 batches = std::min({(a.numPrims + kBatchPrims - 1) / kBatchPrims, 4 * threads, GX_MAX_SETUP_BATCHES});
  l.perBatch = (a.numPrims + batches - 1) / batches;
  batches = (a.numPrims + l.perBatch - 1) / l.perBatch;
  QueueDrawState(l.d);
  GX_QueueParallel(batches, SetUpLargeBatch, &l);
}
