// PathMgr (see pathmgr.h).

#include "gameplay/pathmgr.h"

#include <new>

#include "core/dynarray.h"
#include "gameplay/ledgecomponent.h"
#include "gameplay/pathcomponent.h"
#include "gameplay/pathisectinterface.h"
#include "gameplay/pathtrack.h"
#include "gfx/animtrack.h"
#include "host/os.h"

// Keeps a list of non-owned path pointers and searches it for the path nearest to a point. Paths
// add and remove themselves; the probe filters them by kind, asks each remaining one through
// TestPoint, and keeps the closest hit. All state hangs on the single mpMgr, which the entry
// points that use it check first, so calls before Create or after Destroy do no harm to the list.
PathMgr* PathMgr::mpMgr = nullptr;

namespace {

DynArray* NewPathArray() {
  DynArray* a = DynArray_New((int)sizeof(PathISectInterface*));
  // The caller gets either an array with its initial room reserved or null, never a half-prepared
  // one.
  if (a && !DynArray_Grow(a, PathMgr::INITIAL_PATHS)) {
    DynArray_Delete(a);
    return nullptr;
  }
  return a;
}

PathISectInterface* At(DynArray* a, int i) { return *static_cast<PathISectInterface**>(DynArray_Element(a, i)); }

// Removes the first occurrence; false when the path is not in the array.
bool RemoveFrom(DynArray* a, PathISectInterface* path) {
  for (int i = 0; a && i < DynArray_NumElements(a); i++) {
    if (At(a, i) == path) {
      // Returning right after the removal matters, because it changes the order and count of the
      // elements being walked.
      DynArray_Remove(a, i);
      return true;
    }
  }
  return false;
}

// The ledge probe's callers take its answer as a LedgeComponent and the
// ladder probe's as a PathComponent: a path whose "type" setting names the
// other kind is not theirs.
bool OfKind(PathISectInterface* p, u32 kind) {
  if (kind == PATH_KIND_ANY) return true;
  if (p->GetPathType() != kind) return false;
  if (kind == PATH_KIND_LEDGE) return p->GetType() == LedgeComponent::TYPE;
  if (kind == PATH_KIND_LADDER) return p->GetType() == PathComponent::TYPE;
  return true;
}

// Other values are turned away before the walk, so a path whose type is 0 can be found only with
// PATH_KIND_ANY.
bool KnownKind(u32 kind) {
  return kind == PATH_KIND_LEDGE || kind == PATH_KIND_LADDER || kind == PATH_KIND_OTHER || kind == PATH_KIND_ANY;
}

}  // namespace

bool PathMgr::Create() {
  // A repeated call keeps the existing manager and its registered paths.
  if (mpMgr) return true;
  PathMgr* m = new (std::nothrow) PathMgr;
  if (m) {
    m->mpPaths = NewPathArray();
    m->mpOther = NewPathArray();
  }
  if (!m || !m->mpPaths || !m->mpOther) {
    OSReport("PathMgr::Create - Error, no memory\n");
    if (m) {
      DynArray_Delete(m->mpPaths);
      DynArray_Delete(m->mpOther);
      delete m;
    }
    return false;
  }
  // Published only once both arrays exist, so no other method sees a partly built manager.
  mpMgr = m;
  return true;
}

void PathMgr::Destroy() {
  if (!mpMgr) return;
  DynArray_Delete(mpMgr->mpPaths);
  DynArray_Delete(mpMgr->mpOther);
  delete mpMgr;
  mpMgr = nullptr;
}

void PathMgr::Update(float) {}
void PathMgr::Render() {}

// The fallback equals mfRadius's initial value, so a box built without a manager gets the same
// margin.
float PathMgr::GetPathRadius() { return mpMgr ? mpMgr->mfRadius : 0.02f; }

bool PathMgr::AddPath(PathISectInterface* path, const AnimTrack*, PathISectInterface*, PathISectInterface*) {
  if (!mpMgr || !path) return false;
  // The array stores pointers, so it is given the address of the pointer, not the path itself.
  if (!DynArray_Add(mpMgr->mpPaths, &path)) {
    OSReport("PathMgr::AddPath - Error, no memory for another path\n");
    return false;
  }
  return true;
}

void PathMgr::RemoveInterface(PathISectInterface* path) {
  if (!mpMgr) return;
  if (!RemoveFrom(mpMgr->mpPaths, path)) RemoveFrom(mpMgr->mpOther, path);
}

// TestPoint writes straight into the caller's outputs, so the best hit is kept in locals and
// copied back at the end. With hits at 0.5, 0.3 and 0.3, the second replaces the first and the
// third loses, because the comparison is strict. After a null answer the outputs carry no meaning.
PathISectInterface* PathMgr::ISect(const V_t* point, float* distance, float* time, float* startTime, float* endTime,
                                   u32 kind) {
  if (!KnownKind(kind) || !mpMgr) return nullptr;
  PathISectInterface* kept = nullptr;
  float keptDist = 0.0f, keptTime = 0.0f, keptStart = 0.0f, keptEnd = 0.0f;
  for (int i = 0; i < DynArray_NumElements(mpMgr->mpPaths); i++) {
    PathISectInterface* p = At(mpMgr->mpPaths, i);
    if (!OfKind(p, kind)) continue;
    if (!p->TestPoint(point, time, distance, startTime, endTime)) continue;
    if (!kept || *distance < keptDist) {
      kept = p;
      keptDist = *distance;
      keptTime = *time;
      keptStart = *startTime;
      keptEnd = *endTime;
    }
  }
  if (!kept) return nullptr;
  *distance = keptDist;
  *time = keptTime;
  *startTime = keptStart;
  *endTime = keptEnd;
  return kept;
}

void PathMgr::Calc(const AnimTrack* track, const Mtx_t* m, float t, u16* keyHint, V_t* out) {
  *out = {0, 0, 0};
  if (!PathTrack_Usable(track)) return;
  unsigned short cursor = keyHint ? *keyHint : 0;
  // The derivative keeps its own length; unlike PathComponent::GetPathTangent, nothing here
  // normalises it.
  PathTrack_Dir(track, m, t, &cursor, 1, out);
  if (keyHint) *keyHint = cursor;
}

int PathMgr::HostNumPaths() { return mpMgr ? DynArray_NumElements(mpMgr->mpPaths) : 0; }
// HostNumPaths is 0 without a manager, so the range test also guards the use of mpMgr.
PathISectInterface* PathMgr::HostPath(int i) { return i >= 0 && i < HostNumPaths() ? At(mpMgr->mpPaths, i) : nullptr; }
