// Script values for tests that call natives: makers of each kind of value
// and a call of a class method on an object's table with its result.
// Needs a created script manager. Main thread only.
#pragma once

#include <gtest/gtest.h>
#include <vector>

#include "core/crc32.h"
#include "script/vm.h"

namespace testvm {

inline VM::VarType Num(float f) {
  VM::VarType v;
  VM::SetNumber(&v, f);
  return v;
}
// A name id (a userdata word).
inline VM::VarType Id(u32 id) {
  VM::VarType v;
  VM::Put(&v, VM::T_USERDATA, id);
  return v;
}
inline VM::VarType Bool(int b) {
  VM::VarType v;
  VM::SetBool(&v, b);
  return v;
}
inline VM::VarType Nil() {
  VM::VarType v;
  VM::SetNil(&v);
  return v;
}
inline VM::VarType Str(const char* text) {
  VM::VarType v;
  VM::SetString(&v, VM::NewString(text));
  return v;
}
// The value of a script global (a function, mostly).
inline VM::VarType Global(const char* name) {
  VM::VarType* v = VM::GetVar(Keystone::Crc32(name).Value());
  return v ? *v : Nil();
}

// A number no native writes: the result slot holds it before a call.
constexpr float UNTOUCHED = -12345.0f;
inline bool Untouched(const VM::VarType& v) { return VM::IsNumber(&v) && VM::GetNumber(&v) == UNTOUCHED; }

// Calls the method key of class table cls on table with args and returns
// the result slot (UNTOUCHED when the native wrote nothing).
inline VM::VarType CallMethod(VM::VMObject* cls, VM::VMObject* table, const char* key,
                              const std::vector<VM::VarType>& args = {}) {
  VM::VMObject* fn = cls ? VM::GetFunction(VM::GetTableVar(cls, Keystone::Crc32(key).Value())) : nullptr;
  EXPECT_NE(fn, nullptr) << key;
  if (!fn) return Nil();
  VM::SetTable(VM::Slot(1), table);
  for (size_t i = 0; i < args.size(); i++) *VM::Slot(2 + (int)i) = args[i];
  VM::SetNumber(0, UNTOUCHED);
  VM::Call(fn, 1, 1 + (int)args.size(), 0);
  return *VM::Slot(0);
}

}  // namespace testvm
