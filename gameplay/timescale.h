// TimeScale: the factor the game flow applies to every frame's delta (slow
// motion, freeze) and the last unscaled delta. Camera note tracks and the
// script function "timescale_set" set it; the rail camera and the cut-scene
// manager read it. Static members only; main thread only.
#pragma once

class TimeScale {
 public:
  // Registers the script function "timescale_set" (1 argument).
  static void RegisterZephyrFunctions();
  // -1 freezes time (multiplier 0); above 0 it is the multiplier; any other
  // value (0, other negatives) gives 1.0.
  static void SetDeltaMultiplier(float m);
  // True while the multiplier is 0.
  static bool IsTimeFrozen() { return mvMultiplier == 0.0f; }
  // The last unscaled frame delta the game flow stored.
  static float GetUnscaledDelta() { return mvUnscaledDelta; }
  // "timescale_set": a number goes through SetDeltaMultiplier; anything
  // else is reported and changes nothing. Answers nil.
  static void DSetTimeScale(int nArgs, int resultSlot);

  static float mvMultiplier;     // 1.0 at start
  static float mvUnscaledDelta;  // the last unscaled frame delta
};
