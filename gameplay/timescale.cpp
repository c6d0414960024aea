// TimeScale stand-in: see timescale.h.

#include "gameplay/timescale.h"

float TimeScale::mvMultiplier = 1.0f;
float TimeScale::mvUnscaledDelta = 0.0f;

void TimeScale::RegisterZephyrFunctions() {}

void TimeScale::SetDeltaMultiplier(float m) { mvMultiplier = m == -1.0f ? 0.0f : m > 0.0f ? m : 1.0f; }
