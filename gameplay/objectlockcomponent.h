// Object-lock components. Least stand-in until the watchers are built: no
// container is ever locked by one. Main thread only.
#pragma once

// Releases every container locked by an object-lock component (none are).
void ObjectLockComponent_ForceUnlockAll();
