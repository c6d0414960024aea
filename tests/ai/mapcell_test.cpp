// Cell blob fix-up on its own: references computed whatever the file holds,
// host-order fields, a table of unsound blobs that are refused and left
// exactly as they arrived, and bad flag tables dropped from kept cells. Also the manager's creation under failing
// allocations.

#include <cmath>
#include <cstring>
#include <functional>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "tests/ai/aimap_fixture.h"
#include "tests/support/allocsweep.h"

namespace aimaptest {
namespace {

// A copy of the blob in the engine arena (references are 32-bit).
struct Blob {
  // Fix-up works in place, so each blob gets its own copy and the caller's bytes stay as the
  // reference to compare with. The four spare bytes lie beyond the size handed to fix-up.
  explicit Blob(const std::vector<u8>& bytes) : size((u32)bytes.size()) {
    data = static_cast<u8*>(_Mem_AllocAlign(size + 4, 5));
    memcpy(data, bytes.data(), size);
  }
  // The cell that fix-up returns lies inside this memory, so neither it nor its area may be used
  // once the blob is gone.
  ~Blob() { Mem_Free(data); }
  u8* data;
  u32 size;
};

// The sound cell that the tests below bend: two 8 by 8 boxes meeting at x 8, each naming the other
// as neighbour through portal 0. It has one portal and two flag keys, so index 1 is already a bad
// portal and index 2 a bad flag record.
bake::AiMapCell TwoSectors() {
  bake::AiMapCell c = CellBox(kA, 0, 16, {kB, kC});
  c.sectors = {bake::AiMap_BoxSector(0, 0, 8, 8), bake::AiMap_BoxSector(8, 0, 16, 8)};
  c.sectors[0].neighbours = {{kA | 1, 0}};
  c.sectors[1].neighbours = {{kA | 0, 0}};
  c.sectors[1].kind = 1;
  c.sectors[1].links = {kA | 0};
  c.borders = {kB | 3};
  c.portals = {Portal(8, 0, 8, 8)};
  c.portalKeys = {{kDoorKey, 0}};
  c.flagKeys = {7, 8};
  return c;
}

// The area follows the 0x40-byte header, the flag table (its byte size at 0x30) and one word per
// neighbour cell (their count at 0x1C). With two neighbours it starts at 0x48 plus the table size.
// Call it before patching either of those fields, as it reads them from the blob.
u32 AreaOffset(const std::vector<u8>& b) { return 0x40 + ReadBE32(&b[0x30]) + 4 * ReadBE32(&b[0x1C]); }

TEST(MapCellFixup, ComputesEveryReference) {
  Blob b(bake::AiMap_CellBlob(TwoSectors()));
  MapCellData* c = MapCell_Fixup(b.data, b.size);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, kA);
  EXPECT_EQ(c->box.max.x, 16.0f);
  ASSERT_EQ(c->numNeighbours, 2u);
  EXPECT_EQ(c->neighbours.get()[1], kC);
  ASSERT_TRUE(c->area && c->flagTable);
  EXPECT_EQ(reinterpret_cast<u8*>(c->flagTable.get()), b.data + 0x40);
  const MapAreaData* a = c->area;
  EXPECT_EQ(a->numSectors, 2u);
  EXPECT_EQ(a->borders.get()[0], kB | 3);
  EXPECT_EQ(a->portals.get()[0].end[1].z, 8.0f);
  EXPECT_EQ(a->portalKeys.get()[0].key, kDoorKey);
  // The end reference is one past the last key, here one entry on.
  EXPECT_EQ(a->portalKeysEnd.get(), a->portalKeys.get() + 1);
  const MapAreaSectorNew* s0 = MapArea_Sector(a, 0);
  EXPECT_EQ(s0->numPlanes, 6);
  EXPECT_EQ(s0->planes.get()[3].d, 8.0f);
  EXPECT_EQ(s0->neighbours.get()[0], kA | 1);
  EXPECT_EQ(s0->portals.get()[0], 0);
  const MapAreaSectorNew* s1 = MapArea_Sector(a, 1);
  EXPECT_EQ(reinterpret_cast<const u32*>(s1->planes.get())[0], kA | 0) << "a kind-1 list of sector ids";
  EXPECT_EQ(s1->neighbours.get()[0], kA | 0);
  // Index 2 equals the sector count, the first index out of range; the portal lookup below is
  // tried at the same boundary.
  EXPECT_EQ(MapArea_Sector(a, 2), nullptr);
  EXPECT_EQ(MapArea_Portal(a, 1), nullptr);
}

TEST(MapCellFixup, EmptyPartsAreNull) {
  bake::AiMapCell c = CellBox(kF, 0, 16, {});
  c.hasArea = false;
  Blob b(bake::AiMap_CellBlob(c));
  MapCellData* cell = MapCell_Fixup(b.data, b.size);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->area.get(), nullptr);
  EXPECT_EQ(cell->flagTable.get(), nullptr);
}

TEST(MapCellFixup, UnsoundBlobsAreRefusedUntouched) {
  // Refusals are expected here, so reports are off for the loop and must be turned on again
  // afterwards for later tests.
  OSHostSetReportEnabled(false);
  struct Case {
    const char* name;
    // A shape edits the cell before baking, for faults the baker can express; a patch edits the
    // baked big-endian bytes, for broken sizes and offsets. Each case sets one and leaves the
    // other null.
    std::function<void(bake::AiMapCell&)> shape;
    std::function<void(std::vector<u8>&)> patch;
  } cases[] = {
      {"shorter than its header", nullptr, [](std::vector<u8>& b) { b.erase(b.begin() + 60, b.end()); }},
      {"cut inside its area", nullptr, [](std::vector<u8>& b) { b.erase(b.end() - 4, b.end()); }},
      {"flag table size not whole words", nullptr,
       [](std::vector<u8>& b) { WriteBE32(&b[0x30], ReadBE32(&b[0x30]) + 2); }},
      {"neighbour list past the end", nullptr, [](std::vector<u8>& b) { WriteBE32(&b[0x1C], 0x40000000); }},
      {"too many sectors", nullptr, [](std::vector<u8>& b) { WriteBE32(&b[AreaOffset(b)], 0x10001); }},
      {"offset table too small", nullptr, [](std::vector<u8>& b) { WriteBE32(&b[AreaOffset(b) + 0x14], 4); }},
      {"sector offset not a word", nullptr, [](std::vector<u8>& b) { WriteBE32(&b[AreaOffset(b) + 0x38], 2); }},
      {"sectors overlapping", nullptr, [](std::vector<u8>& b) { WriteBE32(&b[AreaOffset(b) + 0x38], 0); }},
      {"sector past its block", nullptr, [](std::vector<u8>& b) { WriteBE32(&b[AreaOffset(b) + 0x38], 0x400); }},
      {"portal count overflow", nullptr, [](std::vector<u8>& b) { WriteBE32(&b[AreaOffset(b) + 0x08], 0x7FFFFFFF); }},
      {"sector without a floor", [](bake::AiMapCell& c) { c.sectors[0].planes.clear(); }, nullptr},
      {"sector floor vertical",
       [](bake::AiMapCell& c) {
         // With a normal whose y is 0, the plane gives no single height for a given x and z.
         c.sectors[0].planes[0] = {{1, 0, 0}, 0};
       },
       nullptr},
      {"sector floor nearly vertical",
       [](bake::AiMapCell& c) {
         // Here y is not zero, so a test for exact zero would miss it. The plane's height is
         // 999,990 times x, nearly a million units up at x 1.
         c.sectors[0].planes[0] = {{0.99999f, -1e-6f, 0}, 0};
       },
       nullptr},
      {"sector floor NaN",
       [](bake::AiMapCell& c) {
         // Every ordered comparison with NaN is false, so a check that only rejects small values
         // would let this floor through.
         c.sectors[0].planes[0] = {{0, std::nanf(""), 0}, 0};
       },
       nullptr},
      {"sector names no portal", [](bake::AiMapCell& c) { c.sectors[0].neighbours[0].portal = 1; }, nullptr},
      {"portal key names no portal", [](bake::AiMapCell& c) { c.portalKeys[0].second = 1; }, nullptr},
  };
  for (const Case& k : cases) {
    bake::AiMapCell c = TwoSectors();
    if (k.shape) k.shape(c);
    std::vector<u8> bytes = bake::AiMap_CellBlob(c);
    if (k.patch) k.patch(bytes);
    Blob b(bytes);
    EXPECT_EQ(MapCell_Fixup(b.data, b.size), nullptr) << k.name;
    // A refusal must leave no field half converted, even when the fault sits deep in the area, so
    // the whole blob is compared with the bytes it was copied from.
    EXPECT_EQ(memcmp(b.data, bytes.data(), bytes.size()), 0) << k.name << ": changed";
  }
  OSHostSetReportEnabled(true);
}

// Only the persistence pass reads the flag table: a bad one costs the cell
// its table, not the cell. The table's bytes stay as they arrived.
TEST(MapCellFixup, BadFlagTableIsDroppedAndTheCellKept) {
  OSHostSetReportEnabled(false);
  struct Case {
    const char* name;
    std::function<void(std::vector<u8>&)> patch;
  } cases[] = {
      {"records inside its header", [](std::vector<u8>& b) { WriteBE32(&b[0x40 + 0x38], 0x10); }},
      {"records past the table", [](std::vector<u8>& b) { WriteBE16(&b[0x40 + 0x0A], 9); }},
      {"pairs past the table", [](std::vector<u8>& b) { WriteBE32(&b[0x40 + 0x44], 0x7FFFFFF0); }},
      {"pair names no record",
       [](std::vector<u8>& b) {
         // Offsets in the table count from its own start at 0x40. The word after the first pair's
         // key is its record index; flag keys 7 and 8 give records 0 and 1, so 2 is one too far.
         u32 pairs = ReadBE32(&b[0x40 + 0x44]);
         WriteBE32(&b[0x40 + pairs + 4], 2);
       }},
  };
  for (const Case& k : cases) {
    std::vector<u8> bytes = bake::AiMap_CellBlob(TwoSectors());
    k.patch(bytes);
    // Taken from the untouched bytes, because fix-up turns the blob's own header to host order.
    u32 flagSize = ReadBE32(&bytes[0x30]);
    Blob b(bytes);
    MapCellData* c = MapCell_Fixup(b.data, b.size);
    ASSERT_TRUE(c) << k.name;
    EXPECT_EQ(c->flagTable.get(), nullptr) << k.name;
    ASSERT_EQ(c->numNeighbours, 2u) << k.name;
    // The neighbour list sits behind the table, so it is found only if the dropped table's size is
    // still added in.
    EXPECT_EQ(c->neighbours.get()[1], kC) << k.name << ": the layout still counts the table";
    ASSERT_TRUE(c->area) << k.name;
    EXPECT_EQ(c->area->portalKeys.get()[0].key, kDoorKey) << k.name;
    // Only the table's range is compared, since fix-up rewrites the header and the area of a kept
    // cell.
    EXPECT_EQ(memcmp(b.data + 0x40, bytes.data() + 0x40, flagSize), 0) << k.name << ": table changed";
    PersistenceMgr* store = GameState::GetMissionPersistence();
    MapCell_ApplyPersistence(c, store);  // passes the dropped table by
  }
  OSHostSetReportEnabled(true);
}

// The saved word under a portal's key overrides the baked flag in both directions: nonzero 7 opens
// a portal baked disabled, and 0 shuts one baked enabled.
TEST(MapCellFixup, SavedStateDecidesKeyedPortalsOnArrival) {
  PersistenceMgr* store = GameState::GetMissionPersistence();
  bake::AiMapCell c = TwoSectors();
  c.portals[0].disabled = 1;
  WriteBE32(store->Save(kDoorKey, 4), 7);
  Blob open(bake::AiMap_CellBlob(c));
  EXPECT_EQ(MapCell_Fixup(open.data, open.size)->area->portals.get()[0].disabled, 0u);
  // Load gives the stored word itself, so writing through it changes the saved state for the
  // second blob.
  WriteBE32(store->Load(kDoorKey), 0);
  c.portals[0].disabled = 0;
  Blob shut(bake::AiMap_CellBlob(c));
  EXPECT_EQ(MapCell_Fixup(shut.data, shut.size)->area->portals.get()[0].disabled, 1u);
  // The store is shared with other tests, whose cells carry the same door key, so the saved word
  // must not outlive this one.
  store->Flush();
}

// Creation is retried with allocations failing until a manager comes back. Each failed try must
// leave no manager behind, and path creation must then fail too, as it depends on the manager.
TEST_F(AiMapTest, ManagerCreationUnderFailingAllocations) {
  Test_AllocSweep([&] { return InHeap([] { return MapCellMgr::Create(); }); },
                  [&](int n, bool, MapCellMgr* m) {
                    if (m) {
                      EXPECT_TRUE(MRAPath::Create() != nullptr) << n;
                      // Destroyed under the same heap wrapper that created it; the 0 only gives
                      // the wrapper a result to pass on.
                      InHeap([] {
                        MapCellMgr::Destroy();
                        return 0;
                      });
                      // False marks the try that succeeded, true one that failed as expected.
                      return false;
                    }
                    EXPECT_EQ(MapCellMgr::spMapCellMgr, nullptr) << n;
                    EXPECT_EQ(MRAPath::Create(), nullptr) << n;
                    return true;
                  },
                  {.limit = 8});
  // Checked after the whole sweep, so damage to the heap from any of the failed tries shows here.
  EXPECT_TRUE(Heap_Check(heap));
}

}  // namespace
}  // namespace aimaptest
