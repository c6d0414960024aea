// The continue prompt drawn with the title centre over streamed textures:
// only at a centre alpha of exactly 1.0, its picture's unit held until
// FreeContinuePrompt, the overlay clock it shares with the start-mission
// prompt restarting after stay + fade, and the prompt alpha's dip to 0 in
// the middle of the fade window.

#include "components/descmgr.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/matrix.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "host/gx.h"
#include "tests/core/units_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "tools/bakelib/streamwriter.h"
#include "ui/effectdesc.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

namespace {

GXColor At(u32 x, u32 y) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - y); }

class OverlayPromptTest : public UnitsFixture {
 protected:
  void SetUp() override {
    UnitsFixture::SetUp();
    const std::vector<u8> white = OverlayTest_I8Texture(255);
    WriteDiscFile("global_t.wii", bake::StreamFile({{H("centre"), white}, {H("cont"), white}, {H("prompt"), white}}));
    Open({{TexRomStr::kType, "global_t"}});
    GXHostSetRasterEnabled(true);
    Meadow_SetScreenWidth(640);
    Meadow_SetScreenHeight(480);
    ASSERT_NE(RenderMgr_New(), nullptr);
    ASSERT_TRUE(InHeap([] { return Overlay::Create(nullptr); }));
    // The title centre: a 64 x 28 box around the screen centre. The
    // continue prompt's picture: (64, 48) to (128, 96). The start-mission
    // prompt: (320, 48) to (384, 96).
    ASSERT_TRUE(DescMgr::Create(256 << 10));
    OverlayDesc_Register();
    EffectDesc_Register();
    const std::string text =
        "<descriptors><effect name=\"blur\"/>"
        "<overlay name=\"overlay\">"
        "<titletextures centerscalewidth=\"0.2\" centerscaleheight=\"0.1\"/>"
        "<continueprompt x=\"0.1\" y=\"0.1\" width=\"0.1\" height=\"0.1\" texture_wii=\"cont\" text=\"press\""
        " staytime=\"1\" fadetime=\"1\"/>"
        "<startmissionprompticon x=\"0.5\" y=\"0.1\" width=\"0.1\" height=\"0.1\" texture=\"prompt\""
        " staytime=\"3\" fadetime=\"1\"/>"
        "</overlay></descriptors>";
    DescMgr::AddXML(text.c_str(), (int)text.size(), 0);
    DescMgr::Fixup();
    Overlay::Update(0.0f);
    Overlay::Update(0.0f);
    o = Overlay::mpOverlay;
    ASSERT_EQ(o->mState, Overlay::STATE_NORMAL);
    InHeap([this] {
      o->mpTexCenter = TexRomStr::Create(H("centre"), 0, 0);
      prompt = TexRomStr::Create(H("prompt"), 0, 0);
      return 0;
    });
    Settle();
  }
  void TearDown() override {
    InHeap([this] {
      if (prompt) prompt->Delete(0);
      Overlay::Destroy();
      return 0;
    });
    DescMgr::Destroy();
    RenderMgr_HostDestroy();
    UnitsFixture::TearDown();
  }
  // One frame of the title screen (the title running) over black.
  void Frame() {
    glClear(3);
    InHeap([] {
      Overlay::RenderTitle(1);
      Overlay::Render();
      RenderMgr_Render();
      return 0;
    });
    Settle();
  }
  static u16 Refs(const char* name) {
    StreamDataEntry* u = StreamMgr::FindEntry(H(name), TexRomStr::kType);
    return u ? u->refs : 0;
  }
  Overlay* o = nullptr;
  StreamDataEntry* prompt = nullptr;
};

TEST_F(OverlayPromptTest, DrawnOnlyAtAFullyShownTitleCentreAndReleasedOnRequest) {
  o->mTitleCenterAlpha = 0.99f;
  Frame();
  EXPECT_GT(At(320, 240).r, 200) << "the title centre";
  EXPECT_EQ(o->mpContinueUnit, nullptr) << "0.99 hides the prompt";
  o->mTitleCenterAlpha = 1.0f;
  Frame();  // the prompt's unit is made
  ASSERT_NE(o->mpContinueUnit, nullptr);
  EXPECT_EQ(Refs("cont"), 1);
  Frame();  // and drawn once it has arrived
  EXPECT_EQ(At(96, 72).r, 255);
  EXPECT_EQ(At(60, 72).r, 0);
  o->mTitleCenterAlpha = 0.99f;
  Frame();
  EXPECT_EQ(At(96, 72).r, 0);
  o->FreeContinuePrompt();
  EXPECT_EQ(o->mpContinueUnit, nullptr);
  EXPECT_EQ(Refs("cont"), 0);
}

TEST_F(OverlayPromptTest, TheSharedClockRestartsAfterStayAndFade) {
  o->mTitleCenterAlpha = 1.0f;
  o->mClock = 1.9f;  // inside the continue prompt's window (1, 2]
  Frame();
  EXPECT_FLOAT_EQ(o->mClock, 1.9f);
  o->mClock = 2.01f;
  Frame();
  EXPECT_EQ(o->mClock, 0.0f) << "past stay + fade";
  // The start-mission prompt's own window (3, 4] is never reached while
  // the continue prompt restarts the clock first.
  o->mbStartMissionPrompt = 1;
  o->mClock = 2.5f;
  Frame();
  EXPECT_EQ(o->mClock, 0.0f);
  EXPECT_EQ(At(352, 72).r, 255) << "the start-mission prompt at alpha 1";
}

TEST_F(OverlayPromptTest, PromptAlphaDipsToZeroInTheMiddleOfTheFade) {
  o->mTitleCenterAlpha = 0.99f;  // the continue prompt stays away from the clock
  o->mbStartMissionPrompt = 1;
  const struct {
    float t;
    int r;
  } steps[] = {{2.9f, 255}, {3.25f, 128}, {3.5f, 0}, {3.75f, 128}, {4.0f, 255}};
  for (const auto& s : steps) {
    o->mClock = s.t;
    Frame();
    EXPECT_NEAR(At(352, 72).r, s.r, 3) << "at " << s.t;
  }
}

}  // namespace
