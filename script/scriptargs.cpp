// ScriptArgs (see scriptargs.h).
#include "script/scriptargs.h"

#include <cstdio>

namespace {

// Reads a native call's arguments from the VM's slots and checks them before use. The typed checks
// go through Typed, which fetches with Arg and reports with Fail. They share mFailed: the first
// failure prints one message, and later checks then return zero, false, an empty string or null
// without printing again, so such a result only counts as an argument while mFailed is clear.
const VM::VarType kNil = {VM::T_NIL, 0, 0};

}  // namespace

// A nil keeps its slot's old value word; reads of it see 0.
const VM::VarType* ScriptArgs::Arg(int i) const {
  // An index outside 0..mnArgs-1 reads as nil, so no slot beyond the call's arguments is touched.
  const VM::VarType* v = (i >= 0 && i < mnArgs) ? VM::Slot(i) : &kNil;
  return VM::IsNil(v) ? &kNil : v;
}

void ScriptArgs::Fail(int i, const char* what) {
  if (!mFailed) VM::Error("*** %s - Error, argument %d %s ***\n", mpWhere, i, what);
  mFailed = true;
}

bool ScriptArgs::Need(int n) {
  // The count alone decides here: with enough arguments this returns true even after an earlier
  // failure.
  if (mnArgs >= n) return true;
  if (!mFailed) VM::Error("*** %s - Error, %d arguments given, %d needed ***\n", mpWhere, mnArgs, n);
  mFailed = true;
  return false;
}

const VM::VarType* ScriptArgs::Typed(int i, s16 type) {
  if (mFailed) return nullptr;
  // Tested before Arg, which would turn a missing argument into nil and have it reported as a
  // wrong type.
  if (i >= mnArgs) {
    Fail(i, "is missing");
    return nullptr;
  }
  const VM::VarType* v = Arg(i);
  if (v->type != type) {
    char what[64];
    snprintf(what, sizeof what, "is a %s, not a %s", VM::TypeName(v->type), VM::TypeName(type));
    Fail(i, what);
    return nullptr;
  }
  return v;
}

float ScriptArgs::CheckNumber(int i) {
  const VM::VarType* v = Typed(i, VM::T_NUMBER);
  return v ? VM::GetNumber(v) : 0.0f;
}

// The default stands in only for an absent or nil argument; one of the wrong type still fails and
// gives 0, not def.
float ScriptArgs::OptNumber(int i, float def) { return Has(i) ? CheckNumber(i) : def; }

int ScriptArgs::CheckInt(int i) {
  const VM::VarType* v = Typed(i, VM::T_NUMBER);
  if (!v) return 0;
  const float f = VM::GetNumber(v);
  int n = 0;
  if (!ScriptArgs_ToInt(f, &n)) {
    char what[64];
    snprintf(what, sizeof what, "(%g) is not in the int range", (double)f);
    Fail(i, what);
    return 0;
  }
  return n;
}

int ScriptArgs::OptInt(int i, int def) { return Has(i) ? CheckInt(i) : def; }

int ScriptArgs::CheckIntIn(int i, int lo, int hi) {
  const int n = CheckInt(i);
  // After a failure n is a placeholder 0, which must not be measured against the range.
  if (mFailed) return 0;
  if (n < lo || n > hi) {
    char what[64];
    snprintf(what, sizeof what, "(%d) is outside %d..%d", n, lo, hi);
    Fail(i, what);
    // This 0 may itself lie outside lo..hi: 7 checked against 1..5 fails and returns 0.
    return 0;
  }
  return n;
}

u32 ScriptArgs::CheckUnsigned(int i) {
  const VM::VarType* v = Typed(i, VM::T_NUMBER);
  if (!v) return 0;
  const float f = VM::GetNumber(v);
  u32 n = 0;
  if (!ScriptArgs_ToUnsigned(f, &n)) {
    char what[64];
    snprintf(what, sizeof what, "(%g) is not in the unsigned range", (double)f);
    Fail(i, what);
    return 0;
  }
  return n;
}

bool ScriptArgs::CheckBool(int i) {
  const VM::VarType* v = Typed(i, VM::T_BOOLEAN);
  return v && VM::GetBool(v) != 0;
}

u32 ScriptArgs::CheckWord(int i) {
  if (mFailed) return 0;
  if (!Has(i)) {
    Fail(i, i < mnArgs ? "is nil" : "is missing");
    return 0;
  }
  return Arg(i)->value;
}

u32 ScriptArgs::OptWord(int i, u32 def) { return Has(i) ? CheckWord(i) : def; }

// Unlike CheckWord, accepts nil, which reads as 0 through kNil; only a missing argument fails.
u32 ScriptArgs::RawWord(int i) {
  if (mFailed) return 0;
  if (i >= mnArgs) {
    Fail(i, "is missing");
    return 0;
  }
  return Arg(i)->value;
}

const char* ScriptArgs::CheckString(int i) {
  const VM::VarType* v = Typed(i, VM::T_STRING);
  if (!v) return "";
  const char* text = VM::GetStringText(VM::ObjectOf(v));
  // The type tag can outlive the string's text, so a matching type alone is not enough.
  if (!text) {
    Fail(i, "is a dead string");
    return "";
  }
  return text;
}

const char* ScriptArgs::OptString(int i, const char* def) { return Has(i) ? CheckString(i) : def; }

VM::VMObject* ScriptArgs::CheckTable(int i) {
  const VM::VarType* v = Typed(i, VM::T_TABLE);
  if (!v) return nullptr;
  VM::VMObject* t = VM::GetTable(v);
  if (!t) Fail(i, "is a dead table");
  return t;
}

VM::VMObject* ScriptArgs::CheckFunction(int i) {
  const VM::VarType* v = Typed(i, VM::T_FUNCTION);
  if (!v) return nullptr;
  VM::VMObject* f = VM::GetFunction(v);
  if (!f) Fail(i, "is a dead function");
  return f;
}

VM::VMObject* ScriptArgs::OptFunction(int i) { return Has(i) ? CheckFunction(i) : nullptr; }

void* ScriptArgs::CheckUserdata(int i) {
  const VM::VarType* v = Typed(i, VM::T_USERDATA);
  return v ? VM::GetUserdata(v) : nullptr;
}
