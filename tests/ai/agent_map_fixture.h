// Fixture for the agent tests that need the AI map: the agent fixture plus
// the AI-map test grid (tests/ai/aimap_fixture.h) streamed from a baked
// stream file and kept by the map cell manager. The file layer's one-time
// state goes to a sink heap and the stream and map managers to a heap of
// their own, so the person fixture's leak check sees only the agents'
// work.
#pragma once

#include "tests/ai/agent_fixture.h"
#include "tests/ai/aimap_fixture.h"

namespace agenttest {

class AgentMapTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    if (HasFatalFailure()) return;
    static Heap* sink = Heap_NewInMem2(4 << 20, "Agent Map Sink", 3);
    ASSERT_NE(sink, nullptr);
    mSink = sink;
    mMapHeap = Heap_NewInMem2(8 << 20, "Agent Map Heap", 7);
    ASSERT_NE(mMapHeap, nullptr);
    std::string dir = Test_TempDir("agentmap");
    {
      HeapScope in(mSink);
      DVDHostSetInline(true);
      streamHostSetInline(true);
      ContentMgr::Create();
      CFile::Create();
      CDVD_Create(0, 0);
    }
    std::vector<bake::Item> items;
    for (const bake::AiMapCell& c : aimaptest::Grid()) items.push_back({c.id, bake::AiMap_CellBlob(c)});
    {
      HeapScope in(mMapHeap);
      ASSERT_TRUE(Test_WriteFile(dir + "/city_a.wii", bake::StreamFile(items)));
    }
    ASSERT_TRUE(DVDHostMount(dir.c_str()));
    HeapScope in(mMapHeap);
    ASSERT_TRUE(StreamMgr::Create(4096, 4096, StreamUnitTypes_Limits()));
    StreamMgr::AddStreamFile(AiMapStr::kType, "city_a", 100);
    V_t at{4, 0, 4};
    for (int i = 0; i < 20; i++) StreamMgr::Update(0.016f);
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    MapCellMgr::SetStartCellID(aimaptest::kA);
    for (int i = 0; i < 20; i++) {
      StreamMgr::Update(0.016f);
      MapCellMgr::UpdateAround(&at);
    }
    ASSERT_NE(MapCellMgr::GetCellArea(aimaptest::kA), nullptr);
  }
  void TearDown() override {
    if (mMapHeap) {
      HeapScope in(mMapHeap);
      MapCellMgr::Destroy();
      StreamMgr::Destroy();
    }
    streamHostSetInline(true);
    DVDHostShutdown();
    // The manager's script class table lives in the map heap until the
    // script manager goes.
    AgentTest::TearDown();
    if (mMapHeap) {
      EXPECT_TRUE(Heap_Check(mMapHeap));
      Heap_Delete(mMapHeap);
    }
  }

  Heap* mSink = nullptr;
  Heap* mMapHeap = nullptr;
};

}  // namespace agenttest
