// AiManager: the entry point of the AI layer. The game flow creates it with
// the game managers, updates and renders it once a frame while a mission
// runs (after the map cells), flushes it at the end or restart of a mission
// and destroys it with the other managers. The per-frame work is the
// spatial manager's (ai/aispatialmgr.h). A singleton behind spAiManager that
// carries no data. Main thread only.
#pragma once

#include "ai/aiclassdesc.h"

class AiManager {
 public:
  // Once: the spatial manager, the world-db pools and the AI's script
  // functions; returns the manager (the existing one on a second call).
  static AiManager* Create();
  // Nothing when there is no manager.
  static void Destroy();
  // Frees every agent and cancels the spawn requests.
  static void Flush();
  static void Update(float dt);
  static void Render();
  // The registration hook of the AI's debug drawing: nothing to register.
  static void AiDbgVisual_Register();

  static AiManager* spAiManager;
};
