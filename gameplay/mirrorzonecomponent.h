// MirrorZoneComponent ("mirrorzone"): characters in the zone are drawn
// mirrored in a plane through GetPoint with normal GetNormal. Init takes the
// plane from the setting: its point moved by the container's local matrix,
// the normal the third axis of its rotation (not turned by the container).
// Acts for every character; an inactive mirror applies the default (none).
// Main thread only.
#pragma once

#include "gameplay/zonecomponent.h"

struct MirrorZoneSettings {
  u32 isActive;
  u32 onMsg;  // not handled here
  u32 offMsg;
  f32 plane[7];  // point x, y, z, rotation x, y, z, w
};
static_assert(sizeof(MirrorZoneSettings) == 40);

class MirrorZoneComponent : public ZonePropertiesWith<MirrorZoneComponent, MirrorZoneSettings> {
 public:
  static constexpr int TYPE = (int)0x59CE969D;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 4;
  using ComponentWith::ComponentWith;
  ~MirrorZoneComponent() override { LeaveZone(); }
  void Init() override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  const V_t& GetPoint() const { return mvPoint; }
  const V_t& GetNormal() const { return mvNormal; }

 private:
  V_t mvPoint{0, 0, 0};
  V_t mvNormal{0, 0, 1};
};
