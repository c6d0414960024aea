// Rumble and heat volumes: the rumble strength by distance, the trigger
// types both add to their container's volume, and the heat's script class,
// saved block and reset.

#include <string>
#include <vector>

#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "gameplay/heatcomponent.h"
#include "gameplay/rumblecomponent.h"
#include "script/vm.h"
#include "tests/components/enginecomp_fixture.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// Turns type names joined by '|' into one mask, so "rumble|enemies" gives the bits of both. The
// cast to u32 lets the tests compare masks with 0u without mixing signs.
u32 Bits(const char* names) { return (u32)TriggerMgr::ParseCollisionFilterStr(names); }

class VolumesTest : public GameplayTest {};

TEST_F(VolumesTest, RumbleFallsOffLinearlyInTheDistance) {
  TriggerSettings t{};
  t.onAtStart = 1;
  t.range = 6.0f;
  // Full strength 0.8 up to 2 from the container, none from 6 on, a straight line between. At
  // distance 4 that is 0.8 * (6 - 4) / (6 - 2) = 0.4. The cases below measure from (10, 0, 5) and
  // leave it along x, y and z, so a height difference counts like any other.
  RumbleSettings r{2.0f, 6.0f, 0.8f};
  AddArchetype("quake", {P("t", TriggerComponent::TYPE, t), P("r", (u32)RumbleComponent::TYPE, r)});
  ComponentContainer* c = Make("quake", At(10, 0, 5), 1);
  RumbleComponent* rumble = Get<RumbleComponent>(c);
  ASSERT_NE(rumble, nullptr);
  EXPECT_NE(Get<TriggerComponent>(c)->GetActiveFilter() & Bits("rumble"), 0u) << "Init adds the rumble type";
  struct {
    V_t at;
    float strength;
  } cases[] = {{{11, 0, 5}, 0.8f}, {{10, 0, 5}, 0.8f}, {{10, 4, 5}, 0.4f},
               {{10, 0, 1}, 0.4f}, {{16, 0, 5}, 0.0f}, {{10, 0, 12}, 0.0f}};
  for (auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "at " << k.at.x << "," << k.at.y << "," << k.at.z);
    EXPECT_NEAR(rumble->CalculateRumbleStrength(&k.at), k.strength, 1e-6f);
  }
}

// A listener for rumble volumes of the enemies' group meets the volume of a
// trigger that carries a rumble; a rumble on a container without a trigger
// marks nothing, not even the trigger of another container standing on it.
TEST_F(VolumesTest, RumbleWithoutATriggerMarksNothing) {
  TriggerSettings t{};
  t.onAtStart = 1;
  t.range = 4.0f;
  // The group bit comes from the settings, while the rumble bit has to come from the rumble
  // component. The plain trigger in "post" therefore carries the enemies bit alone.
  t.triggerBits = Bits("enemies");
  RumbleSettings r{2.0f, 6.0f, 0.8f};
  AddArchetype("quake", {P("t", TriggerComponent::TYPE, t), P("r", (u32)RumbleComponent::TYPE, r)});
  AddArchetype("post", {P("t", TriggerComponent::TYPE, t)});
  AddArchetype("dud", {P("r", (u32)RumbleComponent::TYPE, r)});
  struct Case {
    const char* what;
    std::vector<const char*> archetypes;
    int met;
  } cases[] = {
      {"a trigger with a rumble", {"quake"}, 1},
      {"a rumble without a trigger beside a plain trigger", {"post", "dud"}, 0},
  };
  // Runs on across the cases, so no two containers of the test share an id.
  int id = 1;
  float x = 0;  // each case far from the others
  for (const Case& k : cases) {
    std::vector<ComponentContainer*> made;
    for (const char* a : k.archetypes) {
      made.push_back(Make(a, At(x, 0, 0), id++));
      ASSERT_NE(made.back(), nullptr) << k.what;
    }
    int met = 0;
    // One unit from the containers and well inside the trigger's range of 4, so the filter alone
    // decides whether the listener is met. The position is taken before x moves on: the first case
    // listens at 1, the second at 101, out of reach of the first case's volume, which is still
    // there.
    V_t at{x + 1, 0, 0};
    x += 100;
    // The callback gets the address of met as its user pointer and counts the meetings. met lives
    // for one pass of the loop, so the listener has to be destroyed before the pass ends.
    TriggerListener* l = TriggerListener::Create(
        &at, 0.5f, [](TriggerComponent*, void* u) { ++*static_cast<int*>(u); }, nullptr, &met, nullptr, nullptr, 0);
    ASSERT_NE(l, nullptr);
    // Sharing one type is not enough: "post" matches on enemies and must still give 0, so a volume
    // needs both types to be met.
    l->SetCollisionFilter(Bits("rumble|enemies"), 0);
    l->CommitCollisionFilter();
    l->Add();
    Frame();
    EXPECT_EQ(met, k.met) << k.what;
    l->Destroy();
    for (ComponentContainer* c : made)
      if (TriggerComponent* trigger = Get<TriggerComponent>(c)) {
        // Only the rumble bit is compared, as the enemies bit is set in both cases. The "dud" has
        // no trigger and is passed over.
        EXPECT_EQ(trigger->GetActiveFilter() & Bits("rumble"), k.met ? Bits("rumble") : 0u) << k.what;
      }
  }
}

TEST_F(VolumesTest, HeatMarksItsVolumeAndSavesOneBigEndianFloat) {
  TriggerSettings t{};
  t.onAtStart = 1;
  t.range = 1.0f;
  HeatSettings h{1.5f};
  AddArchetype("stove", {P("t", TriggerComponent::TYPE, t), P("h", (u32)HeatComponent::TYPE, h)});
  ComponentContainer* c = Make("stove", kIdentity, 1);
  HeatComponent* heat = Get<HeatComponent>(c);
  ASSERT_NE(heat, nullptr);
  EXPECT_EQ(heat->mfHeat, 1.5f) << "Init takes the setting";
  EXPECT_NE(Get<TriggerComponent>(c)->GetActiveFilter() & Bits("heat"), 0u);

  // Moves the heat away from its setting of 1.5, so the saved block can't be mistaken for the
  // setting.
  heat->mfHeat = 2.5f;
  ASSERT_EQ(heat->PersistenceSize(), 4u);
  u8 block[4] = {};
  EXPECT_EQ(heat->PersistenceSave(block), block + 4);
  // 2.5 is 1.25 * 2, which as an IEEE float is 0x40200000; the high byte comes first in the block
  // whatever the host's byte order.
  const u8 expect[4] = {0x40, 0x20, 0x00, 0x00};
  EXPECT_EQ(memcmp(block, expect, 4), 0) << "2.5 as a big-endian f32";
  // Back to 1.5 first, so that the 2.5 seen after the load can only have come from the block.
  heat->PersistenceReset();
  EXPECT_EQ(heat->mfHeat, 1.5f);
  EXPECT_EQ(heat->PersistenceLoad(block), block + 4);
  EXPECT_EQ(heat->mfHeat, 2.5f);
  u8 again[4] = {};
  heat->PersistenceSave(again);
  EXPECT_EQ(memcmp(block, again, 4), 0);
}

}  // namespace
}  // namespace gptest

namespace comptest {
namespace {

class HeatScriptTest : public EngineCompTest {
 protected:
  void SetUp() override {
    HeatComponentFactoryForceLink();
    EngineCompTest::SetUp();
  }
  void TearDown() override {
    // The script class goes before the base fixture is torn down, the reverse of the order in
    // SetUp.
    HeatComponent::DestroyZephyrClass();
    EngineCompTest::TearDown();
  }
};

TEST_F(HeatScriptTest, SetTakesANumberOnly) {
  // The 1.0 baked here is the value that the reset at the end has to bring back.
  Bake({{"stove", {CompSpec{"heat", (u32)HeatComponent::TYPE, [](auto& w) { w.Float(0xBA44E6F8, 1.0f); }}}}});
  ComponentContainer* c = Make("stove", 1);
  ASSERT_NE(c, nullptr);
  auto* heat = static_cast<HeatComponent*>(c->GetComponentByType(HeatComponent::TYPE));
  ASSERT_NE(heat, nullptr);
  EXPECT_TRUE(heat->IsZephyrType(HeatComponent::TYPE));
  EXPECT_TRUE(heat->IsZephyrType(H("component")));
  // Two functions, because an argument of the wrong type and no argument at all are separate ways
  // to call set wrongly.
  Load("function h_set(c, v) return c.heat:set(v) end\nfunction h_none(c) return c.heat:set() end");

  VM::VarType n;
  VM::SetNumber(&n, 2.5f);
  EXPECT_EQ(Call("h_set", {Table(c), n}).type, VM::T_NIL);
  EXPECT_EQ(heat->mfHeat, 2.5f);

  VM::VarType text;
  VM::SetString(&text, VM::NewString("a"));
  Call("h_set", {Table(c), text});
  EXPECT_STREQ(VM::GetLastError(), "Error, syntax is heat:set(1.0)");
  EXPECT_EQ(heat->mfHeat, 2.5f) << "left as it was";
  // Taken after the string's error, so the count rises by h_none's error alone. The last error
  // text could not show this, as it is already set from the call before.
  const unsigned errors = VM::GetErrorCount();
  Call("h_none", {Table(c)});
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  EXPECT_EQ(heat->mfHeat, 2.5f) << "a heat left out sets nothing";

  c->PersistenceReset();
  EXPECT_EQ(heat->mfHeat, 1.0f) << "a reset restores the setting";
}

}  // namespace
}  // namespace comptest
