// LockOnMgr: the lock-on target registry. Least stand-in until the cameras
// are built: Create and Destroy hold nothing. Main thread only.
#pragma once

class LockOnMgr {
 public:
  static void Create();
  static void Destroy();
};
