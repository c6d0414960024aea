// ObjectLockComponent stand-in: see objectlockcomponent.h.

#include "gameplay/objectlockcomponent.h"

void ObjectLockComponent_ForceUnlockAll() {}
