// Allocator for the host layers' own containers: the C library's heap, never
// the engine heaps, so host threads never touch engine memory.
#pragma once

#include <cstdlib>
#include <new>

template <class T>
struct HostAllocator {
  using value_type = T;
  HostAllocator() = default;
  template <class U>
  HostAllocator(const HostAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = malloc(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { free(p); }
  template <class U>
  bool operator==(const HostAllocator<U>&) const {
    return true;
  }
};

// Constructs a T in host memory; never freed by the engine heaps.
template <class T, class... A>
T* HostNew(A&&... args) {
  void* p = malloc(sizeof(T));
  if (!p) throw std::bad_alloc();
  return new (p) T(static_cast<A&&>(args)...);
}

template <class T>
void HostDelete(T* p) {
  if (!p) return;
  p->~T();
  free(p);
}
