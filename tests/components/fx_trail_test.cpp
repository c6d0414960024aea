// The trail: sampling into the node ring, the strip drawn through the
// sampled nodes, the fade-out after the off message, the alpha fall-off
// along the ribbon, the attack messages, the script class and the image.

#include <cmath>

#include "components/trailcomponent.h"
#include "core/brixheap.h"
#include "host/gx.h"
#include "tests/components/render_fixture.h"
#include "tests/support/native_args.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

constexpr u32 kOnAtStart = 0x8DDAF3EE, kOn = 0x8541406C, kOff = 0xF7BE9018, kReset = 0x9A666965;
constexpr u32 kNewest = 0xF6A5B4B4, kOldest = 0x438170DA, kInterval = 0xC2267172, kNodes = 0x1479F8C7;
constexpr u32 kColour = 0x665648E9, kTexture = 0x82660D72, kFadeStart = 0xA3BF687A, kSubSteps = 0x95ABA708;
constexpr u32 kAlphaMode = 0x6E40C442, kFadeOut = 0xBC6925B9;

TrailComponent* Of(ComponentContainer* c) {
  return static_cast<TrailComponent*>(c->GetComponentByType(TrailComponent::TYPE));
}

CompSpec Trail(float fadeOut, float fadeStart = 1.0f, float alphaMode = 0.0f) {
  return CompSpec{"trail", (u32)TrailComponent::TYPE, [=](W& w) {
                    w.Word(kOnAtStart, 1);
                    w.Word(kOn, H("on"));
                    w.Word(kOff, H("off"));
                    w.Word(kReset, H("x"));
                    w.Float(kNewest, 0.3f);
                    w.Float(kOldest, 0.05f);
                    w.Word(kInterval, 3);  // 0.1 s
                    w.Word(kNodes, 10);
                    w.Word(kColour, 0x0040C0FF);
                    w.Word(kTexture, 0x7A11);
                    w.Float(kFadeStart, fadeStart);
                    w.Word(kSubSteps, 4);
                    w.Float(kAlphaMode, alphaMode);
                    w.Float(kFadeOut, fadeOut);
                  }};
}

class TrailTest : public RenderCompTest {
 protected:
  void SetUp() override {
    TrailComponentFactoryForceLink();
    RenderCompTest::SetUp();
  }
  // Moves the container along z (across its x axis) at one unit a second
  // for n frames of 0.05 s.
  static void Sweep(ComponentContainer* c, int n) {
    for (int i = 0; i < n; i++) {
      V_t p = *c->GetPos();
      p.z += 0.05f;
      c->SetPos(&p);
      ComponentContainerMgr::Update(0.05f);
      Step(0.05f);
    }
  }
  // Vertices of the triangle strips drawn while fn runs.
  template <class Fn>
  static u32 StripVertices(Fn fn) {
    return RecordedVertices(0x98, fn);
  }
};

TEST_F(TrailTest, TheRibbonRunsThroughTheLastNineSamples) {
  Bake({{"blade", {Trail(0.0f)}}});
  u8* texels = static_cast<u8*>(_Mem_AllocAlign(64, 5));
  SceneTest_CheckerTexture(0x7A11, texels);
  ComponentContainer* c = MakeAt("blade", 1, 0, 0, -1.5f);
  TrailComponent* t = Of(c);
  Sweep(c, 1);
  EXPECT_EQ(t->GetNodeCount(), 1);
  BeginScene();
  EXPECT_EQ(t->Render(0), 0);  // one sampled node draws nothing
  EXPECT_EQ(t->Render(1), 0);
  Sweep(c, 40);  // 2 s: the ring is full
  EXPECT_EQ(t->GetNodeCount(), 10);
  EXPECT_EQ(t->NumDrawnNodes(), 9);
  // The last frame sampled: the newest drawn node is where the container is.
  const TrailComponent::Node& newest = t->GetNode((t->GetHead() + 9) % 10);
  const TrailComponent::Node& oldest = t->GetNode((t->GetHead() + 1) % 10);
  EXPECT_NEAR(newest.position.z - oldest.position.z, 0.8f, 1e-4);
  EXPECT_EQ(newest.position.z, c->GetCompPos()->z);
  EXPECT_EQ(newest.axis.x, 1.0f);
  // Eight segments of four sub-steps, two vertices each.
  EXPECT_EQ(StripVertices([&] { EXPECT_EQ(t->Render(0), 1); }), 64u);
  BeginScene();
  EXPECT_EQ(t->Render(1), 2);  // the radius-10 sphere crosses the view
  EXPECT_EQ(BinCount(10), 1u);
  RenderMgr_Render();
  ExpectMatchesReference("fx_trail");
  Mem_Free(texels);
  const u32 name = 0x7A11;
  glDeleteTextures(1, &name);
}

TEST_F(TrailTest, OffFadesOutThenClearsOrVanishesAtOnce) {
  Bake({{"slow", {Trail(0.5f)}}, {"fast", {Trail(0.0f)}}});
  ComponentContainer* slow = MakeAt("slow", 2, 0, 0, 0);
  TrailComponent* t = Of(slow);
  Sweep(slow, 10);
  slow->SendMsg((int)H("off"), 0);
  EXPECT_EQ(t->GetState(), TrailComponent::FADING_OUT);
  Sweep(slow, 1);
  EXPECT_NEAR(t->GetCurrentAlpha(), 0.9f, 1e-5);
  Sweep(slow, 4);
  EXPECT_NEAR(t->GetCurrentAlpha(), 0.5f, 1e-5);
  Sweep(slow, 5);
  EXPECT_EQ(t->GetState(), TrailComponent::OFF);
  EXPECT_EQ(t->GetNodeCount(), 0);
  EXPECT_EQ(t->GetCurrentAlpha(), 1.0f);
  ComponentContainer* fast = MakeAt("fast", 3, 0, 0, 0);
  Sweep(fast, 10);
  fast->SendMsg((int)H("off"), 0);
  EXPECT_EQ(Of(fast)->GetState(), TrailComponent::OFF);
  BeginScene();
  EXPECT_EQ(Of(fast)->Render(1), 0);
  EXPECT_EQ(BinCount(10), 0u);
  RenderMgr_Render();
  // On again, and the image is the state word.
  fast->SendMsg((int)H("on"), 0);
  u8 image[4];
  Of(fast)->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 1u);
  WriteBE32(image, 2);
  Of(fast)->PersistenceLoad(image);
  EXPECT_EQ(Of(fast)->GetState(), TrailComponent::FADING_OUT);
}

// Each change of state is logged once, with the container's name: by a
// message, or at the end of the fade-out.
TEST_F(TrailTest, EachChangeOfStateIsLoggedOnce) {
  Bake({{"slow", {Trail(0.5f)}}});
  ComponentContainer* c = MakeAt("slow", 2, 0, 0, 0);  // emitting from the start
  const struct {
    const char* message;  // or null: the rest of the fade-out
    const char* log;
  } rows[] = {
      {"on", ""},
      {"off", "TrailComponent: 00000002 fading out\n"},
      {"off", ""},  // the fade starts over, still fading
      {nullptr, "TrailComponent: 00000002 off\n"},
      {"off", "TrailComponent: 00000002 fading out\n"},  // off starts a fade from any state
      {"on", "TrailComponent: 00000002 emitting\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message ? row.message : "fade");
    testing::internal::CaptureStderr();
    row.message ? c->SendMsg((int)H(row.message), 0) : Sweep(c, 11);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.log);
  }
}

TEST_F(TrailTest, AlphaFallsQuadraticallyOverTheFarPartAndDimsDuringAttacks) {
  Bake({{"blade", {Trail(0.0f, 0.5f)}}});
  ComponentContainer* c = MakeAt("blade", 4, 0, 0, 0);
  TrailComponent* t = Of(c);
  EXPECT_FLOAT_EQ(t->AlphaAt(0.1f), 1.0f);
  EXPECT_FLOAT_EQ(t->AlphaAt(0.5f), 1.0f);
  EXPECT_FLOAT_EQ(t->AlphaAt(0.75f), 0.75f);
  EXPECT_FLOAT_EQ(t->AlphaAt(1.0f), 0.0f);
  c->SendMsg(TrailComponent::MSG_ATTACK_BEGIN, 0);
  EXPECT_FLOAT_EQ(t->AlphaAt(0.1f), 0.95f);
  c->SendMsg(TrailComponent::MSG_ATTACK_END, 0);
  EXPECT_FLOAT_EQ(t->AlphaAt(0.1f), 1.0f);
  // A reset empties the ribbon.
  Sweep(c, 5);
  c->SendMsg((int)H("x"), 0);
  EXPECT_EQ(t->GetNodeCount(), 0);
  EXPECT_EQ(t->GetHead(), 0);
}

TEST_F(TrailTest, ScriptClassSetsColourAlphaAndWidths) {
  Bake({{"blade", {Trail(0.0f)}}});
  TrailComponent* t = Of(MakeAt("blade", 5, 0, 0, 0));
  Load("function paint(t) t:setcolor(1, 0.5, 0, 0.25) t:setwidth(0.7, 0.1) end");
  VM::VarType self;
  VM::SetTable(&self, t->GetZephyrTable());
  Call("paint", {self});
  EXPECT_EQ(t->GetCurrentColor(), 0x00007FFFu);
  EXPECT_FLOAT_EQ(t->GetCurrentAlpha(), 0.25f);
  EXPECT_FLOAT_EQ(t->GetCurrentStartWidth(), 0.7f);
}

// Short calls (after a call that left name hashes and functions in the
// slots) and unconvertible channels: one report each, colour, alpha and
// widths as they were.
TEST_F(TrailTest, ShortOrUnconvertibleArgumentsChangeNothing) {
  Bake({{"blade", {Trail(0.0f)}}});
  TrailComponent* t = Of(MakeAt("blade", 5, 0, 0, 0));
  NativeArgs_RegisterStale();
  const char* const calls[] = {"t:setcolor()", "t:setcolor(1, 0.5, 0)", "t:setwidth()", "t:setwidth(0.7)",
                               "t:setcolor(1, 'red', 0, 1)"};
  std::string src;
  for (size_t i = 0; i < std::size(calls); i++) src += NativeArgs_Function("short" + std::to_string(i), calls[i], "t");
  Load(src + "function paint(t) t:setcolor(10000000000, 0 / 0, -10000000000, 0.5) end\n");
  VM::VarType self;
  VM::SetTable(&self, t->GetZephyrTable());
  const u32 colour = t->GetCurrentColor();
  const float alpha = t->GetCurrentAlpha(), width = t->GetCurrentStartWidth();
  for (size_t i = 0; i < std::size(calls); i++) {
    const unsigned before = VM::GetErrorCount();
    Call(("short" + std::to_string(i)).c_str(), {self});
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << calls[i];
    EXPECT_EQ(t->GetCurrentColor(), colour) << calls[i];
    EXPECT_EQ(t->GetCurrentAlpha(), alpha) << calls[i];
    EXPECT_EQ(t->GetCurrentStartWidth(), width) << calls[i];
  }
  // Channels out of range saturate instead of converting unchecked.
  const unsigned before = VM::GetErrorCount();
  Call("paint", {self});
  EXPECT_EQ(VM::GetErrorCount(), before);
  EXPECT_FLOAT_EQ(t->GetCurrentAlpha(), 0.5f);
}

TEST_F(TrailTest, TooFewNodesCountAsThree) {
  Bake({{"stub", {CompSpec{"trail", (u32)TrailComponent::TYPE, [](W& w) {
                             w.Word(kOnAtStart, 1);
                             w.Float(kNewest, 0.2f);
                             w.Word(kNodes, 1);
                           }}}}});
  ComponentContainer* c = MakeAt("stub", 6, 0, 0, 0);
  TrailComponent* t = Of(c);
  Sweep(c, 10);
  EXPECT_EQ(t->GetNodeCount(), 3);
  EXPECT_EQ(t->NumDrawnNodes(), 2);
  // One segment of one sub-step: a single pair.
  EXPECT_EQ(StripVertices([&] { t->Render(0); }), 2u);
}

}  // namespace
}  // namespace comptest
