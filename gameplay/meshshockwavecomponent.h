// MeshShockwaveComponent: an expanding ring drawn with a mesh. Stand-in:
// only what the texture-scroll components read of it (its type and its
// mesh stream unit, null until the gameplay objects make one) and what an
// area attack phantom reads (its live radius, inner radius, end range,
// height and damage, all 0 until the wave is built).
// Main thread only.
#pragma once

#include "components/component.h"

struct MeshUnit;

class MeshShockwaveComponent : public Component {
 public:
  static constexpr int TYPE = (int)0x7FB6A6E3;

  using Component::Component;
  int GetType() override { return TYPE; }
  MeshUnit* GetMesh3dStr() const { return mpMesh; }
  // The live radius: a reader may keep the pointer while the component lives.
  const float* GetRadius() const { return &mfRadius; }
  float GetInnerRadius() const { return mfInnerRadius; }
  float GetEndRange() const { return mfEndRange; }
  float GetHeight() const { return mfHeight; }
  float GetDamageValue() const { return mfDamage; }

 protected:
  MeshUnit* mpMesh = nullptr;
  float mfRadius = 0.0f;
  float mfInnerRadius = 0.0f;
  float mfEndRange = 0.0f;
  float mfHeight = 0.0f;
  float mfDamage = 0.0f;
};
