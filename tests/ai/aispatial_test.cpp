// The spatial manager without agents: the distance classes and detail levels
// with and without the look-ahead shift, the look-ahead point, grid keys and
// re-hashing, the reader and grid capacities, and the position queries over
// plain readers.

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <vector>

#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "core/hashfixed.h"
#include "gfx/scene.h"
#include "player/playermgr.h"

namespace {

using Mgr = AiSpatialMgr;

// A reader whose position, velocity and radius the tests write directly. The getters return the
// addresses of its own members, so a changed position is seen at the manager's next look, and &pos
// is also what identifies a reader as the caller's own.
class TestReader : public AiSpatialReader {
 public:
  explicit TestReader(V_t at = {0, 0, 0}, float r = 0.5f) : AiSpatialReader(SPATIALREADER_AVOID), pos(at), radius(r) {}
  const V_t* GetPosition() const override { return &pos; }
  const V_t* GetVelocity() const override { return &vel; }
  float GetRadius() const override { return radius; }

  V_t pos, vel{0, 0, 0};
  float radius;
};

const Mtx_t kIdentityCam = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

class SpatialTest : public testing::Test {
 protected:
  void SetUp() override {
    Meadow_CamToWorldMtx = kIdentityCam;  // ground direction (0, 0, -1)
    V_t at{0, 0, 0};
    PlayerMgr::HostSetPos(&at);
    PlayerMgr::HostSetVel(nullptr);
    ASSERT_NE(Mgr::Create(), nullptr);
    Mgr::InitCamera();
  }
  void TearDown() override {
    // Takes the readers out while both they and the manager exist. One that is not in the list is
    // left alone, so no test has to track which it added.
    for (auto& r : readers) Mgr::ReaderRemove(r.get());
    Mgr::Destroy();
    PlayerMgr::HostSetPos(nullptr);
    PlayerMgr::HostSetVel(nullptr);
  }
  // Only creates the reader; the test files it with ReaderAdd or Rehash. Each has its own
  // allocation, so its address holds when the vector grows.
  TestReader* Reader(V_t at, float radius = 0.5f) {
    readers.push_back(std::make_unique<TestReader>(at, radius));
    return readers.back().get();
  }
  // Frames with the player standing at the origin moving at vel.
  static void Frames(int n, V_t vel) {
    PlayerMgr::HostSetVel(&vel);
    for (int i = 0; i < n; i++) Mgr::Update(1.0f / 60);
  }
  static Mgr* M() { return Mgr::spAiSpatialMgr; }
  // This entry has a base of 0, so it reads as the bare shift N.
  static int Shift() { return M()->maThresholds[15]; }
  // Counts how often one value is filed under a key, so an expected 1 also rules out a double
  // entry. It looks at no more than eight entries of the key.
  static int NumAt(u32 key, void* value) {
    void* found[8];
    u32 n = HashFixed_FindAll(Mgr::mpHashGrid, key, found, 8);
    int hits = 0;
    for (u32 i = 0; i < n; i++) hits += found[i] == value;
    return hits;
  }

  std::vector<std::unique_ptr<TestReader>> readers;
};

TEST_F(SpatialTest, LookAheadFollowsTheForwardSpeed) {
  Frames(30, V_t{0, 0, 0});
  EXPECT_EQ(M()->mvLookAhead.z, 0.0f) << "a standing player keeps the point on the player";
  EXPECT_EQ(Shift(), 0);
  EXPECT_EQ(M()->mfForwardSpeed, 0.0f);

  // 20 units/s along the camera's ground direction: 40 ahead, N = 5.
  Frames(120, V_t{0, 0, -20});
  EXPECT_NEAR(M()->mvLookAhead.z, -40.0f, 0.01f);
  EXPECT_NEAR(M()->mvLookAhead.x, 0.0f, 1e-4f);
  // 40 units over cells of 8 units are 5 cells.
  EXPECT_EQ(Shift(), 5);
  EXPECT_FLOAT_EQ(M()->mfForwardSpeed, 20.0f);
  // 16 cells without the shift, plus 5.
  EXPECT_EQ(M()->maThresholds[10], 21) << "every shifted entry widens by N";
  EXPECT_EQ(M()->maThresholds[19], 20);

  // Half the speed: half the distance, N = int(2.5). Backwards: none.
  Frames(120, V_t{0, 0, -10});
  EXPECT_NEAR(M()->mvLookAhead.z, -20.0f, 0.01f);
  EXPECT_EQ(Shift(), 2);
  // Starting from -1 shows that both outputs are written.
  short dx = -1, dz = -1;
  V_t at{-9, 0, 1};
  Mgr::DeltaPos2Cam(&at, &dx, &dz);
  // x = -9 lies in cell -2 and the look-ahead point in cell 0. On z the cells are 0 and floor(-20
  // / 8) = -3, hence 3.
  EXPECT_EQ(dx, 2);
  EXPECT_EQ(dz, 3) << "cells from the look-ahead point's cell -3";
  Frames(120, V_t{0, 0, 20});
  EXPECT_NEAR(M()->mvLookAhead.z, 0.0f, 0.01f);
  EXPECT_EQ(Shift(), 0);
  EXPECT_EQ(M()->mfForwardSpeed, 0.0f);
}

TEST_F(SpatialTest, APausedFrameChangesNothing) {
  // Leaves the look-ahead point still on its way, so a zero frame that moved it would show.
  Frames(3, V_t{0, 0, -20});
  const V_t before = M()->mvLookAhead;
  const u32 frame = M()->mnFrame;
  const u32 clock = M()->mpAgentBlock[4].mnClock;
  Mgr::Update(0.0f);
  EXPECT_EQ(M()->mnFrame, frame);
  EXPECT_EQ(M()->mpAgentBlock[4].mnClock, clock);
  EXPECT_EQ(M()->mvLookAhead.z, before.z);
  Mgr::Update(0.0105f);
  // 0.0105 s is 10.5 ms, cut to 10, plus 1.
  EXPECT_EQ(M()->mpAgentBlock[4].mnClock, clock + 11) << "trunc(dt x 1000) + 1";
  // All clocks advance by the same steps, so the remainders by 33 stay equal whatever the number
  // of frames.
  EXPECT_EQ(M()->mpAgentBlock[0].mnClock % 33, M()->mpAgentBlock[4].mnClock % 33) << "clocks start at slot x 33";
}

// Distance classes and detail levels, without and with the shift N = 5.
TEST_F(SpatialTest, CellDeltasByPriorityAndShift) {
  // Each axis is held against the limit by itself: 16,16 still gives 2 at priority 2, though the
  // diagonal is longer. That priority gives 3 up to 10 cells, 2 up to 16 and 0 beyond; with N = 5
  // the limits are 15 and 21. Priority 0 ignores the shift, and 7 behaves like it at one cell.
  struct Case {
    int n;
    int priority;
    u16 dx, dz;
    int result;
  } cases[] = {
      {0, 2, 10, 0, 3},  {0, 2, 0, 11, 2}, {0, 2, 16, 16, 2},  {0, 2, 17, 0, 0},    {0, 1, 6, 6, 3},
      {0, 1, 7, 0, 2},   {0, 1, 0, 13, 0}, {0, 3, 14, 0, 3},   {0, 3, 15, 0, 2},    {0, 3, 21, 0, 0},
      {0, 4, 25, 25, 3}, {0, 4, 26, 0, 3}, {0, 4, 0, 5000, 3}, {0, 0, 0, 0, 3},     {0, 0, 1, 0, 0},
      {0, 0, 0, 1, 0},   {0, 7, 1, 0, 0},  {5, 2, 15, 0, 3},   {5, 2, 0, 16, 2},    {5, 2, 21, 0, 2},
      {5, 2, 22, 0, 0},  {5, 3, 25, 0, 2}, {5, 3, 26, 0, 0},   {5, 4, 400, 400, 3}, {5, 0, 1, 1, 0},
  };
  for (int n : {0, 5}) {
    Frames(120, V_t{0, 0, n ? -20.0f : 0.0f});
    ASSERT_EQ(Shift(), n);
    for (const Case& c : cases) {
      // The shift belongs to the manager's state, so only the rows meant for the current one can
      // be checked.
      if (c.n != n) continue;
      SCOPED_TRACE(testing::Message() << "N " << n << " priority " << c.priority << " d " << c.dx << "," << c.dz);
      EXPECT_EQ(Mgr::EvalCellDeltas(c.dx, c.dz, (char)c.priority, 4, 1, 100.0f), c.result);
      EXPECT_EQ(Mgr::EvalCellDeltas(c.dx, c.dz, (char)c.priority, 4, 0, 0.0f), c.result) << "visibility is ignored";
    }
    // Detail levels end at 2, 5, 10 and 15 cells plus N.
    struct Lod {
      u16 d;
      int level;
    } lods[] = {{0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}, {15, 3}, {16, -1}};
    for (const Lod& l : lods) {
      // Adding N to the distance keeps the expected level the same for both shifts.
      u16 d = (u16)(l.d + n);
      EXPECT_EQ(Mgr::EvalCellDeltas2LOD(d, 0), l.level) << "d " << d;
      EXPECT_EQ(Mgr::EvalCellDeltas2LOD(0, d), l.level) << "d " << d;
    }
  }
}

// Cells use floor on both axes; keys pack the two 16-bit cells.
TEST_F(SpatialTest, GridKeysUseFloor) {
  // With cells of 8 units, -0.001 has to land in cell -1, where truncation would give 0 and make
  // the cell around the origin twice as wide. Values far outside are held at the 16-bit limits
  // instead of wrapping.
  struct Case {
    float v;
    s16 cell;
  } cases[] = {{-8.0f, -1}, {-8.01f, -2}, {-4.0f, -1},  {-0.001f, -1}, {0.0f, 0},
               {7.99f, 0},  {8.0f, 1},    {-16.0f, -2}, {1e9f, 32767}, {-1e9f, -32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    s16 cx, cz;
    // The other coordinate stays in cell 0, so swapped axes would be noticed.
    V_t onX{c.v, 0, 3}, onZ{3, 0, c.v};
    Mgr::CellOf(&onX, &cx, &cz);
    EXPECT_EQ(cx, c.cell);
    EXPECT_EQ(cz, 0);
    Mgr::CellOf(&onZ, &cx, &cz);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(cz, c.cell);
    TestReader* r = Reader(onZ);
    ASSERT_EQ(Mgr::ReaderAdd(r), 1);
    EXPECT_EQ(NumAt(Mgr::GridKey(0, c.cell), r), 1);
    EXPECT_EQ(r->mnCellZ, c.cell);
    EXPECT_TRUE(r->mnFlags & AiSpatialReader::FLAG_INGRID);
  }
  EXPECT_EQ(Mgr::GridKey(-1, -2), 0xFFFFFFFEu);
  // A negative z cell must fill only the low half; if its sign spread upward, the 3 of the x cell
  // would be lost.
  EXPECT_EQ(Mgr::GridKey(3, -1), 0x0003FFFFu);
}

TEST_F(SpatialTest, MovingReadersAreRehashedAcrossCellBorders) {
  TestReader* moving = Reader(V_t{7.9f, 0, 1});
  TestReader* fixed = Reader(V_t{7.9f, 0, 1});
  fixed->mnFlags &= (u8)~AiSpatialReader::FLAG_MOVES;
  ASSERT_EQ(Mgr::ReaderAdd(moving), 1);
  ASSERT_EQ(Mgr::ReaderAdd(fixed), 1);
  // Moves both from cell 0 to cell 1, since the border is at 8.
  moving->pos.x = fixed->pos.x = 8.1f;
  Frames(1, V_t{0, 0, 0});
  EXPECT_EQ(NumAt(Mgr::GridKey(0, 0), moving), 0) << "the old key is gone";
  EXPECT_EQ(NumAt(Mgr::GridKey(1, 0), moving), 1);
  EXPECT_EQ(moving->mnCellX, 1);
  EXPECT_EQ(NumAt(Mgr::GridKey(0, 0), fixed), 1) << "a reader without the moving bit stays";

  // A reader never filed whose cell is (-1, -1) is filed by its first re-hash.
  TestReader* loose = Reader(V_t{-4, 0, -4});
  EXPECT_EQ(loose->mnCellX, -1);
  // The stored cell starts as -1, -1 and so already equals the right one. Comparing cells alone
  // would never file this reader; that it is not yet in the grid has to count too.
  Mgr::Rehash(loose);
  EXPECT_EQ(NumAt(Mgr::GridKey(-1, -1), loose), 1);
  EXPECT_TRUE(loose->mnFlags & AiSpatialReader::FLAG_INGRID);

  Mgr::ReaderRemove(moving);
  EXPECT_EQ(NumAt(Mgr::GridKey(1, 0), moving), 0);
  EXPECT_FALSE(moving->mnFlags & AiSpatialReader::FLAG_INGRID);
  // Two readers were added and one removed. The loose one never counted, because Rehash files into
  // the grid without listing.
  EXPECT_EQ(M()->mnReaders, 1);
  Mgr::ReaderRemove(moving);  // not listed: left alone
  EXPECT_EQ(M()->mnReaders, 1);
}

TEST_F(SpatialTest, CapacitiesRefuseWithAReport) {
  for (int i = 0; i < Mgr::MAX_READERS; i++) ASSERT_EQ(Mgr::ReaderAdd(Reader(V_t{(float)i, 0, 0})), 1) << i;
  TestReader* extra = Reader(V_t{0, 0, 0});
  EXPECT_EQ(Mgr::ReaderAdd(extra), 0) << "the 256th reader";
  EXPECT_EQ(M()->mnReaders, Mgr::MAX_READERS);
  EXPECT_FALSE(extra->mnFlags & AiSpatialReader::FLAG_INGRID);

  // Readers outside the list (agents, players) fill the rest of the pool.
  std::vector<std::unique_ptr<TestReader>> unlisted;
  // Starts at the number already filed, so the loop adds exactly the entries the pool still has
  // room for.
  for (u32 i = Mgr::MAX_READERS; i < Mgr::GRID_NODES; i++) {
    unlisted.push_back(std::make_unique<TestReader>(V_t{(float)i, 0, 5}));
    Mgr::Rehash(unlisted.back().get());
  }
  EXPECT_EQ(HashFixed_NumEntries(Mgr::mpHashGrid), Mgr::GRID_NODES);
  TestReader* over = Reader(V_t{1, 0, 1});
  Mgr::Rehash(over);
  EXPECT_FALSE(over->mnFlags & AiSpatialReader::FLAG_INGRID) << "the 301st entry";
  EXPECT_EQ(HashFixed_NumEntries(Mgr::mpHashGrid), Mgr::GRID_NODES);
  // Emptying the grid also drops the pointers to the unlisted readers, which are destroyed when
  // this test returns.
  Mgr::Flush();
  EXPECT_EQ(HashFixed_NumEntries(Mgr::mpHashGrid), 0u);
  EXPECT_EQ(M()->mnReaders, Mgr::MAX_READERS) << "the reader list survives a flush";
  // The listed readers are out of the grid and come back into it with the
  // next update, each in the cell where it stands then.
  TestReader* first = readers.front().get();
  EXPECT_FALSE(first->mnFlags & AiSpatialReader::FLAG_INGRID);
  // z = 9 is in cell 1, so being found there proves that the new position was used and not the
  // stored cell.
  first->pos.z = 9.0f;
  Frames(1, V_t{0, 0, 0});
  EXPECT_EQ(NumAt(Mgr::GridKey(0, 1), first), 1);
  EXPECT_TRUE(first->mnFlags & AiSpatialReader::FLAG_INGRID);
  // Only listed readers come back by themselves; the unlisted ones would need another Rehash.
  EXPECT_EQ(HashFixed_NumEntries(Mgr::mpHashGrid), (u32)Mgr::MAX_READERS);
}

TEST_F(SpatialTest, PositionQueriesOverNearbyReaders) {
  TestReader* r = Reader(V_t{10, 0, 10}, 0.5f);
  ASSERT_EQ(Mgr::ReaderAdd(r), 1);
  // The reader at 10 and the query have radii of 0.5 each, so they touch at a distance of 1: 0.9
  // overlaps and 1.1 does not. In the last row the circles overlap widely, but x = 30 is cell 3
  // and the reader is in cell 1, so it is never looked at. A large radius does not widen the
  // search.
  struct Case {
    V_t at;
    float radius;
    unsigned skip;
    int clear;
  } cases[] = {
      {{10.9f, 0, 10}, 0.5f, 0, 0},                               // overlapping
      {{11.1f, 0, 10}, 0.5f, 0, 1},                               // apart
      {{10.9f, 0, 10}, 0.5f, AiSpatialReader::FLAG_OBSTACLE, 0},  // not skipped: no such flag
      {{30.0f, 0, 10}, 30.0f, 0, 1},                              // outside the 3 x 3 cells
  };
  for (const Case& c : cases)
    EXPECT_EQ(Mgr::IsPositionClear(&c.at, c.radius, 0, c.skip, nullptr), c.clear) << c.at.x << " " << c.skip;
  // Readers carry the moving flag from the start, so this mask passes over the only one there is.
  EXPECT_EQ(Mgr::IsPositionClear(&cases[0].at, 0.5f, 0, AiSpatialReader::FLAG_MOVES, nullptr), 1) << "skipped";
  EXPECT_EQ(Mgr::IsPositionClear(&r->pos, 0.5f, 0, 0, nullptr), 1) << "the caller's own reader";
  V_t copy = r->pos;
  EXPECT_EQ(Mgr::IsPositionClear(&copy, 0.5f, 0, 0, nullptr), 0) << "only the very same vector is skipped";

  // About 0.82 from the reader, with radii adding up to 0.9, so they overlap. The probe is never
  // filed; it only asks.
  TestReader* probe = Reader(V_t{10.8f, 0, 10.2f}, 0.4f);
  probe->mnType = AiSpatialReader::SPATIALREADER_PLAYER;
  EXPECT_EQ(Mgr::IsReaderInsideType(probe, AiSpatialReader::SPATIALREADER_AVOID), 1);
  EXPECT_EQ(Mgr::IsReaderInsideType(probe, AiSpatialReader::SPATIALREADER_AI), 0);
  // Now about 1.02 away, more than the 0.9 of both radii.
  probe->pos.x = 11.0f;
  EXPECT_EQ(Mgr::IsReaderInsideType(probe, AiSpatialReader::SPATIALREADER_AVOID), 0);
}

}  // namespace
