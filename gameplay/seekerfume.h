// SeekerFumeMgr: the seeker fumes. Least stand-in until the fumes are
// built: none exist. The "seekerfume" desc type is registered by name and
// record size (104 bytes) with no field table. Main thread only.
#pragma once

class SeekerFumeMgr {
 public:
  static void Create();
  static void Destroy();
  // Deletes every fume (none exist).
  static void Flush();
  static void Update(float dt);
  static void Render();
};

// Registers "seekerfume"; false when the desc manager refuses it.
bool SeekerFumeDesc_Register();
