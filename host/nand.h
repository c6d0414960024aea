// NAND host layer (stand-in): only what start-up calls so far. The console's
// internal memory is reached through a folder on the host once the save-data
// layer is built; until then there is nothing to set up. Main thread.
#pragma once

#include "host/types.h"

constexpr s32 NAND_RESULT_OK = 0;

// Prepares the library. Always NAND_RESULT_OK here.
inline s32 NANDInit() { return NAND_RESULT_OK; }
