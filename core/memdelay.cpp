// Delayed free: two lists of pointers. MemDelay_Free appends to list B; each
// run frees list A, empties it and swaps the lists, so a block waits for one
// whole run before the run that frees it.

#include "core/memdelay.h"

#include "core/brixheap.h"
#include "core/dynarray.h"
#include "host/os.h"

namespace {

struct MemDelay {
  Job* job;
  DynArray* listA;  // freed by the next run
  DynArray* listB;  // filling during this frame
};

MemDelay* spMemDelay = nullptr;

void FreeAll(DynArray* list) {
  for (int i = 0; i < DynArray_NumElements(list); i++) Mem_Free(*static_cast<void**>(DynArray_Element(list, i)));
  DynArray_Empty(list);
}

DynArray* NewList() {
  DynArray* list = DynArray_New(sizeof(void*));
  if (list && !DynArray_Grow(list, 128)) {
    DynArray_Delete(list);
    list = nullptr;
  }
  return list;
}

}  // namespace

void MemDelay_New(Job* job, void*) {
  MemDelay* state = static_cast<MemDelay*>(_Mem_Alloc(sizeof(MemDelay)));
  DynArray* a = state ? NewList() : nullptr;
  DynArray* b = a ? NewList() : nullptr;
  if (!b) {
    DynArray_Delete(a);
    Mem_Free(state);
    return;
  }
  *state = MemDelay{job, a, b};
  spMemDelay = state;
  job->pData = state;
  job->pUpdate = MemDelay_Run;
  job->pClean = MemDelay_Clean;
}

void MemDelay_Run(Job*, void* data) {
  MemDelay* state = static_cast<MemDelay*>(data);
  FreeAll(state->listA);
  DynArray* t = state->listA;
  state->listA = state->listB;
  state->listB = t;
}

void MemDelay_Clean(Job*, void* data) {
  MemDelay* state = static_cast<MemDelay*>(data);
  if (!state) return;
  FreeAll(state->listA);
  FreeAll(state->listB);
  DynArray_Delete(state->listA);
  DynArray_Delete(state->listB);
  if (spMemDelay == state) spMemDelay = nullptr;
  Mem_Free(state);
}

void MemDelay_Free(void* p) {
  if (!p) return;
  if (!spMemDelay) {
    Mem_Free(p);
    return;
  }
  if (!DynArray_Add(spMemDelay->listB, &p)) {
    OSReport("MemDelay_Free - Error no memory to queue %p, the block is kept\n", p);
  }
}
