// HashTab and HashFixed: replacement and duplicates, capacity limits, visit
// order, removal during a walk, and a differential run against a plain model.

#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>

#include "core/brixhash.h"
#include "core/hashfixed.h"
#include "tests/core/heaptest.h"
#include "tests/support/allocsweep.h"

namespace {

// Exercises two chained hash tables that map 32-bit keys to pointers and pick a bucket by the key
// modulo the bucket count. HashTab allocates a node for each new key, while HashFixed draws its
// nodes from a pool sized at creation and can hold several values for one key. V makes the values
// from small integers that are never dereferenced; they start at 1 so that a stored value differs
// from the null of a failed find. Record and RecordFixed collect a walk into a vector of Visit, so
// that order can be compared as well as content.
void* V(uintptr_t i) { return reinterpret_cast<void*>(i); }

struct Visit {
  u32 key;
  void* value;
  bool operator==(const Visit&) const = default;
};

// The user pointer is the vector that the test handed to the walk, so the callback needs no
// global.
void Record(HashTab*, u32 key, void* value, void* user) {
  static_cast<std::vector<Visit>*>(user)->push_back({key, value});
}
void RecordFixed(HashFixed*, u32 key, void* value, void* user) {
  static_cast<std::vector<Visit>*>(user)->push_back({key, value});
}

TEST(HashTab, ReplacesFindsAndRemoves) {
  HashTab* tab = HashTab_New(7);
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(HashTab_Insert(tab, 0x24359C69u, V(1)));
  EXPECT_TRUE(HashTab_Insert(tab, 0x24359C69u, V(2)));
  EXPECT_EQ(HashTab_NumEntries(tab), 1u);
  EXPECT_EQ(HashTab_Find(tab, 0x24359C69u), V(2));
  // Adding the bucket count lands in the same chain, so this fails if a find compares buckets
  // without comparing keys.
  EXPECT_EQ(HashTab_Find(tab, 0x24359C69u + 7), nullptr);  // same bucket, other key
  EXPECT_TRUE(HashTab_Remove(tab, 0x24359C69u));
  EXPECT_FALSE(HashTab_Remove(tab, 0x24359C69u));
  EXPECT_EQ(HashTab_NumEntries(tab), 0u);
  HashTab_Delete(tab);
  HashTab_Delete(nullptr);
}

TEST(HashTab, CallVisitsBucketsInOrderNewestFirst) {
  HashTab* tab = HashTab_New(5);
  // 3, 8 and 13 share bucket 3; 5 and 10 share bucket 0; 1 is alone.
  for (u32 key : {3u, 5u, 8u, 1u, 13u, 10u}) HashTab_Insert(tab, key, V(key * 10));
  std::vector<Visit> seen;
  HashTab_Call(tab, Record, &seen);
  // Bucket 0 gives 10 before 5, bucket 1 gives 1, and bucket 3 gives 13, 8, 3, since each insert
  // goes to the head of its chain.
  std::vector<Visit> expected = {{10, V(100)}, {5, V(50)}, {1, V(10)}, {13, V(130)}, {8, V(80)}, {3, V(30)}};
  EXPECT_EQ(seen, expected);
  HashTab_Delete(tab);
}

// The walk must have its next node in hand before it calls back, because the visited node may be
// gone afterwards. With two buckets the even keys fill bucket 0, so that whole chain is removed
// under the walk, and ten visits show that no node was skipped.
TEST(HashTab, CallbackMayRemoveTheVisitedNode) {
  HashTab* tab = HashTab_New(2);
  for (u32 key = 0; key < 10; key++) HashTab_Insert(tab, key, V(key + 1));
  int visits = 0;
  auto removeEven = [](HashTab* t, u32 key, void*, void* user) {
    ++*static_cast<int*>(user);
    if (key % 2 == 0) HashTab_Remove(t, key);
  };
  HashTab_Call(tab, removeEven, &visits);
  EXPECT_EQ(visits, 10);
  EXPECT_EQ(HashTab_NumEntries(tab), 5u);
  EXPECT_EQ(HashTab_Find(tab, 4), nullptr);
  EXPECT_EQ(HashTab_Find(tab, 5), V(6));
  HashTab_Delete(tab);
}

TEST(HashTab, FlushBucketConditionalAndFlush) {
  HashTab* tab = HashTab_New(4);
  for (u32 key = 0; key < 16; key++) HashTab_Insert(tab, key, V(key + 1));
  auto aboveEight = [](HashTab*, u32 key, void*, void*) { return key > 8; };
  // Bucket 1 holds 1, 5, 9 and 13. Key 14 also passes the test but sits in bucket 2, so it must
  // survive.
  HashTab_FlushBucket_Conditional(tab, aboveEight, nullptr, 1);  // removes 9 and 13
  HashTab_FlushBucket_Conditional(tab, aboveEight, nullptr, 4);  // out of range: nothing
  EXPECT_EQ(HashTab_NumEntries(tab), 14u);
  EXPECT_EQ(HashTab_Find(tab, 9), nullptr);
  EXPECT_EQ(HashTab_Find(tab, 13), nullptr);
  EXPECT_EQ(HashTab_Find(tab, 5), V(6));
  EXPECT_EQ(HashTab_Find(tab, 14), V(15));
  HashTab_Flush(tab);
  EXPECT_EQ(HashTab_NumEntries(tab), 0u);
  EXPECT_EQ(HashTab_Find(tab, 5), nullptr);
  HashTab_Delete(tab);
}

// A bucket count of 0 would otherwise mean a modulo by zero on the first insert or find.
TEST(HashTab, ZeroBucketsActAsOne) {
  HashTab* tab = HashTab_New(0);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(HashTab_NumBuckets(tab), 1u);
  HashTab_Insert(tab, 42, V(1));
  EXPECT_EQ(HashTab_Find(tab, 42), V(1));
  HashTab_Delete(tab);
  HashFixed* fixed = HashFixed_New(0, 2);
  ASSERT_NE(fixed, nullptr);
  HashFixed_Insert(fixed, 42, V(1));
  EXPECT_EQ(HashFixed_Find(fixed, 42), V(1));
  HashFixed_Delete(fixed);
}

TEST(HashFixed, DuplicatesFindAllNewestFirst) {
  HashFixed* tab = HashFixed_New(3, 8);
  HashFixed_Insert(tab, 7, V(1));
  HashFixed_Insert(tab, 7, V(2));
  EXPECT_EQ(HashFixed_NumEntries(tab), 1u);  // replaced while duplicates are off
  // Turning duplicates on keeps what is stored: value 2, which had replaced 1, becomes the oldest
  // of key 7's three values.
  HashFixed_DuplicatesEnable(tab);
  HashFixed_Insert(tab, 7, V(3));
  HashFixed_Insert(tab, 10, V(4));  // same bucket, other key
  HashFixed_Insert(tab, 7, V(5));
  EXPECT_EQ(HashFixed_NumEntries(tab), 4u);
  EXPECT_EQ(HashFixed_Find(tab, 7), V(5));
  void* out[4] = {};
  EXPECT_EQ(HashFixed_FindAll(tab, 7, out, 4), 3u);
  EXPECT_EQ(std::vector<void*>(out, out + 3), (std::vector<void*>{V(5), V(3), V(2)}));
  // The limit caps what is written and what is returned, and the newest value comes first.
  EXPECT_EQ(HashFixed_FindAll(tab, 7, out, 1), 1u);
  EXPECT_EQ(out[0], V(5));
  EXPECT_EQ(HashFixed_FindAll(tab, 99, out, 4), 0u);

  // Key 7 holds 5, 3 and 2 here. Removing 3 takes it from the middle of the order, Remove1 then
  // takes the newest, 5, and hands it back, and Remove takes the last, 2. Key 10 in the same
  // bucket is the one entry left.
  EXPECT_EQ(HashFixed_RemoveSpecific(tab, 7, V(3)), 1);
  EXPECT_EQ(HashFixed_RemoveSpecific(tab, 7, V(3)), 0);
  void* removed = nullptr;
  EXPECT_EQ(HashFixed_Remove1(tab, 7, &removed), 1);
  EXPECT_EQ(removed, V(5));
  EXPECT_EQ(HashFixed_Find(tab, 7), V(2));
  EXPECT_EQ(HashFixed_Remove(tab, 7), 1);
  EXPECT_EQ(HashFixed_Remove(tab, 7), 0);
  EXPECT_EQ(HashFixed_NumEntries(tab), 1u);
  HashFixed_Delete(tab);
}

// Three nodes serve four buckets, so the pool runs out, not the buckets. A refused insert stores
// nothing, and a removal frees a node for the next new key.
TEST(HashFixed, PoolCapacityLimitsInserts) {
  HashFixed* tab = HashFixed_New(4, 3);
  for (u32 key = 0; key < 3; key++) EXPECT_TRUE(HashFixed_Insert(tab, key, V(key + 1)));
  EXPECT_FALSE(HashFixed_Insert(tab, 3, V(4)));
  EXPECT_EQ(HashFixed_Find(tab, 3), nullptr);
  EXPECT_TRUE(HashFixed_Insert(tab, 1, V(9)));  // a replacement needs no node
  EXPECT_EQ(HashFixed_Find(tab, 1), V(9));
  HashFixed_Remove(tab, 0);
  EXPECT_TRUE(HashFixed_Insert(tab, 3, V(4)));
  std::vector<Visit> seen;
  HashFixed_Call(tab, RecordFixed, &seen);
  EXPECT_EQ(seen, (std::vector<Visit>{{1, V(9)}, {2, V(3)}, {3, V(4)}}));
  HashFixed_Flush(tab);
  EXPECT_EQ(HashFixed_NumEntries(tab), 0u);
  // Flush has to return all three nodes to the pool: three new keys fit again and the fourth is
  // refused.
  for (u32 key = 10; key < 13; key++) EXPECT_TRUE(HashFixed_Insert(tab, key, V(key)));
  EXPECT_FALSE(HashFixed_Insert(tab, 13, V(13)));
  HashFixed_Delete(tab);

  HashFixed* none = HashFixed_New(4, 0);
  // A pool of no nodes is still a valid table, one that refuses every insert.
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(HashFixed_Insert(none, 1, V(1)));
  HashFixed_Delete(none);
}

TEST(HashFixed, CallbackMayRemoveTheVisitedNode) {
  HashFixed* tab = HashFixed_New(3, 16);
  HashFixed_DuplicatesEnable(tab);
  // Each of the keys 0 to 5 is stored twice, key 0 for instance with values 1 and 7. The callback
  // therefore removes by key and value, so as to hit the visited node and not its twin.
  for (u32 i = 0; i < 12; i++) HashFixed_Insert(tab, i % 6, V(i + 1));
  auto removeVisited = [](HashFixed* t, u32 key, void* value, void*) { HashFixed_RemoveSpecific(t, key, value); };
  HashFixed_Call(tab, removeVisited, nullptr);
  EXPECT_EQ(HashFixed_NumEntries(tab), 0u);
  // Sixteen inserts need the twelve nodes removed during the walk plus the four never used, so one
  // lost node would make the last insert fail.
  for (u32 i = 0; i < 16; i++) EXPECT_TRUE(HashFixed_Insert(tab, i, V(i + 1)));  // every node came back
  HashFixed_Delete(tab);
}

// A plain model of a HashFixed: per key, values newest first.
struct Model {
  bool duplicates = false;
  u32 capacity;
  u32 size = 0;
  std::map<u32, std::vector<void*>> byKey;

  bool Insert(u32 key, void* value) {
    std::vector<void*>& list = byKey[key];
    // Checked before the capacity, because replacing a value needs no node and must succeed in a
    // full table.
    if (!duplicates && !list.empty()) {
      list.front() = value;
      return true;
    }
    if (size == capacity) return false;
    list.insert(list.begin(), value);
    size++;
    return true;
  }
  // Erases the newest entry, or when specific is set the newest one with that value, and returns
  // at once so the loop never runs on over a changed list. The value is ignored when specific is
  // false.
  int Remove(u32 key, bool specific, void* value) {
    std::vector<void*>& list = byKey[key];
    for (size_t i = 0; i < list.size(); i++) {
      if (!specific || list[i] == value) {
        list.erase(list.begin() + (ptrdiff_t)i);
        size--;
        return 1;
      }
    }
    return 0;
  }
};

TEST(HashFixed, AgreesWithAPlainModel) {
  for (bool duplicates : {false, true}) {
    // Fixed seeds make a failing step repeatable.
    std::mt19937 rng(duplicates ? 7 : 3);
    const u32 capacity = 24;
    HashFixed* tab = HashFixed_New(5, capacity);
    Model model;
    model.capacity = capacity;
    if (duplicates) {
      HashFixed_DuplicatesEnable(tab);
      model.duplicates = true;
    }
    for (int step = 0; step < 4000; step++) {
      // Forty keys compete for 24 nodes, so full tables and refused inserts come up. Five buckets
      // make the chains long, and just four values make equal pairs of key and value likely when
      // duplicates are on.
      u32 key = rng() % 40;
      void* value = V(rng() % 4 + 1);
      switch (rng() % 4) {
        case 0:
        case 1: ASSERT_EQ(HashFixed_Insert(tab, key, value), model.Insert(key, value)) << step; break;
        case 2: ASSERT_EQ(HashFixed_Remove(tab, key), model.Remove(key, false, nullptr)) << step; break;
        case 3: ASSERT_EQ(HashFixed_RemoveSpecific(tab, key, value), model.Remove(key, true, value)) << step; break;
      }
      ASSERT_EQ(HashFixed_NumEntries(tab), model.size);
      // Room for the whole pool, so FindAll is never cut short and the comparison covers every
      // value of the key, in order.
      void* out[capacity];
      u32 n = HashFixed_FindAll(tab, key, out, capacity);
      ASSERT_EQ(std::vector<void*>(out, out + n), model.byKey[key]) << step;
    }
    HashFixed_Delete(tab);
  }
}

class HashHeapTest : public HeapTest {};

// Each run makes both tables in the private heap and uses them as far as they exist. An insert
// that finds no memory must return false and leave its key absent, and the entry count must equal
// the inserts that succeeded. Both deletes also run on a null table when its creation failed. The
// fixture's TearDown checks the heap and turns reports back on.
TEST_F(HashHeapTest, FailingAnyAllocationStoresNothingAndLeaksNothing) {
  OSHostSetReportEnabled(false);
  int n = Test_AllocSweep(
      [&] {
        HeapScope in(heap);
        HashTab* tab = HashTab_New(3);
        if (tab) {
          u32 stored = 0;
          for (u32 key = 0; key < 6; key++) {
            bool ok = HashTab_Insert(tab, key, V(key + 1));
            stored += ok;
            EXPECT_EQ(HashTab_Find(tab, key), ok ? V(key + 1) : nullptr);
          }
          EXPECT_EQ(HashTab_NumEntries(tab), stored);
        }
        HashFixed* fixed = HashFixed_New(5, 4);
        if (fixed) {
          EXPECT_TRUE(HashFixed_Insert(fixed, 1, V(1)));  // never allocates
        }
        HashTab_Delete(tab);
        HashFixed_Delete(fixed);
      },
      [](int, bool) {}, {.heap = heap});
  // The sweep ends at 11: one allocation for HashTab, six for its nodes and four for HashFixed. A
  // change in how either table allocates changes this number.
  EXPECT_EQ(n, 1 + 6 + 4) << "table, six nodes, fixed table, pool record, stack, storage";
}

}  // namespace
