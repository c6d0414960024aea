// Fuzz target: AI map cell blobs, as arbitrary bytes and as patches over a
// good baked cell. A refused blob must be left as it was; an accepted one is
// walked through every record reader and the queries that take records,
// which must stay inside the blob. Never a crash, a leak or a read outside.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ai/maparea.h"
#include "ai/mapcell.h"
#include "ai/mrapath.h"
#include "core/brixheap.h"
#include "game/gamestate.h"
#include "host/os.h"
#include "tests/fuzz/fuzz_patch.h"
#include "tools/bakelib/aimapwriter.h"

namespace {

float gSum = 0;

void Walk(MapCellData* cell) {
  for (u32 i = 0; i < cell->numNeighbours; i++) gSum += (float)cell->neighbours.get()[i];
  MapCell_ApplyPersistence(cell, GameState::GetMissionPersistence());
  MapCell_SetKeyedPortals(cell, 1, 0);
  const MapAreaData* a = cell->area;
  if (!a) return;
  for (u32 i = 0; i < a->numBorders; i++) gSum += (float)a->borders.get()[i];
  for (u32 i = 0; i < a->numSectors; i++) {
    const MapAreaSectorNew* s = MapArea_Sector(a, i);
    V_t p = s->centre;
    gSum += (float)MapArea_IsIsec(s, &p);
    Plane g{};
    MapArea_GetGndPlane(&g, s);
    gSum += g.d;
    for (u32 k = 0; k < s->numNeighbours; k++) {
      MapAreaPortalNew* portal = MapArea_Portal(a, s->portals.get()[k]);
      if (!portal) abort();  // checked at load
      V_t out, from{p.x - 1, p.y, p.z}, to{p.x + 3, p.y, p.z + 2};
      MapArea_SmoothPath(&out, portal, &from, &to);
      MapArea_GetPortalVector(&out, portal, &from);
      gSum += (float)MapArea_PortalTestPoint(portal, &from, &to);
      float gc, hc;
      gSum += (float)CalculateCost(&from, &to, portal, &gc, &hc);
      gSum += (float)MapArea_Across(s, k);
    }
  }
}

void Try(const u8* data, size_t size) {
  u8* blob = static_cast<u8*>(_Mem_AllocAlign((u32)size + 4, 5));
  if (!blob) return;
  memcpy(blob, data, size);
  if (MapCellData* cell = MapCell_Fixup(blob, (u32)size)) {
    Walk(cell);
  } else if (memcmp(blob, data, size) != 0) {
    abort();  // a refused blob is never changed
  }
  Mem_Free(blob);
}

const std::vector<u8>& Sample() {
  static const std::vector<u8> sample = [] {
    bake::AiMapCell c;
    c.id = 0x00010000;
    c.boxMax = V_t{16, 5, 16};
    c.neighbours = {0x00020000};
    c.sectors = {bake::AiMap_BoxSector(0, 0, 8, 8), bake::AiMap_BoxSector(8, 0, 16, 8)};
    c.sectors[0].neighbours = {{0x00010001, 0}};
    c.sectors[1].neighbours = {{0x00010000, 0}, {0x00020000, 1}};
    c.sectors[1].kind = 1;
    c.sectors[1].links = {0x00010000};
    c.borders = {0x00020003};
    c.portals = {{{8, 0, 0}, {8, 0, 8}, 0}, {{16, 0, 0}, {16, 0, 8}, 1}};
    c.portalKeys = {{1, 0}, {2, 1}};
    c.flagKeys = {1, 3};
    return bake::AiMap_CellBlob(c);
  }();
  return sample;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    OSHostSetReportEnabled(false);
    return true;
  }();
  (void)once;
  if (size < 1 || size > 1 << 16) return 0;
  if (data[0] & 1) {
    Try(data + 1, size - 1);
  } else {
    std::vector<u8> patched = Sample();
    FuzzPatch(patched, data + 1, size - 1);
    Try(patched.data(), patched.size());
  }
  return 0;
}
