// The Meadow scene library's screen sizes and vertex heap (see meadow.h).

#include "gfx/meadow.h"

#include <cstring>

#include "core/boot_all.h"
#include "core/brixheap.h"
#include "host/os.h"

// Keeps the 2-D drawing size in step with the Quickstep screen size and hands out vertex memory
// from one block. Meadow_Open allocates the block and puts the ring's cursor at its base;
// VtxHeap_AllocV then advances the cursor and returns to the base when a request would reach the
// end. Before Meadow_Open and after Meadow_HostClose there is no base, and requests yield null.
f32 ORTHO_W = 640.0f;
f32 ORTHO_H = 480.0f;
f32 ORTHO_SD_W = 640.0f;
f32 ORTHO_SD_H = 480.0f;

TmpHeap Meadow_VtxHeap = {};
void* Meadow_pVtxHeapBase = nullptr;
u32 Meadow_vVtxHeapSize = 0;

void Meadow_SetScreenWidth(f32 w) {
  ORTHO_W = Quickstep_vScreenW = w;
  ORTHO_SD_W = 640.0f;
  ORTHO_SD_H = 480.0f;
}

void Meadow_SetScreenHeight(f32 h) { ORTHO_H = Quickstep_vScreenH = h; }

void* Meadow_Open(u32 size) {
  void* base = _Mem_Alloc(size);
  if (!base) return nullptr;
  Meadow_pVtxHeapBase = base;
  Meadow_vVtxHeapSize = size;
  VtxHeap_Init(base, size);
  return base;
}

void Meadow_HostClose() {
  Mem_Free(Meadow_pVtxHeapBase);
  Meadow_pVtxHeapBase = nullptr;
  Meadow_vVtxHeapSize = 0;
  Meadow_VtxHeap = TmpHeap{};
}

void Meadow_Update(f32) { VtxHeap_Flush(); }

void VtxHeap_Init(void* base, u32 size) {
  TmpHeap& h = Meadow_VtxHeap;
  h.base = h.current = h.highWater = static_cast<u8*>(base);
  h.size = size;
  h.core = VtxHeap_Core;
  h.user = 0;
}

void VtxHeap_Core(TmpHeap* h, void*) {
  if (h->current > h->highWater) h->highWater = h->current;
  h->current = h->base;
}

void VtxHeap_Flush() {}  // empty on purpose: the vertex heap is not reset per frame

namespace {

u8* AlignUp(u8* p, uintptr_t a) { return reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~(a - 1)); }

}  // namespace

void VtxHeap_AllocV(u32 n, u32 align, V_t** out) {
  TmpHeap& h = Meadow_VtxHeap;
  // For n = 5, m is 8: 96 bytes are taken and the last 36 zeroed.
  u32 m = (n + 3) & ~3u;
  uintptr_t a = (uintptr_t)1 << (align & 31);
  u64 bytes = 12ull * m;
  u8* end = h.base + h.size;
  // A request that cannot fit even at the base would run past the ring.
  if (!h.base || align > 12 || AlignUp(h.base, a) + bytes > end) {
    OSReport("VtxHeap_AllocV - Error, %u vertices do not fit the vertex heap\n", n);
    *out = nullptr;
    return;
  }
  h.current = AlignUp(h.current, a);
  // An exact fit at the end wraps too: with 96 bytes left, a request for 8 vertices goes to the
  // base. The peak is saved first, since the wrap loses it.
  if (h.current + bytes >= end) {
    if (h.current > h.highWater) h.highWater = h.current;
    h.current = AlignUp(h.base, a);
  }
  *out = reinterpret_cast<V_t*>(h.current);
  h.current += bytes;
  memset(*out + n, 0, 12 * (m - n));
}
