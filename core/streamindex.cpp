// Checked big-endian hash indexes (see core/streamindex.h).

#include "core/streamindex.h"

#include "core/byteorder.h"

#include <cstring>

bool StreamHash_Open(StreamHash* h, const void* image, u32 size) {
  memset(h, 0, sizeof *h);
  if (!image || size < STREAM_HASH_HEADER) return false;
  const u8* p = static_cast<const u8*>(image);
  u32 buckets = ReadBE32(p);
  u32 count = ReadBE32(p + 4);
  u32 bucketTable = ReadBE32(p + 8);
  u32 elementTable = ReadBE32(p + 12);
  u32 elementSize = ReadBE32(p + 16);
  if (elementSize < 12 || elementSize % 4 != 0) return false;
  u64 total = STREAM_HASH_HEADER + 4ull * buckets + (u64)count * elementSize;
  if (total > size) return false;
  if (bucketTable < STREAM_HASH_HEADER || bucketTable + 4ull * buckets > total) return false;
  if (elementTable < STREAM_HASH_HEADER || elementTable + (u64)count * elementSize > total) {
    return false;
  }
  u32 previous = 0;
  for (u32 b = 0; b < buckets; b++) {
    u32 start = ReadBE32(p + bucketTable + 4 * b);
    if (start < previous || start > count) return false;
    previous = start;
  }
  *h = {p, buckets, count, bucketTable, elementTable, elementSize};
  return true;
}

u32 StreamHash_Sizeof(const StreamHash* h) {
  return STREAM_HASH_HEADER + 4 * h->buckets + h->count * h->elementSize;
}

int StreamHash_Find(const StreamHash* h, u32 key) {
  if (!h->image || h->buckets == 0) return -1;
  u32 b = key % h->buckets;
  u32 first = ReadBE32(h->image + h->bucketTable + 4 * b);
  u32 end = b + 1 < h->buckets ? ReadBE32(h->image + h->bucketTable + 4 * (b + 1)) : h->count;
  for (u32 i = first; i < end; i++) {
    if (StreamHash_Word(h, i, 0) == key) return (int)i;
  }
  return -1;
}

u32 StreamHash_Word(const StreamHash* h, u32 i, u32 w) {
  return ReadBE32(h->image + h->elementTable + (size_t)i * h->elementSize + 4 * w);
}
