// TimeScale: the factor applied to the game's frame delta. Least stand-in
// until the world managers are built: the factor stays 1.0 and the native
// "timescale_set" is not registered yet. Main thread only.
#pragma once

class TimeScale {
 public:
  // Registers "timescale_set" (nothing yet).
  static void RegisterZephyrFunctions();

  static float mvMultiplier;     // 1.0
  static float mvUnscaledDelta;  // the last unscaled frame delta
};
