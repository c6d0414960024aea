// The built-in natives, called from script, and the script clock, pause
// count and timers.
#include <cstdlib>
#include <string>

#include "core/dynarray.h"
#include "tests/script/dscriptmgr_fixture.h"

namespace scripttest {
namespace {

// Adds nothing to ScriptTest. The separate name groups these tests, and each one still gets its
// own script manager from SetUp and loses it in TearDown.
class ScriptBuiltins : public ScriptTest {};

struct BuiltinCase {
  const char* expression;  // returned by f()
  const char* result;      // as text ("Nil", "Boolean", "Userdata" for those types)
  const char* error;       // expected VM::Error text, or null for none
};

// Each row is one expression run on its own. The mod rows show that both operands are cut to whole
// numbers and the remainder keeps the dividend's sign: 7.9 becomes 7 and leaves 1, while -7 leaves
// -1. In the vdist rows, 3 and 4 give the root of 9 + 16, which is 5, and vectors lacking y and z
// raise no error. A wrong type gives 0 from mod and fmod, but Nil from irandom, crc32 and vdist.
const BuiltinCase kBuiltins[] = {
    {"print(1, \"a\", {})", "Nil", nullptr},
    {"irandom(1)", "1", nullptr},
    {"irandom(0)", "Nil", "Parameter to irandom, must be a integer greater than 0"},
    {"irandom(-3)", "Nil", "Parameter to irandom, must be a integer greater than 0"},
    {"irandom(\"x\")", "Nil", "Syntax is irandom(max)"},
    {"crc32(1)", "Nil", "DScriptMgr::DCrc32, Error, syntax is crc32(\"name\")"},
    {"vdist({x = 0, y = 0, z = 0}, {x = 3, y = 4, z = 0})", "5", nullptr},
    {"vdist({x = 1}, {x = 1})", "0", nullptr},
    {"vdist(1, {})", "Nil", "DScriptMgr::DVDist, Error, syntax is vdist(vector1, vector2)"},
    {"mod(-7, 3)", "-1", nullptr},
    {"mod(7.9, 3)", "1", nullptr},
    {"mod(7, 0.5)", "0", nullptr},  // the divisor truncates to 0: no fault
    {"mod(true, 3)", "0", "DScriptMgr::DMod, Error, syntax is mod(number, number)"},
    {"fmod(7.5, 2)", "1.500000", nullptr},
    {"fmod(-7.5, 2)", "-1.500000", nullptr},
    {"fmod(true, 2)", "0", "DScriptMgr::DFMod, Error, syntax is fmod(number, number)"},
    {"istable({})", "true", nullptr},
    {"istable(1)", "false", nullptr},
    {"isuserdata(0x10)", "true", nullptr},
    {"isuserdata('name')", "true", nullptr},
    {"isuserdata(16)", "false", nullptr},
    {"iscreated(nil)", "false", nullptr},
    {"iscreated({})", "false", nullptr},
    {"iscreated(5)", "false", nullptr},
    {"zephyr_printstats()", "Nil", nullptr},  // the script manager's statistics: reads them, prints nothing
    {"zephyr_resetstats()", "Nil", nullptr},
    {"zephyr_printallvars()", "Nil", nullptr},  // walks every global, prints nothing
};

// Booleans are turned into text before Var2String is tried. Where that gives null, the type's name
// stands in, which is how rows come to expect "Nil".
std::string Shown(const VM::VarType& v) {
  if (v.type == VM::T_BOOLEAN) return v.value ? "true" : "false";
  char buf[VM::TEXT_SIZE];
  const char* t = VM::Var2String(&v, buf, sizeof buf);
  return t ? t : VM::TypeName(v.type);
}

TEST_F(ScriptBuiltins, BuiltinsGiveTheirResults) {
  for (const BuiltinCase& c : kBuiltins) {
    SCOPED_TRACE(c.expression);
    ASSERT_EQ(Load(std::string("function f() local r = nil r = ") + c.expression + " return r end"), 1);
    // Sampled after the load, so that only errors raised by the call itself are compared.
    unsigned errors = VM::GetErrorCount();
    VM::VarType r = CallWith("f");
    EXPECT_EQ(Shown(r), c.result);
    if (c.error) {
      // More than one error is allowed here; only the text of the last is compared.
      EXPECT_GT(VM::GetErrorCount(), errors);
      EXPECT_EQ(std::string(VM::GetLastError()), c.error);
    } else {
      EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
    }
    // Load used this same path by default. Unloading it means the next row's call cannot reach an
    // f left over from this one.
    DScriptMgr::UnloadScript("test/scripts/test.ds", 0);
  }
}

TEST_F(ScriptBuiltins, RandomRangesAndHashes) {
  ASSERT_EQ(Load("function r() return random() end function i(n) return irandom(n) end "
                 "function h() return crc32(\"Spawn_Point\") end"),
            1);
  // A fixed seed makes any draws taken from the C library's rand() repeat from run to run.
  srand(7);
  bool sawLow = false, sawHigh = false;
  // If the draws from 1 to 10 are even, the chance that 400 of them miss a given end is 0.9 to the
  // power 400, far below one in a billion.
  for (int k = 0; k < 400; ++k) {
    VM::VarType x = CallWith("r");
    ASSERT_TRUE(VM::GetNumber(&x) >= 0.0f && VM::GetNumber(&x) <= 1.0f);
    VM::VarType n = CallWith("i", {10});
    float v = VM::GetNumber(&n);
    ASSERT_TRUE(v >= 1 && v <= 10 && v == (int)v) << v;
    sawLow |= v == 1;
    sawHigh |= v == 10;
    n = CallWith("i", {1000});
    ASSERT_TRUE(VM::GetNumber(&n) >= 1 && VM::GetNumber(&n) <= 1000);
  }
  EXPECT_TRUE(sawLow && sawHigh);
  VM::VarType h = CallWith("h");
  EXPECT_EQ(h.type, VM::T_USERDATA);
  // The script hashed "Spawn_Point", so this match also shows that letter case does not change the
  // hash.
  EXPECT_EQ(h.value, Crc("spawn_point"));
}

TEST_F(ScriptBuiltins, TimestampAndPause) {
  ASSERT_EQ(Load("function t() return timestamp() end function p(on) pausescripttimer(on) end"), 1);
  // Each 16.6 ms frame loses its fraction, so 100 frames make 1600 ms and not 1660.
  for (int i = 0; i < 100; ++i) DScriptMgr::Update(0.0166f);
  VM::VarType t = CallWith("t");
  EXPECT_FLOAT_EQ(VM::GetNumber(&t), 1.6f);  // 16 ms a frame
  DScriptMgr::Update(-1.0f);                 // a negative delta adds nothing
  t = CallWith("t");
  EXPECT_FLOAT_EQ(VM::GetNumber(&t), 1.6f);

  // An unpause with no pause before it must leave the count at 0, not take it to -1.
  DScriptMgr::Pause(0);
  EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
  DScriptMgr::Pause(1);
  DScriptMgr::Pause(1);
  DScriptMgr::Pause(0);
  EXPECT_EQ(DScriptMgr::mvPauseRefCount, 1);
  ASSERT_EQ(Load("function on() pausescripttimer(true) end function off() pausescripttimer(false) end"), 1);
  CallWith("on");
  EXPECT_EQ(DScriptMgr::mvPauseRefCount, 2);
  CallWith("off");
  // The count goes 2, 1, 0 and then stays at 0 on the third call.
  CallWith("off");
  CallWith("off");
  EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
}

// Every test starts with three script functions: tick counts firings in the global ticks, make
// creates a timer that calls tick, and kill destroys the timer it is given.
class ScriptTimers : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_EQ(Load("function tick() ticks = ticks + 1 end "
                   "function make(period, count) ticks = 0 return createtimer(tick, period, count) end "
                   "function kill(t) t:destroy() end"),
              1);
  }
  // Also sets ticks back to 0, so firings of earlier timers drop out of the count.
  VM::VarType Make(float period, float count) { return CallWith("make", {period, count}); }
  // Reads -12345 until the first Make, because ticks does not exist before then.
  int Ticks() { return (int)GlobalNumber("ticks"); }
  int Timers() { return DynArray_NumElements(DScriptMgr::mpTimerFuncs); }
};

TEST_F(ScriptTimers, FiresAfterEachPeriodAndStopsAfterItsCount) {
  VM::VarType table = Make(1, 2);
  ASSERT_EQ(table.type, VM::T_TABLE);
  EXPECT_EQ(Timers(), 1);
  DScriptMgr::Update(0.6f);
  EXPECT_EQ(Ticks(), 0);
  DScriptMgr::Update(0.6f);  // 1.2 > 1
  EXPECT_EQ(Ticks(), 1);
  // A firing takes one period off the elapsed time instead of clearing it: 1.2 leaves 0.2, and 0.6
  // more makes 0.8.
  DScriptMgr::Update(0.6f);  // 0.8
  EXPECT_EQ(Ticks(), 1);
  DScriptMgr::Update(0.6f);  // 1.4: the last firing; its call still runs
  EXPECT_EQ(Ticks(), 2);
  EXPECT_EQ(Timers(), 0);
  DScriptMgr::Update(5.0f);
  EXPECT_EQ(Ticks(), 2);
}

TEST_F(ScriptTimers, ElapsedMustPassThePeriod) {
  Make(1, 0);
  // 0.25 is exact in binary, so four steps add up to exactly 1.0 and rounding cannot blur the
  // comparison.
  for (int i = 0; i < 4; ++i) DScriptMgr::Update(0.25f);  // 1.0 is not above 1
  EXPECT_EQ(Ticks(), 0);
  DScriptMgr::Update(0.25f);
  EXPECT_EQ(Ticks(), 1);
  // Count 0 never stops; a long frame catches up one firing per frame.
  DScriptMgr::Update(10.0f);
  // The long frame brought 0.25 to 10.25 and fired once, leaving 9.25. These frames add no time,
  // yet each still finds more than one period waiting and fires.
  DScriptMgr::Update(0.0f);
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(Ticks(), 4);
  EXPECT_EQ(Timers(), 1);
}

TEST_F(ScriptTimers, PausedTimers) {
  Make(1, 0);  // made outside a pause: stands still while paused
  DScriptMgr::Pause(1);
  DScriptMgr::Update(5.0f);
  EXPECT_EQ(Ticks(), 0);
  Make(1, 0);  // made inside the pause: runs in both states (ticks reset)
  DScriptMgr::Update(1.5f);
  EXPECT_EQ(Ticks(), 1);
  DScriptMgr::Pause(0);
  // Both timers fire: the first goes from 0 to 1.5, and the second adds 1.5 to the 0.5 left from
  // its firing during the pause.
  DScriptMgr::Update(1.5f);
  EXPECT_EQ(Ticks(), 3);
}

TEST_F(ScriptTimers, DestroyFromScriptDropsTheQueuedCall) {
  VM::VarType table = Make(1, 0);
  // The global keeps the table within reach of scripts after the timer is gone.
  VM::SetVar(Crc("kept"), &table);
  // Queue one firing by hand, then destroy: the queued call goes too.
  DScriptMgr::DelayedCall(Crc("tick"), 0, 0);
  // CallWith passes only numbers, so the table is put in the first argument slot by hand.
  VM::Slot(1)[0] = table;
  VM::Call(Crc("kill"), 1, 1, -1);
  // Long enough for the timer to fire as well, so a count of 0 shows that both the timer and the
  // queued call are gone.
  DScriptMgr::Update(2.0f);
  EXPECT_EQ(Ticks(), 0);
  EXPECT_EQ(Timers(), 0);
  // The script's table outlives the timer and no longer leads to it.
  ASSERT_EQ(Load("function alive() return iscreated(kept) end function killkept() kept:destroy() end"), 1);
  VM::VarType r = CallWith("alive");
  EXPECT_EQ(r.value, 0u);
  CallWith("killkept");  // finds nothing, does nothing
}

TEST_F(ScriptTimers, ANonFunctionIsRefused) {
  ASSERT_EQ(Load("function bad() return createtimer(\"x\", 1, 0) end"), 1);
  unsigned errors = VM::GetErrorCount();
  VM::VarType r = CallWith("bad");
  EXPECT_EQ(r.type, VM::T_NIL);
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  EXPECT_EQ(Timers(), 0);
  // The refusal must not spoil later timers. Loading bad under the same path left make and tick in
  // place, so they can be used here.
  EXPECT_EQ(Make(1, 0).type, VM::T_TABLE);
  EXPECT_EQ(Timers(), 1);
}

TEST_F(ScriptTimers, FlushAndDestroyRemoveEveryTimer) {
  Make(1, 0);
  Make(2, 3);
  EXPECT_EQ(Timers(), 2);
  DScriptMgr::Flush();
  EXPECT_EQ(Timers(), 0);
  // Nothing is checked after this; TearDown then runs Destroy while a timer is still live.
  Make(1, 0);  // left for Destroy
}

}  // namespace
}  // namespace scripttest
