// TimeScale stand-in: see timescale.h.

#include "gameplay/timescale.h"

float TimeScale::mvMultiplier = 1.0f;
float TimeScale::mvUnscaledDelta = 0.0f;

void TimeScale::RegisterZephyrFunctions() {}
