// The health component: damage scaled by the factor, death sent once,
// regeneration capped at 1.0, the per-update script callback, messages, and
// the script class "health".

#include <string>

#include "components/componentclass.h"
#include "gameplay/healthcomponent.h"
#include "script/vm.h"
#include "tests/components/enginecomp_fixture.h"
#include "tests/support/native_args.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

// Bakes small containers that hold a health and a probe, then drives the health by direct calls,
// messages and scripts. Hits only change the hit points; the next Update notices that they have
// run out, sends the death message and switches the component off. The probe writes the messages
// its container gets to the shared gLog, which is how a test sees the death. Containers of one
// test need different ids, since the id also makes the archetype's name.
class HealthTest : public EngineCompTest {
 protected:
  void SetUp() override {
    HealthComponentFactoryForceLink();
    EngineCompTest::SetUp();
  }
  // A container whose health has these settings (on at reset).
  static HealthComponent* Make(int id, float hp, float factor, float regen = 0.0f, u32 callback = 0) {
    std::string name = "obj" + std::to_string(id);
    // The writer captures the settings by value, so it doesn't depend on this call's arguments
    // when it runs.
    Bake({{name.c_str(), {Probe(), CompSpec{"h", (u32)HealthComponent::TYPE, [=](W& w) {
                                              w.Word(0x8DDAF3EE, 1);
                                              w.Word(0x8541406C, H("on"));
                                              w.Word(0xF7BE9018, H("off"));
                                              // The component receives "start", which restores the
                                              // hit points, but it sends "stop" itself when it
                                              // dies.
                                              w.Word(0x9A666965, H("start"));
                                              w.Word(0x882C4FC5, H("stop"));
                                              w.Float(0xF7FBCE84, hp);
                                              w.Float(0xF1804584, factor);
                                              w.Float(0x71702D17, regen);
                                              w.Word(0x37B8E689, callback);
                                            }}}}});
    ComponentContainer* c = EngineCompTest::Make(name.c_str(), id);
    return c ? static_cast<HealthComponent*>(c->GetComponentByType(HealthComponent::TYPE)) : nullptr;
  }
};

TEST_F(HealthTest, DamageIsScaledAndDeathIsSentOnce) {
  HealthComponent* h = Make(1, 1.0f, 0.5f);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(h->IsOn());
  // The factor scales the hit: 0.4 x 0.5 = 0.2, which leaves 0.8.
  h->HitByAttack(0.4f);
  EXPECT_FLOAT_EQ(h->GetHP(), 0.8f);

  HealthComponent* d = Make(2, 1.0f, 1.0f);
  d->HitByAttack(3.0f);
  // Hit points are not clamped at 0, so 1 - 3 gives -2.
  EXPECT_FLOAT_EQ(d->GetHP(), -2.0f);
  gLog.clear();
  d->Update(0.1f);
  // The second update shows that the death is not repeated, as the first one has switched the
  // component off.
  d->Update(0.1f);
  EXPECT_EQ(gLog, (std::vector<std::string>{"2:stop"}));
  EXPECT_FALSE(d->IsOn());
  d->SubHP(1.0f);
  EXPECT_FLOAT_EQ(d->GetHP(), -2.0f) << "off: further hits change nothing";

  HealthComponent* immune = Make(3, 1.0f, 0.0f);
  immune->HitByAttack(5.0f);
  EXPECT_FLOAT_EQ(immune->GetHP(), 1.0f);
}

TEST_F(HealthTest, RegenerationIsCappedAtOne) {
  HealthComponent* h = Make(1, 0.95f, 1.0f, 0.1f);
  // 0.95 + 0.1 x 1.0 would be 1.05, so the cap cuts it to 1.0.
  h->Update(1.0f);
  EXPECT_FLOAT_EQ(h->GetHP(), 1.0f);
  HealthComponent* big = Make(2, 5.0f, 1.0f, 0.1f);
  // With no time passed nothing is regained, yet the cap still applies and pulls 5.0 down to 1.0.
  big->Update(0.0f);
  EXPECT_FLOAT_EQ(big->GetHP(), 1.0f) << "the cap is 1.0, not the initial hit points";
  HealthComponent* still = Make(3, 5.0f, 1.0f, 0.0f);
  // Without regeneration the cap isn't applied either, so hit points above 1.0 survive an update.
  still->Update(1.0f);
  EXPECT_FLOAT_EQ(still->GetHP(), 5.0f);
}

TEST_F(HealthTest, CallbackRunsOnEveryUpdateWhileOn) {
  // The script counts in globals, so the test can read both the number of calls and the last hit
  // points passed.
  Load("function cb(hp)\n  if calls == nil then calls = 0 end\n  calls = calls + 1\n  last = hp\nend");
  HealthComponent* h = Make(1, 0.5f, 1.0f, 0.0f, H("cb"));
  h->Update(0.1f);
  h->Update(0.1f);
  EXPECT_EQ(Number("calls"), 2.0f);
  EXPECT_EQ(Number("last"), 0.5f);
  h->HitByAttack(1.0f);
  // The hit took 0.5 to -0.5. This update still runs the callback with that value, then leaves the
  // component off, so the next one makes no call.
  h->Update(0.1f);
  EXPECT_EQ(Number("calls"), 3.0f) << "also on the update that sends the death";
  EXPECT_EQ(Number("last"), -0.5f);
  h->Update(0.1f);
  EXPECT_EQ(Number("calls"), 3.0f) << "off: no call";
}

TEST_F(HealthTest, MessagesSwitchAndRestore) {
  HealthComponent* h = Make(1, 1.0f, 1.0f);
  ComponentContainer* c = h->GetParent();
  c->SendMsg((int)H("off"), 0);
  h->HitByAttack(0.5f);
  EXPECT_FLOAT_EQ(h->GetHP(), 1.0f) << "off: no damage";
  // Hit points can be set while the component is off. The low value makes the restore to 1.0
  // visible.
  h->SetHP(0.3f);
  c->SendMsg((int)H("start"), 0);
  EXPECT_FLOAT_EQ(h->GetHP(), 1.0f);
  EXPECT_FALSE(h->IsOn()) << "a restore does not switch it on";
  c->SendMsg((int)H("on"), 0);
  EXPECT_TRUE(h->IsOn());
}

TEST_F(HealthTest, ScriptClass) {
  HealthComponent* h = Make(1, 1.0f, 1.0f);
  NativeArgs_RegisterStale();
  Load("function set(h, v) return h:sethp(v) end\nfunction get(h) return h:gethp() end\n" +
       NativeArgs_Function("short", "h:sethp()", "h"));
  VM::VarType self;
  VM::SetTable(&self, h->GetZephyrTable());
  VM::VarType n;
  VM::SetNumber(&n, 0.25f);
  // Switched off first, so that the switching on by sethp can be seen.
  h->GetParent()->SendMsg((int)H("off"), 0);
  EXPECT_EQ(Call("set", {self, n}).type, VM::T_NIL);
  EXPECT_TRUE(h->IsOn()) << "sethp switches it on";
  VM::VarType r = Call("get", {self});
  ASSERT_EQ(r.type, VM::T_NUMBER);
  EXPECT_EQ(VM::GetNumber(&r), 0.25f);

  VM::VarType text;
  VM::SetString(&text, VM::NewString("full"));
  Call("set", {self, text});
  EXPECT_STREQ(VM::GetLastError(), "Error, syntax is health:set(1.0)");
  EXPECT_EQ(h->GetHP(), 0.25f);
  // The error text is the same as that of the call before, so only the count proves that a new
  // error was raised.
  const unsigned errors = VM::GetErrorCount();
  Call("short", {self});
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  EXPECT_STREQ(VM::GetLastError(), "Error, syntax is health:set(1.0)");
  EXPECT_EQ(h->GetHP(), 0.25f) << "a value left out sets nothing";

  // On a table without a health: nothing set, and nil read, never a stale value.
  EXPECT_EQ(Call("get", {Table(h->GetParent())}).type, VM::T_NIL);
}

}  // namespace
}  // namespace comptest
