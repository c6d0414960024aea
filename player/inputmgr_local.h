// Writers of script input table entries, shared by InputMgr and
// PlayerInputMgr. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"
#include "script/vm.h"

inline void InputTable_SetBool(VM::VMObject* table, u32 key, bool on) {
  VM::VarType v;
  VM::SetBool(&v, on ? 1 : 0);
  VM::SetTableVar(table, key, &v);
}

inline void InputTable_SetNumber(VM::VMObject* table, u32 key, f32 x) {
  VM::VarType v;
  VM::SetNumber(&v, x);
  VM::SetTableVar(table, key, &v);
}

inline void InputTable_SetVector(VM::VMObject* table, const u32 (&keys)[3], const V_t& v) {
  InputTable_SetNumber(table, keys[0], v.x);
  InputTable_SetNumber(table, keys[1], v.y);
  InputTable_SetNumber(table, keys[2], v.z);
}
