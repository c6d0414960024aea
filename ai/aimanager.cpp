// AiManager stand-in: see aimanager.h.

#include "ai/aimanager.h"

#include "ai/aiworlddb.h"
#include "ai/aiworlddbscript.h"

void AiManager::Create() {
  AiWorldDb::MemPoolCreate();
  AiWorldDbEntryScript::SetupScriptFunctions();
  AiWorldDbScript::SetupScriptFunctions();
}
void AiManager::Destroy() { AiWorldDb::MemPoolDestroy(); }
void AiManager::Flush() {}
void AiManager::Update(float) {}
void AiManager::Render() {}
