// Compiled scripts run on the VM with the meaning the statement and
// expression rules give them: loops, switches, evaluation order, calls.
#include "script/vm_local.h"
#include "tests/script/dscriptmgr_fixture.h"

namespace scripttest {
namespace {

// Both tests go through every script twice, once for each setting of gVMRunPrepared, and expect
// the same outcome from both interpreters. A case loads its source, calls f, compares the result
// as text, then unloads the script and collects garbage, so cases do not see each other's
// functions. The globals that the tests change are put back at the end.
class CodegenRun : public ScriptTest {};

struct RunCase {
  const char* what;
  const char* source;  // defines f(), whose result is compared as text
  // Text lets numbers, strings and nil share one column. Whole numbers print bare, fractions with
  // six decimals, and nil as Nil.
  const char* result;
};

// Many cases add a different amount in each branch, so a wrong total tells which branch went
// wrong. In the string case the true comparisons give 1 + 4 + 8 + 16 + 64 + 512 = 605. In the case
// that changes the index, i goes 1, 5, 6, 10 and then 11, which is past the bound after two
// passes. The loop bodies of different lengths add 3, 9 and 24, which makes the 36.
const RunCase kRuns[] = {
    {"FOR 1 to 3 runs three times and leaves the index at 4",
     "function f() local n = 0 for i = 1, 3 do n = n + i end return n .. \",\" .. i end", "6,4"},
    {"FOR 5 to 1 never runs and leaves the index at 5",
     "function f() local n = 0 for i = 5, 1 do n = 1 end return n .. \",\" .. i end", "0,5"},
    {"changing the index changes the iteration",
     "function f() local n = 0 for i = 1, 10 do i = i + 4 n = n + 1 end return n end", "2"},
    {"the bound is evaluated once",
     "function f() local n = 0 local e = 3 for i = 1, e do e = 10 n = n + 1 end return n end", "3"},
    {"FOREACH visits every value",
     "function f() local n = 0 foreach v in {a = 1, b = 2, c = 3} do n = n + v end return n end", "6"},
    {"FOREACH over an empty table never runs and leaves nil",
     "function f() local n = 0 local v = 1 foreach v in {} do n = 1 end if v == nil then return n end return 9 end",
     "0"},
    {"every equal case runs",
     "function f() local n = 0 switch 1 case 1 n = n + 1 end case 2 n = n + 10 end case 1 n = n + 100 end end return n "
     "end",
     "101"},
    {"no matching case runs nothing", "function f() local n = 0 switch 3 case 1 n = 1 end end return n end", "0"},
    {"REPEAT runs once when the condition holds at once",
     "function f() local n = 0 repeat n = n + 1 until true return n end", "1"},
    {"WHILE", "function f() local n = 0 while n < 5 do n = n + 1 end return n end", "5"},
    {"ELSEIF picks the first true branch",
     "function f() local n = 2 if n == 1 then return 10 elseif n == 2 then return 20 elseif n == 2 then return 30 else "
     "return 40 end end",
     "20"},
    {"<= and >=",
     "function f() local n = 0 if 2 <= 2 then n = n + 1 end if 3 <= 2 then n = n + 10 end if 2 >= 3 then n = n + 100 "
     "end "
     "if 3 >= 3 then n = n + 1000 end return n end",
     "1001"},
    {"a variable operand is read after the other operand's code",
     "function g() x = 10 return 1 end function f() x = 1 return x + g() end", "11"},
    {"and/or evaluate both operands",
     "function g() c = c + 1 return true end function f() c = 0 local b = false and g() b = true or g() return c end",
     "2"},
    {"a method call evaluates its object twice",
     "function mk() c = c + 1 return {m = getc} end function getc(self) return c end function f() c = 0 return "
     "mk():m() end",
     "2"},
    {"methods find their object in argument 0",
     "function getv(self) return self.v end function f() local o = {v = 5, get = getv} return o:get() end", "5"},
    {"missing arguments are nil",
     "function g(a, b) return b end function f() if g(1) == nil then return 1 end return 0 end", "1"},
    {"index and field keys agree", "function f() local t = {} t[\"X\"] = 4 t[1] = 2 return t.x + t[1] end", "6"},
    {"recursion",
     "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end function f() return fib(10) end",
     "55"},
    {"concatenation of numbers", "function f() return \"n=\" .. 3 .. \",\" .. 2.5 end", "n=3,2.500000"},
    {"nested call arguments", "function add(a, b) return a + b end function f() return add(1, add(2, add(3, 4))) end",
     "10"},
    {"a const stands for its literal", "const TEN = 10\nfunction f() return TEN * 2 end", "20"},
    {"a FOR whose bound is a local the body changes still tests the first bound",
     "function f() local n = 0 local e = 2 for i = 1, e do e = 0 n = n + 1 end return n .. \",\" .. e end", "2,0"},
    {"nested FOR loops", "function f() local n = 0 for i = 1, 3 do for j = i, 3 do n = n + j end end return n end",
     "14"},
    {"FOR over fractional bounds",
     "function f() local n = 0 for i = 0.5, 2.5 do n = n + i end return n .. \",\" .. i end", "4.500000,3.500000"},
    {"string order and equality, short and past 16 bytes",
     "function f() local n = 0\n"
     "if \"abc\" < \"abd\" then n = n + 1 end if \"abd\" < \"abc\" then n = n + 2 end\n"
     "if \"ab\" < \"abc\" then n = n + 4 end if \"b\" > \"abc\" then n = n + 8 end\n"
     "if \"abc\" == \"abc\" then n = n + 16 end if \"abc\" == \"ab\" then n = n + 32 end\n"
     "local a = \"aaaaaaaaaaaaaaaaaaaa1\" local b = \"aaaaaaaaaaaaaaaaaaaa2\"\n"
     "if a < b then n = n + 64 end if b < a then n = n + 128 end if a == b then n = n + 256 end\n"
     "if a == \"aaaaaaaaaaaaaaaaaaaa1\" then n = n + 512 end\n"
     "return n end",
     "605"},
    {"FOR bodies of every length, from none to past a short jump back",
     "function f() local s = \"\" local n = 0\n"
     "for i = 1, 3 do end s = s .. i\n"
     "for i = 1, 3 do n = n + 1 end s = s .. i\n"
     "for i = 1, 3 do n = n + 1 n = n + 1 n = n + 1 end s = s .. i\n"
     "for i = 1, 3 do n = n + 1 n = n + 1 n = n + 1 n = n + 1 n = n + 1 n = n + 1 n = n + 1 n = n + 1 end\n"
     "return s .. \",\" .. n .. \",\" .. i end",
     "444,36,4"},
    {"a bare RETURN returns nil", "function f() if true then return else return 1 end end", "Nil"},
};

// Both interpreters: the prepared one and the checked one.
TEST_F(CodegenRun, ScriptsRunAsTheRulesSay) {
  for (bool prepared : {true, false}) {
    // Read by the VM when it runs code, so it is set before the calls of this round.
    gVMRunPrepared = prepared;
    for (const RunCase& c : kRuns) {
      // Names the interpreter as well, since the same case appears once in each round.
      SCOPED_TRACE(std::string(c.what) + (prepared ? " (prepared)" : " (checked)"));
      ASSERT_EQ(Load(c.source), 1);
      VM::VarType r = CallWith("f");
      // Taken as text before the unload and the collection below, so that r is not read after
      // them.
      EXPECT_EQ(Text(&r), c.result);
      DScriptMgr::UnloadScript("test/scripts/test.ds", 0);
      // Collected after every case, so that what one script built is not carried into the next.
      VM::CollectGarbage();
    }
  }
  // Leaves the prepared interpreter selected for the tests that follow.
  gVMRunPrepared = true;
  // Checked once after all cases in both rounds; a temporary object left behind by any of them
  // would show here.
  EXPECT_EQ(VM::NumTempObjects(), 0u);
}

// Code that loops for good (a damaged jump turned back) ends: past the
// engine call's budget of jumps back the looping function faults with a
// nil result, the functions under the same call fault as they unwind, and
// the next engine call starts with the whole budget again.
TEST_F(CodegenRun, ALoopThatNeverEndsFaultsPastTheCallsBudget) {
  // The loops differ in what they do on each pass: count, nothing at all, move the index, call a
  // script function or call a native. In the FOR case the body takes i from 1 to 0 and the step
  // brings it back to 1, so the bound 3 is never reached.
  const struct {
    const char* what;
    const char* source;
  } loops[] = {
      {"WHILE true", "function f() local n = 0 while true do n = n + 1 end return n end"},
      {"an empty WHILE", "function f() while 1 == 1 do end return 1 end"},
      {"a FOR whose index never reaches its bound",
       "function f() local n = 0 for i = 1, 3 do i = i - 1 n = n + 1 end return n end"},
      {"a loop in a function called from a loop",
       "function g() while true do end end function f() while true do g() end return 1 end"},
      {"a loop of native calls", "function f() while true do mod(1, 2) end return 1 end"},
  };
  // A small budget lets each endless loop stop quickly. The same number appears in the message
  // checked below, so the two must change together.
  gVMHostJumpBudget = 1000;
  for (bool prepared : {true, false}) {
    gVMRunPrepared = prepared;
    for (const auto& c : loops) {
      SCOPED_TRACE(std::string(c.what) + (prepared ? " (prepared)" : " (checked)"));
      ASSERT_EQ(Load(c.source), 1);
      // Read after the load and just before the call, so only errors from running f are counted.
      const unsigned errors = VM::GetErrorCount();
      VM::VarType r = CallWith("f");
      EXPECT_EQ(Text(&r), "Nil");
      // Holds for the nested case too: g runs out and reports, and f then ends without a second
      // report.
      EXPECT_EQ(VM::GetErrorCount(), errors + 1) << "said once";
      EXPECT_NE(std::string(VM::GetLastError()).find("ran for good: more than 1000 jumps back"), std::string::npos)
          << VM::GetLastError();
      DScriptMgr::UnloadScript("test/scripts/test.ds", 0);
      VM::CollectGarbage();
    }
    // A loop within the budget runs whole, after one that ran out; a
    // native's call costs 16 jumps back.
    ASSERT_EQ(Load("function f() local n = 0 for i = 1, 900 do n = n + 1 end return n end\n"
                   "function h() local n = 0 for i = 1, 100 do n = n + 1 mod(n, 2) end return n end"), 1);
    // Its 900 jumps back fit in 1000 only if the call starts with a full budget, since the last
    // endless loop used up its own.
    VM::VarType r = CallWith("f");
    EXPECT_EQ(Text(&r), "900");
    // Each pass costs 1 jump back and 16 for mod, 17 together. 58 passes come to 986, so the
    // budget runs out in the next one, well before 100.
    r = CallWith("h");
    EXPECT_EQ(Text(&r), "Nil") << "100 jumps back and 100 natives' 1600";
    DScriptMgr::UnloadScript("test/scripts/test.ds", 0);
    VM::CollectGarbage();
  }
  // Both settings are globals that outlive the test, so the normal budget and interpreter are put
  // back.
  gVMHostJumpBudget = VM_HOST_JUMP_BUDGET;
  gVMRunPrepared = true;
}

}  // namespace
}  // namespace scripttest
