// AiManager: the AI characters and their updates. Least stand-in until the
// AI agents are built: it owns no characters. The "aiclass" desc type is
// registered through ai/aiclassdesc.h. Main thread only.
#pragma once

#include "ai/aiclassdesc.h"

class AiManager {
 public:
  static void Create();
  static void Destroy();
  // Frees every AI character and cancels the spawn requests (none exist).
  static void Flush();
  static void Update(float dt);
  static void Render();
};
