// ScriptArgs: the one reader of a native's arguments, in the manner of Lua's
// luaL_check* and luaL_opt*. Host: the reader and its conversions are the
// host's own; natives keep the reports their classes document and use this
// for everything else.
//
// A reader is made on the stack of a native from its argument count and the
// name its reports carry ("PlayerMgr::DAddLife"). Check reads refuse a
// missing argument, a wrong type and a number that does not convert; Opt
// reads take a default for a missing or nil argument and refuse the rest.
// The first refusal is reported once with VM::Error; from then on every
// read answers its type's zero without a report and Ok() is false, so a
// native reads all its arguments, then tests Ok() once before it changes
// anything. Argument 0 is the object for class methods; counts include it.
//
// The float-to-int rule lives here and nowhere else: a number converts when
// it is in [-2^31, 2^31) (unsigned: (-1, 2^32)), truncated toward zero; NaN
// and infinities never convert. ScriptArgs_Trunc and ScriptArgs_TruncUnsigned
// are the saturating forms for callers that must have a value whatever the
// number (drawing, display, timers).
//
// Main thread only (the VM's stack).
#pragma once

#include <climits>

#include "script/vm.h"

// 2^31: the first float the int range does not hold.
constexpr float SCRIPT_INT_LIMIT = 2147483648.0f;

// f truncated toward zero into *out; false (*out untouched) for NaN and any
// value outside [-2^31, 2^31).
inline bool ScriptArgs_ToInt(float f, int* out) {
  if (!(f >= -SCRIPT_INT_LIMIT && f < SCRIPT_INT_LIMIT)) return false;
  *out = (int)f;
  return true;
}

// f truncated toward zero into *out; false for NaN and any value outside
// (-1, 2^32).
inline bool ScriptArgs_ToUnsigned(float f, u32* out) {
  if (!(f > -1.0f && f < 2.0f * SCRIPT_INT_LIMIT)) return false;
  *out = (u32)f;
  return true;
}

// f truncated toward zero, saturated to the int range; NaN gives 0.
inline int ScriptArgs_Trunc(float f) {
  int n;
  if (ScriptArgs_ToInt(f, &n)) return n;
  if (!(f == f)) return 0;
  return f < 0.0f ? INT_MIN : INT_MAX;
}

// f truncated toward zero, saturated to the unsigned range; NaN and
// negative values give 0.
inline u32 ScriptArgs_TruncUnsigned(float f) {
  u32 n;
  if (ScriptArgs_ToUnsigned(f, &n)) return n;
  return f > 0.0f ? UINT_MAX : 0u;
}

class ScriptArgs {
 public:
  ScriptArgs(int nArgs, const char* where) : mnArgs(nArgs > 0 ? nArgs : 0), mpWhere(where) {}

  int Count() const { return mnArgs; }
  // False once a read or Need has refused (that refusal was reported).
  bool Ok() const { return !mFailed; }

  // False (reported) when fewer than n arguments were passed.
  bool Need(int n);
  // Argument i was passed and is not nil.
  bool Has(int i) const { return !VM::IsNil(Arg(i)); }
  // Argument i; a nil value (value word 0) when it was not passed or is nil.
  const VM::VarType* Arg(int i) const;

  float CheckNumber(int i);
  float OptNumber(int i, float def);
  // The number truncated toward zero; refused for NaN and values outside
  // the int range.
  int CheckInt(int i);
  int OptInt(int i, int def);
  // As CheckInt, within lo..hi.
  int CheckIntIn(int i, int lo, int hi);
  u32 CheckUnsigned(int i);
  // A boolean's truth (only a boolean is taken).
  bool CheckBool(int i);
  // The raw value word of any passed value but nil (a name hash passed as
  // userdata, a flag passed as a boolean or a number's bits).
  u32 CheckWord(int i);
  u32 OptWord(int i, u32 def);
  // The raw value word of argument i when it was passed, nil reading 0;
  // refused only when it is missing (flags that scripts pass as nil).
  u32 RawWord(int i);
  // RawWord(i) into *out; false (reported) when refused. For one-line
  // natives: ScriptArgs(nArgs, where).GetWord(1, &on).
  bool GetWord(int i, u32* out) {
    *out = RawWord(i);
    return Ok();
  }
  // CheckNumber(i) into *out; false (reported) when refused.
  bool GetNumber(int i, float* out) {
    *out = CheckNumber(i);
    return Ok();
  }
  // The text of a live string.
  const char* CheckString(int i);
  const char* OptString(int i, const char* def);
  VM::VMObject* CheckTable(int i);
  // A live function; the caller locks it when it keeps it past the call.
  VM::VMObject* CheckFunction(int i);
  // Null for a missing or nil argument.
  VM::VMObject* OptFunction(int i);
  void* CheckUserdata(int i);

  // Refuses the call with "*** <where> - Error, argument i <what> ***";
  // reports only the first refusal.
  void Fail(int i, const char* what);

 private:
  // Argument i when it is of type, else refused (missing or wrong type).
  const VM::VarType* Typed(int i, s16 type);

  int mnArgs;
  const char* mpWhere;
  bool mFailed = false;
};
