// Zone component: the part of a zone other systems read, its world-space box.
// Main thread only.
#pragma once

#include "core/brixmath.h"

class ZoneComponent {
 public:
  // Minimum and maximum corners of the zone's axis-aligned box in world space.
  void GetAABBMinMax(V_t& min, V_t& max) const;

  V_t mMin{0.0f, 0.0f, 0.0f};
  V_t mMax{0.0f, 0.0f, 0.0f};
};
