// MissionMgr stand-in: see missionmgr.h.

#include "game/missionmgr.h"

int MissionMgr::IsObjectActive(u32 id) { return id == 0 || id == NO_MISSION_OBJECT_ID; }
