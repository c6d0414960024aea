// Compiler limits: a function that passes one is refused with a report and
// nothing of its file is stored; the string-record warning leaves the
// function working.
#include <string>

#include "tests/script/dscriptmgr_fixture.h"

namespace scripttest {
namespace {

// The limit tests build script text in loops, load it through the fixture and check both the load
// result with its report and what the VM can find or run afterwards. LoadCapturing serves where
// the printed output matters, Load where it does not.
class CodegenLimits : public ScriptTest {};

std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

struct LimitCase {
  const char* what;
  // Pasted straight between the header of f and its end, so it must finish with a newline.
  std::string body;  // of function f
  const char* message;
};

TEST_F(CodegenLimits, FunctionsPastALimitAreRefused) {
  std::string manyLocals = " local v0";
  // With v0 to v129 in slots 0 to 129, the temporary for v0 + v1 lands in slot 130.
  for (int i = 1; i < 130; ++i) manyLocals += ", v" + std::to_string(i);
  std::string args = "1";
  for (int i = 1; i < 17; ++i) args += ", 1";
  // Each x = 1 costs five words (LINE, NUMBER and its value, SETGLOBAL and its name), so 3000 of
  // them need 15,000. Each of the 600 additions needs its own temporary.
  const LimitCase cases[] = {
      {"a destination slot past 127", manyLocals + "\n x = v0 + v1\n",
       "uses more stack slots than its code can address"},
      {"17 arguments", " g(" + args + ")\n", "a call needs more than 16 argument slots"},
      {"more than 11,264 words", Repeat(" x = 1\n", 3000), "is longer than 11264 code words"},
      {"more than 512 temporaries in a statement", " x = 1" + Repeat(" + 1", 600) + "\n",
       "a statement needs more than 512 temporaries"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    // ok is valid and comes first, so it would be found below if functions were stored one by one
    // as they compile.
    EXPECT_EQ(LoadCapturing("function ok() return 1 end\nfunction f()\n" + c.body + "end\n", &out), 0);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // Starts at -1 so that the 0 expected below must come from GetLoadError; a limit error carries
    // no source line.
    int line = -1;
    std::string why = DScriptMgr::GetLoadError(&line);
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    EXPECT_NE(why.find("'f'"), std::string::npos) << "names the function: " << why;
    EXPECT_EQ(line, 0);
    EXPECT_EQ(Function("ok"), nullptr) << "nothing of a refused file is stored";
    EXPECT_EQ(Function("f"), nullptr);
  }
}

// The first syntax error is the one kept; a good load clears it.
TEST_F(CodegenLimits, TheFirstSyntaxErrorIsKept) {
  std::string out;
  ASSERT_EQ(LoadCapturing("function f()\n x = 1\n y = )\n z = = 2\nend\n", &out), 0);
  int line = 0;
  EXPECT_EQ(std::string(DScriptMgr::GetLoadError(&line)), "syntax error, unexpected ')'");
  EXPECT_EQ(line, 3);
  ASSERT_EQ(Load("function f() end"), 1);
  EXPECT_EQ(std::string(DScriptMgr::GetLoadError(&line)), "");
}

// At the limits themselves everything still compiles and runs.
TEST_F(CodegenLimits, AtTheLimitsCodeRuns) {
  std::string params = "a0";
  for (int i = 1; i < 16; ++i) params += ", a" + std::to_string(i);
  std::string args = "1";
  for (int i = 1; i < 16; ++i) args += ", " + std::to_string(i + 1);
  std::string sum = "a0";
  for (int i = 1; i < 16; ++i) sum += " + a" + std::to_string(i);
  ASSERT_EQ(Load("function sum16(" + params + ") return " + sum +
                 " end\n"
                 "function f() return sum16(" +
                 args + ") end\n"),
            1);
  // The arguments are 1 to 16, and 16 * 17 / 2 = 136; a lost or swapped-out argument would change
  // the sum.
  VM::VarType r = CallWith("f");
  EXPECT_EQ(VM::GetNumber(&r), 136.0f);
}

TEST_F(CodegenLimits, TooManyStringsWarnsAndStillLoads) {
  std::string body;
  // All 256 strings differ, so sharing equal text cannot lower their number. The last assignment
  // leaves text255 in s.
  for (int i = 0; i < 256; ++i) body += " s = \"text" + std::to_string(i) + "\"\n";
  std::string out;
  ASSERT_EQ(LoadCapturing("function f()\n" + body + "end\n", &out), 1);
  EXPECT_NE(out.find("Warning!!! This function will not be valid becuase it has too many strings!!"),
            std::string::npos);
  CallWith("f");
  EXPECT_EQ(Text(Global("s")), "text255");
}

}  // namespace
}  // namespace scripttest
