// CellIteratorList (see core/celliteratorlist.h).

#include "core/celliteratorlist.h"

#include <climits>

#include "core/brixqueue.h"
#include "core/dynarray.h"
#include "core/hashfixed.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "host/os.h"

// Moves cells through pending, active and released lists while a hash table keyed by cell id holds
// the unit of each. Add puts a unit in pending; Update turns it into an active iterator once its
// record is there, then tears down, requests and creates in that order, leaving early when a
// budget or the read queue runs out. OnCellChanged queues the player's cell changes and clears the
// stage flags that make Update go through those steps again. The cursors and flags persist between
// calls, so an interrupted step resumes on a later frame.
int CellIteratorList::m_gnNotCreatedCells = 0;

namespace {

// Used for catching up, and deliberately above both caps below: a cell record can slow the work
// down but cannot raise it to this rate.
constexpr int kCatchUpBudget = 50;
constexpr int kMaxCreateBudget = 15;
constexpr int kMaxDestroyBudget = 20;

// A record's per-frame count, capped; at least one a frame, so that a cell
// whose byte is 0 still gets its objects made and torn down.
int PerFrame(u8 count, int cap) { return count < 1 ? 1 : (count < cap ? count : cap); }

// The queue stores iterator pointers, so an entry's address is a pointer to a pointer. The index
// must be below Queue_Count.
CityGridCellIterator* QueueAt(Queue* q, int i) { return *static_cast<CityGridCellIterator**>(Queue_PeekEntry(q, i)); }

CityGridCellIterator* ReleasedAt(DynArray* a, int i) {
  return *static_cast<CityGridCellIterator**>(DynArray_Element(a, i));
}

bool IsNeighbour(const CityGridCell* rec, u32 id) {
  for (u32 i = 0; rec && i < rec->numNeighbours; i++) {
    if (rec->neighbours.get()[i] == id) return true;
  }
  return false;
}

}  // namespace

CellIteratorList::CellIteratorList(GridDefinition* grid) : mpGrid(grid) {
  mpReleased = DynArray_New(sizeof(CityGridCellIterator*));
  mpTable = HashFixed_New(30, MAX_CELLS);
  mpQueue = Queue_New(MAX_CHANGES, sizeof(CityGridCellIterator*));
  m_gnNotCreatedCells = 0;
}

CellIteratorList::~CellIteratorList() {
  // DeleteCellData uses the queue, the released array and the table, so it runs only when all
  // three were made.
  if (IsValid()) DeleteCellData();
  DynArray_Delete(mpReleased);
  HashFixed_Delete(mpTable);
  Queue_Delete(mpQueue);
}

int CellIteratorList::NumReleased() const { return DynArray_NumElements(mpReleased); }
int CellIteratorList::NumQueued() const { return Queue_Count(mpQueue); }

int CellIteratorList::FindActive(u32 id) const {
  for (int i = 0; i < mNumActive; i++) {
    if (CityGridCellIterator_CellID(mActive[i]) == id) return i;
  }
  return -1;
}

int CellIteratorList::FindReleased(u32 id) const {
  for (int i = 0; i < DynArray_NumElements(mpReleased); i++) {
    if (CityGridCellIterator_CellID(ReleasedAt(mpReleased, i)) == id) return i;
  }
  return -1;
}

void CellIteratorList::CountPhysical() {
  mNumPhysical = 0;
  for (int i = 0; i < mNumActive; i++) mNumPhysical += CityGridCellIterator_isPhysical(mActive[i]) ? 1 : 0;
  // CreateObjects walks the first mNumPhysical active entries. A cursor beyond a shrunken count
  // starts over at the first cell.
  if (mCreateCursor >= mNumPhysical) mCreateCursor = 0;
}

void CellIteratorList::Sort() {
  auto before = [](CityGridCellIterator* a, CityGridCellIterator* b) {
    int pa = CityGridCellIterator_isPhysical(a), pb = CityGridCellIterator_isPhysical(b);
    if (pa != pb) return pa > pb;
    return CityGridCellIterator_CellID(a) < CityGridCellIterator_CellID(b);
  };
  // Insertion sort over index 1 onwards; index 0 is the player's cell and stays put. With P for
  // physical, 7P 9 4P 5P becomes 7P 4P 9 5P and then 7P 4P 5P 9.
  for (int i = 2; i < mNumActive; i++) {
    CityGridCellIterator* it = mActive[i];
    int j = i;
    for (; j > 1 && before(it, mActive[j - 1]); j--) mActive[j] = mActive[j - 1];
    mActive[j] = it;
  }
}

void CellIteratorList::UpdateCellLoadList(int recount) {
  if (recount) CountPhysical();
  if (mNumActive > 2) Sort();
}

void CellIteratorList::ReportBadStreaming(int state) {
  // The callback hears of changes only, so callers may report the same state every frame.
  if (state == (mReported ? 1 : 0)) return;
  mReported = state;
  if (mpBadStreamingCB) mpBadStreamingCB(state, mpBadStreamingUser);
}

void CellIteratorList::Add(const CityCellRef* ref) {
  u32 id = CityCellRef_GetCellID(ref);
  CellStr* unit = static_cast<CellStr*>(HashFixed_Find(mpTable, id));
  if (unit) {
    // The table also keeps the units of released cells. A cell wanted again before its teardown
    // ended gets its old iterator back, with the slots it still holds, instead of a new unit.
    int r = FindReleased(id);
    if (r >= 0) {
      // Tested before anything moves, so with a full active list the cell stays in the released
      // list.
      if (mNumActive >= MAX_ACTIVE) return;
      mActive[mNumActive++] = ReleasedAt(mpReleased, r);
      DynArray_Remove(mpReleased, r);
      return;
    }
    if (unit->physical != CityCellRef_IsPhysical(ref)) {
      UpdateRef(ref);
      UpdateCellLoadList(1);
    }
    return;
  }
  if (mNumPending >= MAX_PENDING) {
    OSReport("CellIteratorList::Add - Error, no room for cell %08x\n", id);
    return;
  }
  // The last argument matches the one given to Delete: this list creates and deletes its cell
  // units with 0, while the units named by a cell's load lists use 1 for both.
  unit = CellStr::Create(id, CityCellRef_IsPhysical(ref), 0);
  if (!unit) return;
  if (!HashFixed_Insert(mpTable, id, unit)) {
    OSReport("CellIteratorList::Add - Error, cell table full at %08x\n", id);
    unit->Delete(0);
    return;
  }
  mPending[mNumPending++] = unit;
  if (unit->physical) mNumPendingPhysical++;
}

void CellIteratorList::Remove(const CityCellRef* ref) {
  u32 id = CityCellRef_GetCellID(ref);
  CellStr* unit = static_cast<CellStr*>(HashFixed_Find(mpTable, id));
  if (!unit) return;
  // A pending cell has no iterator and no objects, so its unit can go at once. The last entry
  // fills the gap, as the order of pending cells carries no meaning.
  for (int i = 0; i < mNumPending; i++) {
    if (mPending[i] != unit) continue;
    mPending[i] = mPending[--mNumPending];
    if (unit->physical && mNumPendingPhysical > 0) mNumPendingPhysical--;
    HashFixed_Remove(mpTable, id);
    unit->Delete(0);
    return;
  }
  int a = FindActive(id);
  if (a < 0) return;
  CityGridCellIterator* it = mActive[a];
  // Recorded as released before it leaves the active list, so a failed add leaves the cell active
  // rather than in neither list. The unit stays in the table until TearDown has finished with the
  // cell.
  if (!DynArray_Add(mpReleased, &it)) {
    OSReport("CellIteratorList::Remove - Error, no room to release cell %08x\n", id);
    return;
  }
  mActive[a] = mActive[--mNumActive];
  if (mCreateCursor >= mNumActive) mCreateCursor = mNumActive > 0 ? mNumActive - 1 : 0;
  UpdateCellLoadList(1);
}

void CellIteratorList::UpdateRef(const CityCellRef* ref) {
  u32 id = CityCellRef_GetCellID(ref);
  CellStr* unit = static_cast<CellStr*>(HashFixed_Find(mpTable, id));
  if (!unit) return;
  int physical = CityCellRef_IsPhysical(ref);
  unit->physical = physical;
  int a = FindActive(id);
  if (a >= 0) {
    // Turning physical adopts the slots other cells already hold. Turning non-physical needs no
    // call here: the flag set above makes TearDown pick the cell up.
    if (physical) CityGridCellIterator_SetPhysical(mActive[a], mpGrid, unit);
    return;
  }
  for (int i = 0; i < mNumPending; i++) {
    if (mPending[i] != unit) continue;
    if (physical) {
      mNumPendingPhysical++;
    } else if (mNumPendingPhysical > 0) {
      mNumPendingPhysical--;
    }
  }
}

void CellIteratorList::SetViewOrder(u32 n, const u32* order) {
  if (n > CELL_MAX_VIEWS) n = CELL_MAX_VIEWS;
  bool changed = n != mNumViews;
  for (u32 i = 0; i < n; i++) {
    changed |= mViewOrder[i] != order[i];
    mViewOrder[i] = order[i];
  }
  mNumViews = n;
  // The cursor is a position in the order, so a new order makes it point at another view. Starting
  // over is cheap, since a view that is already created has nothing pending and takes no budget.
  if (changed) mViewCursor = 0;
}

int CellIteratorList::OnCellChanged(int index, u32 cellBeforePrevious) {
  if (index < 0 || index >= mNumActive) return 0;
  CityGridCellIterator* it = mActive[index];
  // The flag is still set when the previous change never finished its creation, so this counts
  // changes the objects lag behind.
  if (mObjectsToCreate) m_gnNotCreatedCells++;
  mPrefetchDone = 0;
  mReleasedTornDown = 0;
  mObjectsToCreate = 1;
  // Resets the request cursors and the free mark, so the cell's lists are worked from the start
  // even if it was visited before.
  CityGridCellIterator_PrepareToLoad(it);
  int result = 1;
  bool isHead = false;
  u32 cell = CityGridCellIterator_CellID(it);
  int queued = Queue_Count(mpQueue);
  if (queued > 0) {
    result = 0;
    CityGridCellIterator* head = QueueAt(mpQueue, 0);
    bool dropRest = false;
    // The player is back in the cell being worked on, so the changes behind it are obsolete and
    // the cell is not queued twice.
    if (head == it) {
      isHead = true;
      dropRest = true;
    } else if (cell == cellBeforePrevious) {
      Queue_Flush(mpQueue);
      m_gnNotCreatedCells = 0;
      result = 1;
    } else if (queued > 2 && IsNeighbour(CityGridCellIterator_Cell(head), cell)) {
      dropRest = true;
    }
    if (dropRest) {
      m_gnNotCreatedCells = 0;
      while (Queue_Count(mpQueue) > 1) Queue_DeleteEntry(mpQueue, 1);
    }
  } else if (m_gnNotCreatedCells > 0 && cell == cellBeforePrevious) {
    m_gnNotCreatedCells--;
  }
  if (!isHead) {
    // Tested before the new entry goes in: two changes already waiting make this the third.
    if (Queue_Count(mpQueue) >= 2 || m_gnNotCreatedCells >= 2) ReportBadStreaming(1);
    if (!Queue_Put(mpQueue, &it)) OSReport("CellIteratorList - Error, cell change %08x dropped\n", cell);
  }
  return result;
}

void CellIteratorList::ForgetQueued(CityGridCellIterator* it) {
  // Runs from the back so that a deletion does not shift entries still to be looked at.
  for (int i = Queue_Count(mpQueue) - 1; i >= 0; i--) {
    if (QueueAt(mpQueue, i) == it) Queue_DeleteEntry(mpQueue, i);
  }
}

void CellIteratorList::DeleteIterator(CityGridCellIterator* it) {
  // The queue holds bare pointers, and WorkRequests would use the freed iterator if its entries
  // stayed.
  ForgetQueued(it);
  CityGridCellIterator_Delete(it);
}

// Tears down the non-physical active cells and the released ones; false
// when the budget ran out (the frame ends).
bool CellIteratorList::TearDown(int budget) {
  for (int i = 0; i < mNumActive; i++) {
    if (CityGridCellIterator_isPhysical(mActive[i])) continue;
    // The active cells share one budget: each call returns what is left, or a negative value when
    // the cell could not be finished.
    budget = CityGridCellIterator_DestroyCell(mActive[i], budget);
    if (budget < 0) return false;
  }
  bool deleted = false;
  for (int i = DynArray_NumElements(mpReleased) - 1; i >= 0; i--) {
    CityGridCellIterator* it = ReleasedAt(mpReleased, i);
    // Each released cell gets the full catch-up budget of its own, whatever the active cells used
    // up.
    if (CityGridCellIterator_DestroyCell(it, kCatchUpBudget) < 0) return false;
    // Read before the iterator is deleted, because the table entry and the unit are removed after
    // it.
    CellStr* unit = CityGridCellIterator_CellStr(it);
    DynArray_Remove(mpReleased, i);
    DeleteIterator(it);
    if (unit) {
      HashFixed_Remove(mpTable, unit->Name());
      unit->Delete(0);
    }
    deleted = true;
  }
  if (deleted) UpdateCellLoadList(1);
  return true;
}

// The request step of a cell change; false when the frame ends here.
bool CellIteratorList::WorkRequests(int allowRequests) {
  // The state after a spawn: the physical cells load their full lists, in active order, before any
  // queued change is worked.
  if (!mFullLoadDone) {
    StreamMgr::SetCellReqHold(1);
    for (int i = 0; i < mNumActive; i++) {
      if (!CityGridCellIterator_isPhysical(mActive[i])) continue;
      CityGridCellIterator_LoadAllData(mActive[i]);
      // The read queue took no more. The cell's cursors keep their place and the next frame
      // carries on from there.
      if (!CityGridCellIterator_IsRequestsDone(mActive[i])) return true;
    }
    if (allowRequests) {
      StreamMgr::StopCellReq();
      mFullLoadDone = 1;
    }
    return true;
  }
  while (true) {
    if (Queue_Count(mpQueue) == 0) {
      StreamMgr::StopCellReq();
      return true;
    }
    CityGridCellIterator* head = QueueAt(mpQueue, 0);
    // The frees come before the requests. If some were delayed the frame ends here; the pass is
    // marked done, so the next frame goes straight on to the requests.
    if (!CityGridCellIterator_IsFreeDiffData(head) && CityGridCellIterator_FreeDiffData(head) > 0) return false;
    if (CityGridCellIterator_IsDiffLoadData(head)) {
      StreamMgr::SetCellReqHold(1);
      CityGridCellIterator_LoadDiffData(head);
      if (!CityGridCellIterator_IsRequestsDone(head)) return false;
    }
    // Leaves the finished cell with cleared cursors, ready for a later change back to it.
    CityGridCellIterator_PrepareToLoad(head);
    CityGridCellIterator* done = nullptr;
    Queue_Get(mpQueue, &done);
    if (Queue_Count(mpQueue) == 0) {
      StreamMgr::StopCellReq();
      return true;
    }
    // The next queued change starts with the cell just finished as the one the player came from.
    StreamMgr::SetGameCell(CityGridCellIterator_CellID(QueueAt(mpQueue, 0)), CityGridCellIterator_CellID(done));
  }
}

int CellIteratorList::CreateBudget() const {
  CityGridCell* player = mNumActive > 0 ? CityGridCellIterator_Cell(mActive[0]) : nullptr;
  // The record's own rate applies only when at most one change is behind and the first creation
  // after a spawn is over. A rate of 40 is capped to 15, 0 becomes 1, and otherwise the budget is
  // 50.
  if (m_gnNotCreatedCells <= 1 && mFirstCreationDone && player) return PerFrame(player->createPerFrame, kMaxCreateBudget);
  return kCatchUpBudget;
}

void CellIteratorList::CreateObjects() {
  int budget = CreateBudget();
  while (mObjectsToCreate) {
    // All physical cells are done, or there is no view to create. The pass ends, the bad-streaming
    // state is lifted and the lag count restarts.
    if (mCreateCursor >= mNumPhysical || mNumViews == 0) {
      mMissingObjects = 1;  // looked at once the units have come
      mMissingRescan = 1;
      mCreateCursor = 0;
      mObjectsToCreate = 0;
      mFirstCreationDone = 1;
      ReportBadStreaming(0);
      m_gnNotCreatedCells = 0;
      return;
    }
    CityGridCellIterator* it = mActive[mCreateCursor];
    int r = CityGridCellIterator_CreateView(it, mViewOrder[mViewCursor], budget);
    // Negative means slots are left over. Neither cursor moves, so the next frame continues with
    // the same view.
    if (r < 0) return;
    budget -= r;
    mViewCursor++;
    if (mViewCursor >= mNumViews) {
      // Held on the last view while the extra objects are made. If they run out of budget, the
      // next frame re-enters through that view, which has nothing pending, and goes on with the
      // extras; with 4 views the cursor waits at 3.
      mViewCursor = mNumViews - 1;
      r = CityGridCellIterator_CreateExtraObjects(it, budget);
      if (r < 0) return;
      budget -= r;
      mViewCursor = 0;
      mCreateCursor++;
    }
  }
}

void CellIteratorList::Update(u32, const CityCellRef* current, int allowRequests) {
  // 1. Arrivals.
  for (int i = 0; i < mNumPending;) {
    CellStr* unit = mPending[i];
    // The record is null until the unit has arrived; such a cell stays pending, as does one that
    // finds the active list full.
    if (!unit->CityGridCell() || mNumActive >= MAX_ACTIVE) {
      i++;
      continue;
    }
    CityGridCellIterator* it = CityGridCellIterator_New(mpGrid, unit);
    if (!it) {
      i++;
      continue;
    }
    mActive[mNumActive++] = it;
    mViewCursor = 0;
    mPending[i] = mPending[--mNumPending];
    if (unit->physical && mNumPendingPhysical > 0) mNumPendingPhysical--;
    mObjectsToCreate = 1;
    UpdateCellLoadList(1);
    i = 1;
  }
  // 2. The player's cell first.
  int p = current ? FindActive(CityCellRef_GetCellID(current)) : -1;
  if (p > 0) {
    CityGridCellIterator* t = mActive[0];
    mActive[0] = mActive[p];
    mActive[p] = t;
    mCreateCursor = 0;
    // The swap put the old front cell at index p, possibly out of order. The set of cells is
    // unchanged, so sorting without a recount is enough.
    UpdateCellLoadList(0);
  }
  // 3. Standing where objects do not exist yet.
  if (m_gnNotCreatedCells > 0 && mpInWorldCB && !mpInWorldCB(mpInWorldUser)) ReportBadStreaming(1);
  // Objects of counted slots whose units came after the creation pass.
  if (!mObjectsToCreate && mMissingObjects && StreamMgr::isIdle() &&
      (mMissingRescan || StreamDataEntry_HostArrivals() != mMissingArrivals))
    MakeMissingObjects();
  // 4.
  if (mNumActive == 0 || mNumPendingPhysical > 0 || StreamMgr::IsBlockCellRequests()) return;
  // 5. Teardown, requests and the neighbours' prefetch.
  if (!mPrefetchDone) {
    if (!mReleasedTornDown) {
      CityGridCell* player = CityGridCellIterator_Cell(mActive[0]);
      int budget = kCatchUpBudget;
      // Only a cell without diff lists, with no more than one change queued, tears down at its
      // record's own slower rate.
      if (player && (player->flags & CELL_FLAG_NO_DIFF) && Queue_Count(mpQueue) <= 1) {
        budget = PerFrame(player->destroyPerFrame, kMaxDestroyBudget);
      }
      if (!TearDown(budget)) return;
      mReleasedTornDown = 1;
    }
    if (StreamMgr::IsCellReqAdding() && !WorkRequests(allowRequests)) return;
    if (!StreamMgr::IsCellReqMode() && allowRequests) {
      // Set even when there is nothing to prefetch, so these steps are skipped until the next cell
      // change.
      mPrefetchDone = 1;
      CityGridCell* player = CityGridCellIterator_Cell(mActive[0]);
      if (player && player->numPhysNeighbours > 0) {
        StreamMgr::PreloadDuplicatedDataHash(CityGridCellIterator_CellID(mActive[0]), player->neighbours.get(),
                                             player->numPhysNeighbours);
      }
    }
  }
  // 6. Creation.
  if (mObjectsToCreate && !StreamMgr::IsCellReqMode() && Queue_Count(mpQueue) == 0) CreateObjects();
}

// Slots counted in while their instance unit was still on its way get their
// objects once it is in, within the frame's creation budget; a slot whose
// unit no cell asked for yet waits. The views are looked at again only when
// a unit has come in since, or the budget cut the last look short.
void CellIteratorList::MakeMissingObjects() {
  int budget = CreateBudget();
  mHostMissingLooks++;
  // Taken before the look, so a unit that arrives later makes the count differ and brings another
  // look.
  mMissingArrivals = StreamDataEntry_HostArrivals();
  mMissingObjects = 0;
  for (int i = 0; i < mNumActive; i++)
    mMissingObjects += CityGridCellIterator_MakeMissingObjects(mActive[i], &budget);
  // A spent budget may have left slots unexamined, so the next look must not wait for a new
  // arrival.
  mMissingRescan = budget <= 0;
}

int CellIteratorList::isIdle() {
  if (mNumPending > 0 || mObjectsToCreate || !StreamMgr::isIdle()) return 0;
  for (int i = 0; i < mNumActive; i++) {
    if (!CityGridCellIterator_isPhysical(mActive[i])) continue;
    for (u32 v = 0; v < mNumViews; v++) {
      if (CityGridCellIterator_ViewPending(mActive[i], mViewOrder[v]) > 0) return 0;
    }
  }
  return 1;
}

CityGridCell* CellIteratorList::GetActiveCell(u32 i, u32* id) {
  if (i >= (u32)mNumActive) return nullptr;
  if (id) *id = CityGridCellIterator_CellID(mActive[i]);
  return CityGridCellIterator_Cell(mActive[i]);
}

void CellIteratorList::OnPlayerSpawn() {
  Queue_Flush(mpQueue);
  DeleteCellData();
  // Both flags are cleared after DeleteCellData, which sets them to 1. Clearing them earlier would
  // lose the full load and the catch-up budget.
  mFullLoadDone = 0;
  mFirstCreationDone = 0;
}

void CellIteratorList::DeleteCellData() {
  Queue_Flush(mpQueue);
  // Iterators go before the units, because DestroyCell still reads the cell's record. INT_MAX lets
  // each teardown finish in one call.
  for (int i = 0; i < mNumActive; i++) {
    CityGridCellIterator_FreeAllData(mActive[i]);
    CityGridCellIterator_DestroyCell(mActive[i], INT_MAX);
    CityGridCellIterator_Delete(mActive[i]);
    mActive[i] = nullptr;
  }
  for (int i = 0; i < DynArray_NumElements(mpReleased); i++) {
    CityGridCellIterator* it = ReleasedAt(mpReleased, i);
    CityGridCellIterator_DestroyCell(it, INT_MAX);
    CityGridCellIterator_Delete(it);
  }
  DynArray_Empty(mpReleased);
  // The table holds the units of pending, active and released cells alike, so this one pass
  // deletes them all.
  HashFixed_Call(
      mpTable,
      [](HashFixed* tab, u32 key, void* value, void*) {
        static_cast<CellStr*>(value)->Delete(0);
        HashFixed_Remove(tab, key);
      },
      nullptr);
  ReportBadStreaming(0);
  mCreateCursor = 0;
  mViewCursor = 0;
  mNumPending = 0;
  mNumPendingPhysical = 0;
  mNumActive = 0;
  mNumPhysical = 0;
  mObjectsToCreate = 0;
  mMissingObjects = 0;
  mPrefetchDone = 0;
  mReleasedTornDown = 0;
  mFullLoadDone = 1;
  mFirstCreationDone = 1;
  m_gnNotCreatedCells = 0;
}

int CellIteratorList::IsPlayerOutdoor() {
  // Looks at the cell under the creation cursor, which is index 0 again once a creation pass ends.
  // No such cell, or one without a record, gives 0.
  if (mCreateCursor >= mNumActive) return 0;
  CityGridCell* rec = CityGridCellIterator_Cell(mActive[mCreateCursor]);
  return rec && (rec->flags & CELL_FLAG_OUTDOOR) ? 1 : 0;
}

void CellIteratorList::SetBadStreamingCB(void (*fn)(int, void*), void* user) {
  mpBadStreamingCB = fn;
  mpBadStreamingUser = user;
}

void CellIteratorList::SetIsPlayerInWorldCB(int (*fn)(void*), void* user) {
  mpInWorldCB = fn;
  mpInWorldUser = user;
}
