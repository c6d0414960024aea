// WindZoneComponent stand-in: a wind volume's direction, acceleration and
// top speed, as the gliding person reads them; no data loads it yet.
// Contract: GetDirection gives a unit vector (or zero), the others >= 0.
#pragma once

#include "core/brixmath.h"

class WindZoneComponent {
 public:
  void GetDirection(V_t* out) const { *out = mvDirection; }
  float GetAcceleration() const { return mfAcceleration; }
  float GetMaxSpeed() const { return mfMaxSpeed; }

  V_t mvDirection{0, 0, 0};
  float mfAcceleration = 0;
  float mfMaxSpeed = 0;
};
