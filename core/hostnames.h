// Host: names from data that find nothing at run time. A name crosses from
// data into the engine as a hash; the text readers remember the text each
// hash was made from, so that a look-up that finds nothing can name it as
// the data wrote it (a name read only from a binary file is shown as its
// hash). One line per kind and name, however often the look-up is made:
//   "Data: Error, GIVER names the KIND 'NAME', which is not on the disc"
// Where the game cannot play without the name, the giver's file is reported
// as damaged instead, naming the record and the name (the disc-error screen).
// The kinds are the words of the baker's table of names: "string",
// "descriptor" (with its type), "archetype", "texture", "mesh", "animation",
// "animation table", "sound", "marker", "script function", "world",
// "mission", "city folder", "file".
// Fixed tables, no heap. Main thread only.
#pragma once

#include "host/types.h"

// Remembers text as the name of hash (the first text met for a hash stays).
void HostNames_Remember(u32 hash, const char* text);
// The remembered text of hash, else "0x%08X" in buf; never null.
const char* HostNames_Written(u32 hash, char* buf, u32 size);
// One "Data: Error" line for kind and hash, the first time only; giver says
// which file and record handed the name over. Returns true when it logged.
bool HostNames_ReportLack(const char* kind, u32 hash, const char* giver);
// HostNames_ReportLack with the giver "the record 'NAME' (TYPE)", of the
// record of type named record.
bool HostNames_RecordLack(const char* kind, u32 hash, const char* type, u32 record);
// The same name as a lack the game cannot play without: file is reported
// damaged, "its record RECORD names the KIND 'NAME', which is not on the
// disc" (once a file).
void HostNames_DamageLack(const char* kind, u32 hash, const char* file, const char* record);
// "'NAME' (TYPE)" of a record into out, the name as remembered.
const char* HostNames_Record(const char* type, u32 name, char* out, u32 size);
// Forgets the lines already logged (a new game session in tests).
void HostNames_ResetReports();
