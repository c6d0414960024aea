// GX rasteriser: coverage and the fill rule, Gouraud shading, depth, culling,
// scissor and viewport, lines and points, clipping, vertices shared between
// triangles.

#include <cmath>
#include <vector>

#include "host/gx_local.h"
#include "tests/host/gx_fixture.h"

namespace {

using GXRaster = GXTest;

const GXColor kRed = {255, 0, 0, 255}, kBlack = {0, 0, 0, 0};

TEST_F(GXRaster, FlatTriangleCoversItsPixelCentres) {
  Clear();
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
  GXPosition3f32(10, 10, -0.5f), GXColor4u8(255, 0, 0, 255);
  GXPosition3f32(30, 10, -0.5f), GXColor4u8(255, 0, 0, 255);
  GXPosition3f32(10, 30, -0.5f), GXColor4u8(255, 0, 0, 255);
  GXEnd();
  EXPECT_TRUE(Near(Px(10, 10), kRed));
  EXPECT_TRUE(Near(Px(28, 10), kRed));
  EXPECT_TRUE(Near(Px(10, 28), kRed));
  EXPECT_TRUE(Near(Px(19, 9), kBlack));   // above the top edge
  EXPECT_TRUE(Near(Px(9, 19), kBlack));   // left of the left edge
  EXPECT_TRUE(Near(Px(25, 25), kBlack));  // past the diagonal
  // The quad [10, 30) covers exactly 20 x 20 pixels.
  Clear();
  Quad(10, 10, 30, 30, kRed);
  int covered = 0;
  for (u32 y = 0; y < 40; y++)
    for (u32 x = 0; x < 40; x++) covered += Px(x, y).r == 255;
  EXPECT_EQ(covered, 400);
}

TEST_F(GXRaster, SharedEdgesAreCoveredExactlyOnce) {
  Clear();
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
  // A fan of triangles with odd, sub-pixel vertices around a centre.
  const f32 cx = 100.3f, cy = 80.7f;
  const int n = 13;
  GXBegin(GX_TRIANGLEFAN, GX_VTXFMT0, n + 2);
  GXPosition3f32(cx, cy, -0.5f), GXColor4u8(40, 0, 0, 255);
  for (int i = 0; i <= n; i++) {
    f32 a = 6.2831853f * (f32)i / n;
    GXPosition3f32(cx + 50.37f * cosf(a), cy + 41.11f * sinf(a), -0.5f);
    GXColor4u8(40, 0, 0, 255);
  }
  GXEnd();
  for (u32 y = 30; y < 130; y++)
    for (u32 x = 40; x < 160; x++) ASSERT_TRUE(Px(x, y).r == 0 || Px(x, y).r == 40) << x << "," << y;
  EXPECT_EQ(Px(100, 80).r, 40);
}

TEST_F(GXRaster, GouraudShadingInterpolatesVertexColours) {
  Clear();
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
  GXPosition3f32(0, 0, -0.5f), GXColor4u8(255, 0, 0, 255);
  GXPosition3f32(256, 0, -0.5f), GXColor4u8(0, 255, 0, 255);
  GXPosition3f32(0, 256, -0.5f), GXColor4u8(0, 0, 255, 255);
  GXEnd();
  // At pixel centre (x + .5, y + .5) the weights are (x + .5) / 256 and (y + .5) / 256.
  EXPECT_TRUE(Near(Px(63, 127), {65, 63, 127, 255}, 1));
  EXPECT_TRUE(Near(Px(127, 0), {127, 128, 0, 255}, 1));
}

TEST_F(GXRaster, DepthTestKeepsTheNearerSurfaceInEitherOrder) {
  for (int order = 0; order < 2; order++) {
    Clear();
    GXSetZMode(TRUE, GX_LEQUAL, TRUE);
    GXColor nearC = {0, 255, 0, 255}, farC = {0, 0, 255, 255};
    if (order == 0)
      Quad(0, 0, 50, 50, farC, 0.8f), Quad(25, 25, 75, 75, nearC, 0.2f);
    else
      Quad(25, 25, 75, 75, nearC, 0.2f), Quad(0, 0, 50, 50, farC, 0.8f);
    EXPECT_TRUE(Near(Px(30, 30), nearC));
    EXPECT_TRUE(Near(Px(10, 10), farC));
    EXPECT_NEAR((f64)GXHostGetDepth(30, 30) / 0xFFFFFF, 0.2, 1e-5);
  }
  // Without depth updates a later far surface still passes against the clear depth.
  Clear();
  GXSetZMode(TRUE, GX_LEQUAL, FALSE);
  Quad(0, 0, 50, 50, {0, 255, 0, 255}, 0.2f);
  Quad(0, 0, 50, 50, {0, 0, 255, 255}, 0.8f);
  EXPECT_TRUE(Near(Px(10, 10), {0, 0, 255, 255}));
  EXPECT_EQ(GXHostGetDepth(10, 10), 0xFFFFFFu);
  // Depth test after texturing gives the same picture.
  Clear();
  GXSetZCompLoc(FALSE);
  GXSetZMode(TRUE, GX_LESS, TRUE);
  Quad(0, 0, 50, 50, {0, 255, 0, 255}, 0.2f);
  Quad(0, 0, 50, 50, {0, 0, 255, 255}, 0.8f);
  EXPECT_TRUE(Near(Px(10, 10), {0, 255, 0, 255}));
}

TEST_F(GXRaster, DepthOffsetLetsCoplanarDecalsWin) {
  Clear();
  GXSetZMode(TRUE, GX_LESS, TRUE);
  Quad(0, 0, 20, 20, kRed, 0.5f);
  Quad(0, 0, 20, 20, {0, 255, 0, 255}, 0.5f);  // same depth: fails LESS
  EXPECT_TRUE(Near(Px(5, 5), kRed));
  GXSetZScaleOffset(1.0f, -0.002f);
  Quad(0, 0, 20, 20, {0, 255, 0, 255}, 0.5f);
  EXPECT_TRUE(Near(Px(5, 5), {0, 255, 0, 255}));
  GXSetZScaleOffset(1.0f, 0.0f);
}

TEST_F(GXRaster, CullModesDropTheFacesTheyName) {
  // On screen (y down) the first quad is clockwise, the second counter-clockwise.
  struct Case {
    GXCullMode mode;
    bool cwDrawn, ccwDrawn;
  } cases[] = {{GX_CULL_NONE, true, true},
               {GX_CULL_FRONT, false, true},
               {GX_CULL_BACK, true, false},
               {GX_CULL_ALL, false, false}};
  for (const Case& c : cases) {
    Clear();
    GXSetCullMode(c.mode);
    Quad(0, 0, 20, 20, kRed);   // (0,0) -> (20,0) -> (20,20): clockwise on screen
    Quad(60, 0, 40, 20, kRed);  // mirrored: counter-clockwise
    EXPECT_EQ(Px(10, 10).r == 255, c.cwDrawn) << c.mode;
    EXPECT_EQ(Px(50, 10).r == 255, c.ccwDrawn) << c.mode;
  }
}

TEST_F(GXRaster, ScissorAndViewportLimitDrawing) {
  Clear();
  GXSetScissor(10, 20, 30, 40);
  Quad(0, 0, 640, 480, kRed);
  EXPECT_TRUE(Near(Px(10, 20), kRed));
  EXPECT_TRUE(Near(Px(39, 59), kRed));
  EXPECT_TRUE(Near(Px(40, 30), kBlack));
  EXPECT_TRUE(Near(Px(20, 60), kBlack));
  EXPECT_TRUE(Near(Px(9, 30), kBlack));
  // A viewport of (100, 200, 160, 128) maps the whole clip space into it.
  Clear();
  GXSetScissor(0, 0, 640, 480);
  GXSetViewport(100, 200, 160, 128, 0, 1);
  Quad(0, 0, 640, 480, kRed);
  EXPECT_TRUE(Near(Px(100, 200), kRed));
  EXPECT_TRUE(Near(Px(259, 327), kRed));
  EXPECT_TRUE(Near(Px(260, 250), kBlack));
  EXPECT_TRUE(Near(Px(150, 328), kBlack));
  f32 vp[6];
  GXGetViewportv(vp);
  EXPECT_EQ(vp[2], 160.0f);
}

TEST_F(GXRaster, LinesAndPointsHaveTheirWidthAndSize) {
  Clear();
  GXSetLineWidth(12, 0);  // two pixels
  GXBegin(GX_LINES, GX_VTXFMT0, 2);
  GXPosition3f32(10, 50, -0.5f), GXColor4u8(255, 0, 0, 255);
  GXPosition3f32(110, 50, -0.5f), GXColor4u8(255, 0, 0, 255);
  GXEnd();
  int column = 0;
  for (u32 y = 40; y < 60; y++) column += Px(60, y).r == 255;
  EXPECT_EQ(column, 2);
  EXPECT_TRUE(Near(Px(9, 50), kBlack));
  GXSetPointSize(24, 0);  // four pixels
  GXBegin(GX_POINTS, GX_VTXFMT0, 1);
  GXPosition3f32(200, 200, -0.5f), GXColor4u8(0, 255, 0, 255);
  GXEnd();
  int area = 0;
  for (u32 y = 190; y < 210; y++)
    for (u32 x = 190; x < 210; x++) area += Px(x, y).g == 255;
  EXPECT_EQ(area, 16);
  // A line strip of three vertices draws two segments.
  GXSetLineWidth(6, 0);
  GXBegin(GX_LINESTRIP, GX_VTXFMT0, 3);
  GXPosition3f32(300.5f, 10.5f, -0.5f), GXColor4u8(0, 0, 255, 255);
  GXPosition3f32(300.5f, 100.5f, -0.5f), GXColor4u8(0, 0, 255, 255);
  GXPosition3f32(400.5f, 100.5f, -0.5f), GXColor4u8(0, 0, 255, 255);
  GXEnd();
  EXPECT_EQ(Px(300, 50).b, 255);
  EXPECT_EQ(Px(350, 100).b, 255);
}

TEST_F(GXRaster, PerspectiveTrianglesClipAtTheNearPlaneAndInterpolateCorrectly) {
  Clear();
  Mtx44 p;
  C_MTXFrustum(p, 1, -1, -1, 1, 1, 100);
  GXSetProjection(p, GX_PERSPECTIVE);
  GXSetZMode(TRUE, GX_LEQUAL, TRUE);
  // A floor quad from behind the eye to far away: clipped, not crashed.
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(-1, -1, 5), GXColor4u8(255, 0, 0, 255);
  GXPosition3f32(1, -1, 5), GXColor4u8(255, 0, 0, 255);
  GXPosition3f32(1, -1, -50), GXColor4u8(0, 0, 255, 255);
  GXPosition3f32(-1, -1, -50), GXColor4u8(0, 0, 255, 255);
  GXEnd();
  EXPECT_GT(Px(320, 479).r + Px(320, 479).b, 0);  // the near part shows at the bottom
  EXPECT_TRUE(Near(Px(320, 100), kBlack));        // above the horizon nothing
  // A wall at depth 2..10: halfway up the screen the colour is not the screen-space midpoint.
  Clear();
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(-1, -2, -2), GXColor4u8(255, 0, 0, 255);
  GXPosition3f32(1, -2, -2), GXColor4u8(255, 0, 0, 255);
  GXPosition3f32(1, -2, -10), GXColor4u8(0, 0, 255, 255);
  GXPosition3f32(-1, -2, -10), GXColor4u8(0, 0, 255, 255);
  GXEnd();
  // Screen y of eye z = -d on the floor y = -2 is 240 + 480 / d. The screen midpoint
  // (y = 384) lies at d = 10/3, one sixth of the way from d = 2 to d = 10, so the
  // colour is one sixth blue (screen-space interpolation would give one half).
  GXColor mid = Px(320, 384);
  EXPECT_NEAR(mid.b, 255 / 6.0, 6);
}

// A row's span solved from an edge function matches testing every pixel,
// for exact and slightly wrong reciprocals, edges through pixel centres,
// flat edges and values far from zero.
TEST(GXEdgeSpan, MatchesTestingEachPixel) {
  auto check = [](s64 e, s64 step, f64 inv, s32 lo, s32 hi) {
    s32 first = hi + 1, last = lo - 1;
    for (s32 x = lo; x <= hi; x++) {
      if (e + step * (x - lo) < 0) continue;
      first = std::min(first, x), last = std::max(last, x);
    }
    s32 a = lo, b = hi;
    GX_EdgeSpan(e, step, inv, &a, &b);
    if (first > last) {
      EXPECT_GT(a, b) << e << " " << step;
    } else {
      EXPECT_EQ(a, first) << e << " " << step;
      EXPECT_EQ(b, last) << e << " " << step;
    }
  };
  const s64 table[][2] = {{0, 16},
                          {-1, 16},
                          {-16, 16},
                          {-17, 16},
                          {16, -16},
                          {15, -16},
                          {0, -16},
                          {-1, -16},
                          {5, 0},
                          {-5, 0},
                          {0, 0},
                          {-160000, 16},
                          {160000, -16},
                          {-1, 1},
                          {(s64)1e15, -(s64)4e13},
                          {-(s64)1e15, (s64)4e13 + 7},
                          {(s64)1e15, 1},
                          {-(s64)1e15, 1},
                          {7, 3},
                          {-7, 3}};
  for (auto& c : table) {
    f64 inv = c[1] ? 1.0 / (f64)c[1] : 0.0;
    check(c[0], c[1], inv, 10, 41);
    check(c[0], c[1], inv * (1 + 1e-12), 10, 41);  // an estimate a little off
    check(c[0], c[1], inv, -5, -5);
  }
  u32 state = 12345;
  auto next = [&] { return state ^= state << 13, state ^= state >> 17, state ^= state << 5; };
  for (u32 i = 0; i < 20000; i++) {
    s64 step = (s64)(next() % 200001) - 100000;
    s64 e = (s64)(next() % 4000001) - 2000000;
    f64 inv = step ? 1.0 / (f64)step : 0.0;
    s32 lo = (s32)(next() % 600), hi = lo + (s32)(next() % 64);
    check(e, step, inv, lo, hi);
    check(e, step, inv * (1 + 1e-4), lo, hi);  // estimates off either way
    check(e, step, inv * (1 - 1e-4), lo, hi);
  }
  for (u32 i = 0; i < 20000; i++) {  // estimates far off, near the span
    s64 step = (s64)(next() % 201) - 100, e = (s64)(next() % 4001) - 2000;
    f64 inv = step ? 1.0 / (f64)step : 0.0;
    check(e, step, inv * 1.5, 0, 40);
    check(e, step, inv * 0.6, 0, 40);
  }
}

// A fan and a strip whose vertices serve several triangles, some far enough
// apart in the draw to share a slot of set-up's vertex cache and some outside
// the screen or the depth range, give the bytes of the same triangles drawn
// one draw each.
TEST_F(GXRaster, SharedVerticesGiveTheBytesOfSeparateTriangles) {
  struct V {
    f32 x, y, z;
    GXColor c;
  };
  std::vector<V> fan, strip;
  fan.push_back({320, 240, -0.5f, {255, 255, 255, 255}});
  for (u32 i = 0; i < 700; i++) {
    f32 a = 0.05f * (f32)i, r = 60.0f + 0.6f * (f32)i;
    fan.push_back({320 + r * cosf(a),
                   240 + r * sinf(a),
                   -0.1f - 0.0016f * (f32)(i % 700),
                   {(u8)i, (u8)(3 * i), (u8)(255 - i), 255}});
  }
  for (u32 i = 0; i < 600; i++)
    strip.push_back({-80.0f + 1.3f * (f32)i,
                     (i & 1) ? 400.0f : 300.0f + 0.2f * (f32)i,
                     -1.2f + 0.004f * (f32)i,
                     {(u8)(7 * i), 90, (u8)i, 255}});
  auto put = [](const V& v) { GXPosition3f32(v.x, v.y, v.z), GXColor4u8(v.c.r, v.c.g, v.c.b, v.c.a); };
  auto frame = [&](bool shared) {
    Clear({0, 0, 0, 255});
    GXSetZMode(TRUE, GX_LEQUAL, TRUE);
    GXSetCullMode(GX_CULL_BACK);
    if (shared) {
      GXBegin(GX_TRIANGLEFAN, GX_VTXFMT0, (u16)fan.size());
      for (const V& v : fan) put(v);
      GXEnd();
      GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, (u16)strip.size());
      for (const V& v : strip) put(v);
      GXEnd();
    } else {
      for (size_t k = 0; k + 2 < fan.size(); k++) {
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        put(fan[0]), put(fan[k + 1]), put(fan[k + 2]);
        GXEnd();
      }
      for (size_t k = 0; k + 2 < strip.size(); k++) {
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        if (k & 1)
          put(strip[k + 1]), put(strip[k]), put(strip[k + 2]);
        else
          put(strip[k]), put(strip[k + 1]), put(strip[k + 2]);
        GXEnd();
      }
    }
    std::vector<u8> rgba;
    GXHostReadEFB(&rgba);
    for (u32 y = 0; y < GX_EFB_HEIGHT; y++)
      for (u32 x = 0; x < GX_EFB_WIDTH; x++) rgba.push_back((u8)GXHostGetDepth(x, y));
    return rgba;
  };
  std::vector<u8> shared = frame(true), separate = frame(false);
  size_t at = 0;
  while (at < shared.size() && shared[at] == separate[at]) at++;
  EXPECT_EQ(at, shared.size()) << "first difference at byte " << at;
  u32 drawn = 0;
  for (u32 i = 0; i < 640 * 480; i++) drawn += shared[4 * i] | shared[4 * i + 1] | shared[4 * i + 2] ? 1 : 0;
  EXPECT_GT(drawn, 640u * 480u / 4);
}

}  // namespace
