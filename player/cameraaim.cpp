// CameraAim (see cameraaim.h).

#include "player/cameraaim.h"

#include <cmath>

#include "character/personsim.h"
#include "components/havokphysics.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gfx/camera.h"
#include "gfx/character.h"
#include "host/mtx.h"
#include "player/descrows.h"
#include "player/playerinput.h"

namespace {

// Turns stick input into an over-the-shoulder view of a person. Each update settles the yaw, then
// the pitch, and only then builds a frame from the bone or the player matrix, because the bone is
// bent by that pitch. Focus and camera offset are laid out in this frame, a ray shortens the
// offset at walls, and the averaged point becomes the scene camera's look-at. The shoulder side
// and the last turn direction carry over between updates.
constexpr f32 kPi = 3.14159265358979f;
constexpr f32 kTwoPi = 2.0f * kPi;
constexpr u32 kModeAngles = 1;
constexpr f32 kDeadInput = 0.1f;
constexpr f32 kYawBias = 0.1137f;
constexpr f32 kPullIn = 0.08f;
constexpr f32 kTurnLift = 0.2f;
constexpr f32 kBehind = -0.95f;
constexpr f32 kMinHorizontal = 1e-5f;
constexpr unsigned kRayFilter = 7;

const DescRow kRows[] = {
    {DESC_VECTOR, "campos", offsetof(CamAimDesc, camPos), {-1.6f, 1.8f, 0.65f}, -10.0f, 10.0f, 0.04f},
    {DESC_VECTOR, "focuspos", offsetof(CamAimDesc, focusPos), {0.0f, 0.3f, 0.3f}, -10.0f, 10.0f, 0.04f},
    {DESC_ANGLE, "relatedangle", offsetof(CamAimDesc, relatedAngle), {0.523599f}, 0.0f, 1.5708f, 0.00314159f},
    {DESC_ANGLE, "minpitch", offsetof(CamAimDesc, minPitch), {1.0472f}, 0.0f, 1.5708f, 0.00314159f},
    {DESC_ANGLE, "maxpitch", offsetof(CamAimDesc, maxPitch), {2.26893f}, 1.5708f, 3.14159f, 0.00314159f},
    {DESC_FLOAT, "turnspeed", offsetof(CamAimDesc, turnSpeed), {1.0f}, 0.0f, 10.0f, 0.02f},
    {DESC_FLOAT, "pitchspeed", offsetof(CamAimDesc, pitchSpeed), {1.0f}, 0.0f, 10.0f, 0.02f},
    {DESC_FLOAT, "switchratio", offsetof(CamAimDesc, switchRatio), {0.5f}, 0.0f, 10.0f, 0.02f},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
DescriptorEntry gFields[kRowCount + 1];

const CamAimDesc* FindDesc() { return DescRows_FindOrDefaults<CamAimDesc>(NamedRecordId::AIM_CAMERA, kRows); }

// Into -pi..pi by one turn at most.
f32 Wrap(f32 a) {
  // One turn only: 4.0 becomes about -2.283, but 10.0 becomes about 3.717 and is still outside the
  // range.
  if (a > kPi) return a - kTwoPi;
  if (a < -kPi) return a + kTwoPi;
  return a;
}

f32 PositiveYaw(f32 a) { return a < 0.0f ? a + kTwoPi : a; }

// r0 x a + r1 x b + r2 x c, from base.
V_t Along(const Mtx_t& f, const V_t& base, f32 a, f32 b, f32 c) {
  V_t out = base, r0 = Mtx_Row(&f, 0), r1 = Mtx_Row(&f, 1), r2 = Mtx_Row(&f, 2);
  V_AddVK(&out, &out, &r0, a);
  V_AddVK(&out, &out, &r1, b);
  V_AddVK(&out, &out, &r2, c);
  return out;
}

}  // namespace

void CamAimDesc_Register() {
  const int n = DescRows_Build(kRows, kRowCount, gFields);
  DescMgr::RegisterType((int)CAMERAAIM_DESC_TYPE, "cameraaim", nullptr, nullptr, sizeof(CamAimDesc), gFields, n,
                        nullptr);
}

CameraAim::CameraAim(const Mtx_t* m, PersonSim* person) : BaseCamera(m) {
  mTypeId = TYPE;
  mpAimDesc = FindDesc();
  mMinPitch = mpAimDesc->minPitch;
  mMaxPitch = mpAimDesc->maxPitch;
  mBoneId = mBoneIndex = mTurnDir = 0;
  mLimitsOn = 0;
  mBaseYaw = mLeftLimit = mRightLimit = mYawOffset = 0.0f;
  mSide = 1;
  mPitch = kPi / 2.0f;
  mpPerson = person;
  const V_t at = person ? *person->GetPos() : V_t{0, 0, 0};
  for (V_t& h : mHistory) h = at;
  if (mpCamera) {
    mpCamera->cam.kind = kModeAngles;
    mpCamera->cam.angleXZ = mPitch;
  }
}

void CameraAim::SetBoneIndex(int id) {
  mBoneId = id;
  Character* c = mpPerson ? mpPerson->GetCharacter() : nullptr;
  for (int i = 0; c && i < c->NumBones(); i++) {
    if (c->GetBoneType(i) == id) {
      mBoneIndex = i;
      break;
    }
  }
  mTurnDir = 0;
  mSide = 1;
}

void CameraAim::SetCameraAimLimits(float minPitch, float maxPitch, float left, float right) {
  // Exactly 0 for both pitches is the off switch; a single zero is taken as a real limit. The band
  // returns to the class constants, not to the values of a loaded desc.
  if (minPitch == 0.0f && maxPitch == 0.0f) {
    mMinPitch = DEFAULT_MIN_PITCH;
    mMaxPitch = DEFAULT_MAX_PITCH;
    mLeftLimit = mRightLimit = mYawOffset = 0.0f;
    mLimitsOn = 0;
    return;
  }
  mBaseYaw = mpPerson ? PositiveYaw(mpPerson->mfAngle) : 0.0f;
  mMinPitch = minPitch;
  mMaxPitch = maxPitch;
  mLeftLimit = left;
  mRightLimit = right;
  mYawOffset = 0.0f;
  mLimitsOn = 1;
}

void CameraAim::Reset(int) {
  mBoneId = mBoneIndex = 0;
  mPitch = kPi / 2.0f;
  mTurnDir = 0;
  mSide = 1;
  mBaseYaw = mpPerson ? PositiveYaw(mpPerson->mfAngle) : 0.0f;
  mYawOffset = 0.0f;
  const V_t at = mpPerson ? *mpPerson->GetPos() : V_t{0, 0, 0};
  for (int i = 1; i < HISTORY; i++) mHistory[i] = at;
}

// The bone's matrix times the person's, when the bone id names a bone of
// the person's character.
bool CameraAim::BoneFrame(Mtx_t* out) const {
  if (!mBoneId) return false;
  Character* c = mpPerson->GetCharacter();
  const Mtx_t* b = c ? c->GetBoneMtx(mBoneIndex) : nullptr;
  // The index may be left over from an earlier id, so the bone's type is checked again; on a
  // mismatch Update uses the player matrix instead.
  if (!b || c->GetBoneType(mBoneIndex) != mBoneId) return false;
  const V_t xAxis{1.0f, 0.0f, 0.0f};
  // A level aim is a pitch of pi/2 and bends the bone by 0; a pitch of 1.0472 bends it by 0.5236.
  c->SetBoneRotation(mBoneIndex, 0, &xAxis, kPi / 2.0f - mPitch, 1.0f);
  PSMTX44Concat(b->m, mpPerson->GetMtx()->m, out->m);
  return true;
}

void CameraAim::Update(PlayerInput* input, float dt) {
  if (mLocked || !mpPerson || dt == 0.0f || !mpCamera) return;
  Cam& cam = mpCamera->cam;
  const CamAimDesc& d = *mpAimDesc;
  const f32 sideAngle = (f32)mSide * d.relatedAngle;

  // 1-4: yaw.
  const f32 a = Wrap(mpPerson->mfAngle);
  f32 u = 0.0f, v = 0.0f;
  if (input) {
    // Cubing keeps the sign and softens small movements: 0.5 gives 0.125. The dead zone tests the
    // cube, so yaw needs a stick beyond about 0.464, while pitch has no dead zone.
    u = input->stickX * input->stickX * input->stickX;
    v = input->stickY * input->stickY * input->stickY;
  }
  if (input && fabsf(u) > kDeadInput) {
    const f32 turn = dt * u * d.turnSpeed;
    f32 facing = Wrap(a + Wrap(turn));
    if (mLimitsOn) {
      mYawOffset += turn;
      // The summed turn is cut at the sector's edge: with base yaw 1.0 and right limit 0.7, an
      // offset of 0.73 goes back to 0.7 and the person faces 1.7.
      if (mYawOffset > mRightLimit) {
        facing = Wrap(mBaseYaw + mRightLimit);
        mYawOffset = mRightLimit;
      } else if (mYawOffset < -mLeftLimit) {
        facing = Wrap(mBaseYaw - mLeftLimit);
        mYawOffset = -mLeftLimit;
      }
    }
    mpPerson->SetAngle(facing, 1);
    cam.angleY = facing + Wrap(sideAngle + kYawBias);
    mTurnDir = u >= 0.0f ? 1 : -1;
  } else if (input) {
    // With the stick at rest the camera follows the person. The default relatedangle gives an
    // offset of 0.6373 on side 1 and -0.4099 on side -1, as the bias does not change sign.
    cam.angleY = a + sideAngle + kYawBias;
  } else {
    // Without input the roles swap: the camera's yaw stands and the person is turned to fit it.
    mpPerson->SetAngle(cam.angleY - sideAngle - kYawBias, 1);
  }

  // 5: pitch within the camera's band.
  if (input) mPitch += dt * v * d.pitchSpeed;
  mPitch = Wrap(mPitch);
  if (mPitch < mMinPitch) mPitch = mMinPitch;
  if (mPitch > mMaxPitch) mPitch = mMaxPitch;
  cam.angleXZ = mPitch;

  // 6-7: the frame, the focus, the camera offset and the ray's end.
  Mtx_t f;
  if (!BoneFrame(&f)) f = mPlayerMtx;
  const f32 side = (f32)mSide;
  const V_t origin = Mtx_Row(&f, 3), zero{0.0f, 0.0f, 0.0f};
  const V_t p = Along(f, origin, d.focusPos.x, side * d.focusPos.y, d.focusPos.z);
  const V_t c = Along(f, zero, d.camPos.x, side * d.camPos.y, d.camPos.z);
  V_t e, up = Mtx_Row(&f, 1);
  V_AddV(&e, &p, &c);
  V_AddVK(&e, &e, &up, kTurnLift * (f32)mTurnDir);

  // 8: keep the eye in front of walls; a wall right behind while turning
  // away from it moves the camera to the other shoulder.
  f32 fraction = 0.0f;
  V_t normal{0.0f, 0.0f, 0.0f};
  V_t q = p;
  if (HavokPhysics::DoRayCast(&p, &e, kRayFilter, &fraction, &normal, nullptr) && fraction > 0.0f) {
    // Stops short of the hit by 0.08 of the offset: a hit at 0.5 puts the point at 0.42 of c.
    V_AddVK(&q, &p, &c, fraction - kPullIn);
    if (fraction < d.switchRatio) {
      const V_t h{e.x - p.x, 0.0f, e.z - p.z};
      const f32 len = sqrtf(h.x * h.x + h.z * h.z);
      // Straight above or below the focus there is no horizontal direction.
      if (len >= kMinHorizontal && V_Dot(&normal, &h) / len < kBehind && mSide != mTurnDir) mSide = -mSide;
    }
  } else {
    V_AddV(&q, &p, &c);
  }

  // 9: the mean of the last five points.
  for (int i = HISTORY - 1; i > 0; i--) mHistory[i] = mHistory[i - 1];
  mHistory[0] = q;
  V_t sum{0.0f, 0.0f, 0.0f};
  for (const V_t& h : mHistory) V_AddV(&sum, &sum, &h);
  V_MulK(&cam.lookAt, &sum, 1.0f / (f32)HISTORY);

  // 10.
  ShakeUpdate(&cam.lookAt, dt);
  CamGame_Mtx(mpCamera, &mpCamera->world);
  const V_t eye = Mtx_Row(&mpCamera->world, 3), back = Mtx_Row(&mpCamera->world, 2);
  V_AddV(&mLookAt, &eye, &back);
}
