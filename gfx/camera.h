// Scene cameras: the base camera Cam (an orbit around a look-at point, an
// explicit eye and look-at point, or an eye with an orientation), the game
// camera CamGame (a Cam plus the camera-to-world matrix the game's camera
// classes fill) and the free-camera controller CamCtrl.
//
// Camera-to-world matrices (Mtx_t) hold the right axis in row 0, up in row
// 1, backward (from the look-at point toward the eye) in row 2 and the eye in
// row 3. Projections come out in the graphics pipeline's layout (row-major,
// column vectors), as glLoadMatrixf takes them in projection mode.
// Cameras are plain records; main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct Input;

enum CamKind : u32 {
  CAM_ORBIT = 0,
  CAM_CLOSE_ORBIT = 1,
  CAM_EYE_LOOKAT = 2,
  CAM_EYE_ORIENT = 3,
  CAM_CONVERT = 4,
  CAM_OWN_ASPECT = 5,
};

struct Cam {
  u32 kind;
  V_t lookAt;
  V_t eye;
  V_t up;        // last up axis of Cam_LookAt; the reference for vertical views
  Q_t orient;    // kind 3
  f32 roll;      // radians, about the viewing axis
  f32 distance;  // orbit distance
  f32 angleY;    // radians about the vertical, from +Z toward +X
  f32 angleXZ;   // radians from the vertical: 0 above, pi/2 level
  f32 nearZ, farZ;
  f32 fov;  // vertical, degrees
  f32 aspect;
  u32 reserved[7];
};

struct CamGame {
  Cam cam;
  Mtx_t world;  // camera-to-world as the game's camera classes set it
};

struct CamCtrl {
  u32 type;  // 1 first-person style, otherwise orbit style
  CamGame* camera;
  Input* input;
};

constexpr f32 CAM_DEFAULT_FOV = 34.516f;

void Cam_Init(Cam* c, f32 x, f32 y, f32 z);
// Non-zero only for kind 3; recomputes the eye of kinds 0 and 1.
int Cam_CalcEye(Cam* c);
void Cam_LookAt(Cam* c, Mtx_t* out);
void Cam_Mtx(Cam* c, Mtx_t* out);
// In wide screen every kind but 5 first takes the aspect 16/9.
void Cam_Perspective(Cam* c, Mtx_t* out);
void Cam_CopyWithConvert(Cam* dst, Cam* src);

// Null when the allocation fails.
CamGame* CamGame_New(f32 x, f32 y, f32 z);
void CamGame_Delete(CamGame* c);
void CamGame_Init(CamGame* c, f32 x, f32 y, f32 z);
void CamGame_Copy(CamGame* dst, const CamGame* src);
void CamGame_Copy(CamGame* dst, const Cam* src);
void CamGame_CopyWithConvert(CamGame* dst, CamGame* src);
void CamGame_Mtx(CamGame* c, Mtx_t* out);
void CamGame_Perspective(CamGame* c, Mtx_t* out);

// Null when the allocation fails.
CamCtrl* CamCtrl_New(CamGame* camera, Input* input);
void CamCtrl_Delete(CamCtrl* ctrl);
void CamCtrl_SetType(CamCtrl* ctrl, u32 type);
void CamCtrl_Update(CamCtrl* ctrl, f32 dt);
