// The spatial reader's wall ring over the baked AI-map grid: doorways with
// and without their margin, corners, more walls than the ring holds, closed
// portals, hull readers, and the sectors that give nothing.

#include <cmath>
#include <new>
#include <vector>

#include "ai/aispatialreader.h"
#include "tests/ai/aimap_fixture.h"

namespace aimaptest {
namespace {

// Cell T (x 500..532) lists A. t0 is a 1 x 1 room; t1 and t2 are joined by
// a closed portal at x 512.
constexpr u32 kT = 0x000A0000;

// Bakes the usual grid plus a cell T and runs a reader over it, checking which walls
// UpdateMapAreaEdges puts into the reader's ring of normals. Each case sets the reader's position,
// radius or hull, makes one call and compares the result, the next ring slot and, for the radius
// cases, the normals. T lists A alone, so starting in T loads both and leaves B and C out. Its
// room t0 has no neighbours, which makes all four sides walls, and the portal between t1 and t2 is
// disabled before baking.
std::vector<bake::AiMapCell> GridWithT() {
  std::vector<bake::AiMapCell> cells = Grid();
  bake::AiMapCell t = CellBox(kT, 500, 532, {kA});
  t.sectors = {bake::AiMap_BoxSector(500, 0, 501, 1), bake::AiMap_BoxSector(504, 0, 512, 8),
               bake::AiMap_BoxSector(512, 0, 520, 8)};
  t.sectors[1].neighbours = {{kT | 2, 0}};
  t.sectors[2].neighbours = {{kT | 1, 0}};
  t.portals = {Portal(512, 0, 512, 8)};
  t.portals[0].disabled = 1;
  cells.push_back(t);
  return cells;
}

// Hands the base class whatever the test stored in the public fields. With numHull at 0 the hull
// pointer is null and the reader is tested by its radius.
class TestReader : public AiSpatialReader {
 public:
  TestReader() : AiSpatialReader(SPATIALREADER_AVOID) {}
  const V_t* GetPosition() const override { return &pos; }
  const V_t* GetVelocity() const override { return &vel; }
  float GetRadius() const override { return radius; }
  float GetAngle() override { return angle; }
  const HullPoint* GetHullPoints() override { return numHull ? hull : nullptr; }
  int GetNumOfHullPoints() override { return numHull; }

  V_t pos{0, 0, 0}, vel{0, 0, 0};
  float radius = 0.4f, angle = 0.0f;
  HullPoint hull[4] = {};
  int numHull = 0;
};

class SpatialReaderTest : public AiMapTest {
 protected:
  // The cells must be open and streamed in before a test queries them. A failed allocation ends in
  // the assertion instead of an exception.
  void SetUp() override {
    AiMapTest::SetUp();
    Open(GridWithT());
    StartAt(kT, V_t{506, 0, 4});  // T and A are loaded, B and C are not
    reader = new (std::nothrow) TestReader;
    ASSERT_NE(reader, nullptr);
  }
  // The reader is deleted before the base class takes the map down. It may still be null if SetUp
  // stopped early, which delete allows.
  void TearDown() override {
    delete reader;
    AiMapTest::TearDown();
  }
  TestReader* reader = nullptr;
};

TEST_F(SpatialReaderTest, StartsFiledNowhereAsAMovingReader) {
  EXPECT_EQ(reader->mnCellX, -1);
  EXPECT_EQ(reader->mnCellZ, -1);
  EXPECT_EQ(reader->mnType, AiSpatialReader::SPATIALREADER_AVOID);
  EXPECT_EQ(reader->mnFlags, AiSpatialReader::FLAG_MOVES);
  EXPECT_EQ(reader->mnDetailLevel, -1);
  EXPECT_EQ(reader->mnEdgeIndex, 0);
}

TEST_F(SpatialReaderTest, WallRingByPosition) {
  ASSERT_NE(MapCellMgr::GetCellArea(kT), nullptr);
  ASSERT_NE(MapCellMgr::GetCellArea(kA), nullptr);
  // The case with a sector of C relies on that cell being absent; otherwise it would test an
  // ordinary position.
  ASSERT_EQ(MapCellMgr::GetCellArea(kC), nullptr);
  // Normals point into the sector: the wall at x = 0 gives px and the side at x = 8 gives nx.
  const V_t px{1, 0, 0}, nx{-1, 0, 0}, pz{0, 0, 1}, nz{0, 0, -1};
  // A wall counts within 0.5 + radius, here 0.9, so 0.8 touches and 0.91 does not. The ring has
  // three slots and index is the next one to write: in t0 all four walls are 0.5 away, the fourth
  // lands in slot 0 and index ends at 1. Index 0 therefore fits no walls as well as three. Result
  // 0 means that the position or sector could not be used.
  struct Case {
    const char* what;
    u32 sector;
    V_t pos;
    int result;
    int index;
    std::vector<V_t> walls;  // the ring's first slots, in order
  } cases[] = {
      {"in a0's open doorway to a1, the margin on both sides", kA | 0, {7.8f, 0, 4}, 1, 0, {}},
      {"in the doorway's plane but 0.5 from its end: the margin is 0.9", kA | 0, {7.8f, 0, 0.5f}, 1, 2, {nx, pz}},
      {"a corner within 0.5 + radius of two walls", kA | 0, {0.8f, 0, 0.8f}, 1, 2, {px, pz}},
      {"0.9 + 0.01 from the wall: not touched", kA | 0, {0.91f, 0, 4}, 1, 0, {}},
      {"a fourth wall overwrites the first slot", kT | 0, {500.5f, 0, 0.5f}, 1, 1, {nz, nx, pz}},
      {"a closed portal is a wall", kT | 1, {511.8f, 0, 4}, 1, 1, {nx}},
      {"0.6 outside the sector", kA | 0, {8.6f, 0, 4}, 0, 0, {}},
      {"no sector", MAPAREA_NO_SECTOR, {4, 0, 4}, 0, 0, {}},
      {"a sector of a cell that is not loaded", kC | 0, {40, 0, 4}, 0, 0, {}},
      {"a sector index past the cell's sectors", kA | 9, {4, 0, 4}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reader->pos = c.pos;
    // A ring left by an earlier call never survives a new one.
    reader->mnEdgeIndex = 2;
    EXPECT_EQ(reader->UpdateMapAreaEdges((int)c.sector), c.result);
    EXPECT_EQ(reader->mnEdgeIndex, c.index);
    // Only the slots listed by the case are compared, as one reader serves all of them.
    for (size_t i = 0; i < c.walls.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_FLOAT_EQ(reader->maWallNormals[i].x, c.walls[i].x);
      EXPECT_FLOAT_EQ(reader->maWallNormals[i].y, c.walls[i].y);
      EXPECT_FLOAT_EQ(reader->maWallNormals[i].z, c.walls[i].z);
    }
  }
}

TEST_F(SpatialReaderTest, HullReadersTestTheirPointsWithoutTheRadius) {
  reader->radius = 3.0f;  // never used for a hull reader
  reader->numHull = 1;
  // A point lies dist away from pos in the direction heading + angle, in radians. From x = 7, 1.6
  // at angle 0 gives 8.6, which is 0.6 past the side at 8 and refused. Headings of 1 and -1 cancel
  // out to the same point. From x = 1, 1.3 at half a turn gives -0.3, still accepted and counted
  // as a wall.
  struct Case {
    const char* what;
    V_t pos;
    float heading, dist, angle;
    int result;
    int index;
  } cases[] = {
      {"a point 0.6 past a0's doorway plane: outside", {7, 0, 4}, 0, 1.6f, 0, 0, 0},
      {"the same point turned by the heading: inside, no wall", {7, 0, 4}, 1.5707964f, 1.6f, 0, 1, 0},
      {"the heading and the point's angle add up", {7, 0, 4}, 1.0f, 1.6f, -1.0f, 0, 0},
      {"a point 0.3 into the doorway's opening: no wall", {7, 0, 4}, 0, 1.3f, 0, 1, 0},
      {"a point 0.3 past the x = 0 wall: a wall", {1, 0, 4}, 0, 1.3f, 3.14159265f, 1, 1},
      {"a point 0.3 into the doorway 0.4 from its end: a wall, as is z = 0", {7, 0, 0.4f}, 0, 1.3f, 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reader->pos = c.pos;
    reader->angle = c.heading;
    reader->hull[0] = AiSpatialReader::HullPoint{c.dist, c.angle};
    EXPECT_EQ(reader->UpdateMapAreaEdges((int)(kA | 0)), c.result);
    // The index is not reset between cases. The last one expects 2 right after its predecessor
    // left 1, so each call must start the ring afresh.
    EXPECT_EQ(reader->mnEdgeIndex, c.index);
  }
}

}  // namespace
}  // namespace aimaptest
