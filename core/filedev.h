// Path remapping for the disc: every path the file layer opens passes here
// first. Any thread may call it.
#pragma once

#include "host/types.h"

// Bytes of a remapped path buffer, terminator included.
constexpr u32 FILEDEV_PATH_SIZE = 1032;

// Writes in to out (FILEDEV_PATH_SIZE bytes) lower-cased with every '\' made
// '/'. A path that does not fit gives an empty out (no file has that name)
// and false.
bool FileDev_Remap(const char* in, char* out);
