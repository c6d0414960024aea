// MemPool: a pool of count fixed-size elements, over its own storage (from
// the current heap) or over memory it is given. A free element holds in its
// first u16 the index of the next free element, so the element size is at
// least 2 and the count at most 65535. A pool over given memory can be
// locked while that memory is overwritten from outside: Lock saves the free
// chain and Unlock writes it back. Not locked: the owner's thread only.
#pragma once

#include "host/types.h"

class MemPool {
 public:
  MemPool();
  MemPool(int count, int size);
  // mem null: the pool allocates its storage.
  MemPool(void* mem, int count, int size);
  ~MemPool();
  MemPool(const MemPool&) = delete;
  MemPool& operator=(const MemPool&) = delete;

  // Sets the shape and builds the free chain, allocating the storage when
  // the pool owns it. A bad shape or a failed allocation (reported) leaves a
  // pool with no free element.
  void Init(int count, int size);
  // An element, or null when none is free or the pool is locked. The
  // arguments are not used.
  void* AllocDataPage(int unused1 = 0, int unused2 = 0);
  // Returns an element; nothing for null or while locked.
  void DeletePage(void* p);
  void Lock();
  void Unlock();
  // Every element free again.
  void Flush();
  // For a pool over given memory: true when [a, b) overlaps the storage.
  bool IsInMemRange(void* a, void* b) const;
  void Destroy();

  int GetCount() const { return mCount; }
  int GetFreeCount() const { return mFreeCount; }
  int GetElementSize() const { return mSize; }
  u8* GetData() const { return mpData; }
  bool IsLocked() const { return mLocked != 0; }

 private:
  void BuildChain();
  u16& Link(int i) { return *reinterpret_cast<u16*>(mpData + (size_t)i * mSize); }

  int mCount;
  int mSize;
  u8* mpData;
  u16* mpSavedChain;
  int mHead;
  int mFreeCount;
  s16 mOwnsData;
  s16 mLocked;
};
