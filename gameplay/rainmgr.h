// RainMgr: the rain of the world. Least stand-in until the world managers
// are built: it never rains. The "rain" desc type is registered by name and
// record size (88 bytes) with no field table. Main thread only.
#pragma once

class RainMgr {
 public:
  // descriptorId 0: the default "rain" desc.
  static void Create(int descriptorId);
  static void Destroy();
  static void Init();
  static void Update(float dt);
  static void Render();
  // Rain off, settings kept.
  static void Disable();
};

// Registers "rain"; false when the desc manager refuses it.
bool RainDesc_Register();
