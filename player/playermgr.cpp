// PlayerMgr: see player/playermgr.h.

#include "player/playermgr.h"

const V_t* PlayerMgr::GetPos(int) { return nullptr; }
