// TimeScale: the factor applied to the game's frame delta. Least stand-in
// until the world managers are built: the two statics and the multiplier
// rule; the native "timescale_set" is not registered yet. Main thread only.
#pragma once

class TimeScale {
 public:
  // Registers "timescale_set" (nothing yet).
  static void RegisterZephyrFunctions();
  // -1 freezes time (multiplier 0); above 0 it is the multiplier; any other
  // value gives 1.0.
  static void SetDeltaMultiplier(float m);

  static float mvMultiplier;     // 1.0
  static float mvUnscaledDelta;  // the last unscaled frame delta
};
