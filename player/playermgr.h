// PlayerMgr: the players of the game. Only the position query exists so far:
// no player is ever created, so every position is missing.
#pragma once

#include "core/brixmath.h"

class PlayerMgr {
 public:
  // Player n's position (-1: the players' position); null while no such
  // player exists.
  static const V_t* GetPos(int n);
};
