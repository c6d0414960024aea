// PathComponent and its factory (see pathcomponent.h).

#include "gameplay/pathcomponent.h"

#include "core/brixvect.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "gameplay/pathmgr.h"
#include "gameplay/pathtrack.h"
#include "host/os.h"

// Answers position, direction and nearest-point queries on a spline placed in the world by its
// container's matrix. Init picks the track, derives the box and start frame from it, and then
// registers the path through InitPath. Messages and persistence switch the active bit in
// mOwnFlags, which TestPoint checks before it passes the probe on to the track functions. The
// other queries work on a switched-off path too, and need only a track.
const ComponentStructDescEntry PathComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // "isActive"
    {0x750F694A, CSD_INT, 4, 0, nullptr, 0},     // on message
    {0xA3911CA7, CSD_INT, 8, 0, nullptr, 0},     // off message
    {0x8CDE5729, CSD_INT, 12, 0, nullptr, 0},    // "type"
    {0x3EB46E75, CSD_FLOAT, 16, 0, nullptr, 0},  // probe radius
};

namespace {
ComponentFactoryOf<PathComponent> gPathCompFact;
const V_t kZero = {0, 0, 0};

// A zero vector has no direction and stays zero, which avoids a division by zero length.
void NormIfNotZero(V_t* v) {
  if (V_LengthSq(v) > 0.0f) V_Norm(v);
}
}  // namespace

void PathComponentFactoryForceLink() {}

PathComponent::~PathComponent() {
  // A neighbour is cleared only if it still points here, since it may have been linked elsewhere.
  // Its PATH_HAS flag stays set, but GetNextPath or GetPrevPath then returns the null pointer.
  if (mpPrev && mpPrev->mpNext == this) mpPrev->mpNext = nullptr;
  if (mpNext && mpNext->mpPrev == this) mpNext->mpPrev = nullptr;
}

void PathComponent::Init() {
  // The track must be taken before InitPath, which is given mpTrack. An unusable track is stored
  // as null, so the other methods only test for null.
  TakeTrack(PathTrack_Usable(RomInstance_Track(mpOwner ? mpOwner->GetRomInstance() : nullptr)));
  if (mSettings.isActive) mOwnFlags |= PATH_ACTIVE;
  // Host: a kind no probe looks for makes a path nothing finds; said once.
  if (mSettings.type && mSettings.type != PATH_KIND_LEDGE && mSettings.type != PATH_KIND_LADDER && mSettings.type != PATH_KIND_OTHER)
    HostNames_ReportLack("path kind", mSettings.type);
  // This sets PATH_ACTIVE in the base's mFlags as well. Later messages change mOwnFlags alone, so
  // IsOn and the base's IsActive can differ.
  InitPath((int)mSettings.isActive, mpTrack);
}

void PathComponent::HostSetTrack(const AnimTrack* track) { TakeTrack(PathTrack_Usable(track)); }

// A null track leaves the earlier box, normal and side unchanged. A usable one needs an owner,
// whose matrix turns the vectors into world space at the time of this call; they are not updated
// if the container moves later.
void PathComponent::TakeTrack(const AnimTrack* track) {
  mpTrack = track;
  if (mpTrack) {
    PathTrack_Box(mpTrack, PathMgr::GetPathRadius(), &mOwnBox);
    const Mtx_t* m = mpOwner->GetCompMtx();
    unsigned short cursor = 0;
    V_t tangent;
    // The number before the output selects the vector: 1 first derivative, 2 second derivative, 3
    // spline normal. Both samples use the same time, so they share the key cursor.
    PathTrack_Dir(mpTrack, m, 0.01f, &cursor, 3, &mvNormal);
    NormIfNotZero(&mvNormal);
    PathTrack_Dir(mpTrack, m, 0.01f, &cursor, 1, &tangent);
    NormIfNotZero(&tangent);
    // If the normal or the tangent is zero, or they are parallel, the side is zero and stays so.
    V_Cross(&mvSide, &mvNormal, &tangent);
    NormIfNotZero(&mvSide);
  }
}

void PathComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg != mSettings.onMsg && (u32)msg != mSettings.offMsg) return;
  HostActed();  // switched
  if ((u32)msg == mSettings.onMsg) mOwnFlags |= PATH_ACTIVE;
  // Both tests run in turn, so if the on and off messages are the same value the path ends up off.
  if ((u32)msg == mSettings.offMsg) mOwnFlags &= ~PATH_ACTIVE;
  OSReport("PathComponent: %08x switched %s\n", (u32)(mpOwner ? mpOwner->GetName() : 0),
           (mOwnFlags & PATH_ACTIVE) ? "on" : "off");
}

void* PathComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mOwnFlags & PATH_ACTIVE); }

void* PathComponent::PersistenceLoad(void* p) {
  // The saved word is the masked bit, 4 or 0, and loading tests only for nonzero. The link bits in
  // mOwnFlags are preserved.
  u32 on = 0;
  p = Persist_GetU32(p, &on);
  mOwnFlags = on ? (mOwnFlags | PATH_ACTIVE) : (mOwnFlags & ~PATH_ACTIVE);
  return p;
}

void PathComponent::PersistenceReset() {
  mOwnFlags = mSettings.isActive ? (mOwnFlags | PATH_ACTIVE) : (mOwnFlags & ~PATH_ACTIVE);
}

int PathComponent::TestPoint(const V_t* point, float* time, float* distance, float* startTime, float* endTime) {
  // On this early return the four outputs are not written.
  if (!IsOn() || !mpTrack) return 0;
  return PathTrack_TestPoint(mpTrack, mpOwner->GetCompMtx(), &mOwnBox, mSettings.radius, point, time, distance,
                             startTime, endTime);
}

// The hint is passed by value, so the caller's copy does not advance as it does in Calc.
void PathComponent::GetPosVec(float t, V_t* out, u16 keyHint) {
  *out = kZero;
  if (mpTrack) PathTrack_Pos(mpTrack, mpOwner->GetCompMtx(), t, &keyHint, out);
}

// Returns 0 both for a nearest point at time 0 and for no result; FindClosestPoint's return value
// tells them apart.
float PathComponent::GetPosTime(const V_t* position) {
  float time = 0.0f, dist = 0.0f;
  FindClosestPoint(position, &time, &dist);
  return time;
}

int PathComponent::RangeCheck(float t) { return mpTrack ? PathTrack_RangeCheck(mpTrack, t) : 0; }

// Shared by GetPathTangent and the CalcD family. The hint is optional: a null one starts the key
// search from 0, otherwise the cursor is written back for the next query. Without a track the hint
// is left alone.
void PathComponent::Dir(float t, u16* keyHint, int d, V_t* out) {
  *out = kZero;
  if (!mpTrack) return;
  unsigned short cursor = keyHint ? *keyHint : 0;
  PathTrack_Dir(mpTrack, mpOwner->GetCompMtx(), t, &cursor, d, out);
  if (keyHint) *keyHint = cursor;
}

void PathComponent::GetPathTangent(V_t* out, float t, u16* keyHint) {
  Dir(t, keyHint, 1, out);
  NormIfNotZero(out);
}

int PathComponent::FindClosestPoint(const V_t* position, float* time, float* distance) {
  *time = 0.0f;
  *distance = 0.0f;
  return mpTrack ? PathTrack_Closest(mpTrack, mpOwner->GetCompMtx(), position, nullptr, 0, time, distance) : 0;
}

void PathComponent::Calc(float* t, u16* keyHint, V_t* out) {
  *out = kZero;
  if (!mpTrack) return;
  unsigned short cursor = keyHint ? *keyHint : 0;
  PathTrack_Pos(mpTrack, mpOwner->GetCompMtx(), *t, &cursor, out);
  if (keyHint) *keyHint = cursor;
}

void PathComponent::CalcD(float t, u16* keyHint, V_t* out) { Dir(t, keyHint, 1, out); }
void PathComponent::CalcD2(float t, u16* keyHint, V_t* out) { Dir(t, keyHint, 2, out); }
void PathComponent::CalcN(float t, u16* keyHint, V_t* out) { Dir(t, keyHint, 3, out); }

void PathComponent::HostLinkNext(PathComponent* next) {
  // These links are separate from the base's mpNextPath and mpPrevPath. A null next still sets
  // PATH_HAS_NEXT, and GetNextPath then answers null.
  mpNext = next;
  mOwnFlags |= PATH_HAS_NEXT;
  if (next) {
    next->mpPrev = this;
    next->mOwnFlags |= PATH_HAS_PREV;
  }
}
