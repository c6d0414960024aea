// Light states: the set of scene lights that reach one object's sphere,
// kept per object and switched on around its draw. This is the least the
// render components need until the light manager is built: a light state
// records its sphere and, when enabled for a draw, turns on the lighting
// of the scene's lights. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct Mesh3dData_Wii;

struct LightState {
  u32 flags;
  int kind;  // non-zero for a movable object
  V_t centre;
  f32 radius;

  // Moves the sphere; nothing when dt is not positive.
  void Update(const V_t* centre, float dt);
  void Update(const Mtx_t* world, float dt);
  // Lighting on for the next draws (the caller turns it off after).
  void EnableLightsForRendering();
};

class LightMgr {
 public:
  // Null when none can be made.
  static LightState* NewLightState(int kind, const V_t* position, float radius, const Mesh3dData_Wii* mesh);
  static void DeleteLightState(LightState* state);
};
