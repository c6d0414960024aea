// Random numbers: the engine's rand()/srand() are the ISO C reference
// generator (next = next x 1103515245 + 12345, result (next >> 16) & 0x7FFF),
// defined in brixrand.cpp in place of the C library's on every engine
// executable. Results run 0 to 32767: the C library's RAND_MAX does not
// apply. The state is one word shared by all threads; game code draws on the
// main thread.
#pragma once

#include "host/types.h"

// Seeds the generator from the tick counter (or the fixed seed below);
// called once at start-up.
void BrixRand_Open();
// Host: a repeatable run (frames that drive the clocks) seeds with seed
// instead of the tick counter, so that two runs draw the same numbers.
// Before start-up; main thread.
void BrixRand_HostSetFixedSeed(bool on, u32 seed);
