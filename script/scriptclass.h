// Script class tables: one builder for every class table of native methods.
//
// A class is a static table of rows (the name scripts call, the name of the
// function record, the argument count counting the object, the native). The
// builder makes the class table once, locks it, adds every row in order and
// stores it in the class's slot; the release unlocks it and clears the slot.
// A row with a null debug name takes "<prefix>_<name>", the common pattern
// ("buttonelement_setpos"). Main thread only.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "script/vm.h"
#include "script/zephyrobject.h"

struct ScriptClassRow {
  const char* name;       // the method key scripts call
  const char* debugName;  // names the function record only; null: "<prefix>_<name>"
  int nArgs;              // counts the object; -1 means any
  VM::NativeFn fn;
};

// The class table in *slot, made from rows on first call; null when the
// script manager is not created or the VM has no room for the table.
VM::VMObject* ScriptClass_Build(VM::VMObject** slot, const char* prefix, const ScriptClassRow* rows, size_t count);

template <size_t N>
VM::VMObject* ScriptClass_Build(VM::VMObject** slot, const char* prefix, const ScriptClassRow (&rows)[N]) {
  return ScriptClass_Build(slot, prefix, rows, N);
}

// A run of rows; a class made of several runs (a base's rows and its own)
// takes them in the order given. A base's run that several classes share
// names its base (shared): the in-play report counts each of its rows once,
// as "<shared>_<name>", whichever class a script reaches it through; the
// function records keep the class's own names.
struct ScriptClassRows {
  const ScriptClassRow* rows;
  size_t count;
  const char* shared = nullptr;
  constexpr ScriptClassRows(const ScriptClassRow* r, size_t n, const char* base = nullptr)
      : rows(r), count(n), shared(base) {}
  template <size_t N>
  constexpr ScriptClassRows(const ScriptClassRow (&r)[N], const char* base = nullptr)
      : rows(r), count(N), shared(base) {}
};

VM::VMObject* ScriptClass_Build(VM::VMObject** slot, const char* prefix, std::initializer_list<ScriptClassRows> runs);

// Adds rows to an existing class table (for classes that extend a base's
// rows); does nothing for a null table. user is every native's user value
// (VM::GetCurrentFunctionUserdata); shared as in ScriptClassRows.
void ScriptClass_AddRows(VM::VMObject* table, const char* prefix, const ScriptClassRow* rows, size_t count,
                         void* user = nullptr, const char* shared = nullptr);

template <size_t N>
void ScriptClass_AddRows(VM::VMObject* table, const char* prefix, const ScriptClassRow (&rows)[N],
                         void* user = nullptr) {
  ScriptClass_AddRows(table, prefix, rows, N, user);
}

// Unlocks the class table in *slot, if any, and clears the slot.
void ScriptClass_Release(VM::VMObject** slot);

// Host: lists a class's natives in the in-play report when the program
// starts, under the names its table gives them, for a class whose table is
// built only when a script first gets one of its objects (so a report lists
// every class's natives whether a script reached the class or not). A
// namespace-scope static of the class's unit, over its namespace-scope rows.
struct ScriptClass_HostListAtStart {
  ScriptClass_HostListAtStart(const char* prefix, std::initializer_list<ScriptClassRows> runs);
};

// Host: the class table built into the i-th slot so far (in build order);
// null past the last or for a slot released since. For checks over every
// class's rows.
VM::VMObject* ScriptClass_HostBuiltTable(int i);

// Host: the prefix the class table was built with ("person"), for lines
// that name an object's class; null for a table no builder made.
const char* ScriptClass_HostPrefix(const VM::VMObject* table);

// Clears every slot a table was built into (the script manager's
// destruction, which frees the tables with the VM).
void ScriptClass_ForgetAll();

// The object bound to argument 0 of the running native when its class
// accepts typeCrc; otherwise null, and (when method is not null) the report
// "*** <className>::<method> - Error, could not find Zephyr Object ***".
// A null answer marks the running native's call as one that did nothing.
void* ScriptClass_This(int typeCrc, const char* className, const char* method);

// Reports "*** <className>::<method> - Error, could not find Zephyr Object ***".
void ScriptClass_NotFound(const char* className, const char* method);

// As ScriptClass_This, for the classes whose report is worded otherwise:
// report (a whole line) is given as it stands; null reports nothing.
void* ScriptClass_ThisOr(int typeCrc, const char* report);

// The typed forms: the object as T, a ZephyrObject subclass.
template <class T>
T* ScriptClass_This(int typeCrc, const char* className = nullptr, const char* method = nullptr) {
  return static_cast<T*>(static_cast<ZephyrObject*>(ScriptClass_This(typeCrc, className, method)));
}
template <class T>
T* ScriptClass_ThisOr(int typeCrc, const char* report) {
  return static_cast<T*>(static_cast<ZephyrObject*>(ScriptClass_ThisOr(typeCrc, report)));
}
