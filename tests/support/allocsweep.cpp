// The allocation-failure sweep (see allocsweep.h).
#include "tests/support/allocsweep.h"

#include "core/brixheap.h"

namespace allocsweep {

void Arm(int n) { Mem_HostFailAfter(n); }

bool Disarm() {
  // Read before -1 replaces the count, so the answer belongs to the run just ended.
  bool hit = Mem_HostFailHit();
  Mem_HostFailAfter(-1);
  return hit;
}

u32 Free(Heap* heap) { return heap ? Heap_Avail(heap, 0) : 0; }

bool HeapIsBack(Heap* heap, u32 free, int n) {
  const u32 now = Heap_Avail(heap, 0);
  // Neither expectation is fatal, so a leak still gets the soundness check; the false result ends
  // the sweep.
  EXPECT_EQ(now, free) << "leak after failure " << n;
  const bool sound = Heap_Check(heap);
  EXPECT_TRUE(sound) << "heap unsound after failure " << n;
  return now == free && sound;
}

}  // namespace allocsweep
