// Internals of the Brix heaps shared by brixheap.cpp and brixheap_new.cpp:
// the header and block layouts, the host lock and the sanitizer hooks.
//
// Every address in a header is a 32-bit engine address (the arena lies below
// 2 GB), so the layouts stay as small as the console's: 8-byte block headers
// and a 56-byte heap header followed by the first free block.
#pragma once

#include <cstddef>

#include "core/brixheap.h"

#ifdef QS_ASAN
#include <sanitizer/asan_interface.h>
// Heap internals read and write headers inside poisoned memory.
#define HEAP_NOASAN __attribute__((no_sanitize("address")))
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define HEAP_NOASAN
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

struct Heap {
  char name[24];
  u32 base;          // the header's own address
  u32 size;          // bytes managed, header included
  u32 used;          // bytes of allocated blocks, their headers included
  u32 lowestFree;    // smallest size - used - 64 seen
  u32 defaultAlign;  // Align_t of Heap_Alloc
  u32 freeHead;      // pools: first free slot, 0 when none
  u32 rover;         // free block where the next search starts, 0 when none
  u32 magic;         // HEAP_MAGIC plus the kind bits
};
static_assert(sizeof(Heap) == 56, "heap header layout");
static_assert(offsetof(Heap, base) == 24, "heap header layout");

// A free block: the next free block (address order, the last links back to
// the first) and the payload that follows the 8-byte header.
struct HeapFreeBlock {
  u32 next;
  u32 payload;
};
// An allocated block: the owning heap and the payload (a multiple of 8; bit 0
// marks a block that ends in a guard).
struct HeapUsedBlock {
  u32 heap;
  u32 payload;
};
static_assert(sizeof(HeapFreeBlock) == 8 && sizeof(HeapUsedBlock) == 8, "block header layout");

constexpr u32 HEAP_MAGIC = 0x48454100u;  // "HEA" in the top bytes
constexpr u32 HEAP_MAGIC_MASK = 0xFFFFFF00u;
constexpr u32 HEAP_KIND_POOL = 0x01u;
constexpr u32 HEAP_HEADER_SPAN = 64;    // header plus the first free block's header
constexpr u32 HEAP_BLOCK_GUARDED = 1u;  // bit in HeapUsedBlock::payload
constexpr u64 HEAP_GUARD_WORD = 0xFDFDFDFDFDFDFDFDull;
constexpr u8 HEAP_FREE_FILL = 0xDD;

// The host lock: recursive per thread, usable from the first static
// constructor on (constant-initialised).
class HeapLock {
 public:
  HeapLock();
  ~HeapLock();
  HeapLock(const HeapLock&) = delete;
  HeapLock& operator=(const HeapLock&) = delete;
};

// operator new's request: the current heap with Align_t 3 for up to 8 bytes
// when nothing is pushed, else 4 (or minAlign when larger); null on failure.
void* Mem_HostNewBlock(size_t size, u32 minAlign);
// Defined beside operator new: calling it links those definitions into every
// program (the sanitizer runtime defines operator new too, so nothing else
// would pull them out of the library).
void Mem_HostLinkNew();
