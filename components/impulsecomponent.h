// ImpulseComponent ("impulse"): on its fire message, makes its container's
// dynamic body (of "physicaldynamic", else "physicaldynamicshape") dynamic
// and awake, then pushes it with a linear impulse along the frame's z axis
// and an angular impulse about the frame's three axes. The frame is in world
// space, or turns with the container. Scripts change the push's strength
// through the class "impulse" (method "setforce").
//
// Main thread only.
#pragma once

#include "components/component.h"
#include "core/brixmath.h"

struct ImpulseSettings {
  u32 fireMsg;
  u32 relative;  // non-zero: the frame is multiplied by the container's world matrix
  f32 force;
  f32 spinZ;  // angular impulses about the frame's axes, in degree units
  f32 spinX;
  f32 spinY;
  V_t position;  // not used
  Q_t frame;
};
static_assert(sizeof(ImpulseSettings) == 52);

class ImpulseComponent : public Component {
 public:
  static constexpr int TYPE = (int)0xEA1CF70B;
  static constexpr int ZEPHYR_TYPE = 0x414A80DF;
  typedef ImpulseSettings Settings;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 7;

  ImpulseComponent(int name, ComponentContainer* owner, const void* defaults);
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Message(int msg) override;
  bool IsZephyrObject() override { return true; }
  bool IsZephyrType(int type) override;
  VM::VMObject* GetZephyrClass() override;
  // Gives the class table back (at script shutdown).
  static void DestroyZephyrClass();

  // Pushes the body; nothing without a dynamic component with a body.
  void Fire();
  void SetForce(float force) { mSettings.force = force; }
  float GetForce() const { return mSettings.force; }
  const ImpulseSettings& GetSettings() const { return mSettings; }

  // impulse:setforce(number)
  static void DSetForce(int nArgs, int retSlot);

 private:
  ImpulseSettings mSettings;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void ImpulseComponentFactoryForceLink();
