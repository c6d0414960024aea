// Fixture for tests of code that allocates: a private heap in MEM2 for the
// test's blocks, and a "sink" heap kept pushed during the test so that the
// test framework's own allocations never land in the private heap (which the
// fixture deletes at the end). Stray output of expected failures is silenced.
#pragma once

#include <gtest/gtest.h>

#include "core/brixheap.h"
#include "host/os.h"

#ifdef QS_ASAN
#include <sanitizer/asan_interface.h>
#endif

// Lets a test write into heap memory the heaps keep poisoned.
inline void Unpoison(void* p, size_t n) {
#ifdef QS_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p, (void)n;
#endif
}

class HeapTest : public testing::Test {
 protected:
  static constexpr u32 kSize = 64 * 1024;

  void SetUp() override {
    static Heap* sink = Heap_NewInMem2(4 << 20, "Test Sink", 3);
    ASSERT_NE(sink, nullptr);
    mSink = sink;
    heap = Heap_NewInMem2(kSize, "Test Heap", 3);
    ASSERT_NE(heap, nullptr);
    mDepth = Mem_iPushed;
    Mem_SetHeap(mSink);
  }

  void TearDown() override {
    if (!heap) return;  // skipped
    while (Mem_iPushed > mDepth) Mem_SetHeap(nullptr);
    Mem_HostFailAfter(-1);
    OSHostSetReportEnabled(true);
    EXPECT_TRUE(Heap_Check(heap));
    // A failing test may have left the framework's messages in the heap.
    if (!HasFailure()) Heap_Delete(heap);
  }

  // The heap's first block (the header takes 56 bytes, the block header 8).
  u8* Base() const { return static_cast<u8*>(Heap_Base(heap)); }

  Heap* heap = nullptr;
  Heap* mSink = nullptr;
  int mDepth = 0;
};
