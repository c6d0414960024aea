// Overlay rendering and transition tests: layers drawn in order through the
// render manager (reference images in tests/data/ui), the fade, the iris and
// the freeze frame over time.

#include "gfx/draw.h"
#include "gfx/matrix.h"
#include "gfx/wiigl_new.h"
#include "tests/ui/ui_fixture.h"
#include "ui/checkboxelement.h"
#include "ui/elementeffect.h"

namespace {

class OverlayRenderTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    SolidTexture(H("red"), 255, 0, 0, 255);
    SolidTexture(H("green"), 0, 255, 0, 255);
    SolidTexture(H("blue"), 0, 0, 255, 255);
    SolidTexture(H("halfwhite"), 255, 255, 255, 128);
    glClear(3);
  }
  static GXColor At(u32 x, u32 y) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - y); }
  // A grey full screen in a scene bin, under everything the overlay draws.
  static void Backdrop() { OverlayTest_Backdrop(0.5f, 0.5f, 0.5f); }
};

// Game layers in layer then slot order, a system layer over them, a
// half-transparent tick over its box, an expanded and a rotated element,
// the cut-scene bars.
TEST_F(OverlayRenderTest, LayersEffectsAndBars) {
  Overlay* o = Overlay::mpOverlay;
  Keystone::Crc32 red("red"), green("green"), blue("blue"), tick("halfwhite");
  Add(new TestElement(100, 100, 200, 200, 3, 0, H("blue")));  // drawn after layer 1
  Add(new TestElement(50, 50, 200, 200, 1, 0, H("red")));
  Add(new CheckBoxElement(&green, 400, 300, 100, 100, 9, &tick, 1, 1.0f, 1));
  o->mbSystemLayersShown = 1;
  TestElement* hidden = new TestElement(0, 0, 480, 640, 7, 0, H("green"));
  Add(hidden);
  hidden->mbVisible = 0;
  TestElement* big = new TestElement(450, 100, 40, 40, 2, 0, H("red"));
  Add(big);
  ExpandEffect* x = new ExpandEffect(big, 2, 2, 0.0f, 0.0f, 0, 0);
  big->AddEffect(x);
  x->mState = ExpandEffect::GROWING;
  x->mRateX = 20;
  x->mRateY = 20;
  x->mClock = 1;  // held at twice the size
  TestElement* turned = new TestElement(560, 60, 40, 40, 2, 0, H("blue"));
  Add(turned);
  turned->AddEffect(new RotationEffect(turned, 45, 0, 0, 0, 0));
  o->SetCutsceneRenderBar(0.5f);
  Backdrop();
  RenderFrame();
  EXPECT_EQ(At(60, 60).r, 255);        // layer 1 alone
  EXPECT_EQ(At(200, 200).b, 255);      // layer 3 over layer 1
  EXPECT_EQ(At(600, 30).r, 0);         // under the lower bar (36 pixels)
  EXPECT_NEAR(At(600, 40).r, 128, 2);  // above it
  EXPECT_EQ(At(600, 450).r, 0);        // the upper bar
  GXColor tickOverBox = At(450, 350);
  EXPECT_NEAR(tickOverBox.r, 128, 2);
  EXPECT_NEAR(tickOverBox.g, 255, 2);
  EXPECT_EQ(At(435, 125).r, 255);  // the expansion reaches left of the element
  OverlayTest_ExpectMatchesReference("layers_effects_bars");
}

// On a wide screen the anchors place the 4:3 design: left-anchored at the
// left edge, right-anchored at the right edge, centred in the middle, and
// anchor 6 stretched over the whole width.
TEST_F(OverlayRenderTest, WideScreenAnchors) {
  Quickstep_isWideScreen = 1;
  Meadow_SetScreenWidth(854);
  Backdrop();
  const float W = 854.0f;
  Add(new TestElement(0, 0, 480, W * 0.25f, 0, 6, H("green")));            // stretched: a quarter of the screen
  Add(new TestElement(0, 200, 80, W * 0.125f, 1, 3, H("red")));            // left edge, 80 wide
  Add(new TestElement(W * 0.875f, 200, 80, W * 0.125f, 1, 4, H("blue")));  // right edge, 80 wide
  Add(new TestElement(W * 0.5f, 300, 80, W * 0.125f, 1, 0, H("red")));     // centred design x 320 -> 427
  RenderFrame();
  OverlayTest_ExpectMatchesReference("widescreen_anchors");
}

TEST_F(OverlayRenderTest, NothingButSystemLayersWhenElementsAreHidden) {
  Overlay* o = Overlay::mpOverlay;
  Add(new TestElement(0, 0, 100, 100, 0, 0, H("red")));
  Add(new TestElement(200, 0, 100, 100, 8, 0, H("blue")));
  o->mbOverlayShown = 0;
  o->SetSystemCondition(1);
  RenderFrame();
  EXPECT_EQ(At(50, 50).r, 0);
  EXPECT_EQ(At(250, 50).b, 255);
  o->SetSystemCondition(0);
  o->mbOverlayShown = 1;
  glClear(3);
  RenderFrame();
  EXPECT_EQ(At(50, 50).r, 255);
  EXPECT_EQ(At(250, 50).b, 0);  // system layers only with a condition or when shown
}

TEST_F(OverlayRenderTest, FadeOverTime) {
  SetGlobal("outs", 0);
  SetGlobal("ins", 0);
  ASSERT_TRUE(Script("function fadedout() outs = outs + 1 end function fadedin() ins = ins + 1 end"));
  Overlay* o = Overlay::mpOverlay;
  o->SetFadeAmount(0, 1, 0, 0);
  o->StartFade(2.0f, 0.5f, Function("fadedout"));
  const struct {
    float t;  // after this many seconds since the start
    float amount;
    int outs;
  } out[] = {{0.25f, 0.5f, 0}, {0.5f, 1.0f, 0}, {0.75f, 1.0f, 0}, {1.0f, 1.0f, 1}, {1.25f, 1.0f, 1}, {1.5f, 1.0f, 1}};
  for (const auto& s : out) {
    Overlay::Update(0.25f);
    EXPECT_FLOAT_EQ(o->mFadeAmount, s.amount) << s.t;
    EXPECT_EQ(Global("outs"), (float)s.outs) << s.t;
  }
  EXPECT_EQ(o->mFadeRate, 0.0f);
  EXPECT_FLOAT_EQ(o->mFadeRed, 1.0f);
  // Half-way in, the red fade covers the screen at half strength.
  o->StartFade(-2.0f, 0, Function("fadedin"));
  Overlay::Update(0.25f);
  EXPECT_FLOAT_EQ(o->mFadeAmount, 0.5f);
  RenderFrame();
  EXPECT_NEAR(At(320, 240).r, 128, 2);
  Overlay::Update(0.25f);  // lands on 0: still running
  EXPECT_EQ(Global("ins"), 0.0f);
  Overlay::Update(0.25f);
  EXPECT_EQ(Global("ins"), 1.0f);
  EXPECT_EQ(o->mFadeRed, 0.0f);  // an armed fade-in leaves black behind
  Overlay::Update(0.25f);
  EXPECT_EQ(Global("ins"), 1.0f);
  // An unarmed fade keeps its colour.
  o->SetFadeAmount(0, 0, 0, 1);
  o->mFadeRate = 4.0f;
  Overlay::Update(0.5f);
  o->mFadeRate = -4.0f;
  Overlay::Update(0.5f);
  Overlay::Update(0.5f);
  EXPECT_EQ(o->mFadeBlue, 1.0f);
}

TEST_F(OverlayRenderTest, FlushResetsFadeAndIrisAndDelayCallsTheIris) {
  SetGlobal("called", 0);
  ASSERT_TRUE(Script("function done() called = called + 1 end"));
  Overlay* o = Overlay::mpOverlay;
  o->StartFade(1.0f, 0, Function("done"));
  o->StartIris(1, H("blue"), 0.1f, Function("done"));
  Overlay::Flush();
  EXPECT_EQ(o->mFadeAmount, 0.0f);
  EXPECT_EQ(o->mFadeRate, 0.0f);
  EXPECT_EQ(o->mIris.state, OverlayIris::IDLE);
  EXPECT_EQ(o->mIris.callback.Get(), nullptr);
  EXPECT_EQ(Global("called"), 0.0f);
  DScriptMgr::Update(0.016f);
  EXPECT_EQ(Global("called"), 1.0f);
}

TEST_F(OverlayRenderTest, IrisProgressOverUpdates) {
  OverlayIris iris{};
  iris.state = OverlayIris::CLOSING;
  iris.rate = 0.1f;
  // p += rate dt + rate q^2 with q = 1 - p while closing.
  const float expect[] = {0.2f, 0.364f, 0.5044496f};
  for (float e : expect) {
    iris.Update(1.0f);
    EXPECT_NEAR(iris.progress, e, 1e-5);
  }
  float early = 0.2f, late = 0;
  float prev = iris.progress;
  iris.Update(1.0f);
  late = iris.progress - prev;
  EXPECT_GT(early, late);  // closes faster at its start
  while (iris.state == OverlayIris::CLOSING) iris.Update(1.0f);
  EXPECT_EQ(iris.state, OverlayIris::CLOSED);
  EXPECT_EQ(iris.progress, 1.0f);
  OverlayIris open{};
  open.state = OverlayIris::OPENING;
  open.rate = 0.1f;
  open.Update(1.0f);
  float first = open.progress;
  prev = open.progress;
  open.Update(1.0f);
  EXPECT_GT(open.progress - prev, first);  // opens slowly, then faster
  while (open.state == OverlayIris::OPENING) open.Update(1.0f);
  EXPECT_EQ(open.state, OverlayIris::IDLE);
}

// While the iris closes, the frozen frame stands in for the scene and the
// render manager skips bins 0..12 until the iris opens again.
TEST_F(OverlayRenderTest, IrisFreezesTheFrameAndSkipsTheScene) {
  SetGlobal("closed", 0);
  ASSERT_TRUE(Script("function onclosed() closed = 1 end"));
  SolidTexture(H("iris"), 0, 0, 0, 0, 8);  // transparent: the window shows the frozen frame
  Overlay* o = Overlay::mpOverlay;
  int sceneDraws = 0;
  auto scene = [](void* u) {
    ++*static_cast<int*>(u);
    GL_PushOrtho();
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 1, 0, 1);
    Overlay::RenderPiece(0, 0, 320, 480, 0);
    GL_PopOrtho();
  };
  RenderObj_AddCB(5, 0, scene, &sceneDraws, nullptr);
  o->StartIris(1, H("iris"), 0.5f, Function("onclosed"));
  RenderFrame();
  EXPECT_EQ(sceneDraws, 1);
  EXPECT_EQ(Overlay::sFreezeFrame.freeze, 1);
  EXPECT_EQ(RenderMgr_pSingleton->skippedBins, 13u);
  glClear(3);
  RenderObj_AddCB(5, 0, scene, &sceneDraws, nullptr);
  RenderFrame();
  EXPECT_EQ(sceneDraws, 1);        // skipped
  EXPECT_EQ(At(100, 240).g, 255);  // the frozen picture, upright
  EXPECT_EQ(At(500, 240).g, 0);
  o->mIris.Update(1.0f);
  o->mIris.Update(1.0f);
  EXPECT_EQ(o->mIris.state, OverlayIris::CLOSED);
  EXPECT_EQ(Overlay::sFreezeFrame.freeze, 2);
  DScriptMgr::Update(0.016f);
  EXPECT_EQ(Global("closed"), 1.0f);
  o->StartIris(0, H("iris"), 0.5f, nullptr);
  o->mIris.Update(0.016f);
  EXPECT_EQ(Overlay::sFreezeFrame.freeze, 0);
  EXPECT_EQ(RenderMgr_pSingleton->skippedBins, 0u);
}

TEST_F(OverlayRenderTest, CutsceneBarsVanishForGoodWhenAFadeStarts) {
  Overlay* o = Overlay::mpOverlay;
  o->SetCutsceneRenderBar(1.5f);
  EXPECT_EQ(o->mCutsceneBar, 1.0f);
  o->SetCutsceneRenderFlag(1);
  o->mFadeRate = 1.0f;
  RenderFrame();
  o->mFadeRate = 0.0f;
  EXPECT_EQ(o->mCutsceneBar, 0.0f);
  EXPECT_EQ(o->mCutsceneFlags, 0);
  o->SetCutscenePaused(1);
  o->SetCutsceneRenderFlag(4);
  EXPECT_EQ(o->mCutsceneFlags, 6);  // the pause bit is kept
}

}  // namespace
