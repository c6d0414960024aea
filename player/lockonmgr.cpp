// LockOnMgr stand-in: see lockonmgr.h.

#include "player/lockonmgr.h"

void LockOnMgr::Create() {}
void LockOnMgr::Destroy() {}
