// Reference-image comparison shared by the rendering tests.

#include "tests/support/reference.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/gx.h"
#include "tests/support/testutil.h"

void Test_ExpectEfbMatchesReference(const char* folder, const char* name, int tol) {
  std::vector<u8> efb;
  GXHostReadEFB(&efb);
  // Every fourth byte is alpha: forced opaque, it matches a reference this function wrote.
  for (size_t i = 3; i < efb.size(); i += 4) efb[i] = 255;
  std::string path = Test_SourceDir() + "/tests/data/" + folder + "/" + name + ".png";
  // Being set is enough, even to an empty value; nothing is compared then.
  if (getenv("QS_UPDATE_REFERENCES")) {
    ASSERT_TRUE(GXHostWritePNG(path.c_str(), efb.data(), GX_EFB_WIDTH, GX_EFB_HEIGHT));
    return;
  }
  std::vector<u8> ref;
  u32 w = 0, h = 0;
  ASSERT_TRUE(GXHostReadPNG(path.c_str(), &ref, &w, &h)) << path;
  // Fatal on a mismatch, because the loop below indexes ref by efb's size.
  ASSERT_EQ(w, GX_EFB_WIDTH);
  ASSERT_EQ(h, GX_EFB_HEIGHT);
  size_t bad = 0, first = 0;
  for (size_t i = 0; i < efb.size(); i++) {
    if (std::abs((int)efb[i] - (int)ref[i]) > tol) {
      if (!bad) first = i;
      bad++;
    }
  }
  // Four bytes make a pixel: byte 4 * GX_EFB_WIDTH + 9 is pixel GX_EFB_WIDTH + 2, reported as "2,
  // 1".
  EXPECT_EQ(bad, 0u) << folder << "/" << name << ": first difference at pixel " << first / 4 % GX_EFB_WIDTH << ", "
                     << first / 4 / GX_EFB_WIDTH;
}
