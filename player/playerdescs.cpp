// The player's desc register: see playerdescs.h.

#include "player/playerdescs.h"

#include "player/player.h"
#include "player/playerstates.h"

bool PlayerDesc_Register() { return PlayerDescType_Register() & PlayerStateStruggle::StruggleDesc_Register(); }
