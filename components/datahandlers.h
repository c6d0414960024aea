// The hull-set fix-up registration and the file-type handlers of descriptor (".ddf") and archetype (".at") files
// and the call that registers them with the file database. Each handler
// hands the file to its manager and frees the data. Main thread only (the
// file database's job).
#pragma once

#include "core/database.h"

// Host: registers the hull-set fix-up (slot 6) with the data-set fix table.
void Components_RegisterFixTypes();

// Host: registers ".ddf" then ".at". False when there is no database or no room.
bool Components_RegisterDataHandlers();

// ".ddf": binary (first word 0x1BADBABE) to DescMgr::LoadFile, else text
// (XML_HostIsText) to DescMgr::AddXML with the entry's group. A file either
// refuses, or of neither form, is reported as damaged
// (ContentMgr::HostReportBadFile); a file read is checked for the records
// the engine looks up by name (NamedRecords_CheckFile).
void Dataset_ExtensionCB_ddf(const DBFileQEntry* entry, const char* extension, void* user);
// ".at": binary to ArchetypeMgr::LoadFile (a refused file is reported as
// damaged), else text to ArchetypeMgr::ParseFile; a file of neither form is
// reported as damaged.
void Dataset_ExtensionCB_at(const DBFileQEntry* entry, const char* extension, void* user);
