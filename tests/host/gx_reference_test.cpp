// GX reference images: whole scenes rendered through the host API alone and
// compared with PNGs kept in tests/data/gx within a small tolerance. Run with
// QS_UPDATE_GX_REFERENCE=1 to rewrite the references after a deliberate
// change (and look at them before committing).

#include "host/vi.h"
#include "tests/host/gx_fixture.h"
#include "tests/host/gx_scene.h"
#include "tests/support/testutil.h"

namespace {

// Every reference holds at one thread and at all the cores.
class GXReference : public GXTest, public ::testing::WithParamInterface<u32> {
 public:
  void SetUp() override {
    GXHostSetThreads(GetParam());
    GXTest::SetUp();
  }
  void TearDown() override { GXHostSetThreads(0); }
};

// Compares rgba (640 x h) with the named reference: every channel within 3,
// except at most 0.1 % of pixels (edge pixels may round differently).
void ExpectMatchesReference(const u8* rgba, u32 w, u32 h, const char* name) {
  std::string path = Test_SourceDir() + "/tests/data/gx/" + name;
  const char* update = getenv("QS_UPDATE_GX_REFERENCE");
  if (update && *update == '1') {
    ASSERT_TRUE(GXHostWritePNG(path.c_str(), rgba, w, h));
    return;
  }
  // Keep the latest picture beside the build for a look when this fails.
  GXHostWritePNG((Test_TempDir("gx_reference") + "/" + name).c_str(), rgba, w, h);
  std::vector<u8> ref;
  u32 rw, rh;
  ASSERT_TRUE(GXHostReadPNG(path.c_str(), &ref, &rw, &rh)) << path;
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  u32 off = 0, worst = 0;
  for (size_t i = 0; i < (size_t)w * h; i++) {
    u32 d = 0;
    for (u32 k = 0; k < 3; k++) d = std::max<u32>(d, (u32)std::abs(rgba[i * 4 + k] - ref[i * 4 + k]));
    worst = std::max(worst, d);
    off += d > 3;
  }
  EXPECT_LE(off, w * h / 1000) << name << ": worst channel difference " << worst;
}

TEST_P(GXReference, LitTexturedFoggedGrid) {
  GXSceneLitGrid scene(24);
  Clear({150, 170, 200, 255});
  scene.Draw();
  std::vector<u8> rgba;
  GXHostReadEFB(&rgba);
  ExpectMatchesReference(rgba.data(), 640, 480, "lit_grid.png");
}

TEST_P(GXReference, FlatShadedBlendedAndCopiedThroughTheDisplay) {
  Clear({30, 30, 40, 255});
  // A Gouraud triangle, a translucent quad over it, a wireframe of lines.
  GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
  GXPosition3f32(40, 420, -0.5f), GXColor4u8(255, 0, 0, 255);
  GXPosition3f32(300, 40, -0.5f), GXColor4u8(0, 255, 0, 255);
  GXPosition3f32(560, 420, -0.5f), GXColor4u8(0, 0, 255, 255);
  GXEnd();
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  Quad(200, 200, 600, 460, {255, 255, 255, 96});
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
  GXSetLineWidth(9, 0);
  GXBegin(GX_LINESTRIP, GX_VTXFMT0, 4);
  GXPosition3f32(20, 20, -0.5f), GXColor4u8(255, 255, 0, 255);
  GXPosition3f32(620, 60, -0.5f), GXColor4u8(255, 0, 255, 255);
  GXPosition3f32(600, 470, -0.5f), GXColor4u8(0, 255, 255, 255);
  GXPosition3f32(20, 20, -0.5f), GXColor4u8(255, 255, 0, 255);
  GXEnd();
  // The top-left quarter, copied to a texture, drawn back small and tinted.
  AlignedBuf tex(GXGetTexBufferSize(320, 240, GX_TF_RGB565, FALSE, 0));
  GXSetTexCopySrc(0, 0, 320, 240);
  GXSetTexCopyDst(320, 240, GX_TF_RGB565, FALSE);
  GXCopyTex(tex.data, FALSE);
  GXTexObj obj;
  GXInitTexObj(&obj, tex.data, 320, 240, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, FALSE);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  UseTexture(true);
  TexQuad(440, 10, 600, 130, 0, 0, 1, 1, {255, 200, 120, 255});
  // Through the display copy and the video interface.
  std::vector<u8> xfb;
  Present(&xfb, true);
  u32 w, h;
  const u8* img = VIHostPresentedImage(&w, &h);
  ASSERT_NE(img, nullptr);
  ExpectMatchesReference(img, w, h, "display_copy.png");
}

TEST_P(GXReference, RecordingLogsDrawsCopiesAndPresents) {
  GXHostClearRecords();
  GXHostSetRecording(true);
  GXHostSetRasterEnabled(false);
  GXSceneLitGrid scene(4);
  scene.Draw();
  std::vector<u8> xfb(640 * 480 * 2);
  GXCopyDisp(xfb.data(), FALSE);
  VISetNextFrameBuffer(xfb.data());
  VIFlush();
  GXHostSetRecording(false);
  GXHostSetRasterEnabled(true);
  const GXHostRecordList& r = GXHostRecords();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].kind, GX_REC_DRAW);
  EXPECT_EQ(r[0].prim, GX_TRIANGLES);
  EXPECT_EQ(r[0].nverts, 3 * scene.Triangles());
  EXPECT_NE(r[0].textures[0], nullptr);
  EXPECT_EQ(r[0].texFormats[0], (u32)GX_TF_RGB565);
  EXPECT_TRUE(r[0].zEnable && r[0].zUpdate);
  EXPECT_EQ(r[0].zFunc, GX_LEQUAL);
  EXPECT_EQ(r[1].kind, GX_REC_COPY_DISP);
  EXPECT_EQ(r[2].kind, GX_REC_PRESENT);
  EXPECT_EQ(r[2].dest, xfb.data());
  // Nothing was rasterised, and the TEV key tells set-ups apart.
  EXPECT_TRUE(Near(Px(320, 400), {0, 0, 0, 255}));
  u32 key = r[0].tevKey;
  GXHostClearRecords();
  GXHostSetRecording(true);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  Quad(0, 0, 4, 4, {1, 2, 3, 4});
  GXHostSetRecording(false);
  ASSERT_EQ(GXHostRecords().size(), 1u);
  EXPECT_NE(GXHostRecords()[0].tevKey, key);
  EXPECT_NE(GXHostRecordsText().find("draw prim=0x80 fmt=0 n=4"), std::string::npos);
  GXHostClearRecords();
}

INSTANTIATE_TEST_SUITE_P(Threads, GXReference, ::testing::Values(1u, 0u), [](const ::testing::TestParamInfo<u32>& i) {
  return i.param ? "Threads" + std::to_string(i.param) : std::string("AllCores");
});

}  // namespace
