// ZephyrObject: script tables of engine objects and the type-test natives
// (see zephyrobject.h). Main thread only.
#include "script/zephyrobject.h"

#include "script/dscriptmgr.h"

ZephyrObject::ZephyrObject() : mpZephyrTable(nullptr) {}

ZephyrObject::~ZephyrObject() { ClrZephyrTable(); }

void ZephyrObject::InitZephyrFields(VM::VMObject* table) { VM::SetTableUserdata(table, THIS_KEY, this); }

bool ZephyrObject::IsZephyrType(int typeCrc) { return typeCrc == DEFAULT_TYPE; }

VM::VMObject* ZephyrObject::GetZephyrClass() { return nullptr; }

VM::VMObject* ZephyrObject::GetZephyrTable() {
  if (!mpZephyrTable) {
    VM::VMObject* table = VM::NewTable(GetZephyrClass());
    if (!table) return nullptr;
    VM::LockObject(table);
    mpZephyrTable = table;
    InitZephyrFields(table);
  }
  return mpZephyrTable;
}

void ZephyrObject::ClrZephyrTable() {
  if (!mpZephyrTable) return;
  VM::VMObject* table = mpZephyrTable;
  mpZephyrTable = nullptr;
  VM::SetTableUserdata(table, THIS_KEY, nullptr);  // scripts that keep the table find no object
  VM::UnlockObject(table);
}

void ZephyrObject::ZephyrActivate() {
  if (VM::VMObject* table = GetZephyrTable()) VM::SetTableUserdata(table, THIS_KEY, this);
}

void ZephyrObject::ZephyrDeactivate() {
  if (VM::VMObject* table = GetZephyrTable()) VM::SetTableUserdata(table, THIS_KEY, nullptr);
}

bool ZephyrObject::IsCreated(const VM::VarType* v) { return GetThis(v, DEFAULT_TYPE) != nullptr; }

void* ZephyrObject::GetThis(int typeCrc) { return GetThis(VM::Slot(0), typeCrc); }

void* ZephyrObject::GetThis(const VM::VarType* v, int) {
  VM::VMObject* table = v ? VM::GetTable(v) : nullptr;
  const VM::VarType* self = table ? VM::GetTableVar(table, THIS_KEY) : nullptr;
  return self && VM::IsUserdata(self) ? VM::GetUserdata(self) : nullptr;
}

void ZephyrObject::DIsCreated(int, int resultSlot) { VM::ReturnBool(resultSlot, IsCreated(VM::Slot(0)) ? 1 : 0); }

void ZephyrObject::DIsTable(int, int resultSlot) { VM::ReturnBool(resultSlot, VM::IsTable(0) ? 1 : 0); }

void ZephyrObject::DIsUserdata(int, int resultSlot) { VM::ReturnBool(resultSlot, VM::IsUserdata(0) ? 1 : 0); }

void ZephyrObject::DPauseScriptTimer(int, int) { DScriptMgr::Pause((int)VM::Slot(0)->value); }
