// Engine calls into scripts through HostScriptCall from inside natives
// nested in script frames, at once and delayed, and the function holder
// HostScriptFunctionRef across a VM re-creation.
#include <string>

#include "script/scriptcall.h"
#include "script/scriptfunctionref.h"
#include "tests/script/dscriptmgr_fixture.h"

namespace scripttest {
namespace {

class HostCall : public ScriptTest {};

enum class Mode { kNow, kNowResult, kDelayedOne, kDelayedTwo };
Mode gMode;
float gNativeArgAfter;
float gResult;

// Called by script as probe(x): calls back with 42 (and 43), then rereads x.
void DProbe(int, int resultSlot) {
  VM::VMObject* cb = VM::GetFunction(VM::GetVar(Crc("cb")));
  switch (gMode) {
    case Mode::kNow: HostScriptCall().Number(42.0f).Call(cb); break;
    case Mode::kNowResult: {
      VM::VarType r = HostScriptCall().Number(42.0f).CallResult(Crc("twice"));
      gResult = VM::IsNumber(&r) ? VM::GetNumber(&r) : -1.0f;
      break;
    }
    case Mode::kDelayedOne: HostScriptCall().Number(42.0f).Delayed(cb); break;
    case Mode::kDelayedTwo: HostScriptCall().Number(42.0f).Number(43.0f).Delayed(Crc("cb")); break;
  }
  gNativeArgAfter = VM::GetNumber(0);
  VM::ReturnNumber(resultSlot, 9.0f);
}

// outer -> inner -> probe: the callback runs two script frames down, inside
// a native; both frames' locals and the native's argument must survive.
constexpr const char* kSource =
    "function cb(v, w) seen = v seen2 = w end\n"
    "function twice(v) return v * 2 end\n"
    "function inner(x)\n local a = 5\n local b = 6\n local r = probe(x)\n"
    " inner_check = a + b * 10 + x * 100 + r * 1000\nend\n"
    "function outer()\n local p = 1\n local q = 2\n local s = 3\n inner(7)\n return p + q * 10 + s * 100\nend\n";

TEST_F(HostCall, CallbackFromANativeTwoFramesDown) {
  DScriptMgr::AddFunction("probe", 1, DProbe, nullptr);
  ASSERT_EQ(Load(kSource), 1);
  struct Case {
    const char* name;
    Mode mode;
    float seen, seen2;
  };
  const Case cases[] = {
      {"at once", Mode::kNow, 42.0f, -12345.0f},
      {"at once with a result", Mode::kNowResult, -12345.0f, -12345.0f},
      {"delayed, one argument", Mode::kDelayedOne, 42.0f, -12345.0f},
      {"delayed, two arguments", Mode::kDelayedTwo, 42.0f, 43.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VM::VarType nil{VM::T_NIL, 0, 0};
    VM::SetVar(Crc("seen"), &nil);
    VM::SetVar(Crc("seen2"), &nil);
    gMode = c.mode;
    gNativeArgAfter = 0;
    gResult = 0;
    VM::VarType r = CallWith("outer");
    EXPECT_EQ(Text(&r), "321");
    EXPECT_EQ(GlobalNumber("inner_check"), 5 + 60 + 700 + 9000);
    EXPECT_EQ(gNativeArgAfter, 7.0f);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(GlobalNumber("seen"), c.seen);
    EXPECT_EQ(GlobalNumber("seen2"), c.seen2);
    if (c.mode == Mode::kNowResult) {
      EXPECT_EQ(gResult, 84.0f);
    }
  }
}

// Running the queue from inside a native leaves that native's arguments alone.
void DFlushQueue(int, int resultSlot) {
  DScriptMgr::ExecuteDelayedCalls();
  VM::ReturnNumber(resultSlot, VM::GetNumber(0) + VM::GetNumber(1));
}

TEST_F(HostCall, DelayedCallsRunFromANative) {
  DScriptMgr::AddFunction("flushqueue", 2, DFlushQueue, nullptr);
  ASSERT_EQ(Load("function cb(v, w) seen = v seen2 = w end\n"
                 "function f()\n local k = 4\n return flushqueue(10, 20) + k\nend\n"),
            1);
  HostScriptCall().Number(1.0f).Number(2.0f).Delayed(Crc("cb"));
  VM::VarType r = CallWith("f");
  EXPECT_EQ(Text(&r), "34");
  EXPECT_EQ(GlobalNumber("seen"), 1.0f);
  EXPECT_EQ(GlobalNumber("seen2"), 2.0f);
}

TEST_F(HostCall, RefusesWhatItCannotCall) {
  ASSERT_EQ(Load("function cb(v) seen = v end\nfunction one() return 1 end"), 1);
  unsigned errors = VM::GetErrorCount();
  HostScriptCall().Number(1.0f).Call(Crc("nothing_here"));
  EXPECT_GT(VM::GetErrorCount(), errors);
  VM::VarType r = HostScriptCall().CallResult(Crc("nothing_here"));
  EXPECT_TRUE(VM::IsNil(&r));
  HostScriptCall many;
  for (int i = 0; i < HostScriptCall::MAX_ARGS + 2; ++i) many.Number((float)i);
  EXPECT_EQ(many.Count(), HostScriptCall::MAX_ARGS);
  errors = VM::GetErrorCount();
  many.Delayed(Crc("cb"));  // more than a delayed call holds: refused
  EXPECT_GT(VM::GetErrorCount(), errors);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Global("seen"), nullptr);
  r = HostScriptCall().CallResult(Crc("one"));
  EXPECT_EQ(Text(&r), "1");
}

TEST_F(HostCall, HolderLocksUntilResetAndForgetsAGoneVM) {
  ASSERT_EQ(Load("function cb(v) seen = v end"), 1);
  VM::VMObject* cb = Function("cb");
  VM::VarType nil{VM::T_NIL, 0, 0};
  {
    HostScriptFunctionRef held(cb);
    VM::SetVar(Crc("cb"), &nil);  // the script drops its definition
    VM::CollectGarbage();
    ASSERT_EQ(held.Get(), cb);
    HostScriptCall().Number(5.0f).Call(held.Get());
    EXPECT_EQ(GlobalNumber("seen"), 5.0f);
    HostScriptFunctionRef moved(std::move(held));
    EXPECT_EQ(held.Get(), nullptr);
    EXPECT_EQ(moved.Get(), cb);
    moved.Set(cb);  // setting the same object keeps it alive
    EXPECT_EQ(moved.Get(), cb);
  }
  unsigned freeBefore = VM::NumFreeObjects();
  VM::CollectGarbage();
  EXPECT_EQ(VM::NumFreeObjects(), freeBefore + 1);  // the holder's lock was the last

  // A holder that outlives its VM: after re-creation the slot is reused by a
  // new function, which the old holder neither reports nor unlocks.
  ASSERT_EQ(Load("function cb(v) seen = v end"), 1);
  HostScriptFunctionRef stale(Function("cb"));
  DScriptMgr::Destroy();
  EXPECT_EQ(stale.Get(), nullptr);
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  ASSERT_EQ(Load("function cb(v) seen = v end"), 1);
  VM::VMObject* fresh = Function("cb");
  EXPECT_EQ(stale.Get(), nullptr);
  stale.Reset();
  ASSERT_EQ(Function("cb"), fresh);
  VM::SetVar(Crc("cb"), &nil);  // now only a wrong unlock could have freed it early
  HostScriptCall().Number(3.0f).Call(fresh);
  EXPECT_EQ(GlobalNumber("seen"), 3.0f);
}

}  // namespace
}  // namespace scripttest
