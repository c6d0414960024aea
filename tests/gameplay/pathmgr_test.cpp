// The path manager on its own: creation under every allocation failure
// (nothing kept, nothing leaked) and the probe without a manager.

#include "gameplay/pathmgr.h"

#include <gtest/gtest.h>

#include "core/brixheap.h"
#include "gameplay/pathisectinterface.h"
#include "host/os.h"
#include "tests/support/allocsweep.h"

namespace {

TEST(PathMgr, CreateFailsCleanlyUnderEveryAllocationFailure) {
  static Heap* heap = Heap_NewInMem2(1u << 20, "PathMgr Test", 7);
  ASSERT_NE(heap, nullptr);
  OSHostSetReportEnabled(false);
  // The manager, then each array's record and its room for 300 paths.
  int n = Test_AllocSweep(
      [&] {
        HeapScope in(heap);
        return PathMgr::Create();
      },
      [&](int, bool hit, bool made) {
        EXPECT_EQ(made, !hit);
        EXPECT_EQ(PathMgr::mpMgr != nullptr, made);
        if (made) {
          EXPECT_EQ(PathMgr::GetPathRadius(), 0.02f);
        }
        HeapScope in(heap);
        PathMgr::Destroy();
      },
      {.heap = heap});
  EXPECT_EQ(n, 5);
  OSHostSetReportEnabled(true);
}

TEST(PathMgr, WithoutAManagerNothingRegistersOrIsFound) {
  ASSERT_EQ(PathMgr::mpMgr, nullptr);
  EXPECT_FALSE(PathMgr::AddPath(nullptr, nullptr, nullptr, nullptr));
  V_t at = {0, 0, 0};
  f32 d = 0, t = 0, a = 0, b = 0;
  EXPECT_EQ(PathMgr::ISect(&at, &d, &t, &a, &b, PATH_KIND_ANY), nullptr);
  EXPECT_EQ(PathMgr::HostNumPaths(), 0);
  EXPECT_EQ(PathMgr::HostPath(0), nullptr);
}

}  // namespace
