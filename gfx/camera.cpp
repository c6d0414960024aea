// Scene cameras (see camera.h): eye placement, look-at and projection
// matrices, copies between kinds, and the free-camera controller.

#include "gfx/camera.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/boot_all.h"
#include "core/brixheap.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/input.h"
#include "host/mtx.h"

namespace {

// Turns a camera, described by a target with angles and distance, by an eye and target or by an
// eye and orientation, into matrices. Cam_Mtx has Cam_CalcEye refresh the eye before it builds the
// placement matrix; Cam_Perspective builds the projection separately. Both can write back into the
// camera. CamCtrl_Update turns input into changes of target, angles and distance, which reach the
// eye at the next Cam_Mtx.
constexpr f32 kWideAspect = 16.0f / 9.0f;
// The projection's wide aspect is one unit in the last place below Cam_Init's.
const f32 kWideAspectProj = std::bit_cast<f32>(std::bit_cast<u32>(kWideAspect) - 1);
constexpr f32 kDegToRad = 0.017453292f;

void Normalise(V_t* v) { PSVECNormalize(reinterpret_cast<Vec*>(v), reinterpret_cast<Vec*>(v)); }

void Identity(Mtx_t* m) { PSMTX44Identity(m->m); }

}  // namespace

void Cam_Init(Cam* c, f32 x, f32 y, f32 z) {
  c->kind = CAM_ORBIT;
  V_Set(&c->lookAt, x, y, z);
  V_Set(&c->eye, 0, 0, 0);
  V_Set(&c->up, 0, 0, 0);
  c->orient = Q_t{0, 0, 0, 0};
  c->roll = 0.0f;
  c->distance = 1000.0f;
  c->angleY = 0.0f;
  c->angleXZ = 0.0f;
  c->nearZ = 1.0f;
  c->farZ = 4000.0f;
  c->fov = CAM_DEFAULT_FOV;
  c->aspect = Quickstep_isWideScreen ? kWideAspect : 4.0f / 3.0f;
  // Needs the kind, target, distance and angles set above. With both angles 0 the eye starts 1000
  // units straight above the target.
  Cam_CalcEye(c);
  memset(c->reserved, 0, sizeof(c->reserved));
}

// Returns 1 when the view comes from orient, 0 when it comes from eye and lookAt. For CAM_ORBIT,
// angleXZ is measured from the +Y axis and angleY turns about it: distance 10, angleY 0 and
// angleXZ a quarter turn put the eye at lookAt + (0, 0, 10).
int Cam_CalcEye(Cam* c) {
  f32 sy = sinf(c->angleY), cy = cosf(c->angleY);
  f32 sp = sinf(c->angleXZ), cp = cosf(c->angleXZ);
  switch (c->kind) {
    case CAM_ORBIT:
      V_Add(&c->eye, &c->lookAt, c->distance * sy * sp, c->distance * cp, c->distance * cy * sp);
      return 0;
    // The distance is not used here: the radius is fixed at 0.2, the offset is negated, and the
    // sine and cosine of angleY trade places between x and z.
    case CAM_CLOSE_ORBIT: V_Add(&c->eye, &c->lookAt, -0.2f * sp * cy, -0.2f * cp, -0.2f * sp * sy); return 0;
    case CAM_EYE_ORIENT: return 1;
    default: return 0;
  }
}

void Cam_LookAt(Cam* c, Mtx_t* out) {
  V_t back;
  V_SubV(&back, &c->eye, &c->lookAt);
  f32 len = sqrtf(V_Dot(&back, &back));
  Normalise(&back);
  // Within about 8 degrees of vertical, world up is almost parallel to back and their cross
  // product shrinks towards zero, so the stored up is used instead.
  V_t u = fabsf(back.y) > 0.99f ? c->up : V_t{0.0f, 1.0f, 0.0f};
  // Rodrigues: rotate u about back by the roll.
  f32 cr = cosf(c->roll), sr = sinf(c->roll);
  V_t bxu;
  V_Cross(&bxu, &back, &u);
  f32 bu = V_Dot(&back, &u) * (1.0f - cr);
  V_t ur = {u.x * cr + back.x * bu + bxu.x * sr, u.y * cr + back.y * bu + bxu.y * sr,
            u.z * cr + back.z * bu + bxu.z * sr};
  Normalise(&ur);
  V_t right, up;
  V_Cross(&right, &ur, &back);
  Normalise(&right);
  V_Cross(&up, &back, &right);
  Normalise(&up);
  c->up = up;
  const V_t* rows[4] = {&right, &up, &back, &c->eye};
  for (int i = 0; i < 4; i++) {
    out->m[i][0] = rows[i]->x;
    out->m[i][1] = rows[i]->y;
    out->m[i][2] = rows[i]->z;
    out->m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
  // Only this kind has its distance and angles derived here; for the orbit kinds they are the
  // inputs and must not be overwritten.
  if (c->kind == CAM_EYE_LOOKAT) {
    c->distance = len;
    c->angleY = atan2f(-back.x, -back.z);
    c->angleXZ = atan2f(0.5f * (up.x + up.z), up.y);
  }
}

void Cam_Mtx(Cam* c, Mtx_t* out) {
  if (Cam_CalcEye(c))
    Mtx_QV(out, &c->orient, &c->eye);
  else
    Cam_LookAt(c, out);
}

void Cam_Perspective(Cam* c, Mtx_t* out) {
  if (Quickstep_isWideScreen && c->kind != CAM_OWN_ASPECT) c->aspect = kWideAspectProj;
  // fov is the full vertical angle in degrees: at 90, h is 45 degrees, cot is 1 and m[0][0] is 1 /
  // aspect.
  f32 h = 0.5f * c->fov * kDegToRad;
  f32 cot = cosf(h) / sinf(h);
  memset(out, 0, sizeof(*out));
  f32 depth = c->farZ - c->nearZ;
  out->m[0][0] = cot / c->aspect;
  out->m[1][1] = cot;
  // After the divide by w = -z, depth runs from -1 at the near plane to 0 at the far plane. With
  // near 1 and z = -1 it is (1 - far) / (far - 1) = -1.
  out->m[2][2] = -c->nearZ / depth;
  out->m[2][3] = -(c->farZ * c->nearZ) / depth;
  out->m[3][2] = -1.0f;
}

void Cam_CopyWithConvert(Cam* dst, Cam* src) {
  if (dst->kind == src->kind) {
    *dst = *src;
    return;
  }
  if (src->kind == CAM_CONVERT) {
    *dst = *src;
    dst->kind = CAM_EYE_LOOKAT;
    return;
  }
  // From here on dst keeps its own kind. Cam_LookAt can update src's distance and angles, so they
  // are copied after it.
  Mtx_t m;
  if (src->kind == CAM_EYE_ORIENT)
    Mtx_QV(&m, &src->orient, &src->eye);
  else
    Cam_LookAt(src, &m);
  V_Set(&dst->eye, m.m[3][0], m.m[3][1], m.m[3][2]);
  // Row 2 points backwards, so this target lies one unit in front of the eye.
  V_Set(&dst->lookAt, m.m[3][0] - m.m[2][0], m.m[3][1] - m.m[2][1], m.m[3][2] - m.m[2][2]);
  dst->orient = Q_t{0, 0, 0, 0};
  dst->roll = src->roll;
  dst->distance = src->distance;
  dst->angleY = src->angleY;
  dst->angleXZ = src->angleXZ;
  dst->nearZ = src->nearZ;
  dst->farZ = src->farZ;
  dst->fov = src->fov;
  // Cam_Perspective divides by the aspect, so zero or less is replaced.
  dst->aspect = src->aspect > 0.0f ? src->aspect : 0.0001f;
}

// ---- CamGame ------------------------------------------------------------------------

CamGame* CamGame_New(f32 x, f32 y, f32 z) {
  CamGame* c = static_cast<CamGame*>(_Mem_AllocAlign(sizeof(CamGame), 7));
  if (c) CamGame_Init(c, x, y, z);
  return c;
}

void CamGame_Delete(CamGame* c) { Mem_Free(c); }

void CamGame_Init(CamGame* c, f32 x, f32 y, f32 z) {
  Cam_Init(&c->cam, x, y, z);
  Identity(&c->world);
}

void CamGame_Copy(CamGame* dst, const CamGame* src) { *dst = *src; }

void CamGame_Copy(CamGame* dst, const Cam* src) {
  dst->cam = *src;
  Identity(&dst->world);
}

void CamGame_CopyWithConvert(CamGame* dst, CamGame* src) {
  Cam_CopyWithConvert(&dst->cam, &src->cam);
  dst->world = src->world;
}

void CamGame_Mtx(CamGame* c, Mtx_t* out) { Cam_Mtx(&c->cam, out); }
void CamGame_Perspective(CamGame* c, Mtx_t* out) { Cam_Perspective(&c->cam, out); }

// ---- CamCtrl ------------------------------------------------------------------------

CamCtrl* CamCtrl_New(CamGame* camera, Input* input) {
  CamCtrl* ctrl = static_cast<CamCtrl*>(_Mem_Alloc(sizeof(CamCtrl)));
  if (ctrl) *ctrl = CamCtrl{0, camera, input};
  return ctrl;
}

void CamCtrl_Delete(CamCtrl* ctrl) { Mem_Free(ctrl); }
void CamCtrl_SetType(CamCtrl* ctrl, u32 type) { ctrl->type = type; }

void CamCtrl_Update(CamCtrl* ctrl, f32 dt) {
  Cam& c = ctrl->camera->cam;
  const Input& in = *ctrl->input;
  Mtx_t m;
  CamGame_Mtx(ctrl->camera, &m);
  if (ctrl->type == 1) {
    V_t r = {m.m[0][0], m.m[0][1], m.m[0][2]}, f = {m.m[2][0], m.m[2][1], m.m[2][2]};
    Normalise(&r);
    Normalise(&f);
    V_t move;
    V_MulK(&move, &r, 0.1f * in.axes[0].current);
    V_AddVK(&move, &move, &f, 0.1f * in.axes[1].current);
    c.kind = CAM_ORBIT;
    c.distance = 0.1f;
    V_AddVK(&c.lookAt, &c.lookAt, &move, dt);
    c.angleY += -2.0f * in.axes[2].current * dt;
    c.angleXZ += -2.0f * in.axes[3].current * dt;
    return;
  }
  // A shorter dt is raised to 0.02; type 1 above uses dt as it comes.
  f32 t = dt > 0.02f ? dt : 0.02f;
  u32 b = in.held;
  f32 c0 = in.axes[0].change, c1 = in.axes[1].change;
  V_t move = {0, 0, 0};
  f32 turnY = 0, turnXZ = 0, zoom = 0;
  // Tested first, because either bit alone also matches a branch below.
  if ((b & 0x400000) && (b & 0x1000000)) {
    move.y = 0.12f * c1 * c.distance;
  } else if (b & 0x800000) {
    turnY = 0.75f * c0;
    turnXZ = -0.75f * c1;
  } else if (b & 0x400000) {
    zoom = -10.0f * c1;
  } else if (b & 0x1000000) {
    // Dropping y keeps the pan level when the camera is tilted. It grows with distance: a change
    // of 0.01 at distance 1000 gives 1.2, then 0.12 after the 5 t of a 0.02 step.
    V_t r = {m.m[0][0], 0.0f, m.m[0][2]}, f = {m.m[2][0], 0.0f, m.m[2][2]};
    Normalise(&r);
    Normalise(&f);
    V_MulK(&move, &r, 0.12f * c0 * c.distance);
    V_AddVK(&move, &move, &f, -0.12f * c1 * c.distance);
  }
  c.kind = CAM_ORBIT;
  V_AddVK(&c.lookAt, &c.lookAt, &move, 5.0f * t);
  c.angleY += 2.0f * turnY * t;
  c.distance += 2.0f * zoom * t;
  c.angleXZ += 2.0f * turnXZ * t;
  // One turn is added or taken off, so -0.1 becomes about 6.18; angleXZ is not wrapped.
  constexpr f32 kTwoPi = 6.2831853f;
  if (c.angleY < 0.0f)
    c.angleY += kTwoPi;
  else if (c.angleY > kTwoPi)
    c.angleY -= kTwoPi;
}
