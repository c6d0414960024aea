// BaseCamera (see basecamera.h).

#include "player/basecamera.h"

#include <cstdlib>

#include "core/boot_all.h"
#include "core/brixvect.h"
#include "gfx/camera.h"
#include "host/mtx.h"
#include "host/os.h"
#include "player/descrows.h"

namespace {

constexpr u32 kModeAngles = 1;  // steered by yaw and pitch
constexpr u32 kModeEye = 2;     // explicit eye and look-at point
constexpr u32 kModeOwned = 6;   // eye and matrix written by the owner
constexpr f32 kWideAspect = 1.77778f;

// After the offset come the default, the lower and upper end of the range, and a last number that
// for "fov" and "near" is a five-hundredth of that range: (90 - 0) / 500 = 0.18 and (5 - 0.1) /
// 500 = 0.0098.
const DescRow kBaseRows[] = {
    {DESC_FLOAT, "fov", offsetof(BaseCamDesc, fov), {45.0f}, 0.0f, 90.0f, 0.18f},
    {DESC_FLOAT, "near", offsetof(BaseCamDesc, nearZ), {1.0f}, 0.1f, 5.0f, 0.0098f},
};
// A vector row gives three defaults, one per component, and a single range that serves them all.
const DescRow k3rdPersonRows[] = {
    {DESC_FLOAT, "eyeoffset", offsetof(Camera3rdPersonDesc, eyeOffset), {2.0f}, -100.0f, 100.0f, 0.4f},
    {DESC_VECTOR,
     "initposition",
     offsetof(Camera3rdPersonDesc, initPosition),
     {0.0f, 3.5f, -8.0f},
     -100.0f,
     100.0f,
     0.4f},
    {DESC_BOOL, "isfollowjump", offsetof(Camera3rdPersonDesc, isFollowJump), {0.0f}, 0.0f, 1.0f, 1.0f},
    {DESC_FLOAT, "springconst", offsetof(Camera3rdPersonDesc, springConst), {4.0f}, 0.0f, 10.0f, 0.02f},
    {DESC_FLOAT, "dampconst", offsetof(Camera3rdPersonDesc, dampConst), {1.0f}, 0.0f, 10.0f, 0.02f},
    {DESC_ANGLE,
     "pitchmaxangel",
     offsetof(Camera3rdPersonDesc, pitchMaxAngle),
     {2.61799f},
     0.0f,
     3.14159f,
     0.00628319f},
    {DESC_ANGLE,
     "pitchminangel",
     offsetof(Camera3rdPersonDesc, pitchMinAngle),
     {0.523599f},
     0.0f,
     3.14159f,
     0.00628319f},
    {DESC_FLOAT, "sensitive", offsetof(Camera3rdPersonDesc, sensitive), {0.1f}, 0.0f, 1.0f, 0.002f},
    {DESC_BOOL, "isautorecover", offsetof(Camera3rdPersonDesc, isAutoRecover), {1.0f}, 0.0f, 1.0f, 1.0f},
    {DESC_FLOAT, "movevel", offsetof(Camera3rdPersonDesc, moveVel), {8.0f}, 0.0f, 10.0f, 0.02f},
    {DESC_FLOAT, "moveacc", offsetof(Camera3rdPersonDesc, moveAcc), {2.0f}, 0.0f, 10.0f, 0.02f},
};
const DescRow kFPSRows[] = {
    {DESC_ANGLE, "minpitch", offsetof(CamFPSDesc, minPitch), {0.261799f}, -0.261799f, 1.48353f, 0.00349066f},
    // The upper end reaches pi: the default (165 degrees) and the disc's value lie above 85 degrees.
    {DESC_ANGLE, "maxpitch", offsetof(CamFPSDesc, maxPitch), {2.87979f}, -0.261799f, 3.14159f, 0.00349066f},
    {DESC_FLOAT, "turnspeed", offsetof(CamFPSDesc, turnSpeed), {1.0f}, 0.0f, 10.0f, 0.02f},
    {DESC_FLOAT, "yoffsettoplayerpos", offsetof(CamFPSDesc, yOffsetToPlayerPos), {2.0f}, 0.0f, 100.0f, 0.2f},
    {DESC_FLOAT, "transitionspeed", offsetof(CamFPSDesc, transitionSpeed), {4.0f}, 0.1f, 10.0f, 0.0198f},
};

// N is deduced from both arrays, so fields must have exactly one entry more than rows. Adding a
// row without growing its array below stops the build instead of overrunning it.
template <size_t N>
void Register(u32 type, const char* tag, const DescRow (&rows)[N], DescriptorEntry (&fields)[N + 1], int size) {
  const int n = DescRows_Build(rows, (int)N, fields);
  DescMgr::RegisterType((int)type, tag, nullptr, nullptr, size, fields, n, nullptr);
}

DescriptorEntry gBaseFields[3];
DescriptorEntry g3rdPersonFields[12];
DescriptorEntry gFPSFields[6];

// Init reads through the result without a check, so this must not return null.
const BaseCamDesc* FindBaseDesc() {
  return DescRows_FindOrDefaults<BaseCamDesc>(NamedRecordId::BASE_CAMERA, kBaseRows);
}

// -1.0 to 1.0 in steps of 0.02 from one draw.
f32 Draw() { return 0.02f * (f32)(rand() % 101 - 50); }

}  // namespace

void BaseCamDesc_Register() {
  Register(BASECAMERA_DESC_TYPE, "basecamera", kBaseRows, gBaseFields, sizeof(BaseCamDesc));
}
void Camera3rdPersonDesc_Register() {
  Register(CAMERA3RDPERSON_DESC_TYPE, "camera3rdperson", k3rdPersonRows, g3rdPersonFields, sizeof(Camera3rdPersonDesc));
}
void CamFPSDesc_Register() { Register(CAMERAFPS_DESC_TYPE, "camerafps", kFPSRows, gFPSFields, sizeof(CamFPSDesc)); }

BaseCamera::BaseCamera() { Init(nullptr); }

BaseCamera::BaseCamera(const Mtx_t* m) { Init(m); }

// Shared by both constructors. A given matrix supplies the starting position from its fourth row,
// m[3][0] to m[3][2]; with null the camera starts at the origin and the player matrix is identity.
void BaseCamera::Init(const Mtx_t* m) {
  mpBlendFrom = nullptr;
  if (m)
    mPlayerMtx = *m;
  else
    PSMTX44Identity(mPlayerMtx.m);
  mpCamera = m ? CamGame_New(m->m[3][0], m->m[3][1], m->m[3][2]) : CamGame_New(0.0f, 0.0f, 0.0f);
  V_Set(&mLookAt, 0.0f, 0.0f, 0.0f);
  mShakeStrength = 0.0f;
  mShakeTime = 0.0f;
  mLocked = 0;
  mTypeId = 0;
  mPlayerMode = 0;
  // Set before the early return below, so mpDesc is filled in even when no scene camera could be
  // had.
  mpDesc = FindBaseDesc();
  if (!mpCamera) return;
  PSMTX44Identity(mpCamera->world.m);
  Cam& c = mpCamera->cam;
  c.nearZ = mpDesc->nearZ;
  // Either way the field of view is three quarters of "fov".
  if (Quickstep_isWideScreen) {
    c.aspect = kWideAspect;
    // With the default "fov" of 45 this gives 45 * 1.33333 / 1.77778, about 33.75.
    c.fov = mpDesc->fov * 1.33333f / c.aspect;
  } else {
    c.fov = mpDesc->fov / c.aspect;
  }
  CamGame_Mtx(mpCamera, &mpCamera->world);
}

BaseCamera::~BaseCamera() { CamGame_Delete(mpCamera); }

// A new call replaces the strength and the time left; nothing adds up. A time of zero or less ends
// a running shake.
void BaseCamera::SetShake(float strength, float time) {
  // Reported when a shake starts, not on each refresh while it runs.
  if (!(mShakeTime > 0.0f) && time > 0.0f && strength > 0.0f)
    OSReport("BaseCamera: shake on (strength %g for %g s)\n", strength, time);
  mShakeStrength = strength;
  mShakeTime = time;
}

// pos is the eye before shaking. In mode 2 it is only read and the shaken point goes to the scene
// camera; in mode 6 pos itself is moved, so a caller that passes the same variable again without
// resetting it piles up the offsets. The angle offsets of mode 1 likewise add to whatever the
// camera holds.
void BaseCamera::ShakeUpdate(V_t* pos, float dt) {
  if (!mpCamera) return;
  Cam& c = mpCamera->cam;
  if (mShakeTime > 0.0f) {
    switch (c.kind) {
      case kModeAngles:
        c.angleXZ += 0.1f * mShakeStrength * Draw();
        c.angleY += 0.1f * mShakeStrength * Draw();
        break;
      case kModeEye: {
        const f32 x = Draw(), y = Draw(), z = Draw();
        V_Set(&c.eye, pos->x + x * mShakeStrength, pos->y + y * mShakeStrength, pos->z + z * mShakeStrength);
        break;
      }
      case kModeOwned: {
        f32 v[3];
        for (f32& k : v) {
          const f32 u = Draw();
          // Pushes each draw away from zero, so every axis moves by at least half the strength:
          // 0.2 becomes 0.6, -0.2 becomes -0.6 and 0 becomes 0.5.
          k = u < 0.0f ? (u - 1.0f) * 0.5f : (u + 1.0f) * 0.5f;
        }
        V_Add(pos, pos, v[0] * mShakeStrength, v[1] * mShakeStrength, v[2] * mShakeStrength);
        break;
      }
      default: break;
    }
    // Runs down in every mode, even one that shows no shake. The time may end below zero, which
    // the test above treats as over.
    mShakeTime -= dt;
  } else if (c.kind == kModeEye) {
    // The last shaken eye is still in the scene camera, so the first update after a shake puts the
    // true one back.
    c.eye = *pos;
  }
}

// Without a scene camera the player matrix stands in, so the result is never null. It points into
// storage this camera holds, so don't keep it beyond the camera's life.
const Mtx_t* BaseCamera::GetCamToWorldMtx() const { return mpCamera ? &mpCamera->world : &mPlayerMtx; }
