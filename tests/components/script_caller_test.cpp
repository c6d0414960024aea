// Script caller component: when and how it calls its script function
// (immediate, delayed to the end of the frame, forced immediate by a result
// message, on start), what it passes, and how the result becomes a message.

#include "components/zephyrcallercomponent.h"
#include "tests/components/enginecomp_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;
using Log = std::vector<std::string>;

constexpr u32 kCallOnStart = 0x8DDAF3EE, kMessage = 0xB6BD307F, kFunction = 0xCAAE163D, kTrue = 0xDE2E027C,
              kFalse = 0x9CCF1C4F, kPassTable = 0xB2B98F0B, kImmediate = 0xCBFF22CF;

// The C++ side steers count through globals: result is what it returns, calls how often it ran,
// and got stays nil unless a table came in. f sends a message from inside a native call and then
// still uses its second argument.
const char kScript[] = R"(
function count(t)
  calls = calls + 1
  if istable(t) then got = t:name() end
  return result
end
function f(a, b) a:message('go') return b:name() end
)";

enum Result { R_TRUE, R_FALSE, R_NIL, R_ZERO };

struct CallerCase {
  const char* what;
  std::function<void(W&)> fields;
  Result result;
  float callsAtOnce;      // after "go" is sent
  float callsAfterFrame;  // after the script manager's update
  Log log;                // what the container's probe saw
  bool gotTable;          // the function received the container's table
};

void Go(W& w) {
  w.Word(kMessage, H("go"));
  w.Word(kFunction, H("count"));
}

const CallerCase kCases[] = {
    {"an immediate call runs inside the message delivery",
     [](W& w) {
       Go(w);
       w.Word(kImmediate, 1);
     },
     R_TRUE,
     1,
     1,
     {"1:go"},
     false},
    {"without immediate the call waits for the end of the frame", Go, R_TRUE, 0, 1, {"1:go"}, false},
    {"a true message makes the call immediate; true sends it",
     [](W& w) {
       // Immediate is not written here, yet the call is expected at once: the result has to be
       // known during delivery so that "yes" can follow "go".
       Go(w);
       w.Word(kTrue, H("yes"));
     },
     R_TRUE,
     1,
     1,
     {"1:go", "1:yes"},
     false},
    {"the number 0 counts as true",
     [](W& w) {
       // Both result messages are set so that the log shows which branch was taken; 0 goes the way
       // of true, and only nil and false go the other way.
       Go(w);
       w.Word(kTrue, H("yes"));
       w.Word(kFalse, H("no"));
     },
     R_ZERO,
     1,
     1,
     {"1:go", "1:yes"},
     false},
    {"false sends the false message",
     [](W& w) {
       Go(w);
       w.Word(kTrue, H("yes"));
       w.Word(kFalse, H("no"));
     },
     R_FALSE,
     1,
     1,
     {"1:go", "1:no"},
     false},
    {"nil is false; a false result without a false message sends nothing",
     [](W& w) {
       // The call still runs at once although its result sends nothing: having a true message is
       // enough, whatever the function returns.
       Go(w);
       w.Word(kTrue, H("yes"));
     },
     R_NIL,
     1,
     1,
     {"1:go"},
     false},
    {"pass table hands over the container's table",
     [](W& w) {
       Go(w);
       w.Word(kPassTable, 1);
       w.Word(kImmediate, 1);
     },
     R_TRUE,
     1,
     1,
     {"1:go"},
     true},
    {"pass table with a delayed call",
     [](W& w) {
       Go(w);
       w.Word(kPassTable, 1);
     },
     R_TRUE,
     0,
     1,
     {"1:go"},
     true},
    {"function 0 ignores the message and calls nothing on start",
     [](W& w) {
       // Prepare sets calls to 0 before the container exists, so a call made on start would
       // already show in callsAtOnce. The 0 there covers both the start and the message.
       w.Word(kMessage, H("go"));
       w.Word(kCallOnStart, 1);
       w.Word(kImmediate, 1);
     },
     R_TRUE,
     0,
     0,
     {"1:go"},
     false},
};

class ScriptCaller : public EngineCompTest {
 protected:
  void SetUp() override {
    EngineCompTest::SetUp();
    Load(kScript);
  }
  static void SetGlobal(const char* name, const VM::VarType& v) { VM::SetVar(H(name), &v); }
  // Must run before Build, since a call on start happens while the container is created. For R_NIL
  // no branch applies, and v still holds the nil written to got.
  static void Prepare(Result r) {
    VM::VarType v;
    VM::SetNumber(&v, 0);
    SetGlobal("calls", v);
    VM::SetNil(&v);
    SetGlobal("got", v);
    if (r == R_TRUE) VM::SetBool(&v, 1);
    if (r == R_FALSE) VM::SetBool(&v, 0);
    if (r == R_ZERO) VM::SetNumber(&v, 0);
    SetGlobal("result", v);
  }
  // The probe stands before the caller, matching logs in which "1:go" precedes the result message.
  // The log is cleared after creation, so it holds only what the test itself causes.
  ComponentContainer* Build(std::function<void(W&)> fields) {
    Bake({{"caller", {Probe(), {"zc", H("zephyrcaller"), fields}}}, {"plain", {Probe()}}});
    ComponentContainer* c = Make("caller", 1);
    gLog.clear();
    return c;
  }
};

TEST_F(ScriptCaller, CallsAndResultsAsTheSettingsSay) {
  for (const CallerCase& k : kCases) {
    SCOPED_TRACE(k.what);
    Prepare(k.result);
    ComponentContainer* c = Build(k.fields);
    c->SendMsg((int)H("go"), 0);
    EXPECT_EQ(Number("calls"), k.callsAtOnce);
    // Runs the calls that were put off. An immediate case must stay at 1 here, which shows that
    // its call was not queued as well.
    DScriptMgr::Update(0.016f);
    EXPECT_EQ(Number("calls"), k.callsAfterFrame);
    EXPECT_EQ(gLog, k.log);
    VM::VarType* got = Global("got");
    // The 1 is the container's id as t:name() returned it. Prepare set got to nil, so a table
    // received in an earlier case cannot satisfy this.
    EXPECT_EQ(got && got->type == VM::T_USERDATA && got->value == 1, k.gotTable);
    Reset();
  }
}

TEST_F(ScriptCaller, CallOnStartRunsOnCreationAndEveryReset) {
  Prepare(R_TRUE);
  ComponentContainer* c = Build([](W& w) {
    w.Word(kCallOnStart, 1);
    w.Word(kFunction, H("count"));
    w.Word(kImmediate, 1);
  });
  EXPECT_EQ(Number("calls"), 1.0f);
  c->PersistenceReset();
  EXPECT_EQ(Number("calls"), 2.0f);
  // Getting the same pointer back means no bytes were consumed. Loading still starts the component
  // again, hence the third call.
  u8 nothing[4] = {};
  EXPECT_EQ(c->PersistenceLoad(nothing), nothing) << "its image is empty";
  EXPECT_EQ(Number("calls"), 3.0f);
  EXPECT_EQ(c->PersistenceSize(), 0u);
}

TEST_F(ScriptCaller, ACallInsideANativeLeavesTheNativesArguments) {
  Prepare(R_TRUE);
  ComponentContainer* a = Build([](W& w) {
    Go(w);
    w.Word(kPassTable, 1);
    w.Word(kTrue, H("yes"));
  });
  ComponentContainer* b = Make("plain", 2);
  // a:message('go') runs count before the native returns, because the true message forces the
  // call. If that nested call disturbed f's values, b:name() would not give 2.
  VM::VarType r = Call("f", {Table(a), Table(b)});
  EXPECT_EQ(Number("calls"), 1.0f);
  EXPECT_TRUE(r.type == VM::T_USERDATA && r.value == 2);
  EXPECT_EQ(gLog, (Log{"1:go", "1:yes"}));
}

}  // namespace
}  // namespace comptest
