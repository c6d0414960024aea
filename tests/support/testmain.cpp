// Test main: brings up the host arena before any test, then runs GoogleTest.

#include <gtest/gtest.h>

#include "core/brixheap.h"
#include "host/os.h"

int main(int argc, char** argv) {
  Mem_HostInit();  // links the engine heaps and operator new into every test
  OSInit();
  testing::InitGoogleTest(&argc, argv);
  // Death tests fork a process that re-runs the test binary from the start.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
