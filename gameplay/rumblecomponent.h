// RumbleComponent ("rumble"): marks its container's trigger volume with the
// trigger type "rumble" and gives the strength the player's controller
// rumbles with inside it: full within the inner radius, falling linearly in
// the distance to 0 at the outer radius. Without a trigger it is inert.
// No per-frame work, no saved state. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

struct RumbleSettings {
  f32 innerRadius;
  f32 outerRadius;
  f32 strength;
};
static_assert(sizeof(RumbleSettings) == 12);

class RumbleComponent : public ComponentWith<RumbleComponent, RumbleSettings> {
 public:
  static constexpr int TYPE = (int)0xB095E33A;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 3;

  using ComponentWith::ComponentWith;
  void Init() override;

  // The strength at a position, by its distance from the container's world
  // position; 0 at the outer radius and beyond.
  float CalculateRumbleStrength(const V_t* position) const;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void RumbleComponentFactoryForceLink();
