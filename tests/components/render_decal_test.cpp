// The decal, projected-decal and blob-shadow components: fading and its
// messages and persistence, the ray-placed footprints, the shadow's height
// rule, drawn.

#include <cmath>

#include "components/decalcomponent.h"
#include "components/projecteddecalcomponent.h"
#include "components/shadowcomponent.h"
#include "tests/components/render_fx_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

// Settings keys for three component types; the decals and the shadow use different keys for their
// size and texture.
constexpr u32 kFadeAtOnce = 0x80953DE2, kTexture = 0x82660D72, kColour = 0xB68B310F;
constexpr u32 kCreate = 0x750F694A, kDestroy = 0xA3911CA7, kFadeOut = 0xE5057A82;
constexpr u32 kFadeTime = 0xD200C32C, kSize = 0x8C3D8164, kExists = 0xF861EF15;
constexpr u32 kPlacement = 0xFD0BF652, kCone = 0x134561F5, kUpright = 0x082EBEDB;
constexpr u32 kRange = 0x93875A49, kFilter = 0x39931633;
constexpr u32 kOnAtStart = 0x8DDAF3EE, kOn = 0x8541406C, kOff = 0xF7BE9018;
constexpr u32 kShadowSize = 0x772E3CEA, kShadowTexture = 0xA6FA4154;

// Messages a, b, c create, destroy and fade out; fade time 2.
void Fading(W& w) {
  w.Word(kCreate, H("a"));
  w.Word(kDestroy, H("b"));
  w.Word(kFadeOut, H("c"));
  w.Float(kFadeTime, 2.0f);
}

using DecalTest = FxCompTest;

TEST_F(DecalTest, TypesAndSettingsRecords) {
  // The shadow's type id is the hash of its name.
  EXPECT_EQ(H("shadow"), (u32)ShadowComponent::TYPE);
  for (u32 type : {(u32)DecalComponent::TYPE, (u32)ProjectedDecalComponent::TYPE, (u32)ShadowComponent::TYPE}) {
    const ArchetypeMgr::Registration* r = ArchetypeMgr::FindRegistration(type);
    ASSERT_NE(r, nullptr);
    // Checks that the registered settings table stays within the record size registered beside it;
    // a field added to one without the other would show here.
    EXPECT_TRUE(Component_TableFits(r->table, (unsigned)r->count, (u32)r->size));
  }
  EXPECT_EQ(ArchetypeMgr::FindRegistration((u32)ProjectedDecalComponent::TYPE)->size, 76u);
}

TEST_F(DecalTest, FadeOutAtCreationRunsItsTimeThenTheDecalIsDead) {
  Bake({{"mark", {CompSpec{"decal", (u32)DecalComponent::TYPE, [](W& w) {
                             Fading(w);
                             w.Word(kFadeAtOnce, 1);
                             w.Word(kColour, 0x80FFFFFF);  // alpha 128
                           }}}}});
  ComponentContainer* c = MakeAt("mark", 1, 0, 0, 0);
  DecalComponent* d = Of<DecalComponent>(c);
  EXPECT_TRUE(d->IsDead());  // not there at start
  // Creation also starts the fade because of kFadeAtOnce; no "c" is needed.
  c->SendMsg((int)H("a"), 0);
  EXPECT_FALSE(d->IsDead());
  EXPECT_FLOAT_EQ(d->GetFadeAlphaValue(), 1.0f);
  // The colour keeps its own alpha of 128 / 255, about 0.502, apart from the fade value, which is
  // still 1 here.
  EXPECT_NEAR(d->GetColour()[3], 128.0f / 255.0f, 1e-6);
  std::vector<float> alphas;
  for (int i = 0; i < 4; i++) {
    // Each step takes 0.5 of the 2 seconds, a quarter of the alpha. These values are exact in
    // binary, so the vectors can be compared without a tolerance.
    Step(0.5f);
    alphas.push_back(d->GetFadeAlphaValue());
  }
  EXPECT_EQ(alphas, (std::vector<float>{0.75f, 0.5f, 0.25f, 0.0f}));
  EXPECT_FALSE(d->IsDead());  // the timer has to pass below 0
  Step(0.01f);
  EXPECT_TRUE(d->IsDead());
  EXPECT_FALSE(d->GetFading().fadingOut);
}

TEST_F(DecalTest, FadeOutMessageRestartsFromTheTimeLeftAndNeedsADecal) {
  Bake({{"mark", {CompSpec{"decal", (u32)DecalComponent::TYPE, Fading}}}});
  ComponentContainer* c = MakeAt("mark", 1, 0, 0, 0);
  DecalComponent* d = Of<DecalComponent>(c);
  c->SendMsg((int)H("c"), 0);  // no decal yet: nothing fades
  EXPECT_FALSE(d->GetFading().fadingOut);
  c->SendMsg((int)H("a"), 0);
  c->SendMsg((int)H("c"), 0);
  // The fade starts with the full 2 seconds, and this step leaves 1.5.
  Step(0.5f);
  EXPECT_FLOAT_EQ(d->GetFading().timer, 1.5f);
  // Asking again in mid-fade gives 2 - 1.5 = 0.5, so a repeated message does not start over with
  // the full time.
  c->SendMsg((int)H("c"), 0);
  EXPECT_FLOAT_EQ(d->GetFading().timer, 0.5f);  // fade time minus the time left
  c->SendMsg((int)H("b"), 0);
  EXPECT_TRUE(d->IsDead());
  EXPECT_FLOAT_EQ(d->GetFading().timer, 0.0f);
}

// Each change of a decal's existence or fade is logged once, with its
// container's name; messages that change nothing log nothing.
TEST_F(DecalTest, EachChangeIsLoggedOnce) {
  Bake({{"mark", {CompSpec{"decal", (u32)DecalComponent::TYPE, Fading}}}});
  ComponentContainer* c = MakeAt("mark", 1, 0, 0, 0);
  // The rows share one decal and run in order, each relying on the state the one before left; a
  // row cannot be moved or removed alone. The second fade shows the timing: 2 s less a step of 1
  // leaves 1, the message makes that 2 - 1 = 1, and the step of 1.1 takes it below 0.
  const struct {
    const char* message;  // or null: a step of dt
    float dt;
    const char* log;
  } rows[] = {
      {"c", 0, ""},  // no decal to fade
      {"a", 0, "DecalComponent: 00000001 created\n"},
      {"a", 0, ""},
      {"c", 0, "DecalComponent: 00000001 fades out over 2 s\n"},
      {nullptr, 1.0f, ""},
      {"c", 0, "DecalComponent: 00000001 fades out over 1 s\n"},  // fade time minus the time left
      {nullptr, 1.1f, "DecalComponent: 00000001 faded away\n"},
      {"b", 0, ""},
      {"a", 0, "DecalComponent: 00000001 created\n"},
      {"b", 0, "DecalComponent: 00000001 destroyed\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message ? row.message : "step");
    // Capture begins anew for each row, so the text compared is what that row alone wrote, and an
    // empty string means silence.
    testing::internal::CaptureStderr();
    row.message ? c->SendMsg((int)H(row.message), 0) : Step(row.dt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.log);
  }
}

TEST_F(DecalTest, PersistenceKeepsOnlyADecalThatStays) {
  Bake({{"mark",
         {CompSpec{"decal", (u32)DecalComponent::TYPE,
                   [](W& w) {
                     Fading(w);
                     w.Word(kExists, 1);
                   }}}},
        {"fading", {CompSpec{"decal", (u32)DecalComponent::TYPE, [](W& w) {
                               Fading(w);
                               w.Word(kExists, 1);
                               w.Word(kFadeAtOnce, 1);
                             }}}}});
  ComponentContainer* c = MakeAt("mark", 1, 0, 0, 0);
  DecalComponent* d = Of<DecalComponent>(c);
  EXPECT_FALSE(d->IsDead());  // exists at start
  u8 image[4];
  EXPECT_EQ(d->PersistenceSave(image), image + 4);
  EXPECT_EQ(ReadBE32(image), 1u);
  // Destroying the decal first makes the load prove something: the saved 1 has to bring it back.
  c->SendMsg((int)H("b"), 0);
  d->PersistenceLoad(image);
  EXPECT_FALSE(d->IsDead());
  // Reset with fade-out-at-creation starts fading with the full time; its image says gone.
  DecalComponent* f = Of<DecalComponent>(MakeAt("fading", 2, 0, 0, 0));
  EXPECT_TRUE(f->GetFading().fadingOut);
  EXPECT_FLOAT_EQ(f->GetFading().timer, 2.0f);
  // The buffer still holds 1 from the other decal, so the 0 read next must come from this save,
  // although the decal is still fading and not yet dead.
  f->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 0u);
}

TEST_F(DecalTest, DecalIsDrawnTexturedAndBlended) {
  Texture(H("mud"));
  Bake({{"mark", {CompSpec{"decal", (u32)DecalComponent::TYPE, [](W& w) {
                             w.Word(kExists, 1);
                             w.Word(kTexture, H("mud"));
                             w.Word(kColour, 0xC04080FF);  // red 255, green 128, blue 64, alpha 192
                             w.Float(kSize, 1.5f);
                           }}}}});
  ComponentContainer* c = MakeAt("mark", 1, 0, 0, 0);
  // The order matters: BeginScene, then Render to queue the decal in bin 9, then RenderMgr_Render
  // to draw what was queued. The bin is counted before drawing.
  BeginScene();
  EXPECT_EQ(c->Render(1), 0);  // drawn, yet never counted as seen
  EXPECT_EQ(BinCount(9), 1u);
  RenderMgr_Render();
  ExpectMatchesReference("decal_quad");
  // Gone: nothing queued.
  Of<DecalComponent>(c)->OnDestroyMessage();
  BeginScene();
  c->Render(1);
  EXPECT_EQ(BinCount(9), 0u);
  RenderMgr_Render();
  EXPECT_EQ(DrawnPixels(), 0u);
}

// A projected decal 3 above the floor, its Z axis straight down, or tilted
// from there toward +Z by tilt radians; its axis meets the floor at the origin.
ComponentContainer* Lamp(const char* archetype, int id, float tilt = 0.0f) {
  float c = cosf(tilt), s = sinf(tilt);
  // Rows 0 to 2 are the axes and row 3 the position. Without tilt the Z axis is (0, -1, 0) at (0,
  // 3, 0). With tilt the start moves back by 3 tan(tilt), so that going 3 / cos(tilt) along (0,
  // -c, s) ends at the origin. The tilt must stay below a right angle, where c would be 0.
  const Mtx_t m = {{{1, 0, 0, 0}, {0, s, c, 0}, {0, -c, s, 0}, {0, 3, -3 * s / c, 1}}};
  return ComponentContainerMgr::CreateContainer(&m, (int)H(archetype), 0, id, 0, nullptr);
}

// Size is the full width at the end of the range: 2 over 10 gives a cone a slope of 1 / 10 on each
// side. Some tests write size or range again after this call and count on the later value.
void Spot(W& w, bool cone) {
  w.Word(kExists, 1);
  w.Word(kCone, cone ? 1 : 0);
  w.Word(kTexture, H("glow"));
  w.Word(kColour, 0xFF40C0FF);
  w.Float(kSize, 2.0f);
  w.Float(kRange, 10.0f);
  w.Word(kFilter, 5);
}

TEST_F(DecalTest, ConeFootprintOfAStraightHitAndAMissKeepsTheMatrix) {
  Bake({{"spot", {CompSpec{"pd", (u32)ProjectedDecalComponent::TYPE, [](W& w) { Spot(w, true); }}}}});
  ComponentContainer* c = Lamp("spot", 1);
  ProjectedDecalComponent* p = Of<ProjectedDecalComponent>(c);
  // The container exists before the floor does, so the same component is seen to miss first and
  // then hit.
  Step();
  EXPECT_FALSE(p->IsHit());  // no floor yet
  BeginScene();
  c->Render(1);
  EXPECT_EQ(BinCount(10), 0u);
  RenderMgr_Render();
  Floor();
  Step();
  ASSERT_TRUE(p->IsHit());
  const Mtx_t* m = p->GetDecalMtx();
  EXPECT_NEAR(m->m[2][1], 1.0f, 1e-5);    // rows 0-2: side, other, the surface normal
  EXPECT_NEAR(m->m[3][1], 0.075f, 1e-3);  // just above the hit
  // The normal is straight up, so the side axis lies in the floor plane and its x and z parts
  // alone make up the unit length.
  EXPECT_NEAR(m->m[0][0] * m->m[0][0] + m->m[0][2] * m->m[0][2], 1.0f, 1e-5);
  // Head-on: every extent is 0.3 + d tan c = 0.3 + 3 x 1 / 10.
  for (int i = 0; i < 4; i++) EXPECT_NEAR(p->GetExtents()[i], 0.6f, 2e-3) << i;
  // A copy by value, because m points at the component's own matrix and would follow a change.
  Mtx_t kept = *m;
  V_t away{100, 3, 0};  // past the floor's edge
  c->SetPos(&away);
  // The flag is cleared by hand after SetPos so that the next step works from the new position and
  // not from a matrix built for the old one.
  c->ClearFlags(CCF_COMPMTXVALID);
  Step();
  EXPECT_FALSE(p->IsHit());
  // Compared byte by byte: a miss must leave the last matrix untouched, not merely close.
  EXPECT_EQ(memcmp(p->GetDecalMtx(), &kept, sizeof kept), 0);
}

TEST_F(DecalTest, FootprintsAreDrawnAdditively) {
  Texture(H("glow"));
  Floor();
  Bake({{"cone", {CompSpec{"pd", (u32)ProjectedDecalComponent::TYPE, [](W& w) { Spot(w, true); }}}},
        {"beam", {CompSpec{"pd", (u32)ProjectedDecalComponent::TYPE, [](W& w) {
                             Spot(w, false);
                             // Overrides the values from Spot. At a tilt of 0.6 the axis needs 3 /
                             // cos 0.6, about 3.63, to reach the floor, which a range of 4 still
                             // covers.
                             w.Float(kSize, 1.0f);
                             w.Float(kRange, 4.0f);
                           }}}}});
  ComponentContainer* cone = Lamp("cone", 1, 0.3f);
  Step();
  EXPECT_TRUE(Of<ProjectedDecalComponent>(cone)->IsHit());
  const f32* e = Of<ProjectedDecalComponent>(cone)->GetExtents();
  EXPECT_GT(e[1], e[0]);  // tilted: the far edge reaches further
  BeginScene();
  EXPECT_EQ(cone->Render(1), 0);
  EXPECT_EQ(BinCount(10), 1u);
  RenderMgr_Render();
  ExpectMatchesReference("projected_cone");
  // Separates the two pictures, so the second reference shows the beam alone. The floor and the
  // baked archetypes remain in use: the beam is created and hits without setting them up again.
  Reset();
  ComponentContainer* beam = Lamp("beam", 2, 0.6f);
  Frame();
  ASSERT_TRUE(Of<ProjectedDecalComponent>(beam)->IsHit());
  // Checked before the picture, since an infinite or undefined extent would be hard to recognise
  // from an image mismatch.
  for (int i = 0; i < 4; i++) EXPECT_TRUE(std::isfinite(Of<ProjectedDecalComponent>(beam)->GetExtents()[i]));
  ExpectMatchesReference("projected_beam");
}

TEST_F(DecalTest, GrazingConeDrawsNothing) {
  Floor();
  Bake({{"cone", {CompSpec{"pd", (u32)ProjectedDecalComponent::TYPE, [](W& w) {
                             Spot(w, true);
                             w.Float(kSize, 16.0f);  // a half-angle of about 11 degrees
                             w.Float(kRange, 40.0f);
                           }}}}});
  // The axis itself would hit: 3 / cos 1.45 is about 25, within the range of 40. But the cone
  // opens 11 degrees around an axis 7 degrees below the horizontal, so its upper edge points above
  // the horizon and has no point on the floor. The whole footprint then counts as a miss.
  ComponentContainer* c = Lamp("cone", 1, 1.45f);  // about 7 degrees off the floor
  Step();
  EXPECT_FALSE(Of<ProjectedDecalComponent>(c)->IsHit());
}

TEST_F(DecalTest, UprightFrameAimsThePlacedRay) {
  Floor();
  Bake({{"spot", {CompSpec{"pd", (u32)ProjectedDecalComponent::TYPE, [](W& w) {
                             Spot(w, true);
                             w.Word(kUpright, 1);
                             // From 1 to the side, turned 90 degrees about X: aiming down the frame's up axis.
                             w.Words(kPlacement, {0x3F800000, 0, 0, 0xBF3504F3, 0, 0, 0x3F3504F3});
                           }}}}});
  // A container at height 3 facing +Z.
  ComponentContainer* c = MakeAt("spot", 1, 0, 3, 0);
  // Unlike Lamp, the container is not turned downward, so the hit depends on the placement's
  // rotation being applied to the upright frame.
  ProjectedDecalComponent* p = Of<ProjectedDecalComponent>(c);
  Step();
  ASSERT_TRUE(p->IsHit());
  EXPECT_NEAR(p->GetDecalMtx()->m[3][1], 0.075f, 1e-3);
  // The sideways offset of 1 carries through to the hit. The absolute value leaves open on which
  // side it lies.
  EXPECT_NEAR(fabsf(p->GetDecalMtx()->m[3][0]), 1.0f, 1e-3);
}

TEST_F(DecalTest, BlobShadowShrinksAndFadesWithHeightAndKeepsItsLastShapeOutOfReach) {
  Floor();
  Bake({{"blob", {CompSpec{"shadow", (u32)ShadowComponent::TYPE, [](W& w) {
                             w.Word(kOnAtStart, 1);
                             w.Word(kOn, H("on"));
                             w.Word(kOff, H("off"));
                             w.Float(kShadowSize, 2.0f);
                             w.Word(kShadowTexture, H("blob"));
                           }}}}});
  // Height 2.5 gives a factor of 0.5, which applies to both: alpha 1 becomes 0.5 and the size 2
  // becomes 1.
  ComponentContainer* c = MakeAt("blob", 1, 0, 2.5f, 0);
  ShadowComponent* s = Of<ShadowComponent>(c);
  Step();
  EXPECT_NEAR(s->GetAlpha(), 0.5f, 1e-3);
  EXPECT_NEAR(s->GetSize(), 1.0f, 2e-3);
  EXPECT_NEAR(s->GetPosition().y, 0.05f, 1e-3);
  // From height 7 the floor is out of reach. The component then keeps the alpha and position found
  // at 2.5, and still queues the shadow in bin 8.
  V_t high{0, 7, 0};
  c->SetPos(&high);
  c->ClearFlags(CCF_COMPMTXVALID);
  Step();
  EXPECT_NEAR(s->GetAlpha(), 0.5f, 1e-3);
  EXPECT_NEAR(s->GetPosition().y, 0.05f, 1e-3);
  BeginScene();
  // A drawn shadow returns 2 here, where the decals return 0 even when drawn.
  EXPECT_EQ(c->Render(1), 2);
  EXPECT_EQ(BinCount(8), 1u);
  RenderMgr_Render();
  c->SendMsg((int)H("off"), 0);
  // Switching off takes effect at once, without a step in between.
  EXPECT_EQ(c->Render(1), 0);
  u8 image[4];
  s->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 0u);
  // The image is rewritten by hand to 1, so the load has to turn on a shadow that is off.
  WriteBE32(image, 1);
  s->PersistenceLoad(image);
  EXPECT_TRUE(s->IsOn());
}

TEST_F(DecalTest, BlobShadowIsDrawnUnderItsContainer) {
  Texture(H("blob"));
  Floor();
  Bake({{"blob", {CompSpec{"shadow", (u32)ShadowComponent::TYPE, [](W& w) {
                             w.Word(kOnAtStart, 1);
                             w.Float(kShadowSize, 2.0f);
                             w.Word(kShadowTexture, H("blob"));
                           }}}}});
  // At height 1 the shadow is well within reach. The returned pointer is not needed, as Frame
  // steps and draws the container without it.
  MakeAt("blob", 1, 0, 1.0f, 0);
  Frame();
  ExpectMatchesReference("blob_shadow");
}

}  // namespace
}  // namespace comptest
