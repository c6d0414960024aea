// Natives called with too few arguments right after a call that left
// userdata and functions in the stack slots they would read: the helpers
// that the per-class argument tables share. Main thread only.
#pragma once

#include <string>

#include "script/dscriptmgr.h"

// Registers "stale", a native of any count that does nothing: a call of it
// leaves its arguments in the slots the next call's frame reuses.
inline void NativeArgs_RegisterStale() { DScriptMgr::AddFunction("stale", -1, [](int, int) {}, nullptr); }

// Script text of a global function `name` (with the parameter list params)
// that fills the slots with name hashes (userdata) and functions, then
// makes call in the same frame.
inline std::string NativeArgs_Function(const std::string& name, const std::string& call,
                                       const std::string& params = "") {
  return "function " + name + "(" + params +
         ") stale('s1', stale, 's2', stale, 's3', stale, 's4', stale, 's5', stale, 's6', stale, 's7', stale) " +
         call + " end\n";
}

