// VarArray: a read-only table of variable-sized items addressed by a 32-bit
// key (nearly always a Keystone::Crc32 name hash), made over a baked image
// that is used in place. Image (big-endian): a 32-byte header {magic "vaps"
// (top-level arrays of data sets only), -, count, log2 data alignment (u16),
// -, a word kept as is, type id, conversion id, header + index size}, the
// HashCompact index at +32, then the data area at +(32 + index size) rounded
// up to the data alignment. Each element {key, aux = item size, offset from
// the data area} names one item.
//
// VarArray_NewROM checks the image once against its size and converts the
// index to host order in place (the 32-byte header stays as it is, so
// VarArray_ConvertionID and Data_isDataset read raw images); the items
// themselves are their owners' to convert. An image is wrapped once.
// Lookups are read-only; making and flushing belong to the owner's thread.
#pragma once

#include "host/types.h"

struct VarArray;

typedef int (*VarArrayCallFn)(void* item, u32 key, u32 aux, void* user);

// An array over the size-byte image (record from the current heap): null,
// with a report, when the image is refused (truncated, index or counts
// inconsistent, an item outside the image) or out of memory; the image then
// stays the caller's. With owns set the array frees the image when flushed.
VarArray* VarArray_NewROM(void* image, int owns, u32 size);
// The same over a buffer holding only the header and the index (a stream
// file's index read on its own): items are not checked, and item addresses
// only serve to compute file positions from the data area.
VarArray* VarArray_NewROMIndex(void* image, int owns, u32 size);

// Item i (data area + offset), or null when i is out of range; key and aux
// are written when not null.
void* VarArray_Element(VarArray* array, int i, u32* key, u32* aux);
// The first item with key in table order (through the index), or null.
void* VarArray_Find(VarArray* array, u32 key, u32* aux);
// The next item with key at element index *i or later, in table order; *i
// becomes the found index + 1, or the count when none is left (null).
void* VarArray_FindNext(VarArray* array, int* i, u32 key, u32* aux);
// Every item with key, in table order, at most max; outIndex (may be null)
// gets each element index. Returns the count written.
int VarArray_FindAll(VarArray* array, u32 key, int max, void** out, u32* outIndex);
// fn for each element in table order until fn returns 0.
void VarArray_Call(VarArray* array, VarArrayCallFn fn, void* user);
int VarArray_NumElements(const VarArray* array);
// The conversion id (+24) of a raw image (4 bytes readable).
u32 VarArray_ConvertionID(const void* image);
// Frees the image when owned; the array is then empty.
void VarArray_Flush(VarArray* array);
// Flush and free the record; nothing for null.
void VarArray_Delete(VarArray* array);
