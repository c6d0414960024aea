// Ptr32: 4-byte address fields.

#include "core/ptr32.h"

#include <gtest/gtest.h>

#include "host/os.h"

namespace {

// Has static storage because the test stores its address in a four-byte field, and a stack address
// would be refused.
int gEngineStatic = 42;

struct Record {
  u32 id;
  Ptr32<int> target;
};
// Four bytes of id plus four of target; a native 64-bit pointer would pad the record to 16.
static_assert(sizeof(Record) == 8);

TEST(Ptr32, EngineStaticsAndArenaBlocksRoundTrip) {
  Record r{1, {}};
  r.target = &gEngineStatic;
  EXPECT_EQ(r.target.get(), &gEngineStatic);
  EXPECT_EQ(*r.target, 42);
  int* block = static_cast<int*>(OSAllocFromMEM2ArenaLo(sizeof(int), 4));
  *block = 9;
  r.target = block;
  EXPECT_EQ((uintptr_t)r.target.raw, (uintptr_t)block);
  EXPECT_EQ(*r.target, 9);
  r.target = nullptr;
  EXPECT_FALSE(r.target);
}

TEST(Ptr32DeathTest, AStackAddressIsRefused) {
  int onStack = 0;
  Ptr32<int> p{};
  EXPECT_DEATH(p = &onStack, "does not fit in a 32-bit field");
}

}  // namespace
