// Checked views over the big-endian hash indexes of the stream files (the
// HashCompact image, read and checked by HashCompact_ReadImage, the one
// reader of the format); after opening, lookups read the image in place
// without further checks. Any thread; a view is plain data.
#pragma once

#include "host/types.h"

constexpr u32 STREAM_HASH_HEADER = 32;

struct StreamHash {
  const u8* image;
  u32 buckets;
  u32 count;
  u32 bucketTable;
  u32 elementTable;
  u32 elementSize;
};

// False (view empty) when the image, of size bytes, is not a sound index.
bool StreamHash_Open(StreamHash* h, const void* image, u32 size);
// The index's own size in bytes.
u32 StreamHash_Sizeof(const StreamHash* h);
// Index of the first element with key in its bucket, or -1 (also for B = 0).
int StreamHash_Find(const StreamHash* h, u32 key);
// Word w (0 key, 1 aux/size, 2 offset, ...) of element i; i below count.
u32 StreamHash_Word(const StreamHash* h, u32 i, u32 w);
