// MirrorZoneComponent: a zone in which persons are drawn mirrored. Least
// stand-in until the zone components are built: the mirror plane.
#pragma once

#include "core/brixmath.h"

class MirrorZoneComponent {
 public:
  V_t mvPoint = {0, 0, 0};
  V_t mvNormal = {0, 1, 0};  // unit
};
