// Value operations shared by the VM's two interpreters (the checked one in
// vm_interp.cpp and the prepared one in vm_fast.cpp): comparison, ordering,
// concatenation and table operands, with the same reports in both.
// Main thread only.
#pragma once

#include <cstring>

#include "script/vm_local.h"

namespace vmops {

// Text of a String value's live object, else null.
inline const char* TextOf(const VM::VarType* v) {
  const VM::VMObject* o = VM::LiveObject(v->value, VM::OBJ_STRING, VM::OBJ_LITERAL);
  return o ? static_cast<const char*>(o->payload.get()) : nullptr;
}

// strcmp's sign, 8 bytes a step: every script text can be read in whole
// steps up to the one that holds its NUL (see VM_TEXT_PAD).
inline int CompareText(const char* x, const char* y) {
  constexpr u64 kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  for (size_t i = 0;; i += 8) {
    u64 a, b;
    memcpy(&a, x + i, 8);
    memcpy(&b, y + i, 8);
    // The lowest flagged byte is the first that differs or ends x (byte 0
    // is the lowest: the host is little-endian).
    const u64 stop = (a ^ b) | ((a - kOnes) & ~a & kHighs);
    if (stop) {
      const size_t at = i + (size_t)(__builtin_ctzll(stop) >> 3);
      return (int)(u8)x[at] - (int)(u8)y[at];
    }
  }
}

inline bool Equal(const VM::VarType* a, const VM::VarType* b) {
  if (a->type != b->type) return false;
  switch (a->type) {
    case VM::T_NIL:
    case VM::T_ITERATOR: return true;
    case VM::T_NUMBER: return VM::GetNumber(a) == VM::GetNumber(b);
    case VM::T_STRING: {
      const char* x = TextOf(a);
      const char* y = TextOf(b);
      return x && y && (x == y || CompareText(x, y) == 0);
    }
    default: return a->value == b->value;
  }
}

// VMOP_LT (sign -1) and VMOP_GT (sign 1).
inline bool Less(const VM::VarType* a, const VM::VarType* b, int sign) {
  if (a->type == VM::T_STRING) {
    const char* x = TextOf(a);
    const char* y = b->type == VM::T_STRING ? TextOf(b) : nullptr;
    if (!x || !y) {
      VM::Error("VM::RunCode - Error, comparing a string with a %s\n", VM::TypeName(b->type));
      return false;
    }
    int c = CompareText(x, y);
    return sign < 0 ? c < 0 : c > 0;
  }
  float x = VM::GetNumber(a), y = VM::GetNumber(b);
  return sign < 0 ? x < y : x > y;
}

inline void Concat(const VM::VarType* a, const VM::VarType* b, VM::VarType* out) {
  char na[VM::TEXT_SIZE], nb[VM::TEXT_SIZE];
  const char* x = VM::Var2String(a, na, sizeof na);
  const char* y = VM::Var2String(b, nb, sizeof nb);
  if (!x) x = "";
  if (!y) y = "";
  size_t lx = strlen(x), ly = strlen(y);
  VM::VMObject* s = lx + ly < 0x7FFFFFF0u ? VM::NewString((int)(lx + ly)) : nullptr;
  if (!s) {
    VM::SetNil(out);
    return;
  }
  char* text = static_cast<char*>(s->payload.get());
  memcpy(text, x, lx);
  memcpy(text + lx, y, ly);
  VM::SetString(out, s);
}

inline VM::VMObject* TableOperand(const VM::VarType* v) {
  VM::VMObject* t = VM::GetTable(v);
  if (!t) VM::Error("VM::RunCode - Error, attempt to index a %s value\n", VM::TypeName(v->type));
  return t;
}

inline void Fetched(VM::VarType* dest, const VM::VarType* found) {
  if (found)
    *dest = *found;
  else
    VM::SetNil(dest);
}

// Host: a call of a global that nothing defines (the slot called was filled
// from it): one missing-name line naming it and the calling function; the
// call's own VM::Error stays unshown.
void MissingCall(const VM::FunctionRec* caller, u32 name);
// Host: a call of an engine object's method that its class lacks (the slot
// called was filled from a field the object's table and class table lack):
// one line naming the method as written, the class and the calling
// function, once for each caller and method.
void MissingMethod(const VM::FunctionRec* caller, u32 method, const VM::VMObject* classTable);

// VMOP_FOREACH over slots of the current frame: a new iterator over t's
// table in it (holding a lock on the table), then the first step into v.
inline void Foreach(VM::VarType* it, VM::VarType* t, VM::VarType* v) {
  VM::VMObject* tab = TableOperand(t);
  VM::VMObject* iter = tab ? VM::NewIterator() : nullptr;
  if (!iter) {
    VM::SetNil(it);
    VM::SetNil(v);
    return;
  }
  VM::IteratorState* st = static_cast<VM::IteratorState*>(iter->payload.get());
  VM::LockObject(tab);  // held until the iterator is deleted
  st->table = tab;
  st->current = nullptr;
  st->nextBucket = 0;
  VM::Put(it, VM::T_ITERATOR, VM::ObjectWord(iter));
  VM::TableGetNext((int)(it - VM::mpStack), (int)(v - VM::mpStack));
}

}  // namespace vmops
