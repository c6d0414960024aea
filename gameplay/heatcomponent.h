// HeatComponent ("heat"): gives a container's trigger volume a heat value
// that homing projectiles weigh. Least stand-in until the gameplay volumes
// are built: the class, its type and its heat value, which other code reads
// and writes directly (a person sets it from its descriptor).
// Main thread only.
#pragma once

#include "components/component.h"

class HeatComponent : public Component {
 public:
  static constexpr int TYPE = (int)0xBA44E6F8;  // Keystone::Crc32("heat")
  using Component::Component;
  int GetType() override { return TYPE; }
  int IsDead() override { return 0; }

  float mfHeat = 0.0f;
};
