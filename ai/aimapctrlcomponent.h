// AiMapCtrlComponent: opens and closes the persistent AI-map portals named
// by its "linklist" keys (MapCellMgr::ActivatePortal/DeactivatePortal, which
// save the state in the mission persistence, so it holds for cells not
// loaded yet). It is on from construction; each switch acts only on a
// change, so a reset with "isactive" 0 closes its portals. Main thread only.
#pragma once

#include "ai/aiswitchcomponent.h"
#include "components/componentsettings.h"

struct AiMapCtrlSettings {
  u32 isActive;
  u32 onMsg;
  u32 offMsg;
  Ptr32<const ComponentListHeader> linkList;  // portal persistence keys
};
static_assert(sizeof(AiMapCtrlSettings) == 16);

class AiMapCtrlComponent : public AiSwitchComponent<AiMapCtrlComponent, AiMapCtrlSettings> {
 public:
  static constexpr int TYPE = (int)0xA5EF2BDD;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 4;

  using AiSwitchComponent::AiSwitchComponent;

  // Opens every listed portal when off.
  void TurnOn();
  // Closes every listed portal when on.
  void TurnOff();
  bool IsOn() const { return mbOn != 0; }

 private:
  void SetPortals(bool open);

  u32 mbOn = 1;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void AiMapCtrlComponentFactoryForceLink();
