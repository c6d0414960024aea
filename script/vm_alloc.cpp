// The VM's allocation funnel and its fixed element pools.
//
// Until the engine heaps exist, blocks are carved from the low end of the MEM2
// arena (so every object address fits in a value word) and freed blocks are
// only poisoned for AddressSanitizer, never reused. Main thread only.

#include "script/vm_local.h"

#include "host/os.h"

#include <cstring>

#if defined(QS_ASAN)
#include <sanitizer/asan_interface.h>
#define VM_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VM_POISON(p, n) ((void)(p), (void)(n))
#define VM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Each block is preceded by a 32-byte header holding its size, so that any
// alignment up to 32 is kept.
constexpr u32 kHeader = 32;

}  // namespace

void* VM_Alloc(u32 size, int alignLog2) {
  if (alignLog2 > 5 || size > 0x7FFFFFFFu - kHeader) return nullptr;
  u8* raw = static_cast<u8*>(OSAllocFromMEM2ArenaLo(size + kHeader, kHeader));
  if (!raw) {
    OSReport("VM_Alloc - Error NO MEMORY: size=%u\n", size);
    return nullptr;
  }
  memcpy(raw, &size, sizeof size);
  VM_POISON(raw, kHeader);
  return raw + kHeader;
}

void VM_Free(void* p) {
  if (!p) return;
  u8* raw = static_cast<u8*>(p) - kHeader;
  VM_UNPOISON(raw, kHeader);
  u32 size;
  memcpy(&size, raw, sizeof size);
  VM_POISON(raw, size + kHeader);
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
