// Path search over portals on the baked grid: paths direct, through several
// portals, around a closed one and into the next cell, the depth limit,
// failures, time slicing through the manager's queue, the request pool and
// the crossing cost.

#include "tests/ai/aimap_fixture.h"

// Prints path entries in failure messages.
inline void PrintTo(const MRAPath::AStarPath& e, std::ostream* o) {
  *o << "{" << std::hex << e.sector << ", " << e.neighbour << std::dec << "}";
}

// Lays out the state the path writer starts from: the current node and the
// nodes left in the lists.
struct MRAPathProbe {
  static void AtWrite(MRAPath* p, const MRAPath::Node& current, std::vector<MRAPath::Node> open,
                      std::vector<MRAPath::Node> closed) {
    p->mState = 7;
    p->mReached = 1;
    p->mCurrent = current;
    p->mNumOpen = (u8)open.size();
    for (size_t i = 0; i < open.size(); i++) p->maOpen[i] = open[i];
    p->mNumClosed = (u8)closed.size();
    for (size_t i = 0; i < closed.size(); i++) p->maClosed[i] = closed[i];
  }
};

namespace aimaptest {

namespace {

using Entry = MRAPath::AStarPath;
constexpr u32 kT = MRAPath::TARGET_ENTRY;

struct Outcome {
  bool found = false;  // GetResult gave a result
  bool failed = false;
  u8 reached = 0;
  int last = -2;
  std::vector<Entry> entries;
  int steps = 0;
};

class MRAPathTest : public AiMapTest {
 protected:
  void SetUp() override {
    AiMapTest::SetUp();
    Open();
    StartAt(kA, V_t{4, 0, 4});
    ASSERT_EQ(MapCellMgr::GetNumCells(), 2);
  }
  // Runs a search one step at a time until done.
  static Outcome Search(u32 start, u32 target, V_t from, V_t to, u8 maxDepth = 12) {
    Outcome o;
    MRAPath* p = MRAPath::Create();
    EXPECT_TRUE(p);
    if (!p) return o;
    Entry path[MRAPath::MAX_DEPTH];
    p->Setup(path, maxDepth, start, target, &from, &to);
    while (!p->IsDone() && o.steps < 10000) {
      p->Update(1);
      o.steps++;
    }
    o.failed = (p->mFlags & MapReqBase::FAILED) != 0;
    o.reached = p->IsReached();
    char last = -2;
    o.found = p->GetResult(&last) == 1;
    o.last = last;
    for (int i = 0; o.found && i <= last; i++) o.entries.push_back(path[i]);
    MRAPath::Destroy(p);
    return o;
  }
  static void Close(u32 cell, u32 portal) {
    MapArea_PortalDeactivate(MapArea_Portal(MapCellMgr::GetCellArea(cell), portal));
  }
};

TEST_F(MRAPathTest, SameSectorIsDoneWithoutEntries) {
  Outcome o = Search(kA | 0, kA | 0, V_t{2, 0, 2}, V_t{6, 0, 6});
  EXPECT_TRUE(o.found);
  EXPECT_EQ(o.last, -1);
  EXPECT_EQ(o.steps, 1);
}

TEST_F(MRAPathTest, PathsThroughPortals) {
  struct Case {
    const char* name;
    u32 start, target;
    V_t from, to;
    std::vector<Entry> entries;
  } cases[] = {
      {"one portal", kA | 0, kA | 1, {4, 0, 4}, {12, 0, 4}, {{kA | 1, kT}, {kA | 0, 0}}},
      {"two portals", kA | 0, kA | 3, {4, 0, 4}, {14, 0, 10}, {{kA | 3, kT}, {kA | 1, 1}, {kA | 0, 0}}},
      // B's portal 0 has the index of A's P0, closed by then with no
      // greater cost: only the cell tells the two apart.
      {"into the next cell",
       kA | 0,
       kB | 1,
       {4, 0, 4},
       {28, 0, 10},
       {{kB | 1, kT}, {kB | 0, 0}, {kA | 1, 2}, {kA | 0, 0}}},
  };
  for (const Case& c : cases) {
    Outcome o = Search(c.start, c.target, c.from, c.to);
    EXPECT_TRUE(o.found) << c.name;
    EXPECT_EQ(o.reached, 1) << c.name;
    EXPECT_EQ(o.entries, c.entries) << c.name;
    EXPECT_EQ(o.last, (int)c.entries.size() - 1) << c.name;
  }
}

TEST_F(MRAPathTest, GoesAroundAClosedPortal) {
  InHeap([] {
    MapCellMgr::DeactivatePortal((int)kDoorKey);
    return 0;
  });
  Outcome o = Search(kA | 0, kA | 1, V_t{4, 0, 4}, V_t{12, 0, 4});
  EXPECT_TRUE(o.found);
  EXPECT_EQ(o.entries, (std::vector<Entry>{{kA | 1, kT}, {kA | 3, 0}, {kA | 2, 1}, {kA | 0, 1}}));
}

TEST_F(MRAPathTest, FailsWithoutAWay) {
  struct Case {
    const char* name;
    std::vector<std::pair<u32, u32>> closed;
    u32 start, target;
    V_t to;
  } cases[] = {
      {"start sector shut in", {{kA, 0}, {kA, 1}}, kA | 0, kA | 3, {12, 0, 12}},
      {"only way closed", {{kA, 4}}, kA | 0, kB | 1, {24, 0, 12}},
      // Everything else is explored up to c0, whose cell is not loaded.
      {"into a cell not loaded", {{kA, 1}, {kA, 3}}, kA | 0, kA | 2, {4, 0, 12}},
      {"target not loaded", {}, kA | 0, kC | 0, {40, 0, 4}},
      {"no start sector", {}, MAPAREA_NO_SECTOR, kA | 1, {12, 0, 4}},
      {"no target sector", {}, kA | 0, MAPAREA_NO_SECTOR, {12, 0, 4}},
  };
  for (const Case& c : cases) {
    for (auto [cell, portal] : c.closed) Close(cell, portal);
    Outcome o = Search(c.start, c.target, V_t{4, 0, 4}, c.to);
    EXPECT_TRUE(o.failed) << c.name;
    EXPECT_FALSE(o.found) << c.name;
    for (auto [cell, portal] : c.closed) MapArea_PortalActivate(MapArea_Portal(MapCellMgr::GetCellArea(cell), portal));
  }
}

TEST_F(MRAPathTest, DepthLimit) {
  // Exactly maxDepth crossings ending in the target: written without the
  // target entry, reached 0.
  Outcome o = Search(kA | 0, kB | 1, V_t{4, 0, 4}, V_t{28, 0, 10}, 3);
  EXPECT_TRUE(o.found);
  EXPECT_EQ(o.reached, 0);
  EXPECT_EQ(o.entries, (std::vector<Entry>{{kB | 0, 0}, {kA | 1, 2}, {kA | 0, 0}}));
  // A partial path of maxDepth crossings.
  o = Search(kA | 0, kB | 1, V_t{4, 0, 4}, V_t{28, 0, 10}, 2);
  EXPECT_TRUE(o.found);
  EXPECT_EQ(o.entries, (std::vector<Entry>{{kA | 1, 2}, {kA | 0, 0}}));
  // maxDepth 1 fails whatever the target, even one portal away.
  o = Search(kA | 0, kA | 1, V_t{4, 0, 4}, V_t{12, 0, 4}, 1);
  EXPECT_TRUE(o.failed);
  // maxDepth 0 fails instead of dividing by it.
  o = Search(kA | 0, kA | 1, V_t{4, 0, 4}, V_t{12, 0, 4}, 0);
  EXPECT_TRUE(o.failed);
}

// The way back from a0 -> a1 -> a3: a1's parent crossing (a0 into a1) is
// taken from the open list when a cheaper candidate moved it there; with it
// in neither list the search fails at the next update.
TEST_F(MRAPathTest, WayBackFindsAnOpenParentOrFails) {
  const MRAPath::Node last{kA | 1, kA | 0, 2, 1, 2, 32767, 8, 0, 8};
  const MRAPath::Node first{kA | 0, MAPAREA_NO_SECTOR, 1, 0, 0, 32767, 4, 4, 8};
  const MRAPath::Node elsewhere{kA | 2, kA | 0, 2, 1, 3, 0, 9, 9, 18};
  V_t from{4, 0, 4}, to{12, 0, 12};
  for (bool parentOpen : {true, false}) {
    MRAPath* p = MRAPath::Create();
    ASSERT_TRUE(p);
    Entry path[12];
    p->Setup(path, 12, kA | 0, kA | 3, &from, &to);
    MRAPathProbe::AtWrite(
        p, last, parentOpen ? std::vector<MRAPath::Node>{elsewhere, first} : std::vector<MRAPath::Node>{elsewhere},
        {elsewhere});
    p->Update(1);
    if (parentOpen) {
      char lastIndex = -2;
      ASSERT_EQ(p->GetResult(&lastIndex), 1);
      ASSERT_EQ(lastIndex, 2);
      EXPECT_EQ((std::vector<Entry>(path, path + 3)), (std::vector<Entry>{{kA | 3, kT}, {kA | 1, 1}, {kA | 0, 0}}));
    } else {
      EXPECT_FALSE(p->IsDone()) << "the failure is reported by the next update";
      p->Update(1);
      EXPECT_TRUE(p->IsDone());
      EXPECT_TRUE(p->mFlags & MapReqBase::FAILED);
      EXPECT_EQ(p->GetResult(nullptr), 0);
    }
    MRAPath::Destroy(p);
  }
}

TEST_F(MRAPathTest, TimeSlicedThroughTheQueue) {
  MRAPath* p = MRAPath::Create();
  ASSERT_TRUE(p);
  Entry path[12];
  V_t from{4, 0, 4}, to{28, 0, 10};
  p->Setup(path, 12, kA | 0, kB | 1, &from, &to);
  ASSERT_EQ(MapCellMgr::AddMapRequest(p), 1);
  V_t at{4, 0, 4};
  int frames = 0;
  while (!p->IsDone() && frames < 20) {
    Frame(&at);
    frames++;
  }
  EXPECT_TRUE(p->IsDone());
  EXPECT_EQ(MapCellMgr::GetNumRequests(), 1) << "taken out when seen done";
  Frame(&at);
  EXPECT_EQ(MapCellMgr::GetNumRequests(), 0);
  EXPECT_EQ(p->IsResult(), 1);
  char last = -2;
  EXPECT_EQ(p->GetResult(&last), 1);
  EXPECT_EQ(last, 3);
  EXPECT_EQ(p->GetResult(&last), 0) << "a result is given once";
  EXPECT_EQ(p->GetResult(), 1) << "the base form: done and not failed";
  EXPECT_EQ(p->IsDone(), 0);
  // Set up again and destroyed while queued: it leaves the queue.
  p->Setup(path, 12, kA | 0, kB | 1, &from, &to);
  ASSERT_EQ(MapCellMgr::AddMapRequest(p), 1);
  MRAPath::Destroy(p);
  EXPECT_EQ(MapCellMgr::GetNumRequests(), 0);
}

TEST_F(MRAPathTest, RequestPoolHoldsThirty) {
  std::vector<MRAPath*> all;
  for (int i = 0; i < 30; i++) all.push_back(MRAPath::Create());
  for (MRAPath* p : all) EXPECT_TRUE(p);
  EXPECT_EQ(MRAPath::Create(), nullptr);
  MRAPath::Destroy(all.back());
  all.back() = MRAPath::Create();
  EXPECT_TRUE(all.back());
  for (MRAPath* p : all) MRAPath::Destroy(p);
  InHeap([] {
    MapCellMgr::Destroy();
    return 0;
  });
  EXPECT_EQ(MRAPath::Create(), nullptr) << "no manager, no pool";
}

// Graphs that fill the search's lists. Star cell S: an entry sector e (0)
// joined to a hub (1), and 40 leaves (2..41) each joined to the hub only.
// Chain cell Q: 120 sectors in a row, each joined to the next.
constexpr u32 kS = 0x00200000, kQ = 0x00210000;
constexpr int kLeaves = 40, kChain = 120;

std::vector<bake::AiMapCell> Graphs() {
  bake::AiMapCell star = CellBox(kS, 600, 664, {});
  star.sectors.push_back(bake::AiMap_BoxSector(600, 0, 604, 16));
  star.sectors.push_back(bake::AiMap_BoxSector(604, 0, 624, 16));
  star.sectors[0].neighbours = {{kS | 1, 0}};
  star.sectors[1].neighbours = {{kS | 0, 0}};
  star.portals.push_back(Portal(604, 0, 604, 16));
  for (int i = 0; i < kLeaves; i++) {
    float x = 624 + i;
    u32 leaf = kS | (u32)(2 + i), portal = (u32)star.portals.size();
    star.sectors.push_back(bake::AiMap_BoxSector(x, 0, x + 1, 16));
    star.sectors.back().neighbours = {{kS | 1, (u16)portal}};
    star.sectors[1].neighbours.push_back({leaf, (u16)portal});
    star.portals.push_back(Portal(x, 0, x, 16));
  }
  bake::AiMapCell chain = CellBox(kQ, 700, 700 + kChain, {});
  for (int i = 0; i < kChain; i++) {
    float x = 700 + (float)i;
    chain.sectors.push_back(bake::AiMap_BoxSector(x, 0, x + 1, 16));
    if (i > 0) chain.sectors.back().neighbours.push_back({kQ | (u32)(i - 1), (u16)(i - 1)});
    if (i + 1 < kChain) {
      chain.sectors.back().neighbours.push_back({kQ | (u32)(i + 1), (u16)i});
      chain.portals.push_back(Portal(x + 1, 0, x + 1, 16));
    }
  }
  return {star, chain};
}

class MRAPathListsTest : public MRAPathTest {
 protected:
  void SetUp() override {
    AiMapTest::SetUp();
    Open(Graphs());
  }
};

TEST_F(MRAPathListsTest, StartWithMorePortalsThanTheOpenList) {
  StartAt(kS, V_t{610, 0, 8});
  MRAPath* p = MRAPath::Create();
  ASSERT_TRUE(p);
  Entry path[12];
  V_t from{610, 0, 8}, to{663, 0, 8};
  p->Setup(path, 12, kS | 1, kS | (2 + kLeaves - 1), &from, &to);
  p->Update(1);
  EXPECT_EQ(p->GetNumOpen(), MRAPath::OPEN_NODES) << "the open portals past 35 are dropped";
  MRAPath::Destroy(p);
  // From the hub its first 35 portals (the entry's and 34 leaves') are
  // open nodes; through the entry the hub's expansion fills the open list
  // with 35 leaves and drops the rest.
  struct Case {
    u32 start;
    u32 lastLeaf;  // the last one reachable
  } cases[] = {{kS | 1, kS | 35}, {kS | 0, kS | 36}};
  for (const Case& c : cases) {
    for (u32 leaf : {c.lastLeaf, c.lastLeaf + 1}) {
      Outcome o = Search(c.start, leaf, V_t{610, 0, 8}, V_t{663, 0, 8});
      bool reachable = leaf == c.lastLeaf;
      EXPECT_EQ(o.found, reachable) << std::hex << c.start << " to " << leaf;
      EXPECT_EQ(o.failed, !reachable) << std::hex << c.start << " to " << leaf;
    }
  }
}

TEST_F(MRAPathListsTest, FullClosedListEndsInAPartialPath) {
  StartAt(kQ, V_t{700.5f, 0, 8});
  MRAPath* p = MRAPath::Create();
  ASSERT_TRUE(p);
  Entry path[MRAPath::MAX_DEPTH];
  V_t from{700.5f, 0, 8}, to{819.5f, 0, 8};
  p->Setup(path, 200, kQ | 0, kQ | (kChain - 1), &from, &to);
  EXPECT_EQ(p->GetMaxDepth(), MRAPath::MAX_DEPTH) << "a maxDepth above 128 counts as 128";
  int steps = 0;
  while (!p->IsDone() && steps < 10000) {
    p->Update(1);
    steps++;
  }
  EXPECT_EQ(p->GetNumClosed(), MRAPath::CLOSED_NODES);
  EXPECT_EQ(p->IsReached(), 0);
  char last = -2;
  ASSERT_EQ(p->GetResult(&last), 1) << "a full closed list is no failure";
  ASSERT_EQ(last, MRAPath::CLOSED_NODES);
  for (int i = 0; i <= last; i++) {
    EXPECT_EQ(path[i], (Entry{kQ | (u32)(last - i), i == last ? 0u : 1u})) << i;
  }
  MRAPath::Destroy(p);
}

TEST(MRAPathCost, CrossingAndEnds) {
  MapAreaPortalNew portal{{{8, 5, 0}, {8, -5, 8}}, 0};
  float g, h;
  V_t from{4, 0, 2}, to{12, 3, 6};
  EXPECT_EQ(CalculateCost(&from, &to, &portal, &g, &h), 32767);
  EXPECT_FLOAT_EQ(g + h, std::sqrt(80.0f)) << "horizontal";
  EXPECT_FLOAT_EQ(g, h);
  V_t farTo{12, 0, 20};
  EXPECT_EQ(CalculateCost(&from, &farTo, &portal, &g, &h), 65535) << "past end 1";
  EXPECT_FLOAT_EQ(g, std::sqrt(16.0f + 36.0f));
  V_t lowTo{12, 0, -9};
  EXPECT_EQ(CalculateCost(&from, &lowTo, &portal, &g, &h), 0) << "past end 0";
  V_t along{4, 0, 5};
  EXPECT_EQ(CalculateCost(&from, &along, &portal, &g, &h), 0) << "parallel: the nearer end";
}

}  // namespace
}  // namespace aimaptest
