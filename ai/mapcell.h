// AI map cells: the navigation map of one streamed city cell (stream type 5),
// a big-endian blob that holds the cell's box, its neighbour cells, an
// optional flag table and its area of convex sectors joined by portals.
//
// MapCell_Fixup checks a blob whole before it touches it, then converts it
// to host order in place and computes every reference from counts and
// sizes; the records below are the blob's own layout after that. A refused
// blob is left as it arrived. Sector ids are the cell id (bits 16 to 30)
// joined with the sector's index in its cell; MAPAREA_NO_SECTOR is none.
//
// The flag table is opaque but for what the persistence pass touches: a u16
// record count at 0x0A, at 0x38 the byte offset (from the table) of the
// 52-byte records and at 0x44 the byte offset of one {u32 key, u32 record}
// pair per record; the fix-up turns both offsets into addresses.
//
// Main thread only.
#pragma once

#include "core/brixisect.h"
#include "core/ptr32.h"
#include "host/types.h"

class PersistenceMgr;

constexpr u32 MAPAREA_NO_SECTOR = 0xFFFFFFFFu;
constexpr u32 MAPCELL_ID_MASK = 0x7FFF0000u;

// Sector kinds 1 and 2 never contain a point; kind 1 lists sector ids of its
// own cell where the others list planes.
constexpr u8 MAPAREA_KIND_LINKS = 1;
constexpr u8 MAPAREA_KIND_NOFLOOR = 2;

struct MapAreaPortalNew {
  V_t end[2];
  u32 disabled;  // 0 open, 1 closed
};
static_assert(sizeof(MapAreaPortalNew) == 28);

struct MapAreaPortalKey {
  u32 key;     // persistence key
  u32 portal;  // index in the area's portal table
};
static_assert(sizeof(MapAreaPortalKey) == 8);

struct MapAreaSectorNew {
  u32 reserved;
  V_t centre;  // bounding sphere centre, the sector's reference point
  f32 radius;
  u8 kind;
  u8 reserved2;
  u8 numNeighbours;  // one portal per neighbour
  u8 numPlanes;      // plane 0 is the floor (outward normal down)
  Ptr32<Plane> planes;
  Ptr32<u16> portals;     // indices into the area's portal table
  Ptr32<u32> neighbours;  // sector ids across the portals
};
static_assert(sizeof(MapAreaSectorNew) == 36);

struct MapAreaData {
  u32 numSectors;
  u32 numBorders;
  u32 numPortals;
  u32 numPortalKeys;
  u32 reserved;
  u32 offsetTableSize;
  u32 sectorBlockSize;
  Ptr32<u32> sectorOffsets;  // from the sector block
  Ptr32<u8> sectorBlock;
  Ptr32<u32> borders;  // sector ids tried when a point is in none of ours
  Ptr32<MapAreaPortalNew> portals;
  Ptr32<MapAreaPortalKey> portalKeys;
  Ptr32<MapAreaPortalKey> portalKeysEnd;
};
static_assert(sizeof(MapAreaData) == 52);

constexpr u32 MAPCELL_FLAG_RECORD_SIZE = 52;
constexpr u32 MAPCELL_FLAG_HEADER_SIZE = 0x48;

struct MapCellFlagTable {
  u8 data[MAPCELL_FLAG_HEADER_SIZE];
};

struct MapCellData {
  u32 id;  // low 16 bits zero
  AABB box;
  u32 numNeighbours;
  Ptr32<u32> neighbours;  // cell ids
  Ptr32<MapAreaData> area;
  u32 areaSize;
  Ptr32<MapCellFlagTable> flagTable;
  u32 flagTableSize;
  u8 reserved[12];
};
static_assert(sizeof(MapCellData) == 64);

// The blob of size bytes made usable, or null (reported) when it is unsound;
// a refused blob is not changed. Saved portal states of the mission
// persistence are applied: a saved block opens (non-zero) or closes (zero)
// its portals, a portal without one keeps its stored state.
MapCellData* MapCell_Fixup(void* data, u32 size);

// The sector of index in area, or null.
const MapAreaSectorNew* MapArea_Sector(const MapAreaData* area, u32 index);
inline MapAreaSectorNew* MapArea_Sector(MapAreaData* area, u32 index) {
  return const_cast<MapAreaSectorNew*>(MapArea_Sector(static_cast<const MapAreaData*>(area), index));
}
// The portal of index in area, or null.
MapAreaPortalNew* MapArea_Portal(const MapAreaData* area, u32 index);

// Re-applies the saved state of every keyed portal and flag record of a
// usable cell; a portal or record without a saved block is opened / cleared.
void MapCell_ApplyPersistence(MapCellData* cell, PersistenceMgr* store);
// Opens (open non-zero) or closes every portal of the cell keyed by key.
void MapCell_SetKeyedPortals(MapCellData* cell, u32 key, int open);
