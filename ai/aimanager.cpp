// AiManager and AiDesc_Register stand-ins: see aimanager.h.

#include "ai/aimanager.h"

#include "components/descmgr.h"
#include "core/crc32.h"

void AiManager::Create() {}
void AiManager::Destroy() {}
void AiManager::Flush() {}
void AiManager::Update(float) {}
void AiManager::Render() {}

bool AiDesc_Register() {
  return DescMgr::RegisterType((int)Keystone::Crc32("aiclass").Value(), "aiclass", nullptr, nullptr, 60, nullptr,
                               0, nullptr);
}
