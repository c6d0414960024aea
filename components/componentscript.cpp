// Script calls of the component framework (see componentscript.h).

#include "components/componentscript.h"

#include "components/componentcontainer.h"
#include "host/os.h"
#include "script/dscriptmgr.h"

void (*ComponentScript_pfHook)(u32, ComponentContainer*, bool, int) = nullptr;

void ComponentScript_Call(u32 fn, ComponentContainer* container, bool withMsg, int msg) {
  if (!fn) return;
  if (ComponentScript_pfHook) {
    ComponentScript_pfHook(fn, container, withMsg, msg);
    return;
  }
  if (!DScriptMgr::IsCreated()) return;
  VM::VMObject* table = container->GetZephyrTable();
  if (!table) {
    OSReport("ComponentContainer %08x: no script table for the call of %08x\n", (u32)container->GetName(), fn);
    return;
  }
  int base = VM::GetSafeStackIndex();
  VM::SetTable(base, table);
  if (withMsg) VM::Put(VM::Slot(base + 1), VM::T_USERDATA, (u32)msg);
  VM::Call(fn, base, withMsg ? 2 : 1, -1);
}
