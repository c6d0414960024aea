// DynArray: a growable array of fixed-size elements from the current heap.
// The record and its 16-byte aligned data block are separate allocations;
// capacity only grows (by 10 elements when an Add finds it full). Removal
// moves the last element into the gap, so order is not kept. Not locked: the
// owner's thread only.
#pragma once

#include "host/types.h"

struct DynArray;

// An empty array (no data block); null when the record cannot be allocated
// or elementSize is not positive.
DynArray* DynArray_New(int elementSize);
// Frees the data block and the record; nothing for null.
void DynArray_Delete(DynArray* array);
// Room for n more elements: 1, or 0 (array unchanged) when n < 1 or the
// allocation fails.
int DynArray_Grow(DynArray* array, int n);
// Copies the element to the end: 1, or 0 when the array is full and cannot
// grow.
int DynArray_Add(DynArray* array, const void* element);
// Moves the last element into slot i; nothing when i is out of range.
void DynArray_Remove(DynArray* array, int i);
// The element, null when i is outside 0..count-1.
void* DynArray_Element(const DynArray* array, int i);
int DynArray_NumElements(const DynArray* array);
int DynArray_Capacity(const DynArray* array);
// count = 0, storage kept.
void DynArray_Empty(DynArray* array);
// Storage freed, capacity and count 0.
void DynArray_Flush(DynArray* array);
// Sorts the used elements with qsort.
void DynArray_Sort(DynArray* array, int (*compare)(const void*, const void*));
