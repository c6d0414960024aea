// The engine's name for the big-endian readers and writers, the in-place
// swaps and the range check (they live in host/byteorder.h, below the
// engine, so that the host layers share them). Any thread.
#pragma once

#include "host/byteorder.h"
