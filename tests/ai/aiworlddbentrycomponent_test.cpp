// The perceived-object switch: messages, its saved flag and its reset.

#include "ai/aiworlddbentrycomponent.h"

#include <gtest/gtest.h>

#include "components/triggercomponent.h"
#include "core/byteorder.h"
#include "tests/components/phys_fixture.h"

namespace {

using namespace phystest;

// Builds containers from one settings block and drives the component directly: messages switch it,
// a four-byte block carries the switch through save and load, and reset returns it to its
// settings. A second test reads the filter the component leaves on its container's trigger.
class WorldDbEntryComponentTest : public PhysTest {
 protected:
  // The start state picks the archetype name, so both variants can exist in one test, each with
  // its own settings. Message 11 switches on and 22 switches off. Returns null when no container
  // was made.
  AiWorldDbEntryComponent* Make(u32 isActive) {
    AiWorldDbEntrySettings s{isActive, 11, 22, 7.5f};
    AddArchetype(isActive ? "dbentry_on" : "dbentry_off", {P("e", AiWorldDbEntryComponent::TYPE, s)}, false);
    ComponentContainer* c = PhysTest::Make(isActive ? "dbentry_on" : "dbentry_off", kIdentity, 0);
    return c ? static_cast<AiWorldDbEntryComponent*>(c->GetComponentByType(AiWorldDbEntryComponent::TYPE)) : nullptr;
  }
};

TEST_F(WorldDbEntryComponentTest, SwitchesSavesAndResets) {
  AiWorldDbEntryComponentFactoryForceLink();
  AiWorldDbEntryComponent* on = Make(1);
  AiWorldDbEntryComponent* off = Make(0);
  ASSERT_TRUE(on && off);
  EXPECT_TRUE(on->IsActive()) << "\"isActive\" at start";
  EXPECT_FALSE(off->IsActive());
  EXPECT_EQ(on->GetSettings().range, 7.5f);
  EXPECT_EQ(on->PersistenceSize(), 4u);

  on->Message(22);
  EXPECT_FALSE(on->IsActive());
  // A repeated 22 must leave it off: the message sets the state and does not toggle it.
  on->Message(22);
  on->Message(33);
  EXPECT_FALSE(on->IsActive()) << "other messages do nothing";
  // The 0xAA fill makes the zero read back below proof that the save wrote all four bytes.
  u8 block[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(on->PersistenceSave(block), block + 4);
  EXPECT_EQ(ReadBE32(block), 0u);
  on->Message(11);
  EXPECT_TRUE(on->IsActive());
  EXPECT_EQ(on->PersistenceSave(block), block + 4);
  EXPECT_EQ(ReadBE32(block), 1u);

  EXPECT_EQ(off->PersistenceLoad(block), block + 4);
  EXPECT_TRUE(off->IsActive()) << "loaded from the saved block";
  // The block loaded 1, so going back to 0 shows that reset uses the settings, not the last load.
  off->PersistenceReset();
  EXPECT_FALSE(off->IsActive()) << "reset to \"isActive\"";
}

// The agents see the object through its trigger, typed by the component.
TEST_F(WorldDbEntryComponentTest, GivesItsContainersTriggerTheObjectType) {
  AiWorldDbEntryComponentFactoryForceLink();
  TriggerSettings t{};
  t.onAtStart = 1;
  t.range = 1.0f;
  AiWorldDbEntrySettings s{1, 0, 0, 0.0f};
  AddArchetype("dbentry_seen", {P("t", TriggerComponent::TYPE, t), P("e", AiWorldDbEntryComponent::TYPE, s)}, false);
  ComponentContainer* c = PhysTest::Make("dbentry_seen", kIdentity, 0);
  ASSERT_NE(c, nullptr);
  auto* trigger = static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::TYPE));
  ASSERT_NE(trigger, nullptr);
  // The settings above name no filter, so this value has to come from the entry component.
  EXPECT_EQ(trigger->GetActiveFilter(), 0x800u);
}

}  // namespace
