// The attract component: the path k = s t^2 + 0.05 towards a target volume
// (settling 5 % beyond it), the message at the first attraction, a target
// that leaves, the off message, dt 0, the listener radius as the speed-up's
// divisor, which volumes attract it through the real trigger manager, its
// refused trigger lists and its saved on flag.

#include <cmath>
#include <string>

#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "gameplay/attractcomponent.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tools/bakelib/descwriter.h"

namespace gptest {
namespace {

u32 Bits(const char* names) { return (u32)TriggerMgr::ParseCollisionFilterStr(names); }

class AttractTest : public GameplayTest {
 protected:
  void SetUp() override {
    // The test framework keeps its trace stack once made: make it outside the checked heap.
    { SCOPED_TRACE("warm-up"); }
    GameplayTest::SetUp();
  }
  // "pickup": on at start, drawn to the player's group, radius 20, height
  // offset 1, "picked" at the first attraction; a probe logs its messages.
  void Pickup(float radius = 20.0f, u32 bits = 0) {
    AttractSettings a{1, H("on"), H("off"), H("picked"), bits ? bits : Bits("player"), radius, 1.0f};
    AddArchetype("pickup", {P("a", (u32)AttractComponent::TYPE, a), P("p", ProbeComponent::TYPE, kNoSettings)});
  }
  // A movable volume of range 0.5 with the group bits of its list, to which
  // its owner adds the trip bits (as a person does); "gone" switches it off.
  ComponentContainer* Target(V_t at, const char* group, const char* trip, int id) {
    TriggerSettings t{};
    t.onAtStart = 1;
    t.range = 0.5f;
    t.offMsg = H("gone");
    t.triggerBits = Bits(group);
    std::string name = std::string("target_") + group + "_" + trip;
    AddArchetype(name.c_str(), {P("t", TriggerComponent::TYPE, t)});
    ComponentContainer* c = Make(name.c_str(), At(at.x, at.y, at.z), id);
    if (!c) return nullptr;
    c->EnableMovable();
    TriggerComponent* trigger = Get<TriggerComponent>(c);
    if (*trip) trigger->AddCollisionFilter(Bits(trip));
    trigger->CommitCollisionFilter();
    return c;
  }
  static int Picked() {
    int n = 0;
    for (int m : gProbeMessages) n += (u32)m == H("picked");
    return n;
  }
  static void ExpectAt(ComponentContainer* c, V_t p) {
    const V_t* w = c->GetCompPos();
    EXPECT_NEAR(w->x, p.x, 1e-4f);
    EXPECT_NEAR(w->y, p.y, 1e-4f);
    EXPECT_NEAR(w->z, p.z, 1e-4f);
    AttractComponent* a = Get<AttractComponent>(c);
    EXPECT_NEAR(a->GetPosition().x, p.x, 1e-4f) << "the listener follows";
    EXPECT_NEAR(a->GetListener()->mPos.y, p.y, 1e-4f);
  }
};

TEST_F(AttractTest, SettlesFivePercentBeyondAStillTargetAndSendsOnce) {
  Pickup();
  ComponentContainer* target = Target({10, 0, 0}, "player", "attract", 1);
  ComponentContainer* c = Make("pickup", kIdentity, 2);
  AttractComponent* a = Get<AttractComponent>(c);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(c->IsMovable());
  EXPECT_EQ(a->GetTarget(), Get<TriggerComponent>(target)) << "the listener's Add meets the volume at once";
  EXPECT_EQ(Picked(), 0);
  Frame(0.5f);
  ExpectAt(c, {3.0f, 0.3f, 0.0f});
  EXPECT_EQ(Picked(), 1);
  for (int i = 0; i < 3; i++) {
    Frame(0.5f);
    ExpectAt(c, {10.5f, 1.05f, 0.0f});
  }
  EXPECT_EQ(Picked(), 1) << "only at the first attraction";
  EXPECT_EQ(a->GetTime(), 1.0f);
}

TEST_F(AttractTest, ATargetThatLeavesStopsTheMovementWhereItIs) {
  Pickup();
  ComponentContainer* target = Target({10, 0, 0}, "player", "attract", 1);
  ComponentContainer* c = Make("pickup", kIdentity, 2);
  Frame(0.5f);
  target->SendMsg((int)H("gone"), 0);
  EXPECT_EQ(Get<AttractComponent>(c)->GetTarget(), nullptr);
  Frames(3, 0.5f);
  ExpectAt(c, {3.0f, 0.3f, 0.0f});
  // It no longer follows its own container either.
  Mtx_t away = At(-5, 0, 0);
  c->SetMtx(&away);
  Frame(0.5f);
  ExpectAt(c, {3.0f, 0.3f, 0.0f});
}

TEST_F(AttractTest, UntilAttractedItFollowsItsContainer) {
  Pickup();
  ComponentContainer* c = Make("pickup", kIdentity, 2);
  Mtx_t there = At(0, 0, -7);
  c->SetMtx(&there);
  Frame(0.5f);
  ExpectAt(c, {0, 0, -7});
}

TEST_F(AttractTest, TheOffMessageFreezesAnAttraction) {
  Pickup();
  Target({10, 0, 0}, "player", "attract", 1);
  ComponentContainer* c = Make("pickup", kIdentity, 2);
  Frame(0.5f);
  c->SendMsg((int)H("off"), 0);
  AttractComponent* a = Get<AttractComponent>(c);
  EXPECT_FALSE(a->IsOn());
  EXPECT_FALSE(a->GetListener()->IsAdded());
  Frames(3, 0.5f);
  ExpectAt(c, {3.0f, 0.3f, 0.0f});
  EXPECT_EQ(a->GetTime(), 0.5f);
}

TEST_F(AttractTest, AnUpdateWithDtZeroNeitherSpeedsUpNorAdvances) {
  Pickup();
  Target({10, 0, 0}, "player", "attract", 1);
  ComponentContainer* c = Make("pickup", kIdentity, 2);
  Frame(0.0f);
  AttractComponent* a = Get<AttractComponent>(c);
  EXPECT_EQ(a->GetTime(), 0.0f);
  EXPECT_TRUE(a->IsAttracted());
  ExpectAt(c, {0, 0, 0});
  EXPECT_EQ(Picked(), 1);
  Frame(0.5f);
  ExpectAt(c, {3.0f, 0.3f, 0.0f});
}

// A radius setting of 0 gives a listener of 0.1, which divides the speed-up.
TEST_F(AttractTest, ARadiusOfZeroGivesAFinitePath) {
  Pickup(0.0f);
  ComponentContainer* target = Target({0.3f, 0, 0}, "player", "attract", 1);
  ComponentContainer* c = Make("pickup", kIdentity, 2);
  ASSERT_EQ(Get<AttractComponent>(c)->GetTarget(), Get<TriggerComponent>(target));
  Frame(0.5f);
  // s = 1 (the height offset) / 0.5 / 0.1 = 20; k = 20 x 0.25 + 0.05.
  const float k = 5.05f;
  ExpectAt(c, {0.3f * k, 1.0f * k, 0.0f});
  EXPECT_TRUE(std::isfinite(c->GetCompPos()->x));
}

TEST_F(AttractTest, OnlyVolumesOfItsGroupsWithTheAttractBitDrawIt) {
  struct {
    const char* group;
    const char* trip;
    bool drawn;
  } cases[] = {{"player", "attract", true},
               {"player", "", false},
               {"enemies", "attract", false},
               {"player", "person", false},
               {"enemies|player", "attract|person", true}};
  Pickup();
  int id = 1;
  for (auto& k : cases) {
    SCOPED_TRACE(std::string(k.group) + " / " + k.trip);
    ComponentContainer* target = Target({5, 0, 0}, k.group, k.trip, id++);
    ComponentContainer* c = Make("pickup", kIdentity, id++);
    Frame(0.5f);
    AttractComponent* a = Get<AttractComponent>(c);
    EXPECT_EQ(a->IsAttracted(), k.drawn);
    EXPECT_EQ(c->GetCompPos()->x != 0.0f, k.drawn);
    target->SendMsg((int)H("gone"), 0);
    a->TurnOff();
  }
}

TEST_F(AttractTest, ABadTriggerListInAnOverrideIsRefused) {
  Pickup(20.0f, Bits("player"));
  struct {
    const char* what;
    std::vector<u32> items;
    u32 count;
  } cases[] = {{"short", {H("enemies")}, 2}, {"over-long", {}, 0xFFFFFFFFu}};
  int id = 1;
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    bakelib::OverrideWriter w;
    w.Component(H("a"), (u32)AttractComponent::TYPE);
    w.List(0x6B4C15F6, k.items, k.count);
    w.Float(0x92190171, 3.0f);  // the height offset, applied
    const std::vector<u8>& bytes = w.Finish();
    auto* c = new ComponentContainerGeneral(&kIdentity, ArchetypeMgr::Find((int)H("pickup")), nullptr, nullptr, id++,
                                            nullptr, 0, 0, 0, 0);
    testing::internal::CaptureStderr();
    bool made = c->Init(reinterpret_cast<const ComponentHeader*>(bytes.data()));
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made);
    AttractComponent* a = Get<AttractComponent>(c);
    EXPECT_EQ(a->mSettings.triggerBits, Bits("player")) << "the archetype's list stays";
    EXPECT_EQ(a->mSettings.heightOffset, 3.0f);
    EXPECT_EQ(err.rfind("Component_InitStruct - Error, field 6b4c15f6", 0), 0u) << err;
    c->PreDelete();
    delete c;
  }
  // A sound list in an override is taken.
  bakelib::OverrideWriter w;
  w.Component(H("a"), (u32)AttractComponent::TYPE);
  w.List(0x6B4C15F6, {H("enemies"), H("player")}, 2);
  const std::vector<u8>& bytes = w.Finish();
  auto* c = new ComponentContainerGeneral(&kIdentity, ArchetypeMgr::Find((int)H("pickup")), nullptr, nullptr, 9,
                                          nullptr, 0, 0, 0, 0);
  ASSERT_TRUE(c->Init(reinterpret_cast<const ComponentHeader*>(bytes.data())));
  EXPECT_EQ(Get<AttractComponent>(c)->mSettings.triggerBits, Bits("enemies|player"));
  c->PreDelete();
  delete c;
}

TEST_F(AttractTest, SavesItsOnFlag) {
  Pickup();
  ComponentContainer* c = Make("pickup", kIdentity, 2);
  AttractComponent* a = Get<AttractComponent>(c);
  ASSERT_EQ(a->PersistenceSize(), 4u);
  u8 on[4], off[4], again[4];
  EXPECT_EQ(a->PersistenceSave(on), on + 4);
  const u8 one[4] = {0, 0, 0, 1};
  EXPECT_EQ(memcmp(on, one, 4), 0);
  c->SendMsg((int)H("off"), 0);
  a->PersistenceSave(off);
  const u8 zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(memcmp(off, zero, 4), 0) << "0 while off";
  EXPECT_EQ(a->PersistenceLoad(on), on + 4);
  EXPECT_TRUE(a->IsOn());
  EXPECT_TRUE(a->GetListener()->IsAdded());
  a->PersistenceSave(again);
  EXPECT_EQ(memcmp(on, again, 4), 0);
  a->PersistenceLoad(off);
  EXPECT_FALSE(a->GetListener()->IsAdded());
  a->PersistenceReset();
  EXPECT_TRUE(a->IsOn()) << "isactive";
}

}  // namespace
}  // namespace gptest
