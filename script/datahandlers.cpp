// The script file-type handler (see script/datahandlers.h).

#include "script/datahandlers.h"

#include "core/brixheap.h"
#include "core/db.h"
#include "core/dvdcontentmgr.h"
#include "core/hostnames.h"
#include "script/dscriptmgr.h"

bool Script_RegisterDataHandlers() { return DB_RegisterExtension(".ds", Dataset_ExtensionCB_ds, nullptr); }

void Dataset_ExtensionCB_ds(const DBFileQEntry* e, const char*, void*) {
  // A script on the disc that does not load is a damaged disc.
  HostNamesSource source(e->name);
  if (!DScriptMgr::LoadScript(static_cast<const char*>(e->data), (int)e->size, e->name) && DScriptMgr::IsCreated())
    ContentMgr::HostReportBadFile(e->name);
  Mem_Free(e->data);
}
