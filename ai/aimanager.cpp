// AiManager stand-in: see aimanager.h.

#include "ai/aimanager.h"

#include "ai/aiworlddb.h"

void AiManager::Create() { AiWorldDb::MemPoolCreate(); }
void AiManager::Destroy() { AiWorldDb::MemPoolDestroy(); }
void AiManager::Flush() {}
void AiManager::Update(float) {}
void AiManager::Render() {}
