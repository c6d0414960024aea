// HostScriptCall (see scriptcall.h).
#include "script/scriptcall.h"

#include "script/dscriptmgr.h"

// Lays out the arguments of one script call on the VM stack and hands them over. The constructor
// fixes the base slot once, and each chained setter asks Next for the following slot and fills it.
// Call, CallResult and Delayed then pass the start slot and the count on, after Ready has agreed.
// The count is not reset by a call, so setters used afterwards append to the same list.
HostScriptCall::HostScriptCall() : mnBase(VM::GetSafeStackIndex()), mnArgs(0), mbOverflow(false) {}

VM::VarType* HostScriptCall::Next() {
  // With no arguments yet the next one goes to base + 1, and the sixteenth to base + 16. A
  // seventeenth gets null, which makes its setter write nothing.
  if (mnArgs >= MAX_ARGS) {
    mbOverflow = true;
    return nullptr;
  }
  return VM::Slot(mnBase + 1 + mnArgs++);
}

HostScriptCall& HostScriptCall::Nil() {
  if (VM::VarType* v = Next()) VM::Put(v, VM::T_NIL, 0);
  return *this;
}

HostScriptCall& HostScriptCall::Bool(int b) {
  if (VM::VarType* v = Next()) VM::SetBool(v, b);
  return *this;
}

HostScriptCall& HostScriptCall::Number(float f) {
  if (VM::VarType* v = Next()) VM::SetNumber(v, f);
  return *this;
}

HostScriptCall& HostScriptCall::Table(VM::VMObject* t) {
  if (VM::VarType* v = Next()) t ? VM::SetTable(v, t) : VM::Put(v, VM::T_NIL, 0);
  return *this;
}

HostScriptCall& HostScriptCall::String(VM::VMObject* s) {
  if (VM::VarType* v = Next()) s ? VM::SetString(v, s) : VM::Put(v, VM::T_NIL, 0);
  return *this;
}

HostScriptCall& HostScriptCall::Function(VM::VMObject* fn) {
  if (VM::VarType* v = Next()) fn ? VM::SetFunction(v, fn) : VM::Put(v, VM::T_NIL, 0);
  return *this;
}

HostScriptCall& HostScriptCall::Userdata(void* p) {
  if (VM::VarType* v = Next()) VM::SetUserdata(v, p);
  return *this;
}

HostScriptCall& HostScriptCall::Word(u32 w) {
  if (VM::VarType* v = Next()) VM::Put(v, VM::T_USERDATA, w);
  return *this;
}

HostScriptCall& HostScriptCall::Value(const VM::VarType& value) {
  if (VM::VarType* v = Next()) *v = value;
  return *this;
}

bool HostScriptCall::Ready() {
  if (!VM::IsCreated()) return false;
  // The report does not stop the call: it still runs with the first MAX_ARGS arguments.
  if (mbOverflow) VM::Error("HostScriptCall - Error, more than %d arguments, the rest dropped\n", MAX_ARGS);
  return true;
}

void HostScriptCall::Call(VM::VMObject* fn) {
  // The last parameter is the result slot; -1 asks for none, where CallResult passes mnBase.
  if (Ready()) VM::Call(fn, mnBase + 1, mnArgs, -1);
}

void HostScriptCall::Call(unsigned nameCrc) {
  if (Ready()) VM::Call(nameCrc, mnBase + 1, mnArgs, -1);
}

VM::VarType HostScriptCall::CallResult(VM::VMObject* fn) {
  VM::VarType result{VM::T_NIL, 0, 0};
  if (!Ready()) return result;
  *VM::Slot(mnBase) = result;
  // The result slot was set to nil just before, so a stale value there cannot be taken for a
  // result.
  VM::Call(fn, mnBase + 1, mnArgs, mnBase);
  return *VM::Slot(mnBase);
}

VM::VarType HostScriptCall::CallResult(unsigned nameCrc) {
  VM::VarType result{VM::T_NIL, 0, 0};
  if (!Ready()) return result;
  *VM::Slot(mnBase) = result;
  VM::Call(nameCrc, mnBase + 1, mnArgs, mnBase);
  return *VM::Slot(mnBase);
}

void HostScriptCall::Delayed(VM::VMObject* fn) {
  // DelayedCall takes the count before the first slot, the reverse of VM::Call.
  if (Ready()) DScriptMgr::DelayedCall(fn, mnArgs, mnBase + 1);
}

void HostScriptCall::Delayed(unsigned nameCrc) {
  if (Ready()) DScriptMgr::DelayedCall(nameCrc, mnArgs, mnBase + 1);
}
