// Ptr32<T>: a 4-byte address field inside a record whose byte layout is fixed
// (baked records, descriptor and settings records, script values, save
// blocks). Every address the engine owns lies below 4 GB (the heap arena and
// the non-PIE program's statics), so it fits; storing any other address is a
// bug in the program and aborts with a message.
#pragma once

#include <type_traits>

#include "host/types.h"

// Aborts with a message naming the address when it does not fit in 32 bits.
[[noreturn]] void Ptr32_Refuse(const void* p);

inline u32 Ptr32_Encode(const void* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (a > 0xFFFFFFFFu) Ptr32_Refuse(p);
  return (u32)a;
}

inline void* Ptr32_Decode(u32 raw) { return reinterpret_cast<void*>((uintptr_t)raw); }

template <class T>
struct Ptr32 {
  u32 raw;  // the address, in host order once loaded

  T* get() const { return static_cast<T*>(Ptr32_Decode(raw)); }
  void set(T* p) { raw = Ptr32_Encode(p); }

  Ptr32& operator=(T* p) {
    set(p);
    return *this;
  }
  operator T*() const { return get(); }
  T* operator->() const { return get(); }
  template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
  U& operator*() const {
    return *get();
  }
  explicit operator bool() const { return raw != 0; }

  static Ptr32 From(T* p) {
    Ptr32 r;
    r.set(p);
    return r;
  }
};

static_assert(sizeof(Ptr32<int>) == 4 && std::is_trivially_copyable_v<Ptr32<int>>,
              "Ptr32 must be a plain 4-byte field");
static_assert(std::is_standard_layout_v<Ptr32<void>>, "Ptr32 must be a plain 4-byte field");
