// CellIteratorList: the cells the city manager wants loaded. Each cell
// whose record arrived becomes a cell iterator; the work of a cell change is
// spread over frames: tear down the objects of cells that stopped being
// physical or were removed, request the arriving cell's units (the full
// lists after a spawn, the diff lists on a move from a neighbour), prefetch
// the neighbours' duplicated-data blocks, then create the placed objects
// view by view in the order of the player's facing, within per-frame
// budgets from the cell records. A bad-streaming callback tells the game
// when the player stands where objects do not exist yet.
//
// Active iterators: index 0 is the player's cell; then physical before
// non-physical, each group by ascending cell id. An iterator deleted by the
// teardown also leaves the cell-change queue.
//
// Main thread only.
#pragma once

#include "core/citygridcelliterator.h"
#include "host/types.h"

struct DynArray;
struct HashFixed;
struct Queue;

class CellIteratorList {
 public:
  static constexpr int MAX_PENDING = 50;
  static constexpr int MAX_ACTIVE = 50;
  static constexpr int MAX_CELLS = 70;
  static constexpr int MAX_CHANGES = 10;

  explicit CellIteratorList(GridDefinition* grid);
  ~CellIteratorList();
  CellIteratorList(const CellIteratorList&) = delete;
  CellIteratorList& operator=(const CellIteratorList&) = delete;
  // False when the constructor could not get its tables.
  bool IsValid() const { return mpReleased && mpTable && mpQueue; }

  void Add(const CityCellRef* ref);
  void Remove(const CityCellRef* ref);
  void UpdateRef(const CityCellRef* ref);
  void SetViewOrder(u32 n, const u32* order);
  void UpdateCellLoadList(int recount);
  void Update(u32, const CityCellRef* current, int allowRequests);
  // 1 when the change was accepted without waiting behind others.
  int OnCellChanged(int index, u32 cellBeforePrevious);
  int isIdle();
  // The record of active iterator i (and its id), or null.
  CityGridCell* GetActiveCell(u32 i, u32* id);
  u32 NumOfActive() const { return (u32)mNumActive; }
  void OnPlayerSpawn();
  void DeleteCellData();
  int IsPlayerOutdoor();
  void SetBadStreamingCB(void (*fn)(int, void*), void* user);
  void SetIsPlayerInWorldCB(int (*fn)(void*), void* user);

  int IsObjectsToCreate() const { return mObjectsToCreate; }
  int NumPending() const { return mNumPending; }
  int NumReleased() const;
  int NumQueued() const;
  // Host: passes over the slots waiting for their instance units so far.
  int HostMissingLooks() const { return mHostMissingLooks; }

  static int m_gnNotCreatedCells;

 private:
  int FindActive(u32 id) const;
  int FindReleased(u32 id) const;
  void CountPhysical();
  void Sort();
  void ReportBadStreaming(int state);
  void ForgetQueued(CityGridCellIterator* it);
  void DeleteIterator(CityGridCellIterator* it);
  bool TearDown(int budget);
  bool WorkRequests(int allowRequests);
  void CreateObjects();
  void MakeMissingObjects();
  int CreateBudget() const;  // objects a frame may create

  GridDefinition* mpGrid;
  int mCreateCursor = 0;
  u32 mViewCursor = 0;
  int mNumPending = 0;
  CellStr* mPending[MAX_PENDING] = {};
  int mNumPendingPhysical = 0;
  int mNumActive = 0;
  CityGridCellIterator* mActive[MAX_ACTIVE] = {};
  int mNumPhysical = 0;
  DynArray* mpReleased = nullptr;
  HashFixed* mpTable = nullptr;
  u32 mNumViews = 0;
  u32 mViewOrder[CELL_MAX_VIEWS] = {};
  int mObjectsToCreate = 0;
  int mMissingObjects = 0;  // counted slots whose object waits for its instance unit
  int mMissingRescan = 0;   // look at the waiting slots on the next idle frame
  u32 mMissingArrivals = 0;  // StreamDataEntry_HostArrivals at the last look
  int mHostMissingLooks = 0;
  int mPrefetchDone = 0;
  int mReleasedTornDown = 0;
  int mFullLoadDone = 1;
  int mFirstCreationDone = 1;
  Queue* mpQueue = nullptr;
  void (*mpBadStreamingCB)(int, void*) = nullptr;
  void* mpBadStreamingUser = nullptr;
  int mReported = 0;
  int (*mpInWorldCB)(void*) = nullptr;
  void* mpInWorldUser = nullptr;
};
