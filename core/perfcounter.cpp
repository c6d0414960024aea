// The performance counter over the OS tick.

#include "core/perfcounter.h"

#include "host/os.h"

u32 getPerformanceCounter() { return OSGetTick(); }

u32 getPerformanceFrequency() { return OS_TIMER_CLOCK; }
