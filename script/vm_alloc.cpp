// The VM's allocation funnel and its fixed element pools.
//
// Every block of the VM comes from the current engine heap through this one
// funnel, so a failed request is reported in one place. Main thread only.

#include <cstring>

#include "core/brixheap.h"
#include "host/os.h"
#include "script/vm_local.h"

void* VM_Alloc(u32 size, int alignLog2) {
  if (alignLog2 < 0 || alignLog2 > 7) return nullptr;
  // The heaps round small alignments up to 8 bytes.
  void* p = _Mem_AllocAlign(size, (Align_t)(alignLog2 < 3 ? 3 : alignLog2));
  if (!p) OSReport("VM_Alloc - Error NO MEMORY: size=%u\n", size);
  return p;
}

char* VM_AllocText(u32 length) {
  const u32 size = (length + VM_TEXT_PAD) & ~(u32)(VM_TEXT_PAD - 1);
  char* text = static_cast<char*>(VM_Alloc(size, 3));
  if (text) memset(text, 0, size);
  return text;
}

void VM_Free(void* p) {
  if (p) Mem_Free(p);
}

bool VMPool_Init(VMPool* pool, int count, int size) {
  pool->data = nullptr;
  pool->count = count;
  pool->size = size;
  pool->freeHead = -1;
  pool->freeCount = 0;
  if (count < 0 || size < 4) return false;
  if (count == 0) return true;
  pool->data = static_cast<u8*>(VM_Alloc((u32)count * (u32)size, 5));
  if (!pool->data) return false;
  for (int i = 0; i < count; i++) {
    s32 next = i + 1 < count ? i + 1 : -1;
    memcpy(pool->data + (size_t)i * size, &next, 4);
  }
  pool->freeHead = 0;
  pool->freeCount = count;
  return true;
}

void* VMPool_Alloc(VMPool* pool) {
  if (pool->freeHead < 0) return nullptr;
  u8* p = pool->data + (size_t)pool->freeHead * pool->size;
  s32 next;
  memcpy(&next, p, 4);
  pool->freeHead = next;
  pool->freeCount--;
  return p;
}

void VMPool_Free(VMPool* pool, void* p) {
  if (!p) return;
  s32 index = (s32)((static_cast<u8*>(p) - pool->data) / pool->size);
  memcpy(p, &pool->freeHead, 4);
  pool->freeHead = index;
  pool->freeCount++;
}

void VMPool_Destroy(VMPool* pool) {
  VM_Free(pool->data);
  pool->data = nullptr;
  pool->count = 0;
  pool->freeHead = -1;
  pool->freeCount = 0;
}
