// The Scene record (camera, viewport, fog, ambient and tint of the frame)
// and the camera globals it publishes each frame for the render manager,
// the effects and the components: projection, camera-to-world and
// world-to-camera matrices, eye, look-at, clip distances, fields of view and
// the screen frustum. The GL-side set-up of a scene (Scene_Render,
// Scene_LightSetup, Scene_SetViewport) lives with the GL helpers in
// wiigl_new.h. Main thread only.
#pragma once

#include "core/brixfrustum.h"
#include "core/brixmath.h"
#include "gfx/camera.h"
#include "host/types.h"

enum SceneFlags : u32 {
  SCENE_FOG = 2,
  SCENE_TINT = 4,
};

struct Scene {
  CamGame ownCam;   // used when no camera is attached
  CamGame* camera;  // attached camera or null
  u32 flags;        // 0x700 as created
  s32 viewport[4];  // x, y, width, height
  f32 cullDistance;
  f32 ambient[3];  // scaled by ambientIntensity
  f32 ambientIntensity;
  f32 fogColor[4];
  f32 fogStart, fogEnd;
  f32 tint[4];  // RGBA of the full-screen tint quad

  // Set-up called by Scene_Render in place of the default depth set-up; null
  // for the default.
  static void (*vpSceneRenderSetupFunc)(Scene*);
};

extern Mtx_t Meadow_PerspMtx;  // the camera's projection (pipeline layout)
extern Mtx_t Meadow_CamToWorldMtx;
extern Mtx_t Meadow_WorldToCamMtx;
extern V_t Meadow_CamEye;
extern V_t Meadow_CamLook;
extern f32 Meadow_CamNear;
extern f32 Meadow_CamFar;
extern f32 Meadow_CamFovY;  // degrees
extern f32 Meadow_CamFovX;  // degrees: field of view x aspect
extern Frustum Meadow_ScreenFrustum;
// The scene's ambient colour times its intensity (Scene_LightSetup).
extern f32 Meadow_Ambient[3];

// Null when the allocation fails. A null camera means the scene's own.
Scene* Scene_New(CamGame* camera);
void Scene_Init(Scene* s);
void Scene_UpdateCam(Scene* s);
void Scene_SetCamera(Scene* s, CamGame* camera);
void Scene_Update(Scene* s, f32 dt);
void Scene_SetDefaultLighting(Scene* s);
void Scene_Delete(Scene* s);
