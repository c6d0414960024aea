// The sample disc's volume objects, as the build baked them, through the
// real loaders: the rumble volume, the heat source whose heat the mission
// script sets, the pickup that flies to a person of the player's group and
// settles 5 % beyond the spot above it, the bouncing object, the breakable
// window and the crate whose archetype names the breakable objects'
// container factory.

#include <string>

#include "components/collisionlistenercomponent.h"
#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "gameplay/attractcomponent.h"
#include "gameplay/bouncecomponent.h"
#include "gameplay/breakablecomponent.h"
#include "gameplay/heatcomponent.h"
#include "gameplay/rumblecomponent.h"
#include "gameplay/windowcomponent.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace gptest {
namespace {

constexpr u32 kPersonContainer = 0x712A52D2;  // "person_container" on the disc

u32 Bits(const char* names) { return (u32)TriggerMgr::ParseCollisionFilterStr(names); }

class VolumesDiscTest : public GameplayTest {
 protected:
  void SetUp() override {
    { SCOPED_TRACE("warm-up"); }  // the framework's trace stack outlives the checked heap
    // The script manager and the mission script live outside the checked heap.
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    const std::string disc = BakedDisc();
    std::vector<u8> script = Test_ReadFile(disc + "/levels/m01/m01.ds");
    ASSERT_EQ(
        DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()), (int)script.size(), "levels/m01/m01.ds"),
        1);
    GameplayTest::SetUp();
    if (HasFatalFailure()) return;
    std::vector<u8> archetypes = Test_ReadFile(disc + "/global/scripts/archetyp.at");
    ASSERT_FALSE(archetypes.empty()) << "the baked disc has no archetypes";
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(archetypes.data()), (int)archetypes.size()));
    std::vector<u8>().swap(archetypes);
  }
  void TearDown() override {
    // The script tables made while the checked heap was current go with the
    // script manager, after the containers and before the heap's check.
    ComponentContainerMgr::Destroy();
    HeatComponent::DestroyZephyrClass();
    DScriptMgr::Destroy();
    GameplayTest::TearDown();
  }
  static ComponentContainer* MakeAt(u32 archetype, V_t at, int id) {
    Mtx_t m = At(at.x, at.y, at.z);
    return ComponentContainerMgr::CreateContainer(&m, (int)archetype, 0, id, 0, nullptr);
  }
};

TEST_F(VolumesDiscTest, RumbleAndHeatVolumesTakeTheirSettingsAndTheScriptSetsTheHeat) {
  ComponentContainer* quake = MakeAt(H("rumble_volume"), {0, 0, 0}, 1);
  ASSERT_NE(quake, nullptr);
  RumbleComponent* rumble = Get<RumbleComponent>(quake);
  ASSERT_NE(rumble, nullptr);
  V_t at{4, 0, 0};
  EXPECT_NEAR(rumble->CalculateRumbleStrength(&at), 0.4f, 1e-6f);
  EXPECT_NE(Get<TriggerComponent>(quake)->GetActiveFilter() & Bits("rumble"), 0u);

  ComponentContainer* stove = MakeAt(H("heat_source"), {5, 0, 0}, 2);
  ASSERT_NE(stove, nullptr);
  HeatComponent* heat = Get<HeatComponent>(stove);
  ASSERT_NE(heat, nullptr);
  EXPECT_EQ(heat->mfHeat, 1.0f);
  EXPECT_NE(Get<TriggerComponent>(stove)->GetActiveFilter() & Bits("heat"), 0u);
  const char set[] = "function heat_source_set(source, heat) source.heat:set(heat) end";
  ASSERT_EQ(DScriptMgr::LoadScript(set, (int)sizeof set - 1, "test/heat_set.ds"), 1);
  VM::SetTable(1, stove->GetZephyrTable());
  VM::SetNumber(2, 4.5f);
  VM::SetNil(0);
  VM::Call(H("heat_source_set"), 1, 2, 0);
  EXPECT_EQ(heat->mfHeat, 4.5f) << "set through the heat's script class";

  ComponentContainer* person = MakeAt(kPersonContainer, {20, 0, 0}, 3);
  ASSERT_NE(person, nullptr);
  EXPECT_NE(Get<HeatComponent>(person), nullptr) << "every person's container carries a heat";
}

TEST_F(VolumesDiscTest, APersonWalkingIntoThePickupsRadiusDrawsItAbove) {
  ComponentContainer* pickup = MakeAt(H("pickup"), {0, 0, 0}, 1);
  ASSERT_NE(pickup, nullptr);
  AttractComponent* attract = Get<AttractComponent>(pickup);
  ASSERT_NE(attract, nullptr);
  EXPECT_EQ(attract->mSettings.triggerBits, Bits("player"));
  EXPECT_EQ(attract->mSettings.heightOffset, 1.0f);

  // A person of the player's group: its volume carries the group and the
  // "attract" trip bit, as the character simulation marks it.
  ComponentContainer* person = MakeAt(kPersonContainer, {8, 0, 0}, 2);
  ASSERT_NE(person, nullptr);
  TriggerComponent* volume = Get<TriggerComponent>(person);
  ASSERT_NE(volume, nullptr);
  volume->AddCollisionFilter(Bits("player|person|attract"));
  volume->CommitCollisionFilter();
  person->EnableMovable();
  const float dt = 1.0f / 60;
  Frame(dt);
  EXPECT_EQ(attract->GetTarget(), nullptr) << "5 away: outside the radius";

  V_t p{8, 0, 0};
  while (p.x > 2.0f) {
    p.x -= 2.0f * dt;
    if (p.x < 2.0f) p.x = 2.0f;
    person->SetPos(&p);
    Frame(dt);
  }
  EXPECT_EQ(attract->GetTarget(), volume) << "drawn once the person came within the radius";
  Frames(120, dt);
  const V_t goal{2, 1, 0};
  const V_t* at = pickup->GetCompPos();
  EXPECT_NEAR(at->x, goal.x + 0.05f * goal.x, 1e-4f);
  EXPECT_NEAR(at->y, goal.y + 0.05f * goal.y, 1e-4f);
  EXPECT_NEAR(at->z, 0.0f, 1e-4f);
}

TEST_F(VolumesDiscTest, TheBouncerLandsAheadOfItsStart) {
  ComponentContainer* ball = MakeAt(H("bouncer"), {1, 2, 3}, 1);
  ASSERT_NE(ball, nullptr);
  BounceComponent* bounce = Get<BounceComponent>(ball);
  ASSERT_NE(bounce, nullptr);
  EXPECT_FALSE(bounce->IsFlying());
  ball->SendMsg((int)H("bounce"), 0);
  EXPECT_NEAR(bounce->GetFlightTime(), 1.278f, 1e-3f);
  Frames(90, 1.0f / 60);
  const V_t* at = ball->GetCompPos();
  EXPECT_NEAR(at->x, 5.0f, 1e-4f);
  EXPECT_NEAR(at->y, 2.0f, 1e-4f);
  EXPECT_NEAR(at->z, 3.0f, 1e-4f);
}

TEST_F(VolumesDiscTest, TheWindowAndTheCrateTakeTheirSettingsAndContainer) {
  ComponentContainer* pane = MakeAt(H("glass_window"), {0, 0, 0}, 1);
  ASSERT_NE(pane, nullptr);
  WindowComponent* w = Get<WindowComponent>(pane);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->mSettings.layers, 3);
  EXPECT_EQ(w->mSettings.life, 2.0f);
  EXPECT_EQ(w->mSettings.explodable, 1u);
  EXPECT_EQ(w->mSettings.breakMsg, H("window_smash"));
  pane->SendMsg((int)H("window_smash"), 0);
  Frame();
  EXPECT_EQ(w->GetNumShards(), 84);

  ComponentContainer* crate = MakeAt(H("breakable_crate"), {10, 0, 0}, 2);
  ASSERT_NE(crate, nullptr);
  EXPECT_NE(dynamic_cast<BreakableCollisionContainer*>(crate), nullptr) << "the archetype's container factory";
  BreakableComponent* b = Get<BreakableComponent>(crate);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->mSettings.farDist, 50.0f);
  EXPECT_EQ(b->mSettings.nearDist, 20.0f);
  EXPECT_EQ(b->mSettings.hiddenTime, 3.0f);
  auto* listener = Get<CollisionListenerComponent>(crate);
  ASSERT_NE(listener, nullptr);
  V_t hit{0, 1, 0};
  listener->Hit(&hit);
  Frame();
  EXPECT_TRUE(b->IsBroken()) << "broken by its listener's hit";
  EXPECT_EQ(b->GetHitVector().y, 1.0f);
  EXPECT_NE(ArchetypeMgr::Find((int)H("crate_piece")), nullptr);
}

}  // namespace
}  // namespace gptest
