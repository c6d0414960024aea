// LedgeComponent stand-in: a climbable ledge as one straight span from
// mStart (key time 0) to mEnd (key time 1) with a stored normal, until the
// level object's spline component is built.
// Contract: what the ledge mode reads of a ledge, nothing more.
#pragma once

#include <cmath>

#include "core/brixmath.h"

class PersonSim;

class LedgeComponent {
 public:
  V_t mStart{0, 0, 0}, mEnd{1, 0, 0};
  V_t mNormal{0, 0, 1};
  int mPullUp = 0;  // settings field 0xCA252094: non-zero when the ledge can be climbed over
  PersonSim* mpPerson = nullptr;

  // The span parameter closest to p (not clamped).
  float GetPosTime(const V_t* p) const {
    V_t d{mEnd.x - mStart.x, mEnd.y - mStart.y, mEnd.z - mStart.z};
    float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (len2 <= 0) return 0;
    return ((p->x - mStart.x) * d.x + (p->y - mStart.y) * d.y + (p->z - mStart.z) * d.z) / len2;
  }
  void GetPosVec(float t, V_t* out, unsigned short) const {
    *out =
        V_t{mStart.x + (mEnd.x - mStart.x) * t, mStart.y + (mEnd.y - mStart.y) * t, mStart.z + (mEnd.z - mStart.z) * t};
  }
  void GetTangent(float, V_t* out) const { *out = V_t{mEnd.x - mStart.x, mEnd.y - mStart.y, mEnd.z - mStart.z}; }
  V_t* GetNormal() { return &mNormal; }
  // 1 at or past the last key time, -1 before the first, else 0.
  int RangeCheck(float t) const { return t >= 1.0f ? 1 : t < 0.0f ? -1 : 0; }
  int GetPullUp() const { return mPullUp; }
  // Links person and ledge both ways (nothing when already linked).
  void AddLedgePerson(PersonSim* p);
  // Clears the person's ledge only; the ledge keeps its record.
  void RemoveLedgePerson(PersonSim* p);
};
