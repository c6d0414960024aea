// PersistenceMgr: keyed blocks on one heap and their big-endian image.

#include "game/persistencemgr.h"

#include <cstring>

#include "core/brixhash.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "host/os.h"

namespace {

// Sits directly in front of its block's data. The table holds the data pointer, so HeaderOf steps
// back 8 bytes to reach the size and the address that Mem_Free takes.
struct BlockHeader {
  u32 key;
  u32 size;
};
static_assert(sizeof(BlockHeader) == 8, "a block header is key and size");

BlockHeader* HeaderOf(void* data) { return static_cast<BlockHeader*>(data) - 1; }

}  // namespace

PersistenceMgr::PersistenceMgr(Heap* heap) : mpHeap(heap), mTotal(0), mpTable(nullptr) {
  if (mpHeap) Ready();
}

PersistenceMgr::~PersistenceMgr() {
  // The blocks are reached only through the table, so they are freed before it is deleted.
  Flush();
  HeapScope scope(mpHeap);
  HashTab_Delete(mpTable);
}

bool PersistenceMgr::Ready() {
  if (!mpTable) {
    HeapScope scope(mpHeap);
    mpTable = HashTab_New(NUM_BUCKETS);
  }
  return mpTable != nullptr;
}

void* PersistenceMgr::Load(unsigned key) { return mpTable ? HashTab_Find(mpTable, key) : nullptr; }

unsigned PersistenceMgr::SizeOf(unsigned key) {
  void* data = Load(key);
  return data ? HeaderOf(data)->size : 0;
}

void* PersistenceMgr::Save(unsigned key, unsigned size) {
  void* old = Load(key);
  // A block of another size (the owner's image changed, or an image carried
  // another) is made again at the size asked, so the owner's writes fit it.
  if (old && HeaderOf(old)->size == size) return old;
  if (!Ready()) return nullptr;
  HeapScope scope(mpHeap);
  // The bound keeps the sum from wrapping: a size of 0xFFFFFFFC plus 8 would ask for just 4 bytes.
  BlockHeader* b = size <= 0xFFFFFFFFu - sizeof(BlockHeader)
                       ? static_cast<BlockHeader*>(_Mem_Alloc(size + (u32)sizeof(BlockHeader)))
                       : nullptr;
  if (!b) {
    OSReport("PersistenceMgr::Save - Error, no memory for key %08x size %u\n", key, size);
    return nullptr;
  }
  b->key = key;
  b->size = size;
  u32 oldSize = 0;
  if (old) {
    oldSize = HeaderOf(old)->size;
    // Growing from 8 to 12 bytes copies 8 and clears 4; shrinking from 12 to 8 copies 8 and clears
    // none.
    u32 kept = oldSize < size ? oldSize : size;
    memcpy(b + 1, old, kept);
    memset(reinterpret_cast<u8*>(b + 1) + kept, 0, size - kept);
  }
  if (!HashTab_Insert(mpTable, key, b + 1)) {  // replaces an existing key's value
    Mem_Free(b);
    OSReport("PersistenceMgr::Save - Error, no memory for key %08x size %u\n", key, size);
    return nullptr;
  }
  // Freed only once the table points at the new block, so a failed insert leaves the old one in
  // place. Data pointers obtained before a change of size are dangling from here on.
  if (old) Mem_Free(HeaderOf(old));
  mTotal = mTotal - oldSize + size;
  return b + 1;
}

void PersistenceMgr::Flush() {
  if (!mpTable) return;
  HeapScope scope(mpHeap);
  HashTab_Call(
      mpTable, [](HashTab*, u32, void* v, void*) { Mem_Free(HeaderOf(v)); }, nullptr);
  HashTab_Flush(mpTable);
  mTotal = 0;
}

u32 PersistenceMgr::SavegameSizeof() {
  u32 count = mpTable ? HashTab_NumEntries(mpTable) : 0;
  // Two blocks of 4 and 10 bytes give 4 + 16 + 14 = 34.
  return 4 + 8 * count + mTotal;
}

void PersistenceMgr::SavegameSave(void* image) {
  u8* out = static_cast<u8*>(image);
  WriteBE32(out, mpTable ? HashTab_NumEntries(mpTable) : 0);
  if (!mpTable) return;
  u8* cursor = out + 4;
  HashTab_Call(
      mpTable,
      [](HashTab*, u32, void* v, void* user) {
        // A reference to the caller's cursor, so each block starts where the one before it ended.
        u8*& at = *static_cast<u8**>(user);
        const BlockHeader* b = HeaderOf(v);
        WriteBE32(at, b->key);
        WriteBE32(at + 4, b->size);
        memcpy(at + 8, v, b->size);
        at += 8 + b->size;
      },
      &cursor);
}

bool PersistenceMgr::SavegameLoad(const void* image, u32 capacity) {
  Flush();
  const u8* in = static_cast<const u8*>(image);
  if (capacity < 4) return false;
  u32 count = ReadBE32(in);
  u32 at = 4;
  for (u32 i = 0; i < count; i++) {
    // at never exceeds capacity, since each advance is checked first, so the subtraction cannot
    // wrap; at + size could.
    if (capacity - at < 8) return false;
    u32 key = ReadBE32(in + at), size = ReadBE32(in + at + 4);
    at += 8;
    if (size > capacity - at) return false;
    if (!Load(key)) {
      void* data = Save(key, size);
      if (!data) return false;
      memcpy(data, in + at, size);
    }
    // Also steps over the data of a repeated key, keeping the next record aligned.
    at += size;
  }
  return true;
}
