// The object store: free, temporary and locked objects, the collector,
// reference counts through tables and globals, exhaustion, and literal
// strings that must outlive their code.

#include <vector>

#include "core/brixheap.h"
#include "host/os.h"
#include "tests/support/allocsweep.h"
#include "vm_fixture.h"

namespace vmtest {
namespace {

using Obj = VM::VMObject;

TEST_F(VMTest, CreateHandsOutSlotsFromTheEnd) {
  Obj* a = VM::NewTable(nullptr);
  Obj* b = VM::NewString("x");
  EXPECT_EQ(a, &VM::maObjects[3071]);
  EXPECT_EQ(b, &VM::maObjects[3070]);
  EXPECT_EQ(VM::NumFreeObjects(), 3070u);
  EXPECT_EQ(VM::NumTempObjects(), 2u);
  EXPECT_EQ(a->tempIndex, 0);
  EXPECT_EQ(b->tempIndex, 1);
  EXPECT_FALSE(VM::Create(0, 1, 1));
  EXPECT_FALSE(VM::Create(70000, 1, 1));
  ASSERT_TRUE(VM::Create(3072, 1280, 4096));
}

TEST_F(VMTest, LockingTakesAnObjectOffTheTemporaryList) {
  Obj* a = VM::NewTable(nullptr);
  Obj* b = VM::NewTable(nullptr);
  Obj* c = VM::NewTable(nullptr);
  VM::LockObject(a);  // c moves into a's place
  EXPECT_EQ(a->tempIndex, VM::NO_TEMP);
  EXPECT_EQ(a->lockCount, 1);
  EXPECT_EQ(c->tempIndex, 0);
  EXPECT_EQ(b->tempIndex, 1);
  EXPECT_EQ(VM::NumTempObjects(), 2u);
  VM::LockObject(a);
  VM::UnlockObject(a);
  EXPECT_EQ(a->kind, VM::OBJ_TABLE);
  VM::UnlockObject(a);  // freed at once
  EXPECT_EQ(a->kind, VM::OBJ_FREE);
  EXPECT_EQ(VM::NumFreeObjects(), 3070u);
  VM::UnlockObject(a);  // caller error: ignored
  EXPECT_EQ(VM::NumFreeObjects(), 3070u);
}

TEST_F(VMTest, CollectFreesUnstoredTemporariesOnly) {
  Obj* kept = VM::NewTable(nullptr);
  Obj* dropped = VM::NewTable(nullptr);
  Obj* inner = VM::NewString("held by kept");
  VM::SetVarTable((unsigned)Crc("kept"), kept);
  VM::VarType s;
  VM::SetString(&s, inner);
  VM::SetTableVar(kept, 1, &s);
  VM::CollectGarbage();
  EXPECT_EQ(kept->kind, VM::OBJ_TABLE);
  EXPECT_EQ(inner->kind, VM::OBJ_STRING);
  EXPECT_EQ(dropped->kind, VM::OBJ_FREE);
  EXPECT_EQ(VM::NumTempObjects(), 0u);
  // Releasing the global frees the table and, through it, the string.
  VM::VarType nil{VM::T_NIL, 0, 0};
  VM::SetVar((unsigned)Crc("kept"), &nil);
  EXPECT_EQ(kept->kind, VM::OBJ_FREE);
  EXPECT_EQ(inner->kind, VM::OBJ_FREE);
  EXPECT_EQ(VM::NumFreeObjects(), 3072u);
}

TEST_F(VMTest, TableInTwoTablesLivesUntilTheSecondHolderLetsGo) {
  Obj* t = VM::NewTable(nullptr);
  Obj* h1 = VM::NewTable(nullptr);
  Obj* h2 = VM::NewTable(nullptr);
  VM::LockObject(h1);
  VM::LockObject(h2);
  VM::VarType v = TableValue(t);
  VM::SetTableVar(h1, 7, &v);
  VM::SetTableVar(h2, 7, &v);
  EXPECT_EQ(t->lockCount, 2);
  VM::UnlockObject(h1);
  EXPECT_EQ(t->kind, VM::OBJ_TABLE);
  EXPECT_EQ(t->lockCount, 1);
  VM::VarType n = Number(1);
  VM::SetTableVar(h2, 7, &n);  // overwrite releases it at once
  EXPECT_EQ(t->kind, VM::OBJ_FREE);
  VM::UnlockObject(h2);
}

TEST_F(VMTest, StoringTheHeldObjectAgainKeepsItAlive) {
  Obj* t = VM::NewTable(nullptr);
  unsigned g = (unsigned)Crc("g");
  VM::SetVarTable(g, t);
  VM::SetVar(g, VM::GetVar(g));  // the cell itself as the value
  EXPECT_EQ(t->kind, VM::OBJ_TABLE);
  EXPECT_EQ(t->lockCount, 1);
  Obj* holder = VM::NewTable(nullptr);
  VM::LockObject(holder);
  VM::VarType v = TableValue(t);
  VM::SetTableVar(holder, 1, &v);
  VM::SetTableVar(holder, 1, VM::GetTableVar(holder, 1));
  EXPECT_EQ(t->lockCount, 2);
  VM::UnlockObject(holder);
}

TEST_F(VMTest, ExhaustionFailsCleanly) {
  ASSERT_TRUE(VM::Create(3, 1, 1));
  Obj* t = VM::NewTable(nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(VM::NewTable(nullptr), nullptr);  // table pool empty: the slot goes back
  EXPECT_EQ(VM::NumFreeObjects(), 2u);
  EXPECT_EQ(VM::NumTempObjects(), 1u);
  VM::VarType one = Number(1);
  VM::SetTableVar(t, 1, &one);
  VM::SetTableVar(t, 2, &one);  // entry pool empty
  EXPECT_STREQ(VM::GetLastError(), "Couldn't allocate memory for table key");
  EXPECT_EQ(VM::GetTableVar(t, 2), nullptr);
  EXPECT_NE(VM::NewString("a"), nullptr);
  EXPECT_NE(VM::NewString("b"), nullptr);
  EXPECT_EQ(VM::NewString("c"), nullptr);
  VM::CollectGarbage();
  EXPECT_EQ(VM::NumFreeObjects(), 3u);
  EXPECT_NE(VM::NewTable(nullptr), nullptr);  // the pool took the bucket array back
}

TEST_F(VMTest, DeadValuesAreNotStored) {
  Obj* t = VM::NewTable(nullptr);
  VM::VarType v = TableValue(t);
  VM::CollectGarbage();  // v now names a free slot
  unsigned errors = VM::GetErrorCount();
  VM::SetVar(1, &v);
  EXPECT_EQ(VM::GetVar(1)->type, VM::T_NIL);
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  EXPECT_EQ(VM::GetTable(&v), nullptr);
  // A word that is no object at all.
  VM::VarType forged{VM::T_TABLE, 0, 0x40000004};
  EXPECT_EQ(VM::GetTable(&forged), nullptr);
  EXPECT_EQ(VM::GetTableVar(nullptr, 1), nullptr);
}

TEST_F(VMTest, LiteralStringsOutliveTheirCode) {
  // s() stores the literal "kept" in a global and returns the literal "temp".
  Code s;
  s.Str(0, "kept").SetGlobal(0, "str").Str(1, "temp").RetVal(1);
  Obj* fn = Define("s", s, 0, 77);
  VM::Call((unsigned)Crc("s"), 1, 0, 0);
  Obj* temp = VM::ObjectOf(&VM::maFullStack[0]);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->kind, VM::OBJ_LITERAL);
  Obj* kept = VM::ObjectOf(VM::GetVar((unsigned)Crc("str")));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->kind, VM::OBJ_STRING);  // copied when first locked
  VM::FlushVars(77, 0);                   // unload: the function and its code go at the next collection
  EXPECT_EQ(fn->kind, VM::OBJ_FUNCTION);
  EXPECT_EQ(Text(VM::maFullStack[0]), "temp") << "the literal is readable until then";
  VM::CollectGarbage();
  EXPECT_EQ(fn->kind, VM::OBJ_FREE);
  EXPECT_EQ(Text(*VM::GetVar((unsigned)Crc("str"))), "kept");
}

}  // namespace
}  // namespace vmtest

namespace {

// Failing each allocation of VM::Create in turn leaves no VM and no block
// behind: the heap's used total and shape come back every time.
TEST(VMAllocation, CreateFailsCleanlyAtEveryAllocation) {
  ASSERT_FALSE(VM::IsCreated());
  Heap* heap = Heap_NewInMem2(1 << 20, "VM Sweep", 3);
  ASSERT_NE(heap, nullptr);
  const u32 before = Heap_Avail(heap, 0);
  std::vector<int> leaked, created;
  OSHostSetReportEnabled(false);
  int n = Test_AllocSweep(
      [&] {
        HeapScope in(heap);
        return VM::Create(64, 16, 64);
      },
      [&](int n, bool hit, bool ok) {
        if (ok) {
          HeapScope in(heap);
          VM::Destroy();
        }
        if (ok == hit) created.push_back(n);  // must succeed exactly when nothing failed
        if (Heap_Avail(heap, 0) != before || !Heap_Check(heap)) leaked.push_back(n);
      },
      {.limit = 66});
  OSHostSetReportEnabled(true);
  EXPECT_FALSE(VM::IsCreated());
  EXPECT_GT(n, 2) << "Create should allocate several blocks";
  EXPECT_LE(n, 64);
  EXPECT_TRUE(created.empty()) << "first mismatch at allocation " << created[0];
  EXPECT_TRUE(leaked.empty()) << "first leak at allocation " << leaked[0];
  Heap_Delete(heap);
}

}  // namespace
