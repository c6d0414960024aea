// The native-call convention: argument count, safe stack index, result slot,
// userdata, nesting native -> script -> native; the slot accessors; and the
// listing of code words.

#include "vm_fixture.h"

namespace vmtest {
namespace {

// Probe fills this while its call is still live, because the VM state it reads has gone back to
// idle by the time a test can look. The starting values differ from those the first test expects,
// so a probe that never ran makes it fail.
struct Seen {
  int nArgs = -1, result = -2, safe = -1, base = -1, depth = -9, line = 0;
  float a0 = 0, a1 = 0;
  void* user = nullptr;
};
Seen gSeen;

void Probe(int nArgs, int result) {
  gSeen.nArgs = nArgs;
  gSeen.result = result;
  gSeen.safe = VM::GetSafeStackIndex();
  gSeen.base = VM::mvBase;
  gSeen.depth = VM::mvCallStackPos;
  gSeen.a0 = VM::GetNumber(0);
  gSeen.a1 = VM::GetNumber(1);
  gSeen.user = VM::GetCurrentFunctionUserdata();
  // The entry below the top is the caller's, so this is the script line that made the call; at
  // position 0 there is no such entry.
  if (VM::mvCallStackPos > 0) gSeen.line = VM::maCallStack[VM::mvCallStackPos - 1].line;
  // GetNumber counts slots from mvBase, while result is already an index into the whole stack, so
  // the base must not be added to it.
  VM::ReturnNumber(result, VM::GetNumber(0) + VM::GetNumber(1));
}

int gTag;

TEST_F(VMTest, NativeSeesArgumentsSafeIndexAndResultSlot) {
  VM::SetVarFunction((unsigned)Crc("probe"), VM::NewFunction((unsigned)Crc("probe"), 2, Probe, &gTag));
  Code c;
  // Call takes the function's slot, the first argument's slot, the count and the result slot. With
  // the frame at 1, the arguments 2 and 3 lie at 11 and 12 and the result goes to 5.
  c.Raw(Op24(VMOP_LINE, 41)).GetGlobal(0, "probe").Num(10, 2).Num(11, 3).Call(0, 10, 2, 4).RetVal(4);
  VM::VarType r = Run(c);  // the script's frame is at 1
  EXPECT_EQ(gSeen.nArgs, 2);
  EXPECT_EQ(gSeen.safe, 2);
  EXPECT_EQ(gSeen.result, 1 + 4);
  EXPECT_EQ(gSeen.base, 1 + 10);
  EXPECT_EQ(gSeen.depth, 1);
  EXPECT_EQ(gSeen.line, 41);
  EXPECT_EQ(gSeen.a0, 2.0f);
  EXPECT_EQ(gSeen.a1, 3.0f);
  EXPECT_EQ(gSeen.user, &gTag);
  EXPECT_EQ(VM::GetNumber(&r), 5.0f);
  EXPECT_EQ(VM::GetSafeStackIndex(), 0);
  EXPECT_EQ(VM::GetCurrentFunctionUserdata(), nullptr);
  EXPECT_FALSE(VM::IsScriptContext());
}

// outer(x): calls script mid(x) from its own free slots, then checks that its
// frame, safe index and arguments are as they were.
struct OuterState {
  int baseBefore, baseAfter, safeAfter, depthAfter;
  float argAfter, got;
} gOuter;

void Outer(int nArgs, int result) {
  gOuter.baseBefore = VM::mvBase;
  // One argument fills slot 0, so free is 1: x * 10 goes there and mid's result goes to slot 2,
  // leaving x untouched.
  int free = VM::GetSafeStackIndex();
  VM::SetNumber(free, VM::GetNumber(0) * 10);
  VM::Call((unsigned)Crc("mid"), free, 1, free + 1);
  gOuter.got = VM::GetNumber(free + 1);
  gOuter.baseAfter = VM::mvBase;
  gOuter.safeAfter = VM::GetSafeStackIndex();
  gOuter.depthAfter = VM::mvCallStackPos;
  gOuter.argAfter = VM::GetNumber(0);
  (void)nArgs;
  VM::ReturnNumber(result, gOuter.got);
}

TEST_F(VMTest, NativeScriptNativeRestoresEachFrame) {
  VM::SetVarFunction((unsigned)Crc("outer"), VM::NewFunction(1, 1, Outer, nullptr));
  VM::SetVarFunction((unsigned)Crc("probe"), VM::NewFunction(2, -1, Probe, nullptr));
  // mid(x) = probe(x, 1)
  Code mid;
  mid.GetGlobal(1, "probe").Move(0, 5).Num(6, 1).Call(1, 5, 2, 2).RetVal(2);
  Define("mid", mid, 1);
  Code top;
  top.GetGlobal(0, "outer").Num(3, 4).Call(0, 3, 1, 2).RetVal(2);
  // The 4 becomes 40 in outer and 41 in probe, then comes back unchanged. On the call stack top is
  // at 0, outer at 1, mid at 2 and probe at 3.
  VM::VarType r = Run(top);
  EXPECT_EQ(VM::GetNumber(&r), 41.0f);
  EXPECT_EQ(gSeen.safe, 2);
  EXPECT_EQ(gSeen.depth, 3);
  EXPECT_EQ(gOuter.baseAfter, gOuter.baseBefore);
  EXPECT_EQ(gOuter.safeAfter, 1);
  EXPECT_EQ(gOuter.depthAfter, 1);
  EXPECT_EQ(gOuter.argAfter, 4.0f);
  EXPECT_EQ(VM::mvBase, 0);
  EXPECT_EQ(VM::mvCallStackPos, -1);
}

TEST_F(VMTest, AccessorsStayInsideTheStack) {
  VM::SetNumber(500, 1);  // swallowed
  VM::SetNumber(-1, 1);
  EXPECT_EQ(VM::Slot(500)->type, VM::T_NIL);
  VM::ReturnNumber(-1, 1);
  VM::ReturnNumber(VM::STACK_SIZE, 1);
  VM::VarType* top = &VM::maFullStack[VM::STACK_SIZE - 1];
  VM::ReturnNumber(VM::STACK_SIZE - 1, 8);
  EXPECT_EQ(VM::GetNumber(top), 8.0f);
  // Pointer getters answer only for live objects of their type.
  VM::SetNumber(0, 1);
  EXPECT_EQ(VM::GetTable(0), nullptr);
  EXPECT_EQ(VM::GetFunction(0), nullptr);
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::SetTable(0, t);
  EXPECT_EQ(VM::GetTable(0), t);
  EXPECT_TRUE(VM::IsTable(0));
  EXPECT_EQ(VM::GetAsBool(0), 1);
}

TEST_F(VMTest, PackTextAndListing) {
  int words[3];
  // Characters pack from the high byte down and the terminator needs room too: four letters spill
  // into a second word, three fit in one, and twelve would need a fourth word, so that call
  // returns -1.
  EXPECT_EQ(VM::PackText("abcd", words, 3), 2);
  EXPECT_EQ((u32)words[0], 0x61626364u);
  EXPECT_EQ(words[1], 0);
  EXPECT_EQ(VM::PackText("abc", words, 3), 1);
  EXPECT_EQ((u32)words[0], 0x61626300u);
  EXPECT_EQ(VM::PackText("0123456789ab", words, 3), -1);

  // add(a, b): local c = a + b; return c
  const int add[] = {0x00000223, 0x0301000A, 0x00020306, 0x00000323, 0x00000222, 0x00000021};
  char out[512];
  VM::ListCode(add, 6, out, sizeof out);
  EXPECT_STREQ(out,
               "0000  LINE 2\n"
               "0001  ADD 0 1 -> 3\n"
               "0002  MOVE 3 -> 2\n"
               "0003  LINE 3\n"
               "0004  RETURNVALUE 2\n"
               "0005  RETURN\n");
  Code c;
  // The first three instructions take two words each, so NUMBER sits at word 6 with its operand
  // absent, and the listing must stop there rather than read on.
  c.Str(1, "hi").GetGlobal(2, "x").Call(2, 7, 1, -1).Raw(Op24(VMOP_NUMBER, 0));
  VM::VMObject* fn = VM::NewFunction(1, 0, c.w.data(), (int)c.w.size(), 0);
  int n = VM::ListFunction(fn, out, sizeof out);
  char expect[256];
  snprintf(expect, sizeof expect,
           "0000  STRING 1, \"hi\"\n"
           "0002  GETGLOBAL 2, 0x%08X\n"
           "0004  CALL 2(7, 1) -> -1\n"
           "0006  NUMBER <truncated>\n",
           (u32)Crc("x"));
  EXPECT_STREQ(out, expect);
  EXPECT_EQ(n, (int)strlen(expect));
  char tiny[8];
  // The return value is the full length even when the text is cut: 8 bytes hold seven characters
  // and the terminator.
  EXPECT_EQ(VM::ListFunction(fn, tiny, sizeof tiny), n);
  EXPECT_STREQ(tiny, "0000  S");
}

}  // namespace
}  // namespace vmtest
