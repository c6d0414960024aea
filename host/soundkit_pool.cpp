// Sound kit memory: a first-fit allocator over the pool of
// FMOD_Memory_Initialize, or the C heap when no pool was given.
//
// Pool blocks carry a 16-byte header {size including header, live flag}; free
// blocks sit in an address-ordered list and merge with free neighbours, so a
// pool whose blocks are all freed is one free block again. Main thread only.

#include <cstdlib>
#include <cstring>

#include "host/os.h"
#include "host/soundkit_local.h"

namespace sk {
namespace {

struct Block {
  u32 size;  // bytes including this header
  u32 live;
  Block* nextFree;
};
constexpr u32 kHeader = 16;
static_assert(sizeof(Block) <= kHeader, "block header");

u8* gPool = nullptr;
u32 gPoolSize = 0;
Block* gFree = nullptr;
u32 gInUse = 0;  // bytes handed out, headers included (C heap: payload only)
u32 gHeapBlocks = 0;

u32 Round16(size_t n) { return (u32)((n + 15) & ~(size_t)15); }

}  // namespace

bool PoolSet(void* mem, u32 size) {
  if (gInUse || gHeapBlocks) return false;
  gPool = static_cast<u8*>(mem);
  gPoolSize = mem ? size & ~15u : 0;
  gFree = nullptr;
  if (gPool) {
    gFree = reinterpret_cast<Block*>(gPool);
    gFree->size = gPoolSize;
    gFree->live = 0;
    gFree->nextFree = nullptr;
  }
  return true;
}

void* Alloc(size_t size) {
  if (size > 0x40000000) return nullptr;
  if (!gPool) {
    // C heap: a small header keeps the size for the count.
    u8* p = static_cast<u8*>(calloc(1, size + kHeader));
    if (!p) return nullptr;
    reinterpret_cast<Block*>(p)->size = (u32)size;
    gInUse += (u32)size;
    gHeapBlocks++;
    return p + kHeader;
  }
  u32 need = Round16(size) + kHeader;
  for (Block** link = &gFree; *link; link = &(*link)->nextFree) {
    Block* b = *link;
    if (b->size < need) continue;
    if (b->size - need >= kHeader * 2) {  // split; the tail stays free
      Block* rest = reinterpret_cast<Block*>(reinterpret_cast<u8*>(b) + need);
      rest->size = b->size - need;
      rest->live = 0;
      rest->nextFree = b->nextFree;
      *link = rest;
      b->size = need;
    } else {
      *link = b->nextFree;
    }
    b->live = 1;
    gInUse += b->size;
    u8* p = reinterpret_cast<u8*>(b) + kHeader;
    memset(p, 0, b->size - kHeader);
    return p;
  }
  return nullptr;
}

void Free(void* p) {
  if (!p) return;
  Block* b = reinterpret_cast<Block*>(static_cast<u8*>(p) - kHeader);
  if (!gPool) {
    gInUse -= b->size;
    gHeapBlocks--;
    free(b);
    return;
  }
  if (!b->live) OSPanic(__FILE__, __LINE__, "sound kit: block %p freed twice", p);
  b->live = 0;
  gInUse -= b->size;
  // Insert in address order, then merge with the neighbours.
  Block* prev = nullptr;
  Block* cur = gFree;
  while (cur && cur < b) {
    prev = cur;
    cur = cur->nextFree;
  }
  b->nextFree = cur;
  if (prev)
    prev->nextFree = b;
  else
    gFree = b;
  if (cur && reinterpret_cast<u8*>(b) + b->size == reinterpret_cast<u8*>(cur)) {
    b->size += cur->size;
    b->nextFree = cur->nextFree;
  }
  if (prev && reinterpret_cast<u8*>(prev) + prev->size == reinterpret_cast<u8*>(b)) {
    prev->size += b->size;
    prev->nextFree = b->nextFree;
  }
}

u32 BytesInUse() { return gInUse; }

}  // namespace sk

FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                   FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                                   FMOD_MEMORY_TYPE) {
  if (useralloc || userrealloc || userfree) return FMOD_ERR_INVALID_PARAM;
  if (poolmem && (poollen < 0x10000 || (reinterpret_cast<uintptr_t>(poolmem) & 7))) return FMOD_ERR_INVALID_PARAM;
  if (sk::gKit) return FMOD_ERR_INITIALIZED;
  if (!sk::PoolSet(poolmem, poolmem ? (u32)poollen : 0)) return FMOD_ERR_INITIALIZED;
  return FMOD_OK;
}

unsigned int FMODHost_PoolBytesInUse() { return sk::BytesInUse(); }
