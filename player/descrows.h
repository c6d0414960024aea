// Tuning desc tables written as rows: one row per float, flag, angle or
// vector field with its default and its editor range, turned into the
// DescMgr field table (group "settings" first) and into a record of the
// defaults that stands in for a desc that was never loaded. Main thread only.
#pragma once

#include <cstddef>

#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "host/types.h"

struct DescRow {
  u32 type;  // DESC_FLOAT, DESC_BOOL, DESC_ANGLE (radians) or DESC_VECTOR
  const char* tag;
  u32 offset;
  f32 def[3];  // only x unless a vector; a flag's default as 0 or 1
  f32 min, max, step;
};

// Writes the group "settings" and one entry per row into fields (n + 1
// entries); returns the entry count.
int DescRows_Build(const DescRow* rows, int n, DescriptorEntry* fields);
// Writes every row's default into record.
void DescRows_Defaults(const DescRow* rows, int n, void* record);
// The loaded record of type T, or one record of its table's defaults made
// on first need (the lack is reported by the load of the record's file).
template <class T, size_t N>
const T* DescRows_FindOrDefaults(NamedRecordId id, const DescRow (&rows)[N]) {
  static T defaults;
  static bool filled = false;
  if (!filled) DescRows_Defaults(rows, (int)N, &defaults);
  filled = true;
  const void* found = NamedRecord_Find(id);
  return found ? static_cast<const T*>(found) : &defaults;
}
