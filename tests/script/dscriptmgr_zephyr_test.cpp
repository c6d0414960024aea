// Script-visible objects: their tables, class tables and binding.
#include <vector>

#include "core/brixheap.h"
#include "host/os.h"
#include "script/timerfunction.h"
#include "script/zephyrobject.h"
#include "tests/script/dscriptmgr_fixture.h"

namespace scripttest {
namespace {

class ScriptObject : public ScriptTest {};

TEST_F(ScriptObject, TablesAndBinding) {
  ZephyrObject* a = new ZephyrObject;  // engine memory: its address goes into a script value
  VM::VMObject* table = a->GetZephyrTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(a->GetZephyrTable(), table);
  EXPECT_TRUE(a->IsZephyrType(ZephyrObject::DEFAULT_TYPE));
  EXPECT_EQ(ZephyrObject::DEFAULT_TYPE, (int)Crc("default"));
  EXPECT_FALSE(a->IsZephyrType((int)Crc("TimerFunction")));

  VM::VarType v;
  VM::SetTable(&v, table);
  EXPECT_EQ(ZephyrObject::GetThis(&v, 0), a);
  EXPECT_TRUE(ZephyrObject::IsCreated(&v));
  a->ZephyrDeactivate();
  EXPECT_FALSE(ZephyrObject::IsCreated(&v));
  EXPECT_EQ(a->GetZephyrTable(), table) << "deactivating keeps the table";
  a->ZephyrActivate();
  EXPECT_TRUE(ZephyrObject::IsCreated(&v));

  // A script holding the table keeps it after the object is destroyed.
  VM::SetVar(Crc("held"), &v);
  delete a;
  VM::CollectGarbage();
  EXPECT_EQ(VM::GetTable(Global("held")), table);
  EXPECT_FALSE(ZephyrObject::IsCreated(Global("held")));

  // Values that are not bound tables give nothing.
  VM::VarType n;
  VM::SetNumber(&n, 1);
  EXPECT_EQ(ZephyrObject::GetThis(&n, 0), nullptr);
  VM::SetNil(&n);
  EXPECT_FALSE(ZephyrObject::IsCreated(&n));
  EXPECT_EQ(ZephyrObject::GetThis(nullptr, 0), nullptr);
}

// A this-userdata only leads to a live object of the asked-for class: a
// script that writes the key itself, a table whose object was freed, or a
// method of another class finds nothing.
TEST_F(ScriptObject, ForgedDeadAndForeignObjectsAreNotFound) {
  ZephyrObject* plain = new ZephyrObject;
  TimerFunction* timer = new TimerFunction(nullptr, 1, 0, false);
  const int timerType = (int)Crc("TimerFunction");
  ASSERT_TRUE(timer->IsZephyrType(timerType));
  VM::VarType v;
  VM::SetTable(&v, timer->GetZephyrTable());
  EXPECT_EQ(ZephyrObject::GetThis(&v, timerType), timer);
  EXPECT_EQ(ZephyrObject::GetThis(&v, ZephyrObject::DEFAULT_TYPE), timer);
  VM::SetTable(&v, plain->GetZephyrTable());
  EXPECT_EQ(ZephyrObject::GetThis(&v, timerType), nullptr) << "a plain object is no timer";

  VM::VMObject* forged = VM::NewTable(nullptr);
  VM::SetTableUserdata(forged, ZephyrObject::THIS_KEY, reinterpret_cast<void*>(0x40001000));
  VM::SetTable(&v, forged);
  EXPECT_EQ(ZephyrObject::GetThis(&v, 0), nullptr);

  VM::VMObject* stale = VM::NewTable(nullptr);
  VM::SetTableUserdata(stale, ZephyrObject::THIS_KEY, plain);
  delete plain;
  VM::SetTable(&v, stale);
  EXPECT_EQ(ZephyrObject::GetThis(&v, 0), nullptr);
  delete timer;
}

// When the live-object set cannot grow, a new object is left unreachable
// from scripts (reported) instead of stopping the program.
TEST_F(ScriptObject, AnObjectMadeWithoutRoomInTheLiveSetIsUnreachable) {
  std::vector<ZephyrObject*> made{new ZephyrObject};  // the set exists
  bool growthFailed = false, unreachable = false;
  OSHostSetReportEnabled(false);
  for (int i = 0; i < 20000 && !unreachable; i++) {
    void* mem = ::operator new(sizeof(ZephyrObject));
    Mem_HostFailAfter(0);  // the next allocation, the set's growth, fails
    ZephyrObject* o = new (mem) ZephyrObject;
    growthFailed = growthFailed || Mem_HostFailHit();
    Mem_HostFailAfter(-1);
    made.push_back(o);
    if (!growthFailed) continue;
    // From now on the set fills up; the first object that finds it full
    // is left out.
    VM::VarType v;
    VM::SetTable(&v, o->GetZephyrTable());
    unreachable = ZephyrObject::GetThis(&v, 0) == nullptr;
  }
  OSHostSetReportEnabled(true);
  EXPECT_TRUE(growthFailed) << "the set never had to grow";
  EXPECT_TRUE(unreachable) << "the set never filled up";
  VM::VarType v;
  VM::SetTable(&v, made.front()->GetZephyrTable());
  EXPECT_EQ(ZephyrObject::GetThis(&v, 0), made.front()) << "earlier objects stay reachable";
  for (ZephyrObject* o : made) delete o;
}

// Objects made and destroyed over and over keep the live-object set at its
// size: the slots of destroyed objects are reused, not piled up.
TEST_F(ScriptObject, ChurnDoesNotGrowTheLiveSet) {
  std::vector<ZephyrObject*> made;
  u32 core1 = 0, core2 = 0;
  for (int round = 0; round < 40; round++) {
    for (int i = 0; i < 100; i++) made.push_back(new ZephyrObject);
    for (ZephyrObject* o : made) delete o;
    made.clear();
    if (round == 0) {
      made.reserve(100);
      core1 = Heap_Avail(Mem_pCore1Heap, 0);
      core2 = Heap_Avail(Mem_pCore2Heap, 0);
    }
  }
  EXPECT_EQ(Heap_Avail(Mem_pCore1Heap, 0), core1);
  EXPECT_EQ(Heap_Avail(Mem_pCore2Heap, 0), core2);
}

TEST_F(ScriptObject, OneClassTablePerClass) {
  TimerFunction* a = new TimerFunction(nullptr, 1, 0, false);
  TimerFunction* b = new TimerFunction(nullptr, 1, 0, false);
  EXPECT_NE(a->GetZephyrTable(), b->GetZephyrTable());
  EXPECT_EQ(a->GetZephyrClass(), b->GetZephyrClass());
  EXPECT_EQ(a->GetZephyrTable()->classTable.get(), TimerFunction::Timer_pClassTable);
  EXPECT_TRUE(a->IsZephyrType(TimerFunction::TYPE));
  EXPECT_EQ(TimerFunction::TYPE, (int)Crc("TimerFunction"));
  const VM::VarType* destroy = VM::GetTableVar(TimerFunction::Timer_pClassTable, Crc("destroy"));
  ASSERT_NE(destroy, nullptr);
  EXPECT_EQ(VM::GetFunctionName(VM::GetFunction(destroy)), Crc("timer_destroy"));
  delete a;
  delete b;
  TimerFunction::DestroyZephyrClass();
  EXPECT_EQ(TimerFunction::Timer_pClassTable, nullptr);
}

}  // namespace
}  // namespace scripttest
