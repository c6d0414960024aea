// AiMapCtrlComponent and its factory (see aimapctrlcomponent.h).

#include "ai/aimapctrlcomponent.h"

#include "ai/mapcellmgr.h"

// clang-format off
const ComponentStructDescEntry AiMapCtrlComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,  0,  0, nullptr, 0},  // "isactive"
    {0x253B536C, CSD_INT,  4,  0, nullptr, 0},  // on message
    {0x78F28166, CSD_INT,  8,  0, nullptr, 0},  // off message
    {0x45D86CD9, CSD_LIST, 12, 0, nullptr, 0}}; // "linklist"
// clang-format on
static_assert(sizeof(AiMapCtrlComponent::aStructDesc) / sizeof(ComponentStructDescEntry) ==
              AiMapCtrlComponent::NUM_FIELDS);

namespace {
ComponentFactoryOf<AiMapCtrlComponent> gAiMapCtrlCompFact;
}  // namespace

void AiMapCtrlComponentFactoryForceLink() {}

// Both switches come through here after changing mbOn, so the flag already holds the new state
// when the portals are told. A key listed twice is sent twice.
void AiMapCtrlComponent::SetPortals(bool open) {
  HostActed();  // opens or shuts its portals
  const ComponentListHeader* list = mSettings.linkList.get();
  u32 n = Component_ListCount(mSettings.linkList);
  for (u32 i = 0; i < n; i++) {
    int key = (int)ComponentList_Word(list, i);
    if (open)
      MapCellMgr::ActivatePortal(key);
    else
      MapCellMgr::DeactivatePortal(key);
  }
}

// The early return keeps a repeated call from sending the portals again. Since mbOn starts at 1, a
// first call after construction does nothing unless TurnOff ran before it.
void AiMapCtrlComponent::TurnOn() {
  if (mbOn) return;
  mbOn = 1;
  SetPortals(true);
}

void AiMapCtrlComponent::TurnOff() {
  if (!mbOn) return;
  mbOn = 0;
  SetPortals(false);
}
