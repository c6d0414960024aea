// PlayerInput: one player's controller as the game sees it. Least stand-in
// until the player subsystem is built: it records the rumbles asked of it.
// Main thread only.
#pragma once

class PlayerInput {
 public:
  // Rumbles the controller for length seconds; the force is scaled by 0.6.
  void Rumble(float length, float force);

  int mnRumbles = 0;
  float mfRumbleLength = 0.0f;
  float mfRumbleForce = 0.0f;
};
