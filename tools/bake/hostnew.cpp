// The baker's global operator new and delete: the host's own allocator
// (malloc) for everything the baker and its libraries (Assimp, libpng, the
// C++ library) make, and the engine heaps only inside an EngineHeapScope,
// where the engine's checks run: their records hold 32-bit addresses, which
// only the arena gives. delete frees a block where it came from, by its
// address. Before main (static construction) everything is engine memory,
// as in the game; main switches to host memory first thing.
//
// These definitions replace core/brixheap_new.cpp's: that file is only
// linked to satisfy Mem_HostLinkNew (called by Mem_HostInit), so defining it
// here keeps it out, and a form missing here would pull it in and fail the
// link with duplicate definitions rather than mix the two silently.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "core/brixheap.h"
#include "host/os.h"
#include "tools/bake/bake.h"

namespace {

std::atomic<int> gEngineDepth{1};  // engine memory until main calls UseHostHeap

size_t AlignOf(std::align_val_t al) { return (size_t)al < sizeof(void*) ? sizeof(void*) : (size_t)al; }

void* EngineBlock(size_t n, size_t align) {
  // The baker prints only its own messages, so a bake that goes well says
  // nothing on stderr: the engine's lines are off before the first block
  // starts its heaps (a static constructor's, before main).
  static const bool quiet = (OSHostSetReportEnabled(false), true);
  (void)quiet;
  if (n > 0xFFFFFF00u) return nullptr;
  Align_t a = Mem_iPushed == 0 && n <= 8 ? 3 : 4;
  while (a < 27 && ((size_t)1 << a) < align) a++;
  return _Mem_AllocAlign(n ? (u32)n : 1u, a);
}

void* Block(size_t n, size_t align) noexcept {
  if (gEngineDepth.load(std::memory_order_relaxed) > 0) return EngineBlock(n, align);
  if (align <= alignof(std::max_align_t)) return std::malloc(n ? n : 1);
  void* p = nullptr;
  return posix_memalign(&p, align, n ? n : 1) == 0 ? p : nullptr;
}

void* BlockOrThrow(size_t n, size_t align) {
  void* p = Block(n, align);
  if (!p) throw std::bad_alloc();
  return p;
}

void Release(void* p) noexcept {
  if (!p) return;
  if (OSHostIsArenaRange(p, 1))
    Heap_Free(p);
  else
    std::free(p);
}

}  // namespace

namespace disc {

void UseHostHeap() { gEngineDepth.store(0); }

EngineHeapScope::EngineHeapScope() { gEngineDepth.fetch_add(1); }
EngineHeapScope::~EngineHeapScope() { gEngineDepth.fetch_sub(1); }

}  // namespace disc

// Host: stands for core/brixheap_new.cpp's link anchor (see above).
void Mem_HostLinkNew() {}

void* operator new(size_t n) { return BlockOrThrow(n, 0); }
void* operator new[](size_t n) { return BlockOrThrow(n, 0); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Block(n, 0); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Block(n, 0); }
void* operator new(size_t n, std::align_val_t al) { return BlockOrThrow(n, AlignOf(al)); }
void* operator new[](size_t n, std::align_val_t al) { return BlockOrThrow(n, AlignOf(al)); }
void* operator new(size_t n, std::align_val_t al, const std::nothrow_t&) noexcept { return Block(n, AlignOf(al)); }
void* operator new[](size_t n, std::align_val_t al, const std::nothrow_t&) noexcept { return Block(n, AlignOf(al)); }

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
