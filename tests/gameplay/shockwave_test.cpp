// Shock waves: the ring wave's timing, ring phases, trigger front and damage
// band, its strips in the GX call record, inert waves; the mesh wave's
// height, band, fade, mesh unit, end, persistence and the live radius.

#include <cmath>
#include <functional>
#include <vector>

#include "components/triggercomponent.h"
#include "gameplay/meshshockwavecomponent.h"
#include "gameplay/shockwavecomponent.h"
#include "gfx/framebuffer.h"
#include "gfx/gl.h"
#include "host/gx.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// As the container manager removes a container.
void Delete(ComponentContainer* c) {
  // The pre-delete pass has to come first, while the container and its components still exist.
  ComponentContainerMgr::PreDeleteContainer(c);
  delete c;
}

constexpr float kPi = 3.14159265f;

// Filled by position, so the order must follow the fields of ShockwaveSettings. The first 2.0f is
// the ring height. A call such as Ring(3, 3, 1, 10) covers 9 units at 3 a second and so lasts 3 s.
ShockwaveSettings Ring(s32 rings, f32 speed, f32 start, f32 end, s32 points = 8) {
  return ShockwaveSettings{0, H("fire"), H("cancel"), 0, rings, points, 2.0f, speed, 1.0f, 0.5f, start, end, 0};
}

// Also filled by position: height 2, speed 4 and fade radius 4, with inner as the depth of the
// damage band behind the front. With the default end of 8, the wave runs for 2 s.
MeshShockwaveSettings MeshWave(f32 inner, f32 end = 8.0f, u32 mesh = 0) {
  return MeshShockwaveSettings{0, H("fire"), H("cancel"), 2.0f, 4.0f, 0.5f, 0.0f, 4.0f, end, 0, inner, 1, mesh};
}

class ShockwaveTest : public GameplayTest {
 protected:
  // The component passes only: the container manager would remove the
  // finished (dead) waves.
  static void Step(float dt) {
    // The waves move first, so that the trigger pass works with the radii they have just set.
    ComponentFactoryMgr::Update(dt);
    TriggerMgr::Update(dt);
  }
  // The wave shares its container with a trigger, because it switches that trigger on and off and
  // sets its radius to the front.
  ComponentContainer* RingWave(const ShockwaveSettings& s, const Mtx_t& at = kIdentity) {
    TriggerSettings t{};
    t.range = 1.0f;
    AddArchetype("ring", {P("t", TriggerComponent::TYPE, t), P("w", (u32)ShockwaveComponent::TYPE, s)}, false);
    return Make("ring", at, 1);
  }
  ComponentContainer* MeshWaveAt(const MeshShockwaveSettings& s, const Mtx_t& at = kIdentity, int id = 2) {
    AddArchetype("mesh", {P("w", (u32)MeshShockwaveComponent::TYPE, s)}, false);
    return Make("mesh", at, id);
  }
  // Draw records of triangle strips made while fn runs.
  static std::vector<u32> Strips(const std::function<void()>& fn) {
    // Cleared before fn so that earlier draws are not counted. The vertex counts are copied out
    // before the records are cleared again.
    GXHostClearRecords();
    GXHostSetRecording(true);
    fn();
    GXHostSetRecording(false);
    std::vector<u32> strips;
    for (const GXHostRecord& r : GXHostRecords())
      if (r.kind == GX_REC_DRAW && r.prim == 0x98) strips.push_back(r.nverts);
    GXHostClearRecords();
    return strips;
  }
};

TEST_F(ShockwaveTest, RingWaveRunsItsDurationWithTheTriggerOnTheFront) {
  ComponentContainer* c = RingWave(Ring(3, 3.0f, 1.0f, 10.0f));
  ShockwaveComponent* w = Get<ShockwaveComponent>(c);
  TriggerComponent* t = Get<TriggerComponent>(c);
  ASSERT_TRUE(w && t);
  EXPECT_NE(t->GetActiveFilter() & (u32)TriggerMgr::ParseCollisionFilterStr("shockwave"), 0u);
  EXPECT_EQ(w->IsDead(), 1) << "idle after Init";
  EXPECT_FLOAT_EQ(w->GetDuration(), 3.0f);
  EXPECT_FLOAT_EQ(w->GetRingSpacing(), 3.0f);

  c->SendMsg((int)H("fire"), 0);
  ASSERT_EQ(w->IsAlive(), 1);
  EXPECT_TRUE(t->IsOn());
  EXPECT_FLOAT_EQ(w->GetRingPhase(0), 0.0f);
  // Each ring lags the one inside it by a quarter turn, so at the start ring 0 is at full height
  // and ring 2, half a turn behind, is still flat.
  EXPECT_FLOAT_EQ(w->GetRingPhase(1), -kPi / 2);
  EXPECT_FLOAT_EQ(w->GetRingPhase(2), -kPi);
  EXPECT_FLOAT_EQ(w->GetRadius(), 1.0f);
  EXPECT_FLOAT_EQ(w->RingHeight(0), 2.0f) << "the inner ring rises first";
  EXPECT_EQ(w->RingHeight(2), 0.0f);

  // The front passes 2.5, 4, 5.5, 7 and 8.5, and the trigger follows it each time. The sixth step
  // brings it to the end radius of 10, which ends the wave.
  for (int i = 1; i <= 5; i++) {
    Step(0.5f);
    ASSERT_EQ(w->IsAlive(), 1) << "at " << 0.5f * i << " s";
    EXPECT_FLOAT_EQ(t->GetRadius(), 1.0f + 1.5f * i);
  }
  EXPECT_GE(w->GetRingPhase(0), ShockwaveComponent::PHASE_END) << "a ring stops once its ripple is over";
  EXPECT_LT(w->GetRingPhase(0), ShockwaveComponent::PHASE_END + kPi);
  Step(0.5f);
  EXPECT_EQ(w->IsDead(), 1) << "3 s";
  EXPECT_EQ(w->GetRadius(), 0.0f);
  EXPECT_EQ(t->GetRadius(), 0.0f);
  EXPECT_FALSE(t->IsOn());
}

TEST_F(ShockwaveTest, CancelAndRefireRestartFromTheStart) {
  ComponentContainer* c = RingWave(Ring(3, 3.0f, 1.0f, 10.0f));
  ShockwaveComponent* w = Get<ShockwaveComponent>(c);
  c->SendMsg((int)H("fire"), 0);
  Step(1.0f);
  // The front has reached 1 + 3 x 1 = 4 by now; firing again takes it back to the start radius of
  // 1.
  c->SendMsg((int)H("fire"), 0);
  EXPECT_FLOAT_EQ(w->GetRadius(), 1.0f);
  c->SendMsg((int)H("cancel"), 0);
  EXPECT_EQ(w->IsDead(), 1);
  EXPECT_EQ(w->GetRadius(), 0.0f);
  EXPECT_FALSE(Get<TriggerComponent>(c)->IsOn());
}

TEST_F(ShockwaveTest, RingDamageRegionIsTheBandUnderItsHeight) {
  ComponentContainer* c = RingWave(Ring(3, 3.0f, 1.0f, 10.0f), At(10, 1, 5));
  ShockwaveComponent* w = Get<ShockwaveComponent>(c);
  const V_t mid{12, 1, 5};
  EXPECT_EQ(w->InDamageRegion(&mid), 0) << "not running";
  c->SendMsg((int)H("fire"), 0);
  Step(0.5f);  // front 2.5: height 2 cos(3 pi / 2 x 2.5 / 9) - 0.01 = 0.508
  // Measured from the centre at (10, 1, 5), the points at 2 and 2.4 are inside, 0.5 is behind the
  // band and 3 is ahead of the front at 2.5. The last two share the distance 2 and differ in
  // height: 0.6 is above the limit of 0.508 and 0.45 is below it.
  struct {
    V_t p;
    int in;
  } cases[] = {{{12, 1, 5}, 1}, {{10, 1, 7.4f}, 1}, {{10.5f, 1, 5}, 0},
               {{13, 1, 5}, 0}, {{12, 1.6f, 5}, 0}, {{12, 1.45f, 5}, 1}};
  for (auto k : cases) EXPECT_EQ(w->InDamageRegion(&k.p), k.in) << k.p.x << " " << k.p.y << " " << k.p.z;

  // From 0 to 9 the band is gone once the front is a third of the way out.
  ComponentContainer* d = RingWave(Ring(3, 3.0f, 0.0f, 9.0f));
  ShockwaveComponent* v = Get<ShockwaveComponent>(d);
  d->SendMsg((int)H("fire"), 0);
  Step(1.0f);
  ASSERT_FLOAT_EQ(v->GetRadius(), 3.0f);
  // At a front of 3 the height is 2 cos(pi / 2) - 0.01, just below zero. Points under the ground
  // would still pass a plain height comparison, so they show that the band itself is gone.
  for (V_t p : {V_t{1, 0, 0}, V_t{2, -5, 0}, V_t{0, -1, 2.9f}}) EXPECT_EQ(v->InDamageRegion(&p), 0);
  Step(0.5f);
  for (V_t p : {V_t{1, 0, 0}, V_t{4, -5, 0}}) EXPECT_EQ(v->InDamageRegion(&p), 0);
}

class ShockwaveDrawTest : public ShockwaveTest {
 protected:
  void SetUp() override {
    // Only the recorded calls are examined, so no pixels need to be drawn.
    GXHostSetRasterEnabled(false);
    ASSERT_TRUE(wiiglInit());
    ShockwaveTest::SetUp();
  }
  void TearDown() override {
    // The base goes down while GL is still up, the reverse of SetUp. Recording and rasterising are
    // then put back, since both are global and would carry over into later tests.
    ShockwaveTest::TearDown();
    GXHostSetRecording(false);
    GXHostClearRecords();
    wiiglHostShutdown();
    GXHostSetRasterEnabled(true);
  }
};

TEST_F(ShockwaveDrawTest, EachRingIsOneClosedStrip) {
  ComponentContainer* c = RingWave(Ring(3, 3.0f, 1.0f, 10.0f));
  ShockwaveComponent* w = Get<ShockwaveComponent>(c);
  EXPECT_TRUE(Strips([&] { EXPECT_EQ(w->Render(0), 0); }).empty()) << "idle";
  c->SendMsg((int)H("fire"), 0);
  // A ring of 8 points needs 9 pairs of vertices, the first pair repeated to close it: 9 x 2 = 18.
  EXPECT_EQ(Strips([&] { EXPECT_EQ(w->Render(0), 1); }), (std::vector<u32>{18, 18, 18}));
  EXPECT_EQ(glIsEnabled(GL_CULL_FACE), 1) << "culling back on";
  EXPECT_EQ(glIsEnabled(GL_BLEND), 0);
}

TEST_F(ShockwaveDrawTest, NoRingsOrNoSpeedMakeAnInertWave) {
  // No rings, no speed, and both negative: values that would spoil a division by the ring count or
  // the speed, hence the NaN check below.
  for (ShockwaveSettings s : {Ring(0, 3.0f, 1.0f, 10.0f), Ring(3, 0.0f, 1.0f, 10.0f), Ring(-2, -1.0f, 1.0f, 10.0f)}) {
    ComponentContainer* c = RingWave(s);
    ShockwaveComponent* w = Get<ShockwaveComponent>(c);
    c->SendMsg((int)H("fire"), 0);
    Step(0.5f);
    EXPECT_EQ(w->IsDead(), 1) << s.numRings << " rings at " << s.speed;
    EXPECT_FALSE(std::isnan(w->GetRadius()));
    const V_t p{0.5f, 0, 0};
    EXPECT_EQ(w->InDamageRegion(&p), 0);
    EXPECT_TRUE(Strips([&] {
                  w->Render(0);
                  // Called directly as well, so the drawing itself must cope with an inert wave
                  // and not rely on Render to turn it away.
                  w->RenderInternal();
                }).empty());
    // Each round makes its container under the same id, so the old one has to go first.
    Delete(c);
  }
}

TEST_F(ShockwaveTest, MeshWaveHeightBandAndFadeFollowTheFront) {
  ComponentContainer* c = MeshWaveAt(MeshWave(1.0f), At(3, 0, 3));
  MeshShockwaveComponent* w = Get<MeshShockwaveComponent>(c);
  ASSERT_NE(w, nullptr);
  // Kept as a reference on purpose: it is read again after later steps and must show the new
  // radius without another call.
  float& radius = w->GetRadius();
  EXPECT_EQ(w->IsDead(), 1);
  c->SendMsg((int)H("fire"), 0);
  Step(0.5f);
  EXPECT_FLOAT_EQ(radius, 2.0f) << "the reference is the live radius";
  EXPECT_EQ(w->GetAlpha(), 1.0f);
  Step(0.5f);
  // The height grows with the front: 2 x 4 / 8 = 1.
  EXPECT_FLOAT_EQ(w->GetHeight(), 1.0f) << "front 4 of 8";
  EXPECT_EQ(w->GetAlpha(), 1.0f) << "at the fade radius";
  // It is 3.5 from the centre, within the band from 3 to 4, and below the height of 1. The three
  // points after it are too high, at the centre behind the band, and 4.5 away ahead of the front.
  const V_t in{6.5f, 0.5f, 3};
  EXPECT_EQ(w->InDamageRegion(&in), 1);
  for (V_t p : {V_t{6.5f, 1.5f, 3}, V_t{3, 0, 3}, V_t{7.5f, 0, 3}}) EXPECT_EQ(w->InDamageRegion(&p), 0);
  // A band only 0.4 deep starts at 3.6, so the same point at 3.5 now falls behind it. The setting
  // is read live, without firing again.
  w->mSettings.innerRadius = 0.4f;
  EXPECT_EQ(w->InDamageRegion(&in), 0);
  // The front is at 6, and (8 - 6) / (8 - 4) gives the alpha of 0.5.
  Step(0.5f);
  EXPECT_FLOAT_EQ(w->GetAlpha(), 0.5f) << "halfway from the fade radius to the end";
  EXPECT_FLOAT_EQ(w->GetEndRange(), 8.0f);
  EXPECT_FLOAT_EQ(w->GetDamageValue(), 0.5f);
  Step(0.5f);
  EXPECT_EQ(w->IsDead(), 1) << "the front reached the end";
  EXPECT_EQ(radius, 0.0f);
  EXPECT_EQ(w->InDamageRegion(&in), 0);
}

TEST_F(ShockwaveTest, MeshWaveWithNoEndRadiusEndsWithoutDividing) {
  // An end radius of 0 would make the front's share of the way a division by zero, in the render
  // matrix as well as in the height and the alpha.
  ComponentContainer* c = MeshWaveAt(MeshWave(1.0f, 0.0f));
  MeshShockwaveComponent* w = Get<MeshShockwaveComponent>(c);
  c->SendMsg((int)H("fire"), 0);
  EXPECT_EQ(w->Render(1), 0) << "no mesh";
  EXPECT_FALSE(std::isnan(w->GetRenderMtx()->m[0][0]));
  Step(0.5f);
  EXPECT_EQ(w->IsDead(), 1);
  EXPECT_FALSE(std::isnan(w->GetHeight()));
  EXPECT_FALSE(std::isnan(w->GetAlpha()));
}

TEST_F(ShockwaveTest, MeshWaveSavesItsRunningWordAndAResetFiresIt) {
  MeshShockwaveSettings s = MeshWave(1.0f);
  MeshShockwaveComponent* a = Get<MeshShockwaveComponent>(MeshWaveAt(s));
  a->FireShockwave();
  ASSERT_EQ(a->PersistenceSize(), 4u);
  // Twice the size needed and filled with 0xEE, so a save that writes past its four bytes shows up
  // in the comparison.
  u8 image[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(a->PersistenceSave(image), image + 4);
  const u8 want[8] = {0, 0, 0, 1, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(memcmp(image, want, 8), 0);
  s.isActive = 1;
  MeshShockwaveComponent* b = Get<MeshShockwaveComponent>(MeshWaveAt(s, kIdentity, 3));
  EXPECT_EQ(b->IsAlive(), 1) << "isactive fires at the reset of a new container";
  // Cancelled first, so that only the load can have set the wave running again.
  b->CancelShockwave();
  EXPECT_EQ(b->PersistenceLoad(image), image + 4);
  EXPECT_EQ(b->IsAlive(), 1);
  u8 again[4];
  b->PersistenceSave(again);
  EXPECT_EQ(memcmp(again, image, 4), 0);
  b->CancelShockwave();
  b->PersistenceReset();
  EXPECT_EQ(b->IsAlive(), 1) << "isactive fires at reset";
  a->CancelShockwave();
  // Cleared so that this reset has nothing to fire, the counterpart of the reset of b above.
  a->mSettings.isActive = 0;
  a->PersistenceReset();
  EXPECT_EQ(a->IsAlive(), 0);

  // The ring wave saves nothing, so unlike the mesh wave it takes no room in the image.
  ShockwaveComponent* ring = Get<ShockwaveComponent>(RingWave(Ring(3, 3.0f, 1.0f, 10.0f)));
  EXPECT_EQ(ring->PersistenceSize(), 0u);
}

}  // namespace
}  // namespace gptest
