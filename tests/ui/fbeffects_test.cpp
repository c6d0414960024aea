// Frame-buffer effects: the "effect" and "gammaramp" descs from text, the
// ramp natives over normal and menu updates, clearing on Flush, and the
// effects drawn over the scene (not during a system condition).

#include <cstring>

#include "components/descmgr.h"
#include "script/dscriptmgr.h"
#include "tests/ui/ui_fixture.h"
#include "ui/effectdesc.h"

namespace {

class FBEffectsTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    OverlayTest_LoadDescs(
        "<effect name=\"mono\"><type type=\"mono\" technique=\"2\"/><color r=\"1\" g=\"1\" b=\"1\"/></effect>"
        "<effect name=\"blur\"><type type=\"Blur\"/></effect>"
        "<effect name=\"gel\"><type type=\"gel\"/></effect>"
        "<effect name=\"odd\"><type type=\"sparkle\"/></effect>"
        "<gammaramp name=\"dusk\"><params gamma=\"1.5\" red=\"-0.5\"/></gammaramp>");
  }
  void TearDown() override {
    DescMgr::Destroy();
    OverlayTest::TearDown();
  }
  static EffectDesc* Effect(const char* name) {
    return static_cast<EffectDesc*>(DescMgr::FindID((int)H(name), (int)EFFECT_DESC_TYPE));
  }
};

TEST_F(FBEffectsTest, DescsReadTheirKindsTechniqueAndDefaults) {
  EXPECT_EQ(Overlay::mpOverlay->mNumEffectDescs, 4);
  EXPECT_EQ(Effect("mono")->type, EFFECT_MONO);
  EXPECT_EQ(Effect("mono")->technique, 2);
  EXPECT_EQ(Effect("blur")->type, EFFECT_BLUR);
  EXPECT_EQ(Effect("odd")->type, -1);
  EXPECT_EQ(Effect("blur")->strength, 0.0f);
  auto* g = static_cast<const GammaRampDesc*>(DescMgr::FindID((int)H("dusk"), (int)GAMMARAMP_DESC_TYPE));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->gamma, 1.5f);
  EXPECT_EQ(g->red, -0.5f);
  EXPECT_EQ(g->contrast, 0.0f);
  char name[16];
  EffectIDToName(4, name);
  EXPECT_STREQ(name, "depth_blur");
  EffectIDToName(8, name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(EffectNameToID("STROBE"), 7u);
}

TEST_F(FBEffectsTest, RampsReachTheirTargetInNormalAndMenuUpdates) {
  ASSERT_TRUE(
      Script("function now() overlay:setblureffect(3, 0) end\n"
             "function slow() overlay:setblureffect(2, 2) end\n"
             "function off() overlay:setblureffect(0, 0.5) end\n"
             "function colours() overlay:setgeleffectcolor(255, 0, 51, 0, 255, 102) overlay:setmonoeffectcolor(0, 0, "
             "255) end\n"));
  EffectDesc* blur = Effect("blur");
  Call("now");
  EXPECT_EQ(blur->strength, 3.0f) << "time 0: at once";
  Call("off");
  for (int i = 0; i < 6; i++) Overlay::Update(0.1f);
  EXPECT_EQ(blur->strength, 0.0f) << "lowered exactly to 0";

  Call("slow");
  Overlay* o = Overlay::mpOverlay;
  ASSERT_TRUE(o->RunUser((VM::VMObject*)nullptr, 0, 0, 1, 0));
  o->mpStreamReadyFn.Set(Function("slow"));  // keeps the empty menu open
  for (int i = 0; i < 10; i++) Overlay::Update(0.1f);
  EXPECT_EQ(o->mState, Overlay::STATE_MENU);
  EXPECT_NEAR(blur->strength, 1.0f, 1e-5f) << "half way after 1 s of menu updates";
  for (int i = 0; i < 15; i++) Overlay::Update(0.1f);
  EXPECT_EQ(blur->strength, 2.0f) << "held at the target";

  Call("colours");
  EXPECT_FLOAT_EQ(Effect("gel")->color[2], 0.2f);
  EXPECT_FLOAT_EQ(Effect("gel")->fadeColor[1], 1.0f);
  EXPECT_FLOAT_EQ(Effect("mono")->color[0], 0.0f);
  EXPECT_FLOAT_EQ(Effect("mono")->color[2], 1.0f);

  Overlay::Flush();
  for (const char* n : {"blur", "gel", "mono"}) {
    EXPECT_EQ(Effect(n)->strength, 0.0f) << n;
    EXPECT_EQ(Effect(n)->strengthDest, 0.0f) << n;
    EXPECT_EQ(Effect(n)->color[2], 0.0f) << n;
  }
  EXPECT_EQ(Effect("mono")->type, EFFECT_MONO) << "kind and technique stay";
  EXPECT_EQ(Effect("mono")->technique, 2);
}

TEST_F(FBEffectsTest, NativesWithoutTheirDescOrNumbersChangeNothing) {
  ASSERT_TRUE(
      Script("function bloom() overlay:setbloomeffect(1, 0) end\n"
             "function bad() overlay:setblureffect('x', 0) end\n"
             "function blurmotion() overlay:setmotionblureffect(0.25) end\n"));
  Call("bloom");  // no "bloom" desc
  Call("bad");
  EXPECT_EQ(Effect("blur")->strength, 0.0f);
  Call("blurmotion");
  EXPECT_EQ(Overlay::mpOverlay->mMotionBlur, 0.25f);
  Overlay::Flush();
  EXPECT_EQ(Overlay::mpOverlay->mMotionBlur, 0.0f);
}

// Mono at full strength greys the red scene; during a system condition, or
// after a flush, the scene stays red.
TEST_F(FBEffectsTest, MonoGreysTheSceneUnlessASystemConditionHolds) {
  ASSERT_TRUE(Script("function mono() overlay:setmonoeffect(1, 0) end\n"));
  Call("mono");
  auto centre = [] { return GXHostGetPixel(320, 240); };

  Overlay::mpOverlay->SetSystemCondition(1);
  OverlayTest_Backdrop(1, 0, 0);
  RenderFrame();
  EXPECT_EQ(centre().r, 255);
  EXPECT_EQ(centre().g, 0);

  Overlay::mpOverlay->SetSystemCondition(0);
  OverlayTest_Backdrop(1, 0, 0);
  RenderFrame();
  GXColor c = centre();
  EXPECT_NEAR(c.r, c.g, 4) << "grey: " << (int)c.r << " " << (int)c.g << " " << (int)c.b;
  EXPECT_NEAR(c.g, c.b, 4);
  EXPECT_LT(c.r, 128) << "the red is gone";

  Overlay::Flush();
  OverlayTest_Backdrop(1, 0, 0);
  RenderFrame();
  EXPECT_EQ(centre().r, 255);
  EXPECT_EQ(centre().g, 0);
}

}  // namespace
