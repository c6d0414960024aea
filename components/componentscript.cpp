// Script calls of the component framework (see componentscript.h).

#include "components/componentscript.h"

#include "components/componentcontainer.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"

// Routes a script call either to the hook, which sees it even while no script manager exists, or
// into the script machine with the container's table as first argument and the message word, if
// asked for, as second.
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
  HostScriptCall c;
  c.Table(table);
  if (withMsg) c.Word((u32)msg);
  c.Call(fn);
}
