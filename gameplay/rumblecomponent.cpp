// RumbleComponent and its factory (see rumblecomponent.h).

#include "gameplay/rumblecomponent.h"

#include <cmath>

#include "gameplay/gameplayutil.h"

// Lists the three float settings by byte offset, registers the factory, and turns a position's
// straight-line distance from the container into a strength, worked out afresh on each call.
const ComponentStructDescEntry RumbleComponent::aStructDesc[] = {{0x72D3D780, CSD_FLOAT, 0, 0, nullptr, 0},
                                                                 {0x7CC6AF33, CSD_FLOAT, 4, 0, nullptr, 0},
                                                                 {0xD6B9E1D8, CSD_FLOAT, 8, 0, nullptr, 0}};

namespace {
ComponentFactoryOf<RumbleComponent> gRumbleCompFact;
}  // namespace

void RumbleComponentFactoryForceLink() {}

void RumbleComponent::Init() { Gameplay_AddTriggerType(mpOwner, "rumble", false); }

float RumbleComponent::CalculateRumbleStrength(const V_t* position) const {
  if (!mpOwner || !position) return 0.0f;
  const V_t* c = mpOwner->GetCompPos();
  const float dx = position->x - c->x, dy = position->y - c->y, dz = position->z - c->z;
  const float d = sqrtf(dx * dx + dy * dy + dz * dz);
  float k = 0.0f;
  if (d <= mSettings.innerRadius) {
    k = 1.0f;
  } else if (d <= mSettings.outerRadius) {
    // Equal radii never reach this division, because a distance above the inner one is then above
    // the outer one too. With radii 2 and 6, a distance of 3 gives 1 - 1/4 = 0.75 of the strength.
    k = 1.0f - (d - mSettings.innerRadius) / (mSettings.outerRadius - mSettings.innerRadius);
  }
  return k * mSettings.strength;
}
