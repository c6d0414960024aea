// PathComponent stand-in: a ladder's path as one straight span from mStart
// (key time 0) to mEnd (key time 1) with its unit facing normal, until the
// level object's spline component is built.
// Contract: what the ladder mode reads of a path, nothing more.
#pragma once

#include "core/brixmath.h"

class PathComponent {
 public:
  V_t mStart{0, 0, 0}, mEnd{0, 1, 0};
  V_t mNormal{0, 0, 1};  // unit: the ladder's facing

  float GetPosTime(const V_t* p) const {
    V_t d{mEnd.x - mStart.x, mEnd.y - mStart.y, mEnd.z - mStart.z};
    float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (len2 <= 0) return 0;
    float t = ((p->x - mStart.x) * d.x + (p->y - mStart.y) * d.y + (p->z - mStart.z) * d.z) / len2;
    return t < 0 ? 0 : t > 1 ? 1 : t;
  }
  void GetPosVec(float t, V_t* out, unsigned short) const {
    *out =
        V_t{mStart.x + (mEnd.x - mStart.x) * t, mStart.y + (mEnd.y - mStart.y) * t, mStart.z + (mEnd.z - mStart.z) * t};
  }
  int RangeCheck(float t) const { return t >= 1.0f ? 1 : t < 0.0f ? -1 : 0; }
  const V_t* GetUnitNormal() const { return &mNormal; }
};
