// The data-set fix-up of collision hull sets (slot 6).
#pragma once

#include "host/types.h"

// Hull sets stay as baked (big-endian; shapes are made from them when a
// collision unit resolves): each is only checked whole as the shape builder
// checks it; 0, refusing the data set, for a corrupt one.
int Dataset_FixICS(void* record, u32 key, u32 size, void* dataset);
