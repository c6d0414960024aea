// RailCameraComponent (see railcameracomponent.h).

#include "player/railcameracomponent.h"

#include "core/brixmtx.h"
#include "core/rominstance.h"
#include "gfx/animtrack.h"

// Queries search the rail for the point nearest a world position and store its time as the target,
// while Update moves the current time toward that target. Positions are read at the current time,
// so an answer lags behind the query point until enough frames have passed. Searching and
// interpolating happen in the owner's local space, with the owner's matrix converting points in
// and out. The two times leave UNPLACED together, which lets the first placement jump straight to
// its spot.
const ComponentStructDescEntry RailCameraComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // on at start
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},     // on message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},     // off message
    {0x20349034, CSD_FLOAT, 12, 0, nullptr, 0},  // read by nothing here
    {0x8619D141, CSD_FLOAT, 16, 0, nullptr, 0},  // read by nothing here
    {0x5C6BB259, CSD_FLOAT, 20, 0, nullptr, 0},  // "movespeed"
    {0x69230A24, CSD_FLOAT, 24, 0, nullptr, 0},  // read by nothing here
};

namespace {
class RailCameraComponentFactory : public ComponentFactoryOf<RailCameraComponent> {};
RailCameraComponentFactory gFactory;
}  // namespace

void RailCameraComponentFactoryForceLink() {}

void RailCameraComponent::Init() {
  mCursor = 0;
  ResetTimes();
  const RomInstance* inst = mpOwner ? mpOwner->GetRomInstance() : nullptr;
  SetTrack(RomInstance_Track(inst));
}

void RailCameraComponent::SetTrack(const AnimTrack* track) {
  // An empty track is stored as null, so GetLength can read key NumKeys - 1 without testing for a
  // count of zero.
  mpRail = track && AnimTrack_NumKeys(track) > 0 ? track : nullptr;
}

void RailCameraComponent::TurnOn() {
  mCursor = 0;
  ResetTimes();
  mOn = 1;
}

void RailCameraComponent::Message(int msg) {
  // When both settings hold the same id this branch wins, and the message never switches the rail
  // off.
  if (msg == mSettings.onMessage) {
    HostActed();
    TurnOn();
  } else if (msg == mSettings.offMessage) {
    HostActed();
    TurnOff();
  }
}

void RailCameraComponent::Update(float dt) {
  Component::Update(dt);
  // Also covers an unplaced rail, where both times are -1 and nothing may be stepped.
  if (mCurrentTime == mClosestTime) return;
  const f32 step = mSettings.moveSpeed * dt;
  if (mCurrentTime < mClosestTime) {
    // With moveSpeed 30 and dt 0.1 the step is 3: from 10 toward 12 the sum 13 is past the target,
    // so the time lands exactly on 12 and the equality test above holds next frame.
    mCurrentTime = mCurrentTime + step < mClosestTime ? mCurrentTime + step : mClosestTime;
  } else {
    mCurrentTime = mCurrentTime - step > mClosestTime ? mCurrentTime - step : mClosestTime;
  }
}

f32 RailCameraComponent::GetLength() const {
  if (!mpRail) return 0.0f;
  // A single key gives 0, which GetClosestTime must test before it divides.
  return AnimTrack_KeyTime(mpRail, AnimTrack_NumKeys(mpRail) - 1) - AnimTrack_KeyTime(mpRail, 0);
}

bool RailCameraComponent::FindClosestPoint(const V_t* p, f32* time, f32* dist) {
  if (!mpRail || !mpOwner) return false;
  Mtx_t inv;
  Mtx_FastInverse(&inv, mpOwner->GetCompMtx());
  V_t local;
  Mtx_MulV(&inv, p, &local);
  return AnimTrack_FindClosest(mpRail, &local, nullptr, 0, time, dist) != 0;
}

void RailCameraComponent::CalcPosition(f32* time, unsigned short* cursor, V_t* out) {
  if (!mpRail || !mpOwner) return;
  f32 v[4] = {0, 0, 0, 0};
  AnimTrack_Interp(mpRail, cursor, time, v);
  const V_t local = {v[0], v[1], v[2]};
  Mtx_MulV(mpOwner->GetCompMtx(), &local, out);
}

void RailCameraComponent::Search(const V_t* p) {
  // A point beyond an end still gets that end's time (the search writes it
  // while answering "outside"); only a track type without a search leaves
  // the time alone.
  f32 time = UNPLACED, dist = -1.0f;
  FindClosestPoint(p, &time, &dist);
  // A squared distance cannot be negative, so a dist still at -1 means the search wrote nothing
  // and the old target stays.
  if (dist >= 0.0f) mClosestTime = time;
  if (mCurrentTime == UNPLACED) mCurrentTime = mClosestTime;
}

void RailCameraComponent::GetClosestPosition(V_t* out, const V_t* p) {
  if (!mpRail) return;
  Search(p);
  if (mCurrentTime == UNPLACED) return;  // p beyond the ends before any placement
  // CalcPosition may wrap or clamp the time it is given, so it gets a copy and the smoothed time
  // stays unchanged.
  f32 t = mCurrentTime;
  CalcPosition(&t, &mCursor, out);
}

f32 RailCameraComponent::GetClosestTime(const V_t* p) {
  if (!mpRail) return 0.0f;
  Search(p);
  const f32 span = GetLength();
  if (span == 0.0f || mCurrentTime == UNPLACED) return 0.0f;
  return mCurrentTime / span;
}

void RailCameraComponent::GetPositionAtTime(V_t* out, f32 t) {
  if (!mpRail) return;
  if (mCurrentTime == UNPLACED) mCurrentTime = mClosestTime = t;
  const f32 span = GetLength();
  f32 time = span == 0.0f ? AnimTrack_KeyTime(mpRail, 0) : t * span;
  CalcPosition(&time, &mCursor, out);
}

void RailCameraComponent::PersistenceReset() {
  if (mSettings.startsOn) {
    TurnOn();
  } else {
    mOn = 0;
  }
}

void* RailCameraComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  if (on) {
    // The times are not in the saved image, so a rail restored as on starts unplaced.
    TurnOn();
  } else {
    mOn = 0;
  }
  return p;
}

void* RailCameraComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (u32)mOn); }
