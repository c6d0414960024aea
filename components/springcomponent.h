// SpringComponent ("spring"): a stiff spring, softened by a malleable
// wrapper, between the body of its container's dynamic component and its
// parent's body, from the container's position to a far end fixed at Init.
// Made once, on the first update at which both bodies are in the world.
//
// Main thread only.
#pragma once

#include "components/physicaljointcomponent.h"
#include "core/brixmath.h"

struct SpringSettings {
  u32 zeroStrength;  // non-zero: strength 0
  u32 useStrength;   // non-zero (with zeroStrength 0): strength below
  f32 strength;
  V_t offset;  // of the far end from the container's world position
};
static_assert(sizeof(SpringSettings) == 24);

class SpringComponent : public PhysicalJointComponent<SpringComponent, SpringSettings> {
 public:
  static constexpr int TYPE = 0x6B3E1469;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 4;

  SpringComponent(int name, ComponentContainer* owner, const void* defaults);
  void Init() override;
  void Update(float dt) override;

  void CreateSpring() { mEnabled = 1; }
  void DestroySpring() { mEnabled = 0; }
  float GetStrength() const;

 private:
  V_t mFarEnd;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void SpringComponentFactoryForceLink();
