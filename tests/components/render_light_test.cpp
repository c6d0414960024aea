// The light, halo and lens-flare components: the baked light switched and
// moved in the light manager with its external light, halos fading with
// their switches and their container's rendering and finding the ground
// for their reflection, and the lens flare's elements, view test and draw.

#include <cstring>

#include "components/descmgr.h"
#include "components/halocomponent.h"
#include "components/lensflarecomponent.h"
#include "components/lightcomponent.h"
#include "core/brixvect.h"
#include "core/hashfixed.h"
#include "core/inplay.h"
#include "gfx/extlightmgr.h"
#include "gfx/halomgr.h"
#include "gfx/lightstate.h"
#include "tests/components/render_fx_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

constexpr u32 kOnAtStart = 0x8DDAF3EE, kOn = 0x8541406C, kOff = 0xF7BE9018;
constexpr u32 kHaloPosition = 0x462CE4F5, kHaloType = 0x8CDE5729;
constexpr u32 kPresent[4] = {0xC2329090, 0x2B5135A5, 0xC55F5489, 0x22E7798E};
constexpr u32 kElementSize = 0x6E74D0EC;
constexpr u32 kElementTexture[4] = {0x4A52A93C, 0x3D5599AA, 0xA45CC810, 0xD35BF886};

// A ROM instance of id 0x1234 holding one placed light (entry kind 4).
// (The halo manager's header and the core's ROM-instance header each have
// their own view of a halo record, so the layout is spelled out here.)
constexpr u32 ROMINSTANCE_HEADER_SIZE = 108, ROMENTRY_LIGHT = 4;
struct LitInstance {
  u8* record = nullptr;
  explicit LitInstance(u32 flags) {
    constexpr u32 kLightWords = sizeof(Light) / 4;
    record = static_cast<u8*>(_Mem_AllocAlign(ROMINSTANCE_HEADER_SIZE + 8 + sizeof(Light), 4));
    memset(record, 0, ROMINSTANCE_HEADER_SIZE + 8 + sizeof(Light));
    WriteBE32(record, 0x1234);
    WriteBE32(record + 104, kLightWords + 2);
    WriteBE32(record + ROMINSTANCE_HEADER_SIZE, ROMENTRY_LIGHT);
    WriteBE32(record + ROMINSTANCE_HEADER_SIZE + 4, kLightWords + 2);
    const f32 white[4] = {1, 1, 1, 1};
    Light l = WorldTest_Light(flags, V_t{0, 0, 0}, white, 1.0f, 3.0f);
    memcpy(record + ROMINSTANCE_HEADER_SIZE + 8, &l, sizeof l);
  }
  ~LitInstance() { Mem_Free(record); }
  Light* light() { return reinterpret_cast<Light*>(record + ROMINSTANCE_HEADER_SIZE + 8); }
};

LitInstance* gInstance = nullptr;
// Containers of id 7 have the lit instance; others none.
RomInstance* Lookup(ComponentContainer* c) {
  return c->GetName() == 7 && gInstance ? reinterpret_cast<RomInstance*>(gInstance->record) : nullptr;
}

void Switches(W& w) {
  w.Word(kOn, H("on"));
  w.Word(kOff, H("off"));
}

class LightCompTest : public FxCompTest {
 protected:
  void SetUp() override {
    FxCompTest::SetUp();
    LightComponent::HostSetRomInstanceLookup(Lookup);
    ExtLightMgr::Create();
    Bake({{"lamp", {CompSpec{"light", (u32)LightComponent::TYPE, Switches}}}});
  }
  void TearDown() override {
    FxCompTest::TearDown();
    ExtLightMgr::Destroy();
    LightComponent::HostSetRomInstanceLookup(nullptr);
    delete gInstance;
    gInstance = nullptr;
  }
};

TEST_F(LightCompTest, WithoutARomInstanceNoLightIsTouched) {
  ASSERT_EQ(LightComponentFactory::mpInstance,
            static_cast<LightComponentFactory*>(ComponentFactoryMgr::FindFactory(LightComponent::TYPE)));
  s16 lights = LightMgr::snTriggers;
  ComponentContainer* c = MakeAt("lamp", 3, 0, 0, 0);
  LightComponent* l = Of<LightComponent>(c);
  c->SendMsg((int)H("on"), 0);
  EXPECT_TRUE(l->IsOn());
  EXPECT_EQ(l->GetLight(), nullptr);
  EXPECT_EQ(LightMgr::snTriggers, lights);
  c->EnableMovable();
  Step();
  c->SendMsg((int)H("off"), 0);
  EXPECT_FALSE(l->IsOn());
}

TEST_F(LightCompTest, SwitchedOnceMovedWithItsContainerAndPersisted) {
  gInstance = new LitInstance(0);
  s16 lights = LightMgr::snTriggers;
  ComponentContainer* c = MakeAt("lamp", 7, 1, 2, 3);
  LightComponent* l = Of<LightComponent>(c);
  ASSERT_EQ(l->GetLight(), gInstance->light());
  f32 p[4];
  Light_Position(l->GetLight(), p);
  EXPECT_EQ(p[0], 1.0f);
  EXPECT_EQ(p[2], 3.0f);
  EXPECT_FALSE(l->IsOn());
  c->SendMsg((int)H("on"), 0);
  c->SendMsg((int)H("on"), 0);
  EXPECT_EQ(LightMgr::snTriggers, lights + 1);  // added once
  c->SendMsg((int)H("off"), 0);
  c->SendMsg((int)H("off"), 0);
  EXPECT_EQ(LightMgr::snTriggers, lights);
  c->SendMsg((int)H("on"), 0);
  // A movable container carries its light along.
  c->EnableMovable();
  EXPECT_TRUE(Light_Flags(l->GetLight()) & LIGHT_DYNAMIC);
  V_t to{-2, 1, 0};
  c->SetPos(&to);
  c->ClearFlags(CCF_COMPMTXVALID);
  Step();
  Light_Position(l->GetLight(), p);
  EXPECT_EQ(p[0], -2.0f);
  EXPECT_EQ(p[1], 1.0f);
  l->OnMoveableChanged(false);
  EXPECT_FALSE(Light_Flags(l->GetLight()) & LIGHT_DYNAMIC);
  u8 image[4];
  l->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 1u);
  WriteBE32(image, 0);
  l->PersistenceLoad(image);
  EXPECT_FALSE(l->IsOn());
  EXPECT_EQ(LightMgr::snTriggers, lights);
  c->SendMsg((int)H("on"), 0);
  Reset();  // destroyed while on: the light goes
  EXPECT_EQ(LightMgr::snTriggers, lights);
}

// A light acts (in play) in the frames it is applied to a lit object, not
// when it is switched on with nothing in its reach.
TEST_F(LightCompTest, CountsOnlyWhileItLightsAnObject) {
  gInstance = new LitInstance(0);
  const auto acts = [] { return InPlay_Acts(INPLAY_COMPONENT, (u32)LightComponent::TYPE); };
  const u32 before = acts();
  ComponentContainer* c = MakeAt("lamp", 7, 10, 0, 0);
  c->SendMsg((int)H("on"), 0);
  Step();
  EXPECT_EQ(acts(), before) << "on, with no lit object in its reach";
  const V_t at{10.5f, 0, 0}, far{30, 0, 0};
  LightState* state = LightMgr::NewLightState(0, &far, 0.5f, nullptr);
  ASSERT_NE(state, nullptr);
  state->Update(&far, 1.0f / 60);
  Step();
  EXPECT_EQ(acts(), before) << "a lit object out of its reach";
  state->Update(&at, 1.0f / 60);
  LightMgr::Update(1.0f / 60);
  state->Update(&at, 1.0f / 60);
  Step();
  EXPECT_EQ(acts(), before + 1) << "applied to the object";
  c->SendMsg((int)H("off"), 0);
  Step();
  EXPECT_EQ(acts(), before + 1) << "switched off";
  LightMgr::DeleteLightState(state);
}

TEST_F(LightCompTest, ExternalLightFollowsTheSwitchAndIsReleased) {
  gInstance = new LitInstance(LIGHT_EXTERNAL);
  Bake({{"lit", {CompSpec{"light", (u32)LightComponent::TYPE, [](W& w) {
                            Switches(w);
                            w.Word(kOnAtStart, 1);
                          }}}}});
  ComponentContainer* c = MakeAt("lit", 7, 0, 0, 0);
  ExtLightContoller* ext = Of<LightComponent>(c)->GetExtLight();
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ExtLightMgr::FindLight(0x1234), ext);
  EXPECT_EQ(ext->mFlags, EXTLIGHT_ACTIVE | EXTLIGHT_ON);  // on at start
  c->SendMsg((int)H("off"), 0);
  EXPECT_EQ(ext->mFlags, EXTLIGHT_ACTIVE);
  Reset();
  EXPECT_EQ(ExtLightMgr::FindLight(0x1234), nullptr);
}

// Two containers made from one ROM instance (a placed object and a streamed
// creation of it) share its light record: it stays lit while either has it
// on, and once both are gone no trigger keeps the record, which is freed.
TEST_F(LightCompTest, ContainersOfOneInstanceShareItsLightUntilTheLastGoes) {
  gInstance = new LitInstance(0);
  s16 lights = LightMgr::snTriggers;
  ComponentContainer* a = MakeAt("lamp", 7, 0, 0, 0);
  ComponentContainer* b = MakeAt("lamp", 7, 1, 0, 0);
  Light* shared = Of<LightComponent>(a)->GetLight();
  ASSERT_EQ(Of<LightComponent>(b)->GetLight(), shared);
  a->SendMsg((int)H("on"), 0);
  b->SendMsg((int)H("on"), 0);
  EXPECT_EQ(LightMgr::snTriggers, lights + 1);  // one trigger for the one record
  auto holders = [&] {
    int n = 0;
    for (int i = 0; i < LightMgr::snTriggers; i++) n += LightMgr::sapTriggers[i]->mpLight == shared;
    return n;
  };
  // Each owner goes in turn, the later one first (as a restart's flush may).
  for (ComponentContainer* c : {b, a}) {
    EXPECT_EQ(holders(), 1);
    c->Release();
    ComponentContainerMgr::Flush();
    Step();
  }
  EXPECT_EQ(holders(), 0);
  EXPECT_EQ(LightMgr::snTriggers, lights);
  delete gInstance;
  gInstance = nullptr;
  // Moving the other triggers about reads no freed record.
  LightMgr::RemoveLight(&light);
  LightMgr::AddLight(&light);
  Step();
  EXPECT_EQ(LightMgr::snTriggers, lights);
}

// ---- Halos ---------------------------------------------------------------------------

const char kHaloDescs[] =
    "<halodesc name=\"lamp\"><settings texture=\"glowtex\" reflectiontexture=\"glowtex\" color=\"255 255 255\" "
    "radius=\"0.5\" view_angle=\"1\"/></halodesc>\n"
    "<halodesc name=\"plain\"><settings texture=\"glowtex\" color=\"255 200 100\" radius=\"0.6\" "
    "view_angle=\"1\"/></halodesc>\n";

void Halo(W& w, const char* type, int onAtStart) {
  Switches(w);
  w.Word(kOnAtStart, (u32)onAtStart);
  w.Word(kHaloType, H(type));
}

class HaloCompTest : public FxCompTest {
 protected:
  void SetUp() override {
    FxCompTest::SetUp();
    ASSERT_TRUE(DescMgr::Create(65536));
    ASSERT_TRUE(HaloDesc_Register());
    DescMgr::AddXML(kHaloDescs, (int)strlen(kHaloDescs), 0);
    ASSERT_NE(HaloMgr::Create(), nullptr);
    Texture(H("glowtex"));
  }
  void TearDown() override {
    Reset();
    HaloMgr::Destroy();
    DescMgr::Destroy();
    FxCompTest::TearDown();
  }
  static int HalosOf(const char* desc) {
    auto* g = static_cast<HaloGroup*>(HashFixed_Find(HaloMgr::spHaloMgr->mpGroups, H(desc)));
    return g ? g->mnHalos : 0;
  }
};

TEST_F(HaloCompTest, FadesWithItsSwitchesAndVanishesWithItsContainersRendering) {
  Bake({{"glow", {CompSpec{"halo", (u32)HaloComponent::TYPE, [](W& w) { Halo(w, "plain", 1); }}}}});
  ComponentContainer* c = MakeAt("glow", 1, 0, 0, 0);
  HaloComponent* h = Of<HaloComponent>(c);
  EXPECT_EQ(HalosOf("plain"), 1);
  EXPECT_FALSE(h->HasReflection());
  EXPECT_FLOAT_EQ(h->GetFade(), 1.0f);
  Step();
  EXPECT_FLOAT_EQ(h->GetFade(), 1.0f);
  c->EnableRendering(0);
  Step();
  EXPECT_FLOAT_EQ(h->GetFade(), 0.0f);  // at once
  c->EnableRendering(1);
  Step();
  EXPECT_FLOAT_EQ(h->GetFade(), 1.0f);
  c->SendMsg((int)H("off"), 0);
  Step(0.25f);
  EXPECT_FLOAT_EQ(h->GetFade(), 0.5f);  // over half a second
  Step(0.5f);
  EXPECT_FLOAT_EQ(h->GetFade(), 0.0f);
  // While off, the container's rendering does not bring it back.
  c->EnableRendering(0);
  c->EnableRendering(1);
  Step();
  EXPECT_FLOAT_EQ(h->GetFade(), 0.0f);
  EXPECT_FALSE(h->IsOn());
  u8 image[4];
  h->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 0u);
  WriteBE32(image, 1);
  h->PersistenceLoad(image);
  Step(0.1f);
  EXPECT_NEAR(h->GetFade(), 0.2f, 1e-6);
  Reset();
  EXPECT_EQ(HalosOf("plain"), 0);
}

TEST_F(HaloCompTest, IsDrawnByTheHaloManagerAtItsOffset) {
  Bake({{"glow", {CompSpec{"halo", (u32)HaloComponent::TYPE, [](W& w) {
                             Halo(w, "plain", 1);
                             w.Words(kHaloPosition, {0, 0x3F000000, 0, 0, 0, 0, 0x3F800000});  // 0.5 up
                           }}}}});
  ComponentContainer* c = MakeAt("glow", 1, 0, 0.5f, 0);
  EXPECT_FLOAT_EQ(Of<HaloComponent>(c)->GetHaloMtx()->m[3][1], 1.0f);
  Step();
  HaloMgr::Update(1.0f / 60.0f);
  BeginScene();
  HaloMgr::Render();
  RenderMgr_Render();
  EXPECT_GT(DrawnPixels(), 100u);
  c->SendMsg((int)H("off"), 0);
  Step(1.0f);
  HaloMgr::Update(1.0f / 60.0f);
  BeginScene();
  HaloMgr::Render();
  RenderMgr_Render();
  EXPECT_EQ(DrawnPixels(), 0u);
}

TEST_F(HaloCompTest, ReflectionFindsTheGroundBelowAndFollowsAMovingContainer) {
  Floor(0.0f);
  Bake({{"lamp", {CompSpec{"halo", (u32)HaloComponent::TYPE, [](W& w) { Halo(w, "lamp", 0); }}}}});
  ComponentContainer* c = MakeAt("lamp", 1, 0, 2, 0);
  HaloComponent* h = Of<HaloComponent>(c);
  EXPECT_TRUE(h->HasReflection());
  EXPECT_FLOAT_EQ(h->GetFade(), 0.0f);
  Step();
  EXPECT_NEAR(h->GetGroundHeight(), -0.02f, 1e-3);
  V_t high{0, 20, 0};  // beyond the ray: the full reach counts
  c->SetPos(&high);
  c->ClearFlags(CCF_COMPMTXVALID);
  Step();
  EXPECT_FLOAT_EQ(h->GetHaloMtx()->m[3][1], 20.0f);
  EXPECT_NEAR(h->GetGroundHeight(), 20.0f - 5.02f, 1e-4);
  // Beaming recomputes the matrix.
  const Mtx_t there = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 4, 5, 1}}};
  c->Beam(&there);
  EXPECT_FLOAT_EQ(h->GetHaloMtx()->m[3][0], 3.0f);
}

// ---- Lens flares -----------------------------------------------------------------------

void Flare(W& w, std::initializer_list<int> present) {
  int i = 0;
  for (int p : present) {
    w.Word(kPresent[i], (u32)p);
    w.Word(kElementTexture[i], H("flaretex"));
    i++;
  }
  w.Float(kElementSize, 0.01f);
}

using LensFlareTest = FxCompTest;

TEST_F(LensFlareTest, ElementCountIsTheLastPresentElement) {
  Bake({{"a",
         {CompSpec{"f", (u32)LensFlareComponent::TYPE,
                   [](W& w) {
                     Flare(w, {1, 0, 1, 0});
                   }}}},
        {"b",
         {CompSpec{"f", (u32)LensFlareComponent::TYPE,
                   [](W& w) {
                     Flare(w, {1, 0, 1, 1});
                   }}}},
        {"c", {CompSpec{"f", (u32)LensFlareComponent::TYPE, [](W& w) {
                          Flare(w, {0, 0, 0, 0});
                        }}}}});
  EXPECT_EQ(Of<LensFlareComponent>(MakeAt("a", 1, 0, 0, 0))->GetNumElements(), 3u);
  EXPECT_EQ(Of<LensFlareComponent>(MakeAt("b", 2, 0, 0, 0))->GetNumElements(), 4u);
  EXPECT_EQ(Of<LensFlareComponent>(MakeAt("c", 3, 0, 0, 0))->GetNumElements(), 0u);
}

TEST_F(LensFlareTest, ShownWhileStartedAndInViewAndDrawnAboutTheCentre) {
  Texture(H("flaretex"));
  Bake({{"sun", {CompSpec{"f", (u32)LensFlareComponent::TYPE, [](W& w) { Flare(w, {1, 1, 1, 0}); }}}}});
  ComponentContainer* c = MakeAt("sun", 1, 0, 0, 0);  // the camera's look-at point
  LensFlareComponent* f = Of<LensFlareComponent>(c);
  BeginScene();  // the camera globals
  Step();
  EXPECT_FALSE(f->IsOn());
  EXPECT_EQ(c->Render(1), 0);
  c->SendMsg((int)MSG_START, 0);
  Step();
  EXPECT_TRUE(f->IsInView());
  EXPECT_EQ(c->Render(1), 1);
  EXPECT_EQ(BinCount(13), 1u);
  RenderMgr_Render();
  ExpectMatchesReference("lens_flare_centre");
  // Off the centre: the elements step along the line through the centre, each mirrored.
  V_t aside{1.0f, 0.6f, 0};
  c->SetPos(&aside);
  c->ClearFlags(CCF_COMPMTXVALID);
  Step();
  BeginScene();
  EXPECT_EQ(c->Render(1), 1);
  RenderMgr_Render();
  ExpectMatchesReference("lens_flare_line");
  // Behind the camera: out of view.
  V_t behind;
  V_AddVK(&behind, &Meadow_CamEye, &Meadow_CamEye, 1.0f);
  c->SetPos(&behind);
  c->ClearFlags(CCF_COMPMTXVALID);
  BeginScene();
  Step();
  EXPECT_FALSE(f->IsInView());
  EXPECT_EQ(c->Render(1), 0);
  RenderMgr_Render();
  c->SendMsg((int)0xB95616B6, 0);  // "stop"
  EXPECT_FALSE(f->IsOn());
}

}  // namespace
}  // namespace comptest
