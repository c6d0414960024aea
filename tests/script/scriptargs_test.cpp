// The argument reader: the float-to-int rule as a table, counted and typed
// reads with one report, and the VM's nil fill up to a native's declared
// count.

#include <cmath>
#include <limits>

#include "script/scriptargs.h"
#include "vm_fixture.h"

namespace vmtest {
namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ScriptArgsConvert, FloatToIntTable) {
  struct Row {
    float f;
    bool intOk;
    int asInt;  // when intOk
    int trunc;  // the saturating form
    bool unsignedOk;
    u32 asUnsigned;
  };
  const Row rows[] = {
      {0.0f, true, 0, 0, true, 0u},
      {-0.0f, true, 0, 0, true, 0u},
      {0.5f, true, 0, 0, true, 0u},
      {-0.5f, true, 0, 0, true, 0u},
      {1.9f, true, 1, 1, true, 1u},
      {-1.9f, true, -1, -1, false, 0u},
      {-1.0f, true, -1, -1, false, 0u},
      {2147483520.0f, true, 2147483520, 2147483520, true, 2147483520u},  // largest float below 2^31
      {2147483648.0f, false, 0, INT_MAX, true, 2147483648u},             // 2^31
      {-2147483648.0f, true, INT_MIN, INT_MIN, false, 0u},               // -2^31
      {-2147483904.0f, false, 0, INT_MIN, false, 0u},                    // next float below -2^31
      {4294967040.0f, false, 0, INT_MAX, true, 4294967040u},             // largest float below 2^32
      {4294967296.0f, false, 0, INT_MAX, false, 0u},                     // 2^32
      {1e10f, false, 0, INT_MAX, false, 0u},
      {-1e12f, false, 0, INT_MIN, false, 0u},
      {kInf, false, 0, INT_MAX, false, 0u},
      {-kInf, false, 0, INT_MIN, false, 0u},
      {kNaN, false, 0, 0, false, 0u},
      {-kNaN, false, 0, 0, false, 0u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "f = " << row.f);
    int n = 12345;
    EXPECT_EQ(ScriptArgs_ToInt(row.f, &n), row.intOk);
    EXPECT_EQ(n, row.intOk ? row.asInt : 12345);  // untouched when refused
    EXPECT_EQ(ScriptArgs_Trunc(row.f), row.trunc);
    u32 u = 777u;
    EXPECT_EQ(ScriptArgs_ToUnsigned(row.f, &u), row.unsignedOk);
    EXPECT_EQ(u, row.unsignedOk ? row.asUnsigned : 777u);
  }
}

TEST(ScriptArgsConvert, SaturatingUnsignedTable) {
  const struct {
    float f;
    u32 u;
  } rows[] = {{kNaN, 0u},           {-1.0f, 0u},           {-kInf, 0u},        {0.5f, 0u},
              {7.9f, 7u},           {4294967040.0f, 4294967040u},             {4294967296.0f, UINT_MAX},
              {1e10f, UINT_MAX},    {kInf, UINT_MAX}};
  for (const auto& row : rows) EXPECT_EQ(ScriptArgs_TruncUnsigned(row.f), row.u) << row.f;
}

class ScriptArgsTest : public VMTest {
 protected:
  // Lays values into the current frame's first slots (the test's frame is 0).
  void Lay(std::initializer_list<VM::VarType> values) {
    int i = 0;
    for (const VM::VarType& v : values) *VM::Slot(i++) = v;
  }
  static VM::VarType Nil() { return VM::VarType{VM::T_NIL, 0, 0}; }
  static VM::VarType User(u32 w) { return VM::VarType{VM::T_USERDATA, 0, w}; }
};

TEST_F(ScriptArgsTest, ChecksRefuseOnceAndReadZeroAfter) {
  VM::VMObject* s = VM::NewString("text");
  VM::VarType str;
  VM::SetString(&str, s);
  Lay({User(1), Number(3.7f), str, Number(kNaN), Number(1e10f)});

  struct Case {
    const char* name;
    int nArgs;
    int (*read)(ScriptArgs&);  // the read under test; the value it gives
    bool ok;
    int value;
    const char* report;  // part of the one report, or null for none
  };
  const Case cases[] = {
      {"int", 5, [](ScriptArgs& a) { return a.CheckInt(1); }, true, 3, nullptr},
      {"int of a string", 5, [](ScriptArgs& a) { return a.CheckInt(2); }, false, 0, "argument 2 is a String, not a Number"},
      {"int of NaN", 5, [](ScriptArgs& a) { return a.CheckInt(3); }, false, 0, "argument 3 (nan) is not in the int range"},
      {"int of 1e10", 5, [](ScriptArgs& a) { return a.CheckInt(4); }, false, 0, "(1e+10) is not in the int range"},
      {"int missing", 1, [](ScriptArgs& a) { return a.CheckInt(1); }, false, 0, "argument 1 is missing"},
      {"opt int missing", 1, [](ScriptArgs& a) { return a.OptInt(1, 9); }, true, 9, nullptr},
      {"opt int given", 5, [](ScriptArgs& a) { return a.OptInt(1, 9); }, true, 3, nullptr},
      {"int in range", 5, [](ScriptArgs& a) { return a.CheckIntIn(1, 0, 3); }, true, 3, nullptr},
      {"int out of range", 5, [](ScriptArgs& a) { return a.CheckIntIn(1, 0, 2); }, false, 0, "(3) is outside 0..2"},
      {"unsigned", 5, [](ScriptArgs& a) { return (int)a.CheckUnsigned(1); }, true, 3, nullptr},
      {"word of userdata", 5, [](ScriptArgs& a) { return (int)a.CheckWord(0); }, true, 1, nullptr},
      {"word missing", 2, [](ScriptArgs& a) { return (int)a.CheckWord(3); }, false, 0, "argument 3 is missing"},
      {"string", 5, [](ScriptArgs& a) { return (int)strlen(a.CheckString(2)); }, true, 4, nullptr},
      {"string of a number", 5, [](ScriptArgs& a) { return (int)strlen(a.CheckString(1)); }, false, 0,
       "argument 1 is a Number, not a String"},
      {"need", 2, [](ScriptArgs& a) { return (int)a.Need(3); }, false, 0, "2 arguments given, 3 needed"},
      {"function of a number", 5, [](ScriptArgs& a) { return a.CheckFunction(1) ? 1 : 0; }, false, 0,
       "argument 1 is a Number, not a Function"},
      {"opt function missing", 1, [](ScriptArgs& a) { return a.OptFunction(1) ? 1 : 0; }, true, 0, nullptr},
      {"after a refusal", 5,
       [](ScriptArgs& a) {
         a.CheckInt(3);
         return a.CheckInt(1);  // reads zero, no second report
       },
       false, 0, "argument 3 (nan)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned errors = VM::GetErrorCount();
    ScriptArgs a(c.nArgs, "Test::DNative");
    EXPECT_EQ(c.read(a), c.value);
    EXPECT_EQ(a.Ok(), c.ok);
    EXPECT_EQ(VM::GetErrorCount() - errors, c.report ? 1u : 0u);
    if (c.report) {
      EXPECT_NE(strstr(VM::GetLastError(), c.report), nullptr) << VM::GetLastError();
      EXPECT_NE(strstr(VM::GetLastError(), "*** Test::DNative - Error, "), nullptr) << VM::GetLastError();
    }
  }
}

TEST_F(ScriptArgsTest, SlotsPastTheCountReadAsNil) {
  Lay({User(1), Number(5.0f), User(0xCAFE)});
  ScriptArgs a(2, "Test::DNative");
  EXPECT_FALSE(a.Has(2));  // slot 2 holds userdata, but it was not passed
  EXPECT_TRUE(VM::IsNil(a.Arg(2)));
  EXPECT_EQ(a.OptWord(2, 7u), 7u);
  EXPECT_TRUE(a.Ok());
}

// The native sees the slots from its passed count up to its declared count
// as nil with a zero value word, whatever an earlier call left there.
VM::VarType gSeenSlots[4];
int gSeenSafe;
void Keep(int, int) {
  for (int i = 0; i < 4; i++) gSeenSlots[i] = *VM::Slot(i);
  gSeenSafe = VM::GetSafeStackIndex();
}

TEST_F(ScriptArgsTest, VMFillsDeclaredSlotsWithNil) {
  VM::SetVarFunction((unsigned)Crc("keep"), VM::NewFunction((unsigned)Crc("keep"), 4, Keep, nullptr));
  VM::SetVarFunction((unsigned)Crc("keepany"), VM::NewFunction((unsigned)Crc("keepany"), -1, Keep, nullptr));
  // A first call leaves userdata and a number in the frame's slots 1..3.
  Code c;
  c.GetGlobal(0, "keep").User(10, 0xABCD).User(11, 0x1234).Num(12, 42.0f).User(13, 0x5678).Call(0, 10, 4, 5);
  // The same frame called with one argument.
  c.GetGlobal(0, "keep").Num(10, 1.0f).Call(0, 10, 1, 5).Ret();
  Run(c);
  EXPECT_EQ(gSeenSlots[0].type, VM::T_NUMBER);
  for (int i = 1; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gSeenSlots[i].type, VM::T_NIL);
    EXPECT_EQ(gSeenSlots[i].value, 0u);
  }
  EXPECT_EQ(gSeenSafe, 4);  // callbacks the native makes start above the filled slots

  // A native that takes any count is called with what was passed.
  Code d;
  d.GetGlobal(0, "keepany").User(10, 0xABCD).User(11, 0x1234).Call(0, 10, 2, 5);
  d.GetGlobal(0, "keepany").Num(10, 1.0f).Call(0, 10, 1, 5).Ret();
  Run(d);
  EXPECT_EQ(gSeenSlots[1].type, VM::T_USERDATA);  // not declared: not touched
  EXPECT_EQ(gSeenSafe, 1);
}

}  // namespace
}  // namespace vmtest
