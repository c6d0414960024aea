// Skydome: a sky dome over a streamed mesh. Least stand-in until the world
// managers are built: it keeps the mesh id and draws nothing.
// Main thread only.
#pragma once

#include "host/types.h"

class Skydome {
 public:
  explicit Skydome(u32 meshId) : mMeshId(meshId) {}
  ~Skydome() = default;
  void Render() {}
  u32 MeshId() const { return mMeshId; }

 private:
  u32 mMeshId;
};
