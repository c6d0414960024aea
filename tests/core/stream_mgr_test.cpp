// The streaming manager with stream files written by the stream writer:
// index loading and checking, units (references, city hold, suspension,
// delayed deletion, callbacks), the duplicated-data file ahead of the city
// files, city-request limits, streaming memory and its lock, disc errors,
// the file database through the queue, threaded against inline, and an
// allocation-failure sweep over creating and destroying the manager.

#include <functional>
#include <thread>

#include "core/db.h"
#include "core/duplic_file.h"
#include "core/job.h"
#include "core/streamdataentry.h"
#include "core/streammgr.h"
#include "host/dvd.h"
#include "tests/core/stream_fixture.h"
#include "tests/support/allocsweep.h"
#include "tools/bakelib/streamwriter.h"

namespace {

int gReloadCalls = 0;  // across units, freed ones included

template <u32 T>
class TestUnit : public StreamDataEntry {
 public:
  static constexpr u32 kType = T;
  TestUnit(u32 id, int cityHeld, u32 priority) : StreamDataEntry(id, T, cityHeld, priority) {}
  static TestUnit* Create(u32 id, int cityHeld = 0, u32 priority = 0) {
    return StreamUnit_Create<TestUnit>(id, cityHeld, priority);
  }
  void Resolve(int reload) override {
    (reload ? reloads : resolves)++;
    if (reload) gReloadCalls++;
    flags |= SDE_RESOLVED | SDE_RELOCATED;
    if (!reload) OnObjectReadyToUse();
  }
  void OnSuspend() override { suspends++; }
  void OnResume() override { resumes++; }
  void OnFlushData(void*) override { flushes++; }
  int resolves = 0, reloads = 0, suspends = 0, resumes = 0, flushes = 0;
};
using Cell = TestUnit<4>;
using Tex = TestUnit<3>;
using Mesh = TestUnit<1>;

std::vector<u8> Item(u32 id, u32 size, int seed) { return StreamPattern(size, (int)id + seed); }

class StreamMgrTest : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    for (DataTypeInfo& t : table) t = {64, (u32)sizeof(Cell)};
    std::vector<bake::Item> items;
    for (u32 id = 1; id <= 40; id++) items.push_back({id, Item(id, 100 + 37 * id, 0)});
    WriteDiscFile("city_c.wii", bake::StreamFile(items, 7));
    WriteDiscFile("city_t.wii", bake::StreamFile({{5, Item(5, 300, 50)}}));
    WriteDiscFile("other_c.wii", bake::StreamFile({{1, Item(1, 64, 90)}}));
    WriteDiscFile("other_c.txt", bake::StreamFile({{1, Item(1, 64, 90)}}));  // the same, as a raw file
    std::vector<u8> bad = bake::StreamFile(items);
    WriteBE32(bad.data() + 36, 1000);  // element count past the index
    WriteDiscFile("bad_c.wii", bad);
    bake::DuplBlock block{7, 3, {}};
    block.kinds[0] = {{2, Item(2, 200, 70)}, {3, Item(3, 50, 70)}};
    bake::DuplBlock other{8, 7, {}};
    other.kinds[0] = {{4, Item(4, 80, 80)}};
    WriteDiscFile("city_s.wii", bake::DuplDataFile({block, other}));
    Mount();
  }
  void TearDown() override {
    StreamMgr::Destroy();
    StreamFixture::TearDown();
  }
  bool Create() {
    return InHeap([&] { return StreamMgr::Create(4096, 3072, table); });
  }
  void Frames(int n) {
    for (int i = 0; i < n; i++) {
      InHeap([] {
        StreamMgr::Update(1.0f / 60);
        return 0;
      });
      if (!streamHostIsInline()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void Settle() {
    for (int i = 0; i < 5000 && !(StreamMgr::isIdle() && StreamMgr::isReady()); i++) Frames(1);
    Frames(2);
  }
  void AddFile(u32 type, const char* name, int priority) {
    InHeap([&] {
      StreamMgr::AddStreamFile(type, name, priority);
      return 0;
    });
  }
  template <class U>
  U* Make(u32 id, int cityHeld = 0, u32 priority = 0) {
    return InHeap([&] { return U::Create(id, cityHeld, priority); });
  }
  static bool Holds(StreamDataEntry* u, const std::vector<u8>& bytes) {
    return u && u->Data() && memcmp(u->Data(), bytes.data(), bytes.size()) == 0;
  }
  template <u32 T>
  void WithdrawnUnitsLeaveForGood();
  // The city file and its duplicated-data file, both ready: the latter.
  CDuplDataFile* OpenDupl() {
    AddFile(4, "city_c", 100);
    AddFile(STREAM_FILE_DUPL, "city_s", 0);
    Settle();
    StreamFileEntry* first = StreamMgr::GetStreamFile(0);
    return first ? first->dupl : nullptr;
  }

  DataTypeInfo table[STREAM_NUM_TYPES];
};

TEST_F(StreamMgrTest, UnitsStreamFromTheirFile) {
  ASSERT_TRUE(Create());
  AddFile(4, "city_c", 100);
  AddFile(4, "missing", 50);  // cannot be opened: not registered
  EXPECT_EQ(1, StreamMgr::GetNumStreamFiles());
  EXPECT_FALSE(StreamMgr::isReady());
  Settle();
  ASSERT_TRUE(StreamMgr::isReady());

  Cell* u = Make<Cell>(9);
  ASSERT_TRUE(u);
  EXPECT_EQ(SDE_QUEUED, u->Flags());
  EXPECT_EQ((100u + 37 * 9 + 127) / 128 * 128, u->size);
  EXPECT_EQ(u, Make<Cell>(9));  // the same unit, a second reference
  EXPECT_EQ(2, u->refs);
  EXPECT_EQ(nullptr, Make<Cell>(999));  // found nowhere
  EXPECT_EQ(nullptr, Make<Tex>(9));     // no file of that type
  Settle();
  EXPECT_TRUE(u->TestFlags(SDE_ARRIVED | SDE_RESOLVED));
  EXPECT_EQ(1, u->resolves);
  EXPECT_TRUE(Holds(u, Item(9, 100 + 37 * 9, 0)));
  EXPECT_EQ(1, StreamMgr::GetNumEntries(4));
  EXPECT_EQ(0, u->Delete(0));
  EXPECT_EQ(u, StreamMgr::FindEntry(9, 4));
  EXPECT_EQ(0, u->Delete(0));  // freed at once: not a drawn type
  EXPECT_EQ(nullptr, StreamMgr::FindEntry(9, 4));
  EXPECT_EQ(0, StreamMgr::GetNumEntries(-1));
}

TEST_F(StreamMgrTest, FilesReplaceAndSearchInPriorityOrder) {
  ASSERT_TRUE(Create());
  AddFile(4, "city_c", 100);
  AddFile(4, "other_c", 10);
  Settle();
  Cell* u = Make<Cell>(1);
  Settle();
  EXPECT_TRUE(Holds(u, Item(1, 64, 90)));  // the lower number first
  u->Delete(0);
  AddFile(4, "city_c", 10);  // same type and priority: replaces other_c
  EXPECT_EQ(2, StreamMgr::GetNumStreamFiles());
  Settle();
  u = Make<Cell>(1);
  Settle();
  EXPECT_TRUE(Holds(u, Item(1, 137, 0)));
  u->Delete(0);
  EXPECT_EQ(1, StreamMgr::RemoveStreamFile(4, 10));
  EXPECT_EQ(0, StreamMgr::RemoveStreamFile(4, 10));
}

TEST_F(StreamMgrTest, UnsoundIndexFindsNothing) {
  ASSERT_TRUE(Create());
  OSHostSetReportEnabled(false);
  AddFile(4, "bad_c", 100);
  Settle();
  EXPECT_TRUE(StreamMgr::isReady());
  EXPECT_EQ(nullptr, Make<Cell>(1));
}

TEST_F(StreamMgrTest, CityHoldSuspendsAndResumes) {
  ASSERT_TRUE(Create());
  AddFile(4, "city_c", 100);
  Settle();
  Cell* u = Make<Cell>(3, 1);
  ASSERT_TRUE(u);
  EXPECT_EQ(0, u->refs);
  Settle();
  EXPECT_TRUE(u->TestFlags(SDE_SUSPENDED));  // arrived with no reference
  EXPECT_EQ(0, u->resolves);
  EXPECT_EQ(u, Make<Cell>(3));  // game code: resumed, never resolved before
  EXPECT_EQ(1, u->refs);
  EXPECT_EQ(1, u->resolves);
  EXPECT_EQ(0, u->Delete(0));
  EXPECT_TRUE(u->TestFlags(SDE_SUSPENDED));
  EXPECT_EQ(1, u->suspends);
  Make<Cell>(3);
  EXPECT_EQ(1, u->resumes);
  EXPECT_EQ(0, u->Delete(1));  // the city lets go; game code still holds it
  EXPECT_EQ(u, StreamMgr::FindEntry(3, 4));
  EXPECT_EQ(0, u->Delete(0));
  EXPECT_EQ(nullptr, StreamMgr::FindEntry(3, 4));
  EXPECT_EQ(0u, StreamMgr::GetCityBytes());
}

TEST_F(StreamMgrTest, DrawnTypesAndTakenReadsWaitOnTheDelayedList) {
  ASSERT_TRUE(Create());
  AddFile(3, "city_t", 100);
  AddFile(4, "city_c", 100);
  Settle();
  Tex* t = Make<Tex>(5);
  Settle();
  EXPECT_EQ(1, t->Delete(0));  // arrived, but may still be drawn this frame
  EXPECT_EQ(t, StreamMgr::FindEntry(5, 3));
  Frames(1);
  EXPECT_EQ(nullptr, StreamMgr::FindEntry(5, 3));

  // Referenced again while waiting: it leaves the list alive.
  t = Make<Tex>(5);
  Settle();
  t->Delete(0);
  EXPECT_EQ(t, Make<Tex>(5));
  Frames(1);
  EXPECT_EQ(0, StreamMgr::GetNumDelayed());
  EXPECT_EQ(t, StreamMgr::FindEntry(5, 3));
  t->Delete(0);
  Frames(1);

  // A queued read is taken back; one the reader took makes the unit wait.
  Cell* c = Make<Cell>(11);
  EXPECT_EQ(0, c->Delete(0));
  EXPECT_EQ(nullptr, StreamMgr::FindEntry(11, 4));
  c = Make<Cell>(12);
  streamHostSetInline(true);
  StreamMgr::GetStreamer()->SendRequests();  // taken and read, not yet received
  EXPECT_EQ(1, c->Delete(0));
  EXPECT_EQ(1, StreamMgr::GetNumDelayed());
  Frames(2);
  EXPECT_EQ(0, StreamMgr::GetNumDelayed());
  EXPECT_EQ(nullptr, StreamMgr::FindEntry(12, 4));
}

TEST_F(StreamMgrTest, ResolveCallbacks) {
  ASSERT_TRUE(Create());
  AddFile(4, "city_c", 100);
  Settle();
  Cell* u = Make<Cell>(20);
  std::vector<int> seen;
  auto cb = [](StreamDataEntry*, void* user) {
    static_cast<std::vector<int>*>(user)->push_back(static_cast<int>(static_cast<std::vector<int>*>(user)->size()));
  };
  EXPECT_EQ(1, u->AddResolveCallback(cb, &seen, &seen));
  EXPECT_EQ(1, u->AddResolveCallback(cb, &seen, nullptr));
  EXPECT_EQ(1, u->AddResolveCallback(cb, &seen, u));
  EXPECT_EQ(1, u->DeleteResolveCallback(u));
  EXPECT_EQ(0, u->DeleteResolveCallback(u));
  Settle();
  EXPECT_EQ(2u, seen.size());
  EXPECT_EQ(0, u->AddResolveCallback(cb, &seen, nullptr));  // resolved: runs at once
  EXPECT_EQ(3u, seen.size());
  u->Delete(0);
}

TEST_F(StreamMgrTest, DuplicatedDataFileServesTheCellsBlockFirst) {
  ASSERT_TRUE(Create());
  AddFile(4, "city_c", 100);
  AddFile(STREAM_FILE_DUPL, "city_s", 0);
  Settle();
  StreamFileEntry* first = StreamMgr::GetStreamFile(0);
  ASSERT_TRUE(first && first->dupl);
  EXPECT_EQ(3u, first->dupl->GetState());
  EXPECT_EQ(0, StreamMgr::IsBlockCellRequests());

  InHeap([] {
    StreamMgr::SetGameCell(7, 3);
    return 0;
  });
  EXPECT_EQ(1, StreamMgr::IsBlockCellRequests());
  EXPECT_EQ(1, StreamMgr::IsCellReqMode());
  Settle();
  EXPECT_EQ(0, StreamMgr::IsBlockCellRequests());
  EXPECT_TRUE(first->dupl->IsReady());
  Cell* fromBlock = Make<Cell>(2);
  Cell* fromCity = Make<Cell>(6);  // not in the block
  StreamMgr::StopCellReq();
  Settle();
  EXPECT_TRUE(Holds(fromBlock, Item(2, 200, 70)));
  EXPECT_TRUE(Holds(fromCity, Item(6, 100 + 37 * 6, 0)));
  EXPECT_EQ(0, StreamMgr::IsCellReqMode());
  u32 pos, size;
  EXPECT_EQ(0, first->dupl->FindData(3, 2, &pos, &size));  // an empty table
  EXPECT_EQ(1, first->dupl->FindData(0, 3, nullptr, &size));
  EXPECT_EQ(64u, size);
  fromBlock->Delete(0);
  fromCity->Delete(0);

  // A prefetched block becomes current without a read.
  u32 next[] = {8, 99};
  InHeap([&] {
    StreamMgr::PreloadDuplicatedDataHash(7, next, 2);
    return 0;
  });
  EXPECT_EQ(1, first->dupl->GetNumPrefetch());
  Settle();
  EXPECT_EQ(0, first->dupl->OnCellChange(8, 7));
  EXPECT_TRUE(first->dupl->IsReady());
  // A transition that was never baked leaves no current cell.
  EXPECT_EQ(0, first->dupl->OnCellChange(8, 1234));
  EXPECT_FALSE(first->dupl->IsReady());
}

// Forty prefetch rounds whose reads were all taken before any landed; then
// a block awaited for (7, 3) while the prefetched block of (8, 7) is in.
TEST_F(StreamMgrTest, PrefetchRoundsAndAPrefetchHitWhileABlockIsAwaited) {
  ASSERT_TRUE(Create());
  CDuplDataFile* dupl = OpenDupl();
  ASSERT_TRUE(dupl);
  u32 next[] = {8};
  for (int round = 0; round < 40; round++) {
    InHeap([&] {
      StreamMgr::PreloadDuplicatedDataHash(7, next, 1);
      return 0;
    });
    StreamMgr::GetStreamer()->SendRequests();  // taken and read, not received
  }
  EXPECT_EQ(1, dupl->GetOutstanding());
  Settle();
  ASSERT_EQ(1, dupl->GetNumPrefetch());
  EXPECT_EQ(0, dupl->GetOutstanding());

  u32 before = Heap_Avail(heap, 0);
  InHeap([] {
    StreamMgr::SetGameCell(7, 3);
    return 0;
  });
  EXPECT_EQ(4u, dupl->GetState());
  EXPECT_EQ(1, StreamMgr::IsBlockCellRequests());
  InHeap([] {
    StreamMgr::SetGameCell(8, 7);
    return 0;
  });
  EXPECT_EQ(3u, dupl->GetState());
  EXPECT_EQ(0, StreamMgr::IsBlockCellRequests());
  u32 size = 0;
  EXPECT_EQ(1, dupl->FindData(0, 4, nullptr, &size));
  Settle();  // the stale block of (7, 3) lands and is freed
  EXPECT_EQ(3u, dupl->GetState());
  EXPECT_EQ(1, dupl->FindData(0, 4, nullptr, &size));
  EXPECT_EQ(0, dupl->FindData(0, 2, nullptr, &size));
  EXPECT_EQ(0, dupl->GetOutstanding());
  EXPECT_EQ(before, Heap_Avail(heap, 0));
  StreamMgr::StopCellReq();
}

// A cell change that finds no block while an older block is awaited: the
// city waits no more, and the stale block is freed when it lands.
TEST_F(StreamMgrTest, ACellChangeWithoutABlockEndsTheWaitForTheOldOne) {
  ASSERT_TRUE(Create());
  CDuplDataFile* dupl = OpenDupl();
  ASSERT_TRUE(dupl);
  const u32 before = Heap_Avail(heap, 0);
  const u32 changes[][2] = {{8, 3} /* never baked */, {99, 7} /* no such cell */, {0, 7}};
  for (const auto& change : changes) {
    SCOPED_TRACE(testing::Message() << "cell " << change[0] << " from " << change[1]);
    InHeap([] {
      StreamMgr::SetGameCell(7, 3);
      return 0;
    });
    ASSERT_EQ(4u, dupl->GetState());
    ASSERT_EQ(1, StreamMgr::IsBlockCellRequests());
    InHeap([&] {
      StreamMgr::SetGameCell(change[0], change[1]);
      return 0;
    });
    EXPECT_EQ(0, StreamMgr::IsBlockCellRequests());
    EXPECT_EQ(3u, dupl->GetState());
    EXPECT_FALSE(dupl->HasCurrentCell());
    StreamMgr::StopCellReq();
    Frames(1);
    EXPECT_EQ(0, StreamMgr::IsBlockCellRequests());
    Settle();
    EXPECT_FALSE(dupl->IsReady());
    EXPECT_EQ(0, dupl->GetOutstanding());
    EXPECT_EQ(before, Heap_Avail(heap, 0));
  }
}

TEST_F(StreamMgrTest, CityRequestLimits) {
  ASSERT_TRUE(Create());
  AddFile(4, "city_c", 100);
  AddFile(STREAM_FILE_DUPL, "city_s", 0);
  Settle();
  IopStreamer* q = StreamMgr::GetStreamer();
  EXPECT_EQ(1, StreamMgr::IsAddCityRequest());
  u8 sink[64];
  for (u32 i = 0; i < STREAM_CITY_REQUEST_LIMIT; i++) q->AddRequest(nullptr, i, i, 16, sink, nullptr, nullptr, 0);
  EXPECT_EQ(0, StreamMgr::IsAddCityRequest());
  Settle();
  InHeap([] {
    StreamMgr::SetGameCell(7, 3);  // the duplicated-data file has a current cell
    return 0;
  });
  StreamMgr::SetCellReqHold(1);
  Settle();  // the block arrives; the queue remembers the current cell
  EXPECT_EQ(0u, q->GetHighPriorityBytes());
  q->AddRequest(nullptr, 1, 1, STREAM_DUPL_HIGH_BYTES, sink, nullptr, nullptr, 1);
  EXPECT_EQ(1, StreamMgr::IsAddCityRequest());
  q->AddRequest(nullptr, 2, 2, 1, sink, nullptr, nullptr, 1);
  EXPECT_EQ(0, StreamMgr::IsAddCityRequest());
  q->RemoveRequestBySector(1, 1);
  q->RemoveRequestBySector(2, 2);
  StreamMgr::SetCellReqHold(0);
  StreamMgr::StopCellReq();
  Settle();
}

TEST_F(StreamMgrTest, CityMemoryPoolsAndTheLock) {
  ASSERT_TRUE(Create());
  StreamMgrMemory* mem = StreamMgr::GetMemory();
  StreamPoolBin bins[] = {{1024, 30}, {128000, 4}, {512, 2}, {256, 9}};
  InHeap([&] {
    StreamMgr::InitCityMemory(bins, 4, 0);
    return 0;
  });
  EXPECT_TRUE(mem->HasPool(8));  // 20 of 30
  EXPECT_FALSE(mem->HasPool(1000));
  EXPECT_FALSE(mem->HasPool(4));  // two thirds of 2 is none
  EXPECT_TRUE(mem->HasPool(2));
  AddFile(4, "city_c", 100);
  Settle();
  Cell* city = Make<Cell>(30, 1);   // 1210 bytes: class 10 has no pool, the BlockHeap serves
  Cell* pooled = Make<Cell>(5, 1);  // 285 bytes: class 3 has no pool either
  Cell* small = Make<Cell>(1, 1);   // 137 bytes: class 2
  Settle();
  EXPECT_FALSE(mem->IsInCityBlock(city->Data()));
  EXPECT_FALSE(mem->IsInCityBlock(pooled->Data()));
  EXPECT_TRUE(mem->IsInCityBlock(small->Data()));
  EXPECT_EQ(1, mem->GetNumEntriesInPools());

  // The city block is at least 3 MB; its top 3 MB cover every pool.
  void* region = InHeap([] { return StreamMgr::LockCityMemory(STREAM_CITY_MIN_BLOCK, 1, 0); });
  ASSERT_TRUE(region);
  EXPECT_EQ(nullptr, StreamMgr::LockCityMemory(128, 1, 0));
  EXPECT_EQ(1, small->flushes);
  EXPECT_EQ(0, city->flushes);
  Cell* during = Make<Cell>(2);  // any unit now takes the region
  ASSERT_TRUE(during);
  EXPECT_TRUE(mem->IsInLockedMemory(during->Data(), during->size));
  EXPECT_EQ(mem->mUseExtendedMem, 1);
  mem->mUseExtendedMem = 0;  // switched off: the BlockHeap serves, even while locked
  Cell* outside = Make<Cell>(3);
  ASSERT_TRUE(outside);
  EXPECT_FALSE(mem->IsInLockedMemory(outside->Data(), outside->size));
  EXPECT_FALSE(mem->IsInCityBlock(outside->Data()));
  mem->mUseExtendedMem = 1;
  Settle();
  outside->Delete(0);
  Settle();
  EXPECT_TRUE(Holds(during, Item(2, 174, 0)));
  during->Delete(0);
  memset(small->Data(), 0, small->size);  // the borrower overwrote it
  int frames = 0;
  while (!InHeap([] { return StreamMgr::UnlockCityMemory(); }) && frames < 100) {
    Frames(1);
    frames++;
  }
  EXPECT_GT(frames, 0);
  EXPECT_EQ(1, small->reloads);
  EXPECT_TRUE(Holds(small, Item(1, 137, 0)));
  InHeap([] {
    StreamMgr::DeletePrestreamedData(0);
    return 0;
  });
  EXPECT_EQ(0, StreamMgr::GetNumEntries(-1));
  StreamMgr::ReleaseCityMemory();
}

// Units on a file removed or replaced while their reads wait: a queued read
// ends not found, a taken one lands; the file stays open until it has.
TEST_F(StreamMgrTest, RemovingOrReplacingAFileWithReadsQueuedAndTaken) {
  for (int mode = 0; mode < 2; mode++) {
    for (bool replace : {false, true}) {
      SCOPED_TRACE(testing::Message() << "threaded " << mode << " replace " << replace);
      ASSERT_TRUE(Create());
      streamHostSetInline(mode == 0);
      AddFile(4, "city_c", 100);
      Settle();
      Cell* taken = Make<Cell>(9);
      if (mode == 0) {
        DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 0);
        StreamMgr::GetStreamer()->SendRequests();  // taken; the read fails and waits
      }
      std::vector<std::pair<u32, Cell*>> units = {{9, taken}};
      for (u32 id = 1; id <= 40; id++)
        if (id != 9) units.push_back({id, Make<Cell>(id)});
      if (replace) {
        AddFile(4, "other_c", 100);
      } else {
        EXPECT_EQ(1, StreamMgr::RemoveStreamFile(4, 100));
      }
      DVDHostClearDriveStatus();
      Settle();
      for (auto [id, u] : units) {
        ASSERT_TRUE(u) << id;
        bool landed = u->TestFlags(SDE_ARRIVED);
        EXPECT_NE(landed, u->TestFlags(SDE_NOT_FOUND)) << id;
        EXPECT_FALSE(u->TestFlags(SDE_QUEUED)) << id;
        if (landed) {
          EXPECT_TRUE(Holds(u, Item(id, 100 + 37 * id, 0))) << id;
        }
        if (!landed) {
          EXPECT_EQ(nullptr, u->Data()) << id;
        }
      }
      if (mode == 0) {
        EXPECT_TRUE(taken->TestFlags(SDE_ARRIVED));
        EXPECT_TRUE(units[1].second->TestFlags(SDE_NOT_FOUND));
      }
      for (auto [id, u] : units) u->Delete(0);
      Frames(2);
      EXPECT_EQ(0, StreamMgr::GetNumEntries(-1));
      if (replace) {
        Cell* u = Make<Cell>(1);
        Settle();
        EXPECT_TRUE(Holds(u, Item(1, 64, 90)));
        u->Delete(0);
      }
      StreamMgr::Destroy();
      streamHostSetInline(true);
    }
  }
}

// Units of one type queued on a file that is removed: the unit only the
// city held goes at once; the others stay with their holders, not found and
// without data, and each holder's last Delete(0) frees its unit at once. A
// unit asked for again once the file is back streams for every holder.
template <u32 T>
void StreamMgrTest::WithdrawnUnitsLeaveForGood() {
  using U = TestUnit<T>;
  ASSERT_TRUE(Create());
  AddFile(T, "city_c", 100);
  Settle();
  const u32 base = StreamDataEntry::mgMemAllocated;
  const u32 page = StreamMgr::GetMemory()->UnitPageSize(T);
  U* kept = Make<U>(9);
  ASSERT_EQ(kept, Make<U>(9));  // two holders
  U* dropped = Make<U>(10);
  U* orphan = Make<U>(12);
  ASSERT_TRUE(dropped && orphan && Make<U>(11, 1));  // 11: held by the city only
  ASSERT_TRUE(kept->TestFlags(SDE_QUEUED));
  EXPECT_EQ(base + 4 * page, StreamDataEntry::mgMemAllocated);

  EXPECT_EQ(1, StreamMgr::RemoveStreamFile(T, 100));
  EXPECT_EQ(SDE_NOT_FOUND, kept->Flags());
  EXPECT_EQ(nullptr, kept->Data());
  EXPECT_EQ(2, kept->refs);
  EXPECT_EQ(nullptr, StreamMgr::FindEntry(11, T));
  EXPECT_EQ(0u, StreamMgr::GetCityBytes());
  EXPECT_EQ(base + 3 * page, StreamDataEntry::mgMemAllocated);  // the city's unit went
  EXPECT_EQ(0, InHeap([&] { return dropped->Delete(0); }));
  EXPECT_EQ(base + 2 * page, StreamDataEntry::mgMemAllocated);
  EXPECT_EQ(nullptr, Make<U>(9));  // found nowhere now
  EXPECT_EQ(2, kept->refs);
  EXPECT_EQ(0, StreamMgr::GetNumDelayed());

  AddFile(T, "city_c", 100);
  Settle();
  EXPECT_TRUE(orphan->TestFlags(SDE_NOT_FOUND));
  EXPECT_EQ(nullptr, orphan->Data());
  EXPECT_EQ(0, InHeap([&] { return orphan->Delete(0); }));  // never drawn: freed at once
  EXPECT_EQ(base + page, StreamDataEntry::mgMemAllocated);
  EXPECT_EQ(kept, Make<U>(9));
  EXPECT_EQ(3, kept->refs);
  EXPECT_TRUE(kept->TestFlags(SDE_QUEUED));
  Settle();
  EXPECT_TRUE(Holds(kept, Item(9, 100 + 37 * 9, 0)));
  EXPECT_EQ(1, kept->resolves);
  InHeap([&] { return kept->Delete(0) + kept->Delete(0) + kept->Delete(0); });
  Frames(2);
  EXPECT_EQ(0, StreamMgr::GetNumDelayed());
  EXPECT_EQ(0, StreamMgr::GetNumEntries(-1));
  EXPECT_EQ(base, StreamDataEntry::mgMemAllocated);
  StreamMgr::Destroy();
}

TEST_F(StreamMgrTest, UnitsWithdrawnWithTheirFileLeaveForGood) {
  struct Row {
    u32 type;
    std::function<void()> run;
  };
  const Row rows[] = {{1, [this] { WithdrawnUnitsLeaveForGood<1>(); }},
                      {2, [this] { WithdrawnUnitsLeaveForGood<2>(); }},
                      {3, [this] { WithdrawnUnitsLeaveForGood<3>(); }},
                      {4, [this] { WithdrawnUnitsLeaveForGood<4>(); }}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << r.type);
    r.run();
  }
}

TEST_F(StreamMgrTest, AUnitGoneWhileItsReadBackIsQueuedIsNeverCalledBack) {
  ASSERT_TRUE(Create());
  StreamPoolBin bins[] = {{256, 9}};
  InHeap([&] {
    StreamMgr::InitCityMemory(bins, 1, 0);
    return 0;
  });
  AddFile(4, "city_c", 100);
  Settle();
  for (bool taken : {false, true}) {
    Cell* small = Make<Cell>(1, 1);  // 137 bytes, city-held: a pool page
    Settle();
    ASSERT_TRUE(StreamMgr::GetMemory()->IsInCityBlock(small->Data()));
    void* page = small->Data();
    ASSERT_TRUE(InHeap([] { return StreamMgr::LockCityMemory(STREAM_CITY_MIN_BLOCK, 0, 0); }));
    EXPECT_EQ(0, InHeap([] { return StreamMgr::UnlockCityMemory(); }));  // the read-back is queued
    ASSERT_TRUE(StreamMgr::IsReloading(small));
    gReloadCalls = 0;
    if (taken) StreamMgr::GetStreamer()->SendRequests();  // read, not yet received
    // Withdrawn and freed at once, or kept until the read-back lands.
    EXPECT_EQ(taken ? 1 : 0, InHeap([&] { return small->Delete(1); })) << taken;
    Cell* next = Make<Cell>(2, 1);  // 174 bytes: the same size class
    if (!taken) {
      EXPECT_EQ(page, next->Data());
    }
    Settle();
    EXPECT_EQ(taken ? 1 : 0, gReloadCalls) << taken;
    EXPECT_TRUE(Holds(next, Item(2, 174, 0))) << taken;
    for (int i = 0; i < 100 && !InHeap([] { return StreamMgr::UnlockCityMemory(); }); i++) Frames(1);
    EXPECT_EQ(0, StreamMgr::GetNumDelayed());
    EXPECT_EQ(nullptr, StreamMgr::FindEntry(1, 4));
    InHeap([&] { return next->Delete(1); });
  }
  EXPECT_EQ(0, StreamMgr::GetNumEntries(-1));
  StreamMgr::ReleaseCityMemory();
}

int gDiscErrors[4];
int gNumDiscErrors = 0;
void OnDiscError(int code, void*) { gDiscErrors[gNumDiscErrors++ & 3] = code; }

TEST_F(StreamMgrTest, DiscErrorsCallBackOncePerEpisode) {
  ASSERT_TRUE(Create());
  AddFile(4, "city_c", 100);
  Settle();
  gNumDiscErrors = 0;
  StreamMgr::SetDVDErrorCB(OnDiscError, nullptr);
  Cell* u = Make<Cell>(7);
  DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 0);
  Frames(4);
  EXPECT_EQ(1, gNumDiscErrors);
  EXPECT_EQ(DVD_STATE_NO_DISK, gDiscErrors[0]);
  EXPECT_FALSE(u->TestFlags(SDE_ARRIVED));
  DVDHostClearDriveStatus();
  Settle();
  EXPECT_TRUE(Holds(u, Item(7, 359, 0)));
  EXPECT_EQ(1, gNumDiscErrors);
  u->Delete(0);
}

TEST_F(StreamMgrTest, DatabaseReadsThroughTheQueue) {
  ASSERT_TRUE(Create());
  JobLib_EnsureManagers();
  ASSERT_TRUE(InHeap([] { return DB_New(nullptr, nullptr); }));
  std::vector<u8> got;
  struct L {
    static void CB(Database*, void* data, u32 size, void* user, int status) {
      if (status == DB_STATUS_LOADED) {
        static_cast<std::vector<u8>*>(user)->assign(static_cast<u8*>(data), static_cast<u8*>(data) + size);
      }
      Mem_Free(data);
    }
  };
  DB_QFile(5, "other_c.txt", L::CB, &got);
  for (int i = 0; i < 20 && DB_Pending(); i++) {
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    Frames(1);
  }
  EXPECT_EQ(bake::StreamFile({{1, Item(1, 64, 90)}}), got);
  // Deleting the database while its read is queued takes the read back.
  DB_QFile(5, "other_c.txt", L::CB, &got);
  for (int i = 0; i < 3; i++) JobLib_ExecuteUpdateJobs(1.0f / 60);
  EXPECT_EQ(1u, StreamMgr::GetStreamer()->GetNumRequests());
  DB_Delete();
  EXPECT_EQ(0u, StreamMgr::GetStreamer()->GetNumRequests());
}

TEST_F(StreamMgrTest, ThreadedAndInlineAgree) {
  std::vector<std::vector<u8>> results[2];
  for (int mode = 0; mode < 2; mode++) {
    ASSERT_TRUE(Create());
    streamHostSetInline(mode == 0);
    AddFile(4, "city_c", 100);
    Settle();
    std::vector<Cell*> units;
    for (u32 id = 1; id <= 40; id += 3) units.push_back(Make<Cell>(id, id % 2, id % 5 == 0));
    Settle();
    for (Cell* u : units) {
      ASSERT_TRUE(u->TestFlags(SDE_ARRIVED));
      results[mode].emplace_back((u8*)u->Data(), (u8*)u->Data() + u->size);
    }
    StreamMgr::Destroy();
    streamHostSetInline(true);
  }
  EXPECT_EQ(results[0], results[1]);
}

// Random files, units and frames with the reader threads running: files
// removed and replaced under queued and taken reads, units made and let go.
// Every unit ends landed or not found, and everything drains.
TEST_F(StreamMgrTest, ThreadedStressEndsIdle) {
  ASSERT_TRUE(Create());
  streamHostSetInline(false);
  u32 seed = 12345;
  auto next = [&](u32 n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  std::vector<StreamDataEntry*> held;
  const char* files[] = {"city_c", "other_c"};
  const u32 types[] = {4, 3, 1};  // cells, and the drawn types, whose deletion waits
  for (int step = 0; step < 400; step++) {
    switch (next(8)) {
      case 0: AddFile(types[next(3)], files[next(2)], next(2) ? 100 : 10); break;
      case 1: StreamMgr::RemoveStreamFile(types[next(3)], next(2) ? 100 : 10); break;
      case 2:
      case 3:
      case 4: {
        u32 id = 1 + next(40);
        StreamDataEntry* u = nullptr;
        switch (next(3)) {
          case 0: u = Make<Cell>(id); break;
          case 1: u = Make<Tex>(id); break;
          default: u = Make<Mesh>(id); break;
        }
        if (u) held.push_back(u);
        break;
      }
      case 5:
        if (!held.empty()) {
          size_t i = next((u32)held.size());
          InHeap([&] { return held[i]->Delete(0); });
          held.erase(held.begin() + (long)i);
        }
        break;
      default: Frames(1); break;
    }
  }
  Settle();
  for (StreamDataEntry* u : held) {
    EXPECT_FALSE(u->TestFlags(SDE_QUEUED));
    EXPECT_TRUE(u->TestFlags(SDE_ARRIVED) || u->TestFlags(SDE_NOT_FOUND));
  }
  for (StreamDataEntry* u : held) InHeap([&] { return u->Delete(0); });
  Settle();
  EXPECT_TRUE(StreamMgr::isIdle());
  EXPECT_EQ(0, StreamMgr::GetNumEntries(-1));
  EXPECT_EQ(0, StreamMgr::GetNumDelayed());
  StreamMgr::Destroy();
  streamHostSetInline(true);
}

TEST_F(StreamMgrTest, AllocationFailureSweepOverCreateAndDestroy) {
  OSHostSetReportEnabled(false);
  u32 before = Heap_Avail(heap, 0);
  u32 before2 = Heap_Avail(Mem_pCore2Heap, 0);
  bool created = false;
  Test_AllocSweep([&] { created = Create() && !Mem_HostFailHit(); },
                  [&](int n, bool) {
                    if (StreamMgr::mpMgr) {
                      AddFile(4, "city_c", 100);
                      Settle();
                      Cell* u = Make<Cell>(4);
                      Settle();
                      EXPECT_TRUE(u && u->TestFlags(SDE_ARRIVED)) << n;
                    }
                    StreamMgr::Destroy();
                    EXPECT_TRUE(Heap_Check(heap)) << n;
                    EXPECT_EQ(before, Heap_Avail(heap, 0)) << n;
                    EXPECT_EQ(before2, Heap_Avail(Mem_pCore2Heap, 0)) << n;
                  },
                  {.limit = 200, .until = &created});
  EXPECT_TRUE(created);
}

}  // namespace
