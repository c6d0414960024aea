// PointOfInterestComponent ("pointofinterest"): turns the container's trigger
// volume into something characters look at (trigger type "pointofinterest").
// Characters in the volume keep the points whose type is on their own list
// and turn their heads towards one within its range. The container must have
// a trigger; without one the component marks nothing. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

// The character simulation reads this block as it stands.
struct PointOfInterestSettings {
  s32 interestType;  // matched against a character's list
  s32 priority;
  f32 range;     // metres; farther characters ignore the point
  f32 lookTime;  // seconds
  f32 cooldown;  // seconds; below 0 never looked at again
  V_t point;     // in the container's frame
};
static_assert(sizeof(PointOfInterestSettings) == 32, "the point-of-interest block is 32 bytes");

class PointOfInterestComponent : public ComponentWith<PointOfInterestComponent, PointOfInterestSettings> {
 public:
  static constexpr int TYPE = 0x0BB1CE98;  // Keystone::Crc32("pointofinterest")
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 6;

  using ComponentWith::ComponentWith;
  void Init() override;

  float GetRangeSquared() const { return mRangeSquared; }

 private:
  f32 mRangeSquared = 0.0f;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void PointOfInterestComponentFactoryForceLink();
