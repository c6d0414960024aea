// DescMgr internals shared by its units: the walk over a field table's
// fields with their absolute record offsets, and field widths.
#pragma once

#include "components/descmgr.h"

// Bytes a field of that entry occupies (0 for groups and code 8).
u32 Desc_FieldBytes(const DescriptorEntry* e);
// Numeric 32-bit words of the field (text: 0).
u32 Desc_FieldWords(const DescriptorEntry* e);

// Calls fn(entry, recordOffset) for every field of the table, once per slot
// of an array group; and fnCounter(recordOffset) for each array group's
// counter (selecting groups have none). Entries before the first group are
// not visited.
template <class Fn, class CounterFn>
void Desc_ForEachField(const DescriptorEntry* fields, int count, Fn fn, CounterFn fnCounter) {
  for (int g = 0; g < count; g++) {
    if (fields[g].type != DESC_GROUP) continue;
    const DescriptorEntry& group = fields[g];
    bool array = group.strideOrLength != 0;
    u32 slots = array ? group.count : 1;
    if (array && !group.select) fnCounter(group.counterOffset);  // selecting groups keep no count
    for (u32 s = 0; s < slots; s++) {
      u32 base = array ? group.offset + group.strideOrLength * s : 0;
      for (int i = g + 1; i < count && fields[i].type != DESC_GROUP; i++) fn(&fields[i], base + fields[i].offset);
    }
  }
}

// Desc_ClampField over every field of a record (every slot of its array
// groups); returns the fields changed, with the first and its value.
int Desc_ClampRecord(const DescriptorEntry* fields, int count, u8* record, const DescriptorEntry** first,
                     double* value);
// Clamps a record read by `who` into its type's ranges, with one report for
// the record naming the type, the desc (its name text, else its CRC), the
// first field out and its value.
void Desc_KeepRecordInRange(const char* who, const DescMgr::DescType* t, u32 name, const char* nameText, void* record);
// Host: tells the record of places (core/hostnames.h) every name the
// record's fields hand over (its CRC fields, their level names derived,
// its texts), each from "row.attribute" of type t; nothing when it is off.
void Desc_HandNames(const DescMgr::DescType* t, const void* record);
// Writes the default of one field at dst.
void Desc_ApplyDefault(const DescriptorEntry* e, u8* dst);
// True when the table can describe a record of size bytes (a leading group,
// no code 8, every field and counter inside); a reason is reported otherwise.
bool Desc_CheckTable(const char* tag, const DescriptorEntry* fields, int count, u32 size);
