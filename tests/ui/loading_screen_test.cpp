// End to end: the sample disc's universe.ddf and frontend.ds through the
// game's file handlers; loading_show() streams the default fading picture,
// fades it in over the scene and turns the loading icon on, drawn on a 4:3
// and a wide screen against reference images; loading_hide() fades the
// picture out and lets its stream units go.

#include <cstring>

#include "components/datahandlers.h"
#include "components/descmgr.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "host/gx.h"
#include "script/datahandlers.h"
#include "tests/core/units_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "tools/bakelib/streamwriter.h"
#include "tools/bakelib/texwriter.h"
#include "ui/effectdesc.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

namespace {

constexpr u32 kDefaultFading = 0x44BDE87A;  // the picture "loadfadingtexture" takes for 0

class LoadingScreenTest : public UnitsFixture {
 protected:
  void Start(bool wide) {
    // The disc's fading picture as a streamed RGBA8 texture.
    u32 w = 0, h = 0;
    const std::vector<u8> tiles = OverlayTest_DiscPngTiles("global/gtex/default_fading.png", &w, &h);
    ASSERT_FALSE(tiles.empty());
    TexRomDesc d;
    d.formatWord = 0x52048888u;  // RGBA8
    d.width = (u16)w;
    d.height = (u16)h;
    WriteDiscFile("gtex_t.wii", bake::StreamFile({{kDefaultFading, TexWriter_Build(d, tiles)}}));
    Open({{TexRomStr::kType, "gtex_t"}});
    GXHostSetRasterEnabled(true);
    Quickstep_isWideScreen = wide ? 1 : 0;
    Meadow_SetScreenWidth(wide ? 854 : 640);
    Meadow_SetScreenHeight(480);
    ASSERT_NE(RenderMgr_New(), nullptr);
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_TRUE(InHeap([] { return Overlay::Create(nullptr); }));
    ASSERT_TRUE(DescMgr::Create(256 << 10));
    OverlayDesc_Register();
    EffectDesc_Register();
    OverlayTest_HandleDiscFile("global/scripts/universe.ddf", Dataset_ExtensionCB_ddf);
    DescMgr::Fixup();
    OverlayTest_HandleDiscFile("global/scripts/frontend.ds", Dataset_ExtensionCB_ds);
    // The loading icon's pictures live in the global data set: registered here.
    for (const char* name : {"loading_icon", "loading_glow"}) {
      const std::string path = std::string("global/") + name + ".png";
      u8* t = OverlayTest_DiscPngTexture(H(name), path.c_str());
      ASSERT_NE(t, nullptr) << path;
      textures.push_back(t);
    }
    Frames(2);  // ready, in the normal state
    o = Overlay::mpOverlay;
    ASSERT_EQ(o->mState, Overlay::STATE_NORMAL);
    o->ClearFrameBufferEffects();  // the disc's effect descs are for scripts to ramp
  }
  void TearDown() override {
    InHeap([] {
      Overlay::Destroy();
      return 0;
    });
    DescMgr::Destroy();
    DScriptMgr::Destroy();
    RenderMgr_HostDestroy();
    for (u8* t : textures) Mem_Free(t);
    Quickstep_isWideScreen = 0;
    Meadow_SetScreenWidth(640);
    UnitsFixture::TearDown();
  }
  static void CallScript(const char* fn) {
    VM::SetNil(0);
    VM::Call(H(fn), 1, 0, 0);
  }
  void Frames(int n) {
    for (int i = 0; i < n; i++) {
      InHeap([] {
        StreamMgr::Update(1.0f / 60);
        Overlay::Update(1.0f / 60);
        return 0;
      });
    }
  }
  // The scene (a plain backdrop) with the overlay over it.
  static void Draw() {
    glClear(3);
    OverlayTest_Backdrop(0.1f, 0.5f, 0.2f);
    Overlay::Render();
    RenderMgr_Render();
  }
  static u16 FadingRefs() {
    StreamDataEntry* u = StreamMgr::FindEntry(kDefaultFading, TexRomStr::kType);
    return u ? u->refs : 0;
  }

  void ShowAndHide(const char* reference) {
    InHeap([] {
      CallScript("loading_show");
      return 0;
    });
    ASSERT_NE(o->mapFadeTex[0], nullptr);
    ASSERT_NE(o->mapFadeTex[1], nullptr);
    EXPECT_EQ(FadingRefs(), 2) << "the top and bottom halves";
    EXPECT_NE(o->mbLoadingIcon, 0);
    Frames(15);
    EXPECT_NEAR(o->mFadeAmount, 0.5f, 1e-4f) << "half-way through its half second";
    Frames(20);
    EXPECT_EQ(o->mFadeAmount, 1.0f);
    Draw();
    OverlayTest_ExpectMatchesReference(reference);

    InHeap([] {
      CallScript("loading_hide");
      return 0;
    });
    EXPECT_EQ(o->mbLoadingIcon, 0);
    Frames(40);
    EXPECT_EQ(o->mFadeAmount, 0.0f);
    EXPECT_EQ(o->mapFadeTex[0], nullptr) << "let go once the picture has faded out";
    EXPECT_EQ(o->mapFadeTex[1], nullptr);
    Settle();
    EXPECT_EQ(FadingRefs(), 0);
    Draw();
    const GXColor c = GXHostGetPixel(320, 240);
    EXPECT_NEAR(c.r, 26, 2) << "the scene alone again";
    EXPECT_NEAR(c.g, 128, 2);
    EXPECT_NEAR(c.b, 51, 2);
  }

  Overlay* o = nullptr;
  std::vector<u8*> textures;
};

TEST_F(LoadingScreenTest, ShownAndHiddenByTheDiscScriptOnA640Screen) {
  Start(false);
  ASSERT_FALSE(HasFatalFailure());
  ShowAndHide("loading_show_640");
}

TEST_F(LoadingScreenTest, ShownAndHiddenByTheDiscScriptOnAn854Screen) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  ShowAndHide("loading_show_854");
}

// Both fading pictures or neither: with the bottom one not on the disc the
// top one is let go again and the fade stays off.
TEST_F(LoadingScreenTest, AFadingPictureNotOnTheDiscLoadsNeither) {
  Start(false);
  ASSERT_FALSE(HasFatalFailure());
  const char kScript[] =
      "function pictures(a, b) overlay:loadfadingtexture(a, b) end\n"
      "function extended(on) overlay:useextendedmem(on) end\n";
  ASSERT_EQ(InHeap([&] { return DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/fading.ds"); }), 1);
  o->mFadeAmount = 0.5f;
  InHeap([] {
    VM::SetNil(0);
    VM::Put(VM::Slot(1), VM::T_USERDATA, 0);
    VM::Put(VM::Slot(2), VM::T_USERDATA, H("no_such_picture"));
    VM::Call(H("pictures"), 1, 2, 0);
    return 0;
  });
  EXPECT_EQ(o->mapFadeTex[0], nullptr);
  EXPECT_EQ(o->mapFadeTex[1], nullptr);
  EXPECT_EQ(o->mFadeAmount, 0.0f);
  Settle();
  EXPECT_EQ(FadingRefs(), 0) << "the default picture let go";

  // The streaming manager's extended-memory switch (the argument's word).
  StreamMgrMemory* mem = StreamMgr::GetMemory();
  ASSERT_NE(mem, nullptr);
  for (int on : {1, 0}) {
    InHeap([on] {
      VM::SetNil(0);
      VM::SetNumber(1, (float)on);
      VM::Call(H("extended"), 1, 1, 0);
      return 0;
    });
    EXPECT_EQ(mem->mUseExtendedMem != 0, on != 0);
  }
}

}  // namespace
