// Helpers shared by the tests.

#include "tests/support/testutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "host/gx.h"

std::string Test_SourceDir() {
  const char* d = getenv("QS_SOURCE_DIR");
  return d ? d : ".";
}

// Outside ctest the scratch area goes under the system's temporary folder,
// never into the source tree.
std::string Test_BinaryDir() {
  const char* d = getenv("QS_BINARY_DIR");
  if (d) return d;
  const char* tmp = getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/quickstep-tests";
}

std::string Test_TempDir(const char* name) {
  std::filesystem::path p = std::filesystem::path(Test_BinaryDir()) / "test-scratch" / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

std::vector<u8> Test_ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Test_ExpectEFBMatchesPNG(const std::string& path, int tol) {
  std::vector<u8> efb;
  GXHostReadEFB(&efb);
  for (size_t i = 3; i < efb.size(); i += 4) efb[i] = 255;
  if (getenv("QS_UPDATE_REFERENCES")) {
    ASSERT_TRUE(GXHostWritePNG(path.c_str(), efb.data(), GX_EFB_WIDTH, GX_EFB_HEIGHT));
    return;
  }
  std::vector<u8> ref;
  u32 w = 0, h = 0;
  ASSERT_TRUE(GXHostReadPNG(path.c_str(), &ref, &w, &h)) << path;
  ASSERT_EQ(w, GX_EFB_WIDTH);
  ASSERT_EQ(h, GX_EFB_HEIGHT);
  size_t bad = 0, first = 0;
  for (size_t i = 0; i < efb.size(); i++) {
    if (std::abs((int)efb[i] - (int)ref[i]) > tol) {
      if (!bad) first = i;
      bad++;
    }
  }
  EXPECT_EQ(bad, 0u) << path << ": first difference at pixel " << first / 4 % GX_EFB_WIDTH << ", "
                     << first / 4 / GX_EFB_WIDTH;
}

bool Test_WriteFile(const std::string& path, const std::vector<u8>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  return (bool)out;
}
