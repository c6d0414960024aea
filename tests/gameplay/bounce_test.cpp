// The bounce component: the arc's numbers, the landing held until the stop
// message, the landing message once per launch, launches in flight ignored,
// a new arc from where a stopped flight left the container, arcs without a
// real flight time, and the saved flying flag.

#include <cmath>

#include "gameplay/bouncecomponent.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// Flies a container along arcs and checks its position at chosen moments against hand-worked
// numbers. Ball makes a container with the bounce component and a probe beside it; messages launch
// and stop the flight, and the probe's log shows how often the landing message came. A flight that
// has landed still counts as flying until it is stopped, so a new launch by message needs a stop
// first.
class BounceTest : public GameplayTest {
 protected:
  void SetUp() override {
    // The test framework keeps its trace stack once made: make it outside the checked heap.
    { SCOPED_TRACE("warm-up"); }
    GameplayTest::SetUp();
  }
  // "ball": the settings given; "go" launches, "halt" stops, "landed" on landing.
  ComponentContainer* Ball(float height, V_t offset, u32 isActive = 0, u32 landMsg = H("landed"), int id = 1,
                           Mtx_t at = kIdentity) {
    BounceSettings b{isActive, H("go"), H("halt"), landMsg, offset, height};
    // The settings are part of the archetype, so each id gets an archetype of its own name.
    std::string name = "ball" + std::to_string(id);
    AddArchetype(name.c_str(), {P("b", (u32)BounceComponent::TYPE, b), P("p", ProbeComponent::TYPE, kNoSettings)});
    return Make(name.c_str(), at, id);
  }
  // Counts in the log shared by all probes, so landings of every ball made so far are included
  // until the log is cleared.
  static int Landed() {
    int n = 0;
    for (int m : gProbeMessages) n += (u32)m == H("landed");
    return n;
  }
  static void ExpectAt(ComponentContainer* c, V_t p, float tol = 1e-4f) {
    const V_t* w = c->GetCompPos();
    EXPECT_NEAR(w->x, p.x, tol);
    EXPECT_NEAR(w->y, p.y, tol);
    EXPECT_NEAR(w->z, p.z, tol);
  }
};

TEST_F(BounceTest, TheArcRisesToItsHeightAndLandsAtTheOffset) {
  ComponentContainer* c = Ball(2.0f, {4, 0, 0});
  BounceComponent* b = Get<BounceComponent>(c);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->IsFlying());
  EXPECT_TRUE(c->IsMovable());
  c->SendMsg((int)H("go"), 0);
  ASSERT_TRUE(b->IsFlying());
  // With a gravity of 9.8 the speed is sqrt(2 x 9.8 x 2) = 6.261, the flight lasts 2 x 6.261 / 9.8
  // = 1.278, and 4 / 1.278 = 3.130 is the speed along x.
  EXPECT_NEAR(b->GetUpSpeed(), 6.261f, 1e-3f);
  EXPECT_NEAR(b->GetFlightTime(), 1.278f, 1e-3f);
  EXPECT_NEAR(b->GetVelocity().x, 3.130f, 1e-3f);
  const float half = b->GetFlightTime() / 2;
  EXPECT_NEAR(half, 0.639f, 1e-3f);
  Frame(half);
  ExpectAt(c, {2.0f, 2.0f, 0.0f});
  EXPECT_EQ(Landed(), 0);
  Frame(half);
  ExpectAt(c, {4.0f, 0.0f, 0.0f});
  EXPECT_EQ(Landed(), 1);
  Frames(3, 0.5f);
  ExpectAt(c, {4.0f, 0.0f, 0.0f});
  EXPECT_TRUE(b->IsFlying()) << "held at the landing point until stopped";
  EXPECT_EQ(Landed(), 1) << "once per launch";

  ComponentContainer* up = Ball(2.0f, {0, 1, 0}, 1, H("landed"), 2);
  EXPECT_TRUE(Get<BounceComponent>(up)->IsFlying()) << "isactive launches at Init";
  // The ball passes height 1 twice, rising and falling. The later time is (6.261 + sqrt(39.2 -
  // 19.6)) / 9.8 = 1.091.
  EXPECT_NEAR(Get<BounceComponent>(up)->GetFlightTime(), 1.091f, 1e-3f) << "the later moment at height 1";
}

TEST_F(BounceTest, ALaunchInFlightIsIgnoredAndAStoppedBallStartsFromWhereItStopped) {
  ComponentContainer* c = Ball(2.0f, {4, 0, 0});
  BounceComponent* b = Get<BounceComponent>(c);
  c->SendMsg((int)H("go"), 0);
  const float half = b->GetFlightTime() / 2;
  Frame(half / 2);
  // Had this started a new arc, the next quarter of the flight would end short of the top at (2,
  // 2, 0).
  c->SendMsg((int)H("go"), 0);
  Frame(half / 2);
  ExpectAt(c, {2.0f, 2.0f, 0.0f});
  c->SendMsg((int)H("halt"), 0);
  EXPECT_FALSE(b->IsFlying());
  Frames(3, 0.5f);
  ExpectAt(c, {2.0f, 2.0f, 0.0f});
  c->SendMsg((int)H("go"), 0);
  Frame(half);
  // The second arc is measured from (2, 2, 0): its top is at (2 + 2, 2 + 2), and its landing at (2
  // + 4, 2 + 0).
  ExpectAt(c, {4.0f, 4.0f, 0.0f});
  Frame(half);
  ExpectAt(c, {6.0f, 2.0f, 0.0f});
  EXPECT_EQ(Landed(), 1) << "the first flight never landed";
  c->SendMsg((int)H("halt"), 0);
  c->SendMsg((int)H("go"), 0);
  // Longer than the flight of 1.278, so the position must stop at the landing point and not run on
  // past it.
  Frame(2.0f);
  ExpectAt(c, {10.0f, 2.0f, 0.0f});
  EXPECT_EQ(Landed(), 2) << "a new launch sends again";
}

TEST_F(BounceTest, ArcsWithoutAFlightTimeEndAtOnceAtTheLandingPoint) {
  struct {
    const char* what;
    float height;
    V_t offset;
    u32 landMsg;
  } cases[] = {{"no height, level", 0.0f, {4, 0, 0}, H("landed")},
               {"landing above the top", 1.0f, {1, 3, 0}, H("landed")},
               {"negative height", -2.0f, {0, 0, 2}, H("landed")},
               {"no landing message", 0.0f, {4, 0, 0}, 0}};
  int id = 1;
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Otherwise the landings of earlier cases would be counted again.
    gProbeMessages.clear();
    // A start at height 5 shows that the offset is added to the start and not taken as a place in
    // the world.
    Mtx_t at = At(0, 5, 0);
    ComponentContainer* c = Ball(k.height, k.offset, 1, k.landMsg, id++, at);
    BounceComponent* b = Get<BounceComponent>(c);
    EXPECT_EQ(b->GetFlightTime(), 0.0f);
    for (int i = 0; i < 3; i++) {
      Frame(0.1f);
      // A tolerance of 0: the landing point must be exact from the first frame on.
      ExpectAt(c, {k.offset.x, 5 + k.offset.y, k.offset.z}, 0.0f);
    }
    EXPECT_EQ(Landed(), k.landMsg ? 1 : 0);
    // The flight time is 0 here, and dividing an x offset of 0 by it, as in the third case, would
    // give NaN.
    EXPECT_FALSE(std::isnan(b->GetVelocity().x));
  }
  // A landing below the start with no height is a plain fall.
  ComponentContainer* drop = Ball(0.0f, {2, -4.9f, 0}, 1, H("landed"), id++);
  // Falling 4.9 takes sqrt(2 x 4.9 / 9.8) = 1 second.
  EXPECT_NEAR(Get<BounceComponent>(drop)->GetFlightTime(), 1.0f, 1e-5f);
}

TEST_F(BounceTest, SavesTheFlyingFlagAndALoadedFlightStartsAgain) {
  ComponentContainer* c = Ball(2.0f, {4, 0, 0}, 1);
  BounceComponent* b = Get<BounceComponent>(c);
  ASSERT_EQ(b->PersistenceSize(), 4u);
  Frame(2.0f);
  ExpectAt(c, {4, 0, 0});
  u8 flying[4], again[4];
  EXPECT_EQ(b->PersistenceSave(flying), flying + 4);
  const u8 one[4] = {0, 0, 0, 1};
  EXPECT_EQ(memcmp(flying, one, 4), 0);
  // The flag alone is saved, without time or start. Loading it launches again from where the
  // container now is, so the next landing is at 4 + 4 = 8.
  EXPECT_EQ(b->PersistenceLoad(flying), flying + 4);
  b->PersistenceSave(again);
  EXPECT_EQ(memcmp(flying, again, 4), 0);
  Frame(2.0f);
  ExpectAt(c, {8, 0, 0});
  EXPECT_EQ(Landed(), 2) << "the loaded flight is a new launch";

  c->SendMsg((int)H("halt"), 0);
  u8 still[4];
  b->PersistenceSave(still);
  const u8 zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(memcmp(still, zero, 4), 0);
  // Loading 1 and then 0 shows that a saved 0 stops a flight that is under way.
  b->PersistenceLoad(flying);
  b->PersistenceLoad(still);
  EXPECT_FALSE(b->IsFlying());
  b->PersistenceReset();
  EXPECT_TRUE(b->IsFlying()) << "isactive";
}

}  // namespace
}  // namespace gptest
