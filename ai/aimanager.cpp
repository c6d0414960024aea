// AiManager (see aimanager.h).

#include "ai/aimanager.h"

#include <new>

#include "ai/aidbgvisual.h"
#include "ai/aispatialmgr.h"
#include "ai/aiworlddb.h"
#include "ai/aiworlddbscript.h"

AiManager* AiManager::spAiManager = nullptr;

AiManager* AiManager::Create() {
  if (spAiManager) return spAiManager;
  spAiManager = new (std::nothrow) AiManager;
  if (!spAiManager) return nullptr;
  AiSpatialMgr::Create();
  AiWorldDb::MemPoolCreate();
  AiWorldDbEntryScript::SetupScriptFunctions();
  AiWorldDbScript::SetupScriptFunctions();
  return spAiManager;
}

void AiManager::Destroy() {
  if (!spAiManager) return;
  AiSpatialMgr::Destroy();
  AiWorldDb::MemPoolDestroy();
  delete spAiManager;
  spAiManager = nullptr;
}

void AiManager::Flush() {
  if (spAiManager) AiSpatialMgr::Flush();
}

void AiManager::Update(float dt) { AiSpatialMgr::Update(dt); }

void AiManager::Render() { AiSpatialMgr::Render(); }

void AiManager::AiDbgVisual_Register() { ::AiDbgVisual_Register(); }
