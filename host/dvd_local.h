// DVD host layer, internal: the walk over a disc image folder and the disc's
// table, shared by the drive (host/dvd.cpp) and the table's writer
// (host/dvd_table.cpp). Host memory only.
#pragma once

#include <string>
#include <vector>

#include "host/hostalloc.h"
#include "host/types.h"

using DiscString = std::basic_string<char, std::char_traits<char>, HostAllocator<char>>;
template <class T>
using DiscVector = std::vector<T, HostAllocator<T>>;

// A file of the folder as the drive mounts it.
struct DiscFile {
  DiscString key;   // lower-cased disc path, '/' separated, no leading '/'
  DiscString path;  // the spelling the drive opens
  u64 size;
};

// A file the table lists: its size and the checksum of each of its blocks.
struct DiscTableEntry {
  DiscString path;
  u32 size;
  DiscVector<u64> blocks;
};

struct DiscTable {
  u32 blockSize = 0;
  u64 sum = 0;  // the table's own checksum: the disc's identity
  DiscVector<DiscTableEntry> files;  // sorted by lower-cased path, unique
};

// The drive's layout of the disc: files in path order, the first 1 MB into
// the disc, each on a 32 KB boundary; offsets are 4-byte units in a u32.
constexpr u64 kDiscFirstFileOffset = 0x100000;
constexpr u64 kDiscFileAlign = 0x8000;
// The offset after a file of size bytes laid out at offset.
inline u64 Disc_NextOffset(u64 offset, u64 size) {
  return (offset + size + kDiscFileAlign - 1) & ~(kDiscFileAlign - 1);
}
// Whether a layout that ends at end fits a disc's offsets.
inline bool Disc_LayoutFits(u64 end) { return end >> 2 <= 0xFFFFFFFFu; }
// The largest file the drive opens (a file's length is a u32).
constexpr u64 kDiscMaxFileBytes = 0xFFFFFFFFu;
// The name the table's writer writes before moving it into place; neither
// it nor the table is a disc file.
constexpr char kDiscTableTempName[] = "disc.table.new";

DiscString Disc_Lower(const DiscString& s);
// The regular files under the open folder dirFd (closed here), without
// following links and without the table itself, sorted by key; of two names
// that differ only by case the first spelling is kept (reported).
DiscVector<DiscFile> Disc_ScanFolder(int dirFd);
// Opens a file below rootFd one component at a time, refusing links and
// never blocking; -1 when it is missing or not a regular file (*notFile
// tells the latter: something else stands at path).
int Disc_OpenFile(int rootFd, const DiscString& path, bool* notFile = nullptr);
// Reads up to size bytes at offset; the count read (short at the end of
// the file or on an error).
size_t Disc_ReadAt(int fd, void* dst, size_t size, u64 offset);
// The checksum of one block.
u64 Disc_BlockHash(const void* bytes, size_t size);
// Reads the table of the folder rootFd into *table. 1 when it is there and
// whole, 0 when the folder has none, -1 (with *error) when it is damaged.
int Disc_ReadTable(int rootFd, DiscTable* table, std::string* error);
