// MapCellMgr: keeps the AI map cells around the player streamed in (the cell
// the player stands in and every cell it lists as a neighbour), fixes each
// blob up once it arrived, re-applies saved portal states, answers which
// cell and area belong to a point or a sector id, runs the queue of map
// requests with a shared budget of 30 search steps a frame, and gives
// scripts the class "aimap" to open and close keyed portals (registered at
// creation, or at the first update once the script manager exists).
//
// A cell slot holds one reference on its unit. Of the unit's flags, 0x02
// (data arrived) is set by the streaming manager and 0x04 (fixed up) by this
// manager; a blob that failed its checks is fixed up but not usable (0x20
// clear) and every lookup passes it by.
//
// MapReqBase is the base of map requests; requests live in a pool of 30
// pages made with the manager (MRAPath, ai/mrapath.h, is the one kind). A
// request is queued at most once and leaves the queue when destroyed.
//
// Every call does nothing (or answers null, 0 or -1) without the manager.
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "gfx/halomgr.h"
#include "host/types.h"
#include "script/vm.h"

class AiMapStr;
struct MapCellData;
struct MapAreaData;

class MapReqBase {
 public:
  static constexpr u8 DONE = 0x01;
  static constexpr u8 FAILED = 0x02;
  static constexpr u8 RESULT = 0x04;

  MapReqBase() = default;
  // Leaves the manager's queue.
  virtual ~MapReqBase();
  MapReqBase(const MapReqBase&) = delete;
  MapReqBase& operator=(const MapReqBase&) = delete;

  virtual void Setup() {}
  // 1, clearing done and failed, when done and not failed; else 0.
  virtual int GetResult();
  virtual int IsDone() { return mFlags & DONE; }
  virtual int IsResult() { return (mFlags & RESULT) ? 1 : 0; }
  // At most budget steps of the request's work.
  virtual void Update(int budget) = 0;
  virtual void Render() = 0;

  u8 mFlags = 0;
  u8 mQueued = 0;
};

class MapCellMgr {
 public:
  static constexpr int MAX_CELLS = 25;
  static constexpr int MAX_REQUESTS = 30;
  static constexpr int FRAME_BUDGET = 30;
  static constexpr int HALO_GROUPS = 42;
  static constexpr u32 CLASS_GLOBAL = 0x48B262C0;  // "aimap"

  // Once; later calls return the existing manager. Null when memory is short.
  static MapCellMgr* Create();
  static void Destroy();
  static void Reset() {}
  // One frame around player 0 (the origin without one); dt is not used.
  static void Update(float dt);
  // One frame around the given listener position.
  static void UpdateAround(const V_t* listener);
  static void Render() {}

  // Releases every cell and asks for cellId as the only one.
  static void SetStartCellID(unsigned int cellId);
  // The index of the cell to be current for pos, or -1.
  static int ValidateMapCell(const V_t* pos);
  // 0 when 30 requests are queued already; 1 when queued or already queued.
  static int AddMapRequest(MapReqBase* request);
  static void RemoveMapRequest(MapReqBase* request);

  // Blob of the first usable cell whose box holds pos, or null.
  static MapCellData* GetCell(const V_t* pos);
  // Blob of the first usable cell whose id equals id & 0x7FFF0000, or null.
  static MapCellData* GetCell(unsigned int id);
  // That cell's area; null without one or with no sectors.
  static MapAreaData* GetCellArea(unsigned int id);

  // Re-applies saved portal and flag states to every usable cell.
  static void PersistenceUpdate();
  // Saves 1 (open) or 0 (closed) under key in the mission persistence and
  // opens or closes every loaded portal keyed by it.
  static void ActivatePortal(int key);
  static void DeactivatePortal(int key);
  static void DActivatePortal(int nArgs, int resultSlot);
  static void DDeactivatePortal(int nArgs, int resultSlot);

  // Inspection.
  static int GetNumCells();
  static int GetCurrentIndex();
  static AiMapStr* GetCellUnit(int index);
  static int GetNumRequests();
  static const V_t* GetListenerPos();

  static MapCellMgr* spMapCellMgr;

 private:
  MapCellMgr();
  ~MapCellMgr();
  void FixupPass();
  void RequestPass();
  void ChooseCell();
  void ReleaseSlot(int index);
  int Find(u32 id) const;
  static void SetPortals(int key, int open);
  static void InitZephyrClass();
  static void DestroyZephyrClass();

  u8 mNumCells = 0;
  u8 mNumRequests = 0;
  s32 mCurrent = -1;
  AiMapStr* mapCells[MAX_CELLS] = {};
  MapReqBase* mapRequests[MAX_REQUESTS] = {};
  V_t mListener{0, 0, 0};
  RomHalo maHalos[HALO_GROUPS * 3] = {};
};

extern VM::VMObject* MapCellMgr_pClassTable;

// A page of the request pool (at least size bytes), or null when all 30 are
// taken, the manager does not exist or size does not fit a page.
void* MapCellMgr_AllocRequest(size_t size);
// Gives a page back; pages of a pool that is gone are ignored.
void MapCellMgr_FreeRequest(void* page);
// 1 when page lies in the live request pool (a request made before the
// manager was destroyed does not).
int MapCellMgr_OwnsRequest(const void* page);
