// Test main: brings up the host arena before any test, then runs GoogleTest.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/brixheap.h"
#include "host/os.h"
#include "tests/support/testutil.h"

// The user's data and settings folders are out of every test's reach, run
// by ctest or by hand: the process and what it starts use the build tree's
// (the folder ctest gives every test, too).
void UseTheBuildsHome() {
  const std::string home = Test_BinaryDir() + "/test-home";
  std::filesystem::create_directories(home + "/config");
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
}

int main(int argc, char** argv) {
  UseTheBuildsHome();
  Mem_HostInit();  // links the engine heaps and operator new into every test
  OSInit();
  testing::InitGoogleTest(&argc, argv);
  // Death tests fork a process that re-runs the test binary from the start.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int failed = RUN_ALL_TESTS();
  // A passing run leaves no scratch behind; a failing one keeps it to look at.
  std::error_code e;
  if (!failed) std::filesystem::remove_all(Test_ScratchDir(), e);
  return failed;
}
