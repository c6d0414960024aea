// Shared by the VM tests: a fixture that creates the VM with the game's sizes,
// a small assembler for code words and helpers that run hand-made code.
#pragma once

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "script/vm.h"

namespace vmtest {

// Each operand is cut to eight bits, so a slot of 256 wraps to 0 and -1 becomes 255. Op(op, 1, 2,
// 3) puts 1 in bits 8 to 15, 2 in bits 16 to 23 and 3 in bits 24 to 31, above the opcode byte.
inline int Op(int op, int a = 0, int b = 0, int c = 0) {
  return (int)((u32)op | (u32)(a & 0xFF) << 8 | (u32)(b & 0xFF) << 16 | (u32)(c & 0xFF) << 24);
}
// The operand is not masked because the shift already drops its top byte. A negative value
// therefore keeps its low 24 bits: -3 is stored as 0xFFFFFD above the opcode.
inline int Op24(int op, int a24) { return (int)((u32)op | (u32)a24 << 8); }
inline int Op16(int op, int a, int b16) { return (int)((u32)op | (u32)(a & 0xFF) << 8 | (u32)(b16 & 0xFFFF) << 16); }
inline int Bits(float f) { return (int)VM::FloatWord(f); }
inline int Crc(const char* name) { return (int)Keystone::Crc32(name); }

// Code builder: each helper appends one instruction and its extra words.
struct Code {
  std::vector<int> w;
  int Here() const { return (int)w.size(); }
  Code& Raw(int word) { return w.push_back(word), *this; }
  Code& Nil(int s) { return Raw(Op24(VMOP_NIL, s)); }
  Code& Bool(int s, int v) { return Raw(Op16(VMOP_BOOL, s, v)); }
  Code& Num(int s, float f) { return Raw(Op24(VMOP_NUMBER, s)).Raw(Bits(f)); }
  // The word count leaves room for the terminating zero: "abc" takes 3 / 4 + 1 = 1 word and "abcd"
  // takes 2. The text follows the opcode word directly, so the next instruction starts after the
  // last text word.
  Code& Str(int s, const char* text) {
    Raw(Op24(VMOP_STRING, s));
    std::vector<int> t(strlen(text) / 4 + 1);
    VM::PackText(text, t.data(), (int)t.size());
    w.insert(w.end(), t.begin(), t.end());
    return *this;
  }
  Code& User(int s, u32 word) { return Raw(Op24(VMOP_USERDATA, s)).Raw((int)word); }
  Code& Move(int from, int to) { return Raw(Op16(VMOP_MOVE, from, to)); }
  Code& GetGlobal(int s, const char* name) { return Raw(Op24(VMOP_GETGLOBAL, s)).Raw(Crc(name)); }
  Code& SetGlobal(int s, const char* name) { return Raw(Op24(VMOP_SETGLOBAL, s)).Raw(Crc(name)); }
  Code& Bin(int op, int a, int b, int d) { return Raw(Op(op, a, b, d)); }
  Code& Not(int a, int d) { return Raw(Op16(VMOP_NOT, a, d)); }
  Code& NewTable(int s) { return Raw(Op24(VMOP_NEWTABLE, s)); }
  Code& GetField(int t, const char* key, int d) { return Raw(Op16(VMOP_GETFIELD, t, d)).Raw(Crc(key)); }
  Code& SetField(int t, const char* key, int v) { return Raw(Op16(VMOP_SETFIELD, t, v)).Raw(Crc(key)); }
  // The result slot gets a whole word of its own, so -1, meaning no result, survives without being
  // cut to eight bits.
  Code& Call(int f, int frame, int nArgs, int result) { return Raw(Op(VMOP_CALL, f, frame, nArgs)).Raw(result); }
  // Targets are absolute word indexes from the start of the code, not distances. Operand and text
  // words count too, so take them from Here().
  Code& Jump(int target) { return Raw(Op24(VMOP_JUMP, target)); }
  Code& JumpIf(bool onTrue, int s, int target) {
    return Raw(Op16(onTrue ? VMOP_JUMPIFTRUE : VMOP_JUMPIFFALSE, s, target));
  }
  Code& Ret() { return Raw(VMOP_RETURN); }
  Code& RetVal(int s) { return Raw(Op24(VMOP_RETURNVALUE, s)); }
};

class VMTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(VM::Create(3072, 1280, 4096)); }
  void TearDown() override { VM::Destroy(); }

  // A script function stored in the global of that name.
  VM::VMObject* Define(const char* name, const Code& code, int nParams = 0, int fileCrc = 0) {
    VM::VMObject* fn = VM::NewFunction((unsigned)Crc(name), nParams, code.w.data(), (int)code.w.size(), fileCrc);
    VM::SetVarFunction((unsigned)Crc(name), fn);
    return fn;
  }

  // Runs code with no arguments in a frame above slot 0 and returns slot 0.
  VM::VarType Run(const Code& code) {
    VM::VMObject* fn = VM::NewFunction(1, 0, code.w.data(), (int)code.w.size(), 0);
    // Slot 0 starts with a recognisable userdata value, so a call that failed to write its Nil
    // result would be noticed. The code's own slot 0 is stack slot 1, since the frame starts
    // there.
    VM::maFullStack[0] = VM::VarType{VM::T_USERDATA, 0, 0xDEADBEEF};
    VM::Call(fn, 1, 0, 0);
    return VM::maFullStack[0];
  }

  static std::string Text(const VM::VarType& v) {
    char buf[VM::TEXT_SIZE];
    const char* t = VM::Var2String(&v, buf, sizeof buf);
    return t ? t : "<none>";
  }
  static VM::VarType Number(float f) {
    VM::VarType v;
    VM::SetNumber(&v, f);
    return v;
  }
  static VM::VarType TableValue(VM::VMObject* t) {
    VM::VarType v;
    VM::SetTable(&v, t);
    return v;
  }
};

}  // namespace vmtest
