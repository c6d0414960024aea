// Keystone::Crc32 against the hashes quoted for known names.

#include "core/crc32.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(Crc32, KnownNames) {
  struct Case {
    const char* name;
    u32 hash;
  };
  const Case cases[] = {
      {"abc", 0x352441C2u},     {"ABC", 0x352441C2u},           {"textmgr", 0x24359C69u},       {"x", 0x8CDC1683u},
      {"default", 0xE35E00DFu}, {"timerfunction", 0x1D953005u}, {"TimerFunction", 0x1D953005u},
  };
  for (const Case& c : cases) EXPECT_EQ((u32)(int)Keystone::Crc32(c.name), c.hash) << c.name;
}

TEST(Crc32, FoldingNullAndEmpty) {
  EXPECT_EQ((int)Keystone::Crc32((const char*)nullptr), 0);
  EXPECT_EQ((int)Keystone::Crc32(""), 0);
  EXPECT_EQ((int)Keystone::Crc32("Global/Scripts"), (int)Keystone::Crc32("global/scripts"));
  EXPECT_NE((int)Keystone::Crc32("global\\scripts"), (int)Keystone::Crc32("global/scripts"));
  // Folding off: the plain CRC-32 of the bytes ("ABC" = 0xA3830348).
  EXPECT_EQ(Keystone::Crc32("ABC", false).Value(), 0xA3830348u);
  EXPECT_EQ(Keystone::Crc32("ABC", 3, false).Value(), 0xA3830348u);
  // Only A-Z fold: other bytes hash as they are.
  EXPECT_NE(Keystone::Crc32("\xC4", true).Value(), Keystone::Crc32("\xE4", true).Value());
  u32 running = Keystone::Crc32::Update(0, "text", 4, true);
  EXPECT_EQ(Keystone::Crc32::Update(running, "MGR", 3, true), 0x24359C69u);
}

}  // namespace
