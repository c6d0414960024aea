// The script file-type handler (see script/datahandlers.h).

#include "script/datahandlers.h"

#include "core/brixheap.h"
#include "core/db.h"
#include "script/dscriptmgr.h"

bool Script_RegisterDataHandlers() { return DB_RegisterExtension(".ds", Dataset_ExtensionCB_ds, nullptr); }

void Dataset_ExtensionCB_ds(const DBFileQEntry* e, const char*, void*) {
  DScriptMgr::LoadScript(static_cast<const char*>(e->data), (int)e->size, e->name);
  Mem_Free(e->data);
}
