// The data-set fix-up of skins (slot 22).
#pragma once

#include "host/types.h"

// Checked and converted in place to host order with its pointers set
// (Skin4Rom_Load); 0, refusing the data set, for a corrupt skin.
int Dataset_FixSkin4Rom(void* record, u32 key, u32 size, void* dataset);
