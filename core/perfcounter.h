// The performance counter: the OS tick counter that all frame timing reads.
// 32 bits at getPerformanceFrequency() ticks per second, so it wraps about
// every 70 seconds; differences between readings must be taken modulo 2^32
// (getPerformanceElapsed). Any thread may call these.
#pragma once

#include "host/types.h"

// The OS tick counter (OSGetTick).
u32 getPerformanceCounter();
// Ticks per second: the bus clock divided by 4.
u32 getPerformanceFrequency();
// Ticks from reading earlier to reading later, right across one wrap of the
// counter (never the "absolute" difference, which jumps at the wrap).
inline u32 getPerformanceElapsed(u32 earlier, u32 later) { return later - earlier; }
