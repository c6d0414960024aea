// WindZoneComponent ("windzone"): wind on every character in the zone. The
// gliding person drifts along GetDirection (the container's z axis,
// normalised) at GetAcceleration up to GetMaxSpeed. Main thread only.
#pragma once

#include "gameplay/zonecomponent.h"

struct WindZoneSettings {
  f32 force;     // wind acceleration
  f32 maxSpeed;  // top speed along the wind
};
static_assert(sizeof(WindZoneSettings) == 8);

class WindZoneComponent : public ZonePropertiesWith<WindZoneComponent, WindZoneSettings> {
 public:
  static constexpr int TYPE = (int)0x027AEE6A;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 2;
  using ComponentWith::ComponentWith;
  ~WindZoneComponent() override { LeaveZone(); }
  void Init() override { ZonePropertiesComponent::Init(); }
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

  // The container's z axis, normalised (zero without a container).
  void GetDirection(V_t* out) const;
  float GetAcceleration() const { return mSettings.force; }
  float GetMaxSpeed() const { return mSettings.maxSpeed; }
};
