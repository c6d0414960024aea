// MemPool: see mempool.h.

#include "core/mempool.h"

#include <cstring>

#include "core/brixheap.h"
#include "core/debugassert.h"
#include "host/os.h"

// Hands out fixed-size elements from a free chain threaded through the elements themselves. Init
// sets the storage and BuildChain links it; AllocDataPage pops the head and DeletePage pushes onto
// it. mFreeCount decides when the pool is empty, not the value of mHead.
MemPool::MemPool()
    : mCount(0), mSize(0), mpData(nullptr), mpSavedChain(nullptr), mHead(-1), mFreeCount(0), mOwnsData(1), mLocked(0) {}

MemPool::MemPool(int count, int size) : MemPool() { Init(count, size); }

MemPool::MemPool(void* mem, int count, int size) : MemPool() {
  if (mem) {
    // Must be set before Init, which would otherwise allocate storage of its own.
    mpData = static_cast<u8*>(mem);
    mOwnsData = 0;
  }
  Init(count, size);
}

MemPool::~MemPool() { Destroy(); }

void MemPool::Init(int count, int size) {
  if (count < 1 || count > 0xFFFF || size < 2) {
    OSReport("MemPool::Init - Error bad pool of %d elements of %d bytes\n", count, size);
    count = 0;
  }
  if (mOwnsData) {
    Mem_Free(mpData);
    mpData = count ? static_cast<u8*>(_Mem_Alloc((u32)(count * size))) : nullptr;
    if (!mpData) count = 0;
  }
  mCount = count;
  mSize = size;
  BuildChain();
}

void MemPool::BuildChain() {
  // Four elements get links 1, 2, 3, 4. The 4 is no element, but mFreeCount reaches 0 before it is
  // followed.
  for (int i = 0; i < mCount; i++) Link(i) = (u16)(i + 1);
  mHead = 0;
  mFreeCount = mCount;
}

void* MemPool::AllocDataPage(int, int) {
  if (mFreeCount == 0 || mLocked) return nullptr;
  u8* p = mpData + (size_t)mHead * mSize;
  mHead = Link(mHead);
  mFreeCount--;
  return p;
}

void MemPool::DeletePage(void* p) {
  if (!p || mLocked) return;
  const u8* at = static_cast<u8*>(p);
  QS_ASSERT(mpData && at >= mpData && at < mpData + (size_t)mCount * mSize);  // one of this pool's elements
  QS_ASSERT((size_t)(at - mpData) % mSize == 0);
  QS_ASSERT(mFreeCount < mCount);  // not already all free
  int i = (int)((at - mpData) / mSize);
  // Overwrites the element's first two bytes; it becomes the next one handed out.
  Link(i) = (u16)mHead;
  mHead = i;
  mFreeCount++;
}

void MemPool::Lock() {
  if (mOwnsData || mLocked) return;
  // n free elements are joined by n - 1 links, and the last link is not needed. A chain 5, 2, 7
  // saves 2 and 7.
  if (mFreeCount > 1) {
    mpSavedChain = static_cast<u16*>(_Mem_Alloc((u32)((mFreeCount - 1) * sizeof(u16))));
    if (!mpSavedChain) {
      OSReport("MemPool::Lock - Error no memory to save the free chain\n");
    } else {
      int i = mHead;
      for (int k = 0; k < mFreeCount - 1; k++) i = mpSavedChain[k] = Link(i);
    }
  }
  mLocked = 1;
}

void MemPool::Unlock() {
  if (!mLocked) return;
  if (mpSavedChain) {
    // Replays the chain from mHead, so it relies on mHead and mFreeCount being as Lock left them.
    int i = mHead;
    for (int k = 0; k < mFreeCount - 1; k++) {
      Link(i) = mpSavedChain[k];
      i = mpSavedChain[k];
    }
    Mem_Free(mpSavedChain);
    mpSavedChain = nullptr;
  }
  mLocked = 0;
}

void MemPool::Flush() { BuildChain(); }

bool MemPool::IsInMemRange(void* a, void* b) const {
  if (mOwnsData || !mpData) return false;
  u8* lo = mpData;
  u8* hi = mpData + (size_t)mCount * mSize;
  u8* pa = static_cast<u8*>(a);
  u8* pb = static_cast<u8*>(b);
  // Overlap means the range starts inside, ends inside or encloses the storage; one ending exactly
  // at lo does not count.
  return (pa >= lo && pa < hi) || (pb > lo && pb <= hi) || (pa < lo && pb > hi);
}

void MemPool::Destroy() {
  if (mOwnsData) Mem_Free(mpData);
  mpData = nullptr;
  Mem_Free(mpSavedChain);
  mpSavedChain = nullptr;
  mCount = 0;
  mFreeCount = 0;
  mHead = -1;
  mLocked = 0;
}
