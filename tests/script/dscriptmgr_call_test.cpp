// Natives registered with AddFunction and AddClassFunction, script functions
// called back by name hash at once (Call) and at the end of the frame
// (DelayedCall), and the delayed-call queue.
#include <string>

#include "core/inplay.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"
#include "script/zephyrobject.h"
#include "tests/script/dscriptmgr_fixture.h"

namespace scripttest {
namespace {

class ScriptCall : public ScriptTest {};

struct NativeSeen {
  int nArgs = -1;
  int safeIndex = -1;
  float first = 0;
  void* user = nullptr;
  int calls = 0;
};
NativeSeen gSeen;

void DSum(int nArgs, int resultSlot) {
  gSeen.nArgs = nArgs;
  gSeen.safeIndex = VM::GetSafeStackIndex();
  gSeen.first = VM::GetNumber(0);
  gSeen.user = VM::GetCurrentFunctionUserdata();
  gSeen.calls++;
  float sum = 0;
  for (int i = 0; i < nArgs; ++i) sum += VM::GetNumber(i);
  VM::ReturnNumber(resultSlot, sum);
}

TEST_F(ScriptCall, ScriptsCallNatives) {
  static int tag;
  DScriptMgr::AddFunction("Native_Sum", -1, DSum, &tag);
  ASSERT_EQ(Load("function f() return native_sum(1, 2, 3) + 1 end"), 1);
  gSeen = {};
  VM::VarType r = CallWith("f");
  EXPECT_EQ(Text(&r), "7");
  EXPECT_EQ(gSeen.nArgs, 3);
  EXPECT_EQ(gSeen.safeIndex, 3);
  EXPECT_EQ(gSeen.first, 1.0f);
  EXPECT_EQ(gSeen.user, &tag);
}

// A script-visible class: one method that reads its object through GetThis.
class Counter : public ZephyrObject {
 public:
  static constexpr int TYPE = 0x12345678;
  int count = 0;
  bool IsZephyrType(int typeCrc) override { return typeCrc == TYPE || ZephyrObject::IsZephyrType(typeCrc); }
  VM::VMObject* GetZephyrClass() override {
    static const ScriptClassRow kRows[] = {{"Add", nullptr, 2, DAdd}, {"peek", "counter_look", 1, DPeek}};
    return ScriptClass_Build(&spClass, "counter", kRows);
  }
  static void DAdd(int, int resultSlot) {
    Counter* self = static_cast<Counter*>(ScriptClass_This(TYPE, "Counter", "DAdd"));
    if (!self) return;
    self->count += (int)VM::GetNumber(1);
    VM::ReturnNumber(resultSlot, (float)self->count);
  }
  static void DPeek(int, int resultSlot) {
    Counter* self = static_cast<Counter*>(ScriptClass_This(TYPE, "Counter", nullptr));
    if (self) VM::ReturnNumber(resultSlot, (float)self->count);
  }
  static void DestroyZephyrClass() { ScriptClass_Release(&spClass); }
  static VM::VMObject* spClass;
};
VM::VMObject* Counter::spClass = nullptr;

TEST_F(ScriptCall, MethodsReachTheirObject) {
  Counter* counter = new Counter;  // engine memory: its address goes into a script value
  VM::SetVarTable(Crc("counter"), counter->GetZephyrTable());
  ASSERT_EQ(Load("function f() counter:add(2) return counter:ADD(3) end "
                 "function alive() return iscreated(counter) end"),
            1);
  VM::VarType r = CallWith("f");
  EXPECT_EQ(Text(&r), "5");
  EXPECT_EQ(counter->count, 5);
  const VM::VarType* method = VM::GetTableVar(Counter::spClass, Crc("add"));
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(VM::GetFunctionName(VM::GetFunction(method)), Crc("counter_add"));
  const VM::VarType* peek = VM::GetTableVar(Counter::spClass, Crc("peek"));
  ASSERT_NE(peek, nullptr);
  EXPECT_EQ(VM::GetFunctionName(VM::GetFunction(peek)), Crc("counter_look"));
  EXPECT_EQ(counter->GetZephyrClass(), Counter::spClass);  // built once
  // Deactivated, the object is hidden: methods find nothing.
  // The in-play report counts only the calls that found their object.
  const u32 acts = InPlay_Acts(INPLAY_NATIVE, Crc("counter_add"));
  counter->ZephyrDeactivate();
  CallWith("f");
  EXPECT_EQ(counter->count, 5);
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, Crc("counter_add")), acts);
  counter->ZephyrActivate();
  CallWith("f");
  EXPECT_EQ(counter->count, 10);
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, Crc("counter_add")), acts + 2);
  // Once the object is gone, the table the script holds stays valid.
  delete counter;
  r = CallWith("alive");
  EXPECT_EQ(r.type, VM::T_BOOLEAN);
  EXPECT_EQ(r.value, 0u);
  // Finds no object, does nothing, and says which method looked.
  CallWith("f");
  EXPECT_NE(std::string(VM::GetLastError()).find("Counter::DAdd - Error, could not find Zephyr Object"),
            std::string::npos)
      << VM::GetLastError();
  Counter::DestroyZephyrClass();
  EXPECT_EQ(Counter::spClass, nullptr);
}

// Does its work when its argument is not 0, after calling the script
// function "inner" either way.
void DMaybe(int, int) {
  HostScriptCall().Call(Crc("inner"));
  if (VM::GetNumber(0) == 0) VM::NativeDidNothing();
}

// A native's call counts in the in-play report once it did its work: a call
// that says it did nothing counts nothing, and a native called on its way
// counts for itself whatever the outer call says.
TEST_F(ScriptCall, ANativeCountsOnlyTheCallsThatDidTheirWork) {
  DScriptMgr::AddFunction("maybe", 1, DMaybe, nullptr);
  DScriptMgr::AddFunction("summed", -1, DSum, nullptr);
  ASSERT_EQ(Load("function inner() summed(1) end "
                 "function f(n) maybe(n) end"),
            1);
  const u32 maybe = InPlay_Acts(INPLAY_NATIVE, Crc("maybe")), summed = InPlay_Acts(INPLAY_NATIVE, Crc("summed"));
  CallWith("f", {0.0f});
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, Crc("maybe")), maybe) << "nothing done";
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, Crc("summed")), summed + 1);
  CallWith("f", {1.0f});
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, Crc("maybe")), maybe + 1);
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, Crc("summed")), summed + 2);
}

// By its argument: 0 refuses its call with an error; 1 calls the script
// function "inner" first; 2 does its work and reports after it
// (NativeDidWork); 3 passes on an engine object's report.
void DRefusing(int, int) {
  const float n = VM::GetNumber(0);
  if (n == 1) HostScriptCall().Call(Crc("inner"));
  if (n == 2) VM::NativeDidWork();
  if (n == 3) VM::HostEngineError("an engine object's report\n");
  if (n == 0 || n == 2) VM::Error("refusing - Error, %g\n", n);
}

// An error the native gives itself refuses its call; one given in a script
// function it calls (or a native that one calls), or by an engine object,
// leaves the call counted.
TEST_F(ScriptCall, ANativeThatReportsAnErrorIsRefusedUnlessItSaysItWorked) {
  DScriptMgr::AddFunction("refusing", 1, DRefusing, nullptr);
  DScriptMgr::AddFunction("inner_refusing", 1, DRefusing, nullptr);
  ASSERT_EQ(Load("function inner() inner_refusing(0) end "
                 "function f(n) refusing(n) end"),
            1);
  auto acts = [](const char* name) { return InPlay_Acts(INPLAY_NATIVE, Crc(name)); };
  const u32 outer = acts("refusing"), inner = acts("inner_refusing");
  const unsigned errors = VM::GetErrorCount();
  CallWith("f", {0.0f});
  EXPECT_EQ(acts("refusing"), outer) << "refused";
  CallWith("f", {1.0f});
  EXPECT_EQ(acts("refusing"), outer + 1) << "the error was the inner native's";
  EXPECT_EQ(acts("inner_refusing"), inner);
  CallWith("f", {2.0f});
  EXPECT_EQ(acts("refusing"), outer + 2);
  CallWith("f", {3.0f});
  EXPECT_EQ(acts("refusing"), outer + 3);
  EXPECT_STREQ(VM::GetLastError(), "an engine object's report\n");
  EXPECT_EQ(VM::GetErrorCount(), errors + 4);
}

void DLookUp(int, int resultSlot) {
  if (!ScriptClass_ThisOr(Counter::TYPE, "**** 100% Look - Error, could not find Zephyr Object ***\n")) {
    VM::ReturnNil(resultSlot);
  }
}

TEST_F(ScriptCall, ClassRunsAddInOrderAndWordedReportsStandAsGiven) {
  static const ScriptClassRow kBase[] = {{"get", nullptr, 1, DSum}, {"same", nullptr, 1, DSum}};
  static const ScriptClassRow kOwn[] = {{"same", "own_same", 1, DSum}};
  static VM::VMObject* cls;  // remembered by the class registry past this test: not on the stack
  cls = nullptr;
  ASSERT_NE(ScriptClass_Build(&cls, "base", {kBase, kOwn}), nullptr);
  auto nameOf = [&](const char* key) { return VM::GetFunctionName(VM::GetFunction(VM::GetTableVar(cls, Crc(key)))); };
  EXPECT_EQ(nameOf("get"), Crc("base_get"));
  EXPECT_EQ(nameOf("same"), Crc("own_same"));  // the later run wins
  ScriptClass_Release(&cls);
  EXPECT_EQ(cls, nullptr);

  DScriptMgr::AddFunction("LookUp", -1, DLookUp, nullptr);
  ASSERT_EQ(Load("function g() lookup(1) end"), 1);
  CallWith("g");
  EXPECT_STREQ(VM::GetLastError(), "**** 100% Look - Error, could not find Zephyr Object ***\n");
}

// A base's run shared by two classes: each class's record keeps its own
// name, and the in-play report counts the row once, under the base's name,
// whichever class a call goes through; a class's own rows count as its own.
TEST_F(ScriptCall, ASharedBaseRowCountsAsOneRowThroughEveryClass) {
  static const ScriptClassRow kBase[] = {{"get", nullptr, 1, DSum}};
  static const ScriptClassRow kOwn[] = {{"mine", nullptr, 1, DSum}};
  static VM::VMObject* a;
  static VM::VMObject* b;
  a = b = nullptr;
  ASSERT_NE(ScriptClass_Build(&a, "aclass", {ScriptClassRows(kBase, "sharedbase"), kOwn}), nullptr);
  ASSERT_NE(ScriptClass_Build(&b, "bclass", {kOwn, ScriptClassRows(kBase, "sharedbase")}), nullptr);
  auto fnOf = [&](VM::VMObject* cls, const char* key) { return VM::GetFunction(VM::GetTableVar(cls, Crc(key))); };
  EXPECT_EQ(VM::GetFunctionName(fnOf(a, "get")), Crc("aclass_get"));
  EXPECT_EQ(VM::GetFunctionName(fnOf(b, "get")), Crc("bclass_get"));
  EXPECT_TRUE(InPlay_IsListed(INPLAY_NATIVE, Crc("sharedbase_get")));
  EXPECT_FALSE(InPlay_IsListed(INPLAY_NATIVE, Crc("aclass_get")));
  EXPECT_FALSE(InPlay_IsListed(INPLAY_NATIVE, Crc("bclass_get")));

  const u32 base = InPlay_Acts(INPLAY_NATIVE, Crc("sharedbase_get"));
  const u32 ownA = InPlay_Acts(INPLAY_NATIVE, Crc("aclass_mine"));
  VM::SetNumber(0, 1);
  DScriptMgr::Call(fnOf(a, "get"), 1, -1);
  DScriptMgr::Call(fnOf(b, "get"), 1, -1);
  DScriptMgr::Call(fnOf(a, "mine"), 1, -1);
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, Crc("sharedbase_get")), base + 2);
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, Crc("aclass_mine")), ownA + 1);
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, Crc("bclass_mine")), 0u);
  ScriptClass_Release(&a);
  ScriptClass_Release(&b);
}

TEST_F(ScriptCall, EngineCallsScriptsByNameHash) {
  ASSERT_EQ(Load("function OnHit(who, damage) hits = hits + 1 last = who return damage * 2 end"), 1);
  VM::VarType zero;
  VM::SetNumber(&zero, 0);
  VM::SetVar(Crc("hits"), &zero);
  VM::SetString(0, VM::NewString("spider"));
  VM::SetNumber(1, 21);
  DScriptMgr::Call(Crc("onhit"), 2, 2);
  EXPECT_EQ(Text(VM::Slot(2)), "42");
  EXPECT_EQ(GlobalNumber("hits"), 1.0f);
  EXPECT_EQ(Text(Global("last")), "spider");
  // Through the function object too, with no result wanted.
  DScriptMgr::Call(Function("onhit"), 2, -1);
  EXPECT_EQ(GlobalNumber("hits"), 2.0f);
}

TEST_F(ScriptCall, DelayedCallsRunAtTheEndOfTheFrameWithTheirArguments) {
  ASSERT_EQ(Load("function later(s, t) log = log .. s .. t.n end "
                 "function chain() log = log .. \"+\" end "
                 "function queue() log = \"\" end"),
            1);
  CallWith("queue");
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::VarType n;
  VM::SetNumber(&n, 5);
  VM::SetTableVar(t, Crc("n"), &n);
  VM::SetString(0, VM::NewString("a"));
  VM::SetTable(1, t);
  DScriptMgr::DelayedCall(Crc("later"), 2, 0);
  DScriptMgr::DelayedCall(Function("chain"), 0, 0);
  VM::CollectGarbage();  // the queued arguments are locked, so they survive
  EXPECT_EQ(Text(Global("log")), "");
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(Text(Global("log")), "a5+");
  VM::CollectGarbage();
  EXPECT_EQ(VM::NumTempObjects(), 0u);
}

int gDepth;
void DQueueAgain(int, int) {
  if (++gDepth < 3) DScriptMgr::DelayedCall(Crc("again"), 0, 0);
}

TEST_F(ScriptCall, QueueLimitsAndRemoval) {
  // A call queued by a delayed call runs in the same update.
  DScriptMgr::AddFunction("again", 0, DQueueAgain, nullptr);
  gDepth = 0;
  DScriptMgr::DelayedCall(Crc("again"), 0, 0);
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(gDepth, 3);

  // The 101st call of a frame is dropped.
  DScriptMgr::AddFunction("count", 0, DSum, nullptr);
  gSeen = {};
  for (int i = 0; i < 101; ++i) DScriptMgr::DelayedCall(Crc("count"), 0, 0);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gSeen.calls, 100);

  // FlushDelayedCall removes only the newest call of that function.
  ASSERT_EQ(Load("function add(x) log = log .. x end function reset() log = \"\" end"), 1);
  CallWith("reset");
  for (float x : {1.0f, 2.0f, 3.0f}) {
    VM::SetNumber(0, x);
    DScriptMgr::DelayedCall(Crc("add"), 1, 0);
  }
  DScriptMgr::FlushDelayedCall(Function("add"));
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Text(Global("log")), "12");

  // Unknown names, non-functions and more than 10 arguments queue nothing.
  DScriptMgr::DelayedCall(Crc("nosuchfunction"), 0, 0);
  EXPECT_NE(std::string(VM::GetLastError()).find("DScriptMgr::DelayedCall - Error, function '0x"), std::string::npos);
  DScriptMgr::DelayedCall(Crc("add"), 11, 0);
  DScriptMgr::DelayedCall(Crc("log"), 0, 0);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Text(Global("log")), "12");
}

TEST_F(ScriptCall, FlushReleasesQueuedArguments) {
  ASSERT_EQ(Load("function f(t) end"), 1);
  unsigned freeBefore = VM::NumFreeObjects();
  VM::SetTable(0, VM::NewTable(nullptr));
  DScriptMgr::DelayedCall(Crc("f"), 1, 0);
  VM::CollectGarbage();
  EXPECT_EQ(VM::NumFreeObjects(), freeBefore - 1);
  DScriptMgr::Flush();
  EXPECT_EQ(VM::NumFreeObjects(), freeBefore);
}

}  // namespace
}  // namespace scripttest
