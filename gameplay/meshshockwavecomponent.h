// MeshShockwaveComponent: an expanding ring drawn with a mesh. Stand-in:
// only what the texture-scroll components read of it (its type and its
// mesh stream unit, null until the gameplay objects make one).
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

 protected:
  MeshUnit* mpMesh = nullptr;
};
