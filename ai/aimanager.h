// AiManager: the AI characters and their updates. Least stand-in until the
// AI agents are built: it owns no characters. Also the "aiclass" desc type,
// registered by name and record size (60 bytes) with no field table.
// Main thread only.
#pragma once

class AiManager {
 public:
  static void Create();
  static void Destroy();
  // Frees every AI character and cancels the spawn requests (none exist).
  static void Flush();
  static void Update(float dt);
  static void Render();
};

// Registers "aiclass"; false when the desc manager refuses it.
bool AiDesc_Register();
