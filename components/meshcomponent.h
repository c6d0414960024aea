// MeshComponent, as far as the graphics subsystem reads it so far: the
// component type "mesh" and the stream unit of its mesh's data, which the
// text textures bind to. The component's own behaviour (loading, drawing,
// messages) comes with the component framework's mesh components.
// Main thread only.
#pragma once

#include "components/component.h"

class StreamDataEntry;

class MeshComponent : public Component {
 public:
  static constexpr int TYPE = (int)0xE16F3A56;  // Keystone::Crc32("mesh")

  MeshComponent(int name, ComponentContainer* owner) : Component(name, owner) {}
  int GetType() override { return TYPE; }

  // The stream unit of the mesh's data; null until the mesh is known.
  StreamDataEntry* GetMeshDataEntry() const { return mpMeshData; }
  void SetMeshDataEntry(StreamDataEntry* entry) { mpMeshData = entry; }

 private:
  StreamDataEntry* mpMeshData = nullptr;
};
