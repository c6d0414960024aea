// Skydome: one streamed sky mesh drawn around the camera. It turns with the
// camera but never moves (the view's translation is dropped), and it draws
// without fog, depth testing or depth writes from render bin 1, so the rest
// of the world covers it. Main thread only.
#pragma once

#include "host/types.h"

class Mesh3dStr;

class Skydome {
 public:
  // Streams the mesh (no shadows cast or received). A mesh that cannot be
  // streamed leaves a dome that draws nothing.
  explicit Skydome(u32 meshId);
  ~Skydome();
  Skydome(const Skydome&) = delete;
  Skydome& operator=(const Skydome&) = delete;

  // Queues RenderCB in render bin 1 at the origin.
  void Render();
  // Draws the dome now (user is the Skydome); nothing without a mesh unit.
  static void RenderCB(void* user);

  u32 MeshId() const { return mMeshId; }
  // Host: a mesh was named and none could be streamed (none on the disc).
  bool Lacks() const;

 private:
  Mesh3dStr* mpMesh;
  u32 mMeshId;  // Host: the name the game flow asked for
};
