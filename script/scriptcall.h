// HostScriptCall: the engine's one way into a script function. The
// arguments are laid out in the free slots of the current frame, from
// VM::GetSafeStackIndex() up (inside a native, the slots past its own
// arguments; between frames, slot 0 up), and the function then runs in a new
// frame there, or is queued with copies of them. A call made from inside a
// native therefore hands the callee the values it was given and leaves the
// native's arguments and every outer frame as they were.
//
// Layout: slot base holds the result of CallResult, the arguments follow
// from base + 1, so a callee that writes its result early never meets its
// own arguments. At most MAX_ARGS arguments; further ones are dropped (with a
// VM::Error at the call).
//
// Use: HostScriptCall().Table(t).Number(2.0f).Call(fn);
// The values live only on the stack: tables and strings passed here must stay
// alive until the call (nothing collects between two engine statements).
// Main thread only.
#pragma once

#include "script/vm.h"

// Host: not a specification name; every engine caller goes through it.
class HostScriptCall {
 public:
  static constexpr int MAX_ARGS = 16;

  HostScriptCall();

  HostScriptCall& Nil();
  HostScriptCall& Bool(int b);
  HostScriptCall& Number(float f);
  // The table, or Nil when t is null.
  HostScriptCall& Table(VM::VMObject* t);
  // The string, or Nil when s is null.
  HostScriptCall& String(VM::VMObject* s);
  // The function, or Nil when fn is null.
  HostScriptCall& Function(VM::VMObject* fn);
  HostScriptCall& Userdata(void* p);
  // A Userdata holding a raw word (a hash, an id).
  HostScriptCall& Word(u32 w);
  HostScriptCall& Value(const VM::VarType& v);
  int Count() const { return mnArgs; }

  // Runs fn now (VM::Call rules: a non-function is refused through VM::Error).
  // Nothing happens when no VM exists.
  void Call(VM::VMObject* fn);
  void Call(unsigned nameCrc);
  // As Call; the function's result, Nil when it gave none or could not run.
  VM::VarType CallResult(VM::VMObject* fn);
  VM::VarType CallResult(unsigned nameCrc);
  // Queues the call for the end of the frame (DScriptMgr::DelayedCall: at
  // most DScriptMgr::MAX_DELAYED_ARGS arguments, dropped when the queue is full).
  void Delayed(VM::VMObject* fn);
  void Delayed(unsigned nameCrc);

 private:
  VM::VarType* Next();
  bool Ready();
  int mnBase;
  int mnArgs;
  bool mbOverflow;
};
