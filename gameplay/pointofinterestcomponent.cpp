// PointOfInterestComponent, CameraPOIComponent and their factories (see
// pointofinterestcomponent.h and camerapoicomponent.h).

#include "gameplay/pointofinterestcomponent.h"

#include "gameplay/camerapoicomponent.h"
#include "gameplay/gameplayutil.h"

// The table lists the vector first, though it sits last in the block.
// clang-format off
const ComponentStructDescEntry PointOfInterestComponent::aStructDesc[] = {
    {0xDC90051F, CSD_VECTOR, 20, 0, nullptr, 0},  // point
    {0x8CDE5729, CSD_INT,     0, 0, nullptr, 0},  // type
    {0x62A6DC27, CSD_INT,     4, 0, nullptr, 0},  // priority
    {0x735C400A, CSD_FLOAT,   8, 0, nullptr, 0},  // range
    {0x3E067486, CSD_FLOAT,  12, 0, nullptr, 0},  // look time
    {0xB17EFB09, CSD_FLOAT,  16, 0, nullptr, 0}}; // cool-down

const ComponentStructDescEntry CameraPOIComponent::aStructDesc[] = {
    {0x7F5AE19C, CSD_INT, 0, 0, nullptr, 0},  // release message
    {0x9226145B, CSD_INT, 4, 0, nullptr, 0},  // activatetext
    {0x3331F15D, CSD_INT, 8, 0, nullptr, 0}}; // release text
// clang-format on

namespace {
ComponentFactoryOf<PointOfInterestComponent> gPointOfInterestCompFact;
ComponentFactoryOf<CameraPOIComponent> gCameraPOICompFact;
}  // namespace

void PointOfInterestComponentFactoryForceLink() {}
void CameraPOIComponentFactoryForceLink() {}

void PointOfInterestComponent::Init() {
  Gameplay_AddTriggerType(mpOwner, "pointofinterest", false);
  mRangeSquared = mSettings.range * mSettings.range;
}

void CameraPOIComponent::Init() { Gameplay_AddTriggerType(mpOwner, "camerapointofinterest", false); }
