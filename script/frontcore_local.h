// The core containers the compiler front end uses: DynArray (growable array
// of fixed-size elements) and HashTab (chained table from a u32 key to a
// pointer). Until the core library provides them, a minimal version with the
// same calls stands in here; it is dropped as soon as the core headers exist.
#pragma once

#include "host/types.h"

#include <new>

#if __has_include("core/dynarray.h")
#include "core/dynarray.h"
#else
#include <cstring>
#include <new>

// Stores elements as raw bytes and looks up pointers by integer key, each half compiled only when
// its core header is absent. Array elements are copied with memcpy, so they must be trivially
// copyable, and an add may move the buffer, which invalidates pointers got earlier from
// DynArray_Element. The table picks a chain by key modulo bucket count and keeps that bucket count
// for life. Neither container frees what its stored pointers refer to.
struct DynArray {
  int size;
  int capacity;
  int count;
  u8* data;
};

inline DynArray* DynArray_New(int elementSize) {
  DynArray* a = new (std::nothrow) DynArray;
  if (a) *a = DynArray{elementSize, 0, 0, nullptr};
  return a;
}
inline int DynArray_Grow(DynArray* a, int n) {
  if (n < 1) return 0;
  u8* data = new (std::nothrow) u8[(size_t)(a->capacity + n) * (size_t)a->size];
  if (!data) return 0;
  if (a->count) memcpy(data, a->data, (size_t)a->count * (size_t)a->size);
  delete[] a->data;
  a->data = data;
  a->capacity += n;
  return 1;
}
inline int DynArray_Add(DynArray* a, const void* elem) {
  if (a->count == a->capacity) DynArray_Grow(a, 10);
  // Growth that failed leaves count equal to capacity, so this second test catches it without the
  // result of DynArray_Grow.
  if (a->count == a->capacity) return 0;
  memcpy(a->data + (size_t)a->count * (size_t)a->size, elem, (size_t)a->size);
  ++a->count;
  return 1;
}
inline void* DynArray_Element(const DynArray* a, int i) {
  return i >= 0 && i < a->count ? a->data + (size_t)i * (size_t)a->size : nullptr;
}
inline int DynArray_NumElements(const DynArray* a) { return a->count; }
// Fills the gap with the last element, so order is not kept: removing index 1 from A, B, C, D
// leaves A, D, C. The index must be in range.
inline void DynArray_Remove(DynArray* a, int i) {
  if (i != a->count - 1) memcpy(DynArray_Element(a, i), DynArray_Element(a, a->count - 1), (size_t)a->size);
  --a->count;
}
inline void DynArray_Empty(DynArray* a) { a->count = 0; }
inline void DynArray_Delete(DynArray* a) {
  if (!a) return;
  delete[] a->data;
  delete a;
}
#endif

#if __has_include("core/brixhash.h")
#include "core/brixhash.h"
#else
struct HashTabNode {
  HashTabNode* next;
  u32 key;
  void* value;
};
struct HashTab {
  u32 buckets;
  HashTabNode** heads;
};
typedef void (*HashTabCallFn)(HashTab* tab, u32 key, void* value, void* user);

inline HashTab* HashTab_New(u32 buckets) {
  HashTab* t = new (std::nothrow) HashTab;
  if (!t) return nullptr;
  // A count of zero would make the modulo in the lookups divide by zero.
  t->buckets = buckets ? buckets : 1;
  t->heads = new (std::nothrow) HashTabNode*[t->buckets]();
  if (!t->heads) {
    delete t;
    return nullptr;
  }
  return t;
}
inline void* HashTab_Find(const HashTab* t, u32 key) {
  for (HashTabNode* n = t->heads[key % t->buckets]; n; n = n->next) {
    if (n->key == key) return n->value;
  }
  return nullptr;
}
// A key already present gets the new value; the old pointer is neither returned nor freed.
inline bool HashTab_Insert(HashTab* t, u32 key, void* value) {
  HashTabNode** head = &t->heads[key % t->buckets];
  for (HashTabNode* n = *head; n; n = n->next) {
    if (n->key == key) {
      n->value = value;
      return true;
    }
  }
  HashTabNode* n = new (std::nothrow) HashTabNode{*head, key, value};
  if (!n) return false;
  *head = n;
  return true;
}
inline void HashTab_Call(HashTab* t, HashTabCallFn fn, void* user) {
  for (u32 b = 0; b < t->buckets; ++b) {
    for (HashTabNode* n = t->heads[b]; n;) {
      // Read before the callback runs. A key the callback inserts goes to the head of its chain,
      // so it is visited only if its bucket comes later.
      HashTabNode* next = n->next;
      fn(t, n->key, n->value, user);
      n = next;
    }
  }
}
inline void HashTab_Delete(HashTab* t) {
  if (!t) return;
  for (u32 b = 0; b < t->buckets; ++b) {
    for (HashTabNode* n = t->heads[b]; n;) {
      HashTabNode* next = n->next;
      delete n;
      n = next;
    }
  }
  delete[] t->heads;
  delete t;
}
#endif
