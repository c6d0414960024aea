// RopeComponent and its factory (see ropecomponent.h).

#include "gameplay/ropecomponent.h"

#include <initializer_list>

#include "components/datacaps.h"
#include "components/havokphysics.h"
#include "core/brixfrustum.h"
#include "core/brixheap.h"
#include "core/brixisect.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gameplay/gameplayutil.h"
#include "gfx/draw.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "host/os.h"

// clang-format off
const ComponentStructDescEntry RopeComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,    0, 0, nullptr, 0},  // isactive
    {0x711ABF10, CSD_INT,    4, 0, nullptr, 0},  // coiled
    {0x8541406C, CSD_INT,    8, 0, nullptr, 0},  // message: on
    {0xF7BE9018, CSD_INT,   12, 0, nullptr, 0},  // message: off
    {0x978520BD, CSD_INT,   16, 0, nullptr, 0},  // segments
    {0x017D9EB2, CSD_FLOAT, 20, 0, nullptr, 0},  // length
    {0x34C64A55, CSD_INT,   24, 0, nullptr, 0},  // start free
    {0xCD87CA01, CSD_INT,   28, 0, nullptr, 0},  // message: free the start
    {0x4979FB26, CSD_INT,   32, 0, nullptr, 0},  // end free
    {0x326181B7, CSD_INT,   36, 0, nullptr, 0}}; // message: free the end
// clang-format on

int RopeComponent::sRaysCast = 0;

namespace {
ComponentFactoryOf<RopeComponent> gRopeCompFact;

constexpr float kGravity = 9.8f;

V_t Add(const V_t& a, const V_t& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V_t Sub(const V_t& a, const V_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V_t Mul(const V_t& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const V_t& a, const V_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// 0.5 (2 P1 + (P2 - P0) u + (2 P0 - 5 P1 + 4 P2 - P3) u^2 + (3 P1 - P0 - 3 P2 + P3) u^3)
V_t CatmullRom(const V_t& p0, const V_t& p1, const V_t& p2, const V_t& p3, float u) {
  // The curve passes through P1 at u = 0 and P2 at u = 1, with P0 and P3 only shaping the bend.
  // For values 0, 1, 2, 3 and u = 0.5 it gives 0.5 * (2 + 1) = 1.5.
  const V_t a = Mul(p1, 2.0f);
  const V_t b = Sub(p2, p0);
  const V_t c = Add(Sub(Mul(p0, 2.0f), Mul(p1, 5.0f)), Sub(Mul(p2, 4.0f), p3));
  const V_t d = Add(Sub(Mul(p1, 3.0f), p0), Sub(p3, Mul(p2, 3.0f)));
  return Mul(Add(Add(a, Mul(b, u)), Add(Mul(c, u * u), Mul(d, u * u * u))), 0.5f);
}

void EmitVertex(const V_t& p, void*) { glVertex3f(p.x, p.y, p.z); }
}  // namespace

// Calling this empty function from another file makes the linker keep this one, and with it the
// static factory object.
void RopeComponentFactoryForceLink() {}

RopeComponent::RopeComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults) {}

RopeComponent::~RopeComponent() { Release(); }

void RopeComponent::Release() {
  Mem_Free(mpMasses);
  mpMasses = nullptr;
  // The other methods take a count of zero to mean there is no rope, so it is cleared along with
  // the pointer.
  mNumMasses = 0;
}

// Lays the masses out from the owner's matrix and the settings. It can run again, since the old
// masses are released first.
void RopeComponent::Init() {
  static const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const Mtx_t* m = mpOwner ? mpOwner->GetCompMtx() : &kIdentity;
  const V_t p = Mtx_Row(m, 3), x = Mtx_Row(m, 0), z = Mtx_Row(m, 2);
  // The far anchor is fixed here in world space and does not follow the owner afterwards, unlike
  // the start.
  mEndPoint = Add(p, Mul(z, mSettings.length));
  mStartFree = (u8)mSettings.startFree;
  mEndFree = (u8)mSettings.endFree;
  mGround = 0;
  // Matches no mass index, so every mass has weight 1 until AddMass is called.
  mHeavyIndex = -1;
  Release();
  // Fewer than one segment or more than the cap: no masses, an inert rope.
  if (!DataCap_CheckCount("RopeComponent", (u32)GetName(), "segments", mSettings.segments, ROPE_MAX_SEGMENTS) ||
      mSettings.segments < 1)
    return;
  // A rope of length 10 with 5 segments gets pieces of 2 and, one more than the segments, 6
  // masses.
  mSegmentLength = mSettings.length / (float)mSettings.segments;
  const u32 n = (u32)mSettings.segments + 1;
  mpMasses = static_cast<RopeMass*>(_Mem_Alloc((u32)((u64)n * sizeof(RopeMass))));
  if (!mpMasses) return;
  mNumMasses = n;
  for (u32 i = 0; i < n; i++) {
    RopeMass& r = mpMasses[i];
    const bool coiled = mSettings.coiled != 0;
    // A coiled rope folds back and forth along the owner's x axis between 0 and one segment
    // length; otherwise the masses are spaced out along z.
    const float along = coiled ? (float)(i % 2) * mSegmentLength : (float)i * mSegmentLength;
    const float spread = coiled ? 0.4f : 0.2f;
    const float jx = spread * Gameplay_RandV();
    const float jy = spread * Gameplay_RandV();
    const float jz = spread * Gameplay_RandV();
    r.pos = Add(Add(p, Mul(coiled ? x : z, along)), V_t{jx, jy, jz});
    // The step velocity is pos minus prev, so equal values start the mass at rest.
    r.prev = r.pos;
  }
  // Sets the curve's control points only; pinned ends keep their scattered places until the first
  // Update.
  UpdateEnds(false);
}

void RopeComponent::Message(int msg) {
  // Zero is ignored, so it can't match a message setting that is 0.
  if (msg == 0) return;
  if ((u32)msg == mSettings.onMsg) {
    HostActed();
    mOn = 1;
    OSReport("RopeComponent: %08x switched on\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    mOn = 0;
    OSReport("RopeComponent: %08x switched off\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  }
  // Separate from the on/off test above, so one message can both switch the rope and free an end.
  if ((u32)msg == mSettings.freeStartMsg) {
    HostActed();
    FreeStart(1);
    OSReport("RopeComponent: %08x lets its start go\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  } else if ((u32)msg == mSettings.freeEndMsg) {
    HostActed();
    FreeEnd(1);
    OSReport("RopeComponent: %08x lets its end go\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  }
}

void RopeComponent::FreeStart(int castRay) { FreeEnd(&mStartFree, 0, castRay); }

void RopeComponent::FreeEnd(int castRay) { FreeEnd(&mEndFree, mNumMasses ? mNumMasses - 1 : 0, castRay); }

// Frees one end and, if asked, looks once for the ground under it. The result is a single plane
// that Update applies to all the masses. An end that is already free returns early, so no second
// ray is cast.
void RopeComponent::FreeEnd(u8* flag, u32 mass, int castRay) {
  if (*flag) return;
  *flag = 1;
  if (!castRay || !mpMasses) return;
  const float reach = RAY_EXTRA + mSettings.length;
  const V_t from = mpMasses[mass].pos;
  const V_t to{from.x, from.y - reach, from.z};
  float fraction = 0.0f;
  V_t normal{0, 1, 0};
  sRaysCast++;
  // On a miss the stored plane and mGround stay as they were.
  if (!HavokPhysics::DoRayCast(&from, &to, RAY_FILTER, &fraction, &normal, nullptr)) return;
  mGroundNormal = normal;
  // Plane distance is the normal dotted with the hit point. From height 5 with reach 10, a
  // fraction of 0.3 hits at height 2, and a straight-up normal gives a distance of 2.
  mGroundDistance = Dot(normal, V_t{from.x, from.y - fraction * reach, from.z});
  mGround = 1;
}

void RopeComponent::AddMass(float mass, float distance) {
  // No weight of 0 or below: its inverse is infinite or pulls the wrong way.
  if (!(mass > 0.0f) || !(mSegmentLength > 0.0f)) return;
  const float d = distance < 0.0f ? 0.0f : (distance > mSettings.length ? mSettings.length : distance);
  // Stored as an inverse, so a heavier mass moves less when a segment is corrected: mass 4 gives
  // 0.25. There is one heavy mass at a time, and a new call replaces it.
  mHeavyWeight = 1.0f / mass;
  mHeavyIndex = (s32)(d / mSegmentLength);
}

void RopeComponent::GetPositionOnRope(V_t* out, float distance) const {
  // Without masses the caller's vector is left untouched.
  if (!mNumMasses) return;
  // The distance is clamped to the rope and read linearly between two masses, not along the drawn
  // curve. With segments of 2, distance 5 lies halfway between masses 2 and 3.
  const float d = distance < 0.0f ? 0.0f : (distance > mSettings.length ? mSettings.length : distance);
  const float f = mSegmentLength > 0.0f ? d / mSegmentLength : 0.0f;
  const u32 i = (u32)f;
  if (i < mNumMasses - 1) {
    const V_t& a = mpMasses[i].pos;
    *out = Add(a, Mul(Sub(mpMasses[i + 1].pos, a), f - (float)i));
  } else {
    *out = mpMasses[mNumMasses - 1].pos;
  }
}

void RopeComponent::Lock() {
  // Counted here and on the owner in step, so each Lock needs its matching Unlock.
  mLockCount++;
  if (mpOwner) mpOwner->Lock();
}

void RopeComponent::Unlock() {
  mLockCount--;
  if (mpOwner) mpOwner->Release();
}

void RopeComponent::Update(float dt) {
  Component::Update(dt);
  if (!mOn || mNumMasses < 2) return;
  for (u32 i = 0; i < mNumMasses; i++) {
    RopeMass& r = mpMasses[i];
    // The same as pos + 0.99 * (pos - prev): the last step is repeated with one percent lost. From
    // 0.9 to 1.0 the next value is 1.099. The loss is per call, whatever dt is.
    V_t n = Sub(Mul(r.pos, 1.99f), Mul(r.prev, 0.99f));
    n.y -= kGravity * dt * dt;
    r.prev = r.pos;
    r.pos = n;
  }
  // One pass from start to end, where each segment sees its first mass as already moved by the one
  // before.
  for (u32 i = 0; i + 1 < mNumMasses; i++) {
    const float wa = (s32)i == mHeavyIndex ? mHeavyWeight : 1.0f;
    const float wb = (s32)(i + 1) == mHeavyIndex ? mHeavyWeight : 1.0f;
    V_t& pa = mpMasses[i].pos;
    V_t& pb = mpMasses[i + 1].pos;
    const V_t d = Sub(pb, pa);
    const float len = V_Length(&d);
    // Coinciding masses give no direction to push along.
    if (!(len > 0.0f)) continue;
    // With length 1, a stretched 1.5 and equal weights, k is -1/6 and each mass moves 0.125
    // inwards. That leaves 1.25, so one pass removes half the error.
    const float k = (mSegmentLength - len) / (len * (wa + wb));
    pa = Sub(pa, Mul(d, 0.5f * wa * k));
    pb = Add(pb, Mul(d, 0.5f * wb * k));
  }
  if (mGround) {
    for (u32 i = 0; i < mNumMasses; i++) {
      // Negative means below the plane, and the mass is pushed back along the normal by that
      // depth. With plane distance 2, a mass at height 1.5 gives -0.5 and goes up to 2.
      const float s = Dot(mGroundNormal, mpMasses[i].pos) - mGroundDistance;
      if (s < 0.0f) mpMasses[i].pos = Sub(mpMasses[i].pos, Mul(mGroundNormal, s));
    }
  }
  // Last, so that pinned ends override whatever the segment and ground steps did to them.
  UpdateEnds(true);
}

void RopeComponent::UpdateEnds(bool movePinned) {
  if (mNumMasses < 2) return;
  static const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const Mtx_t* m = mpOwner ? mpOwner->GetCompMtx() : &kIdentity;
  const V_t z = Mtx_Row(m, 2);
  V_t& first = mpMasses[0].pos;
  V_t& last = mpMasses[mNumMasses - 1].pos;
  if (!mStartFree) {
    // A pinned start follows the owner every update. Its control point lies one segment behind it
    // along z, so the curve leaves along the owner's axis.
    if (movePinned) first = Mtx_Row(m, 3);
    mStartControl = Sub(first, Mul(z, mSegmentLength));
  } else {
    // A free end has no axis to follow, so its neighbour is mirrored through it: end at 0 and
    // neighbour at 1 give -1.
    mStartControl = Sub(Mul(first, 2.0f), mpMasses[1].pos);
  }
  if (!mEndFree) {
    if (movePinned) last = mEndPoint;
    mEndControl = Add(last, Mul(z, mSegmentLength));
  } else {
    mEndControl = Sub(Mul(last, 2.0f), mpMasses[mNumMasses - 2].pos);
  }
}

// Pass 0 draws at once; other passes test visibility and queue the same callback for later.
int RopeComponent::Render(int pass) {
  if (!mOn) return 0;
  if (pass == 0) {
    if (mNumMasses >= 2) HostActed();  // drawn now
    RenderCallBack(this);
    return 1;
  }
  if (!mpOwner) return 0;
  const V_t p = *mpOwner->GetCompPos();
  // Centred between the owner and the far anchor. For length 10 each lies 5 from the centre and
  // the radius is 7.5, leaving 2.5 for sway.
  const Sphere s{Add(p, Mul(Sub(mEndPoint, p), 0.5f)), 0.75f * mSettings.length};
  const int cull = Frustum_x_Sphere(&Meadow_ScreenFrustum, &s);
  if (cull != 1 && cull != 2) return 0;
  HostActed();  // queued to be drawn
  RenderObj_AddCB(RENDER_BIN, 0, RenderCallBack, this, &p);
  return cull;
}

void RopeComponent::RenderCallBack(void* rope) { static_cast<RopeComponent*>(rope)->DrawRibbon(); }

void RopeComponent::DrawRibbon() {
  if (mNumMasses < 2) return;
  glColor3f(0.0f, 0.0f, 0.0f);
  glBegin(GL_TRIANGLE_STRIP);
  RibbonVertices(EmitVertex, nullptr);
  glEnd();
}

void RopeComponent::RibbonVertices(void (*emit)(const V_t& p, void* user), void* user) const {
  if (mNumMasses < 2) return;
  // Crossing the rope's direction with this camera axis gives a sideways vector that keeps the
  // flat ribbon turned to the viewer.
  const V_t view = Mtx_Row(&Meadow_CamToWorldMtx, 2);
  V_t side{0, 0, 0};
  auto pair = [&](const V_t& p) {
    emit(Add(p, Mul(side, HALF_WIDTH)), user);
    emit(Sub(p, Mul(side, HALF_WIDTH)), user);
  };
  V_t p0 = mStartControl;
  for (u32 i = 0; i + 1 < mNumMasses; i++) {
    const V_t& p1 = mpMasses[i].pos;
    const V_t& p2 = mpMasses[i + 1].pos;
    const bool lastSeg = i + 2 >= mNumMasses;
    const V_t& p3 = lastSeg ? mEndControl : mpMasses[i + 2].pos;
    // Both forms point back towards the start, so the side vector doesn't flip at the last
    // segment.
    V_t t = lastSeg ? Sub(p1, p3) : Sub(p0, p2);
    V_NormNew(&t);
    V_Cross(&side, &t, &view);
    V_NormNew(&side);
    pair(p1);
    // Five pairs per segment plus the closing one: 5 segments give 26 pairs, or 52 vertices.
    for (float u : {0.2f, 0.4f, 0.6f, 0.8f}) pair(CatmullRom(p0, p1, p2, p3, u));
    p0 = p1;
  }
  pair(mpMasses[mNumMasses - 1].pos);
}

void* RopeComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  b[0] = mOn;
  b[1] = mStartFree;
  b[2] = mEndFree;
  // Padding that brings the flags to four bytes; with the four floats the block is 20 bytes, the
  // step PersistenceLoad returns.
  b[3] = 0;
  void* q = b + 4;
  q = Persist_PutF32(q, mGroundNormal.x);
  q = Persist_PutF32(q, mGroundNormal.y);
  q = Persist_PutF32(q, mGroundNormal.z);
  return Persist_PutF32(q, mGroundDistance);
}

void* RopeComponent::PersistenceLoad(void* p) {
  u8* b = static_cast<u8*>(p);
  mOn = b[0];
  if (b[1] && b[2]) {
    // Saved with both ends free: nothing left to hold it, so it stays off.
    mOn = 0;
  } else if (b[1] || b[2]) {
    if (b[1]) mStartFree = 1;
    if (b[2]) mEndFree = 1;
    void* q = b + 4;
    q = Persist_GetF32(q, &mGroundNormal.x);
    q = Persist_GetF32(q, &mGroundNormal.y);
    q = Persist_GetF32(q, &mGroundNormal.z);
    Persist_GetF32(q, &mGroundDistance);
  }
  // The full block is skipped whichever branch ran, so the next reader starts in the right place.
  return b + 20;
}

void RopeComponent::PersistenceReset() {
  // Restores the switches from the settings but leaves the masses where they are; only Init lays
  // them out again.
  mOn = mSettings.isActive ? 1 : 0;
  mStartFree = (u8)mSettings.startFree;
  mEndFree = (u8)mSettings.endFree;
  mGround = 0;
}
