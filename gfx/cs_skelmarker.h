// SkelMarker: a point fixed to a bone (attachment points for effects and
// held objects), and the table that maps marker-name hashes to marker ids.
// Any thread (the table is constant).
#pragma once

#include "core/brixmath.h"

struct SkelMarker {
  Q_t rotation;  // relative to the parent bone
  V_t position;  // relative to the parent bone
  u8 parent;     // bone index
  u8 unused29[3];
};
static_assert(sizeof(SkelMarker) == 32);

// The marker id of a marker-name hash, or 0 for an unknown one.
int SkelMarker_GetSkelMarker(int crc);
