// PersonSimMgr: the manager of every simulated person. Least stand-in until
// the person pool is built: it owns no persons; preloading is always done.
// Main thread only.
#pragma once

class PersonSimMgr {
 public:
  // Stand-in: nothing to make or free.
  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();
  // Destroys the persons no longer locked (none exist).
  static void Restart();
  // True when the requested characters are preloaded (always, for now).
  static bool IsPreloadingDone();
};
