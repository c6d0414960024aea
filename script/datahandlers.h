// The file-type handler of script files (".ds") and the call that registers
// it with the file database. Main thread only (the file database's job).
#pragma once

#include "core/database.h"

// Host: registers ".ds". False when there is no database or no room.
bool Script_RegisterDataHandlers();

// ".ds": DScriptMgr::LoadScript under the entry's name; frees the data.
void Dataset_ExtensionCB_ds(const DBFileQEntry* entry, const char* extension, void* user);
