// MRAPath: the time-sliced A* search over portals (see ai/mrapath.h).
//
// States, one per budget unit: 0 start (the start sector's open portals
// become the open list), 1 choose the cheapest open node, 2 goal test, 3
// expand one neighbour of the sector across the current crossing, 4 insert
// the candidate, 5 close the current node, 6 failed, 7 write the path, 8
// start and target are one sector. 6, 7 and 8 end the call.
//
// On the way back from the last crossing a node's parent is the first
// closed node that leaves the parent sector into the node's sector; when a
// cheaper candidate took that node out of the closed list, the open node
// that replaced it is taken. Without either the search fails.

#include "ai/mrapath.h"

#include <new>

#include "ai/maparea.h"
#include "core/brixvect.h"

namespace {

// Searches for a route one state at a time, with mCurrent, mCandidate and mCursor carrying the
// work from one Step to the next. Setup picks the first state and Start fills the open list.
// Choose and GoalTest then take a node, Expand and Insert alternate over its neighbours until
// Close retires it, and WritePath follows the parents back into the caller's array. States that
// need a sector look it up again by id, so no sector pointer is held between updates and a sector
// that cannot be found ends the search as failed.
enum : u8 {
  kStart = 0,
  kChoose = 1,
  kGoalTest = 2,
  kExpand = 3,
  kInsert = 4,
  kClose = 5,
  kFailed = 6,
  kWrite = 7,
  kSameSector = 8
};

// Also the bound Choose starts from: a node with f at or above this never beats it.
constexpr float kNoCost = 1000000.0f;

// Height is dropped, so costs compare only x and z.
float Flat(const V_t& a, const V_t& b) {
  V_t d{a.x - b.x, 0.0f, a.z - b.z};
  return V_Length(&d);
}

}  // namespace

// A straight line that meets the portal is split at the meeting point. From (0, 0) to (10, 0) in x
// and z, with ends (4, -1) and (4, 3), s is 0.4 and u 0.25, giving g 4, h 6 and a crossing of
// 16383. A line that misses goes round the end with the shorter total way; a tie takes end 1.
int CalculateCost(const V_t* from, const V_t* to, const MapAreaPortalNew* portal, float* g, float* h) {
  const V_t& e0 = portal->end[0];
  const V_t& e1 = portal->end[1];
  float d = Flat(*to, *from);
  float s, u, crossing;
  if (Segment2D_x_Segment2D(from->x, from->z, to->x, to->z, e0.x, e0.z, e1.x, e1.z, &s, &u)) {
    *g = d * s;
    *h = d - *g;
    crossing = u;
  } else if (Flat(e0, *from) + Flat(e0, *to) < Flat(e1, *from) + Flat(e1, *to)) {
    *g = Flat(e0, *from);
    *h = Flat(e0, *to);
    crossing = 0.0f;
  } else {
    *g = Flat(e1, *from);
    *h = Flat(e1, *to);
    crossing = 1.0f;
  }
  return (int)(crossing * 65535.0f);
}

MRAPath* MRAPath::Create() {
  void* page = MapCellMgr_AllocRequest(sizeof(MRAPath));
  return page ? new (page) MRAPath() : nullptr;
}

void MRAPath::Destroy(MRAPath* path) {
  // A path outliving the manager lies in a pool already freed.
  if (!MapCellMgr_OwnsRequest(path)) return;
  // The page belongs to the pool, so the destructor is called by hand. It has to run before the
  // page is given back, because the base destructor takes the request out of the queue.
  path->~MRAPath();
  MapCellMgr_FreeRequest(path);
}

// Both positions are copied, but path is kept as a pointer and must stay valid until the request
// is done. The node arrays are not cleared; zero counts make their old contents unreachable.
void MRAPath::Setup(AStarPath* path, unsigned char maxDepth, unsigned int startSector, unsigned int targetSector,
                    const V_t* startPos, const V_t* targetPos) {
  Node reset{MAPAREA_NO_SECTOR, MAPAREA_NO_SECTOR, 1, 0, 0, 0, kNoCost, kNoCost, kNoCost};
  mState = kStart;
  mNumOpen = mNumClosed = 0;
  mReached = 0;
  mCursor = 0;
  mResultIndex = -1;
  mFlags = 0;
  mCurrent = mCandidate = reset;
  mpPath = path;
  mMaxDepth = maxDepth > MAX_DEPTH ? MAX_DEPTH : maxDepth;
  mStart = startSector;
  mTarget = targetSector;
  mStartPos = *startPos;
  mTargetPos = *targetPos;
  if (startSector == MAPAREA_NO_SECTOR || targetSector == MAPAREA_NO_SECTOR || !path || mMaxDepth == 0)
    mState = kFailed;
  // Comes after the failure test and overrides it: with equal sectors nothing is written, so a
  // null path or a depth of 0 does no harm.
  if (startSector == targetSector) mState = kSameSector;
}

int MRAPath::GetResult(char* lastIndex) {
  if (!(mFlags & RESULT) || (mFlags & FAILED)) return 0;
  // Only RESULT is cleared. DONE stays set, so a request still in the queue does no further work
  // until Setup is called again.
  mFlags &= (u8)~RESULT;
  if (lastIndex) *lastIndex = (char)mResultIndex;
  return 1;
}

void MRAPath::Update(int budget) {
  if (mFlags & DONE) return;
  for (int i = 0; i < budget; i++) {
    if (!Step()) return;
  }
}

// False ends the current Update call even when budget is left. Entering kFailed from another state
// does not set the flags yet; the step that runs kFailed does.
bool MRAPath::Step() {
  switch (mState) {
    case kStart: Start(); return true;
    case kChoose: Choose(); return true;
    case kGoalTest: GoalTest(); return true;
    case kExpand: Expand(); return true;
    case kInsert: Insert(); return true;
    case kClose: Close(); return true;
    case kWrite: WritePath(); return false;
    case kSameSector: mFlags = DONE | RESULT; return false;
    default: mFlags = DONE | FAILED | RESULT; return false;
  }
}

void MRAPath::Start() {
  const MapAreaData* area;
  const MapAreaSectorNew* start = MapArea_SectorById(mStart, &area);
  if (!start || !MapArea_SectorById(mTarget, nullptr)) {
    mState = kFailed;
    return;
  }
  // The open list's capacity holds here too: portals past it are dropped.
  for (u32 k = 0; k < start->numNeighbours && mNumOpen < OPEN_NODES; k++) {
    u16 index = start->portals.get()[k];
    const MapAreaPortalNew* portal = MapArea_Portal(area, index);
    if (portal->disabled) continue;
    Node& n = maOpen[mNumOpen++];
    // The missing parent marks the first crossing, where WritePath stops walking back. Depth
    // counts from 1, so the modulo in GoalTest cannot be 0 at the start unless mMaxDepth is 1.
    n = Node{mStart, MAPAREA_NO_SECTOR, 1, (u16)k, index, 0, 0, 0, 0};
    n.crossing = (u16)CalculateCost(&mStartPos, &mTargetPos, portal, &n.g, &n.h);
    n.f = n.g + n.h;
  }
  mState = kChoose;
}

void MRAPath::Choose() {
  if (mNumOpen == 0) {
    mState = kFailed;
    return;
  }
  int pick = 0;
  float best = kNoCost;
  for (int i = 0; i < mNumOpen; i++) {
    if (maOpen[i].f < best) {
      best = maOpen[i].f;
      pick = i;
    }
  }
  mCurrent = maOpen[pick];
  // The last node fills the gap, so the open list has no order and the search for the cheapest
  // must scan it whole.
  maOpen[pick] = maOpen[--mNumOpen];
  mState = kGoalTest;
}

void MRAPath::GoalTest() {
  mState = kExpand;
  const MapAreaSectorNew* s = MapArea_SectorById(mCurrent.sector, nullptr);
  if (!s) {
    mState = kFailed;
    return;
  }
  // mMaxDepth is not 0 here, since Setup sends that case to kFailed or kSameSector. Because the
  // search stops at the first multiple, depth never grows past mMaxDepth.
  if (mCurrent.depth % mMaxDepth == 0) {
    mReached = 0;
    mState = kWrite;
  }
  if (MapArea_Across(s, mCurrent.neighbour) == mTarget) {
    mReached = 1;
    mState = kWrite;
  }
}

void MRAPath::Expand() {
  const MapAreaData *area, *nextArea;
  const MapAreaSectorNew* s = MapArea_SectorById(mCurrent.sector, &area);
  const MapAreaPortalNew* crossed = s ? MapArea_Portal(area, mCurrent.portal) : nullptr;
  u32 nextId = MapArea_Across(s, mCurrent.neighbour);
  const MapAreaSectorNew* next = crossed ? MapArea_SectorById(nextId, &nextArea) : nullptr;
  if (!next) {
    mState = kFailed;
    return;
  }
  // mCursor counts through the neighbours of the sector being entered and survives the trips
  // through Insert. It must return to 0 here, or the next node would skip neighbours.
  if (mCursor >= next->numNeighbours) {
    mCursor = 0;
    mState = kClose;
    return;
  }
  V_t edge, point;
  V_SubV(&edge, &crossed->end[1], &crossed->end[0]);
  // Rebuilds the crossing point from its 16-bit fraction, so the next leg is measured from where
  // this portal is crossed and not from its middle.
  V_AddVK(&point, &crossed->end[0], &edge, (float)mCurrent.crossing / 65535.0f);
  u16 index = next->portals.get()[mCursor];
  const MapAreaPortalNew* portal = MapArea_Portal(nextArea, index);
  // Skips closed portals and the record just crossed, which would lead straight back. A skipped
  // neighbour still costs a budget unit, as the state stays kExpand.
  if (!portal->disabled && portal != crossed) {
    float g, h;
    int crossing = CalculateCost(&point, &mTargetPos, portal, &g, &h);
    mCandidate = Node{
        nextId, mCurrent.sector, (u16)(mCurrent.depth + 1), (u16)mCursor, index, (u16)crossing, mCurrent.g + g, h, 0};
    mCandidate.f = mCandidate.g + mCandidate.h;
    mState = kInsert;
  }
  mCursor++;
}

// The direction of travel is not compared: crossing one record from either of two sectors in the
// same cell counts as the same node.
bool MRAPath::SameRecord(const Node& a, const Node& b) const {
  return a.portal == b.portal && (a.sector & MAPCELL_ID_MASK) == (b.sector & MAPCELL_ID_MASK);
}

void MRAPath::Insert() {
  mState = kExpand;
  for (int i = 0; i < mNumClosed; i++) {
    if (!SameRecord(maClosed[i], mCandidate)) continue;
    // An equal cost is dropped too, so a closed node is reopened only for a real gain.
    if (!(mCandidate.f < maClosed[i].f)) return;
    maClosed[i] = maClosed[--mNumClosed];
    break;
  }
  for (int i = 0; i < mNumOpen; i++) {
    if (!SameRecord(maOpen[i], mCandidate)) continue;
    // The cheaper candidate replaces the whole node, parent and depth included, so the way back
    // follows the cheaper route.
    if (mCandidate.f < maOpen[i].f) maOpen[i] = mCandidate;
    return;
  }
  if (mNumOpen < OPEN_NODES) maOpen[mNumOpen++] = mCandidate;
}

// Runs once all neighbours have been tried. With the closed list full, the route as far as
// mCurrent is written as a partial result.
void MRAPath::Close() {
  if (mNumClosed < CLOSED_NODES) {
    maClosed[mNumClosed++] = mCurrent;
    mState = kChoose;
    return;
  }
  mReached = 0;
  mState = kWrite;
}

const MRAPath::Node* MRAPath::FindParent(const Node& node) const {
  auto leadsHere = [&](const Node& n) {
    return n.sector == node.parent && MapArea_Across(MapArea_SectorById(n.sector, nullptr), n.neighbour) == node.sector;
  };
  for (int i = 0; i < mNumClosed; i++) {
    if (leadsHere(maClosed[i])) return &maClosed[i];
  }
  for (int i = 0; i < mNumOpen; i++) {
    if (leadsHere(maOpen[i])) return &maOpen[i];
  }
  return nullptr;
}

// Counts up before writing, so mResultIndex names the last entry; 128 entries end at 127, the most
// a signed byte holds.
void MRAPath::Append(u32 sector, u32 neighbour) {
  mResultIndex++;
  mpPath[mResultIndex] = AStarPath{sector, neighbour};
}

// r limits the entries. With mMaxDepth 4, a target reached at depth 2 gives r 2 and three entries:
// the target and two crossings. At depth 4 the remainder is 0, so r becomes 3 and the four
// crossings fill the array without a target entry.
void MRAPath::WritePath() {
  int r = mCurrent.depth % mMaxDepth;
  if (r == 0) {
    mReached = 0;
    r = mMaxDepth - 1;
  }
  if (mTarget != MAPAREA_NO_SECTOR && mReached) Append(mTarget, TARGET_ENTRY);
  while (mCurrent.parent != MAPAREA_NO_SECTOR && mResultIndex < r - 1) {
    Append(mCurrent.sector, mCurrent.neighbour);
    const Node* parent = FindParent(mCurrent);
    if (!parent || !MapArea_SectorById(parent->sector, nullptr)) {
      // The flags are not set here, so the request is reported as failed only by the next Update.
      mState = kFailed;
      return;
    }
    mCurrent = *parent;
  }
  // r is 0 here only when mMaxDepth is 1.
  if (r != 0) {
    Append(mCurrent.sector, mCurrent.neighbour);
    mFlags = DONE | RESULT;
  } else {
    mFlags = DONE | FAILED | RESULT;
  }
}
