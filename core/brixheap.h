// Brix heaps: every dynamic allocation of the engine.
//
// Two core heaps live in the arena ("core1 Heap" in MEM1, "core2 - Heap" in
// MEM2); named sub-heaps are carved from them. Free blocks form a circular
// list in address order; a request is placed best-fit at the top of a block
// (or lowest-first at the bottom for Align_t values with a top bit set).
// While no heap is pushed, requests of 32 bytes or less go to three pools of
// 8-, 16- and 32-byte slots. The global operator new and delete (all forms)
// allocate from the current heap and free into the owning heap, from the first
// static constructor on.
//
// Threads: the primitives take one host lock, so any thread may call them.
// The heap stack belongs to the main thread (the one that brought the heaps
// up): other threads (host threads, library internals) always allocate as if
// nothing were pushed, from core1 and the pools, which live for the whole
// process.
//
// Checking mode (Mem_HostSetChecking): new blocks carry an 8-byte guard after
// the caller's bytes, frees fill the block with 0xDD, and Heap_Check walks a
// heap. Under AddressSanitizer free blocks, headers and guards are poisoned.
#pragma once

#include "host/types.h"

// Log2 of an alignment (3 = 8 bytes ... 7 = 128). Any of the top 4 bits set
// asks for the lowest-addressed fitting block (e.g. 0xF0000007).
typedef u32 Align_t;

constexpr Align_t ALIGN_LOWEND_FLAGS = 0xF0000000u;
constexpr int MEM_HEAP_STACK_SIZE = 20;

struct Heap;

// Engine globals: the current heap, the MEM2 core heap, the heap stack
// (entry 0 = core1), the pools and the start-up flag. Main thread only.
extern Heap* Mem_pCore1Heap;
extern Heap* Mem_pCore2Heap;
extern Heap* Mem_apPushedHeap[MEM_HEAP_STACK_SIZE];
extern int Mem_iPushed;
extern Heap* Mem_p8ByteHeap;
extern Heap* Mem_p16ByteHeap;
extern Heap* Mem_p32ByteHeap;
extern int __MARLOW_InitSetup;

// Makes a heap in size bytes of engine memory (inside the arena) at mem.
// Null when the memory is too small (under 128 bytes).
Heap* Heap_NewInPlace(void* mem, u32 size, const char* name);
// Ends a heap made by Heap_NewInPlace whose blocks are no longer used; its
// memory goes back to its owner as plain memory. Nothing for null.
void Heap_EndInPlace(Heap* heap);
// A heap carved from the current heap (Heap_NewInMem1) or from the MEM2 core
// heap (Heap_NewInMem2), its block aligned by align. Null (with a report) when
// the parent heap cannot hold it.
Heap* Heap_NewInMem1(u32 size, const char* name, Align_t align);
Heap* Heap_NewInMem2(u32 size, const char* name, Align_t align);
// Frees the heap's whole block back into the heap it was carved from. The
// heap must not be on the heap stack.
void Heap_Delete(Heap* heap);

// A block of size bytes; null (with a report) when nothing fits or the pool
// asked for is spent. With no heap pushed, size <= 32 is served by a pool
// whatever heap is passed.
void* Heap_Alloc(Heap* heap, u32 size);
void* Heap_AllocAlign(Heap* heap, u32 size, Align_t align);
// Frees a block of any heap or pool; nothing for null. A pointer that is no
// engine block, a double free or an overwritten guard is fatal.
void Heap_Free(void* p);
void Mem_Free(void* p);

// mode 1: largest free payload - 8; mode 2: smallest free payload - 8;
// otherwise size - used. 0 when the heap has no free block.
u32 Heap_Avail(Heap* heap, int mode);
// The heap header's own address (a pool's first slot); null for null.
void* Heap_Base(Heap* heap);

// Non-null pushes the heap and makes it current; null pops (nothing when
// nothing is pushed). A push onto a full stack is refused with a report and
// its matching pop is absorbed. Main thread only.
void Mem_SetHeap(Heap* heap);

// Pushes a heap for one scope and pops it when the scope ends. A null heap
// pushes nothing: allocations stay with the current heap. Main thread only.
class HeapScope {
 public:
  explicit HeapScope(Heap* heap) : mPushed(heap != nullptr) {
    if (mPushed) Mem_SetHeap(heap);
  }
  ~HeapScope() {
    if (mPushed) Mem_SetHeap(nullptr);
  }
  HeapScope(const HeapScope&) = delete;
  HeapScope& operator=(const HeapScope&) = delete;

 private:
  bool mPushed;
};

// From the current heap (_Mem_*) or the MEM2 core heap without pushing it
// (_Mem2_*). Null with a report when the heap's free total minus a margin
// of 2^(align+1) + 8 bytes cannot take size, or when nothing fits.
void* _Mem_Alloc(u32 size);
void* _Mem_AllocAlign(u32 size, Align_t align);
void* _Mem2_Alloc(u32 size);
void* _Mem2_AllocAlign(u32 size, Align_t align);

// ---- Host additions: start-up, checking and failure injection ----------------

// Brings the heaps up now (they also come up inside the first allocation).
// Idempotent; main thread at start-up.
void Mem_HostInit();
// Turns the checking mode on or off for blocks allocated from now on and
// returns the previous setting.
bool Mem_HostSetChecking(bool on);
// Walks the heap (or pool): blocks tile it, free blocks are in order and
// never touch, the used count adds up, guards are whole. False, with a
// report of the first fault, when anything is wrong.
bool Heap_Check(Heap* heap);
// The allocated blocks of the heap (not a pool), by the same walk: leak
// checks that the layout-dependent alignment slack of payloads would blur.
// 0 when the walk finds a fault (reported).
u32 Heap_HostNumBlocks(Heap* heap);
// Bytes in use in the heap or pool (block headers included); 0 for null.
u32 Heap_HostUsed(Heap* heap);
// Test hook: on the calling thread, the next n allocation requests succeed
// and the one after fails (as if out of memory); then the hook disarms.
// -1 disarms at once.
void Mem_HostFailAfter(int n);
// True once the armed failure has happened (until the next Mem_HostFailAfter).
bool Mem_HostFailHit();
// For host bookkeeping kept in host memory beside the heaps: counts as one
// allocation request of the hook above; true when this one is to fail.
bool Mem_HostFailNow();

// ---- BlockHeap: the 128-byte aligned streaming heap ---------------------------

class BlockHeap {
 public:
  // Makes "BlockHeap Heap" of kb KB in MEM2. False when it cannot, or when it
  // exists already.
  static bool Create(u32 kb);
  // Null when the heap does not exist or cannot hold the block.
  static void* Alloc(u32 size);
  static void Free(void* p);
  static void Destroy();
  // Null before Create.
  static Heap* GetHeapPointer();
  static u32 GetSize();

 private:
  static Heap* mpHeap;
  static u32 mSize;
};

// ---- Scratch ring ------------------------------------------------------------

// The 16 KB scratch ring: size rounded up to 16 bytes, handed out in turn and
// overwritten when the ring comes round. The first call creates it. Null when
// it cannot be created or size is over 16 KB.
void* Spad_Alloc(u32 size);
