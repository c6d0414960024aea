// RailShooterComponent, its factory and its script class (see
// railshootercomponent.h).

#include "gameplay/railshootercomponent.h"

#include <cmath>

#include "character/personsim.h"
#include "components/componentcontainermgr.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/rominstance.h"
#include "gameplay/pathtrack.h"
#include "gameplay/seekerfumeemittercomponent.h"
#include "gfx/animtrack.h"
#include "gfx/camera.h"
#include "host/mtx.h"
#include "host/os.h"
#include "player/basecamera.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"

// clang-format off
const ComponentStructDescEntry RailShooterComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,   0,  0, nullptr, 0},  // isactive
    {0xFD850960, CSD_INT,   4,  0, nullptr, 0},  // attach the player
    {0x84DF9BEF, CSD_INT,   8,  0, nullptr, 0},  // attach reset
    {0x750F694A, CSD_INT,   12, 0, nullptr, 0},  // on message
    {0xEEE2EB16, CSD_INT,   16, 0, nullptr, 0},  // off message
    {0x3F95BC34, CSD_INT,   20, 0, nullptr, 0},  // end message
    {0x468B0D03, CSD_INT,   24, 0, nullptr, 0},  // vehicle id
    {0x4397B37D, CSD_FLOAT, 32, 0, nullptr, 0},  // minimum speed
    {0xC7F35BDF, CSD_FLOAT, 28, 0, nullptr, 0},  // base speed
    {0xD3E4A397, CSD_FLOAT, 36, 0, nullptr, 0},  // maximum speed
    {0x38BECCD3, CSD_FLOAT, 40, 0, nullptr, 0},  // boost speed
    {0xAB7D4BFB, CSD_FLOAT, 44, 0, nullptr, 0},  // boost time
    {0x4B4CBD37, CSD_FLOAT, 48, 0, nullptr, 0},  // boost cost
    {0x747CB6D9, CSD_FLOAT, 52, 0, nullptr, 0},  // steering speed
    {0x7A5D2418, CSD_FLOAT, 56, 0, nullptr, 0},  // plane half-width
    {0x4D060761, CSD_FLOAT, 60, 0, nullptr, 0},  // planeheight
    {0xDC584509, CSD_INT,   64, 0, nullptr, 0},  // cursor id
    {0xA3B2C297, CSD_FLOAT, 68, 0, nullptr, 0},  // cursor distance
    {0x621D58D0, CSD_FLOAT, 72, 0, nullptr, 0},  // start roll
    {0x7366B956, CSD_FLOAT, 76, 0, nullptr, 0}};  // end roll
// clang-format on

V_t RailShooterComponent::mLocalPlayerPos = {0, 0, 0};
V_t RailShooterComponent::mLocalCursorPos = {0, 0, 0};
float RailShooterComponent::mfBoostTimer = 0.0f;
HostScriptFunctionRef RailShooterComponent::mpBoostCB;

namespace {

class RailShooterComponentFactory : public ComponentFactoryOf<RailShooterComponent> {
 public:
  int GetPriority() override { return RailShooterComponent::PRIORITY; }
};
RailShooterComponentFactory gRailShooterCompFact;
VM::VMObject* gRailShooterClass = nullptr;

constexpr float kDegToRad = 0.017453292f;
constexpr float kPi = 3.14159265f;
// As a squared length this stands for a length of 1e-6, so Direction can reject a vector without
// taking a square root.
constexpr float kTiny = 1e-12f;  // squared lengths below this have no direction
// The rail's persons carry these while they ride: the detach clears the first.
constexpr u64 kRideFlags = HI_PERPENDICULAR | HI_RAIL;

// Matrices here hold one axis per row: rows 0 to 2 are right, up and forward, row 3 is the
// position. PlaceFrame writes that layout and InFrame relies on it.
const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// v normalised into *out when it has a direction; false (out kept) otherwise.
bool Direction(const V_t& v, V_t* out) {
  // The test comes before out is written, so v and out may be the same variable, as PlaceFrame
  // does with n and axis, and a rejected vector leaves the caller's fallback in place.
  if (V_LengthSq(&v) < kTiny) return false;
  *out = v;
  V_Norm(out);
  return true;
}
// origin + x row0 + y row1 + z row2 of m.
V_t InFrame(const Mtx_t& m, const V_t& origin, const V_t& offset) {
  // Row 3 of m is not read: the caller gives the origin itself. With an identity m, origin (10, 0,
  // 0) and offset (2, 1, 0) give (12, 1, 0).
  V_t r = origin;
  for (int i = 0; i < 3; i++) {
    const f32 k = i == 0 ? offset.x : i == 1 ? offset.y : offset.z;
    r.x += m.m[i][0] * k;
    r.y += m.m[i][1] * k;
    r.z += m.m[i][2] * k;
  }
  return r;
}
// The lock count of the container named id; -1 when there is none.
int LockCountOf(u32 id) {
  // An id of 0 is not looked up. The -1 keeps "no such container" apart from a container that has
  // no locks.
  ComponentContainer* c = id ? ComponentContainerMgr::FindContainer((int)id) : nullptr;
  return c ? c->GetLockCount() : -1;
}

// Locks and returns the container of id with its occlusion off; null for 0
// or an id that names none.
ComponentContainer* TakeContainer(u32 id) {
  if (!id) return nullptr;
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)id);
  if (!c) return nullptr;
  // Each successful take must be paired with one Release, made by TurnOff or, for a ride cut
  // short, by the destructor.
  c->Lock();
  c->EnableOcclusion(0);
  return c;
}

}  // namespace

void RailShooterComponentFactoryForceLink() {}

RailShooterComponent::RailShooterComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults), mRailMtx(kIdentity), mVehicleMtx(kIdentity) {}

RailShooterComponent::~RailShooterComponent() {
  PlayerMgr::bUpdatePlayerMtx = 1;
  // A person left on this vehicle matrix would follow freed memory.
  PersonSim* person = PlayerMgr::GetPersonSim(0);
  // The matrix address shows whose ride the person is on, so destroying one rail does not detach a
  // person who rides another.
  if (person && person->mpAttachMtx == &mVehicleMtx) {
    person->DoDetach();
    person->ClrFlag(HI_RAIL);
  }
  // A ride torn down under way (its cell streamed out) undoes its locks as
  // its end does: a vehicle or cursor left locked would never go, nor
  // would the stream units it holds.
  if (ComponentContainer* vehicle = mpVehicle ? mVehicleRef.Get() : nullptr) vehicle->Release();
  // Both tests are needed. TurnOff nulls mpCursor but leaves the ref set, so the pointer says
  // whether this ride still holds its lock, and the ref says whether the container still exists.
  if (ComponentContainer* cursor = mpCursor ? mCursorRef.Get() : nullptr) cursor->Release();
}

void RailShooterComponent::Init() {
  if (mSettings.isActive) TurnOn();
}

void RailShooterComponent::Message(int msg) {
  // Without this a message of 0 would match an onMsg or offMsg left at 0.
  if (msg == 0) return;
  // A second on message during a ride is ignored; running TurnOn again would lock the vehicle and
  // cursor twice for a single Release.
  if ((u32)msg == mSettings.onMsg && !mActive) {
    HostActed();
    TurnOn();
  } else if ((u32)msg == mSettings.offMsg && mActive) {
    HostActed();
    TurnOff();
  }
}

void RailShooterComponent::CalcPosition(float* time, unsigned short* key, V_t* out) {
  // The track is keyed in the container's own space: the first three interpolated values are the
  // position, which the container's matrix carries into the world. mpTrack and mpOwner must be
  // set, so TurnOn stores the track before its first call.
  f32 v[4] = {0, 0, 0, 0};
  AnimTrack_Interp(mpTrack, key, time, v);
  const V_t local = {v[0], v[1], v[2]};
  Mtx_MulV(mpOwner->GetCompMtx(), &local, out);
}

void RailShooterComponent::TurnOn() {
  const AnimTrack* track = mpOwner ? PathTrack_Usable(RomInstance_Track(mpOwner->GetRomInstance())) : nullptr;
  if (!track) {
    VM::HostEngineError("*** RailShooterComponent::TurnOn - Error, the rail has no track ***\n");
    return;
  }
  // This must be set before the Update call below, which returns at once while the ride is off.
  mActive = 1;
  mpTrack = track;

  mKey = 0;
  // Two samples 0.1 track seconds apart give the starting direction as first minus second, so it
  // points back along the track: moving from (0, 0, 0) to (0, 0, 1) gives (0, 0, -1).
  f32 t0 = 0.0f, t1 = 0.1f;
  V_t p0, p1, back;
  CalcPosition(&t0, &mKey, &p0);
  CalcPosition(&t1, &mKey, &p1);
  mRailPos = p0;
  mfTrackTime = t0;
  V_SubV(&back, &p0, &p1);
  // A track that does not move there (one key) keeps the container's facing.
  if (!Direction(back, &mForward) && !Direction(Mtx_Row(mpOwner->GetCompMtx(), 2), &mForward)) mForward = {0, 0, 1};
  // Seeds the value PlaceFrame falls back on when the track gives no direction at its first point.
  mTangent = mForward;

  const RailShooterSettings& s = mSettings;
  // The initialiser is positional, so its order must follow the members of Working. Later code
  // reads these copies, not the settings.
  mWork = Working{s.baseSpeed, s.minSpeed,   s.maxSpeed,       s.boostSpeed,      s.boostTime,
                  s.boostCost, s.steerSpeed, s.planeHalfWidth, s.planeHalfHeight, s.cursorDistance};
  mfStartRoll = s.startRoll * kDegToRad;
  mfEndRoll = s.endRoll * kDegToRad;
  mfTravelled = 0.0f;
  mfPauseTime = 0.0f;
  mfPaused = 0.0f;
  mRailMtx = kIdentity;
  mVehicleMtx = kIdentity;
  if (s.attachReset) mLocalPlayerPos = mLocalCursorPos = V_t{0, 0, 0};
  mfRollAngle = mfStartRoll;
  mfRailSpeed = mWork.baseSpeed;
  mfTrackLength = PathTrack_Stop(track) - PathTrack_Start(track);
  // Radians per second. A roll from 0 to 90 degrees on a track of 10 seconds gives about 0.157, or
  // 9 degrees a second; a track without length gets 0 rather than a division by zero.
  mfRollRate = mfTrackLength > 0.0f ? (mfEndRoll - mfStartRoll) / mfTrackLength : 0.0f;
  mfPitchLean = mfRollLean = 0.0f;
  // PlaceObjects feeds the camera the rail frame during the ride, so the player manager must stop
  // feeding it the player's matrix.
  PlayerMgr::bUpdatePlayerMtx = 0;

  // Read before TakeContainer adds this ride's own locks, so that TurnOff can report the counts
  // before and after on equal terms.
  mVehicleLocksBefore = LockCountOf(s.vehicleId);
  mCursorLocksBefore = LockCountOf(s.cursorId);
  if ((mpVehicle = TakeContainer(s.vehicleId))) {
    // The starting forward is replaced by the vehicle's facing and then by the attached person's,
    // the last usable one winning. mTangent keeps the track's direction, and PlaceFrame turns from
    // the one to the other.
    Direction(Mtx_Row(mpVehicle->GetMtx(), 2), &mForward);
    auto* emitter =
        static_cast<SeekerFumeEmitterComponent*>(mpVehicle->GetComponentByType(SeekerFumeEmitterComponent::TYPE));
    if (emitter) emitter->SetOwner(mpVehicle, 0);
  }
  mpCursor = TakeContainer(s.cursorId);
  mVehicleRef.Set(mpVehicle);
  mCursorRef.Set(mpCursor);
  OSReport("RailShooterComponent: %08x ride on (vehicle locks %d, cursor locks %d)\n",
           (u32)(mpOwner ? mpOwner->GetName() : 0), LockCountOf(s.vehicleId), LockCountOf(s.cursorId));
  PersonSim* person = s.attachPlayer ? PlayerMgr::GetPersonSim(0) : nullptr;
  if (person) Direction(Mtx_Row(person->GetMtx(), 2), &mForward);

  // A step of no time places everything before the person is attached, so DoAttach gets a vehicle
  // matrix that is already on the rail. With dt 0 the wait for the person is skipped too.
  Update(0.0f);
  // The first placement's messages may have ended the ride already.
  if (person && mActive) {
    person->DoAttach(&mVehicleMtx, 1, 1, 1, nullptr, (int)s.attachReset);
    person->SetAttachOwner(this);
    person->SetFlag(kRideFlags);
  }
}

void RailShooterComponent::TurnOff() {
  // Cleared before the calls below, so an off message that arrives during them is ignored by
  // Message.
  mActive = 0;
  mfRailSpeed = 0.0f;
  PlayerMgr::bUpdatePlayerMtx = 1;
  if (PersonSim* person = PlayerMgr::GetPersonSim(0)) {
    person->DoDetach();
    person->ClrFlag(HI_RAIL);
  }
  ComponentContainer* vehicle = mpVehicle;
  ComponentContainer* cursor = mpCursor;
  // The members are nulled before the releases, so neither a nested call nor the destructor can
  // release the same lock again.
  mpVehicle = mpCursor = nullptr;
  if (vehicle) vehicle->Release();
  if (cursor) cursor->Release();
  OSReport(
      "RailShooterComponent: %08x ride off after %g of %g track seconds (vehicle locks %d, %d before the ride; "
      "cursor locks %d, %d before)\n",
      (u32)(mpOwner ? mpOwner->GetName() : 0), mfTravelled, mfTrackLength, LockCountOf(mSettings.vehicleId),
      mVehicleLocksBefore, LockCountOf(mSettings.cursorId), mCursorLocksBefore);
}

void RailShooterComponent::Pause(float seconds) {
  // The flag holds the ride and the time runs down in Update. A time of exactly -1, which DPause
  // passes when the script gives none, is the mark that stops the countdown.
  mfPaused = 1.0f;
  mfPauseTime = seconds;
}

void RailShooterComponent::UnPause() {
  mfPaused = 0.0f;
  mfPauseTime = 0.0f;
}

void RailShooterComponent::SetVehicleAngle(float dt, float& angle, float target) {
  // With dt 0.1 the step is 0.2: an angle of 0.5 heading for 1 becomes 0.7, while 0.9 lands on 1.
  // Stopping at the target keeps the lean from swinging to and fro around it.
  const float step = LEAN_RATE * dt;
  if (angle < target) {
    angle = angle + step < target ? angle + step : target;
  } else if (angle > target) {
    angle = angle - step > target ? angle - step : target;
  }
}

void RailShooterComponent::Update(float dt) {
  if (!mActive) return;
  if (mSettings.attachPlayer && dt > 0.0f) {
    // Wait until the character has taken the last vehicle matrix.
    const PersonSim* person = PlayerMgr::GetPersonSim(0);
    // Row 3 is the position the last PlaceObjects gave. Returning here skips the whole step, pause
    // countdown included, and the time is not made up later.
    const V_t here = Mtx_Row(&mVehicleMtx, 3);
    if (person && !V_CmpT(&here, person->GetPrevAttachedPos(), 0.001f)) return;
  }
  // This also runs when nothing is paused, where the time just falls below 0 and is put back. A
  // pause of 0.05 at dt 0.02 goes 0.03, 0.01, -0.01, so the third update clears it and already
  // moves the ride.
  if (mfPauseTime != -1.0f) {
    mfPauseTime -= dt;
    if (mfPauseTime < 0.0f) {
      mfPaused = 0.0f;
      mfPauseTime = 0.0f;
    }
  }
  if (mfPaused != 0.0f && dt > 0.0f) return;

  // Uses the speed left by the previous update, since Steer sets the new one further down. The end
  // is judged by this sum, with a tolerance of 0.01 track seconds.
  mfTravelled += dt * mfRailSpeed;
  const bool atEnd = mfTravelled >= mfTrackLength - 0.01f;
  if (atEnd) mfTravelled = mfTrackLength;
  // Stops at exactly 0, because Steer and the boost test below compare the timer with 0.
  mfBoostTimer = mfBoostTimer - dt > 0.0f ? mfBoostTimer - dt : 0.0f;
  Component::Update(dt);

  float sx = 0.0f, sy = 0.0f;
  Steer(dt, &sx, &sy);
  if (!mActive) return;  // a fire handler or the boost callback ended the ride
  // Placed after Steer so that it overrides the stick's speed; sideways and vertical steering go
  // on during a boost.
  if (mfBoostTimer != 0.0f) mfRailSpeed = mWork.boostSpeed;
  mfTrackTime = atEnd ? mfTrackLength : mfTrackTime + mfRailSpeed * dt;
  PlaceFrame(dt);
  PlaceObjects(dt, sx, sy);
  // Sent last, since its handler may call TurnOff, which drops the vehicle and cursor that
  // PlaceObjects uses.
  if (atEnd && mSettings.endMsg && mpOwner) mpOwner->SendMsg((int)mSettings.endMsg, 0);
}

void RailShooterComponent::Steer(float dt, float* sx, float* sy) {
  // Without an input the stick values stay 0, the rail speed keeps its last value and the vehicle
  // gets no fire message.
  PlayerInput* input = PlayerMgr::GetPlayerInput(0);
  if (!input) return;
  // The stick comes as a length and an angle: angle 0 gives sx = -m and sy = 0, a quarter turn
  // gives sx = 0 and sy = m.
  const float m = input->GetMoveVel(), a = input->GetMoveAngle();
  *sx = -cosf(a) * m;
  *sy = sinf(a) * m;
  mLocalPlayerPos.x += dt * *sx * mWork.steerSpeed;
  mLocalPlayerPos.y += dt * *sy * mWork.steerSpeed;
  // Forward and back scale separately so that a centred stick gives the base speed. With base 1,
  // minimum 0.5 and maximum 2, sy 0.5 gives 1.5 and sy -0.5 gives 0.75.
  if (*sy > 0.0f) {
    mfRailSpeed = mWork.baseSpeed + *sy * (mWork.maxSpeed - mWork.baseSpeed);
  } else if (*sy < 0.0f) {
    mfRailSpeed = mWork.baseSpeed + *sy * (mWork.baseSpeed - mWork.minSpeed);
  } else {
    mfRailSpeed = mWork.baseSpeed;
  }
  if (mpVehicle) mpVehicle->SendMsg((int)(input->IsUse() ? MSG_FIRE : MSG_NOFIRE), 0);
  // The message's handler may have ended the ride; no boost may then start and no energy be spent.
  if (!mActive) return;
  PersonSim* person = PlayerMgr::GetPersonSim(0);
  // A new boost needs the last one to have run out. Its cost is taken once, at the start, and
  // energy equal to the cost is enough.
  if (mfBoostTimer == 0.0f && input->IsPipeBoosting() && person && person->GetEnergy() >= mWork.boostCost) {
    mfBoostTimer = mWork.boostTime;
    person->SetEnergy(person->GetEnergy() - mWork.boostCost);
    if (mpBoostCB) HostScriptCall().Call(mpBoostCB.Get());
  }
}

void RailShooterComponent::PlaceFrame(float dt) {
  const Mtx_t* world = mpOwner->GetCompMtx();
  V_t d, n;
  PathTrack_Pos(mpTrack, world, mfTrackTime, &mKey, &mRailPos);
  PathTrack_Dir(mpTrack, world, mfTrackTime, &mKey, 1, &d);
  PathTrack_Dir(mpTrack, world, mfTrackTime, &mKey, 3, &n);
  Direction(d, &mTangent);  // a track without a direction there keeps the last one
  // A track without normals (the city's linear tracks) banks from the
  // container's up axis.
  if (!Direction(n, &n) && !Direction(Mtx_Row(world, 1), &n)) n = V_t{0, 1, 0};
  // Taken before mRailMtx is rebuilt below, so this is the up axis of the previous update.
  const V_t lastUp = Mtx_Row(&mRailMtx, 1);

  // Turn towards the track at TURN_RATE. Exactly opposite directions give no
  // axis of their own: turn about the frame's up axis (any normal to forward
  // when that is parallel too).
  Mtx_t turn = kIdentity;
  // A dot product of 0.99 is an angle of about 8 degrees. Within it forward snaps to the track's
  // direction, so the fixed turning step does not swing past it: at dt 0.02 a step is 0.06
  // radians, about 3.4 degrees.
  if (V_Dot(&mForward, &mTangent) < 0.99f) {
    V_t axis;
    V_Cross(&axis, &mTangent, &mForward);
    if (!Direction(axis, &axis)) {
      V_t side;
      V_Cross(&side, &lastUp, &mForward);
      if (V_LengthSq(&side) < kTiny) V_CrossXAxis(&side, &mForward);
      // Gives the part of the up axis that is at right angles to forward, ready to serve as the
      // turning axis.
      V_Cross(&axis, &mForward, &side);
      V_Norm(&axis);
    }
    const A_t a = {axis.x, axis.y, axis.z, -TURN_RATE * dt};
    Mtx_A(&turn, &a);
  } else {
    mForward = mTangent;
  }

  // The frame: a normal along forward leaves the last right axis.
  V_t right, up, fwd;
  // The normal need not be square to forward, so the axes are rebuilt from cross products. Normal
  // (0, 1, 0) and forward (0, 0, 1) give right (1, 0, 0) and up (0, 1, 0).
  V_Cross(&right, &n, &mForward);
  if (!Direction(right, &right)) right = Mtx_Row(&mRailMtx, 0);
  V_Cross(&up, &mForward, &right);
  V_Norm(&up);
  V_Cross(&fwd, &right, &up);
  V_Norm(&fwd);
  Mtx_t frame = kIdentity;
  Mtx_SetRow(&frame, 0, right, 0.0f);
  Mtx_SetRow(&frame, 1, up, 0.0f);
  Mtx_SetRow(&frame, 2, fwd, 0.0f);

  mfRollAngle += mfRollRate * dt;
  Mtx_t bank = kIdentity;
  const A_t b = {fwd.x, fwd.y, fwd.z, -mfRollAngle};
  Mtx_A(&bank, &b);
  PSMTX44Concat(frame.m, bank.m, frame.m);
  // With axes in rows the left factor applies first: the frame is banked about its own forward
  // axis, then the banked frame is turned towards the track.
  PSMTX44Concat(frame.m, turn.m, mRailMtx.m);
  // Keeps the turned direction as the start of the next update's turn, which is how the turn
  // carries on over several frames.
  mForward = Mtx_Row(&mRailMtx, 2);
  Mtx_SetRow(&mRailMtx, 3, mRailPos, 1.0f);
}

void RailShooterComponent::PlaceObjects(float dt, float sx, float sy) {
  const float w = mWork.halfWidth, h = mWork.halfHeight;
  // The clamped value is stored back, so pulling the stick the other way moves the vehicle at
  // once. With a half-width of 5, an offset of 6.2 becomes 5.
  mLocalPlayerPos.x = mLocalPlayerPos.x < -w ? -w : mLocalPlayerPos.x > w ? w : mLocalPlayerPos.x;
  mLocalPlayerPos.y = mLocalPlayerPos.y < -h ? -h : mLocalPlayerPos.y > h ? h : mLocalPlayerPos.y;
  mLocalPlayerPos.z = 0.0f;
  mVehicleMtx = mRailMtx;
  Mtx_SetRow(&mVehicleMtx, 3, InFrame(mRailMtx, mRailPos, mLocalPlayerPos), 1.0f);

  // Only z is rewritten here. The cursor is placed in the vehicle's frame before any lean, so
  // leaning does not swing it.
  mLocalCursorPos.z = mWork.cursorDistance;
  Mtx_t cursor = mVehicleMtx;
  Mtx_SetRow(&cursor, 3, InFrame(mVehicleMtx, Mtx_Row(&mVehicleMtx, 3), mLocalCursorPos), 1.0f);

  if (mpVehicle) {
    if (mSettings.attachPlayer) {
      mpVehicle->SetMtx(&mVehicleMtx);
    } else {
      // The lean follows the stick between -1 and 1 and 1 means 30 degrees (pi / 6), reached from
      // level in half a second. It is multiplied on the left to act about the vehicle's own axes,
      // and mVehicleMtx stays without it.
      SetVehicleAngle(dt, mfPitchLean, sy);
      SetVehicleAngle(dt, mfRollLean, sx);
      Mtx_t lean, local;
      Mtx_Euler(&lean, -kPi * mfPitchLean / 6.0f, 0.0f, -kPi * mfRollLean / 6.0f);
      PSMTX44Concat(lean.m, mVehicleMtx.m, local.m);
      mpVehicle->SetMtx(&local);
    }
  }
  if (mpCursor) mpCursor->SetMtx(&cursor);

  // The camera gets the rail frame, not the vehicle's matrix, so steering moves the vehicle across
  // the view instead of dragging the view along.
  if (BaseCamera* camera = PlayerMgr::GetBaseCamera()) {
    camera->SetPlayerMtx(&mRailMtx);
    if (CamGame* scene = camera->GetCamera()) scene->cam.roll = mfRollAngle;
  }
}

bool RailShooterComponent::IsZephyrType(int type) {
  return type == TYPE || type == Component::ZEPHYR_TYPE || ZephyrObject::IsZephyrType(type);
}

namespace {

// The counts include the object itself: setrailspeed has 2 and reads its value from Arg(1). Pause
// has -1 because its time may be left out.
const ScriptClassRow kRailshooterClassRows[] = {{"getrailspeed", nullptr, 1, RailShooterComponent::DGetRailSpeed},
                                       {"setrailspeed", nullptr, 2, RailShooterComponent::DSetRailSpeed},
                                       {"pause", nullptr, -1, RailShooterComponent::DPause},
                                       {"unpause", nullptr, 1, RailShooterComponent::DUnPause},
                                       {"setboostcb", nullptr, 2, RailShooterComponent::DSetBoostCB}};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kRailshooterClassRowsListed("railshooter", {kRailshooterClassRows});

}  // namespace

VM::VMObject* RailShooterComponent::GetZephyrClass() {
  return ScriptClass_Build(&gRailShooterClass, "railshooter", kRailshooterClassRows);
}

void RailShooterComponent::DestroyZephyrClass() {
  ScriptClass_Release(&gRailShooterClass);
  SetBoostCB(nullptr);
}

void RailShooterComponent::SetBoostCB(VM::VMObject* fn) {
  mpBoostCB.Set(fn);
}

void RailShooterComponent::DGetRailSpeed(int, int retSlot) {
  // Nil is stored first so that a failed lookup still leaves the script a defined result; the
  // other script methods do the same.
  VM::ReturnNil(retSlot);
  auto* c = ScriptClass_This<RailShooterComponent>(TYPE, "RailShooterComponent", "DGetRailSpeed");
  if (c) VM::ReturnNumber(retSlot, c->GetRailSpeed());
}

void RailShooterComponent::DSetRailSpeed(int nArgs, int retSlot) {
  VM::ReturnNil(retSlot);
  auto* c = ScriptClass_This<RailShooterComponent>(TYPE);
  if (!c) return;
  const VM::VarType* speed = ScriptArgs(nArgs, "RailShooterComponent::DSetRailSpeed").Arg(1);
  if (!VM::IsNumber(speed)) {
    VM::Error("*** RailShooterComponent::DSetRailSpeed - ERROR! Value passed in is not a number!\n");
    return;
  }
  // Steer sets the speed afresh whenever there is a player input, so this value counts for the
  // distance added at the start of the next moving update.
  c->SetRailSpeed(VM::GetNumber(speed));
}

void RailShooterComponent::DPause(int nArgs, int retSlot) {
  VM::ReturnNil(retSlot);
  auto* c = ScriptClass_ThisOr<RailShooterComponent>(
      TYPE, "RailShooterComponent::DPause - ERROR! Could not find Zephyr Object!\n");
  if (!c) return;
  // No time (or nil) pauses until unpaused.
  ScriptArgs a(nArgs, "RailShooterComponent::DPause");
  const float time = a.OptNumber(1, -1.0f);
  // An argument that is not accepted leaves the current pause state as it was.
  if (a.Ok()) c->Pause(time);
}

void RailShooterComponent::DUnPause(int, int retSlot) {
  VM::ReturnNil(retSlot);
  auto* c = ScriptClass_ThisOr<RailShooterComponent>(
      TYPE, "RailShooterComponent::DUnPause - ERROR! Could not find Zephyr Object!\n");
  if (c) c->UnPause();
}

void RailShooterComponent::DSetBoostCB(int nArgs, int retSlot) {
  VM::ReturnNil(retSlot);
  // The object is looked up just to check the call; the callback itself is shared by all rail
  // shooters.
  if (!ScriptClass_This<RailShooterComponent>(TYPE)) return;
  const VM::VarType* arg = ScriptArgs(nArgs, "RailShooterComponent::DSetBoostCB").Arg(1);
  VM::VMObject* fn = VM::IsFunction(arg) ? VM::GetFunction(arg) : nullptr;
  // Nil counts as an error too, so the callback set before stays in place.
  if (!fn) {
    VM::Error("*** RailShooterComponent::DSetBoostCB - ERROR! Value passed in is not a function!\n");
    return;
  }
  SetBoostCB(fn);
}
