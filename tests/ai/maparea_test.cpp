// Map-area queries over the baked grid: sector search with its border and
// tolerant passes, the nearest-sector and ray forms, the sector test, direct
// reach, the side query, ground planes and the portal helpers.

#include "tests/ai/aimap_fixture.h"

namespace aimaptest {
namespace {

class MapAreaTest : public AiMapTest {
 protected:
  void SetUp() override {
    AiMapTest::SetUp();
    Open();
  }
};

TEST_F(MapAreaTest, SectorFindInsideEdgesAndOutside) {
  StartAt(kA, V_t{4, 0, 4});
  ASSERT_EQ(MapCellMgr::GetNumCells(), 2);
  struct Case {
    V_t p;
    u32 id;
  } cases[] = {
      {{4, 0, 4}, kA | 0},
      {{12, 0, 4}, kA | 1},
      {{4, 0, 12}, kA | 2},
      {{12, 1, 12}, kA | 3},
      {{8, 0, 4}, kA | 0},                // on a shared wall: the first sector in index order
      {{20, 0, 12}, kB | 1},              // the neighbour cell
      {{40, 0, 4}, MAPAREA_NO_SECTOR},    // cell C is not loaded
      {{4, 6, 4}, MAPAREA_NO_SECTOR},     // above the cell's box
      {{4, 4.5f, 4}, MAPAREA_NO_SECTOR},  // inside the box, 0.5 above the ceiling: none is close
      {{4, 4.3f, 4}, kA | 0},             // 0.4 above the ceiling with the probe: the tolerant pass
  };
  for (const Case& c : cases) {
    const MapAreaSectorNew* s = nullptr;
    const MapAreaData* a = nullptr;
    EXPECT_EQ(MapArea_SectorFind(&c.p, &s, &a, 0), c.id) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_EQ(s != nullptr, c.id != MAPAREA_NO_SECTOR);
    if (s) {
      EXPECT_EQ(s, MapArea_Sector(a, c.id & 0xFFFF));
    }
  }
}

TEST_F(MapAreaTest, KindsOneAndTwoNeverContainBorderAndTolerance) {
  StartAt(kG, V_t{110, 0, 4});
  ASSERT_EQ(MapCellMgr::GetNumCells(), 2);
  // Inside g0 (kind 2) and g1 (kind 1) and not in reach of the border
  // sector: nothing, though the point is within their planes.
  EXPECT_EQ(Find(V_t{102, 0, 12}), MAPAREA_NO_SECTOR);
  // The border list's h0 of cell H reaches into G.
  const MapAreaData* area = nullptr;
  V_t p{105, 0, 4};
  EXPECT_EQ(MapArea_SectorFind(&p, nullptr, &area, 0), kH | 0);
  EXPECT_EQ(area, MapCellMgr::GetCellArea(kH));
  // 0.4 outside g2's +z wall (G's box reaches z 20): given g2; 0.6: none.
  EXPECT_EQ(Find(V_t{112, 0, 16.4f}), kG | 2);
  EXPECT_EQ(Find(V_t{112, 0, 16.6f}), MAPAREA_NO_SECTOR);
  const MapAreaSectorNew* g0 = MapArea_Sector(MapCellMgr::GetCellArea(kG), 0);
  V_t in{102, 1, 4};
  EXPECT_EQ(MapArea_IsIsec(g0, &in), 0);
  Plane gp{};
  EXPECT_EQ(MapArea_GetGndPlane(&gp, kG | 0), 0);
  EXPECT_EQ(MapArea_GetGndPlane(&gp, kG | 1), 0);
  // The wall queries pass a kind-1 sector by.
  V_t from{102, 1, 4}, to{90, 1, 4};
  EXPECT_EQ(MapArea_PositionOnSectorSide(kG | 1, &from, &to), 0.0f);
}

TEST_F(MapAreaTest, CloseByTakesTheCellByTheRaisedProbe) {
  StartAt(kA, V_t{4, 0, 4});
  // Just under the box floor: only the raised probe is in the cell.
  V_t under{12, -5.05f, 4};
  EXPECT_EQ(Find(under), MAPAREA_NO_SECTOR);
  u32 id = 0;
  const MapAreaSectorNew* s = nullptr;
  EXPECT_EQ(MapArea_SectorCloseBy(&under, &id, &s, nullptr), 0);
  EXPECT_EQ(id, kA | 1) << "the nearest reference point";
  V_t inside{4, 0, 12};
  EXPECT_EQ(MapArea_SectorCloseBy(&inside, &id, &s, nullptr), 1);
  EXPECT_EQ(id, kA | 2);
  V_t nowhere{-50, 0, 0};
  EXPECT_EQ(MapArea_SectorCloseBy(&nowhere, &id, &s, nullptr), 0);
  EXPECT_EQ(id, MAPAREA_NO_SECTOR);
  EXPECT_EQ(s, nullptr);
}

TEST_F(MapAreaTest, RayFormFindsTheNearestWall) {
  StartAt(kA, V_t{4, 0, 4});
  u32 id;
  float f;
  Ray inside{{4, 1, 4}, {1, 0, 0}, 10};
  EXPECT_EQ(MapArea_SectorCloseBy(&inside, &id, &f), 1);
  EXPECT_EQ(id, kA | 0);
  // Under a0's floor, along +x: a0's +x wall at 0.4 of the ray; a1's -x
  // wall, met at the same fraction, does not replace it (strictly less).
  Ray along{{4, -1, 4}, {1, 0, 0}, 10};
  EXPECT_EQ(MapArea_SectorCloseBy(&along, &id, &f), 2);
  EXPECT_EQ(id, kA | 0);
  EXPECT_FLOAT_EQ(f, 0.4f);
  Ray away{{4, -1, 4}, {-1, 0, 0}, 2};
  EXPECT_EQ(MapArea_SectorCloseBy(&away, &id, &f), 0);
  EXPECT_EQ(id, MAPAREA_NO_SECTOR);
}

// g1 (kind 1) lists sector ids where other kinds list planes: the ray
// meets its sphere, yet only g0's and g2's walls count.
TEST_F(MapAreaTest, RayFormPassesKindOneSectorsBy) {
  StartAt(kG, V_t{110, 0, 4});
  u32 id;
  float f;
  Ray back{{112, -1, 4}, {-1, 0, 0}, 10};
  EXPECT_EQ(MapArea_SectorCloseBy(&back, &id, &f), 2);
  EXPECT_EQ(id, kG | 0) << "g0's wall at x 108, first in index order";
  EXPECT_FLOAT_EQ(f, 0.4f);
}

TEST_F(MapAreaTest, SectorTestKeepsOrReplaces) {
  StartAt(kA, V_t{4, 0, 4});
  u32 id = kA | 0;
  V_t p{4, 0, 4};
  EXPECT_EQ(MapArea_SectorTest(&p, &id), 1);
  EXPECT_EQ(id, kA | 0);
  V_t q{12, 0, 12};
  EXPECT_EQ(MapArea_SectorTest(&q, &id), 0);
  EXPECT_EQ(id, kA | 3);
  id = MAPAREA_NO_SECTOR;
  EXPECT_EQ(MapArea_SectorTest(&p, &id), 0);
  EXPECT_EQ(id, kA | 0);
  id = kA | 9;  // no such sector
  EXPECT_EQ(MapArea_SectorTest(&p, &id), 0);
  EXPECT_EQ(id, kA | 0);
}

TEST_F(MapAreaTest, ClearToPositionNeedsNeighboursBothWays) {
  StartAt(kA, V_t{4, 0, 4});
  struct Case {
    u32 from;
    V_t to;
    int clear;
  } cases[] = {// a1 lists b0, b0 does not list a1
               {kA | 0, {2, 0, 2}, 1},  {kA | 0, {12, 0, 4}, 1}, {kA | 0, {12, 0, 12}, 0},
               {kA | 1, {20, 0, 4}, 0}, {kA | 0, {40, 0, 4}, 0}, {kC | 0, {4, 0, 4}, 0}};
  for (const Case& c : cases) EXPECT_EQ(MapArea_Clear2Position(c.from, &c.to), c.clear) << c.to.x << "," << c.to.z;
}

TEST_F(MapAreaTest, PositionOnSectorSideStopsHalfAUnitShort) {
  StartAt(kA, V_t{4, 0, 4});
  V_t from{4, 0, 4};
  struct Case {
    V_t to;
    float fraction;
  } cases[] = {
      {{12, 0, 4}, 3.5f / 8},   // the +x wall at 8: 0.5 before it
      {{4, 0, 6}, 0.0f},        // stays inside: no wall crossed
      {{4, 0, -6}, 3.5f / 10},  // the -z wall
      {{4, 5, 4}, 0.0f},        // no horizontal move
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(MapArea_PositionOnSectorSide(kA | 0, &from, &c.to), c.fraction, 1e-5f) << c.to.x << "," << c.to.z;
  }
  V_t to{12, 0, 4};
  EXPECT_EQ(MapArea_PositionOnSectorSide(kC | 0, &from, &to), 0.0f) << "not loaded";
}

TEST_F(MapAreaTest, GroundPlaneAndHeight) {
  StartAt(kA, V_t{4, 0, 4});
  Plane p{};
  ASSERT_EQ(MapArea_GetGndPlane(&p, kA | 2), 1);
  EXPECT_EQ(p.normal.y, 1.0f);
  EXPECT_EQ(p.d, 0.0f);
  EXPECT_EQ(MapArea_GetGndPlane(&p, kC | 0), 0) << "not loaded";
  EXPECT_EQ(MapArea_GetGndPlane(&p, MAPAREA_NO_SECTOR), 0);
  // A slope y = 0.5 x + 1: normal (-0.5, 1, 0), d = 1.
  Plane slope{{-0.5f, 1, 0}, 1};
  V_t pos{4, 9, 2};
  EXPECT_FLOAT_EQ(MapArea_AdjustPoint2GndPlane(&pos, &slope), 3.0f);
  EXPECT_FLOAT_EQ(pos.y, 3.1f);
}

TEST(MapAreaPortal, SmoothPathMarginsAndAim) {
  auto smooth = [](float len, V_t from, V_t to) {
    MapAreaPortalNew portal{{{0, 0, 0}, {len, 0, 0}}, 0};
    V_t out;
    MapArea_SmoothPath(&out, &portal, &from, &to);
    return out.x;
  };
  EXPECT_FLOAT_EQ(smooth(0.6f, {0.3f, 0, -1}, {-5, 0, 1}), 0.3f) << "a 0.6 portal: margin 0.3";
  EXPECT_FLOAT_EQ(smooth(4, {2, 0, -1}, {-5, 0, 1}), 0.5f) << "next point before end 0";
  EXPECT_FLOAT_EQ(smooth(4, {2, 0, -1}, {9, 0, 1}), 3.5f) << "next point past end 1";
  EXPECT_FLOAT_EQ(smooth(4, {-3, 0, -1}, {2, 0, 1}), 0.5f) << "current position before end 0";
  EXPECT_FLOAT_EQ(smooth(4, {1, 0, -1}, {3, 0, 1}), 2.0f) << "halfway between the projections";
  EXPECT_FLOAT_EQ(smooth(4, {3.9f, 0, -1}, {3.8f, 0, 1}), 3.5f) << "kept a margin inside end 1";
  EXPECT_FLOAT_EQ(smooth(0, {3, 0, -1}, {3, 0, 1}), 0.0f) << "a degenerate portal";
}

TEST(MapAreaPortal, WedgeCrossingDirectionAndSwitches) {
  MapAreaPortalNew portal{{{8, 0, 0}, {8, 0, 8}}, 0};
  V_t a{4, 0, 4};
  V_t through{12, 0, 5}, past{12, 0, 20}, back{0, 0, 4};
  EXPECT_EQ(MapArea_PortalTestPoint(&portal, &a, &through), 1);
  EXPECT_EQ(MapArea_PortalTestPoint(&portal, &a, &past), 0);
  EXPECT_EQ(MapArea_PortalTestPoint(&portal, &a, &back), 0);
  V_t v;
  MapArea_GetPortalVector(&v, &portal, &a);
  EXPECT_FLOAT_EQ(v.x, 1.0f);
  EXPECT_FLOAT_EQ(v.z, 0.0f);
  V_t other{12, 0, 4};
  MapArea_GetPortalVector(&v, &portal, &other);
  EXPECT_FLOAT_EQ(v.x, -1.0f);
  EXPECT_EQ(MapArea_PortalDeactivate(&portal), 1);
  EXPECT_EQ(portal.disabled, 1u);
  EXPECT_EQ(MapArea_PortalActivate(&portal), 1);
  EXPECT_EQ(portal.disabled, 0u);
}

TEST(MapAreaNoManager, QueriesAnswerNothing) {
  V_t p{4, 0, 4};
  u32 id = kA;
  EXPECT_EQ(MapArea_SectorFind(&p, nullptr, nullptr, 0), MAPAREA_NO_SECTOR);
  EXPECT_EQ(MapArea_SectorTest(&p, &id), 0);
  EXPECT_EQ(id, MAPAREA_NO_SECTOR);
  EXPECT_EQ(MapArea_Clear2Position(kA, &p), 0);
  EXPECT_EQ(MapCellMgr::GetCell(&p), nullptr);
  EXPECT_EQ(MapCellMgr::ValidateMapCell(&p), -1);
}

}  // namespace
}  // namespace aimaptest
