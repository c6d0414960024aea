// A function that loses its last lock during its own run: it finishes, the
// literal it returns stays readable, and the next collection frees it and
// nothing else. The sanitizers catch any read of freed code.
#include <string>

#include "script/scriptclass.h"
#include "script/zephyrobject.h"
#include "tests/script/dscriptmgr_fixture.h"

namespace scripttest {
namespace {

class ScriptRunning : public ScriptTest {
 protected:
  // Free slots once every temporary is gone.
  static unsigned Settled() {
    VM::CollectGarbage();
    return VM::NumFreeObjects();
  }
};

TEST_F(ScriptRunning, DroppedDuringItsOwnRun) {
  struct Case {
    const char* source;
    const char* call;
    const char* result;
    const char* gone;  // the global that no longer holds the function
  } cases[] = {
      {"function f() f = nil x = 5 return \"abc\" end", "f", "abc", "f"},
      {"function Update() Update = Update2 return \"one\" end function Update2() return \"two\" end", "update", "one",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ASSERT_EQ(Load(c.source), 1);
    unsigned before = Settled();
    VM::VarType r = CallWith(c.call);
    EXPECT_EQ(Text(&r), c.result);
    if (c.gone) {
      EXPECT_EQ(Global(c.gone)->type, VM::T_NIL);
    }
    EXPECT_EQ(Settled(), before + 1) << "the dropped function and its literal go at the collection";
    EXPECT_EQ(VM::NumTempObjects(), 0u);
  }
  VM::VarType r = CallWith("update");
  EXPECT_EQ(Text(&r), "two") << "the state machine moved on";
}

const char* const kOld = "function g() reload() return \"old\" end";
const char* const kNew = "function g() return \"new\" end";

void DReload(int, int) {
  DScriptMgr::UnloadScript("test/scripts/test.ds", 0);
  DScriptMgr::LoadScript(kNew, (int)strlen(kNew), "test/scripts/test.ds");
}

TEST_F(ScriptRunning, ANativeReloadsTheRunningFile) {
  DScriptMgr::AddFunction("reload", 0, DReload, nullptr);
  ASSERT_EQ(Load(kOld), 1);
  unsigned before = Settled();
  VM::VarType r = CallWith("g");
  EXPECT_EQ(Text(&r), "old");
  EXPECT_EQ(Settled(), before) << "the old g is freed, the new g takes its place";
  r = CallWith("g");
  EXPECT_EQ(Text(&r), "new");
}

// An engine object holding a script callback, with a method that lets it go.
class Holder : public ZephyrObject {
 public:
  static constexpr int TYPE = 0x0BADF00D;
  VM::VMObject* callback = nullptr;
  bool IsZephyrType(int typeCrc) override { return typeCrc == TYPE || ZephyrObject::IsZephyrType(typeCrc); }
  VM::VMObject* GetZephyrClass() override {
    static const ScriptClassRow kRows[] = {{"release", nullptr, 1, DRelease}};
    return ScriptClass_Build(&spClass, "holder", kRows);
  }
  static void DRelease(int, int) {
    Holder* self = static_cast<Holder*>(ScriptClass_This(TYPE, "Holder", "DRelease"));
    if (!self || !self->callback) return;
    VM::UnlockObject(self->callback);
    self->callback = nullptr;
  }
  static VM::VMObject* spClass;
};
VM::VMObject* Holder::spClass = nullptr;

TEST_F(ScriptRunning, ACallbackReleasedFromInsideItself) {
  Holder& holder = *new Holder;  // engine memory: its address goes into a script value
  ASSERT_EQ(Load("function cb(h) h:release() return \"done\" end"), 1);
  holder.callback = Function("cb");
  VM::LockObject(holder.callback);
  VM::VarType nil{VM::T_NIL, 0, 0};
  VM::SetVar(Crc("cb"), &nil);  // the holder's lock is the last
  holder.GetZephyrTable();
  unsigned before = Settled();
  VM::SetTable(0, holder.GetZephyrTable());
  DScriptMgr::Call(holder.callback, 1, 1);
  EXPECT_EQ(holder.callback, nullptr);
  EXPECT_EQ(Text(VM::Slot(1)), "done");
  EXPECT_EQ(Settled(), before + 1);
  delete &holder;
  ScriptClass_Release(&Holder::spClass);
}

}  // namespace
}  // namespace scripttest
