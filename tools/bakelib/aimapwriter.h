// Header-only writer of AI map cell blobs (the units of a city's "%s_a"
// stream file), big-endian, in the layout ai/mapcell.h reads: the 64-byte
// cell header, the optional flag table, the neighbour cells, then the area
// (header, sector offset table, sectors, border list, portals, portal keys).
// Reference fields are written as 0xDEADBEEF: the loader computes them.
// Used by the tests and the baker.
#pragma once

#include <cmath>
#include <vector>

#include "tools/bakelib/bytes.h"

namespace bake {

struct AiMapPlane {
  V_t normal;
  float d;  // inside: normal . p - d <= 0
};

struct AiMapSector {
  V_t centre{0, 0, 0};
  float radius = 0;
  u8 kind = 0;
  std::vector<AiMapPlane> planes;  // plane 0 the floor (normal down)
  std::vector<u32> links;          // kind 1: sector ids in place of planes
  struct Link {
    u32 sector;  // across the portal
    u16 portal;  // index in the cell's portal table
  };
  std::vector<Link> neighbours;
  u32 padding = 0;  // bytes after the sector
};

struct AiMapPortal {
  V_t end0, end1;
  u32 disabled = 0;
};

struct AiMapCell {
  u32 id = 0;
  V_t boxMin{0, 0, 0}, boxMax{0, 0, 0};
  std::vector<u32> neighbours;
  bool hasArea = true;
  std::vector<AiMapSector> sectors;
  std::vector<u32> borders;
  std::vector<AiMapPortal> portals;
  std::vector<std::pair<u32, u32>> portalKeys;  // {persistence key, portal index}
  // Flag table: one 52-byte record per key (its flag byte at offset 4 set
  // to flagInit) and one {key, record} pair per record.
  std::vector<u32> flagKeys;
  u8 flagInit = 0;
};

// A box sector over [x0, x1] x [z0, z1] with its floor at y and a ceiling 4
// above: planes floor, ceiling, -x, +x, -z, +z.
inline AiMapSector AiMap_BoxSector(float x0, float z0, float x1, float z1, float y = 0.0f) {
  AiMapSector s;
  s.centre = V_t{(x0 + x1) / 2, y + 2, (z0 + z1) / 2};
  float hx = (x1 - x0) / 2, hz = (z1 - z0) / 2;
  s.radius = std::sqrt(hx * hx + hz * hz + 4.0f);
  s.planes = {{{0, -1, 0}, -y}, {{0, 1, 0}, y + 4}, {{-1, 0, 0}, -x0},
              {{1, 0, 0}, x1},  {{0, 0, -1}, -z0},  {{0, 0, 1}, z1}};
  return s;
}

inline std::vector<u8> AiMap_CellBlob(const AiMapCell& c) {
  constexpr u32 kRef = 0xDEADBEEF;
  Bytes flags;
  if (!c.flagKeys.empty() || c.flagInit) {
    u32 n = (u32)c.flagKeys.size();
    flags.resize(0x48, 0);
    WriteBE16(&flags[0x0A], (u16)n);
    WriteBE32(&flags[0x38], 0x48);
    WriteBE32(&flags[0x44], 0x48 + 52 * n);
    for (u32 i = 0; i < n; i++) {
      size_t at = flags.size();
      PutZeros(flags, 52);
      flags[at + 4] = c.flagInit;
    }
    for (u32 i = 0; i < n; i++) {
      PutU32(flags, c.flagKeys[i]);
      PutU32(flags, i);
    }
  }
  Bytes area;
  if (c.hasArea) {
    Bytes table, block;
    for (const AiMapSector& s : c.sectors) {
      PutU32(table, (u32)block.size());
      PutU32(block, 0);
      PutV(block, s.centre);
      PutF32(block, s.radius);
      PutU8(block, s.kind);
      PutU8(block, 0);
      PutU8(block, (u8)s.neighbours.size());
      PutU8(block, (u8)(s.kind == 1 ? s.links.size() : s.planes.size()));
      for (int i = 0; i < 3; i++) PutU32(block, kRef);
      if (s.kind == 1) {
        for (u32 id : s.links) PutU32(block, id);
      } else {
        for (const AiMapPlane& p : s.planes) {
          PutV(block, p.normal);
          PutF32(block, p.d);
        }
      }
      for (const AiMapSector::Link& l : s.neighbours) PutU32(block, l.sector);
      for (const AiMapSector::Link& l : s.neighbours) PutU16(block, l.portal);
      PutZeros(block, s.padding);
      while (block.size() % 4) PutU8(block, 0);
    }
    PutU32(area, (u32)c.sectors.size());
    PutU32(area, (u32)c.borders.size());
    PutU32(area, (u32)c.portals.size());
    PutU32(area, (u32)c.portalKeys.size());
    PutU32(area, 0);
    PutU32(area, (u32)table.size());
    PutU32(area, (u32)block.size());
    for (int i = 0; i < 6; i++) PutU32(area, kRef);
    Append(area, table);
    Append(area, block);
    for (u32 id : c.borders) PutU32(area, id);
    for (const AiMapPortal& p : c.portals) {
      PutV(area, p.end0);
      PutV(area, p.end1);
      PutU32(area, p.disabled);
    }
    for (const auto& k : c.portalKeys) {
      PutU32(area, k.first);
      PutU32(area, k.second);
    }
  }
  Bytes out;
  PutU32(out, c.id);
  PutV(out, c.boxMin);
  PutV(out, c.boxMax);
  PutU32(out, (u32)c.neighbours.size());
  PutU32(out, kRef);
  PutU32(out, kRef);
  PutU32(out, (u32)area.size());
  PutU32(out, kRef);
  PutU32(out, (u32)flags.size());
  PutZeros(out, 12);
  Append(out, flags);
  for (u32 id : c.neighbours) PutU32(out, id);
  Append(out, area);
  return out;
}

}  // namespace bake
