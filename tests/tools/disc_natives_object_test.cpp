// Every class method that takes any number of arguments, called without its
// object (p.kill() written for p:kill()), in the running sample mission:
// whatever an earlier call left in the callee's first slot, the native never
// looks at it. A probe object whose table sits there counts every type test
// made on it; none may be made, and no native may answer it.

#include <vector>

#include "script/scriptclass.h"
#include "script/vm.h"
#include "script/zephyrobject.h"
#include "tests/tools/disc_flow_fixture.h"

namespace {

// Counts the type tests made on it and accepts none, so a native that does
// read it finds nothing and changes nothing.
class Probe : public ZephyrObject {
 public:
  bool IsZephyrType(int) override {
    mnAsked++;
    return false;
  }
  int mnAsked = 0;
};

class DiscNativesObjectTest : public DiscFlowFixture {
 protected:
  DiscNativesObjectTest() : DiscFlowFixture("natives-nand") {}
};

struct Row {
  VM::VMObject* fn;
  u32 key;
};

void CollectRow(int key, VM::VarType* value, void* user) {
  VM::VMObject* fn = VM::GetFunction(value);
  const VM::FunctionRec* rec = fn ? VM::GetFunctionRec(fn) : nullptr;
  if (rec && rec->native && rec->nParams == -1) static_cast<std::vector<Row>*>(user)->push_back({fn, (u32)key});
}

TEST_F(DiscNativesObjectTest, AMethodCalledWithoutItsObjectNeverReadsAStaleOne) {
  EnterMission();
  for (int i = 0; i < 60; i++) Frame();
  std::vector<Row> rows;
  int classes = 0;
  for (int i = 0; i < 256; i++) {
    VM::VMObject* cls = ScriptClass_HostBuiltTable(i);
    if (!cls) continue;
    classes++;
    VM::TableCall(cls, CollectRow, &rows);
  }
  ASSERT_GT(classes, 20) << "the mission builds most classes";
  ASSERT_GT(rows.size(), 50u);

  Probe* probe = new (std::nothrow) Probe;
  ASSERT_NE(probe, nullptr);
  VM::VMObject* table = probe->GetZephyrTable();
  ASSERT_NE(table, nullptr);
  constexpr int kFrame = 8;  // the callee's frame, above the result slot
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "method 0x" << std::hex << row.key << " function 0x"
                                    << VM::GetFunctionName(row.fn));
    VM::SetTable(kFrame, table);  // what an earlier call left in slot 0
    VM::SetNumber(0, -12345.0f);
    const int asked = probe->mnAsked;
    VM::Call(row.fn, kFrame, 0, 0);
    EXPECT_EQ(probe->mnAsked, asked) << "the stale object was looked at";
    EXPECT_NE(VM::GetTable(VM::Slot(0)), table) << "the stale object is answered";
  }
  delete probe;
}

}  // namespace
