// The sample city's AI map, as baked into the build's disc folder, streamed
// through the stream manager by the map cell manager: four sectors a cell,
// joined by portals within and across cells.

#include "ai/maparea.h"
#include "ai/mapcell.h"
#include "ai/mapcellmgr.h"
#include "tests/tools/disc_city_fixture.h"

namespace {

class DiscAiMapTest : public DiscCityFixture {
 protected:
  void Step(const V_t* pos) override {
    if (pos && MapCellMgr::spMapCellMgr) MapCellMgr::UpdateAround(pos);
  }
  void Release() override { MapCellMgr::Destroy(); }

  void StartAt(u32 cell, V_t p) {
    ASSERT_TRUE(InHeap([] { return MapCellMgr::Create() != nullptr; }));
    InHeap([&] {
      MapCellMgr::SetStartCellID(cell);
      return 0;
    });
    for (int i = 0; i < 30; i++) Frame(&p);
  }
  static u32 Find(V_t p) { return MapArea_SectorFind(&p, nullptr, nullptr, 0); }
};

TEST_F(DiscAiMapTest, EachCellHasFourSectorsJoinedToTheirNeighbours) {
  u32 centre = DiscCity_CellId(1, 1);
  StartAt(centre, V_t{24, 0, 24});
  MapAreaData* area = MapCellMgr::GetCellArea(centre);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(4u, area->numSectors);
  EXPECT_EQ(16u, area->numPortals) << "every sector of the centre cell has four neighbours";
  // Sector 2z + x of the cell's quarters.
  EXPECT_EQ(centre | 0, Find(V_t{18, 0, 18}));
  EXPECT_EQ(centre | 1, Find(V_t{30, 0, 20}));
  EXPECT_EQ(centre | 3, Find(V_t{30, 0, 30}));
  // The neighbour cells came with it; sector 1 of the centre leads into
  // sector 0 of the cell on its +x side.
  EXPECT_EQ(DiscCity_CellId(2, 1) | 0, Find(V_t{34, 0, 18}));
  const MapAreaSectorNew* s = MapArea_Sector(area, 1);
  ASSERT_NE(s, nullptr);
  bool across = false;
  for (u32 i = 0; i < s->numNeighbours; i++) across |= s->neighbours.get()[i] == (DiscCity_CellId(2, 1) | 0);
  EXPECT_TRUE(across);
  // A corner cell's sectors have two, three, three and four neighbours.
  MapAreaData* corner = MapCellMgr::GetCellArea(DiscCity_CellId(0, 0));
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(12u, corner->numPortals);
}

}  // namespace
