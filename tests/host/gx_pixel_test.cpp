// GX pixel stage: alpha compare, blend factors, subtract and logic modes,
// update masks and destination alpha, fog, and pixel-format precision; the
// pixels interpolated several at a time match those done one at a time.

#include "host/gx_local.h"
#include "tests/host/gx_fixture.h"
#include "tests/host/gx_random_scene.h"

namespace {

using GXPixel = GXTest;

TEST_F(GXPixel, AlphaCompareKeepsOnlyPassingFragments) {
  struct Case {
    GXCompare c0;
    u8 r0;
    GXAlphaOp op;
    GXCompare c1;
    u8 r1;
    u8 alpha;
    bool drawn;
  } cases[] = {
      {GX_GREATER, 127, GX_AOP_AND, GX_ALWAYS, 0, 128, true}, {GX_GREATER, 127, GX_AOP_AND, GX_ALWAYS, 0, 127, false},
      {GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0, 0, true},      {GX_NEVER, 0, GX_AOP_OR, GX_EQUAL, 50, 50, true},
      {GX_LESS, 100, GX_AOP_AND, GX_GREATER, 20, 10, false},  {GX_LESS, 100, GX_AOP_XOR, GX_GREATER, 20, 50, false},
      {GX_LESS, 100, GX_AOP_XNOR, GX_GREATER, 20, 50, true},  {GX_GEQUAL, 200, GX_AOP_OR, GX_LEQUAL, 10, 10, true},
      {GX_NEQUAL, 7, GX_AOP_AND, GX_ALWAYS, 0, 7, false},
  };
  for (const Case& c : cases) {
    Clear();
    GXSetAlphaCompare(c.c0, c.r0, c.op, c.c1, c.r1);
    Quad(0, 0, 4, 4, {255, 0, 0, c.alpha});
    EXPECT_EQ(Px(1, 1).r == 255, c.drawn) << (int)c.c0 << " " << (int)c.alpha;
  }
}

TEST_F(GXPixel, AlphaTestAfterTexturingStopsDepthWrites) {
  GXSetZMode(TRUE, GX_LEQUAL, TRUE);
  GXSetAlphaCompare(GX_GREATER, 127, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetZCompLoc(FALSE);  // alpha first: a killed fragment writes no depth
  Quad(0, 0, 4, 4, {255, 0, 0, 0}, 0.25f);
  EXPECT_EQ(GXHostGetDepth(1, 1), 0xFFFFFFu);
  GXSetZCompLoc(TRUE);  // depth first: it is written before the alpha test
  Quad(0, 0, 4, 4, {255, 0, 0, 0}, 0.25f);
  EXPECT_NE(GXHostGetDepth(1, 1), 0xFFFFFFu);
  EXPECT_EQ(Px(1, 1).r, 0);
}

TEST_F(GXPixel, BlendFactorsCombineSourceAndDestination) {
  const GXColor dst = {200, 100, 40, 255}, src = {100, 50, 200, 128};
  struct Case {
    GXBlendFactor s, d;
    GXColor want;
  } cases[] = {
      {GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, {150, 75, 120, 255}},
      {GX_BL_ONE, GX_BL_ONE, {255, 150, 240, 255}},
      {GX_BL_ZERO, GX_BL_SRCCLR, {78, 20, 31, 255}},  // frame x colour
      {GX_BL_DSTCLR, GX_BL_ZERO, {78, 20, 31, 255}},
      {GX_BL_ZERO, GX_BL_INVSRCCLR, {122, 80, 9, 255}},
      {GX_BL_SRCALPHA, GX_BL_ONE, {250, 125, 140, 255}},
      {GX_BL_ONE, GX_BL_ZERO, {100, 50, 200, 255}},
      {GX_BL_INVDSTCLR, GX_BL_DSTALPHA, {222, 130, 209, 255}},
  };
  for (const Case& c : cases) {
    Clear();
    Quad(0, 0, 4, 4, dst);
    GXSetBlendMode(GX_BM_BLEND, c.s, c.d, GX_LO_COPY);
    Quad(0, 0, 4, 4, src);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    EXPECT_TRUE(Near(Px(1, 1), c.want, 1)) << c.s << "," << c.d;
  }
  Clear();
  Quad(0, 0, 4, 4, dst);
  GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
  Quad(0, 0, 4, 4, src);
  EXPECT_TRUE(Near(Px(1, 1), {100, 50, 0, 255}));
  GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ONE, GX_LO_XOR);
  Quad(0, 0, 4, 4, {0xFF, 0x0F, 0x00, 255});
  EXPECT_TRUE(Near(Px(1, 1), {100 ^ 0xFF, 50 ^ 0x0F, 0, 255}));
  GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP);
  Quad(0, 0, 4, 4, {1, 2, 3, 255});
  EXPECT_TRUE(Near(Px(1, 1), {100 ^ 0xFF, 50 ^ 0x0F, 0, 255}));
}

TEST_F(GXPixel, UpdateMasksAndDestinationAlpha) {
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  Clear({0, 0, 0, 0});
  GXSetColorUpdate(FALSE);
  Quad(0, 0, 4, 4, {255, 255, 255, 255});
  EXPECT_TRUE(Near(Px(1, 1), {0, 0, 0, 255}, 0, true));
  GXSetColorUpdate(TRUE);
  GXSetAlphaUpdate(FALSE);
  Quad(0, 0, 4, 4, {255, 0, 0, 0});
  EXPECT_TRUE(Near(Px(1, 1), {255, 0, 0, 255}, 0, true));
  GXSetAlphaUpdate(TRUE);
  GXSetDstAlpha(TRUE, 0x40);
  Quad(0, 0, 4, 4, {0, 255, 0, 255});
  EXPECT_TRUE(Near(Px(1, 1), {0, 255, 0, 0x41}, 0, true));  // 6-bit alpha
  // Without alpha in the pixel format, alpha reads as opaque.
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  EXPECT_EQ(Px(1, 1).a, 255);
}

TEST_F(GXPixel, PixelFormatsKeepTheirPrecision) {
  GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
  Quad(0, 0, 4, 4, {0x87, 0x43, 0x21, 255});
  EXPECT_TRUE(Near(Px(1, 1), {0x84, 0x41, 0x21, 255}));
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  Quad(0, 0, 4, 4, {0x87, 0x43, 0x21, 255});
  EXPECT_TRUE(Near(Px(1, 1), {0x87, 0x43, 0x21, 255}));
}

TEST_F(GXPixel, LinearFogBlendsTowardsTheFogColourByEyeDistance) {
  Mtx44 p;
  C_MTXFrustum(p, 1, -1, -1, 1, 1, 100);
  GXSetProjection(p, GX_PERSPECTIVE);
  GXSetFog(GX_FOG_PERSP_LIN, 10, 30, 1, 100, {0, 0, 255, 255});
  // Facing quads at eye distances 5, 20 and 40.
  const f32 dist[3] = {5, 20, 40};
  const u8 blue[3] = {0, 128, 255};
  for (u32 i = 0; i < 3; i++) {
    Clear();
    f32 d = dist[i];
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(-d, d, -d), GXColor4u8(255, 0, 0, 255);
    GXPosition3f32(d, d, -d), GXColor4u8(255, 0, 0, 255);
    GXPosition3f32(d, -d, -d), GXColor4u8(255, 0, 0, 255);
    GXPosition3f32(-d, -d, -d), GXColor4u8(255, 0, 0, 255);
    GXEnd();
    GXColor c = Px(320, 240);
    EXPECT_NEAR(c.b, blue[i], 2) << d;
    EXPECT_NEAR(c.r, 255 - blue[i], 2) << d;
  }
  // Orthographic fog works from the linear depth.
  C_MTXOrtho(p, 0, 480, 0, 640, 0, 1);
  GXSetProjection(p, GX_ORTHOGRAPHIC);
  GXSetFog(GX_FOG_ORTHO_LIN, 0.0f, 1.0f, 0.0f, 1.0f, {0, 255, 0, 255});
  Quad(0, 0, 4, 4, {0, 0, 0, 255}, 0.75f);
  EXPECT_NEAR(Px(1, 1).g, 191, 2);
  GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, {0, 0, 0, 0});
  Quad(0, 0, 4, 4, {0, 0, 0, 255}, 0.75f);
  EXPECT_EQ(Px(1, 1).g, 0);
}

// Random draws through every per-pixel path, each frame drawn with one lane
// and with several: colour and depth must agree to the byte. Seeds from 101
// keep to the stages that run a batch at once, so that every draw takes
// that path's sampling, fog, tests and blending; seeds from 201 keep to the
// writes that run eight pixels at a time (from 301 with any stages); seeds
// from 401 draw crowds of small overlapping triangles, whose pixels share
// batches (the one-lane path shades each triangle alone). The slow seeds
// (the sanitizers' checks in the per-fragment TEV make them take seconds)
// run one a test, so that shards of the program share them evenly and no
// test grows long on a busy machine; the crowds' quick seeds four a test.
class GXPixelLanes : public GXTest, public testing::WithParamInterface<std::vector<u32>> {};

TEST_P(GXPixelLanes, SeveralLanesGiveTheBytesOfOne) {
  auto frame = [&](u32 seed, bool many) {
    GX_HostSetPixelLanes(many);
    SetUp();
    GXRandomScene scene(seed % 100, seed > 100 && seed < 300, seed > 200 && seed < 400, seed > 400);
    scene.Draw(40);
    std::vector<u8> rgba;
    GXHostReadEFB(&rgba);
    // The depths follow the colours, three bytes a pixel.
    size_t at = rgba.size();
    rgba.resize(at + GX_EFB_WIDTH * GX_EFB_HEIGHT * 3);
    for (u32 y = 0; y < GX_EFB_HEIGHT; y++) {
      for (u32 x = 0; x < GX_EFB_WIDTH; x++, at += 3) {
        u32 z = GXHostGetDepth(x, y);
        rgba[at] = (u8)z, rgba[at + 1] = (u8)(z >> 8), rgba[at + 2] = (u8)(z >> 16);
      }
    }
    return rgba;
  };
  for (u32 seed : GetParam()) {
    SCOPED_TRACE(seed);
    std::vector<u8> one = frame(seed, false), many = frame(seed, true);
    size_t at = 0;
    while (at < one.size() && one[at] == many[at]) at++;
    EXPECT_EQ(at, one.size()) << "first difference at byte " << at;
  }
  GX_HostSetPixelLanes(true);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GXPixelLanes,
                         testing::Values(std::vector<u32>{1}, std::vector<u32>{2}, std::vector<u32>{3},
                                         std::vector<u32>{4}, std::vector<u32>{5}, std::vector<u32>{6},
                                         std::vector<u32>{101}, std::vector<u32>{102}, std::vector<u32>{103},
                                         std::vector<u32>{104}, std::vector<u32>{105}, std::vector<u32>{106},
                                         std::vector<u32>{107}, std::vector<u32>{108}, std::vector<u32>{201},
                                         std::vector<u32>{202}, std::vector<u32>{203}, std::vector<u32>{204},
                                         std::vector<u32>{205}, std::vector<u32>{206}, std::vector<u32>{301},
                                         std::vector<u32>{302}, std::vector<u32>{303}, std::vector<u32>{304},
                                         std::vector<u32>{401, 402, 403, 404}, std::vector<u32>{405, 406, 407, 408}),
                         [](const testing::TestParamInfo<std::vector<u32>>& i) {
                           return "From" + std::to_string(i.param[0]);
                         });

}  // namespace
