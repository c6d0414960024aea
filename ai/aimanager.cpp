// AiManager stand-in: see aimanager.h.

#include "ai/aimanager.h"

void AiManager::Create() {}
void AiManager::Destroy() {}
void AiManager::Flush() {}
void AiManager::Update(float) {}
void AiManager::Render() {}
