// PathMgr: the level's paths. Least stand-in until the paths are built: it
// holds none. Update and Render do nothing in the finished manager too.
// Main thread only.
#pragma once

class PathMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();
};
