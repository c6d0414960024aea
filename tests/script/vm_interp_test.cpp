// The interpreter over hand-assembled code: every opcode, the comparisons,
// truth, jumps, calls, and the faults that must report instead of crashing.

#include <cmath>

#include "script/vm_local.h"
#include "vm_fixture.h"

namespace vmtest {
namespace {

using T = VM::VarType;

// Expected result: type, and either the value word or the text.
struct Expect {
  s16 type;
  u32 word;
  // A non-null text selects comparison by content. The value word of a string is an address, so no
  // fixed number could be expected for it.
  const char* text;
};
Expect Nil() { return {VM::T_NIL, 0, nullptr}; }
Expect Bool(int b) { return {VM::T_BOOLEAN, (u32)b, nullptr}; }
Expect Num(float f) { return {VM::T_NUMBER, VM::FloatWord(f), nullptr}; }
Expect Str(const char* s) { return {VM::T_STRING, 0, s}; }
Expect User(u32 w) { return {VM::T_USERDATA, w, nullptr}; }

struct Case {
  const char* name;
  Code code;
  Expect want;
};

class InterpTest : public VMTest {
 protected:
  // The base SetUp must run first, since the global can only be stored once the VM exists. Every
  // test in this fixture then starts with g equal to 42, whatever an earlier test did to it.
  void SetUp() override {
    VMTest::SetUp();
    T v = Number(42);
    VM::SetVar((unsigned)Crc("g"), &v);
  }
  // The case must also leave the error count unchanged, so this suits only code that runs without
  // a report. For Nil just the type and flags are compared, because the value word carries no
  // meaning there.
  void Check(const Case& c) {
    unsigned errors = VM::GetErrorCount();
    T r = Run(c.code);
    EXPECT_EQ(r.type, c.want.type) << c.name;
    EXPECT_EQ(r.flags, 0) << c.name;
    if (c.want.text) {
      EXPECT_EQ(Text(r), c.want.text) << c.name;
    } else if (c.want.type != VM::T_NIL) {
      EXPECT_EQ(r.value, c.want.word) << c.name;
    }
    EXPECT_EQ(VM::GetErrorCount(), errors) << c.name << ": " << VM::GetLastError();
  }
};

const float kNaN = std::nanf("");

TEST_F(InterpTest, ValuesAndMoves) {
  // Several cases first store a number in the slot under test, so an instruction that wrote
  // nothing would return that number instead of Nil. The last copyglobal case overwrites g with
  // Nil, so cases that read 42 from g have to stand before it.
  const Case cases[] = {
      {"nil", Code().Num(0, 1).Nil(0).RetVal(0), Nil()},
      {"return", Code().Ret(), Nil()},
      {"bool", Code().Bool(0, 1).RetVal(0), Bool(1)},
      {"number", Code().Num(0, 2.5f).RetVal(0), Num(2.5f)},
      {"string 3 chars: 1 text word", Code().Str(0, "abc").RetVal(0), Str("abc")},
      {"string 4 chars: 2 text words", Code().Str(0, "abcd").RetVal(0), Str("abcd")},
      {"empty string", Code().Str(0, "").RetVal(0), Str("")},
      {"userdata", Code().User(0, 0x1234ABCD).RetVal(0), User(0x1234ABCD)},
      {"move", Code().Num(3, 7).Move(3, 1).RetVal(1), Num(7)},
      {"getglobal", Code().GetGlobal(0, "g").RetVal(0), Num(42)},
      {"getglobal missing", Code().Num(0, 1).GetGlobal(0, "nothing").RetVal(0), Nil()},
      {"setglobal", Code().Num(0, 9).SetGlobal(0, "h").GetGlobal(1, "h").RetVal(1), Num(9)},
      {"copyglobal", Code().Raw(VMOP_COPYGLOBAL).Raw(Crc("g")).Raw(Crc("k")).GetGlobal(0, "k").RetVal(0), Num(42)},
      {"copyglobal missing source",
       Code().Raw(VMOP_COPYGLOBAL).Raw(Crc("none")).Raw(Crc("g")).GetGlobal(0, "g").RetVal(0), Nil()},
      {"unknown op is a nop", Code().Num(0, 5).Raw(200).Raw(0x7F).RetVal(0), Num(5)},
      {"line", Code().Raw(Op24(VMOP_LINE, 12)).Num(0, 1).RetVal(0), Num(1)},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(InterpTest, StringTextWordsAreSkipped) {
  // If the text word count were wrong, ip would land inside the text.
  Code three = Code().Str(0, "abc");
  // One opcode word plus one text word. Four characters need a second text word just for the
  // terminating zero, which makes three below.
  EXPECT_EQ(three.Here(), 2);
  Code four = Code().Str(0, "abcd");
  EXPECT_EQ(four.Here(), 3);
  Check({"after 3", Code(three).Num(1, 3).RetVal(1), Num(3)});
  Check({"after 4", Code(four).Num(1, 4).RetVal(1), Num(4)});
}

TEST_F(InterpTest, ArithmeticConcatAndLogic) {
  // Zero and the empty string count as true; Nil and false do not. AND and OR yield a boolean
  // rather than one of their operands, so "or" with an empty string gives true, not the string. In
  // a concatenation a whole number prints without decimals, a fractional one with six, and Nil
  // adds nothing.
  const Case cases[] = {
      {"add", Code().Num(0, 2).Num(1, 3).Bin(VMOP_ADD, 0, 1, 2).RetVal(2), Num(5)},
      {"sub", Code().Num(0, 2).Num(1, 3).Bin(VMOP_SUB, 0, 1, 2).RetVal(2), Num(-1)},
      {"mul", Code().Num(0, 2).Num(1, 3).Bin(VMOP_MUL, 0, 1, 2).RetVal(2), Num(6)},
      {"div", Code().Num(0, 3).Num(1, 2).Bin(VMOP_DIV, 0, 1, 2).RetVal(2), Num(1.5f)},
      {"concat int", Code().Str(0, "n=").Num(1, 3).Bin(VMOP_CONCAT, 0, 1, 2).RetVal(2), Str("n=3")},
      {"concat frac", Code().Str(0, "n=").Num(1, 2.5f).Bin(VMOP_CONCAT, 0, 1, 2).RetVal(2), Str("n=2.500000")},
      {"concat nil", Code().Str(0, "a").Nil(1).Bin(VMOP_CONCAT, 0, 1, 2).RetVal(2), Str("a")},
      {"not nil", Code().Nil(0).Not(0, 1).RetVal(1), Bool(1)},
      {"not zero", Code().Num(0, 0).Not(0, 1).RetVal(1), Bool(0)},
      {"and", Code().Num(0, 0).Bool(1, 1).Bin(VMOP_AND, 0, 1, 2).RetVal(2), Bool(1)},
      {"and false", Code().Nil(0).Bool(1, 1).Bin(VMOP_AND, 0, 1, 2).RetVal(2), Bool(0)},
      {"or", Code().Nil(0).Str(1, "").Bin(VMOP_OR, 0, 1, 2).RetVal(2), Bool(1)},
      {"or false", Code().Nil(0).Bool(1, 0).Bin(VMOP_OR, 0, 1, 2).RetVal(2), Bool(0)},
  };
  for (const Case& c : cases) Check(c);
}

// Compares the values put in slots 0 and 1 by `load`.
Case Compare(const char* name, int op, Code load, int want) {
  // The code is taken by value, so appending the comparison here changes only this copy. The
  // result goes to slot 2, leaving both operands in place.
  return {name, load.Bin(op, 0, 1, 2).RetVal(2), Bool(want)};
}

TEST_F(InterpTest, Comparisons) {
  // Values of different types are unequal without a report, so 1 is not true. Texts compare by
  // content and tables by identity: two empty tables differ, while a moved reference equals its
  // source. Every listed comparison with NaN gives false, which means GT cannot be computed as the
  // negation of LT or EQ.
  const Case cases[] = {
      Compare("1 == true", VMOP_EQ, Code().Num(0, 1).Bool(1, 1), 0),
      Compare("2 == 2", VMOP_EQ, Code().Num(0, 2).Num(1, 2), 1),
      Compare("NaN == NaN", VMOP_EQ, Code().Num(0, kNaN).Num(1, kNaN), 0),
      Compare("nil == nil", VMOP_EQ, Code().Nil(0).Nil(1), 1),
      Compare("same table", VMOP_EQ, Code().NewTable(0).Move(0, 1), 1),
      Compare("two tables", VMOP_EQ, Code().NewTable(0).NewTable(1), 0),
      Compare("equal texts", VMOP_EQ, Code().Str(0, "ab").Str(1, "ab"), 1),
      Compare("case differs", VMOP_EQ, Code().Str(0, "ab").Str(1, "AB"), 0),
      Compare("userdata words", VMOP_EQ, Code().User(0, 5).User(1, 5), 1),
      Compare("ne strings", VMOP_NE, Code().Str(0, "a").Str(1, "b"), 1),
      Compare("ne same", VMOP_NE, Code().Num(0, 1).Num(1, 1), 0),
      Compare("abc < abd", VMOP_LT, Code().Str(0, "abc").Str(1, "abd"), 1),
      Compare("abd > abc", VMOP_GT, Code().Str(0, "abd").Str(1, "abc"), 1),
      Compare("abc > abd", VMOP_GT, Code().Str(0, "abc").Str(1, "abd"), 0),
      Compare("2 < 3", VMOP_LT, Code().Num(0, 2).Num(1, 3), 1),
      Compare("3 > 2", VMOP_GT, Code().Num(0, 3).Num(1, 2), 1),
      Compare("NaN < 1", VMOP_LT, Code().Num(0, kNaN).Num(1, 1), 0),
      Compare("NaN > 1", VMOP_GT, Code().Num(0, kNaN).Num(1, 1), 0),
      Compare("1 < NaN", VMOP_LT, Code().Num(0, 1).Num(1, kNaN), 0),
  };
  for (const Case& c : cases) Check(c);
}

// Texts are compared several bytes a step: every length around the step,
// a difference at every position, prefixes and bytes above 0x7F, as
// literals and as owned copies, on both interpreters, against strcmp.
TEST_F(InterpTest, StringOrderMatchesStrcmp) {
  // The bytes above 0x7F catch a signed comparison: strcmp orders bytes as unsigned, so "\xE9"
  // must sort after "a", although it would be negative as a signed char.
  std::vector<std::string> texts = {"", "a", "\xE9", "a\xE9"};
  const std::string base = "abcdefghijklmnopqrs";
  for (size_t n = 1; n <= base.size(); n++) {
    texts.push_back(base.substr(0, n));
    std::string d = base.substr(0, n);
    // Each length gets a twin that differs only in its last character: for n = 3 the texts are
    // "abc" and "abZ". As 'Z' sorts before every lower-case letter, the twin must come out
    // smaller. Comparing it with longer texts also puts the difference in the middle of a step.
    d[n - 1] = 'Z';
    texts.push_back(d);
  }
  // The flag has to be set before Run, which creates the function as well as calling it.
  for (bool prepared : {true, false}) {
    gVMRunPrepared = prepared;
    for (const std::string& x : texts) {
      for (const std::string& y : texts) {
        const int want = strcmp(x.c_str(), y.c_str());
        for (int op : {VMOP_LT, VMOP_GT, VMOP_EQ}) {
          // x becomes an owned copy (a concatenation); y stays a literal.
          Code c = Code().Str(0, x.c_str()).Str(1, "").Bin(VMOP_CONCAT, 0, 1, 0).Str(1, y.c_str());
          T r = Run(c.Bin(op, 0, 1, 2).RetVal(2));
          const bool expect = op == VMOP_LT ? want < 0 : op == VMOP_GT ? want > 0 : want == 0;
          ASSERT_EQ(r.value, expect ? 1u : 0u)
              << "\"" << x << "\" op " << op << " \"" << y << "\"" << (prepared ? " (prepared)" : " (checked)");
        }
      }
      // Each run creates a new function. With 42 texts and three operators that is 126 functions
      // for one x, so they are collected here before the next x instead of piling up over the
      // whole test.
      VM::CollectGarbage();
    }
  }
  // The loop ends with the flag false, and it is a global, so prepared running is switched back on
  // here.
  gVMRunPrepared = true;
}

// Ordering a text against a number is reported exactly once, yet the result is the boolean false
// and not Nil, and the function goes on to its return.
TEST_F(InterpTest, StringComparedWithNonStringReports) {
  unsigned errors = VM::GetErrorCount();
  T r = Run(Code().Str(0, "a").Num(1, 1).Bin(VMOP_LT, 0, 1, 2).RetVal(2));
  EXPECT_EQ(r.type, VM::T_BOOLEAN);
  EXPECT_EQ(r.value, 0u);
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
}

TEST_F(InterpTest, TruthOfJumps) {
  // Slot 1 := 1 when the jump is taken, 0 otherwise.
  auto jump = [](bool onTrue, Code load) {
    Code c = load;
    c.Num(1, 0);
    int at = c.Here();
    // The jump is one word, the Num after it two and the RetVal one, so the taken branch starts
    // four words after the jump. With a two-word load, the jump sits at 4 and its target is 8.
    c.JumpIf(onTrue, 0, at + 4).Num(1, 0).RetVal(1).Num(1, 1).RetVal(1);
    return c;
  };
  struct J {
    const char* name;
    Code load;
    bool onTrue;
    int taken;
  };
  const J cases[] = {
      {"true on 0", Code().Num(0, 0), true, 1},       {"true on empty", Code().Str(0, ""), true, 1},
      {"true on table", Code().NewTable(0), true, 1}, {"true on nil", Code().Nil(0), true, 0},
      {"false on nil", Code().Nil(0), false, 1},      {"false on false", Code().Bool(0, 0), false, 1},
      {"false on 0", Code().Num(0, 0), false, 0},     {"false on true", Code().Bool(0, 1), false, 0},
  };
  for (const J& j : cases) Check({j.name, jump(j.onTrue, j.load), Num((float)j.taken)});
  // Words 0 and 1 set slot 0 to 1, word 2 is the jump, and words 3 and 4 would set the slot to 2.
  // Target 5 is the return, so the result stays 1 only if the second Num is skipped.
  Check({"jump", Code().Num(0, 1).Jump(5).Num(0, 2).RetVal(0), Num(1)});
}

TEST_F(InterpTest, Tables) {
  // Field names ignore case: the value stored under "x" is read back as "X", and "Name" used as an
  // index is the field "name". A number key is matched by its word, so a userdata holding the bits
  // of 1.0 finds the entry stored under the number 1.
  const Case cases[] = {
      {"field", Code().NewTable(0).Num(1, 3).SetField(0, "x", 1).GetField(0, "X", 2).RetVal(2), Num(3)},
      {"missing field", Code().NewTable(0).Num(2, 1).GetField(0, "x", 2).RetVal(2), Nil()},
      {"index by number",
       Code()
           .NewTable(0)
           .Num(1, 1)
           .Str(2, "v")
           .Bin(VMOP_SETINDEX, 0, 1, 2)
           .User(3, 0x3F800000)
           .Bin(VMOP_GETINDEX, 0, 3, 4)
           .RetVal(4),
       Str("v")},
      {"index by string is the field",
       Code().NewTable(0).Str(1, "Name").Num(2, 8).Bin(VMOP_SETINDEX, 0, 1, 2).GetField(0, "name", 3).RetVal(3),
       Num(8)},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(InterpTest, ForeachVisitsEveryValue) {
  // t = {1, 2, 4} under keys 1..3; sum its values.
  Code c;
  c.NewTable(0);
  // The values are distinct powers of two, so leaving one out gives 6, 5 or 3 instead of 7. The
  // order of the visit does not matter to a sum.
  for (int k = 1; k <= 3; k++) c.Num(1, (float)k).Num(2, (float)(1 << (k - 1))).Bin(VMOP_SETINDEX, 0, 1, 2);
  c.Num(5, 0);
  // FOREACH takes the table from slot 0, leaves its iterator in slot 3 and puts the first value in
  // slot 4. The iterator is Nil once nothing is left, so the loop tests slot 3 before it uses slot
  // 4.
  c.Bin(VMOP_FOREACH, 3, 0, 4);
  int loop = c.Here();
  // The exit lies four words on: the test, the addition, NEXT and the jump back are one word each,
  // and the return follows them.
  c.JumpIf(false, 3, loop + 4);
  c.Bin(VMOP_ADD, 5, 4, 5);
  c.Raw(Op16(VMOP_NEXT, 3, 4));
  c.Jump(loop);
  c.RetVal(5);
  Check({"sum", c, Num(7)});
  // Slot 4 holds 1 beforehand, so the Nil shows that FOREACH clears the value slot even when there
  // is nothing to visit.
  Check({"empty table", Code().NewTable(0).Num(4, 1).Bin(VMOP_FOREACH, 3, 0, 4).RetVal(4), Nil()});
}

TEST_F(InterpTest, ScriptCallsPassArgumentsAndNilTheMissingOnes) {
  // add3(a, b, c) returns a + b, or c when c is not nil.
  Code add3;
  // The jump at word 0 goes to word 3, which returns c. Otherwise word 1 adds into slot 3, the
  // first slot above the three parameters, and word 2 returns it.
  add3.JumpIf(true, 2, 3).Bin(VMOP_ADD, 0, 1, 3).RetVal(3).RetVal(2);
  Define("add3", add3, 3);
  // Stale value in the callee's third slot must not show through.
  Code caller;
  caller.Num(12, 99);  // callee frame at 10: slot 12 is its c
  // The arguments are placed directly in the callee's frame: caller slots 10 and 11 become its
  // slots 0 and 1. Only two are passed, so slot 12 must be set to Nil; if the stale 99 stayed
  // there, add3 would return 99 instead of 7.
  caller.GetGlobal(0, "add3").Num(10, 2).Num(11, 5).Call(0, 10, 2, 1).RetVal(1);
  Check({"two of three", caller, Num(7)});
  Code three;
  three.GetGlobal(0, "add3").Num(10, 2).Num(11, 5).Num(12, 1).Call(0, 10, 3, 1).RetVal(1);
  Check({"three", three, Num(1)});
}

TEST_F(InterpTest, ResultSlotMinusOneWritesNothing) {
  VM::VMObject* fn = VM::NewFunction(1, 0, Code().Num(0, 1).RetVal(0).w.data(), 2, 0);
  VM::SetNumber(&VM::maFullStack[0], 5);
  VM::Call(fn, 1, 0, -1);
  EXPECT_EQ(VM::GetNumber(&VM::maFullStack[0]), 5.0f);
}

// A bad value reports, yields Nil and execution goes on; a fault in the
// code reports and ends the function with Nil. Nothing outside the stack is
// touched.
TEST_F(InterpTest, ErrorsReportAndReturnNil) {
  struct E {
    const char* name;
    Code code;
    Expect want;
  };
  // In the "goes on" cases slot 1 holds 4 before the failing store, so getting 4 back shows that
  // execution continued. Faults in the code itself, such as a wild jump, a missing operand word or
  // text without a zero byte, end the function and leave Nil in place of the value Run put in slot
  // 0.
  const E cases[] = {
      {"getfield on nil", Code().Nil(0).Num(1, 1).GetField(0, "x", 1).RetVal(1), Nil()},
      {"getindex on number", Code().Num(0, 1).Num(1, 1).Bin(VMOP_GETINDEX, 0, 1, 1).RetVal(1), Nil()},
      {"setfield on nil goes on", Code().Nil(0).Num(1, 4).SetField(0, "x", 1).RetVal(1), Num(4)},
      {"setindex on userdata goes on", Code().User(0, 0x1000).Num(1, 4).Bin(VMOP_SETINDEX, 0, 1, 1).RetVal(1), Num(4)},
      {"foreach on nil", Code().Nil(0).Num(3, 1).Bin(VMOP_FOREACH, 3, 0, 4).RetVal(3), Nil()},
      {"next on number", Code().Num(3, 1).Raw(Op16(VMOP_NEXT, 3, 4)).RetVal(4), Nil()},
      {"call a number", Code().Num(0, 1).Num(1, 2).Call(0, 5, 0, 1).RetVal(1), Nil()},
      {"call undefined global", Code().GetGlobal(0, "nope").Num(1, 2).Call(0, 5, 0, 1).RetVal(1), Nil()},
      {"slot past the stack", Code().Num(1000, 1).RetVal(0), Nil()},
      {"destination -1", Code().Num(0, 1).Bin(VMOP_ADD, 0, 0, -1).RetVal(0), Nil()},
      {"jump past the end", Code().Jump(50), Nil()},
      {"negative jump", Code().Jump(-3), Nil()},
      {"no return", Code().Num(0, 1), Nil()},
      {"unterminated text", Code().Raw(Op24(VMOP_STRING, 0)).Raw(0x61626364), Nil()},
      {"operand word missing", Code().Raw(Op24(VMOP_NUMBER, 0)), Nil()},
  };
  for (const E& e : cases) {
    unsigned errors = VM::GetErrorCount();
    T r = Run(e.code);
    EXPECT_EQ(r.type, e.want.type) << e.name;
    if (e.want.type == VM::T_NUMBER) {
      EXPECT_EQ(r.value, e.want.word) << e.name;
    }
    // The check is for at least one report, not an exact count, so a case may report more than
    // once.
    EXPECT_GT(VM::GetErrorCount(), errors) << e.name;
    // Base 0 and call stack position -1 are the idle state. Finding them again after a failure
    // shows that the faulty function's frame was removed, so the next case starts from the same
    // state.
    EXPECT_EQ(VM::mvBase, 0) << e.name;
    EXPECT_EQ(VM::mvCallStackPos, -1) << e.name;
  }
}

TEST_F(InterpTest, DeepRecursionIsRefused) {
  // f() calls f() forever; each refused call yields Nil and unwinds.
  Code f;
  // After the call, slot 1 is overwritten with 1 and returned. If the refused call also ended its
  // caller, Nil would travel up through every level; instead each level returns 1 and the
  // outermost result is a number.
  f.GetGlobal(0, "f").Call(0, 2, 0, 1).Num(1, 1).RetVal(1);
  Define("f", f);
  Code g;
  g.GetGlobal(0, "f").Call(0, 2, 0, 1).RetVal(1);
  unsigned errors = VM::GetErrorCount();
  T r = Run(g);
  EXPECT_EQ(r.type, VM::T_NUMBER);
  EXPECT_GT(VM::GetErrorCount(), errors);
  // Frames lie only two slots apart, so the limit on call depth is reached before the value stack
  // is full. The text of the report tells the two limits apart.
  EXPECT_NE(std::string(VM::GetLastError()).find("deeper"), std::string::npos);
  EXPECT_EQ(VM::mvBase, 0);
}

TEST_F(InterpTest, StackOverflowIsRefused) {
  // Each call places the next frame 200 slots up: the second cannot fit.
  Code f;
  f.GetGlobal(0, "f").Call(0, 200, 0, 1).Num(1, 1).RetVal(1);
  Define("f", f);
  unsigned errors = VM::GetErrorCount();
  // Run's frame starts at slot 1, so the frames of f would start at 101, 301 and 501. The refused
  // call gives its caller Nil, the caller then returns 1, and the final result is a number.
  T r = Run(Code().GetGlobal(0, "f").Call(0, 100, 0, 1).RetVal(1));
  EXPECT_EQ(r.type, VM::T_NUMBER);
  EXPECT_NE(std::string(VM::GetLastError()).find("stack overflow"), std::string::npos);
  EXPECT_GT(VM::GetErrorCount(), errors);
  // Parameters that would not fit are refused too.
  VM::VMObject* many = VM::NewFunction(2, 50, Code().Ret().w.data(), 1, 0);
  VM::Call(many, 350, 0, -1);
  EXPECT_NE(std::string(VM::GetLastError()).find("stack overflow"), std::string::npos);
}

TEST_F(InterpTest, CallByNameOfMissingGlobalReports) {
  // A number is left in the result slot, so the Nil found afterwards must have been written by the
  // failed call.
  VM::SetNumber(&VM::maFullStack[0], 1);
  unsigned errors = VM::GetErrorCount();
  VM::Call((unsigned)Crc("missing"), 1, 0, 0);
  EXPECT_EQ(VM::maFullStack[0].type, VM::T_NIL);
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
}

}  // namespace
}  // namespace vmtest

namespace vmtest {
namespace {

// The sum runs over the arguments actually passed, so random calls with any argument count can use
// this native. With none it returns 0.
void AddArgs(int nArgs, int result) {
  float sum = 0;
  for (int i = 0; i < nArgs; i++) sum += VM::GetNumber(i);
  VM::ReturnNumber(result, sum);
}

// Random code (forward jumps only, so every run ends) must never fault or
// touch memory outside the VM: the sanitizers watch each run. The code runs
// from the global "running", and its global instructions often name that
// global, so a run may drop its own function or call itself.
TEST_F(InterpTest, RandomCodeIsContained) {
  // The native is stored under the plain key 7 instead of a name's checksum. The random operand
  // words below are often 7, so generated code has a fair chance of fetching it and calling it.
  VM::SetVarFunction(7, VM::NewFunction(7, -1, AddArgs, nullptr));
  u32 state = 12345;
  auto rnd = [&state](u32 n) {
    // A fixed seed makes the sequence repeat on every run, so a failing run number can be
    // reproduced. The low eight bits are dropped because the low bits of such a generator repeat
    // after very few steps. n must not be zero.
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  // Most slots fall in 0 to 11, so instructions often work on each other's values. About one in
  // thirty picks from the full 0 to 255.
  auto slot = [&rnd]() { return rnd(30) == 0 ? rnd(256) : rnd(12); };
  for (int run = 0; run < 3000; run++) {
    Code c;
    int n = 1 + (int)rnd(30);
    for (int i = 0; i < n; i++) {
      int ip = c.Here();
      u32 op = rnd(40);
      u32 w = op | slot() << 8 | slot() << 16 | slot() << 24;  // A, B, C
      switch (op) {
        // The target lies one to six words after the opcode word. Since operand words count too,
        // it can fall on one of them, or past the end of the code.
        case VMOP_JUMP: w = op | (u32)(ip + 1 + rnd(6)) << 8; break;
        case VMOP_JUMPIFTRUE:
        case VMOP_JUMPIFFALSE: w = op | slot() << 8 | (u32)(ip + 1 + rnd(6)) << 16; break;
        case VMOP_NIL:
        case VMOP_NUMBER:
        case VMOP_STRING:
        case VMOP_USERDATA:
        case VMOP_GETGLOBAL:
        case VMOP_SETGLOBAL:
        case VMOP_NEWTABLE:
        case VMOP_RETURNVALUE:
        case VMOP_LINE:
          // One time in twenty the operand uses the full 24 bits, far beyond any real slot, to
          // exercise the range checks.
          w = op | (rnd(20) == 0 ? rnd(1u << 24) : slot()) << 8;  // A24
          break;
        case VMOP_BOOL:
        case VMOP_MOVE:
        case VMOP_NOT:
        case VMOP_GETFIELD:
        case VMOP_SETFIELD:
        case VMOP_NEXT:
          w = op | slot() << 8 | (rnd(20) == 0 ? rnd(1u << 16) : slot()) << 16;  // A, B16
          break;
        default: break;
      }
      c.Raw((int)w);
      if (op == VMOP_CALL) c.Raw(rnd(3) == 0 ? -1 : (int)slot());
      if ((op == VMOP_SETGLOBAL || op == VMOP_GETGLOBAL) && rnd(2)) c.Raw(Crc("running"));
      // Up to two loose words follow each instruction. They act as operands where the instruction
      // takes some and are executed as instructions where it does not. A word is 7 one time in
      // four; other choices are text without a zero byte and the raw generator state.
      u32 extra = rnd(3);
      for (u32 k = 0; k < extra; k++) {
        u32 x = rnd(4) == 0 ? 7 : rnd(4) == 0 ? 0x61626364u : rnd(4) == 0 ? 0x40000000u + rnd(1u << 20) : state;
        c.Raw((int)x);
      }
    }
    // Half of the programs get a final return; the others may run off the end, which has to be
    // handled as an error.
    if (rnd(2)) c.RetVal((int)slot());
    VM::maFullStack[0] = VM::VarType{VM::T_USERDATA, 0, 0xDEADBEEF};
    VM::Call(Define("running", c), 1, 0, 0);
    char text[VM::TEXT_SIZE];
    VM::Var2String(&VM::maFullStack[0], text, sizeof text);  // a returned literal stays readable
    ASSERT_EQ(VM::mvBase, 0);
    ASSERT_EQ(VM::mvCallStackPos, -1);
    // Each Define replaces the global "running", so earlier functions lose that reference.
    // Collecting every hundred runs reclaims them and also exercises the collector on whatever the
    // random code left behind.
    if (run % 100 == 0) VM::CollectGarbage();
  }
  VM::CollectGarbage();
}

}  // namespace
}  // namespace vmtest

namespace vmtest {
namespace {

// What a run leaves: the result, the frame's first slots, the running line
// seen by a native, and the reports.
struct Outcome {
  std::vector<std::string> slots;
  unsigned errors;
  std::string lastError;
  bool operator==(const Outcome& o) const { return slots == o.slots && errors == o.errors && lastError == o.lastError; }
};

// The value -2 means the native was not called and -1 that it had no caller, so neither can be
// confused with a line number.
int gSeenLine = -2;
void SeeLine(int, int result) {
  // The current call stack entry belongs to this native, so the script's line is in the entry
  // below it. At position 0 there is no such entry.
  gSeenLine = VM::mvCallStackPos > 0 ? VM::maCallStack[VM::mvCallStackPos - 1].line : -1;
  VM::ReturnNumber(result, (float)gSeenLine);
}

// Tables and strings are held by address, which differs between two runs of the same code. Strings
// are therefore described by their text and tables only by their type. Numbers keep their raw
// word, so even a difference in the last bit shows.
std::string Describe(const VM::VarType& v) {
  char buf[VM::TEXT_SIZE];
  if (v.type == VM::T_STRING) {
    const char* t = VM::Var2String(&v, buf, sizeof buf);
    return std::string("s:") + (t ? t : "?");
  }
  if (v.type == VM::T_NIL) return "nil";
  if (v.type == VM::T_TABLE) return "table";
  return std::to_string(v.type) + ":" + std::to_string(v.value);
}

// Decoded once and run without per-instruction checks, compiled-style code
// must do exactly what the checked interpreter does: the same writes to
// every slot (the temporaries of fused runs included), the same line for a
// native, the same reports, also when a jump lands inside a fused run.
TEST_F(InterpTest, PreparedRunsMatchCheckedRuns) {
  VM::SetVarFunction((unsigned)Crc("seeline"), VM::NewFunction((unsigned)Crc("seeline"), -1, SeeLine, nullptr));
  u32 state = 777;
  auto rnd = [&state](u32 n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  const int kOps[] = {VMOP_ADD, VMOP_SUB, VMOP_MUL, VMOP_DIV};
  const int kCmp[] = {VMOP_EQ, VMOP_NE, VMOP_LT, VMOP_GT};
  int prepared = 0;
  for (int run = 0; run < 400; run++) {
    // Blocks of the shapes the compiler emits, with forward jumps to any
    // instruction start (inside fused runs too).
    Code c;
    std::vector<int> starts;
    std::vector<std::pair<int, int>> fixups;  // word to patch, target block
    int blocks = 3 + (int)rnd(10);
    std::vector<int> blockStart(blocks + 1);
    for (int b = 0; b < blocks; b++) {
      blockStart[b] = c.Here();
      // Ordinary blocks draw from slots 0 to 7. That keeps them clear of slot 8 with the native,
      // slots 10 and 11 with addresses, and the loop slots 12 to 15.
      auto s = [&rnd]() { return (int)rnd(8); };
      auto mark = [&]() { starts.push_back(c.Here()); };
      switch (rnd(10)) {
        case 0:
          mark();
          c.Num(s(), (float)rnd(5));
          mark();
          c.Bin(kOps[rnd(4)], s(), s(), s());
          mark();
          c.Move(s(), s());
          if (rnd(2)) {
            mark();
            c.Raw(Op24(VMOP_LINE, 300 + b));
          }
          break;
        case 1: {
          // The arithmetic result goes through temporary t into the move. Later code may still
          // read t, so a fused version has to write it as well as the final slot.
          int t = s();
          mark();
          c.Num(s(), (float)rnd(3));
          mark();
          c.Bin(kOps[rnd(4)], s(), s(), t);
          mark();
          c.Move(t, s());
          if (rnd(2)) {
            mark();
            c.Raw(Op24(VMOP_LINE, 400 + b));
          }
          break;
        }
        case 2: {
          int t = s();
          mark();
          c.Bin(kCmp[rnd(4)], s(), s(), t);
          mark();
          // The distance added is at least 1, so the target is a later block, or index `blocks`,
          // which is the final return. In the last block b + 1 is the only choice. The jump is
          // emitted with target 0 and patched once all positions are known.
          fixups.push_back({c.Here(), b + 1 + (int)rnd((u32)(blocks - b))});
          c.JumpIf(rnd(2) != 0, rnd(4) ? t : s(), 0);
          mark();
          c.Raw(Op24(VMOP_LINE, 100 + b));
          break;
        }
        case 3: {
          // k and i may be the same slot. The constant then replaces the old value before the
          // addition, giving 1 + 1 = 2 rather than the old value plus one.
          int k = s(), i = s();
          mark();
          c.Num(k, 1);
          mark();
          c.Bin(VMOP_ADD, i, k, i);
          mark();
          fixups.push_back({c.Here(), b + 1 + (int)rnd((u32)(blocks - b))});
          c.Jump(0);
          break;
        }
        // Strings and tables keep to slots 10 and 11: their words are addresses,
        // which differ from run to run.
        case 4:
          mark();
          c.Str(11, rnd(2) ? "abc" : "abd");
          mark();
          c.Raw(Op24(VMOP_LINE, 200 + b));
          break;
        case 5:
          mark();
          c.Bin(VMOP_CONCAT, rnd(2) ? 11 : s(), s(), 11);
          break;
        case 6:
          mark();
          c.GetGlobal(8, "seeline");
          mark();
          c.Call(8, 9, 0, s());
          break;
        case 7: {
          const int t = 10;
          mark();
          c.NewTable(t);
          mark();
          c.SetField(t, "x", s());
          mark();
          c.GetField(t, "x", s());
          break;
        }
        case 9: {
          // A counted loop in slots 12-15, as FOR compiles (back to its test
          // from the step) or as WHILE does (a plain jump back to a compare);
          // its body's length varies, so the jump back does too.
          const bool forShape = rnd(2) != 0;
          // Slot 12 counts from 0 and slot 13 holds a limit of 0 to 3. With limit 2 the FOR shape
          // runs for 0, 1 and 2, the WHILE shape for 0 and 1. None of these instructions is
          // entered in starts, so jumps from other blocks reach the loop only at its first word
          // and pass through this setup.
          c.Num(12, 0).Num(13, (float)rnd(4));
          const int test = c.Here();
          c.Bin(forShape ? VMOP_GT : VMOP_LT, 12, 13, 14);
          const int exitJump = c.Here();
          c.JumpIf(forShape, 14, 0);
          if (rnd(2)) c.Raw(Op24(VMOP_LINE, 500 + b));
          // Zero to six pairs of three words each vary the length of the jump back. s() cannot
          // return a loop slot, so the body leaves counter and limit alone and the loop is sure to
          // end.
          for (int n = (int)rnd(7); n > 0; n--) c.Num(s(), (float)n).Bin(kOps[rnd(4)], s(), s(), s());
          if (rnd(2)) c.Move(s(), s());
          if (rnd(2)) c.GetGlobal(8, "seeline").Call(8, 9, 0, s());  // sees the line the test fell onto
          if (forShape) {
            c.Num(15, 1).Bin(VMOP_ADD, 12, 15, 12).Jump(test);
          } else {
            c.Num(15, 1).Bin(VMOP_ADD, 12, 15, 12);
            if (rnd(2)) c.Raw(Op24(VMOP_LINE, 700 + b));
            c.Jump(test);
          }
          // The exit is known only now that the whole loop has been emitted. It lands on the LINE
          // instruction below, just past the jump back.
          c.w[exitJump] = Op16(forShape ? VMOP_JUMPIFTRUE : VMOP_JUMPIFFALSE, 14, c.Here());
          c.Raw(Op24(VMOP_LINE, 600 + b));
          break;
        }
        default:
          mark();
          c.Bool(s(), (int)rnd(2));
          mark();
          c.Not(s(), s());
          break;
      }
    }
    // This extra entry marks the final return, so a jump out of the last block has a place to
    // land.
    blockStart[blocks] = c.Here();
    c.RetVal((int)rnd(8));
    for (auto [word, block] : fixups) {
      // Land on a block start, or anywhere later among the instruction starts.
      int target = blockStart[block];
      // One jump in three is moved to a random instruction start at or after the chosen block. It
      // still goes forward, but may now land in the middle of a group.
      if (rnd(3) == 0) {
        std::vector<int> later;
        for (int st : starts)
          if (st >= target) later.push_back(st);
        if (!later.empty()) target = later[rnd((u32)later.size())];
      }
      u32 w = (u32)c.w[word];
      // JUMP has a 24-bit target and is rebuilt whole. The conditional jumps keep their low 16
      // bits, the opcode and the tested slot, and only the upper half is replaced.
      c.w[word] = (w & 0xFF) == VMOP_JUMP ? Op24(VMOP_JUMP, target) : (int)((w & 0xFFFF) | (u32)target << 16);
    }

    Outcome out[2];
    for (int mode = 0; mode < 2; mode++) {
      gVMRunPrepared = mode == 0;
      // Both modes start from the same numbers, 0 to 23. Code that reads a slot before writing it
      // then sees equal values in each, and an unwritten slot still shows its own index.
      for (int i = 0; i < 24; i++) VM::maFullStack[i] = Number((float)i);
      unsigned errors = VM::GetErrorCount();
      // The mode flag must be set before this line: whether a function is prepared is settled when
      // it is created, as the next check reads the result before any call. Each mode therefore
      // gets a function of its own.
      VM::VMObject* fn = VM::NewFunction(1, 0, c.w.data(), (int)c.w.size(), 0);
      if (mode == 0 && VM::GetFunctionRec(fn)->prepared) prepared++;
      VM::Call(fn, 1, 0, 0);
      // Entry 0 is the returned value; entries 1 to 13 are the code's slots 0 to 12, as its frame
      // starts at stack slot 1.
      for (int i = 0; i < 14; i++) out[mode].slots.push_back(Describe(VM::maFullStack[i]));
      out[mode].slots.push_back("line " + std::to_string(gSeenLine));
      out[mode].slots.push_back("last line " + std::to_string(VM::maCallStack[0].line));
      out[mode].errors = VM::GetErrorCount() - errors;
      // The last error text can date from an earlier run, so it is compared only when this run
      // reported something.
      out[mode].lastError = out[mode].errors ? VM::GetLastError() : "";
      // Without this reset the second mode could appear to have called the native when it had
      // merely inherited the first mode's line.
      gSeenLine = -2;
      VM::CollectGarbage();
    }
    gVMRunPrepared = true;
    auto show = [](const Outcome& o) {
      std::string t;
      for (const std::string& x : o.slots) t += x + " ";
      return t + "errors " + std::to_string(o.errors) + " " + o.lastError;
    };
    static char listing[8192];
    VM::ListCode(c.w.data(), (int)c.w.size(), listing, sizeof listing);
    ASSERT_TRUE(out[0] == out[1]) << listing << "run " << run << "\nprepared " << show(out[0]) << "\nchecked  "
                                  << show(out[1]);
  }
  // Each run counts once, in prepared mode only. Without this check, functions that were refused
  // preparation would run checked both times and the comparison would prove nothing.
  EXPECT_EQ(prepared, 400) << "compiled-style code is always prepared";
}

}  // namespace
}  // namespace vmtest
