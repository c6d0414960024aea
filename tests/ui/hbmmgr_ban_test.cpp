// The home-button ban icon over a real streamed texture: HOME while the
// menu is forbidden waits for the icon's stream unit, fades it in over
// 250 ms, holds it for 1000 ms and fades it out over 250 ms of frame time
// (the wall clock does not move it), draws it at its place, and releases the
// unit when it ends.

#include <algorithm>
#include <vector>

#include "core/boot_all.h"
#include "core/controllermgr.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "host/gx.h"
#include "host/os.h"
#include "host/pad.h"
#include "script/dscriptmgr.h"
#include "tests/core/units_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "tools/bakelib/streamwriter.h"
#include "ui/hbmmgr.h"
#include "ui/overlay.h"

namespace {

constexpr u32 kBanIcon = 0x8C7D2DB1;

u32 gFrame = 0;
u32 FrameSource() { return gFrame; }
u32 gPendingMs = 0;  // the next frame's time

class HBMBanTest : public UnitsFixture {
 protected:
  void SetUp() override {
    UnitsFixture::SetUp();
    WriteDiscFile("global_t.wii", bake::StreamFile({{kBanIcon, OverlayTest_I8Texture(200)}}));
    Open({{TexRomStr::kType, "global_t"}});
    GXHostSetRasterEnabled(true);
    Meadow_SetScreenWidth(640);
    Meadow_SetScreenHeight(480);
    gFrame = 0;
    PADHostSetFrameSource(FrameSource);
    // The script manager makes a process-wide singleton: outside the checked heap.
    ASSERT_NE(RenderMgr_New(), nullptr);
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_TRUE(InHeap([] {
      return Overlay::Create(nullptr) && ControllerMgr::CreateInstance() && ControllerMgr::CreateInternal(1);
    }));
    HBMmgr::Create();
    HBMmgr::SetHomeMenuReady(1, (int)kBanIcon);
    std::string err;
    ASSERT_TRUE(PADHostLoadScriptText("0: connect\n.\nHOME\n.\nHOME\n*20\n", "ban", &err)) << err;
  }
  void TearDown() override {
    InHeap([] {
      HBMmgr::Destroy();
      ControllerMgr::DestroyInternal();
      ControllerMgr::DestroyInstance();
      Overlay::Destroy();
      return 0;
    });
    DScriptMgr::Destroy();
    RenderMgr_HostDestroy();
    PADHostSetFrameSource(nullptr);
    Quickstep_vDelta = 0.0f;
    UnitsFixture::TearDown();
  }
  // One frame of the outer loop, gPendingMs long (0: the first frames).
  void Frame() {
    Quickstep_vDelta = (float)gPendingMs / 1000.0f;
    gPendingMs = 0;
    InHeap([] {
      ControllerMgr::Update(1.0f / 60.0f);
      gFrame++;
      return HBMmgr::WiiHomeMenuUpdate();
    });
  }
  static void AdvanceMs(int ms) { gPendingMs = (u32)ms; }
  static HBMmgr* M() { return HBMmgr::mpMgr; }
  static u16 Refs() {
    StreamDataEntry* u = StreamMgr::FindEntry(kBanIcon, TexRomStr::kType);
    return u ? u->refs : 0;
  }
};

TEST_F(HBMBanTest, TheIconWaitsForItsTextureThenFadesInHoldsAndFadesOut) {
  for (int i = 0; i < 3; i++) Frame();
  EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0);
  ASSERT_EQ(M()->mBanActive, 1);
  EXPECT_EQ(M()->mBanPhase, 0) << "waiting for its texture";
  EXPECT_EQ(Refs(), 1);
  Settle();
  Frame();
  EXPECT_EQ(M()->mBanPhase, 1);
  Frame();  // a second HOME during the ban is ignored
  EXPECT_EQ(M()->mBanPhase, 1);
  Overlay* o = Overlay::mpOverlay;
  const struct {
    int ms;
    u8 phase;
    float alpha;
  } steps[] = {{125, 1, 0.5f}, {125, 2, 1.0f}, {999, 2, 1.0f}, {1, 3, 1.0f}, {125, 3, 0.5f}};
  for (const auto& s : steps) {
    AdvanceMs(s.ms);
    Frame();
    EXPECT_EQ(M()->mBanPhase, s.phase) << s.ms;
    EXPECT_NEAR(o->mBanIconAlpha, s.alpha, 0.01f) << s.ms;
  }
  // Half faded: the streamed grey over black at its place (an I8 texel is
  // its own alpha: 200 x 200/255 x 0.5).
  glClear(3);
  InHeap([] {
    Overlay::Render();
    RenderMgr_Render();
    return 0;
  });
  const GXColor c = GXHostGetPixel(64 + 27, GX_EFB_HEIGHT - 1 - (384 + 24));
  EXPECT_NEAR(c.r, 78, 3);
  EXPECT_EQ(GXHostGetPixel(60, GX_EFB_HEIGHT - 1 - 380).r, 0);
  AdvanceMs(125);
  Frame();
  EXPECT_EQ(M()->mBanActive, 0);
  EXPECT_EQ(o->mBanIconAlpha, 0.0f);
  EXPECT_EQ(o->mpBanIconUnit, nullptr);
  EXPECT_EQ(Refs(), 0) << "the texture is released";
}

// At 60 frames a second the fade-in takes 15 frames, the hold 60 and the
// fade-out 15, however long the frames take on the wall clock.
TEST_F(HBMBanTest, TheFadesCountFramesOfFrameTime) {
  for (int i = 0; i < 3; i++) Frame();
  ASSERT_EQ(M()->mBanActive, 1);
  Settle();
  std::vector<u8> phases;
  for (int i = 0; i < 200 && M()->mBanActive; i++) {
    OSSleepTicks(OSMillisecondsToTicks(1));  // a slow frame
    gPendingMs = 0;
    Quickstep_vDelta = 1.0f / 60.0f;
    InHeap([] {
      ControllerMgr::Update(1.0f / 60.0f);
      gFrame++;
      return HBMmgr::WiiHomeMenuUpdate();
    });
    if (M()->mBanActive) phases.push_back(M()->mBanPhase);
  }
  ASSERT_EQ(0, M()->mBanActive);
  // The fade-in from the frame that finds the texture; each phase ends on
  // the frame its time is reached.
  EXPECT_EQ(15, std::count(phases.begin(), phases.end(), 1));
  EXPECT_EQ(60, std::count(phases.begin(), phases.end(), 2));
  EXPECT_EQ(15, std::count(phases.begin(), phases.end(), 3));
}

}  // namespace
