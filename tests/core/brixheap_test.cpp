// Brix heaps: placement (best fit from the top, ties, exact fit, low end),
// coalescing, the pools, the front ends' margin, the heap stack, operator new
// and the heaps' behaviour toward other threads.

#include "core/brixheap.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/heaptest.h"

namespace {

uintptr_t U(const void* p) { return (uintptr_t)p; }

TEST_F(HeapTest, NewHeapIsOneFreeBlockAfterItsHeader) {
  EXPECT_EQ(Heap_Avail(heap, 0), kSize);
  // Modes 1 and 2 give the largest and the smallest free block, each 8 bytes short of its payload.
  // The only block here holds kSize - 64, so both read kSize - 72, while mode 0, the total, still
  // counts the heap's first 64 bytes.
  EXPECT_EQ(Heap_Avail(heap, 1), kSize - 64 - 8);
  EXPECT_EQ(Heap_Avail(heap, 2), kSize - 64 - 8);
  OSHostSetReportEnabled(false);
  void* tiny = _Mem2_AllocAlign(100, 3);
  EXPECT_EQ(Heap_NewInPlace(tiny, 100, "tiny"), nullptr) << "too small";
  OSHostSetReportEnabled(true);
  Heap_Free(tiny);
}

TEST_F(HeapTest, BlocksAreCarvedFromTheTop) {
  u8* end = Base() + kSize;
  u8* p = (u8*)Heap_AllocAlign(heap, 100, 3);
  EXPECT_EQ(p, end - 104) << "payload rounded to 8 at the top";
  u8* q = (u8*)Heap_AllocAlign(heap, 100, 3);
  EXPECT_EQ(q, p - 8 - 104) << "the next block sits below the first one's header";
  u8* r = (u8*)Heap_AllocAlign(heap, 100, 7);
  EXPECT_EQ(U(r) % 128, 0u);
  EXPECT_LE(r + 100, q - 8);
  // The slack above an aligned block belongs to it: r's payload runs up to q's header, so r costs
  // q - 8 - r bytes and 8 more for its own header.
  EXPECT_EQ(Heap_Avail(heap, 0), kSize - 2 * (104 + 8) - (u32)(q - 8 - r) - 8);
  u8* z = (u8*)Heap_AllocAlign(heap, 0, 3);
  EXPECT_EQ(z, r - 16) << "a zero-byte request gets 8 bytes below r's header";
  Heap_Free(z);
  u8* s = (u8*)Heap_AllocAlign(heap, 5, 0);
  EXPECT_EQ(U(s) % 8, 0u) << "alignments below 8 bytes keep block headers aligned";
  EXPECT_TRUE(Heap_Check(heap));
  Heap_Free(s);
  for (u8* b : {q, r, p}) Heap_Free(b);
  EXPECT_EQ(Heap_Avail(heap, 0), kSize);
  EXPECT_EQ(Heap_Avail(heap, 1), kSize - 72) << "every block coalesced again";
}

// Six 64-byte blocks from the top, then holes at x[1] and x[3] of equal size:
// a 64-byte request takes the hole met first after the rover, which is the
// free block before the one freed last.
TEST_F(HeapTest, EqualFitsTakeTheFirstAfterTheRoverAndExactFitsUnlink) {
  for (int order = 0; order < 2; order++) {
    SCOPED_TRACE(order);
    u8* x[6];
    // x[0] is the highest block and x[5] the lowest. The even ones stay allocated, which keeps the
    // two holes from merging with each other or with the big block.
    for (u8*& b : x) b = (u8*)Heap_AllocAlign(heap, 64, 3);
    int first = order ? 3 : 1, second = order ? 1 : 3;
    Heap_Free(x[first]);
    Heap_Free(x[second]);
    EXPECT_EQ(Heap_Avail(heap, 2), 64u - 8) << "the holes are the smallest free blocks";
    // Freeing x[1] then x[3]: the rover is the big block below, whose next is
    // x[3]'s hole. Freeing x[3] then x[1]: the rover is x[3]'s hole, whose
    // next is x[1]'s hole.
    u8* expect = order ? x[1] : x[3];
    u8* got = (u8*)Heap_AllocAlign(heap, 64, 3);
    EXPECT_EQ(got, expect);
    u8* other = (u8*)Heap_AllocAlign(heap, 64, 3);
    EXPECT_EQ(other, order ? x[3] : x[1]) << "the exact fit removed the first hole";
    EXPECT_GT(Heap_Avail(heap, 2), 64u) << "no hole left";
    EXPECT_TRUE(Heap_Check(heap));
    // got and other are x[1] and x[3] again, so this loop frees them as well.
    for (u8* b : x) Heap_Free(b);
    EXPECT_EQ(Heap_Avail(heap, 1), kSize - 72);
  }
}

TEST_F(HeapTest, BestFitPrefersTheSmallestBlock) {
  u8* a = (u8*)Heap_AllocAlign(heap, 256, 3);
  u8* sep1 = (u8*)Heap_AllocAlign(heap, 8, 3);
  u8* b = (u8*)Heap_AllocAlign(heap, 64, 3);
  u8* sep2 = (u8*)Heap_AllocAlign(heap, 8, 3);
  Heap_Free(a);
  Heap_Free(b);
  // The top 48 of 64 bytes start at b + 16. The new header takes 8 more and leaves a free block of
  // 8 bytes at b, which is joined again by the next free.
  EXPECT_EQ(Heap_AllocAlign(heap, 48, 3), b + 16) << "carved at the top of the 64-byte hole";
  EXPECT_TRUE(Heap_Check(heap));
  Heap_Free(b + 16);
  Heap_Free(sep1);
  Heap_Free(sep2);
}

TEST_F(HeapTest, LowEndTakesTheLowestFittingBlock) {
  u8* top = (u8*)Heap_AllocAlign(heap, 64, 3);
  u8* hole = (u8*)Heap_AllocAlign(heap, 64, 3);
  u8* sep = (u8*)Heap_AllocAlign(heap, 64, 3);
  Heap_Free(hole);  // a 64-byte hole high up, the big block low down
  u8* p = (u8*)Heap_AllocAlign(heap, 32, 0xF0000003u);
  EXPECT_EQ(p, Base() + 64) << "bottom of the lowest block, not the smaller hole";
  u8* q = (u8*)Heap_AllocAlign(heap, 20, 0xF0000003u);
  EXPECT_EQ(q, p + 32 + 8) << "the remainder was made right after the allocation";
  u8* r = (u8*)Heap_AllocAlign(heap, 100, 0xF0000007u);
  EXPECT_EQ(U(r) % 128, 0u);
  EXPECT_GE(r, q + 24 + 8);
  EXPECT_TRUE(Heap_Check(heap)) << "the gap below the aligned block stays free";
  for (u8* b : {p, q, r, top, sep}) Heap_Free(b);
  EXPECT_EQ(Heap_Avail(heap, 1), kSize - 72);
}

TEST_F(HeapTest, TakingTheLastFreeBlockLeavesAnEmptyButSoundHeap) {
  const Align_t aligns[] = {3, 0xF0000003u};
  for (Align_t a : aligns) {
    SCOPED_TRACE(a);
    // This is all the payload there is. Nothing is left to split off, so the free list runs empty,
    // and the free below has to start it afresh.
    u32 all = kSize - 64;
    u8* p = (u8*)Heap_AllocAlign(heap, all, a);
    ASSERT_EQ(p, Base() + 64);
    EXPECT_EQ(Heap_Avail(heap, 1), 0u);
    EXPECT_TRUE(Heap_Check(heap));
    OSHostSetReportEnabled(false);
    EXPECT_EQ(Heap_AllocAlign(heap, 8, 3), nullptr);
    EXPECT_EQ(Heap_AllocAlign(heap, 8, 0xF0000003u), nullptr);
    OSHostSetReportEnabled(true);
    Heap_Free(p);
    EXPECT_EQ(Heap_Avail(heap, 1), kSize - 72);
    EXPECT_TRUE(Heap_Check(heap));
  }
}

// Three neighbours freed in every order always end as one free block.
TEST_F(HeapTest, FreeCoalescesWithBothNeighbours) {
  // next_permutation reaches all six orders only from a sorted start.
  int order[3] = {0, 1, 2};
  do {
    u8* b[3];
    for (u8*& p : b) p = (u8*)Heap_AllocAlign(heap, 40, 3);
    u8* fence = (u8*)Heap_AllocAlign(heap, 8, 3);  // keeps the big block apart
    for (int i : order) {
      Heap_Free(b[i]);
      EXPECT_TRUE(Heap_Check(heap));
    }
    // Three blocks of 40 + 8 bytes make 144. Less the merged block's header that is 136, and mode
    // 2 reads 8 below it, 128; a hole left unmerged would read 32.
    EXPECT_EQ(Heap_Avail(heap, 2), 3u * 48 - 16) << order[0] << order[1] << order[2];
    Heap_Free(fence);
    EXPECT_EQ(Heap_Avail(heap, 1), kSize - 72);
  } while (std::next_permutation(order, order + 3));
}

// A plain model of the placement rules over a map of free blocks (header
// address -> payload) and the rover: best fit carved at the top, ties to the
// first block after the rover in address order; low end from the lowest
// fitting block; frees coalescing with both neighbours.
struct FitModel {
  std::map<uintptr_t, u64> free;
  // Header address of the free block behind which the next search starts; 0 while no block is
  // free.
  uintptr_t rover = 0;

  // Before and After walk the free blocks as a circle: below the lowest comes the highest again,
  // and above the highest the lowest. The address b need not be a free block itself, but the map
  // must not be empty.
  uintptr_t Before(uintptr_t b) const {
    auto it = free.lower_bound(b);
    return std::prev(it == free.begin() ? free.end() : it)->first;
  }
  uintptr_t After(uintptr_t b) const {
    auto it = free.upper_bound(b);
    return (it == free.end() ? free.begin() : it)->first;
  }
  // The payload address, or 0; *payload gets the block's payload.
  uintptr_t Alloc(u32 n, Align_t a, u32* payload) {
    if (free.empty()) return 0;
    // A zero-byte request counts as one byte, and exponents below 3 count as 3, so payloads start
    // on multiples of 8.
    u64 need = n ? n : 1, mask = (1ull << std::max<u32>(a & 0xFF, 3)) - 1;
    if (a & 0xF0000000u) {
      need = (need + 7) & ~7ull;
      for (auto [b, pl] : free) {
        u64 start = (b + 8 + mask) & ~mask, end = b + 8 + pl;
        if (start - (b + 8) + need > pl) continue;
        // A rest of 8 bytes would be a header with nothing behind it, so it stays with the block:
        // a rest of 16 becomes a free block of 8, while a rest of 8 makes the payload 8 larger.
        u64 rest = end - (start + need);
        *payload = (u32)(rest > 8 ? need : end - start);
        // Read before the erase: if b is the only free block, After gives b itself, and once it is
        // erased the map may be empty.
        uintptr_t after = After(b);
        free.erase(b);
        if (rest > 8) free[start + need] = rest - 8;
        if (start != b + 8) {
          // Rounding start up left a gap, which stays free under b's old header; its payload ends
          // where the new block's header begins. A rover on b can stay there.
          free[b] = start - 8 - (b + 8);
        } else if (rover == b) {
          // b is gone, so a rover on it moves to the remainder, else to the next free block, else
          // to 0.
          rover = rest > 8 ? start + need : after == b ? 0 : after;
        }
        return start;
      }
      return 0;
    }
    uintptr_t best = 0;
    // The walk starts behind the rover and judges the rover's own block last. The strict
    // comparison keeps the first of several equal blocks, which is what settles ties.
    for (uintptr_t b = After(rover);; b = After(b)) {
      u64 pl = free[b], end = b + 8 + pl;
      // Size alone is not enough, because rounding the start down to the alignment may push it
      // below the payload. Testing need <= pl first also keeps end - need from falling below the
      // block.
      if (need <= pl && ((end - need) & ~mask) >= b + 8 && (!best || pl < free[best])) best = b;
      if (b == rover) break;
    }
    if (!best) return 0;
    u64 end = best + 8 + free[best], start = (end - need) & ~mask;
    *payload = (u32)(end - start);
    // Worked out before the map changes. The rover goes to the free block before the one carved,
    // so the next search begins with what is left of that one; it becomes 0 when the last free
    // block is used up.
    rover = Before(best) == best && end - start == free[best] ? 0 : Before(best);
    if (end - start == free[best]) {
      free.erase(best);
    } else {
      free[best] -= end - start + 8;
    }
    return start;
  }
  void Free(uintptr_t p, u32 payload) {
    uintptr_t b = p - 8;
    if (free.empty()) {
      free[b] = payload;
      rover = b;
      return;
    }
    // These are the free neighbours in the circle. When b lies below every free block, f is the
    // highest one, and the address test for joining f cannot hold.
    uintptr_t f = Before(b), next = After(f);
    u64 pl = payload;
    // Joined upward first, so that f then takes in the sum: a 40-byte block between two 40-byte
    // holes grows to 40 + 48 = 88, and the hole below it to 40 + 96 = 136.
    if (b + 8 + pl == next) {
      pl += free[next] + 8;
      free.erase(next);
    }
    // With a single free block f and next are the same, and the step above may have erased it;
    // free[f] would then make a new, empty entry.
    if (free.count(f) && f + 8 + free[f] == b) {
      free[f] += pl + 8;
    } else {
      free[b] = pl;
    }
    rover = free.count(f) ? f : b;
  }
};

// Scattered frees leave many holes of equal and different sizes: every
// request, top or low end, at every alignment, lands where the model says.
TEST_F(HeapTest, PlacementFollowsThePlainBestFitModel) {
  FitModel model;
  model.rover = U(Base()) + 56;
  model.free[model.rover] = kSize - 64;
  std::map<u8*, u32> live;  // payload address -> payload
  u32 seed = 777;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  OSHostSetReportEnabled(false);
  for (int step = 0; step < 4000; step++) {
    if (live.size() < 120 && next() % 5 < 3) {
      // Few distinct sizes leave many equal holes, so ties come up often. One request in three
      // gets 0 to 7 bytes more, to exercise the rounding.
      const u32 sizes[] = {1, 8, 16, 24, 40, 64, 100, 256, 900};
      u32 n = sizes[next() % 9] + (next() % 3 == 0 ? next() % 8 : 0);
      Align_t a = 3 + (next() % 8 == 0 ? next() % 5 : 0);
      if (next() % 6 == 0) a |= 0xF0000000u;
      u32 payload = 0;
      u8* want = (u8*)model.Alloc(n, a, &payload);
      u8* got = (u8*)Heap_AllocAlign(heap, n, a);
      ASSERT_EQ(got, want) << "step " << step << " n " << n << " align " << std::hex << a;
      // The model's payload is kept rather than n, because it includes rounding and slack, and
      // Free needs the block's true end to find the neighbour above.
      if (got) live[got] = payload;
    } else if (!live.empty()) {
      auto it = live.begin();
      std::advance(it, next() % live.size());
      model.Free((uintptr_t)it->first, it->second);
      Heap_Free(it->first);
      live.erase(it);
    }
  }
  OSHostSetReportEnabled(true);
  EXPECT_TRUE(Heap_Check(heap));
  for (auto& [p, n] : live) Heap_Free(p);
  EXPECT_EQ(Heap_Avail(heap, 1), kSize - 72);
}

// A free block's link or payload overwritten is caught where the heap next
// touches it.
TEST_F(HeapTest, ADamagedFreeListIsFatal) {
  u8* x[6];
  for (u8*& b : x) b = (u8*)Heap_AllocAlign(heap, 64, 3);
  Heap_Free(x[1]);
  Heap_Free(x[3]);  // free list: the big block, x[3]'s hole, x[1]'s hole
  auto poke = [](u8* at, u32 v) {
    Unpoison(at, 4);
    *(u32*)at = v;
  };
  // Base() + 56 is the big block's header, so the list turns back before it reaches x[1]'s hole,
  // and the free of x[2] cannot find its place between the two holes.
  EXPECT_DEATH(
      {
        poke(x[3] - 8, U(Base()) + 56);  // x[3]'s hole links back past x[1]'s
        Heap_Free(x[2]);
      },
      "Heap_Free - free list of heap Test Heap is broken");
  EXPECT_DEATH(
      {
        poke(x[3] - 4, 56);  // the payload of the hole the request takes
        Heap_AllocAlign(heap, 64, 3);
      },
      "free list of heap Test Heap is broken");
  // The damage was done in the death tests' child processes; the heap in this one is still whole.
  EXPECT_TRUE(Heap_Check(heap));
  for (int i : {0, 2, 4, 5}) Heap_Free(x[i]);
}

TEST_F(HeapTest, AllocationFailureReportsAndReturnsNull) {
  testing::internal::CaptureStderr();
  // The total of mode 0 equals the request, which is why the message shows avail=65536, yet the
  // largest payload is 64 bytes less.
  EXPECT_EQ(Heap_AllocAlign(heap, kSize, 3), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Heap_AllocAlign - Error NO MEMORY: Heap Test Heap size=65536, align=3, avail=65536"),
            std::string::npos)
      << err;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Heap_AllocAlign(heap, kSize, 0xF0000003u), nullptr);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("AllocateFromLowEnd - We do not have a node with enough room to make this "
                     "allocation (size = 65536).  We are out of memory!"),
            std::string::npos)
      << err;
}

TEST_F(HeapTest, FrontEndsKeepAMarginBelowTheFreeTotal) {
  Mem_SetHeap(heap);
  void* p = _Mem_Alloc(1000);
  ASSERT_NE(p, nullptr);
  u32 left = Heap_Avail(heap, 0);
  testing::internal::CaptureStderr();
  // Exponent 3 gives a margin of 2^4 + 8 = 24, and a request that leaves exactly the margin is
  // already refused.
  EXPECT_EQ(_Mem_Alloc(left - 24), nullptr);
  EXPECT_EQ(_Mem_AllocAlign(left - 40, 4), nullptr) << "margin 2^(4+1) + 8";
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      err.find("_Mem_AllocAlign - Error NO MEMORY: Heap Test Heap size=" + std::to_string(left - 24) + ", align=3"),
      std::string::npos)
      << err;
  EXPECT_EQ(err.find("Heap_AllocAlign"), std::string::npos) << "refused before the heap is searched";
  OSHostSetReportEnabled(false);
  // Adding the margin of 24 to this size in 32 bits would wrap round to 23 and look small.
  EXPECT_EQ(_Mem_Alloc(0xFFFFFFFFu), nullptr);
  OSHostSetReportEnabled(true);
  Mem_SetHeap(nullptr);
  Heap_Free(p);
}

TEST_F(HeapTest, SubHeapsReturnTheirBlockOnDelete) {
  Mem_SetHeap(heap);
  Heap* sub = Heap_NewInMem1(4096, "a name longer than twenty-three characters", 5);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(U(Heap_Base(sub)) % 32, 0u);
  EXPECT_LE(Heap_Avail(heap, 0), kSize - 4096 - 8);
  // At 32-byte alignment the start moves down by at most 24 bytes, the slack allowed here on top
  // of the block and its header.
  EXPECT_GE(Heap_Avail(heap, 0), kSize - 4096 - 8 - 24);
  void* p = Heap_AllocAlign(sub, 100, 3);
  EXPECT_TRUE(p > (void*)sub && p < (void*)((u8*)sub + 4096));
  OSHostSetReportEnabled(false);
  EXPECT_EQ(Heap_NewInMem1(kSize, "too big", 3), nullptr);
  OSHostSetReportEnabled(true);
  Mem_SetHeap(nullptr);
  Heap_Delete(sub);
  EXPECT_EQ(Heap_Avail(heap, 0), kSize);
  u32 before = Heap_Avail(Mem_pCore2Heap, 0);
  Heap* in2 = Heap_NewInMem2(8192, nullptr, 7);
  ASSERT_NE(in2, nullptr);
  EXPECT_EQ(U(Heap_Base(in2)) % 128, 0u);
  EXPECT_LT(Heap_Avail(Mem_pCore2Heap, 0), before);
  Heap_Delete(in2);
  EXPECT_EQ(Heap_Avail(Mem_pCore2Heap, 0), before);
}

TEST_F(HeapTest, HeapStackPushesPopsAndRefusesOverflow) {
  int base = Mem_iPushed;
  Heap* current = Mem_pCore1Heap;
  std::vector<Heap*> heaps;
  testing::internal::CaptureStderr();
  // The top index is MEM_HEAP_STACK_SIZE - 1, so the loop pushes once more than fits and the last
  // push is refused.
  for (int i = base; i < MEM_HEAP_STACK_SIZE; i++) Mem_SetHeap(heap);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Mem_iPushed, MEM_HEAP_STACK_SIZE - 1);
  EXPECT_NE(err.find("Mem_SetHeap - Error heap stack full"), std::string::npos) << err;
  EXPECT_EQ(Mem_pCore1Heap, heap);
  // The refused push's pop is absorbed; the others pop in turn.
  Mem_SetHeap(nullptr);
  EXPECT_EQ(Mem_iPushed, MEM_HEAP_STACK_SIZE - 1);
  while (Mem_iPushed > base) Mem_SetHeap(nullptr);
  EXPECT_EQ(Mem_pCore1Heap, current);
}

// Mem_SetHeap(nullptr) pops, so a scope over a null heap must not pass it on, or it would take the
// caller's heap off the stack.
TEST_F(HeapTest, HeapScopePushesForItsScopeAndANullHeapPushesNothing) {
  const int base = Mem_iPushed;
  Heap* current = Mem_pCore1Heap;
  {
    HeapScope outer(heap);
    EXPECT_EQ(Mem_iPushed, base + 1);
    EXPECT_EQ(Mem_pCore1Heap, heap);
    {
      HeapScope none(nullptr);  // pops nothing either: the outer heap stays current
      EXPECT_EQ(Mem_iPushed, base + 1);
    }
    EXPECT_EQ(Mem_iPushed, base + 1);
    EXPECT_EQ(Mem_pCore1Heap, heap);
  }
  EXPECT_EQ(Mem_iPushed, base);
  EXPECT_EQ(Mem_pCore1Heap, current);
}

TEST(HeapStack, PopWithNothingPushedChangesNothing) {
  ASSERT_EQ(Mem_iPushed, 0);
  Heap* core1 = Mem_pCore1Heap;
  Mem_SetHeap(nullptr);
  EXPECT_EQ(Mem_iPushed, 0);
  EXPECT_EQ(Mem_pCore1Heap, core1);
  EXPECT_EQ(Mem_apPushedHeap[0], core1);
}

// ---- Pools -------------------------------------------------------------------

TEST(HeapPools, SmallRequestsGoToThePoolBySizeWhenNothingIsPushed) {
  ASSERT_EQ(Mem_iPushed, 0);
  Heap* const pools[3] = {Mem_p8ByteHeap, Mem_p16ByteHeap, Mem_p32ByteHeap};
  const struct {
    u32 size;
    int pool;  // index into pools, -1 for none
  } cases[] = {{0, 0}, {1, 0}, {8, 0}, {9, 1}, {16, 1}, {17, 2}, {32, 2}, {33, -1}};
  for (const auto& c : cases) {
    u32 before[3];
    for (int i = 0; i < 3; i++) before[i] = Heap_Avail(pools[i], 0);
    // Whatever heap is passed, nothing pushed means a pool.
    void* p = Heap_AllocAlign(Mem_pCore2Heap, c.size, 3);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 3; i++) {
      // Slots are 8u << i bytes and cost no header: 9 bytes take just 16 from the second pool, and
      // 33 bytes leave all three pools alone.
      EXPECT_EQ(Heap_Avail(pools[i], 0), before[i] - (i == c.pool ? 8u << i : 0)) << c.size << " " << i;
    }
    if (c.pool >= 0) {
      EXPECT_EQ(U(p) % (8u << c.pool), 0u);
    }
    Heap_Free(p);
    for (int i = 0; i < 3; i++) EXPECT_EQ(Heap_Avail(pools[i], 0), before[i]);
  }
  for (Heap* pool : pools) EXPECT_TRUE(Heap_Check(pool));
}

TEST_F(HeapTest, APushedHeapServesSmallRequests) {
  Mem_SetHeap(heap);
  u32 pool = Heap_Avail(Mem_p16ByteHeap, 0);
  void* p = Heap_AllocAlign(heap, 12, 3);
  EXPECT_EQ(Heap_Avail(Mem_p16ByteHeap, 0), pool);
  EXPECT_EQ(Heap_Avail(heap, 0), kSize - 16 - 8);
  Mem_SetHeap(nullptr);
  Heap_Free(p);
}

TEST(HeapPools, AlignmentAboveTheSlotSizeTakesTheFirstAlignedSlot) {
  std::vector<void*> held;
  // Make the first free slot unaligned to 64 bytes.
  void* p = Heap_AllocAlign(Mem_pCore1Heap, 16, 4);
  // Three of every four 16-byte slots miss a 64-byte boundary, so this ends soon. Slots passed
  // over are held, or the same one would come back.
  while (U(p) % 64 == 0) {
    held.push_back(p);
    p = Heap_AllocAlign(Mem_pCore1Heap, 16, 4);
  }
  Heap_Free(p);  // back at the front of the free list
  void* q = Heap_AllocAlign(Mem_pCore1Heap, 16, 6);
  EXPECT_EQ(U(q) % 64, 0u);
  EXPECT_NE(q, p);
  EXPECT_EQ(Heap_AllocAlign(Mem_pCore1Heap, 16, 4), p) << "the unaligned slot stayed first";
  Heap_Free(p);
  Heap_Free(q);
  for (void* h : held) Heap_Free(h);
  EXPECT_TRUE(Heap_Check(Mem_p16ByteHeap));
}

TEST(HeapPools, ASpentPoolReturnsNullWithItsMessage) {
  std::vector<void*> held;
  held.reserve(200000);
  testing::internal::CaptureStderr();
  for (;;) {
    void* p = Heap_AllocAlign(nullptr, 24, 3);
    if (!p) break;
    held.push_back(p);
  }
  // 2^27 bytes is an alignment that no slot of the 8-byte pool has, so this fails although that
  // pool was not drained.
  void* special = Heap_AllocAlign(nullptr, 4, 27);
  EXPECT_EQ(Heap_Avail(Mem_p32ByteHeap, 0), 0u);
  for (void* p : held) Heap_Free(p);  // before the framework needs the pool again
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("AllocateFrom32ByteHeap: Out of 32 byte heap memory.  Alignment = 3\n"), std::string::npos) << err;
  EXPECT_EQ(special, nullptr);
  EXPECT_NE(err.find("AllocateFrom8ByteHeap: Out of 8 byte heap memory for this special case alignment.  "
                     "Alignment = 27\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(Heap_Check(Mem_p32ByteHeap));
}

// ---- operator new and other threads -----------------------------------------

TEST_F(HeapTest, NewTakesTheCurrentHeapAndDeleteFreesIntoTheOwner) {
  Mem_SetHeap(heap);
  int* big = new int[100];
  char* small = new char[4];
  for (void* p : {(void*)big, (void*)small}) {
    EXPECT_TRUE(p > (void*)Base() && p < (void*)(Base() + kSize)) << "no pools while a heap is pushed";
    EXPECT_EQ(U(p) % 16, 0u);
  }
  struct alignas(64) Wide {
    char c[80];
  };
  Wide* w = new Wide;
  EXPECT_EQ(U(w) % 64, 0u);
  Mem_SetHeap(nullptr);
  // The heap is no longer current, so these deletes must find the owner from the block itself.
  delete[] big;
  delete[] small;
  delete w;
  EXPECT_EQ(Heap_Avail(heap, 0), kSize);

  u32 pool8 = Heap_Avail(Mem_p8ByteHeap, 0);
  while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  void* c = operator new[](3);  // a new-expression could be elided
  EXPECT_EQ(Heap_Avail(Mem_p8ByteHeap, 0), pool8 - 8);
  Mem_SetHeap(mSink);
  operator delete[](c);
  EXPECT_EQ(Heap_Avail(Mem_p8ByteHeap, 0), pool8);
  OSHostSetReportEnabled(false);
  EXPECT_EQ(new (std::nothrow) char[0xFFFFFFF0u], nullptr);
  OSHostSetReportEnabled(true);
}

TEST_F(HeapTest, OtherThreadsIgnoreTheHeapStack) {
  Mem_SetHeap(heap);
  std::vector<int>* made = nullptr;
  // Both the vector and its numbers are allocated on the new thread while this one has a heap
  // pushed.
  std::thread t([&] { made = new std::vector<int>(1000); });
  t.join();
  EXPECT_EQ(Heap_Avail(heap, 0), kSize) << "the thread allocated from core1";
  Mem_SetHeap(nullptr);
  std::thread([&] { delete made; }).join();
}

TEST(HeapThreads, ManyThreadsAllocateAndFreeSafely) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([t] {
      std::vector<std::string> v;
      // Lengths run from 16 to 215, mostly too long for the buffer inside std::string, so nearly
      // every push allocates.
      for (int i = 0; i < 2000; i++) v.push_back(std::string(16 + (i * 7 + t) % 200, 'x'));
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(Heap_Check(Mem_apPushedHeap[0]));
}

// ---- BlockHeap and the scratch ring ---------------------------------------

TEST(BlockHeap, AllocationsAre128ByteAligned) {
  ASSERT_TRUE(BlockHeap::Create(64));
  OSHostSetReportEnabled(false);
  EXPECT_FALSE(BlockHeap::Create(64)) << "one block heap at a time";
  OSHostSetReportEnabled(true);
  EXPECT_EQ(BlockHeap::GetSize(), 64u * 1024);
  void* a = BlockHeap::Alloc(1000);
  void* b = BlockHeap::Alloc(10);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(U(a) % 128, 0u);
  EXPECT_EQ(U(b) % 128, 0u);
  BlockHeap::Free(a);
  BlockHeap::Free(b);
  EXPECT_TRUE(Heap_Check(BlockHeap::GetHeapPointer()));
  BlockHeap::Destroy();
  EXPECT_EQ(BlockHeap::GetHeapPointer(), nullptr);
  EXPECT_EQ(BlockHeap::Alloc(10), nullptr);
}

TEST(Spad, RingRoundsToSixteenAndWraps) {
  // A zero-byte request takes no room, so it shows where the ring stands.
  u8* first = (u8*)Spad_Alloc(0);
  ASSERT_NE(first, nullptr);
  u8* a = (u8*)Spad_Alloc(1);
  EXPECT_EQ(a, first);
  u8* b = (u8*)Spad_Alloc(100);
  EXPECT_EQ(b, a + 16);
  // The 1 and 100 bytes round up to 16 and 112. This request would end exactly 16384 bytes after
  // first, and even so it starts over, on top of a and b: blocks last only until the ring comes
  // round.
  u8* c = (u8*)Spad_Alloc(16384 - 16 - 112);
  EXPECT_EQ(c, first) << "a block that would reach the end starts over";
  EXPECT_EQ(U(first) % 32, 0u);
  OSHostSetReportEnabled(false);
  EXPECT_EQ(Spad_Alloc(16385), nullptr) << "larger than the ring";
  OSHostSetReportEnabled(true);
}

}  // namespace
