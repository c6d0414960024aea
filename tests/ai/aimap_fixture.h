// Fixture for the AI map tests: a stream manager over a baked "city_a"
// stream file of AI map cells, the map cell manager, and frames that stream
// and update the manager around a listener position.
//
// The grid: cell A (0..16 x 0..16) holds four 8 x 8 sectors a0 (low x, low
// z), a1, a2, a3 joined by portals P0 a0|a1, P1 a0|a2, P2 a1|a3, P3 a2|a3
// and P4 a1|b0 (P0 keyed kDoorKey). Cell B (16..32) holds b0 (z 0..8) and
// b1 (z 8..16): its portal 0 joins b0|b1 and 2 joins b1 to c0 (1, over
// the A border, is listed by no sector: P4 leads one way). Cell C (32..48) holds c0. A lists B; B lists A and C; C
// lists B. Cells G and H sit apart (x 100..132) for the containment edge cases; E has an area without sectors, F none
// at all, X is refused.
#pragma once

#include "ai/maparea.h"
#include "ai/mapcell.h"
#include "ai/mapcellmgr.h"
#include "ai/mrapath.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "tests/core/stream_fixture.h"
#include "tools/bakelib/aimapwriter.h"
#include "tools/bakelib/streamwriter.h"

namespace aimaptest {

constexpr u32 kA = 0x00010000, kB = 0x00020000, kC = 0x00030000, kE = 0x00050000, kF = 0x00060000;
constexpr u32 kG = 0x00070000, kH = 0x00080000, kX = 0x00090000;
constexpr u32 kDoorKey = 0xD00D0001;

inline bake::AiMapPortal Portal(float x0, float z0, float x1, float z1) {
  return bake::AiMapPortal{V_t{x0, 0, z0}, V_t{x1, 0, z1}, 0};
}

inline bake::AiMapCell CellBox(u32 id, float x0, float x1, std::vector<u32> neighbours) {
  bake::AiMapCell c;
  c.id = id;
  c.boxMin = V_t{x0, -5, 0};
  c.boxMax = V_t{x1, 5, 16};
  c.neighbours = std::move(neighbours);
  return c;
}

inline std::vector<bake::AiMapCell> Grid() {
  using bake::AiMap_BoxSector;
  bake::AiMapCell a = CellBox(kA, 0, 16, {kB});
  a.sectors = {AiMap_BoxSector(0, 0, 8, 8), AiMap_BoxSector(8, 0, 16, 8), AiMap_BoxSector(0, 8, 8, 16),
               AiMap_BoxSector(8, 8, 16, 16)};
  a.sectors[0].neighbours = {{kA | 1, 0}, {kA | 2, 1}};
  a.sectors[1].neighbours = {{kA | 0, 0}, {kA | 3, 2}, {kB | 0, 4}};
  a.sectors[2].neighbours = {{kA | 0, 1}, {kA | 3, 3}};
  a.sectors[3].neighbours = {{kA | 1, 2}, {kA | 2, 3}};
  a.sectors[2].padding = 12;  // sectors may sit apart
  a.portals = {Portal(8, 0, 8, 8), Portal(0, 8, 8, 8), Portal(8, 8, 16, 8), Portal(8, 8, 8, 16), Portal(16, 0, 16, 8)};
  a.portalKeys = {{kDoorKey, 0}};

  bake::AiMapCell b = CellBox(kB, 16, 32, {kA, kC});
  b.sectors = {AiMap_BoxSector(16, 0, 32, 8), AiMap_BoxSector(16, 8, 32, 16)};
  b.sectors[0].neighbours = {{kB | 1, 0}};  // no way back into A: P4 is one-way
  b.sectors[1].neighbours = {{kB | 0, 0}, {kC | 0, 2}};
  b.portals = {Portal(16, 8, 32, 8), Portal(16, 0, 16, 8), Portal(32, 8, 32, 16)};

  bake::AiMapCell c = CellBox(kC, 32, 48, {kB});
  c.sectors = {AiMap_BoxSector(32, 0, 48, 16)};
  c.sectors[0].neighbours = {{kB | 1, 0}};
  c.portals = {Portal(32, 8, 32, 16)};

  bake::AiMapCell e = CellBox(kE, 200, 216, {});
  bake::AiMapCell f = CellBox(kF, 300, 316, {});
  f.hasArea = false;

  // G: g0 of kind 2 and g1 of kind 1 over x 100..108 (never containing),
  // g2 over 108..116; its border list names h0, which reaches into G.
  bake::AiMapCell g = CellBox(kG, 100, 116, {kH});
  g.boxMax.z = 20;
  g.sectors = {AiMap_BoxSector(100, 0, 108, 16), AiMap_BoxSector(100, 0, 108, 16), AiMap_BoxSector(108, 0, 116, 16)};
  g.sectors[0].kind = 2;
  g.sectors[1].kind = 1;
  g.sectors[1].links = {kG | 0, kG | 2};
  g.borders = {kH | 0};
  bake::AiMapCell h = CellBox(kH, 116, 132, {kG});
  h.sectors = {AiMap_BoxSector(104, 0, 132, 8)};

  bake::AiMapCell x = CellBox(kX, 400, 416, {});
  x.sectors = {AiMap_BoxSector(400, 0, 416, 16)};
  x.sectors[0].neighbours = {{kX, 7}};  // names a portal that does not exist
  return {a, b, c, e, f, g, h, x};
}

class AiMapTest : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    OSHostSetReportEnabled(false);
    // The loose mission store makes its table in the sink heap.
    PersistenceMgr* store = GameState::GetMissionPersistence();
    store->Save(1, 4);
    store->Flush();
  }
  void TearDown() override {
    InHeap([] {
      MapCellMgr::Destroy();
      GameState::GetMissionPersistence()->Flush();
      StreamMgr::Destroy();
      return 0;
    });
    StreamFixture::TearDown();
  }
  void Open(const std::vector<bake::AiMapCell>& cells = Grid()) {
    std::vector<bake::Item> items;
    for (const bake::AiMapCell& c : cells) items.push_back({c.id, bake::AiMap_CellBlob(c)});
    WriteDiscFile("city_a.wii", bake::StreamFile(items));
    Mount();
    ASSERT_TRUE(InHeap([] { return StreamMgr::Create(4096, 4096, StreamUnitTypes_Limits()); }));
    InHeap([] {
      StreamMgr::AddStreamFile(AiMapStr::kType, "city_a", 100);
      return 0;
    });
    for (int i = 0; i < 20; i++) Frame(nullptr);
    ASSERT_TRUE(InHeap([] { return MapCellMgr::Create() != nullptr; }));
  }
  // One frame: streaming, then the manager around at (when given).
  void Frame(const V_t* at) {
    InHeap([&] {
      StreamMgr::Update(0.016f);
      if (at) MapCellMgr::UpdateAround(at);
      return 0;
    });
  }
  void Frames(V_t at, int n = 20) {
    for (int i = 0; i < n; i++) Frame(&at);
  }
  // Starts at the cell and lets it and its neighbours arrive around at.
  void StartAt(u32 cell, V_t at) {
    InHeap([&] {
      MapCellMgr::SetStartCellID(cell);
      return 0;
    });
    Frames(at);
  }
  static u32 Find(V_t p) { return MapArea_SectorFind(&p, nullptr, nullptr, 0); }
  static const MapAreaPortalNew* PortalOf(u32 cell, u32 index) {
    return MapArea_Portal(MapCellMgr::GetCellArea(cell), index);
  }
};

}  // namespace aimaptest
