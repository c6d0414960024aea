// Shared by the compiler and script-manager tests: a fixture that creates the
// script manager with the game's sizes, loads source text, and reads back
// globals, listings and code words.
#pragma once

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/crc32.h"
#include "script/dscriptmgr.h"

namespace scripttest {

inline u32 Crc(const char* name) { return Keystone::Crc32(name).Value(); }

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096)); }
  void TearDown() override { DScriptMgr::Destroy(); }

  static int Load(const std::string& source, const char* file = "test/scripts/test.ds") {
    return DScriptMgr::LoadScript(source.data(), (int)source.size(), file);
  }
  // Loads and reports what went to the debug output.
  static int LoadCapturing(const std::string& source, std::string* output, const char* file = "test/scripts/test.ds") {
    testing::internal::CaptureStderr();
    int r = Load(source, file);
    *output = testing::internal::GetCapturedStderr();
    return r;
  }
  static VM::VMObject* Function(const char* name) {
    VM::VarType* g = VM::GetVar(Crc(name));
    return g ? VM::GetFunction(g) : nullptr;
  }
  static std::string Listing(const char* name) {
    char buf[16384];
    if (VM::ListFunction(Function(name), buf, sizeof buf) < 0) return "<no function>";
    return buf;
  }
  static std::vector<u32> Words(const char* name) {
    std::vector<u32> words;
    if (const VM::FunctionRec* rec = VM::GetFunctionRec(Function(name)))
      for (int i = 0; i < rec->nWords; ++i) words.push_back(ReadBE32(rec->code + 4 * i));
    return words;
  }
  // Calls the global function with Number arguments; returns the result slot.
  // The stack is cleared first, so a result the callee never writes reads Nil.
  static VM::VarType CallWith(const char* name, std::vector<float> args = {}) {
    for (VM::VarType& v : VM::maFullStack) v = VM::VarType{VM::T_NIL, 0, 0};
    for (size_t i = 0; i < args.size(); ++i) VM::SetNumber((int)i + 1, args[i]);
    VM::SetNil(0);
    VM::Call(Crc(name), 1, (int)args.size(), 0);
    return *VM::Slot(0);
  }
  static VM::VarType* Global(const char* name) { return VM::GetVar(Crc(name)); }
  static float GlobalNumber(const char* name) {
    VM::VarType* v = Global(name);
    return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -12345.0f;
  }
  static std::string Text(const VM::VarType* v) {
    char buf[VM::TEXT_SIZE];
    const char* t = v ? VM::Var2String(v, buf, sizeof buf) : nullptr;
    return t ? t : (v ? VM::TypeName(v->type) : "<none>");
  }
};

}  // namespace scripttest
