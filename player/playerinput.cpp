// PlayerInput stand-in: see playerinput.h.

#include "player/playerinput.h"

void PlayerInput::Rumble(float length, float force) {
  mnRumbles++;
  mfRumbleLength = length;
  mfRumbleForce = force * 0.6f;
}
