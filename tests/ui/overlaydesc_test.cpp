// The "overlay" desc: defaults, a text desc read through the field table, the
// colour fix-up, and what the overlay takes from it once it is loaded.

#include "ui/overlaydesc.h"

#include <cstring>

#include "components/descmgr.h"
#include "core/controllermgr.h"
#include "core/input.h"
#include "tests/ui/ui_fixture.h"
#include "ui/effectdesc.h"

namespace {

class OverlayDescTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    ASSERT_TRUE(DescMgr::Create(256 << 10));
    OverlayDesc_Register();
  }
  void TearDown() override {
    DescMgr::Destroy();
    OverlayTest::TearDown();
  }
  static void AddText(const char* text) { DescMgr::AddXML(text, (int)strlen(text), 0); }
  static const OverlayDesc* Desc() {
    return static_cast<const OverlayDesc*>(DescMgr::FindID((int)H("overlay"), (int)Overlay::DESC_TYPE));
  }
  // One "effect" desc, so the overlay counts one.
  static void AddEffectDesc() {
    EffectDesc_Register();
    AddText("<descriptors><effect name=\"blur\"/></descriptors>");
  }
};

TEST_F(OverlayDescTest, DefaultsAndFieldsFromText) {
  AddText(
      "<descriptors><overlay name=\"overlay\">"
      "<fading inrate=\"4\" camswtichfadingtime=\"1\"/>"
      "<subtitles x=\"0.1\" align=\"align_left\"/>"
      "<continueprompt color=\"255 51 0\" alpha=\"127.5\"/>"
      "<titlecentertexture name=\"centre0\"/><titlecentertexture name=\"centre1\"/>"
      "<cursortexture texture=\"p1\" clickedtexture=\"p1c\"/>"
      "</overlay></descriptors>");
  DescMgr::Fixup();
  DescMgr::Fixup();  // a second pass leaves the scaled colour alone
  const OverlayDesc* d = Desc();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->fadeInRate, 4.0f);
  EXPECT_EQ(d->fadeOutRate, -2.0f);
  EXPECT_EQ(d->camSwitchFadingTime, 1.0f);
  EXPECT_FLOAT_EQ(d->subtitleX, 0.1f);
  EXPECT_FLOAT_EQ(d->subtitleY, 0.24f);
  EXPECT_EQ(d->subtitleAlign, 0x35D3B237u);
  EXPECT_FLOAT_EQ(d->contColor[0], 1.0f);
  EXPECT_FLOAT_EQ(d->contColor[1], 0.2f);
  EXPECT_FLOAT_EQ(d->contAlpha, 0.5f);
  EXPECT_EQ(d->titleCenterCount, 2u);
  EXPECT_EQ(d->titleCenterTexture[1], H("centre1"));
  EXPECT_EQ(d->cursorTexture[0].clickedTexture, H("p1c"));
  EXPECT_EQ(d->enableTitleBackground, 1u);
  EXPECT_FLOAT_EQ(d->cursor3dPos[1], -3.395f);
  EXPECT_FLOAT_EQ(d->cursorSize, 0.05f);

  // Values of at most 1 in the file are scaled too: the record is fixed up
  // once, not judged by its values.
  AddText(
      "<descriptors><overlay name=\"overlay\"><continueprompt color=\"1 0 1\" alpha=\"1\"/></overlay>"
      "</descriptors>");
  DescMgr::Fixup();
  d = Desc();
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->contAlpha, 1.0f / 255.0f);
  EXPECT_FLOAT_EQ(d->contColor[0], 1.0f / 255.0f);
  EXPECT_EQ(d->contColor[1], 0.0f);
}

TEST_F(OverlayDescTest, OverlayRunsItsStatesOnceTheDescsAreLoaded) {
  Overlay* o = Overlay::mpOverlay;
  Overlay::Update(0.1f);
  EXPECT_EQ(o->mState, Overlay::STATE_INIT);  // not ready: no desc
  AddText(
      "<descriptors><overlay name=\"overlay\"><subtitles x=\"0.25\" align=\"align_right\"/></overlay></descriptors>");
  Overlay::Update(0.1f);
  EXPECT_EQ(o->mState, Overlay::STATE_INIT);  // still no effect desc
  EXPECT_EQ(o->mSubtitleAlign, 4);            // placed from the desc on first sight
  EXPECT_FLOAT_EQ(o->mSubtitleX, 160.0f);
  AddEffectDesc();
  Overlay::Update(0.1f);
  EXPECT_EQ(o->mNumEffectDescs, 1);
  EXPECT_EQ(o->mState, Overlay::STATE_INIT);  // counted this frame, runs from the next
  Overlay::Update(0.1f);
  EXPECT_EQ(o->mState, Overlay::STATE_NORMAL);
  // The message fades in at "inrate" while requested, out at "outrate".
  o->mMessageRequests = 1;
  Overlay::Update(0.25f);
  EXPECT_FLOAT_EQ(o->mMessageAlpha, 0.5f);
  Overlay::Update(0.5f);
  EXPECT_FLOAT_EQ(o->mMessageAlpha, 1.0f);
  o->mMessageRequests = 0;
  Overlay::Update(0.125f);
  EXPECT_FLOAT_EQ(o->mMessageAlpha, 0.75f);
  // Fade colour from the desc.
  o->SetFadeAmount(0.5f);
  EXPECT_EQ(o->mFadeRed, 0.0f);
}

// The pointer-lost function hears of a pointer gone for five frames in a row,
// and of its return once five frames with a reading bring the counter to 0.
TEST_F(OverlayDescTest, PointerLostWithHysteresisAndCursorPosition) {
  ASSERT_TRUE(ControllerMgr::CreateInstance());
  ASSERT_TRUE(ControllerMgr::CreateInternal(0));
  AddText("<descriptors><overlay name=\"overlay\"/></descriptors>");
  AddEffectDesc();
  SetGlobal("calls", 0);
  SetGlobal("lost", -1);
  ASSERT_TRUE(Script("function onlost(ch, l) calls = calls + 1 if l then lost = ch else lost = 0 end end"));
  Overlay* o = Overlay::mpOverlay;
  o->mpPointerLostFn.Set(Function("onlost"));
  Input* in = ControllerMgr::GetChannelInput(0);
  ASSERT_NE(in, nullptr);
  in->connected = 1;
  o->mab2DCursor[0] = 1;
  auto frames = [&](int n, bool reading) {
    for (int i = 0; i < n; i++) {
      in->flags = (s16)(reading ? (in->flags | 0x20) : (in->flags & ~0x20));
      Overlay::Update(0.1f);
    }
  };
  frames(2, true);
  frames(4, false);
  frames(1, true);
  EXPECT_EQ(Global("calls"), 0.0f);
  frames(5, false);
  EXPECT_EQ(Global("calls"), 1.0f);
  EXPECT_EQ(Global("lost"), 1.0f);
  EXPECT_NEAR(o->maCursorRamp[0], 0.2f, 1e-5);  // 1, down 0.4, up 0.1, down 0.5
  frames(4, true);
  EXPECT_EQ(Global("calls"), 1.0f);
  frames(1, true);
  EXPECT_EQ(Global("calls"), 2.0f);
  EXPECT_EQ(Global("lost"), 0.0f);
  in->pointerX = 0.5f;
  in->pointerY = 0.5f;
  frames(1, true);
  EXPECT_FLOAT_EQ(o->maCursorX[0], 480.0f);
  EXPECT_FLOAT_EQ(o->maCursorY[0], 120.0f);
  EXPECT_FLOAT_EQ(o->mCursorSize, 0.05f);
  Overlay::Destroy();
  ControllerMgr::DestroyInternal();
  ControllerMgr::DestroyInstance();
}

// The loading icon and the start-mission prompt from the desc; the prompt's
// blink window restarts the shared clock.
TEST_F(OverlayDescTest, LoadingIconAndStartMissionPrompt) {
  AddText(
      "<descriptors><overlay name=\"overlay\">"
      "<loadicon x=\"0.1\" y=\"0.1\" width=\"0.1\" height=\"0.1\" texture=\"red\"/>"
      "<startmissionprompticon x=\"0.5\" y=\"0.5\" width=\"0.1\" height=\"0.1\" texture=\"green\" "
      "staytime=\"1\" fadetime=\"1\"/>"
      "</overlay></descriptors>");
  SolidTexture(H("red"), 255, 0, 0, 255);
  SolidTexture(H("green"), 0, 255, 0, 255);
  Overlay* o = Overlay::mpOverlay;
  o->mbLoadingIcon = 1;
  o->mbStartMissionPrompt = 1;
  auto at = [](u32 x, u32 y) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - y); };
  const struct {
    float clock;
    int green;  // the prompt's green at its centre
    float clockAfter;
  } cases[] = {{0.5f, 255, 0.5f}, {1.5f, 0, 1.5f}, {1.75f, 128, 1.75f}, {2.5f, 255, 0.0f}};
  for (const auto& c : cases) {
    o->mClock = c.clock;
    glClear(3);
    RenderFrame();
    EXPECT_NEAR(at(352, 264).g, c.green, 2) << c.clock;
    EXPECT_EQ(o->mClock, c.clockAfter);
    EXPECT_EQ(at(96, 72).r, 255);  // the icon turns about its centre and still covers it
  }
}

}  // namespace
