// Hotspots: the trigger marking, the area test (height band, ring, the cone
// of each side), the person position and angle on fixed and movable
// containers, locking, entering, and the saved state.

#include <cmath>
#include <string>

#include "components/triggercomponent.h"
#include "core/byteorder.h"
#include "gameplay/hotspotcomponent.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// Places hotspots in a physics world and asks them where a person may stand, where the person is
// put and which way it faces. Cover gives the common settings, which a test changes as it needs,
// and Make turns them into an archetype and a container that also holds a trigger and a probe. A
// hotspot keeps the placement it had at Init until its container is given a new matrix with
// SetMtx; after that it follows the container, and the tests run a frame before they look.
u32 Bits(const char* names) { return (u32)TriggerMgr::ParseCollisionFilterStr(names); }

constexpr float kPi = 3.14159265f;

void OnEnter(TriggerComponent*, void* user) { *static_cast<std::string*>(user) += "+"; }

class HotspotTest : public GameplayTest {
 protected:
  // A cover spot: height band [-1, 2], ring [1, 4], right cone cos 90 = 0,
  // left cone cos 60 = 0.5; the person stands 2 in front (+z).
  static HotspotSettings Cover() {
    HotspotSettings s{};
    s.isActive = 1;
    s.onMsg = H("on");
    s.offMsg = H("off");
    s.enterMsg = H("entered");
    s.rightLimit = 0.0f;
    s.leftLimit = 0.5f;
    s.outerRadius = 4.0f;
    s.innerRadius = 1.0f;
    s.maxHeight = 2.0f;
    s.minHeight = -1.0f;
    s.personOffset = V_t{0, 0, 2};
    s.personRotation = Q_t{0, 0, 0, 1};
    return s;
  }
  // Each call uses a new number for both archetype name and container id, so one test can make
  // several hotspots with different settings.
  HotspotComponent* Make(const HotspotSettings& s, const Mtx_t& m = kIdentity) {
    const std::string name = "spot" + std::to_string(++mnArchetypes);
    TriggerSettings t{};
    t.onAtStart = 1;
    t.range = 1.0f;
    t.triggerBits = Bits("enemies");
    AddArchetype(name.c_str(), {P("t", TriggerComponent::TYPE, t), P("h", (u32)HotspotComponent::TYPE, s),
                                P("probe", ProbeComponent::TYPE, kNoSettings)});
    // This class's own Make hides the fixture's, so the call has to name the base class.
    return Get<HotspotComponent>(GameplayTest::Make(name.c_str(), m, mnArchetypes));
  }
  int mnArchetypes = 0;
};

TEST_F(HotspotTest, InitMarksTheTriggerForListenersAlreadyInside) {
  std::string log;
  V_t at{0.5f, 0, 0};
  TriggerListener* l = TriggerListener::Create(&at, 0.5f, OnEnter, nullptr, &log, nullptr, nullptr, 0);
  l->SetCollisionFilter(Bits("hotspot|enemies"), 0);
  l->CommitCollisionFilter();
  // The listener is added, and a frame run, before the hotspot exists, so the enter must come from
  // a trigger that appears around it.
  l->Add();
  Frame();
  HotspotComponent* h = Make(Cover());
  // Comparing with the whole mask requires both bits; a test against 0 would pass with only one.
  EXPECT_EQ(Get<TriggerComponent>(h->GetParent())->GetActiveFilter() & 0x600u, 0x600u);
  Frame();
  EXPECT_EQ(log, "+");
  l->Destroy();
}

TEST_F(HotspotTest, AreaTest) {
  HotspotComponent* h = Make(Cover(), At(10, 5, 0));
  // The limits are inclusive cosines of the angle from the facing direction, +z, with +x as the
  // right side. At (-1, 0, 2) the cosine is 2 / sqrt 5 = 0.894, above the left limit of 0.5; at
  // (-2, 0, 1) it is 1 / sqrt 5 = 0.447, below it.
  struct {
    V_t d;  // from the container
    int accepted;
    const char* what;
  } cases[] = {
      {{0, 0, 1}, 1, "at the inner radius"},
      {{0, 0, 4}, 1, "at the outer radius"},
      {{0, 0, 0.5f}, 0, "inside the inner radius"},
      {{0, 0, 4.5f}, 0, "past the outer radius"},
      {{0, 2, 2}, 1, "at the top of the band"},
      {{0, 3, 2}, 0, "one above the band"},
      {{0, -1, 2}, 1, "at the bottom of the band"},
      {{0, -2, 2}, 0, "one below the band"},
      {{2, 0, 0}, 1, "straight to the right, limit 0"},
      {{-2, 0, 0}, 0, "straight to the left, limit 0.5"},
      {{-1, 0, 2}, 1, "left, inside 60 degrees"},
      {{-2, 0, 1}, 0, "left, outside 60 degrees"},
      {{0, 0, -2}, 0, "behind"},
  };
  for (auto k : cases) {
    V_t p{10 + k.d.x, 5 + k.d.y, k.d.z};
    EXPECT_EQ(h->TstArea(&p), k.accepted) << k.what;
  }
  // Negative limits open the cone backwards.
  HotspotSettings s = Cover();
  // A cosine of -1 is 180 degrees, so no direction is left out, and the ring and the height band
  // alone decide.
  s.rightLimit = s.leftLimit = -1.0f;
  HotspotComponent* all = Make(s);
  V_t behind{0, 0, -2};
  EXPECT_EQ(all->TstArea(&behind), 1);
}

TEST_F(HotspotTest, PersonPositionOnFixedAndMovableContainers) {
  HotspotComponent* h = Make(Cover(), At(5, 0, 0));
  ComponentContainer* c = h->GetParent();
  EXPECT_EQ(h->GetPersonPos()->x, 5.0f);
  EXPECT_EQ(h->GetPersonPos()->z, 2.0f);
  const Mtx_t moved = At(9, 0, 0);
  // SetCompMtx doesn't make the container movable, so the values taken at Init stay in use. SetMtx
  // further down does.
  c->SetCompMtx(&moved);
  EXPECT_EQ(h->GetPersonPos()->x, 5.0f) << "fixed: the position of Init";
  V_t p{5, 0, 2};
  EXPECT_EQ(h->TstArea(&p), 1) << "fixed: the container position of Init";

  c->SetMtx(&moved);
  Frame();
  EXPECT_EQ(h->GetPersonPos()->x, 9.0f) << "movable: follows";
  // From the new place at x 9 the old point is at (-4, 0, 2), a distance of 4.47, past the outer
  // radius of 4.
  EXPECT_EQ(h->TstArea(&p), 0);
  p.x = 9;
  EXPECT_EQ(h->TstArea(&p), 1);
}

TEST_F(HotspotTest, PersonAngleIsWrapped) {
  // The placement turns by theta about y; a container turned half round faces -z.
  const Mtx_t half = {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};
  // The angle is pi/2 less the turns of the container and the placement, wrapped to [-pi, pi]. For
  // the last case that is pi/2 - (pi + 3 pi/4) = -5 pi/4, which wraps to 3 pi/4.
  struct {
    Mtx_t container;
    float theta;
    float expected;
  } cases[] = {{kIdentity, 0, kPi / 2},
               {kIdentity, 3 * kPi / 4, -kPi / 4},
               {kIdentity, -3 * kPi / 4, -3 * kPi / 4},
               {half, 3 * kPi / 4, 3 * kPi / 4}};
  for (auto k : cases) {
    HotspotSettings s = Cover();
    // A quaternion for a turn about y holds the sine and cosine of half the angle.
    s.personRotation = Q_t{0, sinf(k.theta / 2), 0, cosf(k.theta / 2)};
    const float a = Make(s, k.container)->GetPersonAngle();
    EXPECT_NEAR(a, k.expected, 1e-5f) << k.theta;
    EXPECT_TRUE(a >= -kPi && a <= kPi);
  }
  // A movable container's yaw is taken again from its world matrix.
  HotspotComponent* h = Make(Cover());
  h->GetParent()->SetMtx(&half);
  Frame();
  EXPECT_NEAR(h->GetPersonAngle(), -kPi / 2, 1e-5f);
}

TEST_F(HotspotTest, LockEnterAndSavedState) {
  HotspotComponent* h = Make(Cover());
  ComponentContainer* c = h->GetParent();
  const int locks = c->GetLockCount();
  h->Lock();
  h->Lock();
  EXPECT_EQ(h->GetLockCount(), 2);
  // Each lock of the hotspot also locks its container, so the two must be released in equal
  // number.
  EXPECT_EQ(c->GetLockCount(), locks + 2);
  h->Unlock();
  h->Unlock();
  EXPECT_EQ(c->GetLockCount(), locks);

  EXPECT_TRUE(h->IsOn());
  h->Enter();
  EXPECT_TRUE(h->IsEntered());
  EXPECT_EQ(gProbeMessages, std::vector<int>{(int)H("entered")});
  u8 block[4];
  EXPECT_EQ(h->PersistenceSave(block), block + 4);
  // The saved state is one big-endian word with the on flag in the upper half and the entered flag
  // in the lower.
  EXPECT_EQ(ReadBE32(block), 0x00010001u);

  h->SetTaken(true);
  // The upper half is 0 and the lower 1: off but entered. Taken has no place in the word.
  const u8 saved[4] = {0, 0, 0, 1};
  EXPECT_EQ(h->PersistenceLoad(const_cast<u8*>(saved)), saved + 4);
  EXPECT_FALSE(h->IsOn());
  EXPECT_TRUE(h->IsEntered());
  EXPECT_FALSE(h->IsTaken()) << "a load clears taken";
  h->PersistenceSave(block);
  EXPECT_EQ(ReadBE32(block), 0x00000001u);

  h->SetTaken(true);
  // The reset goes back to the settings, where isActive is 1, so the hotspot is on again although
  // the load had switched it off.
  h->PersistenceReset();
  EXPECT_TRUE(h->IsOn());
  EXPECT_FALSE(h->IsEntered());
  EXPECT_FALSE(h->IsTaken());
  c->SendMsg((int)H("off"), 0);
  EXPECT_FALSE(h->IsOn());
  c->SendMsg((int)H("on"), 0);
  EXPECT_TRUE(h->IsOn());
}

}  // namespace
}  // namespace gptest
