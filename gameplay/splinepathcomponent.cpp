// SplinePathComponent and its factory (see splinepathcomponent.h).
//
// FindNearestSpline: (1) when this spline is active, the closest point
// within two keys of the hint counts when the point's height above it lies
// in the band (a point past either end of the searched keys has no closest
// point on them and never counts); (2) the time (the found one, else the caller's) picks the
// end: below half of the span the start, else the end; with nothing found
// the time and position become that end key's; (3) the active splines
// connected at that end (or at the other end when that list is empty) are
// searched whole and the smallest height difference in the band wins; (4)
// with no point in the band anywhere, the connected active spline whose
// closest point is nearest wins, else this spline when it is active.

#include "gameplay/splinepathcomponent.h"

#include <cmath>
#include <initializer_list>

#include "components/componentcontainermgr.h"
#include "core/brixvect.h"
#include "core/rominstance.h"
#include "gameplay/pathtrack.h"
#include "gfx/animtrack.h"
#include "gfx/draw.h"
#include "host/os.h"

// Treats the container's animation track as a curve in space and answers questions about its
// positions, nearest points and ends, for itself and for the paths its two lists name. Init looks
// the track up once, and a null mpTrack makes the queries return empty results. ClosestTo and
// EndOf do the measuring for most of the others. Neighbours are found by name on each query, so no
// pointer to them is kept. The active flag, changed by messages and persistence, decides which
// paths FindNearestSpline may return.
const ComponentStructDescEntry SplinePathComponent::aStructDesc[] = {
    {0x28A5A514, CSD_INT, 0, 0, nullptr, 0},    // active at start
    {0x8B630753, CSD_INT, 4, 0, nullptr, 0},    // on message
    {0xD14A8998, CSD_INT, 8, 0, nullptr, 0},    // off message
    {0xAE72A393, CSD_LIST, 12, 0, nullptr, 0},  // start connections
    {0xD2F554E3, CSD_LIST, 16, 0, nullptr, 0},  // end connections
    {0x91C25719, CSD_INT, 20, 0, nullptr, 0},   // start grabbable
    {0x3AD6EE2E, CSD_INT, 24, 0, nullptr, 0},   // end grabbable
};

namespace {

ComponentFactoryOf<SplinePathComponent> gSplinePathCompFact;
const V_t kZero = {0, 0, 0};
constexpr u32 kMaskBits = 16;

// The lower limit belongs to the band and the upper one does not.
bool InBand(float h) { return h >= SplinePathComponent::BAND_BELOW && h < SplinePathComponent::BAND_ABOVE; }

float DistSq(const V_t& a, const V_t& b) {
  V_t d;
  V_SubV(&d, &a, &b);
  return V_LengthSq(&d);
}

const ComponentListHeader* List(const Ptr32<const ComponentListHeader>& l) { return l.get(); }

u32 NameOf(const ComponentContainer* c) { return c ? (u32)c->GetName() : 0; }

}  // namespace

void SplinePathComponentFactoryForceLink() {}

// Gives null for an unknown container and for one without this component, so callers can skip a
// broken connection.
SplinePathComponent* SplinePathComponent::Find(u32 containerId) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer((int)containerId);
  return c ? static_cast<SplinePathComponent*>(c->GetComponentByType(TYPE)) : nullptr;
}

void SplinePathComponent::Init() {
  mFlags = mSettings.isActive ? SPLINEPATH_ACTIVE : 0;
  mpTrack = PathTrack_Usable(RomInstance_Track(mpOwner ? mpOwner->GetRomInstance() : nullptr));
  // Each bit stands for one list entry and is cleared when its name is in both lists. With start
  // A, B and end B, C, the start mask becomes 0xFFFD and the end mask 0xFFFE.
  mStartMask = mEndMask = 0xFFFF;
  const u32 ns = Component_ListCount(mSettings.startList), ne = Component_ListCount(mSettings.endList);
  for (u32 i = 0; i < ns; i++) {
    for (u32 j = 0; j < ne; j++) {
      if (ComponentList_Word(List(mSettings.startList), i) != ComponentList_Word(List(mSettings.endList), j)) continue;
      // The masks have 16 bits, so entries past the sixteenth are not recorded.
      if (i < kMaskBits) mStartMask &= (u16) ~(1u << i);
      if (j < kMaskBits) mEndMask &= (u16) ~(1u << j);
    }
  }
}

void SplinePathComponent::Message(int msg) {
  if (msg == 0) return;
  const u16 was = mFlags;
  if ((u32)msg == mSettings.onMsg) mFlags |= SPLINEPATH_ACTIVE;
  // Comes after the on test, so a message used for both leaves the path off.
  if ((u32)msg == mSettings.offMsg) mFlags &= (u16)~SPLINEPATH_ACTIVE;
  if (mFlags == was) return;
  HostActed();  // switched
  OSReport("SplinePathComponent: %08x switched %s\n", NameOf(mpOwner), IsActive() ? "on" : "off");
}

void* SplinePathComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mFlags); }

void* SplinePathComponent::PersistenceLoad(void* p) {
  u32 w = 0;
  p = Persist_GetU32(p, &w);
  const u16 was = mFlags;
  mFlags = (u16)w;
  if (mFlags != was) OSReport("SplinePathComponent: %08x restored %s\n", NameOf(mpOwner), IsActive() ? "on" : "off");
  return p;
}

void SplinePathComponent::PersistenceReset() {
  // Touches only the active bit; other bits that a load brought in stay.
  mFlags = mSettings.isActive ? (u16)(mFlags | SPLINEPATH_ACTIVE) : (u16)(mFlags & ~SPLINEPATH_ACTIVE);
}

// The hint is passed by value, so the key found by the lookup doesn't reach the caller. Without a
// track the result is the zero vector.
void SplinePathComponent::GetPosVec(float t, V_t* out, u16 keyHint) {
  *out = kZero;
  if (mpTrack) PathTrack_Pos(mpTrack, mpOwner->GetCompMtx(), t, &keyHint, out);
}

// Both searches come through here: a window of 2 looks near the given key, and 0 looks along the
// whole track. The distance in the result is squared.
SplinePathComponent::Closest SplinePathComponent::ClosestTo(const V_t& point, unsigned short key, int window) {
  // Without a track the result is not found and very far away.
  Closest c{0, 0.0f, 1e8f, kZero, key};
  if (!mpTrack) return c;
  const Mtx_t* m = mpOwner->GetCompMtx();
  c.found = PathTrack_Closest(mpTrack, m, &point, &c.key, window, &c.time, &c.dist);
  // A separate cursor, so that looking up the position can't alter the key the search returned.
  unsigned short cursor = c.key;
  PathTrack_Pos(mpTrack, m, c.time, &cursor, &c.pos);
  return c;
}

float SplinePathComponent::GetDistanceToSpline(const V_t& point) {
  Closest c = ClosestTo(point, 0, 0);
  // Only a searched result is squared; the trackless 1e8 is returned as it is.
  return mpTrack ? std::sqrt(c.dist) : c.dist;
}

void SplinePathComponent::GetSplineTangent(V_t* out, float t, u16& key) {
  *out = kZero;
  if (!mpTrack) return;
  f32 v[4] = {0, 0, 0, 0};
  unsigned short cursor = key;
  // Takes the derivative of the track itself. The container's matrix is not applied, so the
  // tangent is in the track's own space.
  AnimTrack_InterpD(mpTrack, &cursor, t, v);
  key = cursor;
  *out = {v[0], v[1], v[2]};
  // Where the curve stands still the derivative is zero, and it is left so because it has no
  // direction.
  if (V_LengthSq(out) > 0.0f) V_Norm(out);
}

float SplinePathComponent::GetSplinePosition(V_t* inout, u16& key) {
  if (!mpTrack) return 0.0f;
  Closest c = ClosestTo(*inout, 0, 0);
  // Falls back to the start of the path when the search finds no point. Only time and position are
  // replaced; the key stays as the search left it, and the direction is discarded.
  if (!c.found) {
    V_t dir;
    EndOf(0, &c.time, &c.pos, &dir);
  }
  key = c.key;
  *inout = c.pos;
  return c.time;
}

// Callers must have checked mpTrack. An e of 0 means the start and anything else the end, and the
// cursor begins at the matching key.
void SplinePathComponent::EndOf(int e, float* time, V_t* pos, V_t* dir) {
  *time = e ? PathTrack_Stop(mpTrack) : PathTrack_Start(mpTrack);
  const Mtx_t* m = mpOwner->GetCompMtx();
  unsigned short cursor = e ? (unsigned short)(AnimTrack_NumKeys(mpTrack) - 1) : 0;
  PathTrack_Pos(mpTrack, m, *time, &cursor, pos);
  PathTrack_Dir(mpTrack, m, *time, &cursor, 1, dir);
  // Turned round at the start so the direction leads out of the path at either end: for a path
  // running along +x, the start gives -x and the end +x.
  if (!e) V_Neg(dir);
  if (V_LengthSq(dir) > 0.0f) V_Norm(dir);
}

// The key is both the hint for this path and the result, and the time is read when this path
// yields no point. Both then refer to the returned path.
SplinePathComponent* SplinePathComponent::FindNearestSpline(const V_t* point, u16& key, float* time, V_t* out) {
  if (!mpTrack) return nullptr;
  SplinePathComponent* best = nullptr;
  Closest win{};
  float bestDiff = 0.0f;
  if (IsActive()) {
    Closest c = ClosestTo(*point, key, 2);
    const float h = point->y - c.pos.y;
    if (c.found && InBand(h)) {
      best = this;
      win = c;
      bestDiff = std::fabs(h);
    }
  }
  const float start = PathTrack_Start(mpTrack), span = PathTrack_Stop(mpTrack) - start;
  const float now = best ? win.time : *time;
  // With a track from 0 to 8, time 3 gives 0.375 and picks the start, while time 4 gives exactly
  // 0.5 and picks the end. A span of zero picks the start without dividing.
  const int e = span > 0.0f && (now - start) / span >= 0.5f ? 1 : 0;
  if (!best) {
    V_t pos, dir;
    // Writes the end's time into the caller's variable now, so it already holds if no neighbour is
    // found either.
    EndOf(e, time, &pos, &dir);
    if (out) *out = pos;
  }
  const ComponentListHeader* list = List(e ? mSettings.endList : mSettings.startList);
  if (!list || ComponentList_Count(list) == 0) list = List(e ? mSettings.startList : mSettings.endList);
  const u32 n = list ? ComponentList_Count(list) : 0;
  for (u32 i = 0; i < n; i++) {
    SplinePathComponent* s = Find(ComponentList_Word(list, i));
    if (!s || !s->IsActive() || !s->mpTrack) continue;
    Closest c = s->ClosestTo(*point, 0, 0);
    const float h = point->y - c.pos.y;
    // The comparison is strict, so on a tie this path, or the earlier list entry, is kept.
    if (c.found && InBand(h) && (!best || std::fabs(h) < bestDiff)) {
      best = s;
      win = c;
      bestDiff = std::fabs(h);
    }
  }
  if (!best) {
    for (u32 i = 0; i < n; i++) {
      SplinePathComponent* s = Find(ComponentList_Word(list, i));
      if (!s || !s->IsActive() || !s->mpTrack) continue;
      Closest c = s->ClosestTo(*point, 0, 0);
      // Squared distances order the same way as plain ones, so no root is needed. Neither the band
      // nor the found flag counts in this pass.
      if (!best || c.dist < win.dist) {
        best = s;
        win = c;
      }
    }
    // Time and position already hold the chosen end, while the key is still the caller's.
    if (!best) return IsActive() ? this : nullptr;  // this spline at the chosen end
  }
  *time = win.time;
  key = win.key;
  if (out) *out = win.pos;
  return best;
}

// No caller in the engine: kept as the class's own, it counts nothing.
void SplinePathComponent::GetLedgePosition(const V_t& point, V_t& outPos, V_t& outDir, float) {
  outPos = outDir = kZero;
  if (!mpTrack) return;
  float t;
  EndOf(0, &t, &outPos, &outDir);
  // A squared limit of 1 means one unit. If the start is not grabbable or is farther away, the end
  // is returned without any test.
  if (mSettings.startGrab && DistSq(point, outPos) <= 1.0f) return;
  EndOf(1, &t, &outPos, &outDir);
}

// Takes the squared radius and tries the start before the end, so the start wins when both are in
// reach. The outputs are written only on success.
bool SplinePathComponent::GrabEnd(const V_t& point, float radius2, V_t& outPos, V_t& outDir) {
  if (!mpTrack) return false;
  const u32 grab[2] = {mSettings.startGrab, mSettings.endGrab};
  for (int e = 0; e < 2; e++) {
    if (!grab[e]) continue;
    float t;
    V_t pos, dir;
    EndOf(e, &t, &pos, &dir);
    if (DistSq(point, pos) <= radius2) {
      outPos = pos;
      outDir = dir;
      return true;
    }
  }
  return false;
}

SplinePathComponent* SplinePathComponent::TestLedgeGrab(const V_t& point, V_t& outPos, V_t& outDir, float radius,
                                                        int skipOwn) {
  const float r2 = radius * radius;
  if (!skipOwn) {
    // A point within 0.15 in height of its closest spot on this path ends the whole test, so the
    // neighbours are not tried either.
    if (mpTrack && std::fabs(point.y - ClosestTo(point, 0, 0).pos.y) < 0.15f) return nullptr;
    if (GrabEnd(point, r2, outPos, outDir)) return this;
  }
  // The first end in reach is returned, not the nearest, with the start list going first. A path
  // named in both lists is merely tested twice.
  for (const ComponentListHeader* list : {List(mSettings.startList), List(mSettings.endList)}) {
    const u32 n = list ? ComponentList_Count(list) : 0;
    for (u32 i = 0; i < n; i++) {
      SplinePathComponent* s = Find(ComponentList_Word(list, i));
      if (s && s->IsActive() && s->GrabEnd(point, r2, outPos, outDir)) return s;
    }
  }
  return nullptr;
}

void SplinePathComponent::PrintConnections(const ComponentListHeader* list) {
  const u32 n = list ? ComponentList_Count(list) : 0;
  for (u32 i = 0; i < n; i++) {
    SplinePathComponent* s = Find(ComponentList_Word(list, i));
    if (!s || !s->mpTrack) continue;
    if (s->IsActive()) {
      glColor4ub(0, 255, 0, 255);
    } else {
      glColor4ub(255, 0, 0, 255);
    }
    glBegin(GL_LINE_STRIP);
    for (int k = 0; k < AnimTrack_NumKeys(s->mpTrack); k++) {
      V_t p;
      // Key k is passed as the hint for its own time, so the lookup begins at the right place.
      // Straight lines join the keys, so any bend between them is not drawn.
      s->GetPosVec(AnimTrack_KeyTime(s->mpTrack, k), &p, (u16)k);
      glVertex3f(p.x, p.y, p.z);
    }
    glEnd();
  }
}
