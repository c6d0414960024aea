// StatMgr: the game's statistics. Least stand-in until the world managers
// are built: the "statmgr" class is not registered yet. Main thread only.
#pragma once

class StatMgr {
 public:
  // Registers the script class "statmgr" (nothing yet).
  static void RegisterZephyr();
};
