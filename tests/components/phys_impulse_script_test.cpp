// The script class of the impulse component: "setforce" changes the push's
// strength (and nothing else) on the component bound as the script's object;
// it does nothing for other objects and refuses, with a report, a missing
// argument or one that is not a number.

#include "components/impulsecomponent.h"
#include "tests/components/enginecomp_fixture.h"
#include "tests/support/native_args.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

class ImpulseScriptTest : public EngineCompTest {
 protected:
  void SetUp() override {
    ImpulseComponentFactoryForceLink();
    EngineCompTest::SetUp();
  }
};

TEST_F(ImpulseScriptTest, SetForceChangesOnlyTheLinearPush) {
  Bake({{"kicker", {{"i", (u32)ImpulseComponent::TYPE, [](W& w) {
                       w.Float(H("force"), 3.0f);
                       w.Float(0x8A1C23E9, 45.0f);
                     }}}}});
  ComponentContainer* c = Make("kicker", 1);
  ImpulseComponent* i = static_cast<ImpulseComponent*>(c->GetComponentByType(ImpulseComponent::TYPE));
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->GetForce(), 3.0f);
  NativeArgs_RegisterStale();
  Load("function f(i, x) i:setforce(x) end\nfunction g(i) return i:setforce('a') end\n" +
       NativeArgs_Function("short", "i:setforce()", "i"));
  VM::VarType self;
  VM::SetTable(&self, i->GetZephyrTable());
  VM::VarType n;
  VM::SetNumber(&n, 7.5f);
  Call("f", {self, n});
  EXPECT_EQ(i->GetForce(), 7.5f);
  EXPECT_EQ(i->GetSettings().spinX, 45.0f) << "the angular push keeps its settings";
  VM::VarType r = Call("g", {self});
  EXPECT_EQ(r.type, VM::T_NIL);
  EXPECT_EQ(i->GetForce(), 7.5f) << "a text is no force";
  unsigned before = VM::GetErrorCount();
  Call("short", {self});
  EXPECT_EQ(VM::GetErrorCount(), before + 1);
  EXPECT_EQ(i->GetForce(), 7.5f) << "a missing force is refused";
  Call("f", {Table(c), n});
  EXPECT_EQ(i->GetForce(), 7.5f) << "a container is not an impulse";
}

}  // namespace
}  // namespace comptest
