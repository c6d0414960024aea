// Fixture for the plan-step tests on the baked sample disc's AI map: the
// goal fixture plus the disc's "cities/sample/sample_a" AI map cells,
// streamed and kept by the map cell manager around the east cell. The file
// layer's one-time state goes to a sink heap and the stream and map
// managers to a heap of their own.
#pragma once

#include "ai/mapcellmgr.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "tests/ai/goal_fixture.h"
#include "tests/core/stream_fixture.h"

namespace goaltest {

constexpr u32 kCell0 = 0x00010000, kCell1 = 0x00020000;  // x 0..16 and 16..32, z 0..16

class DiscMapTest : public GoalTest {
 protected:
  void SetUp() override {
    GoalTest::SetUp();
    if (HasFatalFailure()) return;
    static Heap* sink = Heap_NewInMem2(4 << 20, "Disc Map Sink", 3);
    ASSERT_NE(sink, nullptr);
    mMapHeap = Heap_NewInMem2(8 << 20, "Disc Map Heap", 7);
    ASSERT_NE(mMapHeap, nullptr);
    {
      HeapScope in(sink);
      DVDHostSetInline(true);
      streamHostSetInline(true);
      ContentMgr::Create();
      CFile::Create();
      CDVD_Create(0, 0);
    }
    ASSERT_TRUE(DVDHostMount((Test_BinaryDir() + "/disc").c_str()));
    HeapScope in(mMapHeap);
    ASSERT_TRUE(StreamMgr::Create(4096, 4096, StreamUnitTypes_Limits()));
    StreamMgr::AddStreamFile(AiMapStr::kType, "cities/sample/sample_a", 100);
    for (int i = 0; i < 20; i++) StreamMgr::Update(0.016f);
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    MapCellMgr::SetStartCellID(kCell1);
    V_t at{26, 0, 6};
    for (int i = 0; i < 40; i++) {
      StreamMgr::Update(0.016f);
      MapCellMgr::UpdateAround(&at);
    }
  }
  void TearDown() override {
    if (mMapHeap) {
      for (AiNpc* a : mAgents) a->mGoalMgr.Reset();
      HeapScope in(mMapHeap);
      MapCellMgr::Destroy();
      StreamMgr::Destroy();
    }
    streamHostSetInline(true);
    DVDHostShutdown();
    GoalTest::TearDown();
    if (mMapHeap) {
      EXPECT_TRUE(Heap_Check(mMapHeap));
      Heap_Delete(mMapHeap);
    }
  }

  Heap* mMapHeap = nullptr;
};

}  // namespace goaltest
