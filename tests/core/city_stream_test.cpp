// The streamed city end to end: a baked row of cells streams around a moving
// listener; cells load and unload, placed objects become containers through
// the factory, are drawn and are destroyed when counted out; quick moves
// report bad streaming and recover; inline and threaded streaming agree; an
// allocation-failure sweep over creating the city and streaming a cell.

#include "core/celliteratorlist.h"
#include "tests/core/city_fixture.h"
#include "tests/support/allocsweep.h"

namespace citytest {
namespace {

CityBoxFactory gCityBoxFactory;

using CityStreamTest = CityFixture;

TEST_F(CityStreamTest, CellsAndObjectsFollowTheListener) {
  ASSERT_TRUE(MakeCity());
  Start(1, 15);
  EXPECT_EQ(ObjectsOfCells(0, 2), Containers());
  EXPECT_EQ(3u, city->GetMgr()->mpList->NumOfActive());
  // Drawn: the current cell's views, each object once a frame.
  Draws().clear();
  Frame(nullptr);
  for (int v = 0; v < 4; v++) EXPECT_EQ(1, Draws()[(int)ObjectId(1, v)]) << v;
  EXPECT_EQ(0, Draws()[(int)ObjectId(0, 0)]);

  // A cell a change releases keeps its objects until the next change's
  // teardown: after a settle in cell n, cells n - 1 to n + 1 live, and the
  // one behind them may.
  auto expectLive = [&](int n, int behind) {
    const std::set<int> live = Containers(), least = ObjectsOfCells(std::max(n - 1, 0), std::min(n + 1, 5)),
                        most = ObjectsOfCells(std::max(std::min(n - 1, n + behind), 0),
                                              std::min(std::max(n + 1, n + behind), 5));
    EXPECT_TRUE(std::includes(live.begin(), live.end(), least.begin(), least.end())) << "cell " << n;
    EXPECT_TRUE(std::includes(most.begin(), most.end(), live.begin(), live.end())) << "cell " << n;
  };
  ASSERT_TRUE(SettleAt(25));  // into cell 2: cell 0 released, cell 3 comes
  EXPECT_EQ(ObjectsOfCells(0, 3), Containers());
  for (int n : {3, 4, 5}) {  // the shared object lives on through cell 3
    ASSERT_TRUE(SettleAt(10.0f * (f32)n + 5));
    expectLive(n, -2);
  }
  EXPECT_LE(grid->instances.get()[SlotOf(kShared)].refs, 1) << "counted at most by the released cell 3";
  for (int n : {4, 3, 2, 1}) {  // back, a cell at a time
    ASSERT_TRUE(SettleAt(10.0f * (f32)n + 5));
    expectLive(n, 2);
  }

  // Shutdown: every object and unit goes.
  InHeap([&] {
    city->Destroy();
    return 0;
  });
  for (int i = 0; i < 500 && !city->isDead(); i++) Frame(nullptr);
  EXPECT_TRUE(city->isDead());
  EXPECT_TRUE(Containers().empty());
  EXPECT_EQ(0, StreamMgr::GetNumEntries(-1));
}

TEST_F(CityStreamTest, QuickMovesReportBadStreamingOnceAndRecover) {
  WriteFiles({1, 20, 0});  // one object a frame: creation lags behind
  InHeap([] {
    StreamMgr::AddStreamFile(0, "city_r", 100);
    StreamMgr::AddStreamFile(4, "city_c", 100);
    return 0;
  });
  for (int i = 0; i < 100 && !StreamMgr::isReady(); i++) Frame(nullptr);
  ASSERT_TRUE(MakeCity());
  std::vector<int> states;
  city->SetBadStreamingCB([](int s, void* u) { static_cast<std::vector<int>*>(u)->push_back(s); }, &states);
  city->SetIsPlayerInWorldCB([](void*) { return 1; }, nullptr);
  Start(1, 15);
  EXPECT_TRUE(states.empty());
  for (f32 x : {25.0f, 35.0f, 45.0f}) {
    V_t p{x, 0, 0};
    for (int i = 0; i < 3; i++) Frame(&p);
  }
  ASSERT_TRUE(SettleAt(45, 8000));
  ASSERT_EQ(2u, states.size());
  EXPECT_EQ(1, states[0]);
  EXPECT_EQ(0, states[1]);
  EXPECT_EQ(ObjectsOfCells(3, 5), Containers());
}

TEST_F(CityStreamTest, ActiveCallbackKeepsTheSlotEmpty) {
  FactoryMgr::RegisterActiveCB([](u32) { return 0; });
  ASSERT_TRUE(MakeCity());
  Start(1, 15);
  FactoryMgr::RegisterActiveCB(nullptr);
  EXPECT_TRUE(Containers().empty());
  CityGridInstance* slot = GridDefinition_FindInstanceIndex(grid, ObjectId(1, 0));
  ASSERT_TRUE(slot);
  EXPECT_EQ(1, slot->refs);
  EXPECT_EQ(nullptr, slot->container.get());
}

TEST_F(CityStreamTest, PermanentObjectsAndLocks) {
  ASSERT_TRUE(MakeCity());
  Start(1, 15);
  u32 far[] = {ObjectId(5, 0), ObjectId(5, 1)};
  InHeap([&] {
    city->AddPermanentObjects(2, far);
    return 0;
  });
  ASSERT_TRUE(SettleAt(15));
  std::set<int> ids = Containers();
  EXPECT_TRUE(ids.count((int)far[0]) && ids.count((int)far[1]));
  // A locked object outlives its cells; unlocked it goes.
  CityGridInstance* slot = GridDefinition_FindInstanceIndex(grid, ObjectId(0, 0));
  ComponentContainer* c = slot->container;
  ASSERT_TRUE(c);
  c->Lock();
  ASSERT_TRUE(SettleAt(25));
  ASSERT_TRUE(SettleAt(35));
  EXPECT_TRUE(Containers().count((int)ObjectId(0, 0)));
  EXPECT_EQ(1, slot->refs);
  EXPECT_EQ(2, c->GetLockCount());
  InHeap([&] { return c->Release(); });
  EXPECT_EQ(0, slot->refs);
  Frame(nullptr);
  Frame(nullptr);
  EXPECT_FALSE(Containers().count((int)ObjectId(0, 0)));
  InHeap([&] {
    city->RemovePermanentObjects(2, far);
    return 0;
  });
  Frame(nullptr);
  Frame(nullptr);
  EXPECT_FALSE(Containers().count((int)far[0]));
}

class CityThreadTest : public CityFixture, public testing::WithParamInterface<bool> {};

TEST_P(CityThreadTest, InlineAndThreadedAgree) {
  streamHostSetInline(GetParam());
  ASSERT_TRUE(MakeCity());
  InHeap([&] {
    city->SetStartCellID(CellId(2));
    return 0;
  });
  // Each settle holds the cell's and its neighbours' objects, and perhaps
  // those of a cell released behind them (torn down at the next change);
  // the threaded run (the second) holds what the inline run held.
  static std::vector<std::set<int>> inlineSeen;
  std::vector<std::set<int>> seen;
  for (int cell : {2, 1, 0, 1, 2, 3, 4, 5, 4, 3}) {
    ASSERT_TRUE(SettleAt(10.0f * cell + 5, 20000)) << cell;
    seen.push_back(Containers());
    const std::set<int> least = ObjectsOfCells(cell - 1, cell + 1), most = ObjectsOfCells(cell - 2, cell + 2);
    EXPECT_TRUE(std::includes(seen.back().begin(), seen.back().end(), least.begin(), least.end())) << cell;
    EXPECT_TRUE(std::includes(most.begin(), most.end(), seen.back().begin(), seen.back().end())) << cell;
  }
  if (GetParam())
    inlineSeen = seen;
  else
    EXPECT_EQ(inlineSeen, seen);
  streamHostSetInline(true);
}

INSTANTIATE_TEST_SUITE_P(Modes, CityThreadTest, testing::Values(true, false));

}  // namespace
}  // namespace citytest

namespace citytest {
namespace {

TEST_F(CityStreamTest, AllocationFailureSweepOverCreatingTheCityAndStreamingACell) {
  OSHostSetReportEnabled(false);
  u32 before = Heap_Avail(heap, 0);
  bool completed = false;
  Test_AllocSweep(
      [&] {
        city = InHeap([&] { return new (std::nothrow) CityMgrPub(grid); });
        if (city && city->IsValid()) {
          InHeap([&] {
            city->SetStartCellID(CellId(1));
            return 0;
          });
          V_t p{15, 0, 0};
          for (int i = 0; i < 40; i++) Frame(&p);
        }
      },
      [&](int n, bool hit) {
        if (!hit) {
          completed = true;
          EXPECT_EQ(ObjectsOfCells(0, 2), Containers());
        }
        InHeap([&] {
          if (city && city->GetMgr()) city->GetMgr()->mpList->DeleteCellData();
          ComponentContainerMgr::Flush();
          delete city;
          city = nullptr;
          StreamMgr::ReleaseCityMemory();  // the mission's end
          return 0;
        });
        for (int i = 0; i < 100 && (!StreamMgr::isIdle() || StreamMgr::GetNumDelayed() > 0); i++) Frame(nullptr);
        EXPECT_TRUE(Containers().empty()) << n;
        EXPECT_EQ(0, StreamMgr::GetNumEntries(-1)) << n;
        EXPECT_TRUE(Heap_Check(heap)) << n;
        EXPECT_EQ(before, Heap_Avail(heap, 0)) << n;
        return !HasFailure();
      },
      {.limit = 2000});
  EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace citytest
