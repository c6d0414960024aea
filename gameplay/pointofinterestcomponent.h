// PointOfInterestComponent ("pointofinterest"): a point of a level object
// that characters turn their heads to. Least stand-in until the gameplay
// components are built: its six settings, read in order.
#pragma once

#include "components/component.h"
#include "core/brixmath.h"

class PointOfInterestComponent : public Component {
 public:
  static constexpr int TYPE = 0x0BB1CE98;  // Keystone::Crc32("pointofinterest")
  struct Settings {
    int interestType;
    int priority;
    float range;     // metres
    float lookTime;  // seconds
    float cooldown;  // seconds; below 0 never looked at again
    V_t point;       // in the container's frame
  };
  using Component::Component;
  int GetType() override { return TYPE; }
  int IsDead() override { return 0; }

  Settings mSettings = {0, 0, 0.0f, 0.0f, 0.0f, {0, 0, 0}};
};
