// The ISO C reference rand()/srand(). These extern "C" definitions take the
// place of the C library's because the engine's static libraries come before
// libc on every link line: any call to rand() in engine or test code pulls
// this unit in.

#include "core/brixrand.h"

#include <atomic>
#include <cstdlib>

#include "host/os.h"
#include "host/types.h"

namespace {
std::atomic<u32> gNext{1};
bool gFixedSeed = false;
u32 gSeed = 0;
}  // namespace

extern "C" int rand(void) noexcept {
  u32 next = gNext.load(std::memory_order_relaxed) * 1103515245u + 12345u;
  gNext.store(next, std::memory_order_relaxed);
  return (int)((next >> 16) & 0x7FFF);
}

extern "C" void srand(unsigned int seed) noexcept { gNext.store(seed, std::memory_order_relaxed); }

void BrixRand_Open() { srand(gFixedSeed ? gSeed : (unsigned int)OSGetTick()); }

void BrixRand_HostSetFixedSeed(bool on, u32 seed) {
  gFixedSeed = on;
  gSeed = seed;
}
