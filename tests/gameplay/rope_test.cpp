// Ropes: pinned ends, freeing ends and their ray, the heavy mass, positions
// along the rope, degenerate ropes, the ribbon and the saved block.

#include <cmath>
#include <vector>

#include "gameplay/ropecomponent.h"
#include "gfx/scene.h"
#include "tests/components/render_fx_fixture.h"

namespace comptest {
namespace {

// A test picks the segment count, length, free ends, height along z and coiling through the
// arguments of Rope, which bakes a one-component archetype from them.
class RopeTest : public FxCompTest {
 protected:
  void SetUp() override {
    RopeComponentFactoryForceLink();
    FxCompTest::SetUp();
  }
  // The object stands at (1, 2, z) and the rope runs from it along +z, so the default length of 4
  // puts its end point at (1, 2, 4). A rope of n segments has n + 1 masses, except that 0 segments
  // give none. The result is null when the container or its component can't be made, which is why
  // the tests assert it first.
  RopeComponent* Rope(int segments, float length = 4.0f, u32 startFree = 0, u32 endFree = 0, float z = 0.0f,
                      u32 coiled = 0) {
    Bake({{"rope", {CompSpec{"r", (u32)RopeComponent::TYPE, [&](auto& w) {
                               w.Word(0x8DDAF3EE, 1);
                               // The message names baked here are the ones the tests send, so a
                               // changed name must change in both places.
                               w.Word(0x8541406C, H("rope_on"));
                               w.Word(0xF7BE9018, H("rope_off"));
                               w.Word(0x711ABF10, coiled);
                               w.Word(0x978520BD, (u32)segments);
                               w.Float(0x017D9EB2, length);
                               w.Word(0x34C64A55, startFree);
                               w.Word(0xCD87CA01, H("rope_free_start"));
                               w.Word(0x4979FB26, endFree);
                               w.Word(0x326181B7, H("rope_free_end"));
                             }}}}});
    ComponentContainer* c = MakeAt("rope", 1, 1, 2, z);
    RopeComponent* r = c ? static_cast<RopeComponent*>(c->GetComponentByType(RopeComponent::TYPE)) : nullptr;
    // The message goes through the container, so the tests get a rope that is already on and the
    // message path is used on the way.
    if (r) c->SendMsg((int)H("rope_on"), 0);
    return r;
  }
  static void ExpectNear(const V_t& a, const V_t& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
  }
};

TEST_F(RopeTest, PinnedEndsStayAtTheObjectAndTheEndPoint) {
  RopeComponent* r = Rope(8);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->IsOn());
  ASSERT_EQ(r->GetNumMasses(), 9u);
  ExpectNear(r->GetEndPoint(), V_t{1, 2, 4});
  // The pins are checked after every step, not only at the end, so an end that drifts and comes
  // back fails too.
  for (int i = 0; i < 30; i++) {
    r->Update(1.0f / 60);
    ExpectNear(r->GetMass(0)->pos, V_t{1, 2, 0});
    ExpectNear(r->GetMass(8)->pos, V_t{1, 2, 4});
  }
  // The two ends are 4 apart and the rope is 4 long, so the middle can only sag if the segments
  // stretch a little past their rest length.
  EXPECT_LT(r->GetMass(4)->pos.y, 2.0f) << "the middle sags";
}

TEST_F(RopeTest, FreeingAnEndCastsOneRayAndAMissLetsItFall) {
  RopeComponent* r = Rope(4);
  ASSERT_NE(r, nullptr);
  // The ray counter is static and may already have counted other ropes, so the test compares it
  // with its value from before the message.
  const int rays = RopeComponent::sRaysCast;
  r->GetParent()->SendMsg((int)H("rope_free_end"), 0);
  EXPECT_TRUE(r->IsEndFree());
  EXPECT_EQ(RopeComponent::sRaysCast, rays + 1);
  r->FreeEnd(1);
  EXPECT_EQ(RopeComponent::sRaysCast, rays + 1) << "already free: no second ray";
  EXPECT_FALSE(r->HasGround()) << "no world: nothing hit";
  // 600 steps are 10 seconds, which gives the freed end time to swing down.
  for (int i = 0; i < 600; i++) r->Update(1.0f / 60);
  ExpectNear(r->GetMass(0)->pos, V_t{1, 2, 0});
  const V_t& end = r->GetMass(4)->pos;
  // A rope of 4 hanging straight down from y = 2 would end at -2; the limit of -1 leaves room for
  // swing.
  EXPECT_LT(end.y, 2.0f - 3.0f) << "hangs below its start";
  // The distance is taken from the pinned start at (1, 2, 0). The constraints may stretch, so 5
  // percent is allowed: 4.2 for a length of 4.
  const float dx = end.x - 1, dy = end.y - 2, dz = end.z;
  EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), 4.0f * 1.05f) << "within its length";
}

TEST_F(RopeTest, FreeingOnTheGroundStopsTheMassesOnIt) {
  // The floor has to be there before the end is freed, since the one ray is cast at that moment.
  Floor(0.5f);
  RopeComponent* r = Rope(4, 4.0f);
  ASSERT_NE(r, nullptr);
  r->GetParent()->SendMsg((int)H("rope_free_end"), 0);
  ASSERT_TRUE(r->HasGround());
  EXPECT_NEAR(r->GetGroundNormal().y, 1.0f, 1e-4f);
  // The rope's own distance may differ from 0.5 by up to 0.06, so the checks below compare the
  // masses with that value and not with the floor's height. With an upward normal the distance is
  // simply a height y.
  EXPECT_NEAR(r->GetGroundDistance(), 0.5f, 0.06f);
  for (int i = 0; i < 300; i++) {
    r->Update(1.0f / 60);
    for (u32 m = 0; m < r->GetNumMasses(); m++) EXPECT_GE(r->GetMass(m)->pos.y, r->GetGroundDistance() - 1e-4f);
  }
  // The floor lies 1.5 below the pinned start and the rope is 4 long, so there is ample length for
  // the free end to come to rest on it.
  EXPECT_NEAR(r->GetMass(4)->pos.y, r->GetGroundDistance(), 1e-3f) << "the free end lies on the ground";
}

TEST_F(RopeTest, TheGroundPlaneStopsTheMassesAndALoadDropsIt) {
  RopeComponent* r = Rope(4, 4.0f, 0, 1);
  ASSERT_NE(r, nullptr);
  // A plane at y = 1.5, as a hit would leave it.
  u8 block[20] = {1, 0, 1, 0};
  // The block is four flag bytes followed by big-endian floats: the normal's y is at offset 8 and
  // the plane's distance at offset 16.
  WriteBEF32(block + 8, 1.0f);
  WriteBEF32(block + 16, 1.5f);
  r->PersistenceLoad(block);
  EXPECT_FLOAT_EQ(r->GetGroundNormal().y, 1.0f);
  EXPECT_FALSE(r->HasGround()) << "the ground flag is not restored";
  u8 saved[20];
  // The fill makes a byte that the save leaves unwritten show up as 0xAA, so the check of saved[3]
  // also proves that this byte is written.
  memset(saved, 0xAA, sizeof saved);
  ASSERT_EQ(r->PersistenceSize(), 20u);
  r->PersistenceSave(saved);
  EXPECT_EQ(saved[0], 1);
  EXPECT_EQ(saved[1], 0);
  EXPECT_EQ(saved[2], 1);
  EXPECT_EQ(saved[3], 0);
  // The plane goes back bit for bit, although the ground flag was not restored with it.
  EXPECT_EQ(memcmp(saved + 4, block + 4, 16), 0);
  for (int i = 0; i < 300; i++) r->Update(1.0f / 60);
  EXPECT_LT(r->GetMass(4)->pos.y, 1.5f) << "without the ground flag the masses pass the plane";

  // Bytes 1 and 2 are the free start and the free end. With both set the load leaves the rope off,
  // even though byte 0 is 1.
  u8 both[20] = {1, 1, 1, 0};
  r->PersistenceLoad(both);
  EXPECT_FALSE(r->IsOn()) << "saved with both ends free: off";
}

TEST_F(RopeTest, AHeavyMassMovesAQuarterAsFar) {
  RopeComponent* r = Rope(8, 8.0f, 1, 1);
  ASSERT_NE(r, nullptr);
  // The first argument is the mass and the second its distance along the rope. Segments are 8 / 8
  // = 1 long, so distance 4 falls on mass 4.
  r->AddMass(4.0f, 4.0f);
  ASSERT_EQ(r->GetHeavyIndex(), 4);
  // Unit segments at rest but for 3-4, stretched to 1.5: that constraint
  // pulls mass 3 by 0.2 and the heavy mass 4 by a quarter of it, 0.05; then
  // 4-5 (now 1.05 long) takes the heavy mass back by 0.005.
  const float z[9] = {0, 1, 2, 3, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f};
  // Equal pos and prev mean no velocity, and both ends are free so that no pin moves a mass.
  for (u32 i = 0; i < 9; i++) r->GetMass(i)->pos = r->GetMass(i)->prev = V_t{0, 100, z[i]};
  // A step of zero time adds no motion from gravity, which leaves the constraints as the only
  // thing that moves the masses.
  r->Update(0.0f);
  // The constraint takes out half of the 0.5 excess, 0.25, and splits it 4 to 1. Mass 3 keeps its
  // 0.2 because 2-3 was handled before 3-4; another order or a second pass would give other
  // numbers.
  EXPECT_NEAR(r->GetMass(3)->pos.z, 3.2f, 1e-5f);
  EXPECT_NEAR(r->GetMass(4)->pos.z, 4.5f - 0.05f + 0.005f, 1e-5f);
  // Distance 1 would make mass 1 the heavy one if either call were accepted, so the index shows
  // that both were dropped.
  r->AddMass(0.0f, 1.0f);
  r->AddMass(-2.0f, 1.0f);
  EXPECT_EQ(r->GetHeavyIndex(), 4) << "a mass of 0 or below is ignored";
}

TEST_F(RopeTest, PositionsAlongTheRopeAreClamped) {
  RopeComponent* r = Rope(4);
  ASSERT_NE(r, nullptr);
  V_t out;
  r->GetPositionOnRope(&out, 100.0f);
  ExpectNear(out, r->GetMass(4)->pos);
  r->GetPositionOnRope(&out, -3.0f);
  ExpectNear(out, r->GetMass(0)->pos);
  // Each of the 4 segments is 1 long, so 1.5 is segment 1 plus a fraction of 0.5, half-way between
  // masses 1 and 2.
  r->GetPositionOnRope(&out, 1.5f);
  const V_t& a = r->GetMass(1)->pos;
  const V_t& b = r->GetMass(2)->pos;
  ExpectNear(out, V_t{a.x + (b.x - a.x) * 0.5f, a.y + (b.y - a.y) * 0.5f, a.z + (b.z - a.z) * 0.5f});
}

TEST_F(RopeTest, DegenerateRopesStayFinite) {
  // The component exists but has no masses, so the update, the freeing and the drawing below must
  // all cope with an empty list.
  RopeComponent* none = Rope(0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetNumMasses(), 0u);
  none->Update(1.0f / 60);
  none->FreeEnd(1);
  EXPECT_EQ(none->Render(0), 1);
  // Rope bakes the same archetype name again, so the first one is cleared before the second call.
  Reset();
  RopeComponent* r = Rope(2);
  ASSERT_NE(r, nullptr);
  r->FreeStart(0);
  r->FreeEnd(0);
  // With all masses in one point each segment has length zero and no direction, the case where
  // dividing by the length would give a NaN. Both ends were freed so that no pin pulls the points
  // apart first.
  for (u32 i = 0; i < 3; i++) r->GetMass(i)->pos = r->GetMass(i)->prev = V_t{0, 0, 0};
  r->Update(1.0f / 60);
  for (u32 i = 0; i < 3; i++) EXPECT_TRUE(std::isfinite(r->GetMass(i)->pos.x + r->GetMass(i)->pos.y));
}

TEST_F(RopeTest, TheRibbonIsOneBlackStripQueuedInBinNine) {
  RopeComponent* r = Rope(4);
  ASSERT_NE(r, nullptr);
  r->Update(1.0f / 60);
  BeginScene();
  // Four segments of five pairs and a last pair.
  EXPECT_EQ(RecordedVertices(GX_TRIANGLESTRIP, [&] { r->Render(0); }), 42u);
  // Render(0) draws and Render(1) queues. The bin count of 1 below also shows that the drawing
  // call queued nothing.
  EXPECT_NE(r->Render(1), 0);
  EXPECT_EQ(BinCount(RopeComponent::RENDER_BIN), 1u);
}

TEST_F(RopeTest, TheRibbonIsPointFiveWideAcrossTheViewAxis) {
  RopeComponent* r = Rope(4);
  ASSERT_NE(r, nullptr);
  // Freeing the end bends the rope, so the width is tested on segments that point in different
  // directions.
  r->FreeEnd(0);
  for (int i = 0; i < 20; i++) r->Update(1.0f / 60);
  BeginScene();
  std::vector<V_t> v;
  // The lambda captures nothing; the vector reaches it through the untyped second argument.
  r->RibbonVertices([](const V_t& p, void* out) { static_cast<std::vector<V_t>*>(out)->push_back(p); }, &v);
  ASSERT_EQ(v.size(), 42u);
  const V_t view{Meadow_CamToWorldMtx.m[2][0], Meadow_CamToWorldMtx.m[2][1], Meadow_CamToWorldMtx.m[2][2]};
  // Vertices come in pairs, one on each edge of the strip. The two of a pair are 0.05 apart, and a
  // zero dot product with the view axis means the ribbon turns its width to the camera.
  for (size_t i = 0; i < v.size(); i += 2) {
    const V_t d{v[i].x - v[i + 1].x, v[i].y - v[i + 1].y, v[i].z - v[i + 1].z};
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 0.05f, 1e-4f);
    EXPECT_NEAR(d.x * view.x + d.y * view.y + d.z * view.z, 0.0f, 1e-4f);
  }
  // Vertices 40 and 41 are the closing pair, and their midpoint has to meet the last mass.
  const V_t& last = r->GetMass(4)->pos;
  EXPECT_NEAR((v[40].x + v[41].x) * 0.5f, last.x, 1e-5f);
  EXPECT_NEAR((v[40].y + v[41].y) * 0.5f, last.y, 1e-5f);
}

TEST_F(RopeTest, ARopeOutsideTheViewIsNotQueued) {
  RopeComponent* far = Rope(4, 4.0f, 0, 0, 5000.0f);
  ASSERT_NE(far, nullptr);
  BeginScene();
  EXPECT_EQ(far->Render(1), 0);
  EXPECT_EQ(BinCount(RopeComponent::RENDER_BIN), 0u);
}

TEST_F(RopeTest, MessagesSwitchItAndFreeTheStartLocksHoldTheObject) {
  RopeComponent* r = Rope(4);
  ASSERT_NE(r, nullptr);
  ComponentContainer* c = r->GetParent();
  c->SendMsg((int)H("rope_off"), 0);
  EXPECT_FALSE(r->IsOn());
  // This is a copy, not a reference, or the comparison after the update would compare the mass
  // with itself.
  const V_t before = r->GetMass(2)->pos;
  r->Update(1.0f / 60);
  ExpectNear(r->GetMass(2)->pos, before);
  EXPECT_EQ(r->Render(0), 0) << "off: not drawn";
  c->SendMsg((int)H("rope_on"), 0);
  c->SendMsg((int)H("rope_free_start"), 0);
  EXPECT_TRUE(r->IsStartFree());
  EXPECT_FALSE(r->IsEndFree());
  for (int i = 0; i < 300; i++) r->Update(1.0f / 60);
  ExpectNear(r->GetMass(4)->pos, r->GetEndPoint());
  EXPECT_LT(r->GetMass(0)->pos.y, 2.0f - 3.0f) << "swings from its end point";

  // A lock on the component also locks its container, so both counts move together. The container
  // may hold locks of its own, hence the baseline.
  const int locks = c->GetLockCount();
  r->Lock();
  EXPECT_EQ(r->GetLockCount(), 1);
  EXPECT_EQ(c->GetLockCount(), locks + 1);
  r->Unlock();
  EXPECT_EQ(r->GetLockCount(), 0);
  EXPECT_EQ(c->GetLockCount(), locks);

  r->PersistenceReset();
  EXPECT_TRUE(r->IsOn());
  EXPECT_FALSE(r->IsStartFree()) << "a state reset pins it again";
}

TEST_F(RopeTest, ACoiledRopeAlternatesBetweenTwoPoints) {
  RopeComponent* r = Rope(6, 6.0f, 0, 0, 0.0f, 1);
  ASSERT_NE(r, nullptr);
  for (u32 i = 0; i < r->GetNumMasses(); i++) {
    const V_t& p = r->GetMass(i)->pos;
    // Even masses lie around the object's x = 1 and odd ones around x = 2, each scattered by up to
    // 0.4 per axis. Mass 3, for example, may have an x from 1.6 to 2.4.
    EXPECT_NEAR(p.x, 1.0f + (float)(i % 2), 0.4f + 1e-5f) << i;
    EXPECT_NEAR(p.y, 2.0f, 0.4f + 1e-5f) << i;
    EXPECT_NEAR(p.z, 0.0f, 0.4f + 1e-5f) << i;
  }
}

TEST_F(RopeTest, RunningOutOfMemoryLeavesTheHeapWhole) {
  Bake({{"sweep_rope", {CompSpec{"r", (u32)RopeComponent::TYPE, [](auto& w) {
                                   w.Word(0x8DDAF3EE, 1);
                                   w.Word(0x978520BD, 5);
                                   w.Float(0x017D9EB2, 3.0f);
                                 }}}}});
  // The count must be above 0, so a sweep that never made an allocation fail doesn't pass.
  EXPECT_GT(SweepAllocationFailures("sweep_rope", 1), 0);
}

}  // namespace
}  // namespace comptest
