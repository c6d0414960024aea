// The Scene record and the camera globals it publishes (see scene.h).

#include "gfx/scene.h"

#include <cmath>

#include "core/brixheap.h"
#include "core/brixmtx.h"

// Holds the scene settings and publishes the camera as globals. Creating a scene, attaching a
// camera and updating all lead to Scene_UpdateCam, which reads the attached camera, or the scene's
// own if there is none, and rewrites the globals. Later camera changes show only after the next
// such call.
Mtx_t Meadow_PerspMtx;
Mtx_t Meadow_CamToWorldMtx;
Mtx_t Meadow_WorldToCamMtx;
V_t Meadow_CamEye;
V_t Meadow_CamLook;
f32 Meadow_CamNear;
f32 Meadow_CamFar;
f32 Meadow_CamFovY;
f32 Meadow_CamFovX;
Frustum Meadow_ScreenFrustum;
f32 Meadow_Ambient[3];

void (*Scene::vpSceneRenderSetupFunc)(Scene*) = nullptr;

Scene* Scene_New(CamGame* camera) {
  Scene* s = static_cast<Scene*>(_Mem_AllocAlign(sizeof(Scene), 7));
  if (!s) return nullptr;
  Scene_Init(s);
  Scene_SetCamera(s, camera);
  return s;
}

void Scene_Init(Scene* s) {
  CamGame_Init(&s->ownCam, 0.0f, 0.0f, 0.0f);
  s->ownCam.cam.distance = 100.0f;
  s->ownCam.cam.angleY = -0.78539816f;
  s->ownCam.cam.angleXZ = 0.78539816f;
  s->camera = nullptr;
  s->flags = 0x700;
  s->viewport[0] = s->viewport[1] = 0;
  s->viewport[2] = 640;
  s->viewport[3] = 480;
  s->cullDistance = 300.0f;
  s->ambient[0] = s->ambient[1] = s->ambient[2] = 0.2f;
  s->ambientIntensity = 1.0f;
  s->fogColor[0] = 1.0f;
  s->fogColor[1] = 210.0f / 255.0f;
  s->fogColor[2] = 140.0f / 255.0f;
  s->fogColor[3] = 1.0f;
  s->fogStart = 20.0f;
  s->fogEnd = 300.0f;
  for (f32& t : s->tint) t = 0.0f;
  Scene_UpdateCam(s);
}

void Scene_UpdateCam(Scene* s) {
  CamGame* cam = s->camera ? s->camera : &s->ownCam;
  Cam& c = cam->cam;
  Meadow_CamNear = c.nearZ;
  Meadow_CamFar = c.farZ;
  Meadow_CamFovY = c.fov;
  Meadow_CamFovX = c.fov * c.aspect;
  CamGame_Perspective(cam, &Meadow_PerspMtx);
  // An attached camera's world matrix is used as it stands, so it must be current before this
  // call; the scene's own is built here.
  if (s->camera)
    Meadow_CamToWorldMtx = cam->world;
  else
    CamGame_Mtx(cam, &Meadow_CamToWorldMtx);
  Mtx_FastInverse(&Meadow_WorldToCamMtx, &Meadow_CamToWorldMtx);
  Meadow_CamEye = c.eye;
  Meadow_CamLook = c.lookAt;
  constexpr f32 kDegToRad = 0.017453292f;
  // The frustum is sized at the cull distance, not farZ: 300 with a 60 degree fov gives a half
  // height of about 173.
  f32 d = s->cullDistance;
  Frustum_Init(&Meadow_ScreenFrustum, &Meadow_CamToWorldMtx, d, d * tanf(0.5f * c.fov * c.aspect * kDegToRad),
               d * tanf(0.5f * c.fov * kDegToRad));
}

void Scene_SetCamera(Scene* s, CamGame* camera) {
  s->camera = camera;
  Scene_UpdateCam(s);
}

void Scene_Update(Scene* s, f32) { Scene_UpdateCam(s); }
void Scene_SetDefaultLighting(Scene*) {}

// Scene_Init detaches the camera and republishes the globals from the scene's own.
void Scene_Delete(Scene* s) {
  Scene_Init(s);
  Mem_Free(s);
}
