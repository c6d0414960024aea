// Shared by the text units (gltextmgr*, texstr): the scene-library and
// start-up names they call. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

// Vertex heap of the scene library: room for n 12-byte vertices.
void VtxHeap_AllocV(u32 n, u32 align, V_t** out);
// Tiles an 8-bit intensity image into GX's 8 x 4 blocks.
void SwizzleI8(u32 width, u32 height, const u8* src, u8* dst);
// 1 when the console is set to 16:9.
extern int Quickstep_isWideScreen;
