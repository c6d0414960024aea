// MissionCheckComponent and its factory (see missioncheckcomponent.h).

#include "gameplay/missioncheckcomponent.h"

#include "game/mission.h"
#include "game/missionmgr.h"

// clang-format off
const ComponentStructDescEntry MissionCheckComponent::aStructDesc[] = {
    {0x882DF085, CSD_INT, 0, 0, nullptr, 0},   // mission id
    {0x8D29E0C1, CSD_INT, 4, 0, nullptr, 0},   // message when it is that mission
    {0xCF67B51D, CSD_INT, 8, 0, nullptr, 0}};  // message otherwise
// clang-format on

namespace {
ComponentFactoryOf<MissionCheckComponent> gMissionCheckCompFact;
}  // namespace

void MissionCheckComponentFactoryForceLink() {}

void MissionCheckComponent::Update(float dt) {
  Component::Update(dt);
  if (!mPending || !mpOwner) return;
  const Mission* mission = MissionMgr::mpMgr ? MissionMgr::mpMgr->GetMission() : nullptr;
  if (!mission) return;  // between missions: checked once one exists
  mPending = 0;
  HostActed();  // checked
  const u32 msg = mission->GetName() == mSettings.mission ? mSettings.equalMsg : mSettings.otherMsg;
  if (msg) mpOwner->SendMsg((int)msg, 1);
}

void* MissionCheckComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mPending); }

void* MissionCheckComponent::PersistenceLoad(void* p) { return Persist_GetU32(p, &mPending); }
