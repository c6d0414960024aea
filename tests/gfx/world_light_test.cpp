// Light manager and light states: overlaps as boxes move, pools kept dense,
// sorted light lists, the applied list and the GL set-up they drive.
#include <gtest/gtest.h>
#include <vector>

#include "components/havokphysics.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "gameplay/zonecomponent.h"
#include "gfx/gl_local.h"
#include "gfx/light.h"
#include "gfx/lightmgr.h"
#include "gfx/lightstate.h"
#include "gfx/texobj.h"
#include "gl_fixture.h"
#include "tests/gfx/world_fixture.h"

namespace {

Light MakeLight(u32 flags, V_t p, f32 inner, f32 outer, f32 alpha = 1.0f) {
  const f32 rgba[4] = {1, 1, 1, alpha};
  return WorldTest_Light(flags, p, rgba, inner, outer);
}

int Index(const Light& l) { return (int)((Light_Flags(&l) >> 16) & 0x7FFF); }

class LightMgrTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(LightMgr::Create(), nullptr); }
  void TearDown() override { LightMgr::Destroy(); }
};

TEST_F(LightMgrTest, StatesEnterAndLeaveLightsAsBoxesMove) {
  Light a = MakeLight(0, {0, 0, 0}, 1, 5);
  Light b = MakeLight(LIGHT_DYNAMIC, {20, 0, 0}, 1, 5);
  LightMgr::AddLight(&a);
  LightMgr::AddLight(&b);
  V_t start{3, 0, 0};
  LightState* s = LightMgr::NewLightState(0, &start, 0.5f, nullptr);
  ASSERT_NE(s, nullptr);
  // Created inside a's range: entered at once.
  EXPECT_EQ(s->mnStatic, 1);
  EXPECT_EQ(s->mapStaticLights[0], &a);

  struct Move {
    V_t to;
    int statics, dynamics;
  } moves[] = {
      {{10, 0, 0}, 0, 0},    // between the two
      {{16, 0, 0}, 0, 1},    // inside b (a dynamic light)
      {{5.4f, 0, 0}, 1, 0},  // a's box touched by its own box
      {{5.6f, 0, 0}, 0, 0},  // just outside
      {{0, 0, 0}, 1, 0},
  };
  for (const Move& m : moves) {
    s->Update(&m.to, 1.0f / 60);
    LightMgr::Update(1.0f / 60);
    EXPECT_EQ(s->mnStatic, m.statics) << m.to.x;
    EXPECT_EQ(s->mnDynamic, m.dynamics) << m.to.x;
  }
  // A light moved onto the state is entered at the next update.
  V_t onto{0, 0, 0};
  LightMgr::UpdateLight(&b, &onto);
  LightMgr::Update(0.0f);
  EXPECT_EQ(s->mnDynamic, 0);
  LightMgr::Update(1.0f / 60);
  EXPECT_EQ(s->mnDynamic, 1);
  // A dynamic object puts every light in its dynamic list.
  LightState* d = LightMgr::NewLightState(1, &onto, 0.5f, nullptr);
  EXPECT_EQ(d->mnStatic, 0);
  EXPECT_EQ(d->mnDynamic, 2);
  LightMgr::RemoveLight(&a);
  EXPECT_EQ(s->mnStatic, 0);
  EXPECT_EQ(d->mnDynamic, 1);
}

TEST_F(LightMgrTest, InvisibleAndSpecularLights) {
  Light dim = MakeLight(LIGHT_FADEABLE, {0, 0, 0}, 1, 5, 0.005f);
  LightMgr::AddLight(&dim);
  LightMgr::RemoveLight(&dim);
  EXPECT_EQ(LightMgr::snTriggers, 0);
  EXPECT_EQ(Light_Flags(&dim), (u32)LIGHT_FADEABLE);
  Light forced = MakeLight(LIGHT_FADEABLE | LIGHT_FORCED, {0, 0, 0}, 1, 5, 0.005f);
  LightMgr::AddLight(&forced);
  EXPECT_EQ(LightMgr::snTriggers, 1);
  f32 p[4];
  Light_Position(&forced, p);
  EXPECT_EQ(p[3], 1.0f);
  EXPECT_TRUE(Light_Flags(&forced) & LIGHT_POSITION_W);

  Light spec[5];
  OSHostSetReportEnabled(false);
  for (Light& l : spec) {
    l = MakeLight(LIGHT_SPECULAR, {0, 0, 0}, 1, 5);
    LightMgr::AddLight(&l);
  }
  OSHostSetReportEnabled(true);
  // The fifth is refused: the list holds four.
  EXPECT_EQ(LightMgr::snSpecularLights, 4);
  EXPECT_EQ(LightMgr::snTriggers, 1);
  LightMgr::RemoveLight(&spec[1]);
  ASSERT_EQ(LightMgr::snSpecularLights, 3);
  EXPECT_EQ(LightMgr::sapSpecularLights[0], &spec[0]);
  EXPECT_EQ(LightMgr::sapSpecularLights[1], &spec[2]);
  EXPECT_EQ(LightMgr::sapSpecularLights[2], &spec[3]);
}

TEST_F(LightMgrTest, RemovalKeepsTriggersAndStatesDense) {
  Light l[5];
  for (int i = 0; i < 5; i++) {
    l[i] = MakeLight(0, {(f32)i * 100, 0, 0}, 1, 5);
    LightMgr::AddLight(&l[i]);
    EXPECT_EQ(Index(l[i]), i);
  }
  LightMgr::RemoveLight(&l[3]);
  EXPECT_EQ(LightMgr::snTriggers, 4);
  EXPECT_EQ(Index(l[4]), 3);
  EXPECT_EQ(LightMgr::sapTriggers[3]->mpLight, &l[4]);
  // A light that is not attached leaves the others alone.
  Light stray = MakeLight(2u << 16, {0, 0, 0}, 1, 5);
  LightMgr::RemoveLight(&stray);
  LightMgr::RemoveLight(&l[3]);
  EXPECT_EQ(LightMgr::snTriggers, 4);
  EXPECT_EQ(LightMgr::sapTriggers[2]->mpLight, &l[2]);

  V_t p{400, 0, 0};
  LightState* s0 = LightMgr::NewLightState(0, &p, 1, nullptr);
  LightState* s1 = LightMgr::NewLightState(0, &p, 1, nullptr);
  LightMgr::DeleteLightState(s0);
  EXPECT_EQ(LightMgr::snListeners, 1);
  EXPECT_EQ(LightMgr::sapListeners[0], s1);
  EXPECT_EQ(s1->mPoolIndex, 0);
  EXPECT_EQ(s1->mnStatic, 1);
  // Handles follow: the trigger of l[4] still reaches s1.
  LightMgr::Update(1.0f / 60);
  EXPECT_EQ(s1->mnStatic, 1);
  LightMgr::RemoveLight(&l[4]);
  EXPECT_EQ(s1->mnStatic, 0);
}

// A record added by two owners keeps one trigger, and the states keep it,
// until the second removal.
TEST_F(LightMgrTest, ALightAddedTwiceGoesWithItsLastOwner) {
  Light l = MakeLight(0, {0, 0, 0}, 1, 5);
  V_t p{0, 0, 0};
  LightState* s = LightMgr::NewLightState(0, &p, 1, nullptr);
  LightMgr::AddLight(&l);
  LightMgr::AddLight(&l);
  EXPECT_EQ(LightMgr::snTriggers, 1);
  EXPECT_EQ(s->mnStatic, 1);
  LightMgr::RemoveLight(&l);
  EXPECT_EQ(LightMgr::snTriggers, 1);
  EXPECT_EQ(s->mnStatic, 1);
  LightMgr::RemoveLight(&l);
  EXPECT_EQ(LightMgr::snTriggers, 0);
  EXPECT_EQ(s->mnStatic, 0);
  LightMgr::RemoveLight(&l);  // not attached: nothing
  EXPECT_EQ(LightMgr::snTriggers, 0);
  LightMgr::DeleteLightState(s);
}

TEST_F(LightMgrTest, FullStatePoolRefuses) {
  V_t p{0, 0, 0};
  for (int i = 0; i < LightMgr::kMaxListeners; i++) {
    p.x = (f32)i * 4;
    ASSERT_NE(LightMgr::NewLightState(0, &p, 1, nullptr), nullptr);
  }
  OSHostSetReportEnabled(false);
  EXPECT_EQ(LightMgr::NewLightState(0, &p, 1, nullptr), nullptr);
  OSHostSetReportEnabled(true);
  EXPECT_EQ(LightMgr::snListeners, LightMgr::kMaxListeners);
}

// Light lists on a state outside the broad phase.
TEST(LightStateTest, SortedListsKeepTheDeepestLights) {
  LightState s(0);
  V_t origin{0, 0, 0};
  s.Init(&origin, 0.5f, nullptr);
  std::vector<Light> lights;
  lights.reserve(20);
  for (int i = 0; i < 15; i++) lights.push_back(MakeLight(0, {(f32)(i + 2), 0, 0}, 1, 50));
  for (Light& l : lights) s.AddStaticsLight(&l);
  ASSERT_EQ(s.mnStatic, 15);
  lights.push_back(MakeLight(0, {100, 0, 0}, 1, 50));  // farther than all
  s.AddStaticsLight(&lights.back());
  EXPECT_EQ(s.mnStatic, 15);
  EXPECT_EQ(s.mapStaticLights[14], &lights[14]);
  lights.push_back(MakeLight(0, {1, 0, 0}, 1, 50));  // nearer than all
  s.AddStaticsLight(&lights.back());
  EXPECT_EQ(s.mnStatic, 15);
  EXPECT_EQ(s.mapStaticLights[0], &lights.back());
  EXPECT_EQ(s.mapStaticLights[14], &lights[13]);
  EXPECT_EQ(s.maStaticKeys[0], 256);

  // Equal depth: the later one goes behind.
  LightState t(1);
  t.Init(&origin, 0.5f, nullptr);
  Light p = MakeLight(0, {3, 0, 0}, 1, 5), q = MakeLight(0, {0, 3, 0}, 1, 5);
  t.AddStaticsLight(&p);
  t.AddStaticsLight(&q);
  t.AddStaticsLight(&p);
  ASSERT_EQ(t.mnStatic, 2);
  EXPECT_EQ(t.mapStaticLights[0], &p);
  EXPECT_EQ(t.mapStaticLights[1], &q);
  // A larger range puts a farther light first.
  Light big = MakeLight(0, {4, 0, 0}, 1, 10);
  t.AddStaticsLight(&big);
  EXPECT_EQ(t.mapStaticLights[0], &big);
}

TEST(LightStateTest, AppliedListTakesSixStaticsThenDynamics) {
  V_t origin{0, 0, 0};
  std::vector<Light> lights;
  lights.reserve(20);
  for (int i = 0; i < 9; i++) lights.push_back(MakeLight(0, {(f32)(i + 1), 0, 0}, 1, 50));
  for (int i = 0; i < 3; i++) lights.push_back(MakeLight(LIGHT_DYNAMIC, {0, (f32)(10 - i), 0}, 1, 50));
  LightState s(0);
  s.Init(&origin, 0.5f, nullptr);
  for (int i = 0; i < 9; i++) s.AddStaticsLight(&lights[i]);
  for (int i = 9; i < 12; i++) s.AddDynamicLight(&lights[i]);
  EXPECT_EQ(s.mapDynamicLights[0], &lights[11]);
  s.Update(&origin, 0.0f);
  EXPECT_EQ(s.mnApplied, 0);
  s.Update(&origin, 1.0f / 60);
  ASSERT_EQ(s.mnApplied, 7);
  for (int i = 0; i < 6; i++) EXPECT_EQ(s.mapAppliedLights[i], &lights[i]);
  EXPECT_EQ(s.mapAppliedLights[6], &lights[11]);

  // Without statics the nearest seven dynamics are kept.
  LightState d(1);
  d.Init(&origin, 0.5f, nullptr);
  std::vector<Light> dyn;
  dyn.reserve(10);
  for (int i = 0; i < 10; i++) dyn.push_back(MakeLight(LIGHT_DYNAMIC, {0, 0, (f32)(10 - i)}, 1, 50));
  for (Light& l : dyn) d.AddDynamicLight(&l);
  d.Update(&origin, 1.0f / 60);
  ASSERT_EQ(d.mnApplied, 7);
  for (int i = 0; i < 7; i++) EXPECT_EQ(d.mapAppliedLights[i], &dyn[9 - i]);
}

class LightStateGLTest : public GLTest {};

TEST_F(LightStateGLTest, AttenuationFromInnerAndOuterRadius) {
  struct Case {
    f32 distance, inner, outer, numerator;
  } cases[] = {
      {2.0f, 1.0f, 5.0f, 1.5f * 3.5f / 4.0f},
      {1.0f, 1.0f, 5.0f, 1.0f},  // inside the inner radius
      {8.0f, 1.0f, 5.0f, 0.0f},  // beyond the range
      {2.0f, 5.0f, 5.0f, 5.0f},  // no fall-off band: full strength
  };
  for (const Case& c : cases) {
    Light l = MakeLight(0, {c.distance, 0, 0}, c.inner, c.outer);
    LightState s(0);
    V_t origin{0, 0, 0};
    s.Init(&origin, 0.5f, nullptr);
    s.AddAppliedLight(&l);
    s.EnableLightsForRendering();
    EXPECT_FLOAT_EQ(s_fAttenuationNumerator, c.numerator) << c.distance << " " << c.inner;
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  }
  LightState empty(1);
  empty.EnableLightsForRendering();
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(LightStateGLTest, AmbientFadesThroughZoneAndTexture) {
  // The zone's box is its phantom's, so the zone needs a world to be on.
  ASSERT_TRUE(HavokPhysics::Init());
  ASSERT_TRUE(HavokPhysics::Create(5000, -9.8f));  // before the light manager: both use the kit's allocator
  struct WorldGone {
    ~WorldGone() {
      HavokPhysics::Destroy();
      HavokPhysics::Quit();
    }
  } worldGone;
  ASSERT_NE(LightMgr::Create(), nullptr);
  const f32 global[3] = {0.1f, 0.1f, 0.1f};
  LightMgr::SetAmbientColor(global);
  LightState s(0);
  V_t origin{0, 0, 0};
  s.Init(&origin, 0.5f, nullptr);
  // The phantom names its zone by a 32-bit property: the zone lives in an engine heap.
  static Heap* heap = Heap_NewInMem2(16 * 1024, "Zone Test Heap", 3);
  ZoneComponent* owned = new (Heap_Alloc(heap, sizeof(ZoneComponent))) ZoneComponent(0, nullptr, nullptr);
  struct ZoneGone {
    ZoneComponent* z;
    ~ZoneGone() {
      z->~ZoneComponent();
      Heap_Free(z);
    }
  } zoneGone{owned};
  ZoneComponent& zone = *owned;
  zone.SetLocalBox({-10, 0, -10}, {10, 5, 10}, 1.0f);
  zone.CreatePhantom();
  ASSERT_TRUE(zone.IsOn());
  V_t zoneColour{0.5f, 0.7f, 0.9f};
  s.SetupAmbientTextureParams(zoneColour, 1.0f, &zone);
  LightAmbientTexture* r = s.mpAmbientTexture;
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(r->current[0], 0.1f);
  s.EnableLightsForRendering();
  EXPECT_FLOAT_EQ(r->timeLeft, 1.0f);
  s.Update(&origin, 0.0f);  // no time: no fade
  EXPECT_FLOAT_EQ(r->current[0], 0.1f);
  s.Update(&origin, 0.25f);
  EXPECT_NEAR(r->current[0], 0.1f * 0.75f + 0.5f * 0.25f, 1e-5f);
  s.Update(&origin, 1.0f);
  EXPECT_FLOAT_EQ(r->current[2], 0.9f);
  // One component equal to the target: a new fade all the same.
  zoneColour = {0.5f, 0.2f, 0.2f};
  s.SetupAmbientTextureParams(zoneColour, 1.0f, &zone);
  s.EnableLightsForRendering();
  EXPECT_FLOAT_EQ(r->timeLeft, 1.0f);
  EXPECT_FLOAT_EQ(r->to[1], 0.2f);
  // The target reached: no new fade.
  s.Update(&origin, 1.0f);
  s.EnableLightsForRendering();
  EXPECT_FLOAT_EQ(r->timeLeft, 0.0f);

  // A 2 x 2 texture: row 0 is at max z; the texel at max x, max z holds
  // palette index 1, whose entry is (128, 64, 0).
  std::vector<u8> tex(128 + 4, 0);
  WriteBE16(&tex[6], 2);
  WriteBE16(&tex[8], 2);
  tex[128 + 1] = 1;
  tex[55] = 128;
  tex[56] = 64;
  s.SetupAmbientTexture(reinterpret_cast<TexRom*>(tex.data()));
  V_t corner{10, 0, 10};
  s.Update(&corner, 1.0f / 60);
  s.EnableLightsForRendering();
  EXPECT_EQ(r->lastTexel, 1);
  EXPECT_FLOAT_EQ(r->to[0], 0.5f);
  EXPECT_FLOAT_EQ(r->to[1], 0.25f);
  // The same texel again starts no new fade.
  s.Update(&corner, 0.5f);
  s.EnableLightsForRendering();
  EXPECT_FLOAT_EQ(r->timeLeft, 0.5f);
  // A flat zone box maps onto the first texel instead of dividing by zero.
  zone.DestroyPhantom();
  zone.SetLocalBox({-10, 0, -10}, {-10, 0, -10}, 1.0f);
  zone.CreatePhantom();
  s.EnableLightsForRendering();
  EXPECT_EQ(r->lastTexel, 0);
  s.MarkAmbientTextureForDeletion();
  EXPECT_FLOAT_EQ(r->timeLeft, 1.0f);
  s.Update(&origin, 2.0f);
  EXPECT_EQ(s.mpAmbientTexture, nullptr);
  LightMgr::Destroy();
}

}  // namespace

// Specular lights follow the applied ones in the GL light numbers; those
// past light 7 are left out without a report on every draw.
TEST_F(LightStateGLTest, SpecularLightsStopAtTheLastGLLight) {
  ASSERT_NE(LightMgr::Create(), nullptr);
  Light spec[3];
  for (Light& l : spec) {
    l = MakeLight(LIGHT_SPECULAR, {0, 5, 0}, 1, 5);
    LightMgr::AddLight(&l);
  }
  ASSERT_EQ(LightMgr::snSpecularLights, 3);
  std::vector<Light> lights;
  lights.reserve(7);
  for (int i = 0; i < 7; i++) lights.push_back(MakeLight(0, {(f32)i, 0, 0}, 1, 50));
  struct Case {
    int applied;
    u32 specularMask;
  } cases[] = {{0, 0x07}, {5, 0xE0}, {6, 0xC0}, {7, 0x80}};
  for (const Case& c : cases) {
    LightState s(0);
    V_t origin{0, 0, 0};
    s.Init(&origin, 0.5f, nullptr);
    for (int i = 0; i < c.applied; i++) s.AddAppliedLight(&lights[i]);
    ASSERT_EQ(s.mnApplied, c.applied);
    testing::internal::CaptureStderr();
    s.EnableLightsForRendering();
    std::string reports = testing::internal::GetCapturedStderr();
    EXPECT_EQ(__gl.specularMask, c.specularMask) << c.applied;
    EXPECT_EQ(reports, "") << c.applied;
  }
  LightMgr::Destroy();
}
