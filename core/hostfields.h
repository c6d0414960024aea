// Host: a needed name field that a record leaves out. A field left out
// reads as its default, 0 or empty, which names nothing: the record is
// told as one whose name finds nothing (core/hostnames.h), in the same two
// forms, naming the record and the field:
//   "Data: Error, the record 'NAME' (TYPE) names no KIND: its field
//    'FIELD' is left out"
// or, where the game cannot play without it, its file reported damaged
// with that text (the disc-error screen). Fixed table, no heap. Main thread
// only.
#pragma once

#include "host/types.h"

// One "Data: Error" line for the record of type named record and its field,
// the first time only. Returns true when it logged.
bool HostFields_ReportLeftOut(const char* kind, const char* field, const char* type, u32 record);
// The same as the damage of file, the game's disc-error screen.
void HostFields_DamageLeftOut(const char* kind, const char* field, const char* file, const char* type, u32 record);
