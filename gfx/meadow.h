// The Meadow scene library's shared state: the 2-D drawing sizes and the
// vertex heap, a ring of transient vertex memory for geometry drawn at once.
// Memory from the ring stays valid until the ring wraps past it.
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

// The 2-D drawing size (the screen size) and the standard 640 x 480 size.
extern f32 ORTHO_W;
extern f32 ORTHO_H;
extern f32 ORTHO_SD_W;
extern f32 ORTHO_SD_H;

struct TmpHeap {
  u8* base;
  u32 size;
  u8* current;
  u8* highWater;  // highest current reached before a wrap
  void (*core)(TmpHeap*, void*);
  u32 user;
};

extern TmpHeap Meadow_VtxHeap;
extern void* Meadow_pVtxHeapBase;
extern u32 Meadow_vVtxHeapSize;

void Meadow_SetScreenWidth(f32 w);
void Meadow_SetScreenHeight(f32 h);
// Allocates the vertex heap; its base, or null when out of memory.
void* Meadow_Open(u32 size);
// Host: frees the vertex heap (the game keeps it for the whole run).
void Meadow_HostClose();
void Meadow_Update(f32 dt);

void VtxHeap_Init(void* base, u32 size);
void VtxHeap_Core(TmpHeap* heap, void*);
// Does nothing on purpose: the vertex heap is not reset per frame.
void VtxHeap_Flush();
// Room for n 12-byte vertices (n rounded up to 4, the padding zeroed) at an
// alignment of 2^align bytes; wraps to the base when the end is reached.
// Writes null (and reports) when the request can never fit the heap.
void VtxHeap_AllocV(u32 n, u32 align, V_t** out);
