// Tables (keys, class tables, iteration order, iterators that hold their
// table), globals and their flush, and the text of values.

#include "vm_fixture.h"

namespace vmtest {
namespace {

using Obj = VM::VMObject;
using T = VM::VarType;

TEST_F(VMTest, TableKeys) {
  VM::VMObject* s = VM::NewString("X");
  T str;
  VM::SetString(&str, s);
  T one = Number(1);
  T user{VM::T_USERDATA, 0, 0x3F800000};
  // A number's key is its bit pattern, so 1.0 gives 0x3F800000, the same key as userdata holding
  // that word. A string's key is its hash with case folded, which is why "X" matches the hash of
  // "x".
  EXPECT_EQ(VM::MakeTableKey(&one), 0x3F800000u);
  EXPECT_EQ(VM::MakeTableKey(&user), 0x3F800000u);
  EXPECT_EQ(VM::MakeTableKey(&str), (u32)Crc("x"));
  struct Bad {
    T v;
    const char* type;
  };
  const Bad bad[] = {{{VM::T_BOOLEAN, 0, 1}, "Boolean"},
                     {{VM::T_NIL, 0, 5}, "Nil"},
                     {TableValue(VM::NewTable(nullptr)), "Table"},
                     {{VM::T_FUNCTION, 0, 0}, "Function"}};
  for (const Bad& b : bad) {
    // Zero is the answer for a type that cannot be a key. The type alone decides, so the nil
    // holding 5 and the function holding 0 fail alike.
    EXPECT_EQ(VM::MakeTableKey(&b.v), 0u) << b.type;
    EXPECT_EQ(std::string(VM::GetLastError()),
              std::string("Don't know how to index a table using a type '") + b.type + "'");
  }
}

TEST_F(VMTest, ClassTableIsSearchedFirstAndWrittenThrough) {
  Obj* cls = VM::NewTable(nullptr);
  VM::LockObject(cls);
  T a = Number(1), b = Number(2), c = Number(3);
  VM::SetTableVar(cls, 100, &a);
  Obj* t = VM::NewTable(cls);
  Obj* u = VM::NewTable(cls);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(t, 100)), 1.0f);
  VM::SetTableVar(t, 100, &b);  // changes the class entry, seen by every instance
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(u, 100)), 2.0f);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(cls, 100)), 2.0f);
  VM::SetTableVar(t, 200, &c);  // the class lacks it: stored in the instance
  EXPECT_EQ(VM::GetTableVar(cls, 200), nullptr);
  EXPECT_EQ(VM::GetTableVar(u, 200), nullptr);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(t, 200)), 3.0f);
  // Only one level: the class table's own class is not searched.
  Obj* grand = VM::NewTable(nullptr);
  VM::SetTableVar(grand, 300, &c);
  Obj* mid = VM::NewTable(grand);
  Obj* leaf = VM::NewTable(mid);
  EXPECT_NE(VM::GetTableVar(mid, 300), nullptr);
  EXPECT_EQ(VM::GetTableVar(leaf, 300), nullptr);
  VM::UnlockObject(cls);
}

// Shared by the table walk and the walk over globals. The cast is unchecked, so user must point to
// exactly this vector type.
void Collect(int key, VM::VarType* v, void* user) {
  static_cast<std::vector<std::pair<int, float>>*>(user)->push_back({key, VM::GetNumber(v)});
}

TEST_F(VMTest, IterationFollowsBucketOrderNewestFirst) {
  Obj* t = VM::NewTable(nullptr);
  // Buckets: 5 (keys 5, 22), 2 (key 2); stored in this order.
  for (int k : {5, 2, 22}) {
    T v = Number((float)k);
    VM::SetTableVar(t, (unsigned)k, &v);
  }
  std::vector<std::pair<int, float>> seen;
  VM::TableCall(t, Collect, &seen);
  ASSERT_EQ(seen.size(), 3u);
  // Bucket 2 comes before bucket 5, and inside bucket 5 the key 22 precedes 5 because it was
  // stored later.
  EXPECT_EQ(seen[0].first, 2);
  EXPECT_EQ(seen[1].first, 22);
  EXPECT_EQ(seen[2].first, 5);
  // The same order through the iterator instructions, one step at a time.
  Obj* it = VM::NewIterator();
  auto* st = static_cast<VM::IteratorState*>(it->payload.get());
  VM::LockObject(t);
  st->table = t;
  // No function is running, so the frame base is 0 and slots 0 and 1 below are the same as
  // maFullStack[0] and maFullStack[1].
  VM::maFullStack[0] = T{VM::T_ITERATOR, 0, VM::ObjectWord(it)};
  for (float want : {2.0f, 22.0f, 5.0f}) {
    VM::TableGetNext(0, 1);
    EXPECT_EQ(VM::maFullStack[0].type, VM::T_ITERATOR);
    EXPECT_EQ(VM::GetNumber(1), want);
  }
  // The step past the last entry sets both the iterator slot and the value slot to nil; a script
  // loop ends by testing the iterator slot.
  VM::TableGetNext(0, 1);
  EXPECT_EQ(VM::maFullStack[0].type, VM::T_NIL);
  EXPECT_EQ(VM::maFullStack[1].type, VM::T_NIL);
  EXPECT_EQ(st->nextBucket, VM::TABLE_BUCKETS);
}

TEST_F(VMTest, IteratorHoldsItsTable) {
  // for v in g do g = nil; sum = sum + v end: the loop drops the table's only
  // lock on its first pass and must still visit every entry.
  Obj* t = VM::NewTable(nullptr);
  for (int k = 1; k <= 3; k++) {
    T v = Number((float)k);
    VM::SetTableVar(t, (unsigned)k, &v);
  }
  VM::SetVarTable((unsigned)Crc("g"), t);
  Code c;
  // Slot 0 holds the table, 1 the current value, 2 the sum and 3 the iterator.
  c.GetGlobal(0, "g").Num(2, 0).Bin(VMOP_FOREACH, 3, 0, 1);
  int loop = c.Here();
  // loop + 7 is the word just after the jump back, where RetVal sits, so a loop body of another
  // length needs another offset.
  c.JumpIf(false, 3, loop + 7).Nil(4).SetGlobal(4, "g").Bin(VMOP_ADD, 2, 1, 2);
  c.Raw(Op16(VMOP_NEXT, 3, 1)).Jump(loop).RetVal(2);
  unsigned errors = VM::GetErrorCount();
  T r = Run(c);
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
  EXPECT_EQ(VM::GetNumber(&r), 6.0f);
  EXPECT_EQ(t->kind, VM::OBJ_TABLE);  // the iterator still holds it
  // Freeing the iterator releases the last lock on the table, so a single collection returns both.
  VM::CollectGarbage();
  EXPECT_EQ(t->kind, VM::OBJ_FREE);
  EXPECT_EQ(VM::NumFreeObjects(), 3072u);
}

TEST_F(VMTest, FlushVars) {
  auto set = [](const char* name, T v) { VM::SetVar((unsigned)Crc(name), &v); };
  Code ret;
  ret.Ret();
  Define("mine", ret, 0, 11);
  Define("theirs", ret, 0, 12);
  set("f", T{VM::T_BOOLEAN, 0, 0});
  set("zero", Number(0));
  set("constant", T{VM::T_NUMBER, 1, 0});
  set("nil", T{VM::T_NIL, 0, 0});
  set("text", T{VM::T_STRING, 0, VM::ObjectWord(VM::NewString("s"))});
  set("user", T{VM::T_USERDATA, 0, 3});

  VM::FlushVars(11, 1);  // only this file's functions become nil
  // The entry is still there and holds nil; after the second flush GetVar returns a null pointer
  // because the entry itself is gone.
  EXPECT_EQ(VM::GetVar((unsigned)Crc("mine"))->type, VM::T_NIL);
  EXPECT_EQ(VM::GetVar((unsigned)Crc("theirs"))->type, VM::T_FUNCTION);
  EXPECT_NE(VM::GetVar((unsigned)Crc("zero")), nullptr);

  // With 0 the flush also removes globals holding false, 0 or nil. The constant is 0 too, but its
  // second field is 1 and it stays.
  VM::FlushVars(11, 0);
  for (const char* gone : {"mine", "f", "zero", "nil"}) EXPECT_EQ(VM::GetVar((unsigned)Crc(gone)), nullptr) << gone;
  for (const char* kept : {"theirs", "constant", "text", "user"})
    EXPECT_NE(VM::GetVar((unsigned)Crc(kept)), nullptr) << kept;
}

TEST_F(VMTest, VarCallVisitsEveryGlobalInBucketOrder) {
  for (unsigned k : {300u, 2u, 49u}) {  // 300 and 49 share bucket 49
    T v = Number((float)k);
    VM::SetVar(k, &v);
  }
  std::vector<std::pair<int, float>> seen;
  VM::VarCall(Collect, &seen);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, 2);
  EXPECT_EQ(seen[1].first, 49);
  EXPECT_EQ(seen[2].first, 300);
}

TEST_F(VMTest, Var2String) {
  struct C {
    float x;
    const char* text;
  };
  // A value close enough to a whole number prints without decimals: 3.004 gives 3 and -0.004 gives
  // 0 with no minus sign, while 2.995 keeps six decimals. Values beyond 32 bits must keep their
  // full digits, and 999999999 prints as 1000000000 because that is the nearest float.
  const C cases[] = {{7.0f, "7"},
                     {0.5f, "0.500000"},
                     {3.004f, "3"},
                     {-3.004f, "-3"},
                     {2.995f, "2.995000"},
                     {-0.004f, "0"},
                     {0.0f, "0"},
                     {-7.0f, "-7"},
                     {999999999.0f, "1000000000"},
                     {16777216.0f, "16777216"},
                     {-123456.0f, "-123456"},
                     {3e9f, "3000000000"},
                     {1e20f, "100000002004087734272"},
                     {-2147483648.0f * 4, "-8589934592"}};
  for (const C& c : cases) EXPECT_EQ(Text(Number(c.x)), c.text) << c.x;
  char small[4];
  T big = Number(123456.0f);
  EXPECT_STREQ(VM::Var2String(&big, small, sizeof small), "123");
  T b{VM::T_BOOLEAN, 0, 1};
  EXPECT_EQ(VM::Var2String(&b, small, sizeof small), nullptr);
  // Every float fits TEXT_SIZE.
  char buf[VM::TEXT_SIZE];
  T huge = Number(-3.4028235e38f);
  // The lowest float takes a minus sign and 39 digits, so TEXT_SIZE must be at least 41 to hold
  // the terminator as well.
  EXPECT_EQ(strlen(VM::Var2String(&huge, buf, sizeof buf)), 40u);
}

}  // namespace
}  // namespace vmtest
