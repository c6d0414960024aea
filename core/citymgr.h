// The city manager: follows the player through the city grid. Each frame
// it finds the cell holding the player's position; when that cell changes
// it works out the cells to load and to release (the new cell and its
// neighbours against the old ones) and hands them to the cell iterator
// list, orders the view directions by the player's facing, and draws the
// placed objects of the current cell (at most 300 a frame, each once
// through an 8-bit stamp). It also keeps permanent objects and a table of
// dynamic objects drawn wherever they stand.
//
// Game code reaches it only through the facade CityMgrPub, found with
// CityMgrPub_GetCityMgr(). States: 0 created, 1 starting, 2 running,
// 3 shutting down (Destroy), 4 flushing, 5 dead; the owner deletes the
// facade once isDead(). Main thread only.
#pragma once

#include "core/brixmath.h"
#include "core/citygridcelliterator.h"
#include "host/types.h"

class CellIteratorList;
class CityMgr;
struct DynArray;
struct HashFixed;
struct Queue;

class CityMgrPub {
 public:
  // Builds the manager and the city memory pools from the grid's bins, and
  // becomes the current facade. IsValid() is false (reported, nothing
  // kept, not current) when memory is short.
  explicit CityMgrPub(GridDefinition* grid);
  ~CityMgrPub();
  CityMgrPub(const CityMgrPub&) = delete;
  CityMgrPub& operator=(const CityMgrPub&) = delete;
  bool IsValid() const { return mpMgr != nullptr; }

  void Destroy();
  void Update(float dt, const V_t* position, const V_t* forward);
  void RenderCell();
  int isIdle();
  int isDead();
  int IsCityLoaded();
  const V_t* GetCityPos();
  const V_t* GetCityFwd();
  void SetStartCellID(u32 cell);
  void AddPermanentObjects(u32 n, const u32* ids);
  void RemovePermanentObjects(u32 n, const u32* ids);
  void LockObject(CityGridInstance* slot);
  void UnlockObject(CityGridInstance* slot);
  void DestroyCityInstance(CityGridInstance* slot);
  void SetObjectDynamicState(CityGridInstance* slot, int dynamic);
  void SetBadStreamingCB(void (*fn)(int state, void* user), void* user);
  void SetIsPlayerInWorldCB(int (*fn)(void* user), void* user);
  int IsPlayerOutdoor();

  CityMgr* GetMgr() const { return mpMgr; }

 private:
  CityMgr* mpMgr;
};

// The current facade, or null.
CityMgrPub* CityMgrPub_GetCityMgr();

class CityMgr {
 public:
  static constexpr int QUEUE_ROOM = 41;
  static constexpr int MAX_DRAWN = 300;

  explicit CityMgr(GridDefinition* grid);
  ~CityMgr();
  CityMgr(const CityMgr&) = delete;
  CityMgr& operator=(const CityMgr&) = delete;
  bool IsValid() const { return mpLoad && mpRelease && mpList && mpPermanent && mpDynamic; }

  void Update(float dt, const V_t* position, const V_t* forward);
  void ValidateCell(const V_t* position);
  void ReadReleaseSetup();
  void RenderCell();

  // The view order chosen from a forward vector (4 entries).
  static void ViewOrder(const V_t* forward, u32* order);

  static u8 gvRenderID;

  GridDefinition* mpGrid;
  CityGridCell* mpCurrent = nullptr;
  CityCellRef mCurrentRef = {};
  CityCellRef mPreviousRef = {};
  CityGridCell* mpPrevious = nullptr;
  u32 mBeforePrevious = 0;
  V_t mPos = {0, 0, 0};
  V_t mFwd = {1, 0, 0};
  V_t mPrevPos = {0, 0, 0};
  V_t mPrevFwd = {1, 0, 0};
  u32 mViewOrder[CELL_MAX_VIEWS] = {0, 1, 2, 3, 4, 5, 6, 7};
  Queue* mpLoad = nullptr;
  Queue* mpRelease = nullptr;
  CellIteratorList* mpList = nullptr;
  int mRequestsAllowed = 0;
  u32 mState = 0;
  DynArray* mpPermanent = nullptr;
  HashFixed* mpDynamic = nullptr;

 private:
  void HandleQueues();
  void PlacePermanentObjects();
  int ActiveIndexOf(u32 id, CityGridCell** rec);
};
