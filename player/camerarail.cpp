// CameraRail (see camerarail.h) and its script class "railcam".

#include "player/camerarail.h"

#include <cmath>

#include "components/componentcontainermgr.h"
#include "core/brixvect.h"
#include "core/hostnames.h"
#include "gameplay/timescale.h"
#include "gfx/camera.h"
#include "player/descrows.h"
#include "player/playerdescs.h"
#include "player/playermgr.h"
#include "player/railcameracomponent.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

namespace {

// Set in the constructor and again in Blend, where copying another camera's data could bring in a
// different mode.
constexpr u32 kModeEye = 2;
constexpr f32 kPi = 3.14159265f;

const DescRow kRows[] = {
    {DESC_FLOAT, "forwardoffset", offsetof(RailCamDesc, forwardOffset), {0.0f}, 0.0f, 1000.0f, 2.0f},
    {DESC_FLOAT, "lagfactor", offsetof(RailCamDesc, lagFactor), {0.1f}, 0.0001f, 10.0f, 0.0199998f},
    {DESC_FLOAT, "movetransitionspeed", offsetof(RailCamDesc, moveTransitionSpeed), {1.0f}, 1.0f, 5.0f, 0.008f},
    {DESC_FLOAT, "stoptransitionspeed", offsetof(RailCamDesc, stopTransitionSpeed), {1.0f}, 1.0f, 5.0f, 0.008f},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
DescriptorEntry gFields[kRowCount + 1];

// Null also tells GetZephyrClass that the look-at rows have still to be added.
VM::VMObject* gRailCamClass = nullptr;

f32 Dist(const V_t& a, const V_t& b) {
  V_t d;
  V_SubV(&d, &a, &b);
  return V_Length(&d);
}

// Moves v toward target by at most step; true when it arrived.
bool MoveToward(V_t* v, const V_t& target, f32 step) {
  V_t d;
  V_SubV(&d, &target, v);
  const f32 len = V_Length(&d);
  // Taking the equal case here as well means a zero distance never reaches the division below, as
  // long as step is not negative. With 10 units to go and a step of 3, v moves by 0.3 of the
  // difference.
  if (len <= step) {
    *v = target;
    return true;
  }
  V_AddVK(v, v, &d, step / len);
  return false;
}

// Heading in the ground plane, height ignored: 0 along +z and a quarter turn along +x. Two points
// in the same place give 0.
f32 Yaw(const V_t& to, const V_t& from) { return atan2f(to.x - from.x, to.z - from.z); }

// ---- Script class ---------------------------------------------------------------

CameraRail* This(const char* method) {
  return ScriptClass_This<CameraRail>((int)CameraRail::TYPE, "CameraRail", method);
}

// The natives registered with user data 1 set the look-at target.
bool ForLookAt() { return VM::GetCurrentFunctionUserdata() != nullptr; }

// The rail component of the container named by a type-6 argument; null
// when either is missing (a rail the city lacks, or an object without a
// rail camera, said once with the call).
RailCameraComponent* Rail(const VM::VarType* name) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)name->value, "rail");
  RailCameraComponent* rail =
      c ? static_cast<RailCameraComponent*>(c->GetComponentByType(RailCameraComponent::TYPE)) : nullptr;
  if (c && !rail) HostNames_ReportLack("rail", (u32)name->value);
  return rail;
}

// Rail names arrive as userdata, not as strings; Rail uses the value as the container id.
bool RailArg(const ScriptArgs& a, int i) { return VM::IsUserdata(a.Arg(i)); }

// The target a rail native chose; a target and override that are so already
// leave the call without work.
void Place(CameraRail* cam, const V_t& target) {
  // The eye natives and their lookat_ twins share their code; the user data of the running
  // function picks the target.
  V_t* field = ForLookAt() ? &cam->mLookAtTarget : &cam->mEyeTarget;
  const bool same = field->x == target.x && field->y == target.y && field->z == target.z;
  // For the look-at point an equal position is not enough: if the override is off, the call still
  // has to switch it on.
  if (same && (!ForLookAt() || cam->mLookAtOverride == 1)) return VM::NativeDidNothing();
  *field = target;
  // Without this, FollowTarget would put the target back on the player at the next update.
  if (ForLookAt()) cam->mLookAtOverride = 1;
}

// Prologue of the natives that take a rail first: the camera, its rail and
// the player position, or null after any report.
CameraRail* RailCall(const ScriptArgs& a, int result, int minArgs, const char* method, const char* syntax,
                     RailCameraComponent** rail, const V_t** player) {
  VM::ReturnNil(result);
  CameraRail* cam = This(method);
  if (!cam) return nullptr;
  // minArgs counts the object, so 2 means a rail alone and 3 a rail and a number. The loop checks
  // the numbers after the rail and does not run for 2.
  bool ok = a.Count() >= minArgs && RailArg(a, 1);
  for (int i = 2; ok && i < minArgs; i++) ok = VM::IsNumber(a.Arg(i));
  if (!ok) {
    VM::Error("%s", syntax);
    return nullptr;
  }
  *rail = Rail(a.Arg(1));
  *player = PlayerMgr::GetPos(-1);
  // rail and player are written just past the syntax check, so a caller may read them only when
  // the return value is not null.
  if (*rail && *player) return cam;
  VM::NativeDidNothing();  // an unknown rail name, or no player: nothing to follow
  return nullptr;
}

// One setter: the camera's field takes the number argument.
template <f32 CameraRail::*Field>
void Set(int nArgs, int result, const char* method, const char* syntax) {
  VM::ReturnNil(result);
  CameraRail* cam = This(method);
  if (!cam) return;
  const VM::VarType* v = ScriptArgs(nArgs, "CameraRail::Set").Arg(1);
  if (!VM::IsNumber(v)) {
    VM::Error("%s", syntax);
    return;
  }
  VM::HostNativeSet(&(cam->*Field), VM::GetNumber(v));
}

void DSetFwdOffset(int n, int r) {
  Set<&CameraRail::mForwardOffset>(n, r, "DSetFwdOffset", "*** DSetFwdOffset() : Bad parameter - Must be a number \n");
}
// The height is read by FollowTarget alone, so it has no effect while a script override holds the
// look-at target.
void DLookAtOffset(int n, int r) {
  Set<&CameraRail::mLookAtHeight>(n, r, "DLookAtOffset",
                                  "*** DLookAtOffset - Error, syntax is railcam:lookatoffset(<offset>) ***\n");
}
// Seconds left, counted down by Follow. While positive it takes the place of the lag factor.
void DSetBlend(int n, int r) {
  Set<&CameraRail::mBlendTime>(n, r, "DSetBlend", "*** DSetBlend - Error, syntax is railcam:setblend(<time>) ***\n");
}

void DSetClosest(int nArgs, int result) {
  RailCameraComponent* rail;
  const V_t* player;
  CameraRail* cam =
      RailCall(ScriptArgs(nArgs, "CameraRail::DSetClosest"), result, 2, "DSetClosest",
               "*** DSetClosest - Error, syntax is railcam:setclosest('rail_name') ***\n", &rail, &player);
  if (!cam) return;
  // Starts from the present target, so if the rail leaves p unwritten, Place finds nothing to
  // change.
  V_t p = ForLookAt() ? cam->mLookAtTarget : cam->mEyeTarget;
  rail->GetClosestPosition(&p, player);
  Place(cam, p);
}

void DSetClosestOffset(int nArgs, int result) {
  RailCameraComponent* rail;
  const V_t* player;
  const ScriptArgs a(nArgs, "CameraRail::DSetClosestOffset");
  CameraRail* cam = RailCall(
      a, result, 3, "DSetClosestOffset",
      "*** DSetClosestOffset - Error, syntax is railcam:setclosestoffset('rail_name', offset) ***\n", &rail, &player);
  if (!cam) return;
  // The script's offset is a distance, and dividing by the rail length makes it a fraction. On a
  // rail 50 long, an offset of 5 adds 0.1, so a closest time of 0.95 becomes 1.05 and is clamped
  // to 1. A rail of zero length ignores the offset.
  const f32 length = rail->GetLength();
  f32 f = rail->GetClosestTime(player) + (length != 0.0f ? VM::GetNumber(a.Arg(2)) / length : 0.0f);
  f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
  V_t p = ForLookAt() ? cam->mLookAtTarget : cam->mEyeTarget;
  rail->GetPositionAtTime(&p, f);
  Place(cam, p);
}

void DSetCrossBlend(int nArgs, int result) {
  static const char* kSyntax =
      "*** DSetCrossBlend - Error, syntax is railcam:setcrossblend('rail_name_1', 'rail_name_2', <offset>) ***\n";
  // Does its own checks instead of using RailCall, because it takes two rails and an optional
  // number.
  VM::ReturnNil(result);
  CameraRail* cam = This("DSetCrossBlend");
  if (!cam) return;
  const ScriptArgs a(nArgs, "CameraRail::DSetCrossBlend");
  if (nArgs < 3 || !RailArg(a, 1) || !RailArg(a, 2) || (nArgs > 3 && !VM::IsNumber(a.Arg(3)))) {
    VM::Error("%s", kSyntax);
    return;
  }
  RailCameraComponent* r1 = Rail(a.Arg(1));
  RailCameraComponent* r2 = Rail(a.Arg(2));
  const V_t* player = PlayerMgr::GetPos(-1);
  if (!r1 || !r2 || !player) return VM::NativeDidNothing();
  V_t p1 = *player, p2 = *player;
  r1->GetClosestPosition(&p1, player);
  r2->GetClosestPosition(&p2, player);
  V_t d, rel;
  V_SubV(&d, &p2, &p1);
  const f32 length = V_Length(&d);
  // Must be ruled out before the divisions by length below.
  if (length == 0.0f) {  // the two closest points coincide
    Place(cam, p1);
    return;
  }
  V_SubV(&rel, player, &p1);
  // Projects the player onto the line from p1 to p2, 0 at p1 and 1 at p2. With p1 at the origin,
  // p2 at (10, 0, 0) and the player at (3, 0, 4), f is 30 / 100 = 0.3. An offset of 2 adds 2 / 10
  // and gives 0.5.
  f32 f = V_Dot(&d, &rel) / (length * length);
  if (nArgs > 3) f += VM::GetNumber(a.Arg(3)) / length;
  // Past either end the target stays on that rail's closest point instead of running beyond it.
  if (f < 0.0f) {
    Place(cam, p1);
  } else if (f > 1.0f) {
    Place(cam, p2);
  } else {
    V_t p;
    V_AddVK(&p, &p1, &d, f);
    Place(cam, p);
  }
}

// Needs no player, so it does not go through RailCall, which would refuse the call without one.
void DSetToTime(int nArgs, int result) {
  VM::ReturnNil(result);
  CameraRail* cam = This("DSetToTime");
  if (!cam) return;
  const ScriptArgs a(nArgs, "CameraRail::DSetToTime");
  if (nArgs < 3 || !RailArg(a, 1) || !VM::IsNumber(a.Arg(2))) {
    VM::Error("*** DSetToTime - Error, syntax is railcam:settotime('rail_name', <time>) ***\n");
    return;
  }
  RailCameraComponent* rail = Rail(a.Arg(1));
  if (!rail) return VM::NativeDidNothing();
  V_t p = ForLookAt() ? cam->mLookAtTarget : cam->mEyeTarget;
  rail->GetPositionAtTime(&p, VM::GetNumber(a.Arg(2)));
  Place(cam, p);
}

void DLookAtReset(int, int result) {
  VM::ReturnNil(result);
  // The target itself stays put until FollowTarget recomputes it at the next update.
  if (CameraRail* cam = This("DLookAtReset")) VM::HostNativeSet(&cam->mLookAtOverride, 0);
}

void DReset(int nArgs, int result) {
  VM::ReturnNil(result);
  // The object is checked but not used further: the reset acts on the rail, which other callers
  // may share.
  if (!This("DReset")) return;
  const ScriptArgs a(nArgs, "CameraRail::DReset");
  if (!RailArg(a, 1)) {
    VM::Error("*** DReset - Error, syntax is railcam:reset('rail_name') ***\n");
    return;
  }
  // A rail no query has placed since its last reset changes nothing.
  RailCameraComponent* rail = Rail(a.Arg(1));
  if (!rail || rail->HostIsUnplaced()) return VM::NativeDidNothing();
  rail->ResetTimes();
}

void DSuppressBlending(int, int result) {
  VM::ReturnNil(result);
  // The next Follow puts eye and look-at point straight on their targets and counts this back to
  // 0. During a glide-in, a count of 1 also ends the glide.
  if (CameraRail* cam = This("DSuppressBlending")) VM::HostNativeSet(&cam->mSnapCount, 1);
}

void DGetClosestTime(int nArgs, int result) {
  RailCameraComponent* rail;
  const V_t* player;
  // The returned camera serves just as a success test. RailCall has already stored nil, which the
  // number below replaces.
  if (!RailCall(ScriptArgs(nArgs, "CameraRail::DGetClosestTime"), result, 2, "DGetClosestTime",
                "*** DGetClosestTime - Error, syntax is railcam:getclosesttime('rail_name') ***\n", &rail, &player)) {
    return;
  }
  VM::ReturnNumber(result, rail->GetClosestTime(player));
}

}  // namespace

bool RailCamDesc_Register() {
  const int n = DescRows_Build(kRows, kRowCount, gFields);
  return DescMgr::RegisterType((int)RAILCAMERA_DESC_TYPE, "railcamera", nullptr, nullptr, sizeof(RailCamDesc), gFields,
                               n, nullptr);
}

CameraRail::CameraRail(const Mtx_t* m) : BaseCamera(m) {
  mTypeId = TYPE;
  // The record stays in use: Follow and GlideIn read its lag and speeds every time. The forward
  // offset is copied, since scripts may change it for this camera.
  mpRailDesc = DescRows_FindOrDefaults<RailCamDesc>(NamedRecordId::RAIL_CAMERA, kRows);
  mForwardOffset = mpRailDesc->forwardOffset;
  mPushLevel = mPlayerSpeed = 0.0f;
  mPushMax = PUSH_MAX;
  mLookAtSpeed = 1.0f;
  mLookAtOverride = 0;
  mBlendTime = mLookAtHeight = 0.0f;
  mJumpSpeed = mJumpBoost = mJumpFactor = mJumpHeight = mJumpVelocity = mJumpElapsed = mJumpFlightTime = 0.0f;
  mDoubleJumpTaken = mSnapCount = 0;
  V_Set(&mLookAt, m->m[3][0], m->m[3][1], m->m[3][2]);
  mLookAtTarget = mLookAt;
  V_Set(&mEye, mLookAt.x, mLookAt.y + EYE_RAISE, mLookAt.z);
  // Targets equal to the current points keep the camera still until a script or FollowTarget moves
  // them.
  mEyeTarget = mEye;
  if (mpCamera) mpCamera->cam.kind = kModeEye;
}

// Just stores the values; DoAction reads them, so a bob already running keeps its velocity and
// flight time.
void CameraRail::SetUpJump(float speed, float boost, float factor) {
  mJumpSpeed = speed;
  mJumpBoost = boost;
  mJumpFactor = factor;
}

void CameraRail::Reset(int smooth) {
  // Follow uses up one count per snapped frame. Frames spent locked do not reach it and so do not
  // count.
  if (smooth == 0) mSnapCount = RESET_SNAP_FRAMES;
}

void CameraRail::DoAction(PlayerModes mode) {
  if (mode != 1) return;
  // A negative height means that no bob is running, so this jump starts a new one. Zero or more
  // makes it a candidate for the second jump.
  if (mJumpHeight < 0.0f) {
    mJumpHeight = 0.0f;
    mJumpVelocity = mJumpSpeed;
    mJumpElapsed = 0.0f;
    mDoubleJumpTaken = 0;
    // Expected flight time, used for the second-jump window. A speed of 4.9 and a factor of 0 give
    // 9.8 / 9.8 = 1 s, so the boost is accepted between 0.3 and 0.7 s. A factor of 9.8 would
    // divide by zero.
    mJumpFlightTime = 2.0f * mJumpSpeed / (9.8f - mJumpFactor);
  } else if (!mDoubleJumpTaken && mJumpElapsed > 0.3f * mJumpFlightTime && mJumpElapsed < 0.7f * mJumpFlightTime) {
    mDoubleJumpTaken = 1;
    // Added to the current velocity, so a late boost on the way down first has to cancel the fall.
    // The flight time is left as it was.
    mJumpVelocity += mJumpBoost;
  }
}

void CameraRail::Blend(const BaseCamera* from) {
  if (!from || !mpCamera) return;
  // Used in this class as a flag: non-null makes Update call GlideIn, which clears it at the end.
  mpBlendFrom = from;
  if (from->GetCamera()) CamGame_Copy(mpCamera, from->GetCamera());
  const Mtx_t* w = from->GetCamToWorldMtx();
  // Eye and look-at point start where the other camera has them, so the picture does not jump. The
  // matrix and the look-at point are read even when from has no scene camera, so from must supply
  // both.
  V_Set(&mEye, w->m[3][0], w->m[3][1], w->m[3][2]);
  mLookAt = *from->GetLookAt();
  mpCamera->cam.kind = kModeEye;
}

void CameraRail::Push() {
  // The push grows with the level: an offset of 4 at level 5 of 10 moves the target 2 units along
  // the player's forward row.
  const f32 k = mForwardOffset * (mPushLevel / mPushMax);
  const V_t fwd = {mPlayerMtx.m[2][0], mPlayerMtx.m[2][1], mPlayerMtx.m[2][2]};
  V_AddVK(&mLookAtTarget, &mLookAtTarget, &fwd, k);
}

void CameraRail::FollowTarget() {
  // A target placed by a script must survive until DLookAtReset clears the override.
  if (mLookAtOverride) return;
  V_Set(&mLookAtTarget, mPlayerMtx.m[3][0], mPlayerMtx.m[3][1] + mLookAtHeight, mPlayerMtx.m[3][2]);
}

void CameraRail::Update(PlayerInput*, float dt) {
  if (mLocked || !mpCamera) return;
  if (mpBlendFrom) {
    GlideIn(dt);
  } else {
    // A multiplier of 0 means frozen game time, and the unscaled delta keeps the camera following
    // its targets meanwhile.
    Follow(TimeScale::mvMultiplier == 0.0f ? TimeScale::mvUnscaledDelta : dt);
  }
}

void CameraRail::GlideIn(float dt) {
  FollowTarget();
  Push();
  // How far the view direction would swing between the eye's present place and its target, both
  // looking at the same point.
  f32 turn = Yaw(mLookAtTarget, mEye) - Yaw(mLookAtTarget, mEyeTarget);
  // Brings the difference of two headings back into the range of half a turn either way: 1.5 pi
  // becomes -0.5 pi, and -1.5 pi becomes 0.5 pi.
  if (fabsf(turn) > kPi) turn = (turn >= 0.0f ? 1.0f : -1.0f) * (fabsf(turn) - 2.0f * kPi);
  bool done;
  // Beyond a quarter turn the glide is given up this frame, and Follow takes over at the next
  // update.
  if (fabsf(turn) > kPi * 0.5f) {
    mLookAtTarget = mLookAt;
    done = true;
  } else {
    const f32 speed = mpRailDesc->moveTransitionSpeed;
    // Time the eye still needs at the desc's speed. It is recomputed every frame because scripts
    // and the player can move the targets.
    const f32 t = Dist(mEyeTarget, mEye) / speed;
    // An eye already on its target gives the look-at point no time: it
    // takes its target this frame.
    const bool instant = t <= 0.0f;
    // Picks the speed that lets both points arrive together: with the eye 6 away at speed 2 the
    // glide lasts 3 s, so a look-at point 9 away moves at 3 units per second.
    if (!instant) mLookAtSpeed = Dist(mLookAtTarget, mLookAt) / t;
    Push();
    mpCamera->cam.lookAt = mLookAt;
    CamGame_Mtx(mpCamera, &mpCamera->world);
    // Both moves are made before their results are combined, so one point arriving late does not
    // hold back the other.
    const bool eyeArrived = MoveToward(&mEye, mEyeTarget, speed * dt);
    bool lookArrived;
    if (instant) {
      mLookAt = mLookAtTarget;
      lookArrived = true;
    } else {
      lookArrived = MoveToward(&mLookAt, mLookAtTarget, mLookAtSpeed * dt);
    }
    done = eyeArrived && lookArrived;
  }
  // Nothing here copies mEye into cam.eye; this call is the one that receives it, so it has to
  // stay ahead of the final matrix build.
  ShakeUpdate(&mEye, dt);
  mpCamera->cam.lookAt = mLookAt;
  if (done || mSnapCount == 1) mpBlendFrom = nullptr;
  CamGame_Mtx(mpCamera, &mpCamera->world);
}

void CameraRail::Follow(float dt) {
  const RailCamDesc& d = *mpRailDesc;
  // A negative k stands for a snap. Zero is a real fraction, so a frame with no elapsed time holds
  // the camera still instead of snapping it.
  f32 k = -1.0f;
  if (mBlendTime > 0.0f && mSnapCount == 0) {
    mBlendTime -= dt;
    // Dividing by the time left after this frame makes the fraction grow until the points arrive.
    // With 0.1 s to go and frames of 0.04 s, the first frame covers 0.04 / 0.06, about 0.67, and
    // the second 0.04 / 0.02 = 2, clamped to 1.
    k = mBlendTime > 0.0f ? dt / mBlendTime : 1.0f;
    k = k < 0.0f ? 0.0f : k > 1.0f ? 1.0f : k;
  } else if (d.lagFactor > 0.0f && mSnapCount == 0) {
    k = d.lagFactor * dt;
  }
  if (k >= 0.0f) {
    V_t delta;
    V_SubV(&delta, &mEyeTarget, &mEye);
    V_AddVK(&mEye, &mEye, &delta, k);
    V_SubV(&delta, &mLookAtTarget, &mLookAt);
    V_AddVK(&mLookAt, &mLookAt, &delta, k);
  } else {
    // Reached while snap frames remain, or when there is neither a blend time nor a positive lag
    // factor. The second case has no count to lower.
    mEye = mEyeTarget;
    mLookAt = mLookAtTarget;
    if (mSnapCount > 0) mSnapCount--;
  }
  if (mBlendTime < 0.0f) mBlendTime = 0.0f;
  // Comes after the move above, so the look-at point chases the target computed at the previous
  // update.
  FollowTarget();
  if (mForwardOffset > 0.0f) {
    const f32 aim = mPlayerSpeed > 0.1f ? mPushMax : 0.0f;
    // Within 0.1 of the goal the level is set to it exactly, so it comes to rest there.
    if (fabsf(mPushLevel - aim) > 0.1f) {
      if (mPushLevel < aim) {
        // The rate is scaled by the maximum: at a transition speed of 1 the level goes from 0 to
        // 10 in one second, at 2 in half a second. The decay below works the same way with the
        // stop speed.
        mPushLevel += mPushMax * dt * d.moveTransitionSpeed;
        if (mPushLevel > aim) mPushLevel = aim;
      } else {
        mPushLevel -= mPushMax * dt * d.stopTransitionSpeed;
        if (mPushLevel < aim) mPushLevel = aim;
      }
    } else {
      mPushLevel = aim;
    }
    Push();
  }
  ShakeUpdate(&mEye, dt);
  mpCamera->cam.lookAt = mLookAt;
  CamGame_Mtx(mpCamera, &mpCamera->world);
  if (mJumpHeight >= 0.0f) {
    mJumpElapsed += dt;
    // Height moves with the velocity from before this frame's gravity. From a speed of 5 with
    // frames of 0.1 s it reaches 0.5, the velocity drops to 3.04, and the next frame reaches
    // 0.804.
    mJumpHeight += mJumpVelocity * dt;
    mJumpVelocity -= GRAVITY * dt;
    // The frame that ends the bob does not sink the eye below its place.
    if (mJumpHeight > 0.0f) mpCamera->cam.eye.y += mJumpHeight;
    // The matrix built above predates the raised eye, so it is built again. The bob goes into the
    // scene camera and not into mEye, which keeps it out of the lag.
    CamGame_Mtx(mpCamera, &mpCamera->world);
  }
}

bool CameraRail::IsZephyrType(int typeCrc) { return typeCrc == (int)TYPE || ZephyrObject::IsZephyrType(typeCrc); }

namespace {

// These rows carry no user data, so the shared natives among them place the eye. The count of -1
// leaves the argument check to DSetCrossBlend, whose offset is optional.
const ScriptClassRow kRailcamClassRows[] = {
    {"setfwdoffset", "railcam_setforwardoffset", 2, DSetFwdOffset},
    {"setclosest", nullptr, 2, DSetClosest},
    {"setclosestoffset", nullptr, 3, DSetClosestOffset},
    {"setcrossblend", nullptr, -1, DSetCrossBlend},
    {"settotime", nullptr, 3, DSetToTime},
    {"lookat_reset", nullptr, 1, DLookAtReset},
    {"lookat_offset", nullptr, 2, DLookAtOffset},
    {"setblend", nullptr, 2, DSetBlend},
    {"reset", nullptr, 2, DReset},
    {"suppressblending", nullptr, 1, DSuppressBlending},
    {"getclosesttime", nullptr, 2, DGetClosestTime},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kRailcamClassRowsListed("railcam", {kRailcamClassRows});

}  // namespace

namespace {

// The same functions as the eye rows, kept in a table of their own so they can be added with user
// data 1.
const ScriptClassRow kRailcamClassLookAtRows[] = {
    {"lookat_setclosest", nullptr, 2, DSetClosest},
    {"lookat_setclosestoffset", nullptr, 3, DSetClosestOffset},
    {"lookat_setcrossblend", nullptr, -1, DSetCrossBlend},
    {"lookat_settotime", nullptr, 3, DSetToTime},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kRailcamClassLookAtRowsListed("railcam", {kRailcamClassLookAtRows});

}  // namespace

VM::VMObject* CameraRail::GetZephyrClass() {
  // Must be read before the build, which fills the handle; otherwise the look-at rows would never
  // be added.
  const bool fresh = gRailCamClass == nullptr;
  VM::VMObject* table = ScriptClass_Build(&gRailCamClass, "railcam", kRailcamClassRows);
  // The 1 is a non-null tag for ForLookAt and must not be dereferenced.
  if (fresh) ScriptClass_AddRows(table, "railcam", kRailcamClassLookAtRows, reinterpret_cast<void*>(1));
  return table;
}

// GetZephyrClass adds the look-at rows only when it finds the handle null, so a later rebuild
// relies on the release clearing it.
void CameraRail::DestroyZephyrClass() { ScriptClass_Release(&gRailCamClass); }
