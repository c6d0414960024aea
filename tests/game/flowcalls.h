// Script functions recorded by the game-flow tests: a native bound to a
// function hash appends the hash and its arguments to gFlowCalls.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "script/vm.h"

struct FlowCall {
  u32 fn;
  std::vector<std::string> args;  // "u:<hex>", "n:<value>", "nil"
};
inline std::vector<FlowCall> gFlowCalls;

inline std::string FlowDescribe(const VM::VarType* v) {
  char buf[32];
  switch (v->type) {
    case VM::T_USERDATA: snprintf(buf, sizeof buf, "u:%08X", v->value); return buf;
    case VM::T_NUMBER: snprintf(buf, sizeof buf, "n:%g", VM::WordFloat(v->value)); return buf;
    case VM::T_NIL: return "nil";
    default: return "other";
  }
}

template <u32 FN>
void FlowRecord(int nArgs, int) {
  FlowCall c{FN, {}};
  for (int i = 0; i < nArgs; i++) c.args.push_back(FlowDescribe(VM::Slot(i)));
  gFlowCalls.push_back(c);
}
