// The shared gameplay helpers: trigger types added to the first or every
// trigger of a container, and the two random forms' ranges and steps.

#include "gameplay/gameplayutil.h"

#include <cmath>
#include <cstdlib>

#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// Checks two helpers on real objects and on many draws: Gameplay_AddTriggerType on a container
// with two triggers, and the random forms over a seeded run. Each pass of the trigger test makes a
// new container, since a type added to one would stay in its filter.
TEST_F(GameplayTest, TriggerTypesGoToTheFirstOrEveryTrigger) {
  TriggerSettings t{};
  t.range = 1.0f;
  t.triggerBits = (u32)TriggerMgr::ParseCollisionFilterStr("enemies");
  AddArchetype("two", {P("a", TriggerComponent::TYPE, t), P("b", TriggerComponent::TYPE, t)});
  const u32 explosion = (u32)TriggerMgr::ParseCollisionFilterStr("explosion");
  for (bool all : {false, true}) {
    ComponentContainer* c = Make("two", kIdentity, all ? 2 : 1);
    Component* found[2];
    ASSERT_EQ(c->GetAllComponentsByType(TriggerComponent::TYPE, found, 2), 2);
    // The return value is the number of triggers changed, and a null container gives 0.
    EXPECT_EQ(Gameplay_AddTriggerType(c, "explosion", all), all ? 2 : 1);
    EXPECT_NE(static_cast<TriggerComponent*>(found[0])->GetActiveFilter() & explosion, 0u);
    EXPECT_EQ((static_cast<TriggerComponent*>(found[1])->GetActiveFilter() & explosion) != 0, all);
  }
  EXPECT_EQ(Gameplay_AddTriggerType(nullptr, "explosion", true), 0);
}

TEST(GameplayRandom, FormsKeepTheirRangesAndSteps) {
  srand(1234);
  // The extremes start outside the range of either form, so the first draw replaces them.
  float minU = 2, maxU = -2, minV = 2, maxV = -2;
  for (int i = 0; i < 20000; i++) {
    const float u = Gameplay_RandU(), v = Gameplay_RandV();
    // Scaling by the number of steps per unit must give a whole number: steps of 0.0001 here and
    // 0.02 for the other form.
    EXPECT_NEAR(u * 10000.0f, std::round(u * 10000.0f), 1e-2f);
    EXPECT_NEAR(v * 50.0f, std::round(v * 50.0f), 1e-3f);
    minU = std::fmin(minU, u), maxU = std::fmax(maxU, u);
    minV = std::fmin(minV, v), maxV = std::fmax(maxV, v);
  }
  EXPECT_GE(minU, 0.0f);
  EXPECT_LE(maxU, 1.0f);
  // The second form has only 101 values from -1 to 1, so 20000 draws are expected to reach both
  // ends. The first has about 10000, so only its bounds are checked.
  EXPECT_FLOAT_EQ(minV, -1.0f);
  EXPECT_FLOAT_EQ(maxV, 1.0f);
}

}  // namespace
}  // namespace gptest
