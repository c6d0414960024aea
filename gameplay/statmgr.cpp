// StatMgr stand-in: see statmgr.h.

#include "gameplay/statmgr.h"

void StatMgr::RegisterZephyr() {}
