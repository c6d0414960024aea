// Shared set-up of the world-effect render tests: the scene camera.
#pragma once

#include "tests/gfx/scene_fixture.h"

// Orbits the scene's own camera around lookAt.
inline void WorldTest_Camera(Scene* scene, V_t lookAt, f32 distance, f32 angleY, f32 angleXZ) {
  Cam& c = scene->ownCam.cam;
  c.lookAt = lookAt;
  c.distance = distance;
  c.angleY = angleY;
  c.angleXZ = angleXZ;
  c.nearZ = 0.5f;
  c.farZ = 50.0f;
}
