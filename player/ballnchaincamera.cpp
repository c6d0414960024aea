// BallNChainCamera (see ballnchaincamera.h) and its script class "ballnchain".

#include "player/ballnchaincamera.h"

#include <cmath>
#include <cstddef>

#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "components/componentcontainer.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "components/physicalcomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixmtx.h"
#include "game/gamestate.h"
#include "gameplay/camerapoicomponent.h"
#include "gfx/camera.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "host/physkit.h"
#include "player/descrows.h"
#include "player/playerdescs.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

namespace {

// The value the constructor writes into cam.kind of the scene camera.
constexpr u32 kModeFollow = 6;
// While this button is held the stick steers the camera in StepFree; otherwise the stick has no
// effect on it.
constexpr int kButtonMinus = 0x1000;
constexpr u32 kCameraMaterial = 0x3B1CEE05;  // "camera"
constexpr u32 kCameraAttribute = 0xA35298F3;
constexpr f32 kCastTolerance = 1.19209e-07f;
// Size of the array Collide keeps on its stack for Blockers to fill and Corners to read.
constexpr int kMaxWalls = 8;
// Sweep's write and read must split at this same index: hit 7 is the last in place, hit 8 is
// more[0].
constexpr int kInlineHits = 8;
constexpr f32 kPi = 3.14159265f;

// The point of interest's container name hash, as the log shows it.
u32 PoiName(const CameraPOIComponent* poi) {
  // A null point of interest, or one without a parent, logs as 0.
  const ComponentContainer* owner = poi ? poi->GetParent() : nullptr;
  return (u32)(owner ? owner->GetName() : 0);
}

// clang-format off
const DescRow kRows[] = {
    {DESC_FLOAT, "mindist",             offsetof(BallNChainCamDesc, minDist),             {8.0f},       1.0f,      50.0f,    0.098f},
    {DESC_FLOAT, "desiredYoffset",      offsetof(BallNChainCamDesc, desiredYOffset),      {3.0f},       0.0f,      10.0f,    0.02f},
    {DESC_FLOAT, "lookatYoffset",       offsetof(BallNChainCamDesc, lookAtYOffset),       {1.5f},       0.0f,      10.0f,    0.02f},
    {DESC_ANGLE, "horizrotspeed",       offsetof(BallNChainCamDesc, horizRotSpeed),       {3.14159f},   0.0f,      12.5664f, 0.0251327f},
    {DESC_FLOAT, "vertrotspeed",        offsetof(BallNChainCamDesc, vertRotSpeed),        {0.5f},       0.0f,      10.0f,    0.02f},
    {DESC_FLOAT, "rotationsensitivity", offsetof(BallNChainCamDesc, rotationSensitivity), {0.1f},       0.0f,      1.0f,     0.002f},
    {DESC_FLOAT, "cameraradius",        offsetof(BallNChainCamDesc, cameraRadius),        {0.5f},       0.0f,      3.0f,     0.006f},
    {DESC_ANGLE, "maxvertangle",        offsetof(BallNChainCamDesc, maxVertAngle),        {1.22173f},   0.0f,      1.55334f, 0.00310669f},
    {DESC_ANGLE, "minvertangle",        offsetof(BallNChainCamDesc, minVertAngle),        {-0.436332f}, -1.55334f, 0.0f,     0.00310669f},
    {DESC_FLOAT, "movefactor",          offsetof(BallNChainCamDesc, moveFactor),          {0.1f},       0.0f,      5.0f,     0.01f},
    {DESC_FLOAT, "distspeed",           offsetof(BallNChainCamDesc, distSpeed),           {4.0f},       0.0f,      10.0f,    0.02f},
    {DESC_FLOAT, "transitionspeed",     offsetof(BallNChainCamDesc, transitionSpeed),     {4.0f},       0.0f,      10.0f,    0.02f},
};
// clang-format on
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
DescriptorEntry gFields[kRowCount + 1];

// Holds the built script class between GetZephyrClass, which fills it, and DestroyZephyrClass,
// which releases it.
VM::VMObject* gBallNChainClass = nullptr;

// The constructor and PlaceBehindPlayer dereference the result at once, so it must never be null.
const BallNChainCamDesc* FindDesc() {
  return DescRows_FindOrDefaults<BallNChainCamDesc>(NamedRecordId::BALLNCHAIN_CAMERA, kRows);
}

// ---- Vector helpers ---------------------------------------------------------------

V_t operator+(const V_t& a, const V_t& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V_t operator-(const V_t& a, const V_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V_t operator*(const V_t& a, f32 k) { return {a.x * k, a.y * k, a.z * k}; }
f32 Dot(const V_t& a, const V_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V_t Cross(const V_t& a, const V_t& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
f32 Len(const V_t& a) { return std::sqrt(Dot(a, a)); }
f32 HLen(const V_t& a) { return std::sqrt(a.x * a.x + a.z * a.z); }
// A zero vector stays zero.
V_t Norm(const V_t& a) {
  // The length is tested before dividing; callers such as PitchDir rely on getting zero back
  // rather than NaN.
  const f32 l = Len(a);
  return l > 0.0f ? a * (1.0f / l) : V_t{0, 0, 0};
}
V_t Flat(const V_t& a) { return {a.x, 0.0f, a.z}; }
// Elevation of an offset (0 when it is vertical or zero).
f32 Elevation(const V_t& o) {
  // The offset {0, 1.5, -8} gives atan(1.5 / 8), about 0.185 radians; an offset pointing down
  // gives a negative angle.
  const f32 h = HLen(o);
  return h > 0.0f ? std::atan(o.y / h) : 0.0f;
}
// (0, sin p, 0) + the horizontal direction of o times cos p.
V_t PitchDir(const V_t& o, f32 pitch) { return V_t{0, std::sin(pitch), 0} + Norm(Flat(o)) * std::cos(pitch); }

// Moves cur toward target by at most step; wrap takes the short way round a
// circle. Sets *arrived when the remaining difference was below the step.
f32 Approach(f32 cur, f32 target, f32 step, bool wrap, bool* arrived = nullptr) {
  f32 d = target - cur;
  // From 3.0 to -3.0 the plain difference is -6.0, more than half a circle, so it becomes +0.283
  // and the angle goes on past pi instead of all the way back.
  if (wrap && std::fabs(d) > kPi) d = (d >= 0.0f ? 1.0f : -1.0f) * (std::fabs(d) - 2.0f * kPi);
  // Strictly below: with a difference exactly equal to the step the target is reached now, but
  // arrival is reported on the next call.
  const bool done = std::fabs(d) < step;
  if (arrived) *arrived = done;
  // Adds the difference instead of returning target, so a wrapped angle may end outside -pi..pi.
  // That suits the sine and cosine the yaw is fed to.
  return done ? cur + d : cur + (d >= 0.0f ? step : -step);
}

// Without a game state neither axis counts as inverted.
bool IsYawInverted() { return GameState::pGS && GameState::pGS->isYawInverted(); }
bool IsPitchInverted() { return GameState::pGS && GameState::pGS->isPitchInverted(); }

// ---- Sweep hits -------------------------------------------------------------------

struct Hit {
  // body and key together name one piece of geometry; Corners compares both to pair up the hits of
  // two opposite sweeps.
  hkpWorldObject* body;
  hkpShapeKey key;
  V_t pos, normal;
  PhysicalBaseComponent* comp;  // null: the body belongs to no component
  bool opaque;                  // belongs to a component that stops the camera
};

// A component with no owner, or whose owner has no material properties, is not transparent and so
// stops the camera. Only a non-zero camera attribute lets the camera through.
bool Transparent(const PhysicalBaseComponent* c) {
  ComponentContainer* owner = c->GetParent();
  auto* m =
      owner ? static_cast<MaterialPropertiesComponent*>(owner->GetComponentByType(MaterialPropertiesComponent::TYPE))
            : nullptr;
  return m && m->GetMaterialAttribute((int)kCameraMaterial, (int)kCameraAttribute, 1.0f) != 0;
}

}  // namespace

// Every contact of one sweep, in reported order: eight in place, more only
// when a sweep reports more.
struct BallNChainCamera::Sweep : hkpCdPointCollector {
  void addCdPoint(const hkpCdPoint& p) override {
    Hit h;
    // The contact may be on a child of a compound shape. The world object is found through the
    // root collidable, while the shape key still tells which child was hit.
    const hkpCollidable* root = p.m_cdBodyB ? p.m_cdBodyB->getRootCollidable() : nullptr;
    h.body = root ? hkGetWorldObject(root) : nullptr;
    h.key = p.m_cdBodyB ? p.m_cdBodyB->getShapeKey() : HK_INVALID_SHAPE_KEY;
    h.pos = V_HavokV(p.m_contact.getPosition());
    h.normal = V_HavokV(p.m_contact.getNormal());
    h.comp = h.body ? HavokPhysics::GetObjectComponent(h.body) : nullptr;
    // A body that belongs to no component is not opaque, so the camera passes through it.
    h.opaque = h.comp && !Transparent(h.comp);
    if (n < kInlineHits)
      inl[n] = h;
    else
      more.pushBack(h);
    n++;
  }
  // No bounds check: i must be below n.
  const Hit& operator[](int i) const { return i < kInlineHits ? inl[i] : more[i - kInlineHits]; }
  Hit inl[kInlineHits];
  hkArray<Hit> more;
  int n = 0;
};

// What Blockers keeps of an opaque hit. The values are copied because its Sweep ends with the
// call, while Corners still needs them.
struct BallNChainCamera::Wall {
  hkpWorldObject* body;
  hkpShapeKey key;
  V_t pos, normal;
};

namespace {

// Sweeps the camera's sphere from one point to the other and collects the contacts in out. The
// phantom is moved to the start of each sweep, so its position means nothing between calls.
// Without a phantom, or with one outside a world, out stays empty and the camera moves unhindered.
void Cast(hkpSimpleShapePhantom* phantom, const V_t& from, const V_t& to, hkpCdPointCollector& out) {
  if (!phantom || !phantom->getWorld()) return;
  hkpLinearCastInput input;
  input.m_to = HavokV_V(&to);
  input.m_maxExtraPenetration = kCastTolerance;
  input.m_startPointTolerance = kCastTolerance;
  // The null argument stands for the collector of contacts at the start position, which are not
  // asked for separately.
  phantom->setPositionAndLinearCast(HavokV_V(&from), input, out, nullptr);
}

}  // namespace

// The fields are built from kRows first, since registering needs both the filled table and the
// count that the build returns.
bool BallNChainCamDesc_Register() {
  const int n = DescRows_Build(kRows, kRowCount, gFields);
  return DescMgr::RegisterType((int)BALLNCHAINCAMERA_DESC_TYPE, "ballnchaincamera", nullptr, nullptr,
                               sizeof(BallNChainCamDesc), gFields, n, nullptr);
}

// The order matters: the descriptor must be set before PlaceBehindPlayer reads it, and mEye must
// be placed before the phantom is created there. SetSceneCamera then copies the finished
// placement.
BallNChainCamera::BallNChainCamera() {
  mBlockerCount = mCornerCount = 0;
  for (auto& b : mapCornerBodies) b = nullptr;
  for (auto& d : maCornerDirs) d = V_t{0, 0, 0};
  mFlags = 0;
  mTypeId = TYPE;
  mpBNCDesc = FindDesc();
  const BallNChainCamDesc& d = *mpBNCDesc;
  if (mpCamera) mpCamera->cam.kind = kModeFollow;
  PlaceBehindPlayer();

  // The camera keeps its own reference, so the phantom outlives a world
  // that goes first.
  hkpSphereShape* shape = new hkpSphereShape(d.cameraRadius);
  mpPhantom =
      new hkpSimpleShapePhantom(shape, hkTransform(hkQuaternion::getIdentity(), HavokV_V(&mEye)), PHANTOM_FILTER);
  // The phantom holds its own reference to the shape, so the one from creation is given up;
  // otherwise the sphere would never be freed.
  shape->removeReference();
  // Without a world the phantom still exists but Cast finds nothing.
  if (hkpWorld* w = HavokPhysics::GetWorld()) w->addPhantom(mpPhantom);
  SetSceneCamera();
}

// Behind player 0's person at its facing, at the desc's distance and
// height (the origin, facing +z, without one).
void BallNChainCamera::PlaceBehindPlayer() {
  const BallNChainCamDesc& d = *mpBNCDesc;
  mDistance = d.minDist;
  mLookAtHeight = d.desiredYOffset;
  V_t pos{0, 0, 0}, facing{0, 0, 1};
  // Row 2 of the person's matrix is its facing; mPlayerMtx is read the same way elsewhere, with
  // the position in row 3.
  if (const PersonSim* p = PlayerMgr::GetPersonSim(0)) {
    pos = *p->GetPos();
    facing = Mtx_Row(p->GetMtx(), 2);
  }
  mEye = pos - facing * d.minDist;
  mEye.y += d.desiredYOffset;
  // The shown eye starts on the real one, so the smoothing in Update has no gap to close at the
  // start.
  mShownEye = mEye;
  mLookAt = pos + V_t{0, d.lookAtYOffset, 0};
  // Update takes the change in height from this value, so it must start at the player's own height
  // or the first frame would look like a rise or a fall.
  mLastPlayerHeight = pos.y;
  // With the default rows and a level facing, the eye is 8 behind and 3 - 1.5 = 1.5 above the
  // look-at point, so the rest pitch is about 0.185 radians.
  mRestPitch = mPitch = Elevation(mEye - mLookAt);
  mTransitionLookAt = mLookAt;
  mTransitionEye = mEye;
}

void BallNChainCamera::HostStartAgain() {
  mpBNCDesc = FindDesc();
  // The point of interest and the stick lock survive. Any transition, jump tracking and the
  // arrival mark are dropped, so a turn that is still wanted runs and reports again.
  mFlags &= FLAG_POI | FLAG_NO_STICK;
  mpBlendFrom = nullptr;
  mShakeTime = 0.0f;
  mLocked = 0;
  PlaceBehindPlayer();
  SetSceneCamera();
}

BallNChainCamera::~BallNChainCamera() {
  while (mBlockerCount > 0) Unblock(--mBlockerCount);
  if (mpPhantom) {
    // The world may have gone first, in which case there is nothing to remove the phantom from and
    // only the camera's reference is left to drop.
    if (hkpWorld* w = mpPhantom->getWorld()) w->removePhantom(mpPhantom);
    mpPhantom->removeReference();
    mpPhantom = nullptr;
  }
}

// Tells the owner of entry k that it no longer blocks the view. The entry itself stays, so callers
// must call this before they overwrite or drop it.
void BallNChainCamera::Unblock(int k) {
  if (ComponentContainer* owner = mapBlockerOwners[k].Get()) owner->SendMsg(MSG_UNBLOCKING, 0);
}

// Used where the camera is placed outright; Update builds the world matrix itself, from the
// smoothed eye.
void BallNChainCamera::SetSceneCamera() {
  if (!mpCamera) return;
  mpCamera->cam.lookAt = mLookAt;
  mpCamera->cam.eye = mShownEye;
  CamGame_Mtx(mpCamera, &mpCamera->world);
}

// The place a transition glides to: minDist from the look-at point at the rest pitch, on the side
// where the eye is now. With distance 8 and pitch 0.185 that is about 7.86 out and 1.47 up. It
// depends on mEye and mLookAt, so it moves with the player and is worked out anew each frame.
V_t BallNChainCamera::TransitionTarget() const {
  return mLookAt + PitchDir(mEye - mLookAt, mRestPitch) * mpBNCDesc->minDist;
}

// One frame: move the look-at point, step the eye by transition, point of interest or free follow,
// resolve collisions, ease the shown eye after it, then derive pitch and distance for the next
// frame and write the matrix. mPlayerMtx must already hold the player's current matrix.
void BallNChainCamera::Update(PlayerInput* input, float dt) {
  if (mLocked || dt == 0.0f) return;
  const BallNChainCamDesc& d = *mpBNCDesc;
  const V_t pos = Mtx_Row(&mPlayerMtx, 3);
  const f32 dy = pos.y - mLastPlayerHeight;
  mLastPlayerHeight = pos.y;
  // Arrival is decided afresh each frame by StepPoi; the old bit is kept only so that the log gets
  // one line per turn.
  const u32 wasArrived = mFlags & FLAG_POI_ARRIVED;
  mFlags &= ~FLAG_POI_ARRIVED;

  f32 target = d.lookAtYOffset;
  if (mFlags & FLAG_POI) {
    const PersonSim* p = PlayerMgr::GetPersonSim(0);
    if (p && p->mpDesc) {
      // Looks at the top of the person if that is higher than the usual offset: a proxy length of
      // 1 and a ball radius of 0.4 give 1.8, which beats the default 1.5.
      const f32 top = p->mpDesc->proxyLength + 2.0f * p->GetBallRadius();
      if (top > target) target = top;
    }
  }
  // At the default speed of 4 and 60 frames a second the height changes by at most 0.067 a frame,
  // so gaining or losing a point of interest causes no jump.
  mLookAtHeight = Approach(mLookAtHeight, target, d.distSpeed * dt, false);
  mLookAt = pos + V_t{0, mLookAtHeight, 0};

  // Taken after the look-at point has moved but before the eye has. The eye was left behind by the
  // player's motion, and this changed direction is what makes the camera trail and swing round.
  const V_t o = mEye - mLookAt;
  const V_t prevEye = mEye;
  const f32 eyeY = mEye.y;
  // Bits of what turned the eye this frame: 0x1 stick yaw, 0x2 stick pitch, 0x4 point of interest.
  // Any of them makes Collide pull the eye in instead of sliding it.
  u32 steer = 0;
  V_t goal{0, 0, 0};
  // Must come before the step is chosen, because StepPoi uses the point without a null check. With
  // the flag cleared the same frame falls through to free follow.
  if ((mFlags & FLAG_POI) && !mpPoi.Get()) {
    mFlags &= ~(FLAG_POI | FLAG_POI_ARRIVED);  // its object is gone
    mpPoi.Clear();
  }
  if (mFlags & FLAG_TRANSITION) {
    // The step stops on the target: stepping past it would swing the eye
    // round it for good and the glide would never end.
    goal = TransitionTarget();
    const f32 left = Len(goal - mEye), step = d.transitionSpeed * dt;
    mEye = mEye + Norm(goal - mEye) * (step < left ? step : left);
  } else if (mFlags & FLAG_POI) {
    StepPoi(o, dt);
    steer = 0x4;
    if ((mFlags & FLAG_POI_ARRIVED) && !wasArrived)
      OSReport("BallNChainCamera: turned onto the point of interest %08x\n", PoiName(mpPoi.Get()));
  } else {
    StepFree(input, o, dt, &steer);
  }

  // DoAction arms this with STARTED set. A frame that does not descend clears STARTED, a later
  // descent sets FALLING, and the next frame that does not descend ends the follow. A descent
  // while STARTED is still set is ignored, so the fall counts only after the rise has been seen.
  if (mFlags & FLAG_JUMP_FOLLOW) {
    if (dy >= 0.0f) {
      mFlags &= ~FLAG_JUMP_STARTED;
      if (mFlags & FLAG_JUMP_FALLING) mFlags &= ~(FLAG_JUMP_FOLLOW | FLAG_JUMP_FALLING);
    } else if (!(mFlags & FLAG_JUMP_STARTED)) {
      mFlags |= FLAG_JUMP_FALLING;
    }
  }

  Collide(prevEye, eyeY, steer, dt);

  // The shown eye covers a fraction of its gap each frame: at 1/60 s and a factor of 0.1 that is
  // one sixth. A frame as long as the factor, or a factor of zero, puts it straight on the real
  // eye, which also avoids dividing by zero.
  const f32 t = d.moveFactor > 0.0f && dt < d.moveFactor ? dt / d.moveFactor : 1.0f;
  mShownEye = mShownEye + (mEye - mShownEye) * t;
  ShakeUpdate(&mShownEye, dt);
  if (mpCamera) {
    mpCamera->cam.lookAt = mLookAt;
    mpCamera->cam.eye = mShownEye;
  }

  if (!(mFlags & FLAG_TRANSITION)) {
    const V_t off = mEye - mLookAt;
    mPitch = Elevation(off);
    // Starts from the distance collision left and grows it towards minDist. An eye pulled in to 5
    // may be at 5.067 next frame and needs about 0.75 s to return to 8, so it does not spring out
    // when a wall ends.
    mDistance = std::fmin(Len(off) + d.distSpeed * dt, d.minDist);
  } else {
    const f32 r = Len(mEye - goal);
    // mDistance still holds last frame's remaining distance here. A near transition also ends once
    // that distance stops shrinking; a far one ends only on the target.
    if (r < 0.01f || (!(mFlags & FLAG_FAR_TRANSITION) && !(mDistance > r))) {
      mFlags &= ~FLAG_TRANSITION;
      mDistance = d.minDist;
      mPitch = mRestPitch;
    } else {
      mDistance = r;
    }
    const f32 l = Len(goal - mTransitionEye);
    // The share of the glide already covered: with 10 to go in total and 4 left, k is 0.6. The
    // clamp is needed because the goal moves with the player and r can exceed l.
    f32 k = l == 0.0f ? 1.0f : (l - r) / l;
    k = k < 0.0f ? 0.0f : k > 1.0f ? 1.0f : k;
    // Only this frame's look-at is blended. The next Update rebuilds mLookAt from the player's
    // position, so the blend does not pile up.
    mLookAt = mTransitionLookAt + (mLookAt - mTransitionLookAt) * k;
  }

  // Points from the look-at point to the shown eye, the camera's backward axis; the matrix rows
  // are right, up, back and position.
  const V_t b = Norm(mShownEye - mLookAt);
  const V_t up{0, 1, 0};
  V_t right;
  // Within about 8 degrees of the vertical the cross product with world up becomes too short to
  // trust, so the real eye's offset takes its place.
  if (std::fabs(Dot(b, up)) < 0.99f)
    right = Norm(Cross(up, b));
  else
    right = Norm(Cross((mEye - mLookAt) * -1.0f, b));
  // Derived from the other two axes, so the rows stay at right angles when the camera is pitched.
  const V_t newUp = Norm(Cross(b, right));

  ShakeUpdate(&mShownEye, dt);
  if (mpCamera) {
    const V_t rows[4] = {right, newUp, b, mShownEye};
    for (int r = 0; r < 4; r++) {
      mpCamera->world.m[r][0] = rows[r].x;
      mpCamera->world.m[r][1] = rows[r].y;
      mpCamera->world.m[r][2] = rows[r].z;
      mpCamera->world.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
  }
}

// Turns the eye towards the side of the look-at point away from the point of interest, with the
// player between the two. mpPoi must be live, which Update checks first.
void BallNChainCamera::StepPoi(const V_t& o, f32 dt) {
  const BallNChainCamDesc& d = *mpBNCDesc;
  ComponentContainer* owner = mpPoi.Get()->GetParent();
  const V_t poiPos = owner ? *owner->GetPos() : V_t{0, 0, 0};
  // Directed from the point of interest to the player: for a point at z = 10 with the look-at at
  // the origin, the wanted yaw is atan2(0, -10) = pi, so the eye ends up at negative z looking
  // past the player.
  const V_t v = mLookAt - poiPos;
  bool yawDone, pitchDone;
  const f32 yaw = Approach(std::atan2(o.x, o.z), std::atan2(v.x, v.z), d.horizRotSpeed * dt, true, &yawDone);
  mPitch = Approach(mPitch, std::atan2(v.y, HLen(v)), d.vertRotSpeed * dt, true, &pitchDone);
  const f32 h = HLen(o);
  // PitchDir normalises this, so only the direction counts; an eye exactly above or below the
  // look-at point gives a zero vector and no horizontal offset.
  const V_t turned{std::sin(yaw) * h, 0, std::cos(yaw) * h};
  mEye = mLookAt + PitchDir(turned, mPitch) * mDistance;
  // Both angles must arrive in the same frame. If the player or the point moves on, Update has
  // already cleared the mark and it has to be earned again.
  if (yawDone && pitchDone) mFlags |= FLAG_POI_ARRIVED;
}

// Follows the player at mDistance, turned by the stick or drifting back to the rest pitch. o is a
// copy because stick yaw rotates it before the eye is rebuilt from it.
void BallNChainCamera::StepFree(PlayerInput* input, V_t o, f32 dt, u32* steer) {
  const BallNChainCamDesc& d = *mpBNCDesc;
  f32 targetPitch = mRestPitch;
  if (input && !(mFlags & FLAG_NO_STICK) && input->GetTriggeredButtons(kButtonMinus, PlayerInput::TRIGGER_HELD)) {
    // Squaring the tilt gives finer control near the centre: half tilt counts as 0.25. The
    // sensitivity is compared with the squared value, so at 0.1 a sideways tilt must exceed about
    // 0.32.
    const f32 a = input->stickAngle, m2 = input->stickMagnitude * input->stickMagnitude;
    f32 h = std::cos(a) * m2;
    if (!IsYawInverted()) h = -h;
    if (std::fabs(h) >= d.rotationSensitivity) {
      // At full tilt and the default speed the camera turns pi radians a second, half a circle.
      const f32 yaw = std::atan2(o.x, o.z) + h * dt * d.horizRotSpeed;
      const f32 len = HLen(o);
      o.x = std::sin(yaw) * len;
      o.z = std::cos(yaw) * len;
      *steer |= 0x1;
    }
    f32 v = std::sin(a) * m2;
    if (!IsPitchInverted()) v = -v;
    if (std::fabs(v) >= d.rotationSensitivity) {
      *steer |= 0x2;
      // The tilt picks a pitch between rest and a limit, not a turning speed. With rest at 0.185,
      // v = -0.5 aims for 0.185 + 0.5 * (1.222 - 0.185), about 0.704. On release the target is the
      // rest pitch again.
      targetPitch =
          v > 0.0f ? mRestPitch + v * (d.minVertAngle - mRestPitch) : mRestPitch - v * (d.maxVertAngle - mRestPitch);
    }
  }
  const u32 falling = FLAG_JUMP_FOLLOW | FLAG_JUMP_FALLING;
  // While the player falls and the stick does not steer, the offset keeps its direction and only
  // its length is set, so the camera is not drawn back to the rest pitch in mid-fall.
  if ((mFlags & falling) == falling && !(*steer & 0x3)) {
    mEye = mLookAt + Norm(o) * mDistance;
    return;
  }
  mPitch = Approach(mPitch, targetPitch, d.vertRotSpeed * dt, false);
  mEye = mLookAt + PitchDir(o, mPitch) * mDistance;
}

// Sweeps from one point to the other and puts mEye at the first reported opaque hit that is not on
// a skipped body. Without such a hit mEye is left as it is.
void BallNChainCamera::FirstHitStop(const V_t& from, const V_t& to, hkpWorldObject* const* skip, int nSkip) {
  Sweep s;
  Cast(mpPhantom, from, to, s);
  for (int i = 0; i < s.n; i++) {
    const Hit& h = s[i];
    if (!h.opaque) continue;
    bool skipped = false;
    for (int k = 0; k < nSkip && !skipped; k++) skipped = skip[k] == h.body;
    if (skipped) continue;
    // The sphere's centre goes one radius off the surface: contact z = -5, normal +z and radius
    // 0.5 put the eye at z = -4.5.
    mEye = h.pos + h.normal * mpBNCDesc->cameraRadius;
    return;
  }
}

// A steered eye is stopped at the first obstacle on the line from the look-at point. Otherwise the
// eye slides along whatever it met on the way from its previous place, and is then led round
// corners that hide the player.
void BallNChainCamera::Collide(const V_t& prevEye, f32 eyeY, u32 steer, f32 dt) {
  if (steer) {
    FirstHitStop(mLookAt, mEye, nullptr, 0);
    return;
  }
  const f32 radius = mpBNCDesc->cameraRadius;
  {
    Sweep s;
    Cast(mpPhantom, prevEye, mEye, s);
    for (int i = 0; i < s.n; i++) {
      const Hit& h = s[i];
      if (!h.opaque) continue;
      // Moves the eye along the normal until it is one radius in front of the contact plane. With
      // normal +z, contact z = -5, eye z = -5.2 and radius 0.5 the push is 0.5 + 0.2 = 0.7, to z =
      // -4.5.
      mEye = mEye + h.normal * (radius + Dot(h.pos - mEye, h.normal));
      // The push is kept horizontal in effect: the height goes back to what it was before this
      // frame's step.
      mEye.y = eyeY;
    }
  }
  Wall walls[kMaxWalls];
  const int nWalls = Blockers(walls);
  if (nWalls > 0) Corners(walls, nWalls, prevEye, dt);
}

// Sweeps from the eye to the look-at point. Opaque hits are returned as walls, and each component
// hit is also tracked across frames so its owner hears once when it starts to block and once when
// it stops.
int BallNChainCamera::Blockers(Wall* walls) {
  Sweep s;
  Cast(mpPhantom, mEye, mLookAt, s);
  // Marks the tracked entries met by this sweep; those left unmarked no longer block.
  bool seen[MAX_BLOCKERS + 1] = {};
  int nWalls = 0;
  for (int i = 0; i < s.n; i++) {
    const Hit& h = s[i];
    if (!h.comp) continue;
    if (h.opaque) {
      if (nWalls == kMaxWalls) break;
      walls[nWalls++] = Wall{h.body, h.key, h.pos, h.normal};
    }
    int k = 0;
    while (k < mBlockerCount && !mapBlockers[k].Is(h.comp)) k++;
    // Several contacts on one component share an entry, so its owner gets a single message.
    if (k < mBlockerCount) {
      seen[k] = true;
    } else if (mBlockerCount + 1 < MAX_BLOCKERS + 1) {
      ComponentContainer* owner = h.comp->GetParent();
      mapBlockers[mBlockerCount].Set(h.comp);
      mapBlockerOwners[mBlockerCount].Set(owner);
      seen[mBlockerCount++] = true;
      if (owner) owner->SendMsg(MSG_BLOCKING, 0);
    }
  }
  // Removal fills the gap with the last entry. Going downwards, that entry has already been
  // checked: with three entries and entry 1 unseen, entry 2 moves into its place and need not be
  // looked at again.
  for (int k = mBlockerCount - 1; k >= 0; k--) {
    if (seen[k]) continue;
    Unblock(k);
    mBlockerCount--;
    mapBlockers[k] = mapBlockers[mBlockerCount];
    mapBlockerOwners[k] = mapBlockerOwners[mBlockerCount];
    seen[k] = seen[mBlockerCount];
    mapBlockers[mBlockerCount].Clear();
    mapBlockerOwners[mBlockerCount].Clear();
  }
  return nWalls;
}

// Leads the eye round obstacles between it and the player. The sweep here runs opposite to the one
// in Blockers, so the two meet an obstacle on different faces; where those faces intersect is the
// edge to go round. Each edge becomes a candidate, conflicting ones are dropped, and the eye is
// swung past the rest.
void BallNChainCamera::Corners(const Wall* walls, int nWalls, const V_t& prevEye, f32 dt) {
  struct Candidate {
    V_t point, dir, axis;
    hkpWorldObject* body;
  };
  const f32 radius = mpBNCDesc->cameraRadius;
  Candidate c[MAX_CORNERS];
  int n = 0;
  bool bodySeen[MAX_CORNERS] = {};

  Sweep s;
  Cast(mpPhantom, mLookAt, mEye, s);
  for (int i = 0; i < s.n && n < MAX_CORNERS; i++) {
    const Hit& h = s[i];
    for (int w = 0; w < nWalls && n < MAX_CORNERS; w++) {
      // Only hits on the same shape of the same body can form an edge.
      if (walls[w].body != h.body || walls[w].key != h.key) continue;
      const V_t nC = walls[w].normal, cC = walls[w].pos, nD = h.normal, cD = h.pos;
      // The direction of the edge, since it lies in both faces.
      const V_t a = Norm(Cross(nC, nD));
      Candidate k{cC, nD, a, h.body};
      const V_t gap = cD - cC;
      // Contacts within 0.01 of each other already lie at the edge, so the wall's contact point
      // and this face's normal serve as they are.
      if (Dot(gap, gap) > 0.0001f) {
        // Nearly parallel faces, such as the two sides of a thin wall, have no edge between them.
        // The eye is put one radius in front of the face seen from the player.
        if (std::fabs(Dot(nC, nD)) > 0.99f) {
          mEye = mEye + nD * (radius + Dot(cD - mEye, nD));
          break;
        }
        // u runs in the wall's face and wv in the other face, both at right angles to the edge.
        // That turns finding the edge into a triangle in the plane across it.
        const V_t u = Norm(Cross(a, nC));
        const V_t wv = Norm(Cross(nD, a));
        const V_t m = cD + wv * Dot(wv, cC - cD);
        const V_t e0 = m - cC;
        const V_t e = e0 - a * Dot(e0, a);
        const f32 cu = Dot(u, wv);
        const f32 sine = std::sqrt(std::fmax(0.0f, 1.0f - cu * cu));
        if (sine <= 0.0f) continue;  // no edge to go round
        // The perpendicular from the wall contact to the other face, divided by the sine of the
        // angle between the faces, is the distance to the edge. Take faces x = 1 and z = 1 with
        // contacts (1, 0, 0.2) and (0.4, 0, 1): e has length 0.8, the sine is 1, u is +z, and the
        // point is (1, 0, 1).
        k.point = cC + u * (Len(e) / sine);
        // Points out of the corner midway between both faces, the way the eye has to clear it.
        k.dir = Norm(nD + nC);
      }
      int r = 0;
      while (r < mCornerCount && mapCornerBodies[r] != h.body) r++;
      if (r < mCornerCount) {
        // The direction remembered for a body changes very slowly, by about 0.17 percent of the
        // difference per frame at 60 a second. This steadies the corner when the contacts jitter.
        maCornerDirs[r] = Norm(maCornerDirs[r] + (k.dir - maCornerDirs[r]) * (0.1f * dt));
        k.dir = maCornerDirs[r];
        bodySeen[r] = true;
      } else if (mCornerCount < MAX_CORNERS) {
        mapCornerBodies[mCornerCount] = h.body;
        maCornerDirs[mCornerCount] = k.dir;
        bodySeen[mCornerCount++] = true;
      }
      c[n++] = k;
    }
  }

  // Candidates hidden behind another, or facing one another, go.
  bool dropped[MAX_CORNERS] = {};
  auto dist2 = [&](int i) { return Dot(c[i].point - mLookAt, c[i].point - mLookAt); };
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      if (dropped[i] || dropped[j]) continue;
      // The farther candidate goes if it lies behind the nearer one, measured along the nearer
      // one's outward direction.
      if (dist2(i) < dist2(j)) {
        if (Dot(c[j].point - c[i].point, c[i].dir) < 0.0f) dropped[j] = true;
      } else if (Dot(c[i].point - c[j].point, c[j].dir) < 0.0f) {
        dropped[i] = true;
      }
    }
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      // Directions more than about 139 degrees apart would send the eye opposite ways; the farther
      // corner goes, or the later one at equal distance.
      if (dropped[i] || dropped[j] || Dot(c[i].dir, c[j].dir) >= -0.75f) continue;
      dropped[dist2(i) > dist2(j) ? i : j] = true;
    }
  hkpWorldObject* bodies[MAX_CORNERS];
  int kept = 0;
  for (int i = 0; i < n; i++)
    if (!dropped[i]) c[kept++] = c[i];
  // The sweeps below skip these bodies, or the obstacle being rounded would stop the eye itself.
  for (int i = 0; i < kept; i++) bodies[i] = c[i].body;

  const V_t* vel = PlayerMgr::GetVel(0);
  // A missing velocity counts as standing still.
  const bool standing = !vel || Dot(*vel, *vel) < 1e-05f;
  for (int i = 0; i < kept; i++) {
    const Candidate& k = c[i];
    // One radius plus a small margin beyond the edge, so the sphere clears it.
    const V_t p = k.point + k.dir * (0.01f + radius);
    const V_t pl = p - mLookAt;
    // The direction from the look-at point past the corner, without its part along the edge.
    const V_t q = Norm(pl - k.axis * Dot(pl, k.axis));
    const V_t o = mEye - mLookAt;
    const f32 along = Dot(o, k.axis);
    // Swings the eye round the edge's direction and keeps its distance from the look-at point.
    // With a vertical edge, offset (3, 1, 4) and q = (1, 0, 0), the part across the edge has
    // length 5 and the new offset is (5, 1, 0).
    mEye = mLookAt + q * Len(o - k.axis * along) + k.axis * along;
    FirstHitStop(mLookAt, mEye, bodies, kept);
    if (standing) {
      // With the player at rest the eye may move only up or down and along the line to the look-at
      // point, so it does not creep sideways round a still player.
      const V_t move = mEye - prevEye;
      const V_t toward = Norm(Flat(mLookAt - prevEye));
      mEye = prevEye + V_t{0, move.y, 0} + toward * Dot(move, toward);
    }
  }

  if (mCornerCount == kept) return;
  // Corner bodies not met this frame are forgotten, with the same downward swap as in Blockers.
  for (int r = mCornerCount - 1; r >= 0; r--) {
    if (bodySeen[r]) continue;
    mCornerCount--;
    mapCornerBodies[r] = mapCornerBodies[mCornerCount];
    maCornerDirs[r] = maCornerDirs[mCornerCount];
    bodySeen[r] = bodySeen[mCornerCount];
    mapCornerBodies[mCornerCount] = nullptr;
  }
}

// Starts a glide from another camera's view to this one's framing. Only another ballnchain camera
// or a rail camera is accepted; for other types, or null, nothing changes.
void BallNChainCamera::Blend(const BaseCamera* from) {
  if (!from || (from->mTypeId != TYPE && from->mTypeId != RAIL_TYPE)) return;
  const BallNChainCamDesc& d = *mpBNCDesc;
  mpBlendFrom = from;
  const Mtx_t fm = *from->GetCamToWorldMtx();
  const V_t fromEye = Mtx_Row(&fm, 3);
  mEye = mTransitionEye = mShownEye = fromEye;
  if (mpCamera) mpCamera->world = fm;
  mPitch = Elevation(Mtx_Row(&fm, 2));
  const V_t fromLookAt = *from->GetLookAt();
  // The look-at point below needs the player's matrix before this camera has had an Update of its
  // own.
  mPlayerMtx = from->mPlayerMtx;
  const V_t fwd = Mtx_Row(&mPlayerMtx, 2);
  mLookAt = Mtx_Row(&mPlayerMtx, 3) + V_t{0, d.lookAtYOffset, 0};
  // Starts slightly behind the old eye, by 0.132 at the default transition speed.
  mEye = fromEye - fwd * (0.033f * d.transitionSpeed);
  // During a transition mDistance means the distance left to the target, not to the player.
  // mLookAt and mEye must be set first because TransitionTarget reads both.
  mDistance = Len(TransitionTarget() - mEye);
  mFlags |= FLAG_TRANSITION;
  if (mDistance > d.minDist)
    mFlags |= FLAG_FAR_TRANSITION;
  else
    mFlags &= ~FLAG_FAR_TRANSITION;
  // A rail camera supplies its real look-at point; otherwise the blend starts one unit ahead of
  // the old eye along the player's facing.
  mTransitionLookAt = from->mTypeId == RAIL_TYPE ? fromLookAt : fromEye + fwd;
}

// Puts the eye behind the player at the current distance. With smooth zero the shown eye jumps
// there too; otherwise it jumps only if the camera was on the player's front side, and glides in
// later Updates if not.
void BallNChainCamera::Reset(int smooth) {
  const BallNChainCamDesc& d = *mpBNCDesc;
  const V_t pos = Mtx_Row(&mPlayerMtx, 3), fwd = Mtx_Row(&mPlayerMtx, 2);
  mLookAt = pos + V_t{0, d.lookAtYOffset, 0};
  // Must be taken before mEye moves, as it is the old viewing side that decides between jump and
  // glide.
  const V_t oldDir = Norm(mEye - mLookAt);
  mEye = pos - fwd * mDistance;
  mEye.y += d.desiredYOffset;
  Sweep s;
  Cast(mpPhantom, mLookAt, mEye, s);
  if (s.n > 0 && s[0].opaque) mEye = s[0].pos + s[0].normal * d.cameraRadius;
  const f32 c = Dot(oldDir, fwd);
  // Rounding can push the dot product just past 1, where acos gives NaN, hence the clamp. An eye
  // straight behind gives -1 and an angle of pi, so the shown eye glides.
  if (!smooth || std::acos(c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c) < kPi / 2) mShownEye = mEye;
}

void BallNChainCamera::DoAction(PlayerModes mode) {
  if (mode != 1) return;
  // Clearing FALLING lets a new jump in mid-fall start the sequence over instead of ending at the
  // next frame that rises.
  mFlags = (mFlags | FLAG_JUMP_FOLLOW | FLAG_JUMP_STARTED) & ~FLAG_JUMP_FALLING;
}

CameraPOIComponent* BallNChainCamera::GetPointOfInterest() const { return mpPoi.Get(); }

// Returns non-zero only when this same point was already set and the camera has finished turning
// to it, so a caller can repeat the call to wait for arrival. Null ends the turn.
u32 BallNChainCamera::SetPointOfInterest(CameraPOIComponent* poi) {
  if (!mpPoi.Is(poi)) {
    // Only a change of point drops the arrival; setting the same one again keeps it.
    mFlags &= ~FLAG_POI_ARRIVED;
    if (poi) OSReport("BallNChainCamera: turns towards the point of interest %08x\n", PoiName(poi));
    if (poi) poi->HostActed();  // the camera turns to it
  }
  mpPoi.Set(poi);
  if (poi)
    mFlags |= FLAG_POI;
  else
    mFlags &= ~FLAG_POI;
  return mFlags & FLAG_POI_ARRIVED;
}

void BallNChainCamera::EnableButtonToMove(int enable) {
  if (enable)
    mFlags &= ~FLAG_NO_STICK;
  else
    mFlags |= FLAG_NO_STICK;
}

// Sends no unblocking messages, unlike the destructor. The corner bodies are plain pointers
// compared by address, so they must not be carried into another world.
void BallNChainCamera::ForgetWorld() {
  mBlockerCount = 0;
  mCornerCount = 0;
  for (auto& b : mapCornerBodies) b = nullptr;
}

// Switches framing with a glide. An unknown hash returns false before anything has changed.
bool BallNChainCamera::ChangeDesc(u32 hash) {
  const auto* next = static_cast<const BallNChainCamDesc*>(DescMgr::FindID((int)hash, (int)BALLNCHAINCAMERA_DESC_TYPE));
  if (!next) return false;
  const V_t pos = Mtx_Row(&mPlayerMtx, 3), fwd = Mtx_Row(&mPlayerMtx, 2);
  // Uses the outgoing descriptor's offset, so it must be computed before mpBNCDesc is replaced.
  const V_t oldLookAt = pos + V_t{0, mpBNCDesc->lookAtYOffset, 0};
  mpBNCDesc = next;
  V_t behind = pos - fwd * next->minDist;
  behind.y += next->desiredYOffset;
  // Needed before Blend, whose target is worked out from the rest pitch.
  mRestPitch = Elevation(behind - (pos + V_t{0, next->lookAtYOffset, 0}));
  Blend(this);
  // Set after Blend, which writes its own start for the look-at; here the old framing's point is
  // where the glide begins.
  mTransitionLookAt = oldLookAt;
  // Host: the log shows the framing each descriptor gives.
  OSReport("BallNChainCamera: descriptor %08x, distance %g, rest pitch %.3f at frame %u\n", hash, next->minDist, mRestPitch,
           Host_FrameCount());
  return true;
}

// ---- Script class ---------------------------------------------------------------

namespace {

BallNChainCamera* ThisOr(const char* report) {
  return ScriptClass_ThisOr<BallNChainCamera>((int)BallNChainCamera::TYPE, report);
}

void DChangeDescriptor(int nArgs, int result) {
  static const char kSyntax[] = "*** DChangeDescriptor - Error, syntax is ballnchaincamera:changedesc(<crc>) ***\n";
  // Set first, so each early return below still leaves the script a result.
  VM::ReturnNil(result);
  BallNChainCamera* cam = ThisOr(kSyntax);
  if (!cam) return;
  const VM::VarType* desc = ScriptArgs(nArgs, "BallNChainCamera::DChangeDescriptor").Arg(1);
  // The descriptor's hash travels in the userdata's value; ChangeDesc is tried only once the type
  // is right.
  if (!VM::IsUserdata(desc) || !cam->ChangeDesc(desc->value)) VM::Error("%s", kSyntax);  // the camera keeps its own
}

void DReset(int nArgs, int result) {
  static const char kSyntax[] = "*** DReset - Error, syntax is ballnchaincamera:changedesc(true/false) ***\n";
  VM::ReturnNil(result);
  BallNChainCamera* cam = ThisOr(kSyntax);
  if (!cam) return;
  const VM::VarType* snap = ScriptArgs(nArgs, "BallNChainCamera::DReset").Arg(1);
  if (snap->type != VM::T_BOOLEAN) {
    VM::Error("%s", kSyntax);
    return;
  }
  // True is passed on as smooth, false makes the shown eye jump.
  cam->Reset(VM::GetBool(snap));
}

// Reports the smoothed eye that is shown, not the one collision works with. Without a camera the
// script gets nil.
void GetPos(int result, int axis, const char* missing) {
  BallNChainCamera* cam = ThisOr(missing);
  if (!cam) return VM::ReturnNil(result);
  const V_t& e = cam->mShownEye;
  VM::ReturnNumber(result, axis == 0 ? e.x : axis == 1 ? e.y : e.z);
}

void DGetPosX(int, int r) { GetPos(r, 0, "BallNChainCamera::DGetPosX() - BallNChainCamera is NULL!\n"); }
void DGetPosY(int, int r) { GetPos(r, 1, "BallNChainCamera::DGetPosY() - BallNChainCamera is NULL!\n"); }
void DGetPosZ(int, int r) { GetPos(r, 2, "BallNChainCamera::DGetPosZ() - BallNChainCamera is NULL!\n"); }

void DSetPos(int nArgs, int result) {
  static const char kSyntax[] = "BallNChainCamera::DSetPos() - Syntax error! Syntax is setpos(x, y, z)!\n";
  VM::ReturnNil(result);
  BallNChainCamera* cam = ThisOr(kSyntax);
  if (!cam) return;
  const ScriptArgs a(nArgs, "BallNChainCamera::DSetPos");
  // All three are checked before the camera is touched, so a bad call moves nothing.
  if (!VM::IsNumber(a.Arg(1)) || !VM::IsNumber(a.Arg(2)) || !VM::IsNumber(a.Arg(3))) {
    VM::Error("%s", kSyntax);
    return;
  }
  cam->SetPos(V_t{VM::GetNumber(a.Arg(1)), VM::GetNumber(a.Arg(2)), VM::GetNumber(a.Arg(3))});
}

}  // namespace

bool BallNChainCamera::IsZephyrType(int typeCrc) { return typeCrc == (int)TYPE || ZephyrObject::IsZephyrType(typeCrc); }

namespace {

// The counts include the camera itself: setpos takes x, y and z and has 4, while the getters take
// no arguments and have 1.
const ScriptClassRow kBallnchainClassRows[] = {
    {"changedesc", "ballnchain_changedesc", 2, DChangeDescriptor},
    {"reset", "ballnchain_reset", 2, DReset},
    {"getposx", "ballnchain_getposx", 1, DGetPosX},
    {"getposy", "ballnchain_getposy", 1, DGetPosY},
    {"getposz", "ballnchain_getposz", 1, DGetPosZ},
    {"setpos", "ballnchain_setpos", 4, DSetPos},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kBallnchainClassRowsListed("ballnchain", {kBallnchainClassRows});

}  // namespace

VM::VMObject* BallNChainCamera::GetZephyrClass() {
  return ScriptClass_Build(&gBallNChainClass, "ballnchain", kBallnchainClassRows);
}

void BallNChainCamera::DestroyZephyrClass() { ScriptClass_Release(&gBallNChainClass); }
