// StreamMgrMemory (see core/stream_mem_alloc.h).
//
// The locked region keeps its start fixed and hands memory out from a
// cursor of its own, so every unit placed there is still known to lie in
// it when it is freed. Data is only returned to a pool whose storage holds
// it; anything else goes back to the BlockHeap.

#include "core/stream_mem_alloc.h"

#include <algorithm>
#include <new>

#include "core/brixheap.h"
#include "core/mempool.h"
#include "host/os.h"

namespace {

// Pool page sizes and locked byte counts are multiples of this; a size class is a page size
// counted in these steps.
constexpr u32 kClassBytes = 128;

// The MemPool header comes from Mem_Alloc while its pages stay in mem, so the caller keeps
// ownership of mem. A pool reporting another count than requested is torn down and null returned.
MemPool* NewPool(void* mem, int count, int size) {
  void* p = _Mem_Alloc(sizeof(MemPool));
  if (!p) return nullptr;
  MemPool* pool = new (p) MemPool(mem, count, size);
  if (pool->GetCount() != count) {
    pool->~MemPool();
    Mem_Free(p);
    return nullptr;
  }
  return pool;
}

// Rounds up, so 128 bytes is class 1 and 129 bytes is class 2. Size 0 gives class 0, which never
// has a pool.
u32 SizeClass(u32 size) { return (size + kClassBytes - 1) / kClassBytes; }

}  // namespace

// Mirrors NewPool: placement new needs the explicit destructor call before the header is freed.
// The page storage is left to its owner.
void StreamMgrMemory::FreePool(MemPool*& pool) {
  if (!pool) return;
  pool->~MemPool();
  Mem_Free(pool);
  pool = nullptr;
}

// mValid is set only after every type with units has its pool; the early returns leave the
// destructor to release what was made.
StreamMgrMemory::StreamMgrMemory(u32 blockHeapKB, u32 cityPoolKB, const DataTypeInfo* table) {
  mCityLimit = cityPoolKB * 1024;
  if (!BlockHeap::Create(blockHeapKB)) {
    OSReport("StreamMgrMemory - Error, no BlockHeap of %u KB\n", blockHeapKB);
    return;
  }
  mOwnsBlockHeap = true;
  // Summed in 64 bits so that a total beyond 32 bits is refused instead of wrapping to a small
  // block.
  u64 total = 0;
  for (int t = 0; t < STREAM_NUM_TYPES; t++) total += (u64)table[t].maxUnits * table[t].unitSize;
  if (total == 0 || total > 0xFFFFFFFFu) return;
  mpUnitBlock = BlockHeap::Alloc((u32)total);
  if (!mpUnitBlock) return;
  u8* cursor = static_cast<u8*>(mpUnitBlock);
  for (int t = 0; t < STREAM_NUM_TYPES; t++) {
    if (table[t].maxUnits == 0) continue;
    mpUnitPools[t] = NewPool(cursor, (int)table[t].maxUnits, (int)table[t].unitSize);
    if (!mpUnitPools[t]) return;
    cursor += (size_t)table[t].maxUnits * table[t].unitSize;
  }
  mValid = true;
}

// The BlockHeap goes last, because the city block and the unit block are both returned to it.
StreamMgrMemory::~StreamMgrMemory() {
  UnlockPoolMemory();
  DestroyPools();
  for (MemPool*& p : mpUnitPools) FreePool(p);
  if (mpUnitBlock) BlockHeap::Free(mpUnitBlock);
  if (mOwnsBlockHeap) BlockHeap::Destroy();
}

void* StreamMgrMemory::AllocUnit(u32 type) {
  if (type >= STREAM_NUM_TYPES || !mpUnitPools[type]) return nullptr;
  return mpUnitPools[type]->AllocDataPage();
}

void StreamMgrMemory::FreeUnit(u32 type, void* unit) {
  if (type < STREAM_NUM_TYPES && mpUnitPools[type]) mpUnitPools[type]->DeletePage(unit);
}

u32 StreamMgrMemory::UnitPageSize(u32 type) const {
  return type < STREAM_NUM_TYPES && mpUnitPools[type] ? (u32)mpUnitPools[type]->GetElementSize() : 0;
}

// The lock and the old pools go first, since both point into the city block that is about to be
// replaced.
void StreamMgrMemory::InitMemPools(const StreamPoolBin* bins, u32 numBins, int fullCount) {
  UnlockPoolMemory();
  DestroyPools();
  StreamPoolBin accepted[64];
  u32 numAccepted = 0;
  u64 sum = 0;
  for (u32 i = 0; i < numBins && numAccepted < 64; i++) {
    u32 size = bins[i].size;
    u32 count = bins[i].count;
    // Reduced mode keeps two thirds, rounded down: 9 pages become 6, 3 become 2, and 2 or fewer
    // drop the bin.
    if (!fullCount) count = count <= 2 ? 0 : count * 2 / 3;
    if (count == 0 || size == 0 || size % kClassBytes != 0) continue;
    if (size / kClassBytes >= STREAM_NUM_CLASSES) continue;
    // A bin over the limit is skipped, not the end of the search: a smaller one later in the list
    // may still fit.
    if (sum + (u64)count * size > mCityLimit) continue;
    bool duplicate = false;  // one pool per class
    for (u32 j = 0; j < numAccepted; j++) duplicate |= accepted[j].size == size;
    if (duplicate) continue;
    accepted[numAccepted++] = {size, (u16)count};
    sum += (u64)count * size;
  }
  u32 blockSize = sum < STREAM_CITY_MIN_BLOCK ? STREAM_CITY_MIN_BLOCK : (u32)sum;
  mCityStart = static_cast<u8*>(BlockHeap::Alloc(blockSize));
  if (!mCityStart) return;
  mCitySize = blockSize;
  mCityEnd = mCityStart + blockSize;
  // Ascending sizes put the largest pages at the top of the block, the end LockPoolMemory takes
  // from and the order its loop relies on.
  std::sort(accepted, accepted + numAccepted,
            [](const StreamPoolBin& a, const StreamPoolBin& b) { return a.size < b.size; });
  u8* cursor = mCityStart;
  for (u32 i = 0; i < numAccepted; i++) {
    mpPools[accepted[i].size / kClassBytes] = NewPool(cursor, accepted[i].count, (int)accepted[i].size);
    cursor += (size_t)accepted[i].count * accepted[i].size;
  }
}

void StreamMgrMemory::DestroyPools() {
  for (MemPool*& p : mpPools) FreePool(p);
  if (mCityStart) BlockHeap::Free(mCityStart);
  mCityStart = mCityEnd = nullptr;
  mCitySize = 0;
}

int StreamMgrMemory::GetNumEntriesInPools() const {
  int n = 0;
  for (MemPool* p : mpPools) {
    if (p) n += p->GetCount() - p->GetFreeCount();
  }
  return n;
}

bool StreamMgrMemory::HasPool(u32 sizeClass) const {
  return sizeClass < STREAM_NUM_CLASSES && mpPools[sizeClass] != nullptr;
}

// While a lock is held the city pools are bypassed. In extended mode a request that does not fit
// gives null, with no fallback to the BlockHeap; without a lock, a full or absent pool does fall
// back.
void* StreamMgrMemory::AllocData(u32 size, int cityHeld) {
  if (mLockStart) {
    if (!mUseExtendedMem) return BlockHeap::Alloc(size);
    if (mpLockPool) return size <= mLockPageSize ? mpLockPool->AllocDataPage() : nullptr;
    if (mLockRemaining < size) return nullptr;
    // The cursor is kept as a distance from the end: with 1024 bytes remaining, a 256-byte request
    // gets mLockEnd - 1024 and the next one mLockEnd - 768.
    void* p = mLockEnd - mLockRemaining;
    mLockRemaining -= size;
    return p;
  }
  if (cityHeld) {
    u32 c = SizeClass(size);
    if (HasPool(c)) {
      if (void* p = mpPools[c]->AllocDataPage()) return p;
    }
  }
  return BlockHeap::Alloc(size);
}

// The address, not the current mode, decides where data returns. size must give the same class as
// at allocation, as it selects the city pool.
void StreamMgrMemory::FreeData(void* data, u32 size) {
  if (!data) return;
  u8* p = static_cast<u8*>(data);
  // Tested before the city range, which contains the locked region. Without a page pool nothing is
  // reclaimed here; the cursor is reset by the next preparation or unlock.
  if (mLockStart && p >= mLockStart && p < mLockEnd) {
    if (mpLockPool && mpLockPool->IsInMemRange(p, p + 1)) mpLockPool->DeletePage(p);
    return;
  }
  if (mCityStart && p >= mCityStart && p < mCityEnd) {
    u32 c = SizeClass(size);
    if (HasPool(c) && mpPools[c]->IsInMemRange(p, p + 1)) mpPools[c]->DeletePage(p);
    return;
  }
  BlockHeap::Free(data);
}

int StreamMgrMemory::IsInLockedMemory(const void* data, u32 size) const {
  if (!mLockStart || !data || size == 0) return 0;
  const u8* a = static_cast<const u8*>(data);
  const u8* b = a + size;
  // Half-open overlap test: data starts inside, ends inside, or covers the region. Data ending
  // exactly at mLockStart does not count.
  return (a >= mLockStart && a < mLockEnd) || (b > mLockStart && b <= mLockEnd) || (a <= mLockStart && b >= mLockEnd);
}

// Takes the region from the end of the city block, rounded up to whole 128-byte steps (1000
// becomes 1024). Null when already locked, without a city block, or when bytes is zero or too
// large.
u8* StreamMgrMemory::LockPoolMemory(u32 bytes) {
  if (mLockStart || !mCityStart) return nullptr;
  bytes = (bytes + kClassBytes - 1) / kClassBytes * kClassBytes;
  if (bytes == 0 || bytes > mCitySize) return nullptr;
  mLockEnd = mCityEnd;
  mLockStart = mCityEnd - bytes;
  for (int c = STREAM_NUM_CLASSES - 1; c >= 0; c--) {
    if (!mpPools[c]) continue;
    // Pools lie in ascending class order, so the first one from the top outside the region ends
    // the search.
    if (!mpPools[c]->IsInMemRange(mLockStart, mLockEnd)) break;
    mpPools[c]->Lock();
  }
  // Nothing can be carved from the region until PrepLockedForStraming sets a budget.
  mLockRemaining = 0;
  return mLockStart;
}

void StreamMgrMemory::PrepLockedForStraming(u32 bytes, u32 pageSize) {
  if (!mLockStart) return;
  u32 room = (u32)(mLockEnd - mLockStart);
  mLockRemaining = bytes < room ? bytes : room;
  FreePool(mpLockPool);
  mLockPageSize = 0;
  // A 10000-byte budget with 4096-byte pages gives 2 pages. With no whole page, or if the pool
  // cannot be made, AllocData uses the cursor instead.
  if (pageSize != 0 && mLockRemaining / pageSize > 0) {
    u32 pages = mLockRemaining / pageSize;
    mpLockPool = NewPool(mLockStart, pages > 0xFFFF ? 0xFFFF : (int)pages, (int)pageSize);
    if (mpLockPool) mLockPageSize = pageSize;
  }
}

void StreamMgrMemory::UnlockPoolMemory() {
  if (!mLockStart) return;
  // A null mLockStart is what marks the memory as unlocked for the other methods.
  mLockStart = mLockEnd = nullptr;
  mLockRemaining = 0;
  mLockPageSize = 0;
  FreePool(mpLockPool);
  for (MemPool* p : mpPools) {
    if (p) p->Unlock();
  }
}
