// Brix heaps: start-up, the best-fit heaps, the pools, the heap stack, the
// allocation front ends and the checking walk.
//
// Invariants of a heap: blocks tile [header + 56, base + size); the free
// blocks form a circular list in ascending address order (the highest links
// back to the lowest) and never touch each other; used is the sum of the
// allocated payloads plus their 8-byte headers; payloads are multiples of 8.
// A pool's free slots form a null-terminated list through their first word.
// Every function takes the host lock (HeapLock); see brixheap.h for threads.
//
// Host: each best-fit heap's free blocks are also indexed in host memory, by
// address and by (payload, address), so that neither the best-fit search nor
// a free's search for its neighbour walks the list. The index is keyed by
// the heap's address and lives in malloc memory (operator new is these
// heaps); the arena layout does not depend on it. Every writer of a free
// block keeps it, and the choices are the walk's: the smallest fitting
// payload, ties to the first block after the rover in address order. Where
// a block is touched, the list's links and payloads must agree with the
// index; a disagreement means the list was damaged.

#include "core/brixheap.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/brixheap_local.h"
#include "core/ptr32.h"
#include "host/hostalloc.h"
#include "host/os.h"

#ifdef QS_ASAN
#include <cstdlib>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

Heap* Mem_pCore1Heap = nullptr;
Heap* Mem_pCore2Heap = nullptr;
Heap* Mem_apPushedHeap[MEM_HEAP_STACK_SIZE] = {};
int Mem_iPushed = 0;
Heap* Mem_p8ByteHeap = nullptr;
Heap* Mem_p16ByteHeap = nullptr;
Heap* Mem_p32ByteHeap = nullptr;
int __MARLOW_InitSetup = 0;

namespace {

// Host objects are bigger than the console's (8-byte pointers), so the core
// heaps and the pools are scaled up from the console's sizes.
constexpr u32 kCore1Size = 3u * 0x1080000u;
constexpr u32 kCore2Size = 4u * 52428800u;
constexpr u32 kPoolScale = 8;

struct PoolSpec {
  const char* name;
  const char* fn;  // name in the failure reports
  u32 slot;
  u32 slotLog;
  u32 count;
};
constexpr PoolSpec kPools[3] = {
    {"8 Byte Heap", "AllocateFrom8ByteHeap", 8, 3, 9720 * kPoolScale},
    {"16 Byte Heap", "AllocateFrom16ByteHeap", 16, 4, 6400 * kPoolScale},
    {"32 Byte Heap", "AllocateFrom32ByteHeap", 32, 5, 5600 * kPoolScale},
};

std::mutex gLock;  // constant-initialised
thread_local int tlLockDepth = 0;
thread_local bool tlMainThread = false;
thread_local int tlFailCountdown = -1;
thread_local bool tlFailHit = false;
std::atomic<bool> gChecking{false};
int gStackOverflow = 0;  // refused pushes still waiting for their pop
bool gIniting = false;

inline u32 A32(const void* p) { return Ptr32_Encode(p); }
template <class T = u8>
inline T* P(u32 a) {
  return static_cast<T*>(Ptr32_Decode(a));
}
inline HeapFreeBlock* FB(u32 a) { return P<HeapFreeBlock>(a); }
inline u32 AlignLog(Align_t a) { return a & ~ALIGN_LOWEND_FLAGS; }
HEAP_NOASAN inline bool IsPool(const Heap* h) { return h->magic & HEAP_KIND_POOL; }
HEAP_NOASAN inline u32 HeapStart(const Heap* h) { return h->base + HEAP_HEADER_SPAN - 8; }
HEAP_NOASAN inline u32 HeapEnd(const Heap* h) { return h->base + h->size; }

// The heap stack applies to the main thread only.
Heap* CurrentHeap() { return tlMainThread ? Mem_pCore1Heap : Mem_apPushedHeap[0]; }
int PushedCount() { return tlMainThread ? Mem_iPushed : 0; }

bool FailNow() {
  if (tlFailCountdown < 0) return false;
  if (tlFailCountdown-- > 0) return false;
  tlFailHit = true;
  return true;
}

HEAP_NOASAN bool IsHeapAt(u32 a) {
  if (a == 0 || (a & 7) || !OSHostIsArenaRange(P(a), sizeof(Heap))) return false;
  const Heap* h = P<Heap>(a);
  if ((h->magic & HEAP_MAGIC_MASK) != HEAP_MAGIC) return false;
  return h->base == a + ((h->magic & HEAP_KIND_POOL) ? HEAP_HEADER_SPAN : 0);
}

// A copy of a heap's name: the header is poisoned, and the C library's
// formatting is checked by the sanitizer.
struct HeapName {
  char s[24];
};

HEAP_NOASAN HeapName NameOf(const Heap* h) {
  HeapName n = {"-null-"};
  if (!h) return n;
  const volatile char* src = h->name;
  for (u32 i = 0; i < sizeof(n.s); i++) n.s[i] = src[i];
  n.s[sizeof(n.s) - 1] = 0;
  return n;
}

// ---- Free-block index --------------------------------------------------------

struct FreeIndex {
  std::map<u32, u32, std::less<u32>, HostAllocator<std::pair<const u32, u32>>> byAddr;  // address -> payload
  std::set<u64, std::less<u64>, HostAllocator<u64>> bySize;                             // payload << 32 | address
};
using AddrIt = decltype(FreeIndex::byAddr)::iterator;
using IndexMap = std::unordered_map<u32, FreeIndex*, std::hash<u32>, std::equal_to<u32>,
                                    HostAllocator<std::pair<const u32, FreeIndex*>>>;

IndexMap* gIndexes = nullptr;  // made on first use: operator new may run before static constructors
u32 gLastHeap = 0;
FreeIndex* gLastIndex = nullptr;

inline u64 SizeKey(u32 payload, u32 addr) { return (u64)payload << 32 | addr; }

// The heap's index, made empty when missing.
FreeIndex& IndexOf(const Heap* h) {
  u32 a = A32(h);
  if (a == gLastHeap && gLastIndex) return *gLastIndex;
  if (!gIndexes) gIndexes = HostNew<IndexMap>();
  FreeIndex*& ix = (*gIndexes)[a];
  if (!ix) ix = HostNew<FreeIndex>();
  gLastHeap = a;
  gLastIndex = ix;
  return *ix;
}

void IndexDrop(const Heap* h) {
  if (!gIndexes) return;
  auto it = gIndexes->find(A32(h));
  if (it == gIndexes->end()) return;
  HostDelete(it->second);
  gIndexes->erase(it);
  gLastHeap = 0;
  gLastIndex = nullptr;
}

void IndexAdd(FreeIndex& ix, u32 addr, u32 payload) {
  ix.byAddr.emplace(addr, payload);
  ix.bySize.insert(SizeKey(payload, addr));
}

void IndexErase(FreeIndex& ix, AddrIt it) {
  ix.bySize.erase(SizeKey(it->second, it->first));
  ix.byAddr.erase(it);
}

void IndexSetPayload(FreeIndex& ix, AddrIt it, u32 payload) {
  auto node = ix.bySize.extract(SizeKey(it->second, it->first));  // reused: no host allocation
  node.value() = SizeKey(payload, it->first);
  ix.bySize.insert(std::move(node));
  it->second = payload;
}

// The free block before it in circular address order.
AddrIt IndexPrev(FreeIndex& ix, AddrIt it) { return std::prev(it == ix.byAddr.begin() ? ix.byAddr.end() : it); }

[[noreturn]] void Broken(const char* fn, const Heap* h) {
  OSPanic(__FILE__, __LINE__, "%s - free list of heap %s is broken", fn, NameOf(h).s);
}

// The list must agree with the index at a free block and its predecessor.
HEAP_NOASAN void CheckLinks(const char* fn, const Heap* h, AddrIt it, AddrIt prev) {
  if (FB(it->first)->payload != it->second || FB(prev->first)->payload != prev->second ||
      FB(prev->first)->next != it->first)
    Broken(fn, h);
}

HEAP_NOASAN void FillFree(u8* p, u32 n) {
  HEAP_UNPOISON(p, n);
  memset(p, HEAP_FREE_FILL, n);
}

HEAP_NOASAN void InitHeader(Heap* h, u32 size, const char* name, u32 kind) {
  memset(h->name, 0, sizeof(h->name));
  strncpy(h->name, name ? name : "-unknown-", sizeof(h->name) - 1);
  h->base = A32(h);
  h->size = size;
  h->used = 0;
  h->lowestFree = size - 64;
  h->defaultAlign = 3;
  h->freeHead = 0;
  h->rover = 0;
  h->magic = HEAP_MAGIC | kind;
}

HEAP_NOASAN Heap* NewInPlace(void* mem, u32 size, const char* name) {
  uintptr_t lo = ((uintptr_t)mem + 7) & ~(uintptr_t)7;
  uintptr_t skip = lo - (uintptr_t)mem;
  if (!mem || size < 128 + skip) {
    OSReport("Heap_NewInPlace - Error heap %s of %u bytes is too small\n", name ? name : "-unknown-", size);
    return nullptr;
  }
  size = (u32)((size - skip) & ~7u);
  Heap* h = reinterpret_cast<Heap*>(lo);
  HEAP_UNPOISON(h, sizeof(Heap));
  InitHeader(h, size, name, 0);
  HeapFreeBlock* first = FB(HeapStart(h));
  first->next = A32(first);
  first->payload = size - HEAP_HEADER_SPAN;
  h->rover = A32(first);
  FreeIndex& ix = IndexOf(h);
  ix.byAddr.clear();
  ix.bySize.clear();
  IndexAdd(ix, A32(first), first->payload);
  HEAP_POISON(h, size);
  return h;
}

HEAP_NOASAN void NoteUsed(Heap* h, u32 bytes) {
  h->used += bytes;
  if (h->used > h->size)
    OSReport("Heap out of space!!! Heap %s is over by [%d]\n", NameOf(h).s, (int)(h->size - h->used));
  s64 left = (s64)h->size - h->used - 64;
  if (left < 0) left = 0;
  if ((u64)left < h->lowestFree) h->lowestFree = (u32)left;
}

// Writes the allocated block's header (and guard) and hands out [start, n).
HEAP_NOASAN void* FinishBlock(Heap* h, u64 start, u32 payload, u32 n, bool guard) {
  HeapUsedBlock* hdr = P<HeapUsedBlock>((u32)(start - 8));
  hdr->heap = h->base;
  hdr->payload = payload | (guard ? HEAP_BLOCK_GUARDED : 0);
  if (guard) *P<u64>((u32)(start + payload - 8)) = HEAP_GUARD_WORD;
  NoteUsed(h, payload + 8);
  HEAP_UNPOISON(P((u32)start), n ? n : 1);
  return P((u32)start);
}

HEAP_NOASAN u32 HeapAvailLocked(Heap* h, int mode) {
  if (mode != 1 && mode != 2) return h->size - h->used;
  if (IsPool(h)) return h->size - h->used;
  u64 best = mode == 1 ? 0 : h->size;
  if (!h->rover) return 0;
  u32 b = h->rover;
  do {
    u32 pl = FB(b)->payload;
    if (mode == 1 ? pl > best : pl < best) best = pl;
    b = FB(b)->next;
  } while (b != h->rover);
  return best >= 8 ? (u32)(best - 8) : 0;
}

// The walk's best fit from the index: the smallest payload whose top can hold
// need at the alignment, ties to the first block after the rover in address
// order (then from the lowest address up to the rover).
AddrIt FindTop(FreeIndex& ix, u32 rover, u64 need, u64 mask) {
  if (need > 0xFFFFFFFFull) return ix.byAddr.end();
  auto fits = [&](u64 key) {
    u64 cur = (u32)key, end = cur + 8 + (key >> 32);
    return ((end - need) & ~mask) >= cur + 8;
  };
  // cls: the first block of a payload; mid: its first block after the rover.
  for (auto cls = ix.bySize.lower_bound(SizeKey((u32)need, 0)); cls != ix.bySize.end();) {
    const u64 payload = *cls >> 32;
    auto mid = ix.bySize.lower_bound(SizeKey((u32)payload, rover + 1));
    auto it = mid;
    for (; it != ix.bySize.end() && *it >> 32 == payload; ++it)
      if (fits(*it)) return ix.byAddr.find((u32)*it);
    auto clsEnd = it;
    for (it = cls; it != mid; ++it)
      if (fits(*it)) return ix.byAddr.find((u32)*it);
    cls = clsEnd;
  }
  return ix.byAddr.end();
}

// Best fit carved at the top of the block.
HEAP_NOASAN void* CarveTop(Heap* h, u32 n, u64 need, u64 mask, bool guard) {
  FreeIndex& ix = IndexOf(h);
  if (!h->rover != ix.byAddr.empty()) Broken("Heap_AllocAlign", h);
  if (!h->rover) return nullptr;
  AddrIt it = FindTop(ix, h->rover, need, mask);
  if (it == ix.byAddr.end()) return nullptr;
  AddrIt prevIt = IndexPrev(ix, it);
  CheckLinks("Heap_AllocAlign", h, it, prevIt);
  u32 best = it->first, bestPrev = prevIt->first;
  HeapFreeBlock* b = FB(best);
  u64 end = (u64)best + 8 + b->payload;
  u64 start = (end - need) & ~mask;
  u32 payload = (u32)(end - start);
  if (payload == b->payload) {
    if (bestPrev == best) {
      h->rover = 0;  // the last free block is gone
    } else {
      FB(bestPrev)->next = b->next;
      h->rover = bestPrev;
    }
    IndexErase(ix, it);
  } else {
    b->payload -= payload + 8;
    h->rover = bestPrev;
    IndexSetPayload(ix, it, b->payload);
  }
  return FinishBlock(h, start, payload, n, guard);
}

// Lowest-addressed fitting block, carved at its bottom.
HEAP_NOASAN void* CarveLow(Heap* h, u32 n, u64 need, u64 mask, bool guard) {
  FreeIndex& ix = IndexOf(h);
  if (!h->rover != ix.byAddr.empty()) Broken("AllocateFromLowEnd", h);
  if (!h->rover) return nullptr;
  need = (need + 7) & ~7ull;
  AddrIt it = ix.byAddr.begin();
  for (; it != ix.byAddr.end(); ++it) {
    u64 start = ((u64)it->first + 8 + mask) & ~mask;
    if ((start - ((u64)it->first + 8)) + need <= it->second) break;
  }
  if (it == ix.byAddr.end()) return nullptr;
  AddrIt prevIt = IndexPrev(ix, it);
  CheckLinks("AllocateFromLowEnd", h, it, prevIt);
  u32 best = it->first, bestPrev = prevIt->first;
  HeapFreeBlock* b = FB(best);
  u64 start = ((u64)best + 8 + mask) & ~mask;
  u64 blockEnd = (u64)best + 8 + b->payload;
  u64 rest = blockEnd - (start + need);
  u32 remainder = 0;
  u32 payload = (u32)(blockEnd - start);
  u32 oldNext = b->next;
  if (rest > 8) {
    remainder = (u32)(start + need);
    FB(remainder)->payload = (u32)(rest - 8);
    payload = (u32)need;
  }
  if (start == (u64)best + 8) {
    // The allocation takes the old block's header: the remainder (or the old
    // successor) takes its place in the list.
    if (oldNext == best) {
      if (remainder) FB(remainder)->next = remainder;
      h->rover = remainder;
    } else {
      u32 repl = remainder ? remainder : oldNext;
      if (remainder) FB(remainder)->next = oldNext;
      FB(bestPrev)->next = repl;
      if (h->rover == best) h->rover = repl;
    }
  } else {
    b->payload = (u32)(start - 8 - ((u64)best + 8));
    if (remainder) {
      FB(remainder)->next = oldNext == best ? best : oldNext;
      b->next = remainder;
    }
  }
  IndexErase(ix, it);
  if (start != (u64)best + 8) IndexAdd(ix, best, b->payload);
  if (remainder) IndexAdd(ix, remainder, FB(remainder)->payload);
  return FinishBlock(h, start, payload, n, guard);
}

HEAP_NOASAN void* HeapAllocBlock(Heap* h, u32 n, Align_t a) {
  if (!h || !IsHeapAt(A32(h)) || IsPool(h)) {
    OSReport("Heap_AllocAlign - Error NO MEMORY: Heap %s size=%d, align=%d, avail=%d\n", h ? "-not a heap-" : "-null-",
             (int)n, (int)a, 0);
    return nullptr;
  }
  u32 lg = AlignLog(a);
  if (lg < 3) lg = 3;  // block headers stay 8-byte aligned
  bool guard = gChecking.load(std::memory_order_relaxed);
  // A zero-byte request still gets a block of its own, not the next header.
  u64 need = (u64)(n ? n : 1) + (guard ? 8 : 0);
  bool fail = FailNow() || lg > 27;
  u64 mask = fail ? 0 : (1ull << lg) - 1;
  void* p = nullptr;
  if (a & ALIGN_LOWEND_FLAGS) {
    if (!fail) p = CarveLow(h, n, need, mask, guard);
    if (!p) {
      OSReport(
          "AllocateFromLowEnd - We do not have a node with enough room to make this "
          "allocation (size = %d).  We are out of memory!\n",
          (int)n);
    }
    return p;
  }
  if (!fail) p = CarveTop(h, n, need, mask, guard);
  if (!p) {
    OSReport("Heap_AllocAlign - Error NO MEMORY: Heap %s size=%d, align=%d, avail=%d\n", NameOf(h).s, (int)n, (int)a,
             (int)HeapAvailLocked(h, 0));
  }
  return p;
}

// ---- Pools -----------------------------------------------------------------

HEAP_NOASAN Heap* MakePool(void* block, const PoolSpec& s) {
  Heap* pool = static_cast<Heap*>(block);
  HEAP_UNPOISON(pool, sizeof(Heap));
  u32 area = s.slot * s.count;
  InitHeader(pool, area, s.name, HEAP_KIND_POOL);
  u32 first = A32(pool) + HEAP_HEADER_SPAN;
  pool->base = first;
  pool->magic = HEAP_MAGIC | HEAP_KIND_POOL;
  for (u32 i = 0; i < s.count; i++) {
    u32 slot = first + i * s.slot;
    *P<u32>(slot) = i + 1 < s.count ? slot + s.slot : 0;
  }
  pool->freeHead = first;
  HEAP_POISON(pool, HEAP_HEADER_SPAN + area);
  return pool;
}

const PoolSpec& SpecOf(const Heap* pool) {
  return pool == Mem_p8ByteHeap ? kPools[0] : pool == Mem_p16ByteHeap ? kPools[1] : kPools[2];
}

HEAP_NOASAN void* PoolAlloc(Heap* pool, u32 n, Align_t a) {
  const PoolSpec& s = SpecOf(pool);
  u32 lg = AlignLog(a);
  bool special = lg > s.slotLog;
  u32 prev = 0, slot = FailNow() ? 0 : pool->freeHead;
  if (special) {
    u64 mask = lg > 31 ? ~0ull : (1ull << lg) - 1;
    while (slot && (slot & mask)) {
      prev = slot;
      slot = *P<u32>(slot);
    }
  }
  if (!slot) {
    if (special) {
      OSReport("%s: Out of %u byte heap memory for this special case alignment.  Alignment = %d\n", s.fn, s.slot,
               (int)a);
    } else {
      OSReport("%s: Out of %u byte heap memory.  Alignment = %d\n", s.fn, s.slot, (int)a);
    }
    return nullptr;
  }
  u32 next = *P<u32>(slot);
  if (prev) {
    *P<u32>(prev) = next;
  } else {
    pool->freeHead = next;
  }
  pool->used += s.slot;
  HEAP_UNPOISON(P(slot), n ? n : 1);
  return P(slot);
}

HEAP_NOASAN Heap* PoolContaining(const void* p) {
  uintptr_t a = (uintptr_t)p;
  for (Heap* pool : {Mem_p8ByteHeap, Mem_p16ByteHeap, Mem_p32ByteHeap}) {
    if (pool && a >= pool->base && a < (uintptr_t)pool->base + pool->size) return pool;
  }
  return nullptr;
}

HEAP_NOASAN void PoolFree(Heap* pool, void* p) {
  const PoolSpec& s = SpecOf(pool);
  u32 slot = A32(p);
  if ((slot - pool->base) % s.slot) OSPanic(__FILE__, __LINE__, "Heap_Free - %p is inside a slot of %s", p, s.name);
#ifdef QS_ASAN
  if (__asan_address_is_poisoned(p)) OSPanic(__FILE__, __LINE__, "Heap_Free - %p of %s freed twice", p, s.name);
#endif
  if (gChecking.load(std::memory_order_relaxed)) FillFree(P(slot), s.slot);
  *P<u32>(slot) = pool->freeHead;
  pool->freeHead = slot;
  pool->used -= s.slot;
  HEAP_POISON(P(slot), s.slot);
}

// ---- Free ------------------------------------------------------------------

// heapBlock: the block holds a heap header (poisoned while the heap lives).
HEAP_NOASAN void FreeBlock(void* p, bool heapBlock) {
  if (((uintptr_t)p & 7) || !OSHostIsArenaRange((u8*)p - 8, 8))
    OSPanic(__FILE__, __LINE__, "Heap_Free - %p is not a block of an engine heap", p);
  u32 a = A32(p);
  HeapUsedBlock* u = P<HeapUsedBlock>(a - 8);
  if (!IsHeapAt(u->heap) || IsPool(P<Heap>(u->heap)))
    OSPanic(__FILE__, __LINE__, "Heap_Free - %p is not a block of an engine heap (freed twice?)", p);
  Heap* h = P<Heap>(u->heap);
  u32 payload = u->payload & ~7u;
  u32 block = a - 8;
  if (block < HeapStart(h) || (u64)a + payload > HeapEnd(h))
    OSPanic(__FILE__, __LINE__, "Heap_Free - block %p lies outside heap %s", p, NameOf(h).s);
#ifdef QS_ASAN
  if (!heapBlock && __asan_address_is_poisoned(p) && payload)
    OSPanic(__FILE__, __LINE__, "Heap_Free - block %p of heap %s freed twice", p, NameOf(h).s);
#else
  (void)heapBlock;
#endif
  if (u->payload & HEAP_BLOCK_GUARDED) {
    if (payload < 8 || *P<u64>(a + payload - 8) != HEAP_GUARD_WORD)
      OSPanic(__FILE__, __LINE__, "Heap_Free - guard overwritten after block %p of heap %s", p, NameOf(h).s);
  }
  if ((u->payload & HEAP_BLOCK_GUARDED) || gChecking.load(std::memory_order_relaxed)) FillFree(P(a), payload);
  h->used -= payload + 8;

  FreeIndex& ix = IndexOf(h);
  if (!h->rover != ix.byAddr.empty()) Broken("Heap_Free", h);
  HeapFreeBlock* nb = FB(block);
  nb->payload = payload;
  if (!h->rover) {
    nb->next = block;
    h->rover = block;
    IndexAdd(ix, block, payload);
    HEAP_POISON(nb, payload + 8);
    return;
  }
  // F, the free block after which this one belongs, and its successor.
  AddrIt nextIt = ix.byAddr.lower_bound(block);
  AddrIt fIt = IndexPrev(ix, nextIt);
  if (nextIt == ix.byAddr.end()) nextIt = ix.byAddr.begin();
  u32 f = fIt->first;
  if (nextIt->first == block || (f < block && block < (u64)f + 8 + fIt->second))
    OSPanic(__FILE__, __LINE__, "Heap_Free - block %p of heap %s is already free", p, NameOf(h).s);
  CheckLinks("Heap_Free", h, nextIt, fIt);
  HeapFreeBlock* F = FB(f);
  u32 next = F->next;
  if ((u64)block + 8 + payload > next && next > block)
    OSPanic(__FILE__, __LINE__, "Heap_Free - block %p of heap %s overlaps a free block", p, NameOf(h).s);
  bool onlyOne = next == f;
  if (block + 8 + payload == next) {
    nb->payload += FB(next)->payload + 8;
    nb->next = onlyOne ? block : FB(next)->next;
    IndexErase(ix, nextIt);
    if (onlyOne) {
      h->rover = block;
      IndexAdd(ix, block, nb->payload);
      HEAP_POISON(nb, nb->payload + 8);
      return;
    }
  } else {
    nb->next = next;
  }
  if ((u64)f + 8 + F->payload == block) {
    F->payload += nb->payload + 8;
    F->next = nb->next == block ? f : nb->next;
    IndexSetPayload(ix, fIt, F->payload);
  } else {
    F->next = block;
    IndexAdd(ix, block, nb->payload);
  }
  h->rover = f;
  HEAP_POISON(nb, payload + 8);
}

// ---- Start-up ----------------------------------------------------------------

#ifdef QS_ASAN
// Host objects from the C heap may be referenced only from engine memory, so
// the leak checker reads the core heaps as root regions. Most of their pages
// are never touched, and reading every one costs each sanitized process
// seconds at exit: just before the check, each heap stays registered only
// over the pages the process touched (an untouched page holds only zeros).
// atexit runs this before the checker, whose handler was registered first.
struct RootRegion {
  void* p;
  size_t n;
};
RootRegion gRoots[2];

void RegisterRange(uintptr_t lo, uintptr_t hi, uintptr_t clampLo, uintptr_t clampHi) {
  lo = lo > clampLo ? lo : clampLo;
  hi = hi < clampHi ? hi : clampHi;
  if (lo < hi) __lsan_register_root_region((void*)lo, hi - lo);
}

void RegisterTouched(const RootRegion& r) {
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  const uintptr_t lo = (uintptr_t)r.p, hi = lo + r.n;
  // Runs closer than this are joined, so that the checker gets few regions.
  const uintptr_t gap = 64 * page;
  static unsigned char resident[4096];
  uintptr_t runLo = 0, runHi = 0;
  for (uintptr_t at = lo & ~(page - 1); at < hi; at += page * sizeof resident) {
    size_t pages = (size_t)((hi - at + page - 1) / page);
    if (pages > sizeof resident) pages = sizeof resident;
    if (mincore((void*)at, pages * page, resident) != 0) {
      // Cannot tell: the rest stays registered whole.
      RegisterRange(runHi ? runLo : at, hi, lo, hi);
      return;
    }
    for (size_t i = 0; i < pages; i++) {
      if (!(resident[i] & 1)) continue;
      uintptr_t p = at + i * page;
      if (runHi && p - runHi <= gap) {
        runHi = p + page;
        continue;
      }
      if (runHi) RegisterRange(runLo, runHi, lo, hi);
      runLo = p;
      runHi = p + page;
    }
  }
  if (runHi) RegisterRange(runLo, runHi, lo, hi);
}

void NarrowRootRegions() {
  for (const RootRegion& r : gRoots) {
    __lsan_unregister_root_region(r.p, r.n);
    RegisterTouched(r);
  }
}
#endif

// A new heap is poisoned whole, which writes its whole shadow (an eighth of
// its size) at start, in every sanitized process: on huge pages that costs
// a fault per 2 MB of shadow instead of one per page.
void ShadowOnHugePages(const void* p, size_t n) {
#ifdef QS_ASAN
  size_t scale = 0, offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  const uintptr_t huge = (uintptr_t)2 << 20;
  const uintptr_t lo = (((uintptr_t)p >> scale) + offset + huge - 1) & ~(huge - 1);
  const uintptr_t hi = ((((uintptr_t)p + n) >> scale) + offset) & ~(huge - 1);
  if (lo < hi) madvise((void*)lo, hi - lo, MADV_HUGEPAGE);  // a hint: small pages where refused
#else
  (void)p, (void)n;
#endif
}

u32 CoreSize(u32 wanted, void* lo, void* hi) {
  u64 room = ((uintptr_t)hi - (uintptr_t)lo) & ~7ull;
  return wanted < room ? wanted : (u32)room;
}

HEAP_NOASAN void InitLocked() {
  if (__MARLOW_InitSetup || gIniting) return;
  gIniting = true;
  OSInit();
  OSReport("Memory Init: Marlow Heap Init\n");
  u32 size1 = CoreSize(kCore1Size, OSGetMEM1ArenaLo(), OSGetMEM1ArenaHi());
  void* mem1 = OSAllocFromMEM1ArenaLo(size1, 8);
  ShadowOnHugePages(mem1, size1);
  Heap* core1 = NewInPlace(mem1, size1, "core1 Heap");
  if (!core1) OSPanic(__FILE__, __LINE__, "Memory Init - no room for the core1 heap");
  Mem_pCore1Heap = core1;
  Mem_apPushedHeap[0] = core1;
  Mem_iPushed = 0;
  Heap** pools[3] = {&Mem_p8ByteHeap, &Mem_p16ByteHeap, &Mem_p32ByteHeap};
  for (int i = 0; i < 3; i++) {
    void* block = HeapAllocBlock(core1, kPools[i].slot * kPools[i].count + HEAP_HEADER_SPAN, 5);
    if (!block) OSPanic(__FILE__, __LINE__, "Memory Init - no room for %s", kPools[i].name);
    *pools[i] = MakePool(block, kPools[i]);
  }
  u32 size2 = CoreSize(kCore2Size, OSGetMEM2ArenaLo(), OSGetMEM2ArenaHi());
  void* mem2 = OSAllocFromMEM2ArenaLo(size2, 8);
  ShadowOnHugePages(mem2, size2);
  Mem_pCore2Heap = NewInPlace(mem2, size2, "core2 - Heap");
  if (!Mem_pCore2Heap) OSPanic(__FILE__, __LINE__, "Memory Init - no room for the core2 heap");
#ifdef QS_ASAN
  gRoots[0] = {core1, size1};
  gRoots[1] = {Mem_pCore2Heap, size2};
  for (const RootRegion& r : gRoots) __lsan_register_root_region(r.p, r.n);
  atexit(NarrowRootRegions);
#endif
  tlMainThread = true;
  __MARLOW_InitSetup = 1;
  gIniting = false;
}

inline void EnsureInit() {
  if (!__MARLOW_InitSetup) InitLocked();
}

// The front ends' check: n must be below the heap's free total less a margin.
HEAP_NOASAN bool FitsMargin(const Heap* h, u32 n, Align_t a) {
  u32 lg = AlignLog(a);
  if (lg > 27) return false;
  return (s64)n < (s64)h->size - (s64)h->used - ((1ll << (lg + 1)) + 8);
}

HEAP_NOASAN void* AllocFrom(Heap* h, u32 n, Align_t a) {
  if (PushedCount() == 0 && n <= 32) {
    return PoolAlloc(n <= 8 ? Mem_p8ByteHeap : n <= 16 ? Mem_p16ByteHeap : Mem_p32ByteHeap, n, a);
  }
  return HeapAllocBlock(h, n, a);
}

void* FrontEnd(Heap* h, u32 n, Align_t a, const char* fn) {
  void* p = FitsMargin(h, n, a) ? AllocFrom(h, n, a) : nullptr;
  if (!p) OSReport("%s - Error NO MEMORY: Heap %s size=%d, align=%d\n", fn, NameOf(h).s, (int)n, (int)a);
  return p;
}

Heap* NewCarved(Heap* parent, bool allowPools, u32 size, const char* name, Align_t a) {
  if (!FitsMargin(parent, size, a)) {
    OSReport("_Mem_AllocAlign - Error NO MEMORY: Heap %s size=%d, align=%d\n", NameOf(parent).s, (int)size, (int)a);
    return nullptr;
  }
  void* mem = allowPools ? AllocFrom(parent, size, a) : HeapAllocBlock(parent, size, a);
  if (!mem) {
    OSReport("_Mem_AllocAlign - Error NO MEMORY: Heap %s size=%d, align=%d\n", NameOf(parent).s, (int)size, (int)a);
    return nullptr;
  }
  Heap* h = NewInPlace(mem, size, name);
  if (!h) Heap_Free(mem);
  return h;
}

}  // namespace

// ---- The host lock -------------------------------------------------------------

HeapLock::HeapLock() {
  if (tlLockDepth++ == 0) gLock.lock();
}

HeapLock::~HeapLock() {
  if (--tlLockDepth == 0) gLock.unlock();
}

// ---- Public functions ------------------------------------------------------------

void Mem_HostInit() {
  Mem_HostLinkNew();
  HeapLock lock;
  EnsureInit();
}

Heap* Heap_NewInPlace(void* mem, u32 size, const char* name) {
  HeapLock lock;
  return NewInPlace(mem, size, name);
}

HEAP_NOASAN void Heap_EndInPlace(Heap* heap) {
  if (!heap) return;
  HeapLock lock;
  const u32 size = heap->size;
  heap->magic = 0;
  IndexDrop(heap);
  HEAP_UNPOISON(heap, size);
}

Heap* Heap_NewInMem1(u32 size, const char* name, Align_t align) {
  HeapLock lock;
  EnsureInit();
  return NewCarved(CurrentHeap(), true, size, name, align);
}

Heap* Heap_NewInMem2(u32 size, const char* name, Align_t align) {
  HeapLock lock;
  EnsureInit();
  // As if the MEM2 core heap were pushed for the allocation: no pools.
  return NewCarved(Mem_pCore2Heap, false, size, name, align);
}

HEAP_NOASAN void Heap_Delete(Heap* heap) {
  if (!heap) return;
  HeapLock lock;
  EnsureInit();
  if (!IsHeapAt(A32(heap)) || IsPool(heap)) OSPanic(__FILE__, __LINE__, "Heap_Delete - %p is not a heap", (void*)heap);
  for (int i = 0; i <= Mem_iPushed; i++) {
    if (Mem_apPushedHeap[i] == heap)
      OSPanic(__FILE__, __LINE__, "Heap_Delete - heap %s is still on the heap stack", NameOf(heap).s);
  }
  if (heap == Mem_pCore2Heap) OSPanic(__FILE__, __LINE__, "Heap_Delete - the core heaps stay");
  heap->magic = 0;
  IndexDrop(heap);
  FreeBlock(heap, true);
}

HEAP_NOASAN void* Heap_Alloc(Heap* heap, u32 size) {
  HeapLock lock;
  EnsureInit();
  return Heap_AllocAlign(heap, size, heap && IsHeapAt(A32(heap)) ? heap->defaultAlign : 3);
}

void* Heap_AllocAlign(Heap* heap, u32 size, Align_t align) {
  HeapLock lock;
  EnsureInit();
  return AllocFrom(heap, size, align);
}

void Heap_Free(void* p) {
  if (!p) return;
  HeapLock lock;
  EnsureInit();
  if (Heap* pool = PoolContaining(p)) {
    PoolFree(pool, p);
  } else {
    FreeBlock(p, false);
  }
}

void Mem_Free(void* p) { Heap_Free(p); }

u32 Heap_Avail(Heap* heap, int mode) {
  if (!heap) return 0;
  HeapLock lock;
  return HeapAvailLocked(heap, mode);
}

HEAP_NOASAN void* Heap_Base(Heap* heap) { return heap ? P(heap->base) : nullptr; }

void Mem_SetHeap(Heap* heap) {
  HeapLock lock;
  EnsureInit();
  if (heap) {
    if (Mem_iPushed >= MEM_HEAP_STACK_SIZE - 1) {
      gStackOverflow++;
      OSReport("Mem_SetHeap - Error heap stack full (%d), heap %s not pushed\n", Mem_iPushed, NameOf(heap).s);
      return;
    }
    Mem_apPushedHeap[++Mem_iPushed] = heap;
    Mem_pCore1Heap = heap;
    return;
  }
  if (gStackOverflow > 0) {
    gStackOverflow--;
    return;
  }
  if (Mem_iPushed == 0) return;
  Mem_iPushed--;
  Mem_pCore1Heap = Mem_apPushedHeap[Mem_iPushed];
}

void* _Mem_Alloc(u32 size) { return _Mem_AllocAlign(size, 3); }

void* _Mem_AllocAlign(u32 size, Align_t align) {
  HeapLock lock;
  EnsureInit();
  return FrontEnd(CurrentHeap(), size, align, "_Mem_AllocAlign");
}

void* _Mem2_Alloc(u32 size) { return _Mem2_AllocAlign(size, 3); }

void* _Mem2_AllocAlign(u32 size, Align_t align) {
  HeapLock lock;
  EnsureInit();
  return FrontEnd(Mem_pCore2Heap, size, align, "_Mem2_AllocAlign");
}

void* Mem_HostNewBlock(size_t size, u32 minAlign) {
  if (size > 0xFFFFFF00u) {
    OSReport("_Mem_AllocAlign - Error NO MEMORY: Heap %s size=%lu, align=%d\n", "-any-", (unsigned long)size,
             (int)minAlign);
    return nullptr;
  }
  HeapLock lock;
  EnsureInit();
  u32 n = size ? (u32)size : 1;
  Align_t a = PushedCount() == 0 && n <= 8 ? 3 : 4;
  if (minAlign > a) a = minAlign;
  return FrontEnd(CurrentHeap(), n, a, "_Mem_AllocAlign");
}

bool Mem_HostSetChecking(bool on) { return gChecking.exchange(on); }

void Mem_HostFailAfter(int n) {
  tlFailCountdown = n < 0 ? -1 : n;
  tlFailHit = false;
}

bool Mem_HostFailHit() { return tlFailHit; }

bool Mem_HostFailNow() { return FailNow(); }

// ---- Checking walk -------------------------------------------------------------

namespace {

bool CheckFault(const Heap* h, const char* what, u32 at) {
  OSReport("Heap_Check - heap %s: %s at %#x\n", NameOf(h).s, what, at);
  return false;
}

HEAP_NOASAN bool CheckPool(const Heap* pool) {
  const PoolSpec& s = SpecOf(pool);
  u32 freeCount = 0;
  for (u32 slot = pool->freeHead; slot; slot = *P<u32>(slot)) {
    if (slot < pool->base || slot - pool->base >= pool->size || (slot - pool->base) % s.slot)
      return CheckFault(pool, "free slot link outside the pool", slot);
    if (++freeCount > s.count) return CheckFault(pool, "free list loops", slot);
  }
  if (pool->used != pool->size - freeCount * s.slot) return CheckFault(pool, "used count wrong", pool->used);
  return true;
}

HEAP_NOASAN bool CheckHeap(const Heap* h, u32* blocks = nullptr) {
  u32 lowest = 0, freeCount = 0, usedCount = 0;
  if (h->rover) {
    u32 b = h->rover;
    do {
      if (b < HeapStart(h) || b >= HeapEnd(h) || (b & 7)) return CheckFault(h, "free link outside the heap", b);
      if (!lowest || b < lowest) lowest = b;
      if (++freeCount > h->size / 8) return CheckFault(h, "free list loops", b);
      b = FB(b)->next;
    } while (b != h->rover);
  }
  u32 cur = HeapStart(h), end = HeapEnd(h), nextFree = lowest, seen = 0;
  u64 usedSum = 0;
  bool prevFree = false;
  while (cur < end) {
    if (cur == nextFree) {
      const HeapFreeBlock* b = FB(cur);
      if (prevFree) return CheckFault(h, "two free blocks touch", cur);
      if ((b->payload & 7) || (u64)cur + 8 + b->payload > end) return CheckFault(h, "free block size wrong", cur);
      if (b->next <= cur && b->next != lowest) return CheckFault(h, "free list out of order", cur);
      nextFree = b->next > cur ? b->next : 0;
      seen++;
      prevFree = true;
      cur += 8 + b->payload;
      continue;
    }
    if (nextFree && cur > nextFree) return CheckFault(h, "free block inside a block", nextFree);
    const HeapUsedBlock* u = P<HeapUsedBlock>(cur);
    u32 payload = u->payload & ~7u;
    if (u->heap != h->base || (u->payload & 6) || (u64)cur + 8 + payload > end)
      return CheckFault(h, "block header overwritten", cur);
    if ((u->payload & HEAP_BLOCK_GUARDED) && (payload < 8 || *P<u64>(cur + payload) != HEAP_GUARD_WORD))
      return CheckFault(h, "guard overwritten", cur + 8);
    usedSum += payload + 8;
    usedCount++;
    prevFree = false;
    cur += 8 + payload;
  }
  if (cur != end) return CheckFault(h, "blocks run past the end", cur);
  if (seen != freeCount || nextFree) return CheckFault(h, "free block off the block chain", nextFree);
  if (usedSum != h->used) return CheckFault(h, "used count wrong", h->used);
  if (blocks) *blocks = usedCount;
  return true;
}

}  // namespace

HEAP_NOASAN bool Heap_Check(Heap* heap) {
  HeapLock lock;
  EnsureInit();
  if (!heap || !IsHeapAt(A32(heap))) return CheckFault(nullptr, "not a heap", heap ? A32(heap) : 0);
  return IsPool(heap) ? CheckPool(heap) : CheckHeap(heap);
}

HEAP_NOASAN u32 Heap_HostUsed(Heap* heap) {
  if (!heap) return 0;
  HeapLock lock;
  return heap->used;
}

HEAP_NOASAN u32 Heap_HostNumBlocks(Heap* heap) {
  HeapLock lock;
  EnsureInit();
  u32 blocks = 0;
  if (!heap || !IsHeapAt(A32(heap)) || IsPool(heap) || !CheckHeap(heap, &blocks)) return 0;
  return blocks;
}
