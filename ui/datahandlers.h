// The file-type handler of credits files (".cre") and the call that registers
// it with the file database. Main thread only (the file database's job).
#pragma once

#include "core/database.h"

// Host: registers ".cre". False when there is no database or no room.
bool Ui_RegisterDataHandlers();

// ".cre": ScrollCredits::LoadCredits; frees the data.
void Dataset_ExtensionCB_cre(const DBFileQEntry* entry, const char* extension, void* user);
