// StreamMgrMemory: the streaming manager's memory. It creates the streaming
// heap (BlockHeap), carves one fixed pool per unit type for the unit objects
// from one BlockHeap block, lays out the city's data pools by size class
// (class = size / 128, pages of the bin's size) in one city block when a
// city starts, and can lend the top of the city block to another user (the
// locked region), which then also serves every new unit.
//
// Invariants: the city block is one BlockHeap allocation with the pools laid
// out from its start in ascending page size; the locked region is always its
// top part. Main thread only.
#pragma once

#include "host/types.h"

class MemPool;

constexpr int STREAM_NUM_TYPES = 8;
constexpr int STREAM_NUM_CLASSES = 1000;
constexpr u32 STREAM_CITY_MIN_BLOCK = 0x300000u;

// Per data type: the most units and the bytes of one unit object.
struct DataTypeInfo {
  u32 maxUnits;
  u32 unitSize;
};

// A pool bin of the grid definition: pages of size bytes (a multiple of
// 128), count of them.
struct StreamPoolBin {
  u32 size;
  u16 count;
};

class StreamMgrMemory {
 public:
  // The BlockHeap of blockHeapKB KB, the city limit of cityPoolKB KB and the
  // unit pools. IsValid() is false (reported) when any of them failed.
  StreamMgrMemory(u32 blockHeapKB, u32 cityPoolKB, const DataTypeInfo* table);
  ~StreamMgrMemory();
  StreamMgrMemory(const StreamMgrMemory&) = delete;
  StreamMgrMemory& operator=(const StreamMgrMemory&) = delete;
  bool IsValid() const { return mValid; }

  // Unit objects of one type; null when the pool is spent.
  void* AllocUnit(u32 type);
  void FreeUnit(u32 type, void* unit);
  u32 UnitPageSize(u32 type) const;

  // Lays out the city pools from the bins (two thirds of each count unless
  // fullCount); bins of a bad size or past the city limit get no pool.
  void InitMemPools(const StreamPoolBin* bins, u32 numBins, int fullCount);
  void DestroyPools();
  int GetNumEntriesInPools() const;
  bool HasCityBlock() const { return mCityStart != nullptr; }
  bool IsInCityBlock(const void* p) const {
    return p && static_cast<const u8*>(p) >= mCityStart && static_cast<const u8*>(p) < mCityEnd;
  }
  bool HasPool(u32 sizeClass) const;

  // Data memory for a unit of size bytes (a multiple of 128): the locked
  // region while one exists (and mUseExtendedMem is set), a size-class pool for a city-held unit, else
  // the BlockHeap. Null when none has room.
  void* AllocData(u32 size, int cityHeld);
  // Gives data of size bytes back to where it lies.
  void FreeData(void* data, u32 size);

  // While the city memory is locked, new units take their pages from the
  // locked region only while this word is non-zero, else from the BlockHeap.
  // 1 after construction; the game lock sets it to 1 before unlocking.
  s32 mUseExtendedMem = 1;

  int IsInLockedMemory(const void* data, u32 size) const;
  bool IsLocked() const { return mLockStart != nullptr; }
  // The start of the locked region, or null (already locked, 0 bytes, or
  // more than the city block).
  u8* LockPoolMemory(u32 bytes);
  // Makes the region serve new units: from its cursor, or from a page pool
  // of bytes / pageSize pages when pageSize is not 0.
  void PrepLockedForStraming(u32 bytes, u32 pageSize);
  void UnlockPoolMemory();

 private:
  void FreePool(MemPool*& pool);

  MemPool* mpPools[STREAM_NUM_CLASSES] = {};
  u8* mCityStart = nullptr;
  u8* mCityEnd = nullptr;
  u32 mCityLimit = 0;
  MemPool* mpUnitPools[STREAM_NUM_TYPES] = {};
  void* mpUnitBlock = nullptr;
  u32 mCitySize = 0;
  u32 mLockRemaining = 0;
  u8* mLockStart = nullptr;  // also the allocation cursor
  u8* mLockEnd = nullptr;
  MemPool* mpLockPool = nullptr;
  u32 mLockPageSize = 0;
  bool mValid = false;
  bool mOwnsBlockHeap = false;
};
