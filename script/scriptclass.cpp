// Script class tables (see scriptclass.h).
#include "script/scriptclass.h"

#include <cstdio>

#include "core/inplay.h"
#include "script/dscriptmgr.h"
#include "script/zephyrobject.h"

namespace {

// Every slot a class table was built into: the script manager's destruction
// forgets them, so a table of a dead VM is never handed out again.
VM::VMObject** gBuiltSlots[256];
// Runs parallel to gBuiltSlots. Only the pointer is kept, so the prefix text must outlive the
// entry.
const char* gBuiltPrefixes[256];  // each slot's class prefix
int gnBuiltSlots = 0;

// A slot built again after a release or a new VM reuses its entry and only updates the prefix, so
// rebuilding does not use up the array.
void RememberSlot(VM::VMObject** slot, const char* prefix) {
  for (int i = 0; i < gnBuiltSlots; ++i)
    if (gBuiltSlots[i] == slot) {
      gBuiltPrefixes[i] = prefix;
      return;
    }
  if (gnBuiltSlots < (int)(sizeof gBuiltSlots / sizeof gBuiltSlots[0])) {
    gBuiltPrefixes[gnBuiltSlots] = prefix;
    gBuiltSlots[gnBuiltSlots++] = slot;
  }
}

}  // namespace

// Reads through the slot, so a released class gives null here although its entry remains.
VM::VMObject* ScriptClass_HostBuiltTable(int i) { return i >= 0 && i < gnBuiltSlots ? *gBuiltSlots[i] : nullptr; }

const char* ScriptClass_HostPrefix(const VM::VMObject* table) {
  // The test of table matters: released slots hold null, and a null table would otherwise match
  // the first of them.
  for (int i = 0; table && i < gnBuiltSlots; ++i)
    if (*gBuiltSlots[i] == table) return gBuiltPrefixes[i];
  return nullptr;
}

void ScriptClass_ForgetAll() {
  // Unlocks nothing, and leaves the entries and the count in place; the next ScriptClass_Build
  // finds its slot null and makes a new table.
  for (int i = 0; i < gnBuiltSlots; ++i) *gBuiltSlots[i] = nullptr;
}

namespace {

// The row's function record name ("<prefix>_<name>" unless it names its
// own) into debugName, and the name the in-play report counts it under
// (the shared base's "<shared>_<name>", else the record name) into acted.
void RowNames(const char* prefix, const ScriptClassRow& row, const char* shared, char (&debugName)[96],
              char (&acted)[96]) {
  if (row.debugName) {
    snprintf(debugName, sizeof debugName, "%s", row.debugName);
  } else {
    // Prefix "person" and row "getname" give "person_getname". Text past 95 characters is cut,
    // here and in acted.
    snprintf(debugName, sizeof debugName, "%s_%s", prefix ? prefix : "", row.name);
  }
  // With shared "base" the same row counts as "base_getname", while its debugName stays
  // "person_getname".
  if (shared) {
    snprintf(acted, sizeof acted, "%s_%s", shared, row.name);
  } else {
    snprintf(acted, sizeof acted, "%s", debugName);
  }
}

}  // namespace

void ScriptClass_AddRows(VM::VMObject* table, const char* prefix, const ScriptClassRow* rows, size_t count,
                         void* user, const char* shared) {
  if (!table) return;
  for (size_t i = 0; i < count; ++i) {
    const ScriptClassRow& row = rows[i];
    char debugName[96], acted[96];
    RowNames(prefix, row, shared, debugName, acted);
    // The names are made afresh for each row. The last argument is the class the row is counted
    // under, so it follows the same choice as acted.
    DScriptMgr::AddClassFunction(table, row.name, debugName, row.nArgs, row.fn, user, acted, shared ? shared : prefix);
  }
}

// Uses RowNames just as ScriptClass_AddRows does, so a native is listed under the very name it
// later counts under. It needs no VM, which lets it run during static initialization.
ScriptClass_HostListAtStart::ScriptClass_HostListAtStart(const char* prefix,
                                                         std::initializer_list<ScriptClassRows> runs) {
  for (const ScriptClassRows& run : runs) {
    for (size_t i = 0; i < run.count; ++i) {
      char debugName[96], acted[96];
      RowNames(prefix, run.rows[i], run.shared, debugName, acted);
      InPlay_Register(INPLAY_NATIVE, InPlay_NameKey(acted), acted);
    }
  }
}

VM::VMObject* ScriptClass_Build(VM::VMObject** slot, const char* prefix, std::initializer_list<ScriptClassRows> runs) {
  // A filled slot is returned as it is, and prefix and runs are then ignored. The slot must
  // therefore be null before the first build.
  if (*slot) return *slot;
  if (!DScriptMgr::IsCreated()) return nullptr;
  VM::VMObject* table = VM::NewTable(nullptr);
  if (!table) return nullptr;
  // This lock belongs to the slot and is given back by ScriptClass_Release.
  VM::LockObject(table);
  *slot = table;
  RememberSlot(slot, prefix);
  for (const ScriptClassRows& run : runs) ScriptClass_AddRows(table, prefix, run.rows, run.count, nullptr, run.shared);
  return table;
}

VM::VMObject* ScriptClass_Build(VM::VMObject** slot, const char* prefix, const ScriptClassRow* rows, size_t count) {
  // A single run with no shared base, so its rows are counted under the class's own names.
  return ScriptClass_Build(slot, prefix, {ScriptClassRows(rows, count)});
}

void ScriptClass_Release(VM::VMObject** slot) {
  // Without a VM there is nothing left to unlock, but the slot is still cleared so that a later
  // build starts afresh.
  if (*slot && VM::IsCreated()) VM::UnlockObject(*slot);
  *slot = nullptr;
}

void* ScriptClass_This(int typeCrc, const char* className, const char* method) {
  void* self = ZephyrObject::GetThis(typeCrc);
  // A null method only silences the report; the call is still marked below as having done nothing.
  if (!self && method) ScriptClass_NotFound(className, method);
  if (!self) VM::NativeDidNothing();  // no object: the call does nothing
  return self;
}

void ScriptClass_NotFound(const char* className, const char* method) {
  VM::Error("*** %s::%s - Error, could not find Zephyr Object ***\n", className, method);
}

void* ScriptClass_ThisOr(int typeCrc, const char* report) {
  void* self = ZephyrObject::GetThis(typeCrc);
  // The report goes in as an argument and not as the format, so a percent sign in it prints as
  // written.
  if (!self && report) VM::Error("%s", report);
  if (!self) VM::NativeDidNothing();
  return self;
}
