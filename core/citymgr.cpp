// The city manager and its facade (see core/citymgr.h).

#include "core/citymgr.h"

#include <cmath>
#include <new>

#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "core/brixqueue.h"
#include "core/celliteratorlist.h"
#include "core/dynarray.h"
#include "core/hashfixed.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/rendermgr.h"
#include "host/os.h"

// Turns the player's position and facing into cells to load, cells to release and objects to draw.
// In state 2 an update picks the current cell, compares its neighbourhood with the previous one
// through two queues, and passes the difference to the iterator list. RenderCell then draws from
// the current cell's view lists and the dynamic table. The facade forwards to one manager and
// answers idle, dead and loaded when it has none. Shutdown is driven by updates too, so they must
// go on after Destroy until isDead().
u8 CityMgr::gvRenderID = 0;

namespace {

CityMgrPub* gpCityMgrPub = nullptr;

constexpr int kPermanentRoom = 128;
constexpr int kDynamicBuckets = 30;
constexpr int kDynamicNodes = 100;

// The array stores pointers, so an element's address is a pointer to a pointer.
RomInstanceStr* PermanentAt(DynArray* a, int i) { return *static_cast<RomInstanceStr**>(DynArray_Element(a, i)); }

// Draws the slot's object once this frame: 1 when it counted as drawn.
int DrawSlot(CityGridInstance* slot) {
  ComponentContainer* c = slot->container;
  if (!c || !(c->GetFlags() & CCF_RENDERING) || slot->renderStamp == CityMgr::gvRenderID) return 0;
  // Stamped before rendering, so a slot met again in another view or in the dynamic table is
  // skipped this frame, whatever Render returned.
  slot->renderStamp = CityMgr::gvRenderID;
  int r = c->Render(1);
  return r == 1 || r == 2;
}

bool PhysicalNeighbour(const CityGridCell* rec, u32 id) {
  // A null record has no neighbours, and entries from numPhysNeighbours on do not count.
  for (u32 i = 0; rec && i < rec->numPhysNeighbours; i++) {
    if (rec->neighbours.get()[i] == id) return true;
  }
  return false;
}

// A cell and its neighbours into the queue, the first physical ones as
// physical.
void QueueCellAndNeighbours(Queue* q, const CityCellRef* ref, const CityGridCell* rec) {
  // An entry that finds the queue full is reported and dropped; the remaining ones are still
  // tried.
  auto put = [q](u32 id, int physical) {
    CityCellRef r;
    CityCellRef_Init(&r, id, physical);
    if (!Queue_Put(q, &r)) OSReport("CityMgr - Error, cell queue full at %08x\n", id);
  };
  put(CityCellRef_GetCellID(ref), CityCellRef_IsPhysical(ref));
  // With 5 neighbours of which 2 are physical, entries 0 and 1 go in as physical and 2 to 4 as
  // not. A null record queues just the cell itself.
  for (u32 i = 0; rec && i < rec->numNeighbours; i++) put(rec->neighbours.get()[i], i < rec->numPhysNeighbours);
}

}  // namespace

CityMgrPub* CityMgrPub_GetCityMgr() { return gpCityMgrPub; }

// ---- CityMgr --------------------------------------------------------------------------

CityMgr::CityMgr(GridDefinition* grid) : mpGrid(grid) {
  if (grid) StreamMgr::InitCityMemory(grid->bins.get(), grid->numBins, grid->fullCount);
  mpLoad = Queue_New(QUEUE_ROOM, sizeof(CityCellRef));
  mpRelease = Queue_New(QUEUE_ROOM, sizeof(CityCellRef));
  mpList = new (std::nothrow) CellIteratorList(grid);
  // Any part that cannot be built is left null, which is what IsValid() tests; the facade then
  // deletes the whole manager.
  if (mpList && !mpList->IsValid()) {
    delete mpList;
    mpList = nullptr;
  }
  mpPermanent = DynArray_New(sizeof(RomInstanceStr*));
  if (mpPermanent && !DynArray_Grow(mpPermanent, kPermanentRoom)) {
    DynArray_Delete(mpPermanent);
    mpPermanent = nullptr;
  }
  mpDynamic = HashFixed_New(kDynamicBuckets, kDynamicNodes);
}

CityMgr::~CityMgr() {
  delete mpList;
  Queue_Delete(mpLoad);
  Queue_Delete(mpRelease);
  // Only units still waiting are in the array, since PlacePermanentObjects takes out those it has
  // handled. The array may be null after a failed construction.
  for (int i = 0; mpPermanent && i < DynArray_NumElements(mpPermanent); i++) PermanentAt(mpPermanent, i)->Delete(0);
  DynArray_Delete(mpPermanent);
  HashFixed_Delete(mpDynamic);
}

void CityMgr::ViewOrder(const V_t* f, u32* order) {
  static const u32 kOrders[8][4] = {{0, 1, 3, 2}, {1, 0, 2, 3}, {0, 3, 1, 2}, {3, 0, 2, 1},
                                    {2, 1, 3, 0}, {1, 2, 0, 3}, {2, 3, 1, 0}, {3, 2, 0, 1}};
  // The row is built from the sign of x (0 or 4), the sign of z (0 or 2) and the larger axis (0 or
  // 1). For example (0.2, 0, 0.9) gives 0 + 0 + 1 = row 1, order 1, 0, 2, 3: the view along +z
  // first, its opposite last. Zero counts as negative, and equal sizes count as z.
  int row = (f->x > 0 ? 0 : 4) + (f->z > 0 ? 0 : 2) + (fabsf(f->x) > fabsf(f->z) ? 0 : 1);
  for (int i = 0; i < 4; i++) order[i] = kOrders[row][i];
}

int CityMgr::ActiveIndexOf(u32 id, CityGridCell** rec) {
  for (u32 i = 0; i < mpList->NumOfActive(); i++) {
    u32 a = 0;
    CityGridCell* r = mpList->GetActiveCell(i, &a);
    if (a == id && r) {
      *rec = r;
      return (int)i;
    }
  }
  return -1;
}

void CityMgr::ValidateCell(const V_t* position) {
  // After a start or a respawn the first active cell is adopted without testing the position, and
  // requests are allowed from then on. The position is tested from the next update.
  if (!mpCurrent) {
    u32 id = 0;
    CityGridCell* rec = mpList->NumOfActive() > 0 ? mpList->GetActiveCell(0, &id) : nullptr;
    if (rec) {
      CityCellRef_Init(&mCurrentRef, id, 1);
      mpCurrent = rec;
      mRequestsAllowed = 1;
    }
    return;
  }
  // The current cell is asked first, so where cells overlap the player stays in the old one until
  // really outside it.
  if (CityGridCell_Contains(mpCurrent, position)) return;
  int found = -1;
  u32 foundId = 0;
  CityGridCell* foundRec = nullptr;
  for (u32 i = 0; i < mpList->NumOfActive(); i++) {
    u32 id = 0;
    CityGridCell* rec = mpList->GetActiveCell(i, &id);
    if (!rec || rec == mpCurrent || !CityGridCell_Contains(rec, position)) continue;
    found = (int)i;
    foundId = id;
    foundRec = rec;
    break;
  }
  // A position outside every active cell keeps the current cell.
  if (found < 0) return;
  if (!PhysicalNeighbour(mpCurrent, foundId)) {
    // Two cells in one move: go first to a cell neighbouring both.
    for (u32 i = 0; i < mpCurrent->numPhysNeighbours; i++) {
      u32 n = mpCurrent->neighbours.get()[i];
      CityGridCell* rec = nullptr;
      // foundRec stays the far cell during the whole loop, so each candidate is judged against the
      // cell the player is really in. The last match wins; without one the far cell itself is
      // entered.
      if (!PhysicalNeighbour(foundRec, n)) continue;
      int index = ActiveIndexOf(n, &rec);
      if (index < 0) continue;
      found = index;
      foundId = n;
    }
    CityGridCell* rec = nullptr;
    if (ActiveIndexOf(foundId, &rec) >= 0) foundRec = rec;
  }
  CityCellRef_Init(&mCurrentRef, foundId, 1);
  mpCurrent = foundRec;
  // ReadReleaseSetup has not run yet for this change, so mPreviousRef still names the cell being
  // left and mBeforePrevious the one before it.
  if (mpList->OnCellChanged(found, mBeforePrevious)) {
    StreamMgr::SetGameCell(foundId, CityCellRef_GetCellID(&mPreviousRef));
  }
}

void CityMgr::ReadReleaseSetup() {
  if (mpCurrent == mpPrevious) return;
  // There is no previous cell on the first pass after SetStartCellID, so that pass only loads.
  if (mpPrevious) QueueCellAndNeighbours(mpRelease, &mPreviousRef, mpPrevious);
  QueueCellAndNeighbours(mpLoad, &mCurrentRef, mpCurrent);
  // Must come before mPreviousRef is overwritten. Going from cell 6 to 7, this becomes 6 and
  // mPreviousRef becomes 7, ready for the next change.
  mBeforePrevious = CityCellRef_GetCellID(&mPreviousRef);
  mpPrevious = mpCurrent;
  mPreviousRef = mCurrentRef;
  // A cell in both queues stays loaded, so the pair is cancelled. Releasing 10, 11, 12 and loading
  // 11, 10, 13 leaves 12 to release and 13 to load. Both loops run from the end so that a deletion
  // does not shift the entries still to visit.
  for (int i = Queue_Count(mpLoad) - 1; i >= 0; i--) {
    CityCellRef* load = static_cast<CityCellRef*>(Queue_PeekEntry(mpLoad, i));
    for (int j = Queue_Count(mpRelease) - 1; j >= 0; j--) {
      CityCellRef* release = static_cast<CityCellRef*>(Queue_PeekEntry(mpRelease, j));
      if (!CityCellRef_Cmp(load, release)) continue;
      // The cell stays but its physical flag changed, so the list gets the new reference. This has
      // to precede the deletions, as load points into the queue.
      if (CityCellRef_IsPhysical(load) != CityCellRef_IsPhysical(release)) mpList->UpdateRef(load);
      Queue_DeleteEntry(mpRelease, j);
      Queue_DeleteEntry(mpLoad, i);
      break;
    }
  }
  mpList->UpdateCellLoadList(1);
}

void CityMgr::HandleQueues() {
  CityCellRef ref;
  // While requests are blocked the new cells simply wait in mpLoad; updating and releasing go on.
  if (!StreamMgr::IsBlockCellRequests()) {
    while (Queue_Get(mpLoad, &ref)) mpList->Add(&ref);
  }
  mpList->Update(15, &mCurrentRef, mRequestsAllowed);
  while (Queue_Get(mpRelease, &ref)) mpList->Remove(&ref);
}

void CityMgr::PlacePermanentObjects() {
  // Runs backwards because entries are removed on the way. A unit that is not ready waits for a
  // later update; a ready one leaves the array even if the grid has no slot for it.
  for (int i = DynArray_NumElements(mpPermanent) - 1; i >= 0; i--) {
    RomInstanceStr* unit = PermanentAt(mpPermanent, i);
    if (!unit->isReady()) continue;
    DynArray_Remove(mpPermanent, i);
    if (CityGridInstance* slot = GridDefinition_FindInstanceIndex(mpGrid, unit->Name())) {
      CityGridInstance_CreateInstanceA(slot);
    }
  }
}

void CityMgr::Update(float, const V_t* position, const V_t* forward) {
  mPrevPos = mPos;
  mPrevFwd = mFwd;
  if (position) mPos = *position;
  if (forward) mFwd = *forward;
  PlacePermanentObjects();
  ViewOrder(&mFwd, mViewOrder);
  mpList->SetViewOrder(4, mViewOrder);
  switch (mState) {
    case 0:
    case 1: mState++; break;
    case 2:
      // While the renderer reports a finish move the current cell is held, but the queues are
      // still served.
      if (!RenderMgr_IsFinishMove()) ValidateCell(&mPos);
      if (mpCurrent) ReadReleaseSetup();
      HandleQueues();
      break;
    case 3:
      HandleQueues();
      // Shutdown waits until the list is idle and no permanent unit is pending. The cells go
      // first, then the containers, then the delayed unit deletions; state 4 repeats that last
      // step until it returns 0.
      if (mpList->isIdle() && DynArray_NumElements(mpPermanent) == 0) {
        mpList->DeleteCellData();
        mpCurrent = mpPrevious = nullptr;  // the records went with the cells
        ComponentContainerMgr::Flush();
        StreamMgr::FlushDelayedDelete();
        ComponentContainerMgr::CheckCityContainersAreDead();
        mState = 4;
      }
      break;
    case 4:
      if (StreamMgr::FlushDelayedDelete() == 0) mState = 5;
      break;
    default: break;
  }
}

void CityMgr::RenderCell() {
  gvRenderID++;
  if (mpCurrent) {
    struct Cursor {
      const u16* list;
      u32 pos;
      bool done;
    } cursors[4];
    for (int i = 0; i < 4; i++) {
      u32 v = mViewOrder[i];
      cursors[i].list = v < mpCurrent->numViews ? CityGridCell_View(mpCurrent, v) : nullptr;
      cursors[i].pos = 0;
      cursors[i].done = cursors[i].list == nullptr;
    }
    int drawn = 0;
    // Takes one entry from each view in turn, so the limit does not favour one long list. It stops
    // once the two views nearest the facing are used up: with lists of 2, 1, 5 and 5 entries it
    // visits 2, 1, 2 and 2.
    for (int c = 0; drawn < MAX_DRAWN && !(cursors[0].done && cursors[1].done); c = (c + 1) % 4) {
      Cursor& k = cursors[c];
      if (k.done) continue;
      if (k.pos >= k.list[0]) {
        k.done = true;
        continue;
      }
      CityGridInstance* slot = GridDefinition_Slot(mpGrid, k.list[1 + k.pos++]);
      if (slot) drawn += DrawSlot(slot);
    }
  }
  // Dynamic objects are drawn on top of MAX_DRAWN; the stamp keeps out those the views already
  // drew.
  HashFixed_Call(
      mpDynamic, [](HashFixed*, u32, void* value, void*) { DrawSlot(static_cast<CityGridInstance*>(value)); }, nullptr);
  StreamMgr::RenderStreamingStatistics();
}

// ---- CityMgrPub ------------------------------------------------------------------------

CityMgrPub::CityMgrPub(GridDefinition* grid) : mpMgr(new (std::nothrow) CityMgr(grid)) {
  if (mpMgr && !mpMgr->IsValid()) {
    delete mpMgr;
    mpMgr = nullptr;
  }
  if (!mpMgr) {
    OSReport("CityMgrPub - Error, could not create the city manager\n");
    return;
  }
  gpCityMgrPub = this;
}

CityMgrPub::~CityMgrPub() {
  delete mpMgr;
  // Deleting a facade that is no longer the current one leaves the current one in place.
  if (gpCityMgrPub == this) gpCityMgrPub = nullptr;
}

void CityMgrPub::Destroy() {
  if (mpMgr) mpMgr->mState = 3;
}

void CityMgrPub::Update(float dt, const V_t* position, const V_t* forward) {
  if (mpMgr) mpMgr->Update(dt, position, forward);
}

void CityMgrPub::RenderCell() {
  if (mpMgr) mpMgr->RenderCell();
}

int CityMgrPub::isIdle() {
  return !mpMgr || (mpMgr->mpList->isIdle() && DynArray_NumElements(mpMgr->mpPermanent) == 0);
}

int CityMgrPub::isDead() { return !mpMgr || mpMgr->mState == 5; }
int CityMgrPub::IsCityLoaded() { return !mpMgr || !mpMgr->mpList->IsObjectsToCreate(); }
const V_t* CityMgrPub::GetCityPos() { return mpMgr ? &mpMgr->mPos : nullptr; }
const V_t* CityMgrPub::GetCityFwd() { return mpMgr ? &mpMgr->mFwd : nullptr; }

void CityMgrPub::SetStartCellID(u32 cell) {
  CityMgr* m = mpMgr;
  if (!m) return;
  m->mpList->OnPlayerSpawn();
  ComponentContainerMgr::Flush();
  StreamMgr::FlushDelayedDelete();
  CityCellRef_Init(&m->mCurrentRef, cell, 1);
  CityCellRef_Init(&m->mPreviousRef, 0, 0);
  m->mBeforePrevious = 0;
  Queue_Flush(m->mpLoad);
  Queue_Flush(m->mpRelease);
  // The start cell is queued alone. Its neighbours follow when ValidateCell adopts an active cell
  // and ReadReleaseSetup sees the change.
  Queue_Put(m->mpLoad, &m->mCurrentRef);
  m->mpCurrent = nullptr;
  m->mpPrevious = nullptr;
  m->mRequestsAllowed = 0;
  StreamMgr::SetGameCell(cell, 0);
}

void CityMgrPub::AddPermanentObjects(u32 n, const u32* ids) {
  if (!mpMgr) return;
  for (u32 i = 0; i < n; i++) {
    RomInstanceStr* unit = RomInstanceStr::Create(ids[i], 0, 0);
    // A unit that cannot be stored is given back at once, as nothing else would remember it.
    if (unit && !DynArray_Add(mpMgr->mpPermanent, &unit)) unit->Delete(0);
  }
}

void CityMgrPub::RemovePermanentObjects(u32 n, const u32* ids) {
  if (!mpMgr) return;
  DynArray* waiting = mpMgr->mpPermanent;
  for (u32 i = 0; i < n; i++) {
    StreamDataEntry* unit = StreamMgr::FindEntry(ids[i], RomInstanceStr::kType);
    if (!unit) continue;
    // Absence from the waiting array is taken to mean the object was counted in, so only then is a
    // count released, and only if the slot still holds one.
    bool placed = true;
    for (int j = 0; j < DynArray_NumElements(waiting); j++) {
      if (PermanentAt(waiting, j) != unit) continue;
      DynArray_Remove(waiting, j);  // never placed: no count to give back
      placed = false;
      break;
    }
    unit->Delete(0);
    CityGridInstance* slot = GridDefinition_FindInstanceIndex(mpMgr->mpGrid, ids[i]);
    if (placed && slot && slot->refs > 0) CityGridInstance_ReleaseInstanceA(slot);
  }
  ComponentContainerMgr::Flush();
}

void CityMgrPub::LockObject(CityGridInstance* slot) {
  // Takes a count like a cell does, so each lock needs its own unlock.
  if (slot) CityGridInstance_CreateInstanceA(slot);
}

void CityMgrPub::UnlockObject(CityGridInstance* slot) {
  if (slot) CityGridInstance_ReleaseInstanceA(slot);
}

void CityMgrPub::DestroyCityInstance(CityGridInstance* slot) {
  if (slot) CityGridInstance_DestroyInstanceA(slot, mpMgr ? mpMgr->mpDynamic : nullptr);
}

void CityMgrPub::SetObjectDynamicState(CityGridInstance* slot, int dynamic) {
  if (!mpMgr || !slot) return;
  if (!dynamic) {
    HashFixed_Remove(mpMgr->mpDynamic, slot->id);
  } else if (!HashFixed_Find(mpMgr->mpDynamic, slot->id)) {
    HashFixed_Insert(mpMgr->mpDynamic, slot->id, slot);
  }
}

void CityMgrPub::SetBadStreamingCB(void (*fn)(int, void*), void* user) {
  if (mpMgr) mpMgr->mpList->SetBadStreamingCB(fn, user);
}

void CityMgrPub::SetIsPlayerInWorldCB(int (*fn)(void*), void* user) {
  if (mpMgr) mpMgr->mpList->SetIsPlayerInWorldCB(fn, user);
}

int CityMgrPub::IsPlayerOutdoor() { return mpMgr ? mpMgr->mpList->IsPlayerOutdoor() : 0; }
