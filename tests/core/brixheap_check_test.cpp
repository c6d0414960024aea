// The heaps' checking mode and sanitizer hooks: a random workload keeps every
// heap invariant, guards catch overruns, frees fill, and under
// AddressSanitizer overruns and uses after free die at the faulty access.

#include <map>

#include "core/brixheap.h"
#include "tests/core/heaptest.h"

#ifdef QS_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Turns checking on for one test at a time. The old setting is put back afterwards, since
// Mem_HostSetChecking takes no heap and the mode would carry over into later tests.
class HeapCheckTest : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    mWasChecking = Mem_HostSetChecking(true);
  }
  void TearDown() override {
    Mem_HostSetChecking(mWasChecking);
    HeapTest::TearDown();
  }
  bool mWasChecking = false;
};

// Blocks of random sizes and alignments, some low-end, freed in random order:
// after every step the heap walks clean, and every block still holds the
// bytes written into it (no two blocks overlap).
TEST_F(HeapTest, RandomWorkloadKeepsTheInvariants) {
  for (bool checking : {false, true}) {
    bool was = Mem_HostSetChecking(checking);
    std::map<u8*, u32> live;
    u32 seed = 12345;
    // A fixed seed makes a failing step repeatable. The comma expression advances the seed and
    // then returns its upper half, because the low bits of such a generator repeat after a few
    // steps.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    OSHostSetReportEnabled(false);
    for (int step = 0; step < 3000; step++) {
      if (live.size() < 40 && next() % 3 != 0) {
        u32 n = 1 + next() % 700;
        // Alignments are exponents: 3 to 7 ask for 8 to 128 bytes. Setting the top four bits asks
        // for the low end, so the alignment check below looks at the low byte alone.
        Align_t a = 3 + next() % 5;
        if (next() % 4 == 0) a |= 0xF0000000u;
        u8* p = (u8*)Heap_AllocAlign(heap, n, a);
        if (!p) continue;
        ASSERT_EQ((uintptr_t)p % (1u << (a & 0xFF)), 0u);
        for (u32 i = 0; i < n; i++) p[i] = (u8)((uintptr_t)p + i);
        live[p] = n;
      } else if (!live.empty()) {
        auto it = live.begin();
        std::advance(it, next() % live.size());
        for (u32 i = 0; i < it->second; i++) ASSERT_EQ(it->first[i], (u8)((uintptr_t)it->first + i));
        Heap_Free(it->first);
        live.erase(it);
      }
      ASSERT_TRUE(Heap_Check(heap)) << "step " << step;
    }
    OSHostSetReportEnabled(true);
    for (auto& [p, n] : live) Heap_Free(p);
    // Mode 0 reads kSize again only if no header or padding byte was lost on the way.
    EXPECT_EQ(Heap_Avail(heap, 0), kSize);
    Mem_HostSetChecking(was);
  }
}

TEST_F(HeapCheckTest, AnOverwrittenGuardIsFound) {
  u8* p = (u8*)Heap_AllocAlign(heap, 64, 3);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Heap_Check(heap));
  // The guard starts right after the 64-byte payload and is closed to callers under
  // AddressSanitizer, so the test must open it before writing there.
  Unpoison(p + 64, 8);
  // Flipping the bits changes the byte whatever the guard's pattern is, and flipping them again
  // below restores it.
  p[64] ^= 0xFF;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Heap_Check(heap));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Heap_Check - heap Test Heap: guard overwritten"), std::string::npos) << err;
  EXPECT_DEATH(Heap_Free(p), "guard overwritten after block");
  p[64] ^= 0xFF;
  EXPECT_TRUE(Heap_Check(heap));
  Heap_Free(p);
}

TEST_F(HeapCheckTest, AnOverwrittenHeaderIsFound) {
  u8* p = (u8*)Heap_AllocAlign(heap, 40, 3);
  Unpoison(p - 8, 8);
  u32 saved = *(u32*)(p - 4);
  *(u32*)(p - 4) = 0x12345;
  OSHostSetReportEnabled(false);
  EXPECT_FALSE(Heap_Check(heap));
  OSHostSetReportEnabled(true);
  *(u32*)(p - 4) = saved;
  EXPECT_TRUE(Heap_Check(heap));
  Heap_Free(p);
}

TEST_F(HeapCheckTest, FreedBlocksAreFilled) {
  u8* keep = (u8*)Heap_AllocAlign(heap, 16, 3);
  u8* p = (u8*)Heap_AllocAlign(heap, 64, 3);
  for (int i = 0; i < 64; i++) p[i] = 0;
  Heap_Free(p);
  Unpoison(p, 64);
  for (int i = 0; i < 64; i++) ASSERT_EQ(p[i], 0xDD) << i;
#ifdef QS_ASAN
  ASAN_POISON_MEMORY_REGION(p, 64);
#endif
  Heap_Free(keep);
}

TEST_F(HeapTest, BadFreesAreFatal) {
  int onStack = 0;
  EXPECT_DEATH(Heap_Free(&onStack), "is not a block of an engine heap");
  u8* p = (u8*)Heap_AllocAlign(heap, 40, 3);
  u8* q = (u8*)Heap_AllocAlign(heap, 40, 3);
  EXPECT_DEATH(Heap_Free(p + 8), "not a block of an engine heap|lies outside");
  EXPECT_DEATH(
      {
        Heap_Free(p);
        Heap_Free(p);
      },
      "freed twice|already free|not a block");
  // q lies right below p and next to the big free block, so freeing q and then p melts all three
  // into one. The second free of q then meets a header that is no longer a block of its own.
  EXPECT_DEATH(
      {
        Heap_Free(q);
        Heap_Free(p);
        Heap_Free(q);
      },
      "freed twice|already free|not a block");
  EXPECT_DEATH(Heap_Delete(mSink), "still on the heap stack");
  Heap_Free(p);
  Heap_Free(q);
}

// Under AddressSanitizer the heaps poison what a caller may not touch.
class HeapAsanTest : public HeapTest {
 protected:
  void SetUp() override {
#ifndef QS_ASAN
    GTEST_SKIP() << "needs AddressSanitizer";
#endif
    HeapTest::SetUp();
  }
};

TEST_F(HeapAsanTest, OverrunsAndUsesAfterFreeDie) {
  // The heap rounds 20 bytes up to 24, so p[20] is still inside the block: the poison starts at
  // the requested size, not at the rounded one.
  EXPECT_DEATH(
      {
        volatile u8* p = (u8*)Heap_AllocAlign(heap, 20, 3);
        p[20] = 1;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        volatile u8* p = (u8*)Heap_AllocAlign(heap, 24, 3);
        p[-1] = 1;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        volatile u8* p = (u8*)Heap_AllocAlign(heap, 200, 3);
        Heap_Free((void*)p);
        (void)p[100];
      },
      "use-after-poison");
  // With the pushed heap popped, new draws on the pools: 12 bytes take a 16-byte slot, and a[3]
  // lies in that slot but past the request.
  EXPECT_DEATH(
      {
        Mem_SetHeap(nullptr);
        int* volatile a = new int[3];  // hidden from the compiler's size checks
        a[3] = 1;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        Mem_SetHeap(nullptr);
        char* volatile c = new char[30];
        delete[] c;
        c[0] = 1;
      },
      "use-after-poison");
  // Deleting a heap ends its blocks too, though p was never freed by itself.
  EXPECT_DEATH(
      {
        Heap* sub = Heap_NewInMem2(4096, "gone", 3);
        volatile u8* p = (u8*)Heap_AllocAlign(sub, 64, 3);
        Heap_Delete(sub);
        p[0] = 1;
      },
      "use-after-poison");
}

}  // namespace
