// Name filter lists for the on-screen keyboard: the per-language filter
// files, the in-memory list built from one of them, and the check of a
// typed text against it.
//
// A filter file is plain 8-bit text holding ":number" with a decimal count
// N, and ":entries" followed by "(", one forbidden sequence per line and a
// ")" at the start of its own line. The list is one block of NUL-terminated
// entries in file order, zero-filled to its end. Building never reads past
// the given size and never writes past the block. Main thread only.
#pragma once

#include "core/language.h"
#include "host/types.h"

// "global/scripts/filt_us.txt" .. "global/scripts/filt_ru.txt", by language.
extern const char* const filter_files[TEXTLANGUAGE_COUNT];

struct NameFilterList {
  u32 count;    // N from ":number"
  u32 size;     // bytes of the block
  char* table;  // the block (current heap, 4-byte aligned); null when none
};

// Builds the list from size bytes of file text into *list (which must hold
// no block). A text without ":number", ":entries", "(" after it or ")" after
// that gives no list (all fields 0). False only when the block cannot be
// allocated (nothing is kept then).
bool NameFilter_Build(const char* text, u32 size, NameFilterList* list);
// Frees the block, when one is held, and zeroes the fields.
void NameFilter_Free(NameFilterList* list);
// 1 (rejected) when text, with blanks dropped and A-Z lowered, holds nothing
// or contains one of the first N entries; else 0. text is read up to its NUL
// or 63 bytes.
int NameFilter_Check(const char* text, const NameFilterList* list);
