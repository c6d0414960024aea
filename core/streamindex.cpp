// Checked big-endian hash indexes (see core/streamindex.h).

#include "core/streamindex.h"

#include <cstring>

#include "core/byteorder.h"
#include "core/hashcompact.h"

// Opens a view on a hash index and finds elements by key, reading the image where it lies. The
// image must outlive the view, and Open must have succeeded before Word is used; after a failure
// Find returns -1.
bool StreamHash_Open(StreamHash* h, const void* image, u32 size) {
  memset(h, 0, sizeof *h);
  HashCompactImage i;
  if (!HashCompact_ReadImage(image, size, &i, nullptr)) return false;
  *h = {static_cast<const u8*>(image), i.numBuckets, i.numElements, i.bucketOffset, i.elementOffset, i.elementSize};
  return true;
}

u32 StreamHash_Sizeof(const StreamHash* h) { return STREAM_HASH_HEADER + 4 * h->buckets + h->count * h->elementSize; }

int StreamHash_Find(const StreamHash* h, u32 key) {
  if (!h->image || h->buckets == 0) return -1;
  u32 b = key % h->buckets;
  u32 first = ReadBE32(h->image + h->bucketTable + 4 * b);
  // A bucket ends where the next begins, the last at count: with 4 buckets key 10 falls in bucket
  // 2, which ends at entry 3.
  u32 end = b + 1 < h->buckets ? ReadBE32(h->image + h->bucketTable + 4 * (b + 1)) : h->count;
  for (u32 i = first; i < end; i++) {
    if (StreamHash_Word(h, i, 0) == key) return (int)i;
  }
  return -1;
}

u32 StreamHash_Word(const StreamHash* h, u32 i, u32 w) {
  return ReadBE32(h->image + h->elementTable + (size_t)i * h->elementSize + 4 * w);
}
