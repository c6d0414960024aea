// The player's desc register: see playerdescs.h.

#include "player/playerdescs.h"

#include "player/player.h"
#include "player/playerstates.h"

// Both types register even when the first fails.
bool PlayerDesc_Register() {
  const bool player = PlayerDescType_Register();
  const bool struggle = PlayerStateStruggle::StruggleDesc_Register();
  return player && struggle;
}
