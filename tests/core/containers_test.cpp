// Lists, DynArray, Queue, MemPool and ResponseCurve_Eval. Each test that
// allocates runs with the fixture's private heap pushed and checks that
// everything went back.

#include <cstring>
#include <vector>

#include "core/brixlist.h"
#include "core/brixqueue.h"
#include "core/debugassert.h"
#include "core/dynarray.h"
#include "core/mempool.h"
#include "core/responsecurve.h"
#include "tests/core/heaptest.h"

namespace {

// Drives a linked list, a growable array, a ring queue, a fixed-size pool and an interpolation
// table through full, empty, out-of-range and failing cases, comparing element addresses as well
// as values. The fixture makes its heap current before a test body and measures it afterwards. A
// local pool is destroyed by then, but arrays and queues are raw pointers, so the test body has to
// delete them itself. The list, curve and death tests use no fixture.
class ContainerTest : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    Mem_SetHeap(heap);
  }
  void TearDown() override {
    Mem_SetHeap(nullptr);
    // Comes before the base TearDown, while the heap can still be measured. The comparison is
    // exact, so a single block still held fails the test.
    EXPECT_EQ(Heap_Avail(heap, 0), kSize) << "leak";
    HeapTest::TearDown();
  }
};

std::vector<int> Ints(const DynArray* a) {
  std::vector<int> v;
  for (int i = 0; i < DynArray_NumElements(a); i++) v.push_back(*(int*)DynArray_Element(a, i));
  return v;
}

TEST(List, SentinelWalksAddRemove) {
  List_t list;
  List_Init(&list);
  EXPECT_TRUE(List_IsEmpty(&list));
  EXPECT_EQ(List_First(&list), nullptr);
  EXPECT_EQ(List_Last(&list), nullptr);
  // In an empty list each end pointer rests on the opposite sentinel, which is why List_First has
  // to translate that into null.
  EXPECT_EQ(list.first, List_Tail(&list));
  EXPECT_EQ(list.last, List_Head(&list));
  Node_t n[4] = {};
  List_AddTail(&list, &n[1]);
  List_AddTail(&list, &n[2]);
  List_AddHead(&list, &n[0]);
  Node_InsertBefore(List_Tail(&list), &n[3]);
  std::vector<Node_t*> seen;
  // The end is the node whose next is null, the tail sentinel, and not a null p. Testing p alone
  // would push the sentinel into the result.
  for (Node_t* p = list.first; p->next; p = p->next) seen.push_back(p);
  EXPECT_EQ(seen, (std::vector<Node_t*>{&n[0], &n[1], &n[2], &n[3]}));
  EXPECT_EQ(list.tail, nullptr);
  // The raw next of the last node leads to the sentinel; Node_Next hides it and answers null.
  EXPECT_EQ(Node_Next(&n[3]), nullptr);
  EXPECT_EQ(Node_Prev(&n[0]), nullptr);
  EXPECT_EQ(Node_Prev(&n[2]), &n[1]);
  Node_Remove(&n[0]);
  Node_Remove(&n[3]);
  Node_Remove(&n[3]);  // unlinked: nothing
  EXPECT_FALSE(Node_IsLinked(&n[0]));
  EXPECT_EQ(List_First(&list), &n[1]);
  EXPECT_EQ(List_Last(&list), &n[2]);
  Node_Remove(&n[1]);
  Node_Remove(&n[2]);
  EXPECT_TRUE(List_IsEmpty(&list));
  EXPECT_EQ(list.first, List_Tail(&list));
  EXPECT_EQ(list.last, List_Head(&list));
}

TEST_F(ContainerTest, DynArrayGrowsByTenAndRemovesByMovingTheLast) {
  DynArray* a = DynArray_New(sizeof(int));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(DynArray_Capacity(a), 0);
  for (int i = 0; i < 11; i++) {
    ASSERT_EQ(DynArray_Add(a, &i), 1);
    // Adds 1 to 10 fit the first block of ten, and the eleventh, i = 10, takes the capacity to 20.
    EXPECT_EQ(DynArray_Capacity(a), i < 10 ? 10 : 20);
  }
  EXPECT_EQ((uintptr_t)DynArray_Element(a, 0) % 16, 0u);
  EXPECT_EQ(DynArray_Element(a, 11), nullptr);
  EXPECT_EQ(DynArray_Element(a, -1), nullptr);
  // Empty drops the elements but keeps the storage: the capacity is still 20 further down, with
  // only four elements in use.
  DynArray_Empty(a);
  for (int v : {10, 20, 30}) DynArray_Add(a, &v);
  // The last element fills the gap, so [10, 20, 30] becomes [30, 20]. Order is not kept, and an
  // index held for the last element goes stale.
  DynArray_Remove(a, 0);
  EXPECT_EQ(Ints(a), (std::vector<int>{30, 20}));
  DynArray_Remove(a, 1);
  DynArray_Remove(a, 5);
  EXPECT_EQ(Ints(a), (std::vector<int>{30}));
  for (int v : {5, 40, 1}) DynArray_Add(a, &v);
  DynArray_Sort(a, [](const void* x, const void* y) { return *(const int*)x - *(const int*)y; });
  EXPECT_EQ(Ints(a), (std::vector<int>{1, 5, 30, 40}));
  EXPECT_EQ(DynArray_Grow(a, 0), 0);
  EXPECT_EQ(DynArray_Capacity(a), 20);
  // Unlike Empty, Flush also gives the storage back.
  DynArray_Flush(a);
  EXPECT_EQ(DynArray_Capacity(a), 0);
  DynArray_Delete(a);
  EXPECT_EQ(DynArray_New(0), nullptr);
}

TEST_F(ContainerTest, DynArrayKeepsItsContentsWhenGrowingFails) {
  DynArray* a = DynArray_New(sizeof(int));
  // Ten elements fill the capacity exactly, so the next add has to allocate.
  for (int i = 0; i < 10; i++) DynArray_Add(a, &i);
  OSHostSetReportEnabled(false);
  Mem_HostFailAfter(0);
  int extra = 99;
  EXPECT_EQ(DynArray_Add(a, &extra), 0);
  // Proves that the add failed on the injected allocation failure and not for some other reason.
  EXPECT_TRUE(Mem_HostFailHit());
  EXPECT_EQ(DynArray_Capacity(a), 10);
  EXPECT_EQ(Ints(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  DynArray_Delete(a);
}

TEST_F(ContainerTest, QueueRingWrapsAndDeletesEntries) {
  Queue* q = Queue_New(3, sizeof(int));
  ASSERT_NE(q, nullptr);
  int v = 0;
  EXPECT_EQ(Queue_Get(q, &v), 0);
  EXPECT_EQ(Queue_PeekEntry(q, 0), nullptr);
  for (int x : {1, 2, 3}) EXPECT_EQ(Queue_Put(q, &x), 1);
  int four = 4;
  EXPECT_EQ(Queue_Put(q, &four), 0) << "full";
  // Kept to recognise the ring's first slot once the read position has moved on.
  int* slot0 = (int*)Queue_PeekEntry(q, 0);
  EXPECT_EQ(Queue_Get(q, &v), 1);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(Queue_Put(q, &four), 1);
  EXPECT_EQ((int*)Queue_PeekEntry(q, 2), slot0) << "the put wrapped to the ring start";
  // [2, 3, 4]: deleting entry 0 leaves [3, 4] from the same read position.
  int* read = (int*)Queue_PeekEntry(q, 0);
  Queue_DeleteEntry(q, 0);
  EXPECT_EQ(Queue_Count(q), 2);
  EXPECT_EQ((int*)Queue_PeekEntry(q, 0), read);
  EXPECT_EQ(*(int*)Queue_PeekEntry(q, 0), 3);
  EXPECT_EQ(*(int*)Queue_PeekEntry(q, 1), 4);
  EXPECT_EQ(Queue_PeekEntry(q, 2), nullptr);
  int five = 5;
  // Without the step back, the slot freed by the deletion would be lost and this put would find
  // the queue full.
  EXPECT_EQ(Queue_Put(q, &five), 1) << "the write side stepped back";
  std::vector<int> out;
  while (Queue_Get(q, &v)) out.push_back(v);
  EXPECT_EQ(out, (std::vector<int>{3, 4, 5}));
  Queue_Put(q, &five);
  Queue_Flush(q);
  EXPECT_EQ(Queue_Count(q), 0);
  Queue_DeleteEntry(q, 0);
  EXPECT_EQ(Queue_Count(q), 0);
  Queue_Delete(q);
  EXPECT_EQ(Queue_New(0, 4), nullptr);
}

TEST_F(ContainerTest, MemPoolHandsOutAndTakesBackElements) {
  MemPool pool(4, 8);
  EXPECT_EQ(pool.GetFreeCount(), 4);
  void* e[4];
  for (void*& p : e) p = pool.AllocDataPage();
  EXPECT_EQ(e[1], (u8*)e[0] + 8);
  EXPECT_EQ(pool.AllocDataPage(), nullptr);
  pool.DeletePage(e[2]);
  pool.DeletePage(nullptr);
  EXPECT_EQ(pool.AllocDataPage(), e[2]) << "last returned, first out";
  // Flush takes back elements still handed out, so the pointers in e are stale and allocation
  // starts again at the first element.
  pool.Flush();
  EXPECT_EQ(pool.GetFreeCount(), 4);
  EXPECT_EQ(pool.AllocDataPage(), e[0]);
  pool.Lock();
  EXPECT_FALSE(pool.IsLocked()) << "a pool that owns its storage ignores Lock";
  EXPECT_FALSE(pool.IsInMemRange(e[0], e[1]));
  OSHostSetReportEnabled(false);
  MemPool bad(0, 8);
  EXPECT_EQ(bad.AllocDataPage(), nullptr);
}

#if QS_ASSERT_ON
// The debug assertion stops a pool from taking back what is not its own.
TEST(MemPoolDeathTest, TakesBackOnlyItsOwnElements) {
  // In this style the child process runs the test again from its start. The deletes inside
  // EXPECT_DEATH happen only there, so e is still allocated here afterwards.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MemPool pool(4, 8);
  void* e = pool.AllocDataPage();
  u8 other[8];
  EXPECT_DEATH(pool.DeletePage(other), "assertion failed");
  // Inside the pool's memory, but 4 bytes into an 8-byte element.
  EXPECT_DEATH(pool.DeletePage(static_cast<u8*>(e) + 4), "assertion failed");
  pool.DeletePage(e);
  EXPECT_DEATH(pool.DeletePage(e), "assertion failed") << "all four are free already";
}
#endif

TEST_F(ContainerTest, LockedPoolOverGivenMemorySurvivesAnOverwrite) {
  u8 buffer[64];
  u8* storage = buffer + 16;  // 24 bytes, with room around it for range tests
  MemPool pool(storage, 6, 4);
  void* a = pool.AllocDataPage();
  void* b = pool.AllocDataPage();
  pool.DeletePage(a);  // free chain: a, then 2, 3, 4, 5
  pool.Lock();
  EXPECT_TRUE(pool.IsLocked());
  EXPECT_EQ(pool.AllocDataPage(), nullptr) << "locked, with free elements";
  // Ignored while locked: the count stays at 5, and b is missing from the elements handed out
  // after Unlock.
  pool.DeletePage(b);
  EXPECT_EQ(pool.GetFreeCount(), 5);
  // Wipes all six elements, free ones included. The old order still comes out after Unlock, so it
  // cannot depend on links left in this memory.
  memset(storage, 0xAB, 24);
  pool.Unlock();
  std::vector<void*> got;
  while (void* p = pool.AllocDataPage()) got.push_back(p);
  EXPECT_EQ(got, (std::vector<void*>{a, storage + 8, storage + 12, storage + 16, storage + 20}));
  EXPECT_TRUE(pool.IsInMemRange(storage + 4, storage + 5));
  EXPECT_TRUE(pool.IsInMemRange(storage - 4, storage + 1));
  // The test is for overlap, so a range that encloses the whole storage counts too. Both ends are
  // exclusive: ranges that only touch the storage do not count.
  EXPECT_TRUE(pool.IsInMemRange(storage - 4, storage + 40));
  EXPECT_FALSE(pool.IsInMemRange(storage + 24, storage + 30));
  EXPECT_FALSE(pool.IsInMemRange(storage - 8, storage));
}

TEST(ResponseCurve, ClampsAndInterpolates) {
  // Each row is a key followed by two outputs. For x = 2, halfway between keys 1 and 3, the
  // outputs are 1 + 0.5 * 4 = 3 and 20 + 0.5 * 20 = 30.
  const float table[] = {0.0f, 0.0f, 10.0f,  //
                         1.0f, 1.0f, 20.0f,  //
                         3.0f, 5.0f, 40.0f};
  struct {
    float x, a, b;
  } cases[] = {{-1.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 10.0f}, {0.5f, 0.5f, 15.0f}, {1.0f, 1.0f, 20.0f},
               {2.0f, 3.0f, 30.0f},  {3.0f, 5.0f, 40.0f}, {9.0f, 5.0f, 40.0f}};
  for (const auto& c : cases) {
    float out[2] = {};
    ResponseCurve_Eval(3, table, 2, c.x, out);
    EXPECT_FLOAT_EQ(out[0], c.a) << c.x;
    EXPECT_FLOAT_EQ(out[1], c.b) << c.x;
  }
}

}  // namespace
