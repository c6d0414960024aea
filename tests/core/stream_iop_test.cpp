// The request queue and the reader threads: batches (one file, one priority,
// 1 MB span, disc order), removal, the cell-request hold, straight and
// buffered reads, callbacks after the locks, drive-error retries, and the
// same requests run threaded and inline.

#include <algorithm>
#include <cstring>
#include <deque>
#include <thread>

#include "tests/core/stream_fixture.h"

namespace {

struct Seen {
  s32 length, offset;
  u32 startAddr;
};
std::vector<Seen> gSeen;
void Observe(const DVDFileInfo* info, s32 length, s32 offset, s32) {
  gSeen.push_back({length, offset, info->startAddr});
}

struct Done {
  std::vector<int>* order;
  int tag;
};
void OnDone(void* user) {
  Done* d = static_cast<Done*>(user);
  d->order->push_back(d->tag);
}

class IopTest : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    WriteDiscFile("a.bin", StreamPattern(3 << 20, 1));
    WriteDiscFile("b.bin", StreamPattern(64 << 10, 2));
    Mount();
    a = CFile::GetInstance()->OpenFile("a.bin", 0);
    b = CFile::GetInstance()->OpenFile("b.bin", 0);
    ASSERT_TRUE(a && b);
    q = InHeap([] { return new IopStreamer(); });
    ASSERT_TRUE(q->IsValid());
    gSeen.clear();
  }
  void TearDown() override {
    delete q;
    for (u8* p : buffers) Mem_Free(p);
    CFile::GetInstance()->CloseFile(a);
    CFile::GetInstance()->CloseFile(b);
    StreamFixture::TearDown();
  }

  u8* Buffer(u32 size) {
    u8* p = static_cast<u8*>(InHeap([&] { return _Mem_AllocAlign(size, 5); }));
    memset(p, 0xEE, size);
    buffers.push_back(p);
    return p;
  }

  // Adds a request whose callback appends tag to order.
  u8* Add(WiiFile* f, u32 pos16, u32 size, int prio, int tag, u32 id = 7) {
    u8* dst = Buffer(size);
    dones.push_back({&order, tag});
    EXPECT_EQ(1, q->AddRequest(f, id, pos16, size, dst, OnDone, &dones.back(), prio));
    return dst;
  }

  // Runs frames until nothing is queued (threaded runs wait for the threads).
  void Drain() {
    for (int i = 0; i < 20000 && !q->isIdle(0); i++) {
      q->ReceiveRequests();
      q->SendRequests();
      if (!streamHostIsInline()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    q->ReceiveRequests();
    EXPECT_TRUE(q->isIdle(0));
  }

  static bool Holds(const u8* dst, u32 pos16, u32 size, int seed) {
    for (u32 i = 0; i < size; i++) {
      if (dst[i] != StreamPatternByte((size_t)pos16 * 16 + i, seed)) return false;
    }
    return true;
  }

  WiiFile* a = nullptr;
  WiiFile* b = nullptr;
  IopStreamer* q = nullptr;
  std::vector<u8*> buffers;
  std::vector<int> order;
  std::deque<Done> dones;
};

TEST_F(IopTest, BatchesFollowFilePrioritySpanAndDiscOrder) {
  DVDHostSetReadObserver(Observe);
  u8* a2 = Add(a, 4096, 64, 0, 2);  // same batch as a1 (64 KB further)
  u8* b1 = Add(b, 0, 100, 0, 3);    // other file: its own batch
  u8* a1 = Add(a, 0, 128, 0, 1);
  u8* a3 = Add(a, 65536, 256, 0, 4);  // 1 MB past a1: a new batch
  u8* hi = Add(a, 131072, 32, 1, 0);  // wanted now: first, alone
  q->SendRequests();
  q->ReceiveRequests();
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), [&] {
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }());
  EXPECT_TRUE(Holds(a1, 0, 128, 1));
  EXPECT_TRUE(Holds(a2, 4096, 64, 1));
  EXPECT_TRUE(Holds(a3, 65536, 256, 1));
  EXPECT_TRUE(Holds(hi, 131072, 32, 1));
  EXPECT_TRUE(Holds(b1, 0, 100, 2));
  // Reads in order: the high-priority one straight, a1+a2 as one span into a
  // buffer, a3 straight, b1 straight (main part and tail block).
  ASSERT_EQ(5u, gSeen.size());
  EXPECT_EQ(32, gSeen[0].length);
  EXPECT_EQ(131072 * 16, gSeen[0].offset);
  EXPECT_EQ(4096 * 16 + 64, gSeen[1].length);
  EXPECT_EQ(0, gSeen[1].offset);
  EXPECT_EQ(256, gSeen[2].length);
  EXPECT_EQ(65536 * 16, gSeen[2].offset);
  EXPECT_EQ(96, gSeen[3].length);
  EXPECT_EQ(32, gSeen[4].length);
  EXPECT_NE(gSeen[0].startAddr, gSeen[4].startAddr);
  EXPECT_TRUE(q->isIdle(0));
}

TEST_F(IopTest, InterleavedFilesNeverShareABatch) {
  DVDHostSetReadObserver(Observe);
  Add(a, 0, 64, 0, 0);
  Add(b, 0, 64, 0, 1);
  Add(a, 8, 64, 0, 2);  // a's requests still sort together: one span
  q->SendRequests();
  q->ReceiveRequests();
  EXPECT_EQ(3u, order.size());
  ASSERT_EQ(2u, gSeen.size());
  EXPECT_EQ(8 * 16 + 64, gSeen[0].length);
  EXPECT_EQ(64, gSeen[1].length);
  EXPECT_NE(gSeen[0].startAddr, gSeen[1].startAddr);
}

TEST_F(IopTest, EarlierLongerRequestIsReadWhole) {
  // The last request of the batch ends before the first one does.
  u8* big = Add(a, 0, 8192, 0, 0);
  u8* small = Add(a, 16, 16, 0, 1);
  q->SendRequests();
  q->ReceiveRequests();
  EXPECT_TRUE(Holds(big, 0, 8192, 1));
  EXPECT_TRUE(Holds(small, 16, 16, 1));
}

TEST_F(IopTest, RequestLargerThanABufferIsReadAlone) {
  u8* big = Add(a, 0, (1 << 20) + 4096, 0, 0);
  u8* small = Add(a, 1, 16, 0, 1);
  q->SendRequests();
  q->ReceiveRequests();
  EXPECT_TRUE(Holds(big, 0, (1 << 20) + 4096, 1));
  EXPECT_TRUE(Holds(small, 1, 16, 1));
}

TEST_F(IopTest, RemovalOnlyWhilePending) {
  Add(a, 0, 64, 0, 0, 11);
  Add(a, 100, 64, 0, 1, 12);
  EXPECT_EQ(0, q->RemoveRequestBySector(11, 100));  // wrong pair
  EXPECT_EQ(1, q->RemoveRequestBySector(12, 100));
  EXPECT_EQ(1u, q->GetNumRequests());
  q->SendRequests();  // inline: taken and read
  EXPECT_EQ(0, q->RemoveRequestBySector(11, 0));
  q->ReceiveRequests();
  EXPECT_EQ(std::vector<int>{0}, order);
  EXPECT_EQ(0, q->RemoveRequestBySector(11, 0));
}

TEST_F(IopTest, CellRequestModeHoldsBackgroundReads) {
  q->SetCellRequestMode(1);
  Add(a, 0, 64, 0, 0);
  Add(a, 64, 64, 1, 1);
  EXPECT_EQ(1u, q->GetNumHighPriority());
  EXPECT_EQ(64u, q->GetHighPriorityBytes());
  q->SendRequests();
  q->ReceiveRequests();
  EXPECT_EQ(std::vector<int>{1}, order);
  EXPECT_EQ(0u, q->GetNumHighPriority());
  EXPECT_TRUE(q->isIdle(1));
  EXPECT_FALSE(q->isIdle(0));
  q->SendRequests();  // still held, though nothing wanted now is left
  q->ReceiveRequests();
  EXPECT_EQ(1u, order.size());
  q->SetCellRequestMode(0);
  q->ClearSorted();
  q->SendRequests();
  q->ReceiveRequests();
  EXPECT_EQ((std::vector<int>{1, 0}), order);
}

struct Chain {
  IopStreamer* q;
  u8* dst;
  int* calls;
};
void ChainCB(void* user) {
  Chain* c = static_cast<Chain*>(user);
  // The locks are free: another thread can take the batch lock at once.
  bool free = false;
  std::thread t([&] {
    streamLockReqAccess();
    free = true;
    streamUnLockReqAccess();
  });
  t.join();
  EXPECT_TRUE(free);
  if ((*c->calls)++ == 0) c->q->AddRequest(nullptr, 0, 0, 16, c->dst, ChainCB, c, 0);
}

TEST_F(IopTest, CallbacksRunOutsideTheLocksAndMayQueueMore) {
  int calls = 0;
  Chain c{q, Buffer(16), &calls};
  ASSERT_EQ(1, q->AddRequest(a, 0, 0, 16, c.dst, ChainCB, &c, 0));
  Drain();
  EXPECT_EQ(2, calls);  // the second request (no file) completes without a read
}

TEST_F(IopTest, PoolLimitRefusesWithoutQueuing) {
  u8* dst = Buffer(16);
  OSHostSetReportEnabled(false);
  for (int i = 0; i < IOP_MAX_REQUESTS; i++) {
    ASSERT_EQ(1, q->AddRequest(a, 0, (u32)i, 16, dst, nullptr, nullptr, 0));
  }
  EXPECT_EQ(0, q->AddRequest(a, 0, 5000, 16, dst, nullptr, nullptr, 0));
  EXPECT_EQ((u32)IOP_MAX_REQUESTS, q->GetNumRequests());
  Drain();
}

TEST_F(IopTest, DriveErrorsAreRetriedAndReported) {
  u8* d1 = Add(a, 0, 64, 0, 0);
  DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 0);
  q->SendRequests();  // inline: the read fails once and the slot waits
  q->ReceiveRequests();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(DVD_STATE_NO_DISK, streamIsDVDError());
  q->SendRequests();
  EXPECT_EQ(DVD_STATE_NO_DISK, streamIsDVDError());
  DVDHostClearDriveStatus();
  q->SendRequests();
  q->ReceiveRequests();
  EXPECT_EQ(std::vector<int>{0}, order);
  EXPECT_EQ(0, streamIsDVDError());
  EXPECT_TRUE(Holds(d1, 0, 64, 1));

  // A read the drive cancels is read again, and the file stays readable.
  u8* d2 = Add(a, 32, 64, 0, 1);
  DVDHostForceReadResult(DVD_RESULT_CANCELED, 1);
  for (int i = 0; i < 3; i++) {
    q->SendRequests();
    q->ReceiveRequests();
  }
  EXPECT_EQ((std::vector<int>{0, 1}), order);
  EXPECT_TRUE(Holds(d2, 32, 64, 1));
  char probe[16];
  CFile::GetInstance()->Seek(a, 0, 0);
  EXPECT_EQ(16u, CFile::GetInstance()->Read(a, probe, 16));
}

// Inline, on a slow drive: the pump that starts a read goes on without it;
// the read ends frames later, once the drive has had its time, whole (its
// 32-byte part and its tail).
TEST_F(IopTest, InlineReadsOnASlowDriveSpanFrames) {
  u8* d = Add(a, 3, 100, 0, 0);
  DVDHostSetReadDelay(40);
  q->SendRequests();
  q->ReceiveRequests();
  EXPECT_TRUE(order.empty()) << "the pump waited for the drive";
  int frames = 0;
  for (; frames < 100 && order.empty(); frames++) {
    for (int i = 0; i < 16; i++) DVDHostStep();  // a frame's drive time
    q->SendRequests();
    q->ReceiveRequests();
  }
  DVDHostSetReadDelay(0);
  EXPECT_EQ(std::vector<int>{0}, order);
  EXPECT_GE(frames, 4) << "two reads of 40 steps each";
  EXPECT_TRUE(Holds(d, 3, 100, 1));
}

// Inline, on a slow drive, a batch of several requests read through a
// buffer: the span lands in the buffer during a frame's drive time, between
// two pumps, and every request still gets its own bytes, not the cleared
// buffer.
TEST_F(IopTest, InlineBufferedBatchOnASlowDriveArrivesWhole) {
  u8* d0 = Add(a, 100, 512, 0, 0);
  u8* d1 = Add(a, 200, 384, 0, 1);
  u8* d2 = Add(a, 260, 128, 0, 2);
  DVDHostSetReadDelay(40);
  int frames = 0;
  for (; frames < 100 && order.size() < 3; frames++) {
    q->SendRequests();
    q->ReceiveRequests();
    for (int i = 0; i < 16; i++) DVDHostStep();  // a frame's drive time
  }
  DVDHostSetReadDelay(0);
  EXPECT_EQ(3u, order.size());
  EXPECT_GE(frames, 3) << "one read of 40 steps";
  EXPECT_TRUE(Holds(d0, 100, 512, 1));
  EXPECT_TRUE(Holds(d1, 200, 384, 1));
  EXPECT_TRUE(Holds(d2, 260, 128, 1));
}

// The same requests threaded and inline give the same bytes and callbacks.
TEST_F(IopTest, ThreadedAndInlineAgree) {
  struct Case {
    bool fileA;
    u32 pos16, size;
    int prio;
  };
  const std::vector<Case> cases = {{true, 0, 100, 0},         {true, 3, 40, 0},     {false, 0, 4000, 0},
                                   {true, 70000, 512, 1},     {true, 65535, 17, 0}, {false, 100, 32, 1},
                                   {true, 1000, 8192, 0},     {true, 1000, 16, 0},  {false, 2000, 999, 0},
                                   {true, 190000, 1 << 16, 0}};
  std::vector<std::vector<u8>> results[2];
  std::vector<int> orders[2];
  for (int mode = 0; mode < 2; mode++) {
    streamHostSetInline(mode == 0);
    order.clear();
    std::vector<u8*> dsts;
    for (size_t i = 0; i < cases.size(); i++) {
      dsts.push_back(Add(cases[i].fileA ? a : b, cases[i].pos16, cases[i].size, cases[i].prio, (int)i));
    }
    Drain();
    for (size_t i = 0; i < cases.size(); i++) {
      results[mode].emplace_back(dsts[i], dsts[i] + cases[i].size);
      EXPECT_TRUE(Holds(dsts[i], cases[i].pos16, cases[i].size, cases[i].fileA ? 1 : 2)) << i;
    }
    orders[mode] = order;
    std::sort(orders[mode].begin(), orders[mode].end());
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(orders[0], orders[1]);
  EXPECT_EQ(cases.size(), orders[1].size());
}

}  // namespace
