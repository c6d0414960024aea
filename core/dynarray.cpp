// DynArray: see dynarray.h.

#include "core/dynarray.h"

#include <cstdlib>
#include <cstring>

#include "core/brixheap.h"

// Stores elements as raw bytes in one contiguous block, slot i starting at i * elementSize.
// DynArray_Add appends through DynArray_Grow, which moves the block, so a pointer from
// DynArray_Element is good only until the next growth, flush or delete. No constructors or
// destructors run, so elements must be plain data.
struct DynArray {
  int elementSize;
  int capacity;
  int count;
  u8* data;
};

DynArray* DynArray_New(int elementSize) {
  if (elementSize <= 0) return nullptr;
  DynArray* a = static_cast<DynArray*>(_Mem_Alloc(sizeof(DynArray)));
  if (!a) return nullptr;
  *a = DynArray{elementSize, 0, 0, nullptr};
  return a;
}

void DynArray_Delete(DynArray* array) {
  if (!array) return;
  DynArray_Flush(array);
  Mem_Free(array);
}

int DynArray_Grow(DynArray* array, int n) {
  if (n < 1) return 0;
  // Computed in 64 bits so a huge request is refused instead of wrapping to a small block.
  s64 bytes = ((s64)array->capacity + n) * array->elementSize;
  if (bytes > 0x7FFFFFFF) return 0;
  u8* data = static_cast<u8*>(_Mem_AllocAlign((u32)bytes, 4));
  if (!data) return 0;
  if (array->count) memcpy(data, array->data, (size_t)array->count * array->elementSize);
  Mem_Free(array->data);
  array->data = data;
  array->capacity += n;
  return 1;
}

int DynArray_Add(DynArray* array, const void* element) {
  // The result is ignored because the next test detects a failed growth.
  if (array->count == array->capacity) DynArray_Grow(array, 10);
  if (array->count == array->capacity) return 0;
  // element must not point into this array, since growth has just freed the old block.
  memcpy(array->data + (size_t)array->count * array->elementSize, element, array->elementSize);
  array->count++;
  return 1;
}

void DynArray_Remove(DynArray* array, int i) {
  if (i < 0 || i >= array->count) return;
  int last = array->count - 1;
  // With count 5 and i 1, slot 4 lands in slot 1, so a forward loop must visit i again.
  if (i != last) {
    memcpy(array->data + (size_t)i * array->elementSize, array->data + (size_t)last * array->elementSize,
           array->elementSize);
  }
  array->count = last;
}

void* DynArray_Element(const DynArray* array, int i) {
  if (i < 0 || i >= array->count) return nullptr;
  return array->data + (size_t)i * array->elementSize;
}

int DynArray_NumElements(const DynArray* array) { return array->count; }

int DynArray_Capacity(const DynArray* array) { return array->capacity; }

void DynArray_Empty(DynArray* array) { array->count = 0; }

void DynArray_Flush(DynArray* array) {
  Mem_Free(array->data);
  array->data = nullptr;
  array->capacity = 0;
  array->count = 0;
}

void DynArray_Sort(DynArray* array, int (*compare)(const void*, const void*)) {
  if (array->count > 0) qsort(array->data, array->count, array->elementSize, compare);
}
