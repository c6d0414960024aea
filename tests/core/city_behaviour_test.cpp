// The city manager's rules over the fixture's row of cells: where a cell
// ends, moves of two cells in one frame, neighbours shared by two cells,
// the creation budgets, and the per-frame drawing limits. The "citybox"
// factory is the one of city_stream_test.cpp (same program).

#include "core/celliteratorlist.h"
#include "gameplay/rainmgr.h"
#include "script/dscriptmgr.h"
#include "tests/core/city_fixture.h"

namespace citytest {
namespace {

using CityRulesTest = CityFixture;

u32 CurrentCell(CityMgrPub* city) { return CityCellRef_GetCellID(&city->GetMgr()->mCurrentRef); }

// Active cell ids mapped to their records.
std::map<u32, CityGridCell*> ActiveCells(CityMgrPub* city) {
  std::map<u32, CityGridCell*> cells;
  CellIteratorList* list = city->GetMgr()->mpList;
  for (u32 i = 0; i < list->NumOfActive(); i++) {
    u32 id = 0;
    CityGridCell* rec = list->GetActiveCell(i, &id);
    cells[id] = rec;
  }
  return cells;
}

// Cells that also name the cells two away, as non-physical neighbours.
class CityFarNeighboursTest : public CityFixture {
 protected:
  CityOptions Options() const override {
    CityOptions o;
    o.farNeighbours = true;
    return o;
  }
};

class CityBudgetTest : public CityFixture {
 protected:
  CityOptions Options() const override {
    CityOptions o;
    o.createPerFrame = 3;
    return o;
  }
};

// Every cell outdoors but cell 3.
class CityIndoorTest : public CityFixture {
 protected:
  CityOptions Options() const override {
    CityOptions o;
    o.flags = CELL_FLAG_OUTDOOR;
    o.indoorCell = 3;
    return o;
  }
};

// "rainmgr:israincell()" answers whether the player's cell is outdoors:
// true in an outdoor cell, false once the player walks into the indoor
// one, and true again out of it.
TEST_F(CityIndoorTest, TheRainCellQuestionFollowsThePlayersCell) {
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  struct Scripts {
    ~Scripts() { DScriptMgr::Destroy(); }
  } scripts;
  ASSERT_TRUE(MakeCity());
  Start(1, 15);
  const int slot = 201;
  auto inRainCell = [&] {
    VM::Put(VM::AbsSlot(slot), VM::T_NIL, 0);
    RainMgr::DIsRainCell(1, slot);
    EXPECT_EQ(VM::AbsSlot(slot)->type, VM::T_BOOLEAN);
    return VM::AbsSlot(slot)->value != 0;
  };
  EXPECT_TRUE(inRainCell()) << "cell 1 is outdoors";
  for (f32 x : {25.0f, 35.0f}) ASSERT_TRUE(SettleAt(x)) << x;
  ASSERT_EQ(CellId(3), CurrentCell(city));
  EXPECT_FALSE(inRainCell()) << "cell 3 is indoors";
  ASSERT_TRUE(SettleAt(45));
  ASSERT_EQ(CellId(4), CurrentCell(city));
  EXPECT_TRUE(inRainCell()) << "cell 4 is outdoors";
}

TEST_F(CityRulesTest, APointJustOutsideAPlaneIsStillInside) {
  ASSERT_TRUE(MakeCity());
  Start(1, 15);
  ASSERT_EQ(CellId(1), CurrentCell(city));
  struct Case {
    f32 x;
    u32 cell;
  };
  // Cell 1 spans 10..20 with a slack of 0.1 on each plane; cell 2 begins at 20.
  for (Case c : {Case{20.05f, CellId(1)}, Case{9.95f, CellId(1)}, Case{20.2f, CellId(2)}}) {
    V_t p{c.x, 0, 0};
    Frame(&p);
    EXPECT_EQ(c.cell, CurrentCell(city)) << c.x;
    if (c.cell != CellId(1)) break;
  }
}

TEST_F(CityFarNeighboursTest, TwoCellsInOneFrameGoThroughTheSharedNeighbour) {
  ASSERT_TRUE(MakeCity());
  Start(1, 15);
  ASSERT_EQ(1u, ActiveCells(city).count(CellId(3)));  // a non-physical neighbour of cell 1
  V_t far{35, 0, 0};
  Frame(&far);
  EXPECT_EQ(CellId(2), CurrentCell(city));  // neighbours both 1 and 3
  ASSERT_TRUE(SettleAt(35));
  EXPECT_EQ(CellId(3), CurrentCell(city));
  EXPECT_EQ(ObjectsOfCells(2, 4), Containers());
}

TEST_F(CityFarNeighboursTest, ASharedNeighbourOnlyChangesItsPhysicalFlag) {
  ASSERT_TRUE(MakeCity());
  Start(1, 15);
  std::map<u32, CityGridCell*> before = ActiveCells(city);
  ASSERT_EQ(4u, before.size());  // 1, its physical neighbours 0 and 2, and 3
  ASSERT_TRUE(SettleAt(25));
  std::map<u32, CityGridCell*> after = ActiveCells(city);
  EXPECT_EQ(5u, after.size());  // 0 to 4
  // Cell 3 turned physical and cell 0 non-physical: both kept their records.
  EXPECT_EQ(before[CellId(3)], after[CellId(3)]);
  EXPECT_EQ(before[CellId(0)], after[CellId(0)]);
  EXPECT_EQ(0, city->GetMgr()->mpList->NumReleased());
  EXPECT_EQ(ObjectsOfCells(1, 3), Containers());
}

TEST_F(CityBudgetTest, CreationFollowsTheCellBudgetAfterTheSpawnCatchUp) {
  ASSERT_TRUE(MakeCity());
  InHeap([&] {
    city->SetStartCellID(CellId(1));
    return 0;
  });
  // After a spawn the budget is 50: the 13 objects of cells 0 to 2 come in
  // fewer frames than a budget of 3 would allow.
  V_t start{15, 0, 0};
  size_t most = 0;
  for (int i = 0; i < 3000 && !(i > 4 && CitySettled(city)); i++) {
    size_t n = Containers().size();
    Frame(&start);
    most = std::max(most, Containers().size() - n);
  }
  ASSERT_TRUE(CitySettled(city));
  EXPECT_GT(most, 3u);

  // A move: four views with a budget of 3 start at most 3 objects a frame.
  V_t next{25, 0, 0};
  most = 0;
  for (int i = 0; i < 3000 && !(i > 4 && CitySettled(city)); i++) {
    std::set<int> was = Containers();
    Frame(&next);
    size_t made = 0;
    for (int id : Containers()) made += !was.count(id);
    most = std::max(most, made);
  }
  EXPECT_EQ(3u, most);
  EXPECT_EQ(ObjectsOfCells(0, 3), Containers()) << "cell 0, released, waits for the next change's teardown";
}

// Objects counted in from cell 1 whose units no cell asks for, under the
// cells' per-frame bytes.
template <u8 kCreate, u8 kDestroy, int kLate>
class CityLateObjects : public CityFixture {
 protected:
  static constexpr int kLateObjects = kLate;
  CityOptions Options() const override {
    CityOptions o;
    o.createPerFrame = kCreate;
    o.destroyPerFrame = kDestroy;
    o.lateObjects = kLateObjects;
    return o;
  }
  std::vector<RomInstanceStr*> HoldLateUnits() {
    return InHeap([&] {
      std::vector<RomInstanceStr*> units;
      for (int k = 0; k < kLateObjects; k++) units.push_back(RomInstanceStr::Create(LateId(k), 0, 0));
      return units;
    });
  }
  void Release(const std::vector<RomInstanceStr*>& held) {
    InHeap([&] {
      for (RomInstanceStr* u : held)
        if (u) u->Delete(0);
      return 0;
    });
  }
  static size_t LateMade() {
    size_t late = 0;
    for (int k = 0; k < kLateObjects; k++) late += Containers().count((int)LateId(k));
    return late;
  }
};
using CityLateTest = CityLateObjects<10, 20, 200>;
// A crafted record whose per-frame bytes are 0.
using CityZeroBudgetTest = CityLateObjects<0, 0, 20>;

TEST_F(CityLateTest, LateObjectsComeWithinTheBudgetAndIdleFramesLookOnce) {
  ASSERT_TRUE(MakeCity());
  Start(1, 15);
  const CellIteratorList* list = city->GetMgr()->mpList;
  for (int k = 0; k < kLateObjects; k++) ASSERT_EQ(Containers().count((int)LateId(k)), 0u);

  // A unit missing for good: idle frames do not look at the views again.
  const int looks = list->HostMissingLooks();
  V_t at{15, 0, 0};
  for (int i = 0; i < 100; i++) Frame(&at);
  EXPECT_LE(list->HostMissingLooks() - looks, 1);

  // All 200 units at once: the objects come at most 10 a frame.
  std::vector<RomInstanceStr*> held = HoldLateUnits();
  size_t most = 0;
  for (int i = 0; i < 3000 && LateMade() < (size_t)kLateObjects; i++) {
    const size_t before = Containers().size();
    Frame(&at);
    most = std::max(most, Containers().size() - before);
  }
  EXPECT_EQ(LateMade(), (size_t)kLateObjects);
  EXPECT_LE(most, 10u);
  EXPECT_GT(most, 0u);
  Release(held);
}

// A zero budget still makes one object a frame: the 20 late objects come in
// 20 idle frames, with one look at the views each; moves still tear down
// and build the cells' objects.
TEST_F(CityZeroBudgetTest, LateObjectsStillComeOneAFrame) {
  ASSERT_TRUE(MakeCity());
  Start(1, 15);
  const CellIteratorList* list = city->GetMgr()->mpList;
  std::vector<RomInstanceStr*> held = HoldLateUnits();
  InHeap([] {
    for (int i = 0; i < 100 && !StreamMgr::isIdle(); i++) StreamMgr::Update(1.0f / 60);
    return 0;
  });
  ASSERT_TRUE(StreamMgr::isIdle());
  const int looks = list->HostMissingLooks();
  V_t at{15, 0, 0};
  for (int i = 0; i < kLateObjects; i++) Frame(&at);
  EXPECT_EQ(LateMade(), (size_t)kLateObjects);
  EXPECT_LE(list->HostMissingLooks() - looks, kLateObjects);

  // Cell 0, released by the first move, is torn down by the second.
  for (f32 x : {25.0f, 35.0f}) {
    V_t next{x, 0, 0};
    for (int i = 0; i < 3000 && !(i > 4 && CitySettled(city)); i++) Frame(&next);
    EXPECT_TRUE(CitySettled(city));
  }
  const std::set<int> live = Containers(), wanted = ObjectsOfCells(2, 4);
  EXPECT_TRUE(std::includes(live.begin(), live.end(), wanted.begin(), wanted.end()));
  EXPECT_EQ(live.count((int)ObjectId(0, 0)), 0u) << "cell 0 torn down";
  Release(held);
}

// Drawing over a hand-made grid of 400 objects and a current cell whose
// views list them.
class CityDrawTest : public CityFixture {
 protected:
  static constexpr int kObjects = 400;
  static u32 DrawId(int k) { return 0x3000u + (u32)k; }

  void MakeDrawCity(const std::vector<std::vector<u16>>& views) {
    bake::GridDesc g;
    for (int k = 0; k < kObjects; k++) g.instances.push_back(DrawId(k));
    g.bins = {{128, 4}};
    drawGridBytes = bake::GridRecord(g);
    drawGridBuffer = InHeap([&] { return static_cast<u8*>(_Mem_Alloc((u32)drawGridBytes.size())); });
    memcpy(drawGridBuffer, drawGridBytes.data(), drawGridBytes.size());
    drawGrid = GridDefinition_Load(drawGridBuffer, (u32)drawGridBytes.size());
    ASSERT_TRUE(drawGrid);

    bake::CellDesc d;
    d.planes = {{1, 0, 0, 1000}};
    d.views = views;
    cellBytes = bake::CellRecord(d);
    cellBuffer = InHeap([&] { return static_cast<u8*>(_Mem_Alloc((u32)cellBytes.size())); });
    memcpy(cellBuffer, cellBytes.data(), cellBytes.size());
    cell = CityGridCell_Load(cellBuffer, (u32)cellBytes.size());
    ASSERT_TRUE(cell);

    city = InHeap([&] { return new (std::nothrow) CityMgrPub(drawGrid); });
    ASSERT_TRUE(city && city->IsValid());
    city->GetMgr()->mpCurrent = cell;
    InHeap([&] {
      const Mtx_t identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
      for (int k = 0; k < kObjects; k++) {
        ComponentContainer* c =
            ComponentContainerMgr::CreateContainer(&identity, (int)H("CityBox"), 0, (int)DrawId(k), 0, nullptr);
        if (c) GridDefinition_Slot(drawGrid, (u32)k)->container = c;
      }
      return 0;
    });
  }

  void Draw() {
    InHeap([&] {
      city->RenderCell();
      return 0;
    });
  }

  // Draws per object of slots [first, last).
  static std::vector<int> DrawsOf(int first, int last) {
    std::vector<int> n;
    for (int k = first; k < last; k++) n.push_back(Draws()[(int)DrawId(k)]);
    return n;
  }

  void TearDown() override {
    if (city) city->GetMgr()->mpCurrent = nullptr;
    InHeap([&] {
      delete city;
      city = nullptr;
      Mem_Free(cellBuffer);
      Mem_Free(drawGridBuffer);
      return 0;
    });
    CityFixture::TearDown();
  }

  static std::vector<u16> Slots(int first, int count) {
    std::vector<u16> s;
    for (int k = first; k < first + count; k++) s.push_back((u16)k);
    return s;
  }

  bake::Bytes drawGridBytes, cellBytes;
  u8* drawGridBuffer = nullptr;
  u8* cellBuffer = nullptr;
  GridDefinition* drawGrid = nullptr;
  CityGridCell* cell = nullptr;
};

TEST_F(CityDrawTest, AtMost300ObjectsRoundTheViews) {
  MakeDrawCity({Slots(0, 100), Slots(100, 100), Slots(200, 100), Slots(300, 100)});
  Draws().clear();
  Draw();
  // Round robin over the four views until 300 were drawn: 75 of each.
  for (int v = 0; v < 4; v++) {
    std::vector<int> drawn = DrawsOf(100 * v, 100 * v + 100);
    EXPECT_EQ(75, std::count(drawn.begin(), drawn.end(), 1)) << v;
    EXPECT_EQ(25, std::count(drawn.begin(), drawn.end(), 0)) << v;
  }
}

TEST_F(CityDrawTest, DrawingEndsWithTheFrontViews) {
  MakeDrawCity({Slots(0, 10), Slots(10, 10), Slots(20, 100), Slots(120, 100)});
  Draws().clear();
  Draw();
  std::vector<int> back = DrawsOf(20, 220);
  EXPECT_EQ(std::vector<int>(20, 1), DrawsOf(0, 20));
  EXPECT_EQ(20, std::count(back.begin(), back.end(), 1));  // ten of each back view at most
}

TEST_F(CityDrawTest, EachObjectOnceAFrameThroughTheStampWrapAndDynamicsAlways) {
  // Slot 5 is listed by two views; slot 399 is in no view but dynamic, and
  // slot 6 is both.
  MakeDrawCity({Slots(0, 8), {5, 6, 7}, {}, {}});
  InHeap([&] {
    city->SetObjectDynamicState(GridDefinition_Slot(drawGrid, 399), 1);
    city->SetObjectDynamicState(GridDefinition_Slot(drawGrid, 6), 1);
    return 0;
  });
  Draws().clear();
  const int frames = 300;  // past the 8-bit counter's wrap
  for (int f = 0; f < frames; f++) Draw();
  EXPECT_EQ(std::vector<int>(8, frames), DrawsOf(0, 8));
  EXPECT_EQ(frames, Draws()[(int)DrawId(399)]);
  EXPECT_EQ(0, Draws()[(int)DrawId(8)]);

  InHeap([&] {
    city->SetObjectDynamicState(GridDefinition_Slot(drawGrid, 399), 0);
    return 0;
  });
  Draw();
  EXPECT_EQ(frames, Draws()[(int)DrawId(399)]);
}

}  // namespace
}  // namespace citytest
