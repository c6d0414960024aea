// CameraFixed (see camerafixed.h) and its script class "fixedcam".

#include "player/camerafixed.h"

#include "core/brixvect.h"
#include "gfx/camera.h"
#include "host/os.h"
#include "player/descrows.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

namespace {

constexpr u32 kModeEye = 2;

// Rows find their field through offsetof, so their order need not match FixedCamDesc. The same
// table feeds the type registration and the fallback in FindDesc, so a new field needs a row here
// as well as a struct member.
const DescRow kRows[] = {
    {DESC_FLOAT, "camfwdoffset", offsetof(FixedCamDesc, camFwdOffset), {-10.0f}, -20.0f, 50.0f, 0.14f},
    {DESC_FLOAT, "camupoffset", offsetof(FixedCamDesc, camUpOffset), {5.0f}, 0.0f, 30.0f, 0.06f},
    {DESC_FLOAT, "camleftoffset", offsetof(FixedCamDesc, camLeftOffset), {0.0f}, -20.0f, 20.0f, 0.08f},
    {DESC_FLOAT, "lookatfwdoffset", offsetof(FixedCamDesc, lookAtFwdOffset), {15.0f}, -20.0f, 50.0f, 0.14f},
    {DESC_FLOAT, "lookatupoffset", offsetof(FixedCamDesc, lookAtUpOffset), {3.0f}, -20.0f, 20.0f, 0.08f},
    {DESC_FLOAT, "lookatleftoffset", offsetof(FixedCamDesc, lookAtLeftOffset), {0.0f}, -20.0f, 20.0f, 0.08f},
    {DESC_FLOAT, "LagTime", offsetof(FixedCamDesc, lagTime), {0.25f}, 0.0f, 3.0f, 0.006f},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
DescriptorEntry gFields[kRowCount + 1];

// Handle shared by GetZephyrClass and DestroyZephyrClass; both pass its address, so the class
// belongs to the type and not to one camera.
VM::VMObject* gFixedCamClass = nullptr;

const FixedCamDesc* FindDesc() { return DescRows_FindOrDefaults<FixedCamDesc>(NamedRecordId::FIXED_CAMERA, kRows); }

// p.row3 + p.row0 x left + p.row1 x up + p.row2 x forward.
void Offset(const Mtx_t& p, f32 left, f32 up, f32 fwd, V_t* out) {
  // With unrotated axes, a player at (100, 0, 50) and offsets left 0, up 5, forward -10, the
  // result is (100, 5, 40). The rows are used as they stand, so a scaled matrix scales the offsets
  // too.
  for (int k = 0; k < 3; k++) {
    const f32 v = p.m[3][k] + p.m[2][k] * fwd + p.m[1][k] * up + p.m[0][k] * left;
    (k == 0 ? out->x : k == 1 ? out->y : out->z) = v;
  }
}

// ---- Script class ---------------------------------------------------------------

CameraFixed* This(const char* method) {
  // The second cast goes from base to derived and keeps null as null, so callers test the result
  // before they use it.
  return static_cast<CameraFixed*>(
      static_cast<ZephyrObject*>(ScriptClass_This((int)CameraFixed::TYPE, "CameraFixed", method)));
}

// One setter: the camera's field takes the number argument.
template <f32 CameraFixed::*Field>
void Set(int nArgs, int result, const char* method, const char* badParameter) {
  // Nil goes in first, so every early return below leaves a result behind.
  VM::ReturnNil(result);
  CameraFixed* cam = This(method);
  if (!cam) return;
  // Argument 0 is the object, so the script's first value is argument 1. That is why the one-value
  // setters are listed with a count of 2.
  const VM::VarType* v = ScriptArgs(nArgs, "CameraFixed::Set").Arg(1);
  if (!VM::IsNumber(v)) {
    VM::Error("%s", badParameter);
    return;
  }
  // The eye does not move here: Targets reads the field at the next Update, Reset or Blend.
  VM::HostNativeSet(&(cam->*Field), VM::GetNumber(v));
}

// The member pointer is a template argument, which leaves a plain (int, int) function that fits
// the class table.
void DSetCamFwdOffset(int n, int r) {
  Set<&CameraFixed::mEyeFwd>(n, r, "DSetCamFwdOffset", "*** DSetCamFwdOffset() : Bad parameter - Must be a number \n");
}
void DSetCamUpOffset(int n, int r) {
  Set<&CameraFixed::mEyeUp>(n, r, "DSetCamUpOffset", "*** DSetCamUpOffset() : Bad parameter - Must be a number \n");
}
void DSetCamLeftOffset(int n, int r) {
  Set<&CameraFixed::mEyeLeft>(n, r, "DSetCamLeftOffset",
                              "*** DSetCamLeftOffset() : Bad parameter - Must be a number \n");
}
void DSetLookAtFwdOffset(int n, int r) {
  Set<&CameraFixed::mLookAtFwd>(n, r, "DSetLookAtFwdOffset",
                                "*** DSetLookAtFwdOffset() : Bad parameter - Must be a number \n");
}
void DSetLookAtUpOffset(int n, int r) {
  Set<&CameraFixed::mLookAtUp>(n, r, "DSetLookAtUpOffset",
                               "*** DSetLookAtUpOffset() : Bad parameter - Must be a number \n");
}
void DSetLookAtLeftOffset(int n, int r) {
  Set<&CameraFixed::mLookAtLeft>(n, r, "DSetLookAtLeftOffset",
                                 "*** DSetLookAtLeftOffset() : Bad parameter - Must be a number \n");
}
// A value of 0 or less turns the lag off, because Update then puts both points straight on their
// targets.
void DSetLagTime(int n, int r) {
  Set<&CameraFixed::mLagTime>(n, r, "DSetLagTime", "*** DSetLagTime() : Bad parameter - Must be a number \n");
}

// One coordinate of the scene camera's eye.
void GetPos(int result, int axis, const char* missing) {
  CameraFixed* cam = This(nullptr);
  // One message serves both a missing object and an object without a scene camera; the script gets
  // nil in either case.
  if (!cam || !cam->GetCamera()) {
    VM::Error("%s", missing);
    return VM::ReturnNil(result);
  }
  // This is where the lagging eye stands now, not the target it is heading for.
  const V_t& eye = cam->GetCamera()->cam.eye;
  VM::ReturnNumber(result, axis == 0 ? eye.x : axis == 1 ? eye.y : eye.z);
}

void DGetPosX(int, int r) { GetPos(r, 0, "CameraFixed::DGetPosX() - ERROR! camera is NULL!\n"); }
void DGetPosY(int, int r) { GetPos(r, 1, "CameraFixed::DGetPosY() - ERROR! camera is NULL!\n"); }
void DGetPosZ(int, int r) { GetPos(r, 2, "CameraFixed::DGetPosZ() - ERROR! camera is NULL!\n"); }

void DSetPos(int nArgs, int result) {
  VM::ReturnNil(result);
  CameraFixed* cam = This("DSetPos");
  if (!cam || !cam->GetCamera()) return;
  const ScriptArgs a(nArgs, "CameraFixed::DSetPos");
  if (!VM::IsNumber(a.Arg(1)) || !VM::IsNumber(a.Arg(2)) || !VM::IsNumber(a.Arg(3))) {
    VM::Error("CameraFixed::DSetPos() - Syntax error! Syntax is setpos(x, y, z)!\n");
    return;
  }
  // Changes the eye alone. The offsets stay, so the next unlocked Update moves the eye from here
  // back toward its target, or straight onto it without lag.
  V_t& eye = cam->GetCamera()->cam.eye;
  // A copy, since eye is a reference and the old value is needed for the comparison after the
  // write.
  const V_t was = eye;
  V_Set(&eye, VM::GetNumber(a.Arg(1)), VM::GetNumber(a.Arg(2)), VM::GetNumber(a.Arg(3)));
  if (eye.x == was.x && eye.y == was.y && eye.z == was.z) VM::NativeDidNothing();
}

}  // namespace

void FixedCamDesc_Register() {
  // Must run before the registration, which takes both the filled table and the count returned
  // here.
  const int n = DescRows_Build(kRows, kRowCount, gFields);
  DescMgr::RegisterType((int)FIXEDCAMERA_DESC_TYPE, "fixedcamera", nullptr, nullptr, sizeof(FixedCamDesc), gFields, n,
                        nullptr);
}

CameraFixed::CameraFixed(const Mtx_t* m) : BaseCamera(m) {
  mTypeId = TYPE;
  // The values are copied into members so that scripts can change this camera without touching the
  // shared desc record.
  mpFixedDesc = FindDesc();
  mEyeLeft = mpFixedDesc->camLeftOffset;
  mEyeUp = mpFixedDesc->camUpOffset;
  mEyeFwd = mpFixedDesc->camFwdOffset;
  mLookAtLeft = mpFixedDesc->lookAtLeftOffset;
  mLookAtUp = mpFixedDesc->lookAtUpOffset;
  mLookAtFwd = mpFixedDesc->lookAtFwdOffset;
  mLagTime = mpFixedDesc->lagTime;
  mUnused = 0;
  // Without a scene camera the offsets are still set, and the other methods check for the null
  // themselves.
  if (!mpCamera) return;
  mpCamera->cam.kind = kModeEye;
  Targets(&mpCamera->cam.eye, &mpCamera->cam.lookAt);
}

// Works from the current player matrix and writes just the two outputs, so Update can aim at
// locals while the constructor and Reset write straight into the scene camera.
void CameraFixed::Targets(V_t* eye, V_t* lookAt) const {
  Offset(mPlayerMtx, mEyeLeft, mEyeUp, mEyeFwd, eye);
  Offset(mPlayerMtx, mLookAtLeft, mLookAtUp, mLookAtFwd, lookAt);
}

void CameraFixed::Update(PlayerInput*, float dt) {
  if (mLocked || !mpCamera) return;
  Cam& c = mpCamera->cam;
  V_t eye, lookAt;
  Targets(&eye, &lookAt);
  // Also keeps a zero lag time out of the division.
  if (mLagTime > 0.0f) {
    // With a lag of 0.25 s and a frame of 0.05 s, t is 0.2: a point 10 units away is 8 away after
    // one update and 6.4 after two.
    const f32 t = dt / mLagTime;
    V_t d;
    V_SubV(&d, &lookAt, &c.lookAt);
    V_AddVK(&c.lookAt, &c.lookAt, &d, t);
    V_SubV(&d, &eye, &c.eye);
    V_AddVK(&c.eye, &c.eye, &d, t);
  } else {
    c.lookAt = lookAt;
    c.eye = eye;
  }
  // Has to come after both points have moved, or the matrix would show the previous frame.
  CamGame_Mtx(mpCamera, &mpCamera->world);
}

void CameraFixed::Blend(const BaseCamera* from) {
  if (from) {
    // Must be taken before Reset, which computes the targets from it. With a null from, the camera
    // cuts to the targets of the matrix it already has.
    mPlayerMtx = from->mPlayerMtx;
    mLookAt = from->mLookAt;
  }
  // Host: the log shows the camera taking over with the offsets scripts set.
  OSReport("CameraFixed: current, eye at left %g up %g forward %g, look-at at left %g up %g forward %g, lag %g s\n",
           mEyeLeft, mEyeUp, mEyeFwd, mLookAtLeft, mLookAtUp, mLookAtFwd, mLagTime);
  Reset(0);
}

// Ignores its argument and the lock, so a locked camera can still be cut to its place.
void CameraFixed::Reset(int) {
  if (!mpCamera) return;
  Targets(&mpCamera->cam.eye, &mpCamera->cam.lookAt);
  CamGame_Mtx(mpCamera, &mpCamera->world);
}

// The qualified base call avoids virtual dispatch back into this function.
bool CameraFixed::IsZephyrType(int typeCrc) { return typeCrc == (int)TYPE || ZephyrObject::IsZephyrType(typeCrc); }

namespace {

// The counts include the object itself: 1 for the getters, 2 for one value, 4 for setpos with x, y
// and z.
const ScriptClassRow kFixedcamClassRows[] = {
    {"setcamfwdoffset", "fixedcam_setcamforwardoffset", 2, DSetCamFwdOffset},
    {"setcamupoffset", nullptr, 2, DSetCamUpOffset},
    {"setcamleftoffset", nullptr, 2, DSetCamLeftOffset},
    {"setlookatfwdoffset", "fixedcam_setlookatforwardoffset", 2, DSetLookAtFwdOffset},
    {"setlookatupoffset", nullptr, 2, DSetLookAtUpOffset},
    {"setlookatleftoffset", nullptr, 2, DSetLookAtLeftOffset},
    {"setLagTime", nullptr, 2, DSetLagTime},
    {"getposx", nullptr, 1, DGetPosX},
    {"getposy", nullptr, 1, DGetPosY},
    {"getposz", nullptr, 1, DGetPosZ},
    {"setpos", nullptr, 4, DSetPos},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kFixedcamClassRowsListed("fixedcam", {kFixedcamClassRows});

}  // namespace

VM::VMObject* CameraFixed::GetZephyrClass() {
  return ScriptClass_Build(&gFixedCamClass, "fixedcam", kFixedcamClassRows);
}

void CameraFixed::DestroyZephyrClass() { ScriptClass_Release(&gFixedCamClass); }
