// PathMgr: the registry of the level's paths (ledges, ladders) and the
// probe that finds the nearest one of a kind around a point. Paths join in
// their InitPath and leave when destroyed; the probe walks the array in
// order (a removal moves the last path into the freed place). Update and
// Render do nothing. Without a manager (before Create, after Destroy) paths
// register nowhere and the probe finds nothing. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct AnimTrack;
struct DynArray;
class PathISectInterface;

class PathMgr {
 public:
  static constexpr int INITIAL_PATHS = 300;

  // Once; false (reported) when the arrays cannot be made.
  static bool Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();

  static float GetPathRadius();
  // Appends the path (track and links are not kept); false when the array
  // cannot grow or there is no manager.
  static bool AddPath(PathISectInterface* path, const AnimTrack* track, PathISectInterface* prev,
                      PathISectInterface* next);
  static void RemoveInterface(PathISectInterface* path);
  // The nearest active path of the kind (ledge, ladder, the third kind or
  // any) around point; the earlier registered one on equal distance. Null
  // at once for any other kind, or when nothing is hit.
  static PathISectInterface* ISect(const V_t* point, float* distance, float* time, float* startTime, float* endTime,
                                   u32 kind);
  // The track's first derivative at t turned by m's rotation: a tangent.
  static void Calc(const AnimTrack* track, const Mtx_t* m, float t, u16* keyHint, V_t* out);

  // Host: the registered paths in probe order (tests).
  static int HostNumPaths();
  static PathISectInterface* HostPath(int i);

  static PathMgr* mpMgr;

 private:
  DynArray* mpPaths = nullptr;
  DynArray* mpOther = nullptr;
  float mfRadius = 0.02f;
};
