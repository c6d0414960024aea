// Frame-buffer effects: the "effect" and "gammaramp" descs from text, the
// ramp natives over normal and menu updates, clearing on Flush, and the
// effects drawn over the scene (not during a system condition); the gamma
// ramp's tables and the ramp drawn over the scene.

#include <cmath>
#include <cstring>
#include <string>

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
        "<effect name=\"contrast\"><type type=\"contrast\"/></effect>"
        "<effect name=\"depth_blur\"><type type=\"depth_blur\"/></effect>"
        "<effect name=\"strobe\"><type type=\"strobe\"/></effect>"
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
  EXPECT_EQ(Overlay::mpOverlay->mNumEffectDescs, 7);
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

// Each ramp native ramps the desc it names and no other: at once with time
// 0, then down over a second. The "bloom" record is added here only: the
// fixture keeps it absent for the no-desc case.
TEST_F(FBEffectsTest, EachRampNativeRampsTheDescItNames) {
  const char bloom[] = "<descriptors><effect name=\"bloom\"><type type=\"bloom\"/></effect></descriptors>";
  DescMgr::AddXML(bloom, (int)strlen(bloom), 0);
  DescMgr::Fixup();
  ASSERT_NE(Effect("bloom"), nullptr);
  Overlay::mpOverlay->mNumEffectDescs = 0;  // gathered again, with it
  Overlay::Update(0.0f);
  ASSERT_EQ(Overlay::mpOverlay->mNumEffectDescs, 8);
  const struct {
    const char* native;
    const char* desc;
  } cases[] = {{"setgeleffect", "gel"},
               {"setstrobeeffect", "strobe"},
               {"setcontrasteffect", "contrast"},
               {"setdepthblureffect", "depth_blur"},
               {"setbloomeffect", "bloom"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    ASSERT_TRUE(Script(std::string("function up() overlay:") + c.native + "(2, 0) end\n" +
                       "function down() overlay:" + c.native + "(0, 1) end\n"));
    Call("up");
    EXPECT_EQ(Effect(c.desc)->strength, 2.0f) << "at once";
    for (const char* other : {"mono", "blur", "gel", "contrast", "depth_blur", "strobe", "bloom"})
      if (strcmp(other, c.desc) != 0) {
        EXPECT_EQ(Effect(other)->strength, 0.0f) << other;
      }
    Call("down");
    for (int i = 0; i < 5; i++) Overlay::Update(0.1f);
    EXPECT_NEAR(Effect(c.desc)->strength, 1.0f, 1e-5f) << "half way down after half its second";
    Overlay::Flush();
  }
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

namespace {

// The gamma ramp's tables: the defaults give the identity; each value moves
// the curve its own way, a channel's offset only its channel, and values
// outside the record's ranges (NaN too) are taken at the nearest end.
TEST(GammaRampBuild, TablesFromTheRecordsValues) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    GammaRampDesc d;
    int channel, in, out;
  };
  const Case cases[] = {
      {"defaults: identity", {0, 0, 1, 0, 0, 0}, 1, 77, 77},
      {"defaults keep black and white", {0, 0, 1, 0, 0, 0}, 2, 255, 255},
      {"contrast spreads from the middle", {1, 0, 1, 0, 0, 0}, 0, 64, 0},
      {"contrast -1 flattens to the middle", {-1, 0, 1, 0, 0, 0}, 0, 250, 128},
      {"brightness lifts", {0, 0.5f, 1, 0, 0, 0}, 1, 0, 128},
      {"gamma 1.9 lightens the middle", {0, 0, 1.9f, 0, 0, 0}, 0, 64, 123},
      {"gamma 0.1 darkens it", {0, 0, 0.1f, 0, 0, 0}, 0, 191, 14},
      {"red's offset moves red", {0, 0, 1, -0.5f, 0, 0}, 0, 255, 128},
      {"and not green", {0, 0, 1, -0.5f, 0, 0}, 1, 255, 255},
      {"blue's offset", {0, 0, 1, 0, 0, 0.25f}, 2, 0, 64},
      {"brightness past 1 taken as 1", {0, 5, 1, 0, 0, 0}, 0, 0, 255},
      {"gamma 0 taken as 0.1", {0, 0, 0, 0, 0, 0}, 0, 191, 14},
      {"NaN gamma taken as 0.1", {0, 0, nan, 0, 0, 0}, 0, 191, 14},
      {"NaN contrast taken as -1", {nan, 0, 1, 0, 0, 0}, 0, 10, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    u8 ramp[3][256];
    GammaRampDesc_HostBuild(&c.d, ramp);
    EXPECT_NEAR(ramp[c.channel][c.in], c.out, 1);
  }
}

// A mission's ramp over the drawn scene: every pixel of the frame goes
// through its channel's table (the frame differs from one drawn without
// it); without a ramp the frame is as drawn.
TEST_F(FBEffectsTest, TheGammaRampRecolorsTheSceneUnderTheOverlay) {
  auto* g = static_cast<const GammaRampDesc*>(DescMgr::FindID((int)H("dusk"), (int)GAMMARAMP_DESC_TYPE));
  ASSERT_NE(g, nullptr);
  u8 ramp[3][256];
  GammaRampDesc_HostBuild(g, ramp);
  auto at = [](u32 x) { return GXHostGetPixel(x, 240); };

  OverlayTest_Backdrop(0.4f, 0.6f, 0.2f);
  RenderFrame();
  const GXColor plain = at(100);

  Overlay::mpOverlay->HostSetGammaRamp(g, H("dusk"));
  OverlayTest_Backdrop(0.4f, 0.6f, 0.2f);
  RenderFrame();
  const GXColor ramped = at(100);
  EXPECT_NEAR(ramped.r, ramp[0][plain.r], 1);
  EXPECT_NEAR(ramped.g, ramp[1][plain.g], 1);
  EXPECT_NEAR(ramped.b, ramp[2][plain.b], 1);
  EXPECT_LT(ramped.r, plain.r - 40) << "red's offset of -0.5";
  EXPECT_GT(ramped.g, plain.g) << "gamma 1.5 lightens";
  EXPECT_EQ(at(600).g, ramped.g) << "the whole frame";

  Overlay::mpOverlay->HostSetGammaRamp(nullptr, 0);
  OverlayTest_Backdrop(0.4f, 0.6f, 0.2f);
  RenderFrame();
  EXPECT_EQ(at(100).r, plain.r);
  EXPECT_EQ(at(100).g, plain.g);
}

}  // namespace
