// VM globals (cells keyed by name CRC), their flush on unload, and the text
// of a value. A global holding a String, Table or Function holds one lock on
// its object. Main thread only.

#include <cmath>
#include <cstdio>

#include "script/vm_local.h"

namespace {

VMVarNode** BucketOf(u32 key) { return &VM::mpVars->bucket[key % VM::GLOBAL_BUCKETS]; }

bool HoldsObject(const VM::VarType& v) {
  return v.type == VM::T_STRING || v.type == VM::T_TABLE || v.type == VM::T_FUNCTION;
}

}  // namespace

VM::VarType* VM::GetVar(unsigned nameCrc) {
  if (!IsCreated()) return nullptr;
  for (VMVarNode* n = *BucketOf(nameCrc); n; n = n->next)
    if (n->key == nameCrc) return &n->value;
  return nullptr;
}

void VM::SetVar(unsigned nameCrc, const VarType* value) {
  if (!IsCreated()) return;
  VarType v = *value;  // value may be the cell itself or another global's cell
  VMObject* obj = ObjectOf(&v);
  if (HoldsObject(v) && !obj) {
    Error("VM::SetVar - Error, storing a dead %s\n", TypeName(v.type));
    v = VarType{T_NIL, 0, 0};
  }
  VarType* cell = GetVar(nameCrc);
  if (!cell) {
    VMVarNode* n = static_cast<VMVarNode*>(VM_Alloc(sizeof(VMVarNode), 3));
    if (!n) {
      Error("VM::SetVar - Error, no memory for a global\n");
      return;
    }
    VMVarNode** head = BucketOf(nameCrc);
    n->next = *head;
    n->key = nameCrc;
    n->value = VarType{T_NIL, 0, 0};
    *head = n;
    mpVars->count++;
    cell = &n->value;
  }
  if (HoldsObject(v)) LockObject(obj);  // before the unlock: old and new may be one object
  VarType old = *cell;
  *cell = v;
  DecreaseObjectRef(&old);
}

void VM::SetVarTable(unsigned nameCrc, VMObject* table) {
  VarType v;
  SetTable(&v, table);
  SetVar(nameCrc, &v);
}

void VM::SetVarFunction(unsigned nameCrc, VMObject* fn) {
  VarType v;
  SetFunction(&v, fn);
  SetVar(nameCrc, &v);
}

void VM::VarCall(EntryFn fn, void* user) {
  if (!IsCreated()) return;
  for (VMVarNode* head : mpVars->bucket) {
    for (VMVarNode* n = head; n;) {
      VMVarNode* next = n->next;
      fn((int)n->key, &n->value, user);
      n = next;
    }
  }
}

void VM::FlushVars(unsigned fileCrc, int mode) {
  if (!IsCreated()) return;
  for (VMVarNode*& head : mpVars->bucket) {
    for (VMVarNode** link = &head; *link;) {
      VMVarNode* n = *link;
      const FunctionRec* rec = GetFunctionRec(GetFunction(&n->value));
      if (rec && rec->fileCrc == fileCrc) {
        VarType nil{T_NIL, 0, 0};
        SetVar(n->key, &nil);
      }
      const VarType& v = n->value;
      bool drop = mode == 0 && (v.type == T_NIL || v.type == T_BOOLEAN || (v.type == T_NUMBER && v.flags == 0));
      if (drop) {
        *link = n->next;
        mpVars->count--;
        VM_Free(n);
      } else {
        link = &n->next;
      }
    }
  }
}

const char* VM::Var2String(const VarType* v, char* buffer, size_t size) {
  if (v->type == T_STRING) return GetStringText(ObjectOf(v));
  if (v->type != T_NUMBER || !buffer || size == 0) return nullptr;
  double x = GetNumber(v);
  if (std::fabs(std::fmod(x, 1.0)) < 0.01) {
    double t = std::trunc(x);
    if (t > -1e9 && t < 1e9) {
      // What "%.0f" prints, written directly (scripts build texts from
      // counters every frame); truncated to size like snprintf.
      char digits[12];
      int n = 0;
      const bool negative = t < 0;
      u32 u = (u32)(negative ? -t : t);
      do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
      } while (u != 0);
      if (negative) digits[n++] = '-';
      size_t len = (size_t)n < size - 1 ? (size_t)n : size - 1;
      for (size_t i = 0; i < len; i++) buffer[i] = digits[n - 1 - (int)i];
      buffer[len] = '\0';
    } else {
      snprintf(buffer, size, "%.0f", t);  // exact for every float
    }
  } else {
    snprintf(buffer, size, "%f", x);
  }
  return buffer;
}
