// BlockHeap, the 128-byte aligned streaming heap in MEM2, and the 16 KB
// scratch ring. Main thread only.

#include "core/brixheap.h"
#include "host/os.h"

// Two separate allocators over the Brix heaps: BlockHeap keeps one MEM2 sub-heap between Create
// and Destroy, while Spad_Alloc hands out short-lived memory from a lazily created ring whose
// blocks are never freed one by one.
Heap* BlockHeap::mpHeap = nullptr;
u32 BlockHeap::mSize = 0;

bool BlockHeap::Create(u32 kb) {
  if (mpHeap) {
    OSReport("BlockHeap::Create - the block heap exists already\n");
    return false;
  }
  // The upper limit, 4194303 KB, keeps kb * 1024 from wrapping in 32 bits.
  if (kb == 0 || kb > 0xFFFFFFFFu / 1024) return false;
  mpHeap = Heap_NewInMem2(kb * 1024, "BlockHeap Heap", 7);
  mSize = mpHeap ? kb * 1024 : 0;
  return mpHeap != nullptr;
}

void* BlockHeap::Alloc(u32 size) { return mpHeap ? Heap_AllocAlign(mpHeap, size, 7) : nullptr; }

void BlockHeap::Free(void* p) { Heap_Free(p); }

void BlockHeap::Destroy() {
  Heap_Delete(mpHeap);
  mpHeap = nullptr;
  mSize = 0;
}

Heap* BlockHeap::GetHeapPointer() { return mpHeap; }

u32 BlockHeap::GetSize() { return mSize; }

// ---- Scratch ring ------------------------------------------------------------

namespace {

constexpr u32 kSpadSize = 16384;

struct Spad {
  u8* base;
  u32 size;
  u8* cursor;
  u32 last;
};

Spad* pSpadHeap = nullptr;

}  // namespace

void* Spad_Alloc(u32 size) {
  if (!pSpadHeap) {
    Spad* s = static_cast<Spad*>(_Mem_Alloc(sizeof(Spad)));
    u8* area = static_cast<u8*>(_Mem_AllocAlign(kSpadSize, 5));
    // Either request can fail alone; Mem_Free ignores null, so whichever succeeded is released and
    // the next call tries again.
    if (!s || !area) {
      Mem_Free(s);
      Mem_Free(area);
      return nullptr;
    }
    *s = Spad{area, kSpadSize, area, 0};
    pSpadHeap = s;
  }
  if (size > kSpadSize) {
    OSReport("Spad_Alloc - Error %u bytes do not fit the %u byte scratch ring\n", size, kSpadSize);
    return nullptr;
  }
  u32 n = (size + 15) & ~15u;
  Spad* s = pSpadHeap;
  // A block that would end exactly at the ring's end wraps too: at offset 16368, a 16-byte request
  // restarts at base. A full 16384-byte request thus always starts at base and just fits.
  if (s->cursor + n >= s->base + s->size) s->cursor = s->base;
  u8* p = s->cursor;
  s->cursor += n;
  s->last = n;
  return p;
}
