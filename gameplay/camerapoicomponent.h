// CameraPOIComponent ("camerapointofinterest"): turns the container's trigger
// volume into a camera point of interest (trigger type
// "camerapointofinterest"). While the player is inside and asks for it, the
// follow camera turns towards the volume's container; the two prompt texts
// say so. The container must have a trigger; without one the component
// marks nothing. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"

struct CameraPOISettings {
  u32 releaseMsg;    // for the volume's container, read by the player
  u32 activateText;  // prompt while the camera is not turned to the point
  u32 releaseText;   // prompt while it is (letting go)
};
static_assert(sizeof(CameraPOISettings) == 12);

class CameraPOIComponent : public ComponentWith<CameraPOIComponent, CameraPOISettings> {
 public:
  static constexpr int TYPE = (int)0xB705C873;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 3;

  using ComponentWith::ComponentWith;
  void Init() override;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void CameraPOIComponentFactoryForceLink();
