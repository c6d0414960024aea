// PersonSimMgr: the manager of every simulated person. Least stand-in until
// the person pool is built: it owns no persons; preloading is always done.
// Main thread only.
#pragma once

class PersonSim;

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
  // Drops a use of a pooled person and returns it to its pool at zero.
  // Stand-in: counts the calls (no pool exists).
  static void ReleasePersonSim(PersonSim* person);
  static int snReleases;
};
