// The engine's rand()/srand() are the ISO C reference generator, also when
// reached through <cstdlib>, and BrixRand_Open seeds from the tick counter.

#include <cstdlib>
#include <gtest/gtest.h>

#include "core/brixrand.h"
#include "host/os.h"

namespace {

TEST(BrixRand, IsoReferenceSequence) {
  srand(1);
  const int expected[] = {16838, 5758, 10113, 17515, 31051};
  for (int e : expected) EXPECT_EQ(rand(), e);
  // The same generator through the std:: name and after reseeding.
  std::srand(1);
  EXPECT_EQ(std::rand(), 16838);
  srand(12345);
  EXPECT_EQ(rand(), 21468);
  EXPECT_EQ(rand(), 9988);
  EXPECT_EQ(rand(), 22117);
}

TEST(BrixRand, RangeIsFifteenBits) {
  srand(0xDEADBEEFu);
  int high = 0;
  for (int i = 0; i < 100000; i++) {
    int r = rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    if (r > high) high = r;
  }
  EXPECT_GT(high, 32000);
}

TEST(BrixRand, OpenSeedsFromTheTickCounter) {
  auto firstDraws = [] {
    BrixRand_Open();
    return (long long)rand() << 32 | (long long)rand() << 16 | rand();
  };
  long long a = firstDraws();
  OSTick start = OSGetTick();
  while (OSGetTick() == start) {}
  EXPECT_NE(firstDraws(), a);
}

// A repeatable run draws the same numbers whatever the clock reads.
TEST(BrixRand, AFixedSeedIgnoresTheTickCounter) {
  auto firstDraws = [] {
    BrixRand_Open();
    return (long long)rand() << 32 | (long long)rand() << 16 | rand();
  };
  BrixRand_HostSetFixedSeed(true, 7);
  long long a = firstDraws();
  OSTick start = OSGetTick();
  while (OSGetTick() == start) {}
  EXPECT_EQ(firstDraws(), a);
  srand(7);
  EXPECT_EQ((long long)rand() << 32 | (long long)rand() << 16 | rand(), a);
  BrixRand_HostSetFixedSeed(false, 0);
}

}  // namespace
