// GX raster threads: one scene at several thread counts gives the same bytes,
// copies and reads see every draw queued before them, queued draws keep the
// texels they were drawn with, large draws decoded and set up in parallel
// are refused whole on a bad index, small draws set up together on the
// workers each keep the set-up state they were drawn with, the queue never
// holds unbounded work, and the workers run each index of a job exactly once.

#include <algorithm>
#include <atomic>
#include <vector>

#include "host/gx_local.h"
#include "tests/host/gx_fixture.h"
#include "tests/host/gx_scene.h"

namespace {

class GXThreads : public GXTest {
 public:
  void TearDown() override { GXHostSetThreads(0); }
  void QueueStaysBounded();
};

struct Frame {
  std::vector<u8> rgba;
  std::vector<u32> depth;
  std::vector<u8> display;  // a filtered, gamma-corrected display copy
};

// A frame that uses most of the back end: a lit, mipmapped, fogged grid large
// enough to fill the queue more than once, blending, alpha test, logic ops,
// lines and points across tile edges, a scissor, and an EFB copy in mid-frame
// that later draws sample.
Frame DrawMixedScene() {
  GXTest::Clear({20, 40, 60, 255});
  GXSceneLitGrid grid(260);  // 135,200 triangles: the queue flushes during the draw
  grid.Draw();
  GXTest::Use2D();
  GXSetZMode(TRUE, GX_LEQUAL, TRUE);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  for (u32 i = 0; i < 40; i++)
    GXTest::Quad(7.0f * i, 5.0f * i, 7.0f * i + 90, 5.0f * i + 70, {(u8)(6 * i), 200, (u8)(255 - 6 * i), 110},
                 0.01f * (i % 7));
  GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_XOR);
  GXTest::Quad(300, 100, 420, 300, {255, 0, 255, 255}, 0.0f);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
  GXSetAlphaCompare(GX_GREATER, 128, GX_AOP_AND, GX_ALWAYS, 0);
  GXTest::Quad(500, 10, 630, 200, {0, 255, 0, 100}, 0.0f);  // fails the alpha test
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetLineWidth(15, 0);
  GXSetPointSize(40, 0);
  GXBegin(GX_LINESTRIP, GX_VTXFMT0, 3);
  GXPosition3f32(3, 470, -0.5f), GXColor4u8(255, 255, 0, 255);
  GXPosition3f32(330, 31, -0.5f), GXColor4u8(0, 255, 255, 255);
  GXPosition3f32(637, 465, -0.5f), GXColor4u8(255, 0, 0, 255);
  GXEnd();
  GXBegin(GX_POINTS, GX_VTXFMT0, 2);
  GXPosition3f32(64, 64, -0.5f), GXColor4u8(255, 128, 0, 255);
  GXPosition3f32(600, 400, -0.5f), GXColor4u8(128, 0, 255, 255);
  GXEnd();
  // The top half, copied while draws are queued, drawn back scissored.
  AlignedBuf tex(GXGetTexBufferSize(320, 120, GX_TF_RGBA8, FALSE, 0));
  GXSetTexCopySrc(0, 0, 640, 240);
  GXSetTexCopyDst(320, 120, GX_TF_RGBA8, TRUE);
  GXCopyTex(tex.data, FALSE);
  GXTexObj obj;
  GXInitTexObj(&obj, tex.data, 320, 120, GX_TF_RGBA8, GX_REPEAT, GX_MIRROR, FALSE);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  GXTest::UseTexture(true);
  GXSetScissor(33, 250, 571, 211);
  GXTest::TexQuad(-50, 200, 700, 500, -0.3f, 0.1f, 2.2f, 1.9f, {255, 220, 180, 255});
  GXSetScissor(0, 0, 640, 480);
  Frame f;
  GXHostReadEFB(&f.rgba);
  for (u32 y = 0; y < GX_EFB_HEIGHT; y++)
    for (u32 x = 0; x < GX_EFB_WIDTH; x++) f.depth.push_back(GXHostGetDepth(x, y));
  const u8 filter[7] = {4, 8, 12, 16, 12, 8, 4};
  GXSetCopyFilter(FALSE, nullptr, TRUE, filter);
  GXSetDispCopyGamma(GX_GM_1_7);
  f.display.resize(640 * 480 * 2);
  GXSetDispCopySrc(0, 0, 640, 480);
  GXSetDispCopyDst(640, 480);
  GXSetDispCopyYScale(1.0f);
  GXCopyDisp(f.display.data(), FALSE);
  return f;
}

TEST_F(GXThreads, SameSceneGivesTheSameBytesAtAnyThreadCount) {
  Frame ref;
  for (u32 threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    GXHostSetThreads(threads);
    EXPECT_EQ(GXHostThreads(), threads);
    SetUp();
    Frame f = DrawMixedScene();
    if (threads == 1) {
      ref = f;
      continue;
    }
    ASSERT_EQ(f.rgba.size(), ref.rgba.size());
    size_t firstDiff = 0;
    while (firstDiff < f.rgba.size() && f.rgba[firstDiff] == ref.rgba[firstDiff]) firstDiff++;
    EXPECT_EQ(firstDiff, f.rgba.size()) << "colour differs at pixel " << firstDiff / 4;
    EXPECT_TRUE(f.depth == ref.depth);
    EXPECT_TRUE(f.display == ref.display);
  }
  // The scene is not trivially uniform.
  EXPECT_NE(memcmp(ref.rgba.data(), ref.rgba.data() + 4 * 640 * 240, 4 * 640), 0);
}

TEST_F(GXThreads, ReadsAndCopiesSeeEveryQueuedDraw) {
  GXHostSetThreads(4);
  SetUp();
  Clear({0, 0, 0, 255});
  Quad(0, 0, 640, 480, {10, 20, 30, 255});
  EXPECT_TRUE(Near(Px(639, 479), {10, 20, 30, 255}));
  Quad(100, 100, 200, 200, {200, 0, 0, 255});
  u32 argb = 0;
  GXPeekARGB(150, 150, &argb);
  EXPECT_EQ(argb & 0xFFFFFF, 0xC80000u);
  // A clearing copy after a draw: the draw lands first, then the clear.
  Quad(0, 0, 64, 64, {0, 255, 0, 255});
  AlignedBuf tex(GXGetTexBufferSize(64, 64, GX_TF_RGBA8, FALSE, 0));
  GXSetCopyClear({1, 2, 3, 255}, 0xFFFFFF);
  GXSetTexCopySrc(0, 0, 64, 64);
  GXSetTexCopyDst(64, 64, GX_TF_RGBA8, FALSE);
  GXCopyTex(tex.data, TRUE);
  EXPECT_EQ(tex.data[1], 0u);     // red of texel (0, 0)
  EXPECT_EQ(tex.data[32], 255u);  // green
  EXPECT_TRUE(Near(Px(10, 10), {1, 2, 3, 255}));
}

TEST_F(GXThreads, QueuedDrawsKeepTheTexelsTheyWereDrawnWith) {
  GXHostSetThreads(8);
  SetUp();
  UseTexture(false);
  // Two textures in turn on one map, both draws still queued when the second
  // is decoded; then a third whose memory is rewritten after its draw.
  LoadTex(
      GX_TF_RGBA8, 4, 4, [](u32, u32) { return 0xFFFF0000u; }, GX_TEXMAP0);
  TexQuad(0, 0, 100, 100);
  LoadTex(
      GX_TF_RGBA8, 4, 4, [](u32, u32) { return 0xFF00FF00u; }, GX_TEXMAP0);
  TexQuad(100, 0, 200, 100);
  GXTexObj blue = LoadTex(
      GX_TF_RGBA8, 4, 4, [](u32, u32) { return 0xFF0000FFu; }, GX_TEXMAP0);
  TexQuad(200, 0, 300, 100);
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 4; x++) PutTexel(static_cast<u8*>(const_cast<void*>(blue.image)), GX_TF_RGBA8, 4, x, y, 0);
  EXPECT_TRUE(Near(Px(50, 50), {255, 0, 0, 255}));
  EXPECT_TRUE(Near(Px(150, 50), {0, 255, 0, 255}));
  EXPECT_TRUE(Near(Px(250, 50), {0, 0, 255, 255}));
}

// A program that draws and never reads or copies the EFB (the display-list
// fuzz target does so) must not pile up work for one later call to pay: the
// queue is shaded once its boxes or its states pass their bounds, and a draw
// with nothing on screen queues nothing.
TEST_F(GXThreads, QueueIsShadedBeforeItsWorkGrowsUnbounded) {
  for (u32 threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    GXHostSetThreads(threads);
    QueueStaysBounded();
  }
}

// Small draws wait to be set up together on the workers: each must keep the
// viewport, scissor, cull and clip modes, line and point sizes and attribute
// count it was drawn with, as one thread reads them at the draw, also when a
// large draw, a run past its vertex bound or a read comes between them.
Frame DrawSmallDraws() {
  GXTest::Clear({0, 0, 0, 255});
  GXSetZMode(TRUE, GX_LEQUAL, TRUE);
  for (u32 i = 0; i < 60; i++) {
    GXSetViewport((f32)(i % 5) * 9.0f - 20.0f, (f32)(i % 3) * 7.0f, 640.0f - (f32)(i % 4) * 50.0f, 480.0f, 0.0f,
                  1.0f - 0.01f * (f32)(i % 6));
    GXSetScissor(i % 6 * 40, i % 4 * 30, 300 + i % 5 * 60, 250 + i % 3 * 70);
    GXSetScissorBoxOffset((s32)(i % 3) * 8 - 8, (s32)(i % 2) * 6);
    GXSetCullMode((GXCullMode)(i % 4));
    GXSetClipMode(i % 2 ? GX_CLIP_DISABLE : GX_CLIP_ENABLE);
    GXSetLineWidth((u8)(6 + i % 5 * 7), 0);
    GXSetPointSize((u8)(9 + i % 4 * 11), 0);
    GXSetNumTexGens((u8)(i % 3));
    GXColor c = {(u8)(40 * i), (u8)(255 - 3 * i), (u8)(17 * i), 255};
    f32 x = (f32)(i * 37 % 560), y = (f32)(i * 53 % 400), z = 0.05f + 0.015f * (f32)(i % 50);
    switch (i % 4) {
      case 0: GXTest::Quad(x - 30, y - 20, x + 110, y + 90, c, z); break;
      case 1:  // back-facing: culled by some of the modes
        GXTest::Quad(x + 110, y - 20, x - 30, y + 90, c, z);
        break;
      case 2:
        GXBegin(GX_LINESTRIP, GX_VTXFMT0, 3);
        GXPosition3f32(x - 60, y, -z), GXColor4u8(c.r, c.g, c.b, 255);
        GXPosition3f32(x + 40, y + 70, -1.5f), GXColor4u8(c.b, c.r, c.g, 255);  // past the far plane
        GXPosition3f32(x + 140, y - 10, -z), GXColor4u8(c.g, c.b, c.r, 255);
        GXEnd();
        break;
      default:
        GXBegin(GX_POINTS, GX_VTXFMT0, 2);
        GXPosition3f32(x, y, -z), GXColor4u8(c.r, c.g, c.b, 255);
        GXPosition3f32(x + 50, y + 30, -z), GXColor4u8(c.b, c.g, c.r, 255);
        GXEnd();
    }
    if (i == 20) {  // a large draw between small ones
      GXSetScissor(0, 0, 640, 480);
      GXSetScissorBoxOffset(0, 0);
      GXSetCullMode(GX_CULL_NONE);
      GXSetNumTexGens(0);
      GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 3000);
      for (u32 k = 0; k < 3000; k++)
        GXPosition3f32(100.0f + 0.15f * (f32)k, 200.0f + (k & 1 ? 60.0f : 0.0f), -0.6f), GXColor4u8(9, 99, 199, 255);
      GXEnd();
    }
    if (i == 40) {
      EXPECT_EQ(GXHostGetPixel(0, 0).a, 255);  // a read sets up and shades the run so far
    }
  }
  // One run past its vertex bound: 40 draws of 1,999 quads.
  GXSetViewport(0, 0, 640, 480, 0, 1);
  GXSetScissor(0, 0, 640, 480);
  GXSetScissorBoxOffset(0, 0);
  GXSetCullMode(GX_CULL_NONE);
  GXSetNumTexGens(0);
  for (u32 d = 0; d < 40; d++) {
    GXBegin(GX_QUADS, GX_VTXFMT0, 4 * 1999);
    for (u32 q = 0; q < 1999; q++) {
      f32 x = (f32)((q * 7 + d * 13) % 630), y = (f32)((q * 11 + d * 29) % 470);
      u8 r = (u8)(d * 6), g = (u8)q;
      GXPosition3f32(x, y, -0.9f), GXColor4u8(r, g, 0, 255);
      GXPosition3f32(x + 3, y, -0.9f), GXColor4u8(r, g, 0, 255);
      GXPosition3f32(x + 3, y + 2, -0.9f), GXColor4u8(r, g, 0, 255);
      GXPosition3f32(x, y + 2, -0.9f), GXColor4u8(r, g, 0, 255);
    }
    GXEnd();
  }
  Frame f;
  GXHostReadEFB(&f.rgba);
  for (u32 y = 0; y < GX_EFB_HEIGHT; y++)
    for (u32 x = 0; x < GX_EFB_WIDTH; x++) f.depth.push_back(GXHostGetDepth(x, y));
  return f;
}

TEST_F(GXThreads, SmallDrawsKeepTheirOwnSetUpAtAnyThreadCount) {
  Frame ref;
  for (u32 threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    GXHostSetThreads(threads);
    SetUp();
    Frame f = DrawSmallDraws();
    if (threads == 1) {
      ref = f;
      continue;
    }
    size_t firstDiff = 0;
    while (firstDiff < f.rgba.size() && f.rgba[firstDiff] == ref.rgba[firstDiff]) firstDiff++;
    EXPECT_EQ(firstDiff, f.rgba.size()) << "colour differs at pixel " << firstDiff / 4;
    EXPECT_TRUE(f.depth == ref.depth);
  }
}

void GXThreads::QueueStaysBounded() {
  SetUp();
  Clear({0, 0, 0, 255});
  u64 mostPixels = 0;
  for (u32 i = 0; i < 12; i++) {  // 24 screen-sized boxes
    Quad(0, 0, 640, 480, {(u8)(10 * i), 0, 0, 255});
    mostPixels = std::max(mostPixels, GX_QueueLoad().pixels);
  }
  EXPECT_GT(mostPixels, 0u);
  EXPECT_LT(mostPixels, GX_QUEUE_MAX_PIXELS);
  EXPECT_TRUE(Near(Px(302, 222), {110, 0, 0, 255}));

  for (u32 i = 0; i < 10; i++) Quad(700, 500, 900, 700, {255, 255, 255, 255});  // off screen
  GXQueueLoad offScreen = GX_QueueLoad();
  EXPECT_EQ(offScreen.triangles, 0u);
  EXPECT_EQ(offScreen.states, 0u);

  // One-pixel draws, each with its own state.
  u32 mostStates = 0;
  for (u32 i = 0; i < GX_QUEUE_MAX_STATES + 50; i++) {
    GXSetTevColor(GX_TEVREG0, {(u8)i, (u8)(i >> 8), 0, 0});
    Quad((f32)(i % 640), 0, (f32)(i % 640 + 1), 1, {0, 255, 0, 255});
    mostStates = std::max(mostStates, GX_QueueLoad().states);
  }
  EXPECT_LE(mostStates, GX_QUEUE_MAX_STATES);
  EXPECT_TRUE(Near(Px(5, 0), {0, 255, 0, 255}));
}

// A large indexed list (decoded and set up in blocks on the workers) with one
// index past its array deep inside: the whole draw is refused with the one
// message a serial decode gives, at any thread count; without it, it draws.
TEST_F(GXThreads, LargeDrawWithABadIndexIsRefusedWhole) {
  u8 pos[4 * 12];
  const f32 corners[4][2] = {{300, 220}, {304, 220}, {304, 224}, {300, 224}};
  for (u32 i = 0; i < 4; i++) {
    WriteBEF32(pos + 12 * i, corners[i][0]);
    WriteBEF32(pos + 12 * i + 4, corners[i][1]);
    WriteBEF32(pos + 12 * i + 8, -0.5f);
  }
  std::vector<u8> list = {(u8)GX_QUADS, 0x1F, 0x40};  // 8000 vertices, 2000 quads
  for (u32 i = 0; i < 8000; i++) list.push_back(0), list.push_back((u8)(i == 6001 ? 4 : i % 4));
  for (u32 threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    GXHostSetThreads(threads);
    SetUp();
    Clear({0, 0, 0, 255});
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetArray(GX_VA_POS, pos, 12, 4);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, {0, 0, 255, 255});
    testing::internal::CaptureStderr();
    GXCallDisplayList(list.data(), (u32)list.size());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "GXCallDisplayList: index 4 past the 4 elements of array 9\n");
    EXPECT_TRUE(Near(Px(302, 222), {0, 0, 0, 255}));
    list[3 + 2 * 6001 + 1] = 1;
    GXCallDisplayList(list.data(), (u32)list.size());
    EXPECT_TRUE(Near(Px(302, 222), {0, 0, 255, 255}));
    list[3 + 2 * 6001 + 1] = 4;
  }
}

}  // namespace

// Jobs of every size, back to back, each index run exactly once at any thread
// count: a worker that wakes late must find nothing left of a finished job.
TEST_F(GXThreads, ParallelForRunsEachIndexOnce) {
  struct Job {
    std::vector<std::atomic<u32>> hits;
    explicit Job(u32 n) : hits(n) {}
  };
  for (u32 threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    GXHostSetThreads(threads);
    for (u32 round = 0; round < 300; round++) {
      u32 n = round % 5 == 0 ? 1000 : round % 7;
      Job job(n);
      GX_ParallelFor(
          n, [](void* ctx, u32 i) { static_cast<Job*>(ctx)->hits[i].fetch_add(1, std::memory_order_relaxed); }, &job);
      for (u32 i = 0; i < n; i++) ASSERT_EQ(job.hits[i].load(), 1u) << "job " << round << " index " << i;
    }
  }
}
