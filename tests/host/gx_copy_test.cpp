// GX copies and presentation: EFB rectangles copied into textures in the
// formats the engine uses and drawn back, clears, the 2x reduced copy, the
// display copy into a YUV frame buffer with the vertical scale, VI presents
// (black screen, PNG frames), and the synchronous breakpoint and retrace calls.

#include <cstdio>
#include <sys/stat.h>

#include "host/hostsettings.h"
#include "host/vi.h"
#include "tests/host/gx_fixture.h"
#include "tests/support/testutil.h"

namespace {

using GXCopy = GXTest;

// Four coloured quadrants over the 64 x 32 rectangle at (100, 200).
void DrawQuadrants() {
  GXTest::Quad(100, 200, 132, 216, {255, 0, 0, 255});
  GXTest::Quad(132, 200, 164, 216, {0, 255, 0, 128});
  GXTest::Quad(100, 216, 132, 232, {0, 0, 255, 64});
  GXTest::Quad(132, 216, 164, 232, {250, 250, 250, 255});
}

TEST_F(GXCopy, CopiesToTexturesDrawBackInEachFormat) {
  struct Case {
    GXTexFmt fmt;
    GXColor want[4];  // quadrants as the copy's format keeps them (alpha not checked)
  } cases[] = {
      {GX_TF_RGBA8, {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {250, 250, 250, 0}}},
      {GX_TF_RGB565, {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {255, 251, 255, 0}}},
      {GX_TF_I8, {{77, 77, 77, 0}, {149, 149, 149, 0}, {29, 29, 29, 0}, {250, 250, 250, 0}}},
      {GX_TF_IA8, {{77, 77, 77, 0}, {149, 149, 149, 0}, {29, 29, 29, 0}, {250, 250, 250, 0}}},
  };
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  for (const Case& c : cases) {
    Clear();
    DrawQuadrants();
    AlignedBuf tex(GXGetTexBufferSize(64, 32, c.fmt, FALSE, 0));
    GXSetTexCopySrc(100, 200, 64, 32);
    GXSetTexCopyDst(64, 32, c.fmt, FALSE);
    GXCopyTex(tex.data, FALSE);
    GXTexObj obj;
    GXInitTexObj(&obj, tex.data, 64, 32, c.fmt, GX_CLAMP, GX_CLAMP, FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    UseTexture(false);
    TexQuad(0, 0, 64, 32);
    const u32 at[4][2] = {{5, 5}, {40, 5}, {5, 20}, {40, 20}};
    for (u32 q = 0; q < 4; q++) EXPECT_TRUE(Near(Px(at[q][0], at[q][1]), c.want[q], 2)) << c.fmt << " quadrant " << q;
    // Alpha survives in the formats that keep it.
    if (c.fmt == GX_TF_RGBA8 || c.fmt == GX_TF_IA8) {
      GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXA);
      TexQuad(0, 0, 64, 32);
      EXPECT_NEAR(Px(40, 5).r, 130, 3);
      EXPECT_NEAR(Px(5, 20).r, 65, 3);
    }
    UseTexture(false);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetNumTexGens(0);
  }
}

TEST_F(GXCopy, DepthCopyKeepsTheTopDepthByteAndClearsFollowTheUpdateFlags) {
  GXSetZMode(TRUE, GX_ALWAYS, TRUE);
  Quad(0, 0, 16, 8, {255, 255, 255, 255}, 0.5f);
  Quad(0, 0, 8, 8, {255, 255, 255, 255}, 0.25f);
  AlignedBuf z8(GXGetTexBufferSize(16, 8, GX_TF_Z8, FALSE, 0));
  GXSetTexCopySrc(0, 0, 16, 8);
  GXSetTexCopyDst(16, 8, GX_TF_Z8, FALSE);
  GXSetCopyClear({1, 2, 3, 4}, 0x123456);
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  GXCopyTex(z8.data, TRUE);
  // Z8 uses the I8 layout: 8 x 4 tiles.
  EXPECT_EQ(z8.data[0], 0x40);   // texel (0, 0): depth 0.25
  EXPECT_EQ(z8.data[32], 0x80);  // texel (8, 0): depth 0.5
  EXPECT_TRUE(Near(Px(3, 3), {1, 2, 3, 255}));
  EXPECT_EQ(GXHostGetDepth(3, 3), 0x400000u);  // depth updates were off: depth kept
  GXSetZMode(TRUE, GX_ALWAYS, TRUE);
  GXCopyTex(z8.data, TRUE);
  EXPECT_EQ(GXHostGetDepth(3, 3), 0x123456u);
  EXPECT_EQ(GXHostGetDepth(20, 3), 0xFFFFFFu);  // outside the rectangle
}

TEST_F(GXCopy, ReducedCopyAveragesTwoByTwo) {
  Clear();
  for (u32 x = 0; x < 8; x++) Quad((f32)x, 0, (f32)x + 1, 8, {(u8)(x % 2 ? 200 : 100), 0, 0, 255});
  AlignedBuf tex(GXGetTexBufferSize(4, 4, GX_TF_RGBA8, FALSE, 0));
  GXSetTexCopySrc(0, 0, 8, 8);
  GXSetTexCopyDst(4, 4, GX_TF_RGBA8, TRUE);
  GXCopyTex(tex.data, FALSE);
  EXPECT_EQ(tex.data[1], 150);  // red of texel (0, 0)
  EXPECT_EQ(tex.data[2 * 15 + 1], 150);
}

TEST_F(GXCopy, DisplayCopyIsPresentedInOrder) {
  static const u8 kFilter[7] = {8, 8, 10, 12, 10, 8, 8};
  Clear({20, 40, 60, 255});
  Quad(0, 0, 320, 240, {255, 0, 0, 255});
  Quad(320, 240, 640, 480, {255, 255, 255, 255});
  std::vector<u8> xfb(640 * 574 * 2);
  GXSetDispCopySrc(0, 0, 640, 480);
  GXSetDispCopyDst(640, 480);
  EXPECT_EQ(GXSetDispCopyYScale(GXGetYScaleFactor(480, 480)), 480u);
  GXSetCopyFilter(FALSE, nullptr, TRUE, kFilter);
  GXCopyDisp(xfb.data(), TRUE);
  EXPECT_TRUE(Near(Px(10, 10), {20, 40, 60, 255}));  // cleared
  GXRenderModeObj rm = {};
  rm.fbWidth = 640, rm.efbHeight = 480, rm.xfbHeight = 480;
  VIConfigure(&rm);
  VISetBlack(FALSE);
  u32 before = VIHostPresentCount();
  VISetNextFrameBuffer(xfb.data());
  VIFlush();
  VIFlush();  // no new buffer: no present
  EXPECT_EQ(VIHostPresentCount(), before + 1);
  u32 w, h;
  const u8* img = VIHostPresentedImage(&w, &h);
  ASSERT_EQ(w, 640u);
  ASSERT_EQ(h, 480u);
  auto at = [&](u32 x, u32 y) {
    const u8* p = &img[(y * w + x) * 4];
    return GXColor{p[0], p[1], p[2], p[3]};
  };
  EXPECT_TRUE(Near(at(100, 100), {255, 0, 0, 255}, 3));
  EXPECT_TRUE(Near(at(500, 400), {255, 255, 255, 255}, 3));
  EXPECT_TRUE(Near(at(500, 100), {20, 40, 60, 255}, 3));
  // The vertical filter blends across the red/background row edge.
  EXPECT_GT(at(100, 240).r, 40);
  EXPECT_LT(at(100, 240).r, 200);

  // PAL: 480 EFB lines stretched over 574 frame-buffer lines.
  GXSetCopyFilter(FALSE, nullptr, FALSE, nullptr);
  EXPECT_EQ(GXSetDispCopyYScale(GXGetYScaleFactor(480, 574)), 574u);
  GXSetDispCopyDst(640, 574);
  Quad(0, 0, 640, 240, {0, 0, 255, 255});
  GXCopyDisp(xfb.data(), FALSE);
  rm.xfbHeight = 574;
  VIConfigure(&rm);
  VISetNextFrameBuffer(xfb.data());
  VIFlush();
  const u8* pal = VIHostPresentedImage(&w, &h);
  EXPECT_EQ(h, 574u);
  EXPECT_GT(pal[(286 * 640 + 10) * 4 + 2], 200);  // line 286 still blue (EFB row 239)
  EXPECT_LT(pal[(288 * 640 + 10) * 4 + 2], 100);  // line 288 from EFB row 240
  // A black screen presents black.
  VISetBlack(TRUE);
  VISetNextFrameBuffer(xfb.data());
  VIFlush();
  EXPECT_EQ(VIHostPresentedImage(&w, &h)[(100 * 640 + 100) * 4], 0);
}

TEST_F(GXCopy, PresentsWriteEveryNthFrameAsPng) {
  std::string dir = Test_TempDir("gx_frames");
  HostSettings saved = Host_Settings();
  Host_Settings().pngDir = dir;
  Host_Settings().pngEvery = 2;
  Quad(0, 0, 640, 480, {0, 128, 0, 255});
  u32 first = VIHostPresentCount() + 1;
  std::vector<u8> xfb;
  for (int i = 0; i < 4; i++) Present(&xfb);
  Host_Settings() = saved;
  int written = 0;
  for (u32 n = first; n < first + 4; n++) {
    char file[32];
    snprintf(file, sizeof(file), "/frame%06u.png", n);
    std::string path = dir + file;
    const char* name = path.c_str();
    struct stat st;
    bool exists = stat(name, &st) == 0;
    EXPECT_EQ(exists, n % 2 == 0) << name;
    if (!exists) continue;
    written++;
    std::vector<u8> rgba;
    u32 w, h;
    ASSERT_TRUE(GXHostReadPNG(name, &rgba, &w, &h));
    EXPECT_EQ(w, 640u);
    EXPECT_NEAR(rgba[(10 * 640 + 10) * 4 + 1], 128, 3);
  }
  EXPECT_EQ(written, 2);
}

// A frame nothing shows or writes (skipping on, no PNG folder) is not drawn
// when the display copy's clear covers what it drew; the EFB after the copy
// is the same either way, and a frame the clear would not cover is drawn.
TEST_F(GXCopy, UnseenFramesSkipOnlyTheDrawingTheClearCovers) {
  struct Case {
    const char* what;
    u16 copyH;       // the display copy's source rectangle: 640 x copyH
    bool alphaKept;  // the clear keeps alpha, the quad writes it
    bool clear;
    bool skipped;
  } cases[] = {
      {"inside the clear", 480, false, true, true},
      {"below the copy's rectangle", 400, false, true, false},
      {"alpha written, kept by the clear", 480, true, true, false},
      {"a copy that does not clear", 480, false, false, false},
  };
  const std::string savedDir = Host_Settings().pngDir;
  Host_Settings().pngDir.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> efb[2], xfb[2];
    for (int skip = 0; skip < 2; skip++) {
      VIHostSetSkipUnseen(skip != 0);
      Clear({10, 20, 30, 40});
      GXSetAlphaUpdate(TRUE);
      Quad(100, 100, 200, 300, {200, 100, 50, 77});
      Quad(300, 410, 400, 460, {0, 250, 0, 99});
      GXSetAlphaUpdate(c.alphaKept ? FALSE : TRUE);
      xfb[skip].assign(640 * 480 * 2, 0xAB);
      GXSetDispCopySrc(0, 0, 640, c.copyH);
      GXSetDispCopyDst(640, c.copyH);
      GXSetDispCopyYScale(1.0f);
      GXCopyDisp(xfb[skip].data(), c.clear ? TRUE : FALSE);
      GXSetAlphaUpdate(TRUE);
      GXHostReadEFB(&efb[skip]);
    }
    VIHostSetSkipUnseen(false);
    EXPECT_TRUE(efb[0] == efb[1]) << "the EFB after the copy differs";
    EXPECT_EQ(c.skipped, xfb[1][0] == 0xAB && xfb[1] == std::vector<u8>(640 * 480 * 2, 0xAB));
  }
  // A frame written as a PNG is drawn.
  Host_Settings().pngDir = Test_TempDir("gx_unseen");
  Host_Settings().pngEvery = 1;
  VIHostSetSkipUnseen(true);
  EXPECT_FALSE(VIHostNextPresentUnseen());
  VIHostSetSkipUnseen(false);
  Host_Settings().pngDir = savedDir;
}

// A colour table queued among the draws passes the pixels drawn before it
// and none drawn after it, whatever reads the EFB first (an EFB read, a
// texture copy of one corner, a display copy), in the EFB's pixel format
// as a draw writes it; a frame nothing shows drops it with its draws.
TEST_F(GXCopy, AQueuedColourTablePassesWhatWasDrawnBeforeIt) {
  u8 table[3][256];
  for (int i = 0; i < 256; i++) table[0][i] = (u8)(i / 2), table[1][i] = (u8)(255 - i), table[2][i] = (u8)i;
  const std::string savedDir = Host_Settings().pngDir;
  Host_Settings().pngDir.clear();
  const struct {
    const char* what;
    u32 pixelFmt;
    int read;  // 0 an EFB read, 1 a texture copy of a corner, 2 a display copy
  } cases[] = {
      {"an EFB read", GX_PF_RGB8_Z24, 0},
      {"a copy of a corner", GX_PF_RGB8_Z24, 1},
      {"a display copy", GX_PF_RGB8_Z24, 2},
      {"6-bit channels", GX_PF_RGBA6_Z24, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GXSetPixelFmt((GXPixelFmt)c.pixelFmt, GX_ZC_LINEAR);
    Clear({0, 0, 0, 0});
    Quad(0, 0, 64, 64, {200, 0, 40, 255});
    GXHostQueueColorTable(table);
    Quad(32, 0, 96, 64, {200, 0, 40, 255});
    AlignedBuf tex(GXGetTexBufferSize(8, 8, GX_TF_RGBA8, FALSE, 0));
    std::vector<u8> xfb;
    if (c.read == 1) {
      GXSetTexCopySrc(600, 440, 8, 8);
      GXSetTexCopyDst(8, 8, GX_TF_RGBA8, FALSE);
      GXCopyTex(tex.data, FALSE);
    } else if (c.read == 2) {
      Present(&xfb);
    }
    const GXColor before = Px(16, 10), after = Px(48, 10), cleared = Px(300, 300);
    // The same colours drawn after the table, looked up or not.
    Quad(0, 100, 64, 164, {table[0][after.r], table[1][after.g], table[2][after.b], 255});
    Quad(0, 200, 64, 264, {table[0][0], table[1][0], table[2][0], 255});
    Quad(0, 300, 64, 364, {200, 0, 40, 255});
    EXPECT_TRUE(Near(before, Px(16, 110)));
    EXPECT_TRUE(Near(cleared, Px(16, 210)));
    EXPECT_TRUE(Near(after, Px(16, 310)));
    EXPECT_NE(before.r, after.r);
  }
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  // Unseen: the display copy's clear drops the frame, table and all.
  VIHostSetSkipUnseen(true);
  Clear({10, 20, 30, 0});
  Quad(0, 0, 64, 64, {200, 0, 40, 255});
  GXHostQueueColorTable(table);
  std::vector<u8> xfb(640 * 480 * 2, 0xAB);
  GXSetDispCopySrc(0, 0, 640, 480);
  GXSetDispCopyDst(640, 480);
  GXSetDispCopyYScale(1.0f);
  GXCopyDisp(xfb.data(), TRUE);
  VIHostSetSkipUnseen(false);
  EXPECT_TRUE(xfb == std::vector<u8>(640 * 480 * 2, 0xAB)) << "the frame was drawn";
  EXPECT_TRUE(Near(Px(16, 10), {10, 20, 30, 0})) << "the clear";
  Host_Settings().pngDir = savedDir;
}

// A read of a frame drawn only in part counts: an EFB read after an unseen
// present was answered, and a present shown when the skipping was turned off
// after the answer. A frame drawn whole counts none, nor does an unseen
// present.
TEST_F(GXCopy, ReadsOfAFrameDrawnOnlyInPartAreCounted) {
  const std::string savedDir = Host_Settings().pngDir;
  Host_Settings().pngDir.clear();
  std::vector<u8> xfb;
  const u32 before = VIHostSkippedFrameReads();
  VIHostSetSkipUnseen(true);
  Quad(0, 0, 64, 64, {200, 0, 0, 255});
  EXPECT_TRUE(VIHostNextPresentUnseen());  // as a caller that skips work asks
  Px(10, 10);
  EXPECT_EQ(VIHostSkippedFrameReads(), before + 1) << "the EFB read";
  Present(&xfb, true);
  EXPECT_EQ(VIHostSkippedFrameReads(), before + 1) << "the unseen present";
  Quad(0, 0, 64, 64, {200, 0, 0, 255});
  Px(10, 10);
  EXPECT_EQ(VIHostSkippedFrameReads(), before + 1) << "nothing skipped in the next frame";
  EXPECT_TRUE(VIHostNextPresentUnseen());
  VIHostSetSkipUnseen(false);
  Present(&xfb, true);
  EXPECT_EQ(VIHostSkippedFrameReads(), before + 2) << "the present shown";
  Quad(0, 0, 64, 64, {200, 0, 0, 255});
  Present(&xfb, true);
  Px(10, 10);
  EXPECT_EQ(VIHostSkippedFrameReads(), before + 2) << "a frame drawn whole";
  Host_Settings().pngDir = savedDir;
}

// A texture copy shades only the tiles of the pixels it reads and clears:
// what is queued elsewhere is shaded later, in order with what is drawn
// after the copy. The copy (its filter reading the rows just outside its
// rectangle, which lie in the next tiles), its clear and the EFB are as when
// everything queued is shaded first.
TEST_F(GXCopy, ATextureCopyShadesItsTilesAndLeavesTheRestInOrder) {
  const u8 taps[7] = {8, 8, 10, 12, 10, 8, 8};
  std::vector<u8> efb[2], tex[2];
  for (int whole = 0; whole < 2; whole++) {
    Clear({10, 20, 30, 40});
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    Quad(0, 0, 300, 200, {200, 0, 0, 128});
    Quad(250, 63, 400, 300, {0, 200, 0, 128});
    Quad(0, 128, 640, 129, {0, 0, 250, 255});
    if (whole) GXDrawDone();
    tex[whole].assign(GXGetTexBufferSize(64, 64, GX_TF_RGBA8, FALSE, 0), 0);
    GXSetCopyFilter(FALSE, nullptr, TRUE, taps);
    GXSetTexCopySrc(64, 64, 64, 64);
    GXSetTexCopyDst(64, 64, GX_TF_RGBA8, FALSE);
    GXCopyTex(tex[whole].data(), TRUE);
    GXSetCopyFilter(FALSE, nullptr, FALSE, nullptr);
    Quad(40, 40, 350, 250, {0, 0, 200, 128});
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXHostReadEFB(&efb[whole]);
  }
  EXPECT_TRUE(tex[0] == tex[1]) << "the copy differs";
  EXPECT_TRUE(efb[0] == efb[1]) << "the EFB differs";
}

int gBreakPts = 0, gRetraces = 0;

TEST_F(GXCopy, BreakpointsAndRetracesRunSynchronously) {
  gBreakPts = gRetraces = 0;
  GXSetBreakPtCallback([] { gBreakPts++; });
  void* wp = nullptr;
  GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &wp);
  EXPECT_NE(wp, nullptr);
  GXFlush();
  EXPECT_EQ(gBreakPts, 0);
  GXEnableBreakPt(wp);
  GXFlush();
  GXFlush();
  EXPECT_EQ(gBreakPts, 1);  // reached once per arming
  GXEnableBreakPt(wp);
  GXDisableBreakPt();
  GXFlush();
  EXPECT_EQ(gBreakPts, 1);
  GXSetBreakPtCallback(nullptr);
  VISetPreRetraceCallback([](u32) { gRetraces++; });
  VISetPostRetraceCallback([](u32) { gRetraces += 10; });
  VIWaitForRetrace();
  EXPECT_EQ(gRetraces, 11);
  VISetPreRetraceCallback(nullptr);
  VISetPostRetraceCallback(nullptr);
  EXPECT_EQ(VIGetTvFormat(), (u32)VI_NTSC);
  VIHostSetTvFormat(VI_EURGB60, VI_INTERLACE, 0);
  EXPECT_EQ(VIGetTvFormat(), (u32)VI_EURGB60);
  VIHostSetTvFormat(VI_NTSC, VI_INTERLACE, 0);
}

}  // namespace
