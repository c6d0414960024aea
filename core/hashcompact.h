// HashCompact: the compact hash index stored inside baked images (data sets,
// stream-file indices, the duplicated-data file). It is used in place: one
// 32-byte header, a bucket table of B u32 (index of each bucket's first
// element) and N elements of a fixed size, grouped by bucket (key mod B).
// Each element starts {key, aux, offset}; any further bytes belong to the
// image's owner. HashCompact_LoadROM checks a big-endian image once and
// converts the header, the bucket table and the first three words of every
// element to host order in place; every other function expects a loaded
// index. Read-only afterwards, so any thread may look up; loading is the
// owner's thread's.
#pragma once

#include "host/types.h"

struct HashCompact {
  u32 numBuckets;     // B
  u32 numElements;    // N
  u32 bucketOffset;   // from the index start: B x u32
  u32 elementOffset;  // from the index start: N elements
  u32 elementSize;    // bytes, at least 12, a multiple of 4
  u8 unused[12];
};
static_assert(sizeof(HashCompact) == 32, "HashCompact header is 32 bytes");

struct HashCompactElement {
  u32 key;
  u32 aux;     // the item's size in bytes
  u32 offset;  // of the item from its array's data area
};
static_assert(sizeof(HashCompactElement) == 12, "HashCompact element starts with 12 bytes");

// Checks the big-endian index at image against the size bytes available:
// both tables lie after the header and inside HashCompact_Sizeof, which fits
// in size; element size >= 12; tables and element size 4-byte aligned; bucket
// starts never decrease and never pass N. Then converts it in place. Null
// (image untouched, with a report) when anything is wrong. An image is
// loaded once: a loaded index is no longer big-endian.
HashCompact* HashCompact_LoadROM(void* image, u32 size);
// The checks of HashCompact_LoadROM alone, on a raw image; nothing changes.
bool HashCompact_CheckROM(const void* image, u32 size);

// The header of a big-endian index image, read and checked: the one reader
// of the format, shared by the data sets and the stream files' indices
// (which read their images in place, big-endian). Every check of
// HashCompact_LoadROM but the image's own alignment; false, with the reason
// in why (may be null), when the image is unsound. Nothing changes.
struct HashCompactImage {
  u32 numBuckets, numElements, bucketOffset, elementOffset, elementSize;
};
bool HashCompact_ReadImage(const void* image, u32 size, HashCompactImage* out, const char** why);

// The first element with key in its bucket, or null (always null when B = 0).
void* HashCompact_Find(const HashCompact* hc, u32 key);
// Every element with key in its bucket, in table order, at most max, into
// out; outIndex (may be null) gets each element's index. Returns the count.
int HashCompact_FindAll(const HashCompact* hc, u32 key, int max, void** out, u32* outIndex);
// Element i; the caller keeps i below HashCompact_NumElements.
void* HashCompact_Element(const HashCompact* hc, u32 i);
u32 HashCompact_Size(const HashCompact* hc);
u32 HashCompact_NumElements(const HashCompact* hc);
// 32 + 4B + N x element size.
u32 HashCompact_Sizeof(const HashCompact* hc);
// Frees an index allocated on its own (Mem_Free); nothing for null.
void HashCompact_Delete(HashCompact* hc);
