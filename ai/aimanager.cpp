// AiManager (see aimanager.h).

#include "ai/aimanager.h"

#include <new>

#include "ai/aidbgvisual.h"
#include "ai/ainpc.h"
#include "ai/aiplan.h"
#include "ai/aiscriptactions.h"
#include "ai/aispatialmgr.h"
#include "ai/aivomanager.h"
#include "ai/aiworlddb.h"
#include "ai/aiworlddbscript.h"

// Ties the AI subsystems to one lifetime and passes the frame calls on to them. Create builds the
// managers, the pools and the script functions, Update and Flush serve the spatial manager before
// the voice manager, and Destroy takes everything down in an order the teardown depends on. The
// object itself only marks that the layer exists; Update and Render do not check it.
AiManager* AiManager::spAiManager = nullptr;

AiManager* AiManager::Create() {
  if (spAiManager) return spAiManager;
  spAiManager = new (std::nothrow) AiManager;
  // A failed allocation returns before any subsystem has been created, so Destroy then has nothing
  // to undo.
  if (!spAiManager) return nullptr;
  AiSpatialMgr::Create();
  AiVoManager::Create();
  AiWorldDb::MemPoolCreate();
  AiScriptActions::SetupScriptFunctions();
  AiWorldDbScript::SetupScriptFunctions();
  AiWorldDbEntryScript::SetupScriptFunctions();
  ActionMemPool::Initialize();
  return spAiManager;
}

void AiManager::Destroy() {
  if (!spAiManager) return;
  AiSpatialMgr::Destroy();  // the agents drop their plans before the step pool goes
  ActionMemPool::Destroy();
  AiWorldDb::MemPoolDestroy();
  AiVoManager::Destroy();  // after the agents, whose removal ends their lines
  AiNpc::DestroyZephyrClass();
  delete spAiManager;
  spAiManager = nullptr;
}

void AiManager::Flush() {
  if (!spAiManager) return;
  AiSpatialMgr::Flush();
  AiVoManager::Flush();
}

void AiManager::Update(float dt) {
  AiSpatialMgr::Update(dt);
  AiVoManager::Update(dt);
}

void AiManager::Render() { AiSpatialMgr::Render(); }

void AiManager::AiDbgVisual_Register() { ::AiDbgVisual_Register(); }
