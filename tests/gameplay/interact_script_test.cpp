// Interaction points through baked settings and scripts: the settings table
// (by field name hashes), the Init report without an interact mode, and the
// script class "interact".

#include <memory>

#include "character/personsim.h"
#include "gameplay/interactcomponent.h"
#include "script/vm.h"
#include "tests/components/enginecomp_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

// Gives the bit pattern of a float, because the writer takes 32-bit words: F(1) is 0x3F800000. The
// memcpy keeps the bits as they are, where a cast would convert the value to the integer 1.
u32 F(float f) {
  u32 w;
  memcpy(&w, &f, 4);
  return w;
}

class InteractScriptTest : public EngineCompTest {
 protected:
  void SetUp() override {
    InteractComponentFactoryForceLink();
    EngineCompTest::SetUp();
  }
  // Passes null through, so a container that could not be made ends in the caller's ASSERT_NE
  // instead of a crash. The static_cast is unchecked and relies on the lookup by TYPE.
  static InteractComponent* Get(ComponentContainer* c) {
    return c ? static_cast<InteractComponent*>(c->GetComponentByType(InteractComponent::TYPE)) : nullptr;
  }
};

TEST_F(InteractScriptTest, SettingsTableFillsTheBlock) {
  Bake({{"lever", {Probe(), CompSpec{"i", (u32)InteractComponent::TYPE, [](W& w) {
                                       w.Word(0xFED48D5A, H("pull_in"));
                                       w.Word(H("anim"), H("pull"));
                                       w.Word(0xF1C08248, H("pull_out"));
                                       w.Word(0x580B8E06, 3);
                                       // Seven floats under one key: the offset (1, 2, 3), then
                                       // the rotation (0, 0, 0, 1). The checks read spotOffset.z,
                                       // the third float, and spotRotation.w, the seventh, so a
                                       // run that is shifted or cut short shows up.
                                       w.Words(0xA0A5F359, {F(1), F(2), F(3), F(0), F(0), F(0), F(1)});
                                       w.Word(0x253B536C, H("act"));
                                       w.Word(H("sound"), H("click"));
                                       w.Word(0xD2D2BE31, H("use"));
                                       w.Word(0x76BF560A, H("may_pull"));
                                       w.Word(0x1EA3B16C, 1);  // facing test
                                       w.Word(H("isActive"), 1);
                                       w.Word(0xF24F85B0, 1);  // use in place
                                     }}}}});
  InteractComponent* ic = Get(Make("lever", 1));
  ASSERT_NE(ic, nullptr);
  const InteractSettings& s = ic->GetSettings();
  EXPECT_EQ(ic->GetInAnim(), (int)H("pull_in"));
  EXPECT_EQ(ic->GetLoopAnim(), (int)H("pull"));
  EXPECT_EQ(ic->GetOutAnim(), (int)H("pull_out"));
  EXPECT_EQ(ic->GetLoopCount(), 3);
  EXPECT_EQ(s.spotOffset.z, 3.0f);
  EXPECT_EQ(s.spotRotation.w, 1.0f);
  EXPECT_EQ(s.activationMsg, H("act"));
  EXPECT_EQ(s.sound, H("click"));
  EXPECT_EQ(s.condition, H("may_pull"));
  EXPECT_EQ(ic->GetInteractMode(), (int)H("use"));
  // The comparison is exact: the three flag words written as 1 must each set their bit, and no
  // other bit may be set.
  EXPECT_EQ(ic->GetFlags(),
            InteractComponent::FLAG_FACING | InteractComponent::FLAG_ACTIVE | InteractComponent::FLAG_NOWALK);
  EXPECT_TRUE(ic->IsOn());
}

TEST_F(InteractScriptTest, InitReportsAMissingMode) {
  Bake({{"nomode", {CompSpec{"i", (u32)InteractComponent::TYPE, nullptr}}}});
  // Read before the container is made, because the report comes during creation. The test compares
  // the difference, so errors counted earlier do not matter.
  const unsigned errors = VM::GetErrorCount();
  // A missing mode is reported, yet the component still has to exist.
  ASSERT_NE(Get(Make("nomode", 1)), nullptr);
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  EXPECT_STREQ(VM::GetLastError(), "***InteractComponent::Init - No interact mode defined!***\n");
}

TEST_F(InteractScriptTest, LastInteracterGivesThePersonsTableWhileItLives) {
  Bake({{"lever", {CompSpec{"i", (u32)InteractComponent::TYPE, [](W& w) { w.Word(0xD2D2BE31, H("use")); }}}}});
  ComponentContainer* c = Make("lever", 1);
  InteractComponent* ic = Get(c);
  ASSERT_NE(ic, nullptr);
  // The second function takes the method off the component and calls it with another object's
  // table, so the native code gets a self that is no interact component.
  Load(
      "function last(i) return i:lastinteracter() end\n"
      "function borrowed(i, other)\n"
      "  local f = i.lastinteracter\n"
      "  return f(other)\n"
      "end");
  VM::VarType self;
  VM::SetTable(&self, ic->GetZephyrTable());
  const unsigned errors = VM::GetErrorCount();
  EXPECT_EQ(Call("last", {self}).type, VM::T_NIL) << "never used";
  EXPECT_EQ(VM::GetErrorCount(), errors) << "and no message";

  auto p = std::make_unique<PersonSim>();
  // Set by hand, since nothing simulates this person. The lookup gives its table only while this
  // flag is set.
  p->mbActive = 1;
  ASSERT_EQ(ic->Activate((int)H("use"), p.get()), 1);
  VM::VarType r = Call("last", {self});
  ASSERT_EQ(r.type, VM::T_TABLE);
  // Compares the table pointers: the script must get the person's own table, not a copy.
  EXPECT_EQ(VM::GetTable(&r), p->GetZephyrTable());

  EXPECT_EQ(Call("borrowed", {self, Table(c)}).type, VM::T_NIL);
  EXPECT_STREQ(VM::GetLastError(),
               "*** InteractComponent::DGetLastInteracter - Error, could not find Zephyr Object ***\n");

  p->mbActive = 0;  // as its Destroy leaves it
  EXPECT_EQ(Call("last", {self}).type, VM::T_NIL) << "a destroyed person is none";
  p->mbActive = 1;
  // The table comes back with the flag, so the nil before it did not make the component forget the
  // person.
  EXPECT_EQ(Call("last", {self}).type, VM::T_TABLE);
  // The component was last given this pointer and outlives the person, so it has to notice the
  // deletion by itself.
  p.reset();
  EXPECT_EQ(Call("last", {self}).type, VM::T_NIL) << "a freed person is never read";
}

}  // namespace
}  // namespace comptest
