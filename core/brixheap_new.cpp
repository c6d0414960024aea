// The global operator new and delete, every form, over the Brix heaps: new
// takes from the current heap (see Mem_HostNewBlock), delete frees into the
// heap or pool the block came from, whatever heap is current then. The
// throwing forms report and throw std::bad_alloc when the heap is full, as
// the C++ library expects; engine code that handles failure uses the nothrow
// forms, which return null. Any thread.

#include <new>

#include "core/brixheap_local.h"

namespace {

u32 AlignOf(std::align_val_t al) {
  u32 lg = 0;
  while (lg < 27 && ((size_t)1 << lg) < (size_t)al) lg++;
  return lg;
}

void* NewOrThrow(size_t n, u32 align) {
  void* p = Mem_HostNewBlock(n, align);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void Mem_HostLinkNew() {}

void* operator new(size_t n) { return NewOrThrow(n, 0); }
void* operator new[](size_t n) { return NewOrThrow(n, 0); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Mem_HostNewBlock(n, 0); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Mem_HostNewBlock(n, 0); }
void* operator new(size_t n, std::align_val_t al) { return NewOrThrow(n, AlignOf(al)); }
void* operator new[](size_t n, std::align_val_t al) { return NewOrThrow(n, AlignOf(al)); }
void* operator new(size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return Mem_HostNewBlock(n, AlignOf(al));
}
void* operator new[](size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return Mem_HostNewBlock(n, AlignOf(al));
}

void operator delete(void* p) noexcept { Heap_Free(p); }
void operator delete[](void* p) noexcept { Heap_Free(p); }
void operator delete(void* p, size_t) noexcept { Heap_Free(p); }
void operator delete[](void* p, size_t) noexcept { Heap_Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Heap_Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Heap_Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Heap_Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Heap_Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Heap_Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Heap_Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Heap_Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Heap_Free(p); }
