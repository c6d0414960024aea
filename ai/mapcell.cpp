// AI map cell blobs: the checks, the in-place conversion and the saved
// portal states (see ai/mapcell.h).
//
// Every size, count, offset and index is checked against the blob before a
// byte changes, so a refused blob stays as it arrived and an accepted one is
// converted exactly once: sectors must lie in the sector block in ascending,
// non-overlapping order, and the flag table's records and pairs apart from
// each other and from its header. A flag table that breaks those rules is
// reported and dropped (the cell keeps its layout, without the table).

#include "ai/mapcell.h"

#include <cmath>
#include <cstring>

#include "core/byteorder.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "host/os.h"

namespace {

constexpr u32 kCellHeader = 0x40;
constexpr u32 kAreaHeader = 0x34;
constexpr u32 kSectorHeader = 0x24;
constexpr u32 kMaxSectors = 0x10000;  // the index is the id's low 16 bits
constexpr float kMinFloorNy = 0.01f;  // steeper than about 89.4 degrees is a wall

float FloatAt(const u8* p) {
  u32 w = ReadBE32(p);
  float f;
  memcpy(&f, &w, 4);
  return f;
}

bool Overlap(u64 a, u64 alen, u64 b, u64 blen) { return alen && blen && a < b + blen && b < a + alen; }

bool HasPlanes(u8 kind) { return kind != MAPAREA_KIND_LINKS; }
bool Contains(u8 kind) { return kind != MAPAREA_KIND_LINKS && kind != MAPAREA_KIND_NOFLOOR; }

u64 SectorListBytes(u8 kind, u32 planes, u32 neighbours) {
  return (u64)planes * (HasPlanes(kind) ? 16 : 4) + 4ull * neighbours + 2ull * neighbours;
}

// The flag table of size bytes at t: null when sound, else why not.
const char* CheckFlagTable(const u8* t, u32 size) {
  if (size < MAPCELL_FLAG_HEADER_SIZE) return "flag table too small";
  u32 n = ReadBE16(t + 0x0A);
  u32 records = ReadBE32(t + 0x38), pairs = ReadBE32(t + 0x44);
  if (n == 0) return nullptr;
  u64 recordBytes = (u64)MAPCELL_FLAG_RECORD_SIZE * n, pairBytes = 8ull * n;
  if (records < MAPCELL_FLAG_HEADER_SIZE || !RangeInside(size, records, recordBytes)) return "flag records outside";
  if (pairs < MAPCELL_FLAG_HEADER_SIZE || (pairs & 3) || !RangeInside(size, pairs, pairBytes))
    return "flag pairs outside";
  if (Overlap(records, recordBytes, pairs, pairBytes)) return "flag records overlap the pairs";
  for (u32 i = 0; i < n; i++) {
    if (ReadBE32(t + pairs + 8 * i + 4) >= n) return "flag pair names no record";
  }
  return nullptr;
}

// The area of the blob starting at byte off: null when sound, else why not.
const char* CheckArea(const u8* blob, u32 size, u32 off) {
  if (!RangeInside(size, off, kAreaHeader)) return "area header outside";
  const u8* a = blob + off;
  u32 nSectors = ReadBE32(a + 0x00), nBorders = ReadBE32(a + 0x04), nPortals = ReadBE32(a + 0x08);
  u32 nKeys = ReadBE32(a + 0x0C), tableSize = ReadBE32(a + 0x14), blockSize = ReadBE32(a + 0x18);
  if (nSectors > kMaxSectors) return "too many sectors";
  if ((tableSize & 3) || tableSize < 4ull * nSectors) return "bad sector offset table";
  if (blockSize & 3) return "bad sector block size";
  u64 end = (u64)off + kAreaHeader + tableSize + blockSize + 4ull * nBorders + 28ull * nPortals + 8ull * nKeys;
  if (end > size) return "area outside the blob";
  const u8* table = a + kAreaHeader;
  const u8* block = table + tableSize;
  u64 prevEnd = 0;
  for (u32 i = 0; i < nSectors; i++) {
    u32 so = ReadBE32(table + 4 * i);
    if ((so & 3) || so < prevEnd || !RangeInside(blockSize, so, kSectorHeader)) return "sector outside its block";
    const u8* s = block + so;
    u8 kind = s[0x14], nNeighbours = s[0x16], nPlanes = s[0x17];
    u64 lists = SectorListBytes(kind, nPlanes, nNeighbours);
    if (!RangeInside(blockSize, so + kSectorHeader, lists)) return "sector lists outside its block";
    if (Contains(kind) && nPlanes == 0) return "sector without a floor plane";
    // Heights on the floor divide by its normal's y.
    if (Contains(kind) && !(std::fabs(FloatAt(s + kSectorHeader + 4)) >= kMinFloorNy))
      return "sector floor is vertical";
    const u8* portals = s + kSectorHeader + lists - 2ull * nNeighbours;
    for (u32 k = 0; k < nNeighbours; k++) {
      if (ReadBE16(portals + 2 * k) >= nPortals) return "sector names no portal";
    }
    prevEnd = so + kSectorHeader + lists;
  }
  const u8* keys = block + blockSize + 4ull * nBorders + 28ull * nPortals;
  for (u32 i = 0; i < nKeys; i++) {
    if (ReadBE32(keys + 8 * i + 4) >= nPortals) return "portal key names no portal";
  }
  return nullptr;
}

// The cell's layout (header, neighbour list, area): null when sound, else
// why not. The flag table is checked apart: only the persistence pass reads
// it, so a bad one is dropped and the cell kept.
const char* CheckCell(const u8* b, u32 size) {
  if (size < kCellHeader) return "blob too small";
  u32 nNeighbours = ReadBE32(b + 0x1C), areaSize = ReadBE32(b + 0x28), flagSize = ReadBE32(b + 0x30);
  if (flagSize & 3) return "bad flag table size";
  u64 areaOff = (u64)kCellHeader + flagSize + 4ull * nNeighbours;
  if (areaOff > size) return "neighbour list outside the blob";
  if (areaSize) return CheckArea(b, size, (u32)areaOff);
  return nullptr;
}

void FixFlagTable(u8* t) {
  SwapBE16Run(t + 0x0A, 1);
  u16 n;
  memcpy(&n, t + 0x0A, 2);
  u32 records = ReadBE32(t + 0x38), pairs = ReadBE32(t + 0x44);
  if (n == 0) records = pairs = MAPCELL_FLAG_HEADER_SIZE;
  u32 r = Ptr32_Encode(t + records), p = Ptr32_Encode(t + pairs);
  memcpy(t + 0x38, &r, 4);
  memcpy(t + 0x44, &p, 4);
  if (n) SwapBE32Run(t + pairs, 2ull * n);
}

void FixArea(MapAreaData* a) {
  SwapBE32Run(a, 7);
  u8* base = reinterpret_cast<u8*>(a);
  a->sectorOffsets.set(reinterpret_cast<u32*>(base + kAreaHeader));
  SwapBE32Run(a->sectorOffsets.get(), a->numSectors);
  a->sectorBlock.set(base + kAreaHeader + a->offsetTableSize);
  a->borders.set(reinterpret_cast<u32*>(a->sectorBlock.get() + a->sectorBlockSize));
  a->portals.set(reinterpret_cast<MapAreaPortalNew*>(a->borders.get() + a->numBorders));
  a->portalKeys.set(reinterpret_cast<MapAreaPortalKey*>(a->portals.get() + a->numPortals));
  a->portalKeysEnd.set(a->portalKeys.get() + a->numPortalKeys);
  for (u32 i = 0; i < a->numSectors; i++) {
    u8* raw = a->sectorBlock.get() + a->sectorOffsets.get()[i];
    MapAreaSectorNew* s = reinterpret_cast<MapAreaSectorNew*>(raw);
    SwapBE32Run(s, 5);
    u32 planeWords = HasPlanes(s->kind) ? 4u * s->numPlanes : s->numPlanes;
    s->planes.set(reinterpret_cast<Plane*>(raw + kSectorHeader));
    SwapBE32Run(s->planes.get(), planeWords);
    s->neighbours.set(reinterpret_cast<u32*>(raw + kSectorHeader + 4ull * planeWords));
    SwapBE32Run(s->neighbours.get(), s->numNeighbours);
    s->portals.set(reinterpret_cast<u16*>(s->neighbours.get() + s->numNeighbours));
    SwapBE16Run(s->portals.get(), s->numNeighbours);
  }
  SwapBE32Run(a->borders.get(), a->numBorders);
  SwapBE32Run(a->portals.get(), 7ull * a->numPortals);
  SwapBE32Run(a->portalKeys.get(), 2ull * a->numPortalKeys);
}

u32 SavedWord(PersistenceMgr* store, u32 key, bool* found) {
  void* block = store ? store->Load(key) : nullptr;
  *found = block != nullptr;
  return block ? ReadBE32(block) : 0;
}

}  // namespace

MapCellData* MapCell_Fixup(void* data, u32 size) {
  u8* b = static_cast<u8*>(data);
  if (!b) return nullptr;
  if (const char* why = CheckCell(b, size)) {
    OSReport("MapCell_Fixup - Error, cell %08x refused: %s\n", size >= 4 ? ReadBE32(b) : 0u, why);
    return nullptr;
  }
  u32 flagSize = ReadBE32(b + 0x30);
  bool keepFlags = flagSize != 0;
  if (keepFlags) {
    if (const char* why = CheckFlagTable(b + kCellHeader, flagSize)) {
      OSReport("MapCell_Fixup - Error, cell %08x: %s, its flag table is dropped\n", ReadBE32(b), why);
      keepFlags = false;
    }
  }
  MapCellData* cell = reinterpret_cast<MapCellData*>(b);
  SwapBE32Run(cell, 8);
  SwapBE32Run(&cell->areaSize, 1);
  SwapBE32Run(&cell->flagTableSize, 1);
  cell->flagTable.set(keepFlags ? reinterpret_cast<MapCellFlagTable*>(b + kCellHeader) : nullptr);
  cell->neighbours.set(reinterpret_cast<u32*>(b + kCellHeader + cell->flagTableSize));
  SwapBE32Run(cell->neighbours.get(), cell->numNeighbours);
  u8* area = reinterpret_cast<u8*>(cell->neighbours.get() + cell->numNeighbours);
  cell->area.set(cell->areaSize ? reinterpret_cast<MapAreaData*>(area) : nullptr);
  if (cell->flagTable) FixFlagTable(cell->flagTable->data);
  if (MapAreaData* a = cell->area) {
    FixArea(a);
    PersistenceMgr* store = GameState::GetMissionPersistence();
    for (MapAreaPortalKey* k = a->portalKeys; k != a->portalKeysEnd.get(); k++) {
      bool found;
      u32 open = SavedWord(store, k->key, &found);
      if (found) a->portals.get()[k->portal].disabled = open ? 0 : 1;
    }
  }
  return cell;
}

const MapAreaSectorNew* MapArea_Sector(const MapAreaData* area, u32 index) {
  if (!area || index >= area->numSectors) return nullptr;
  return reinterpret_cast<const MapAreaSectorNew*>(area->sectorBlock.get() + area->sectorOffsets.get()[index]);
}

MapAreaPortalNew* MapArea_Portal(const MapAreaData* area, u32 index) {
  if (!area || index >= area->numPortals) return nullptr;
  return area->portals.get() + index;
}

void MapCell_ApplyPersistence(MapCellData* cell, PersistenceMgr* store) {
  if (!cell) return;
  if (MapAreaData* a = cell->area) {
    for (MapAreaPortalKey* k = a->portalKeys; k != a->portalKeysEnd.get(); k++) {
      bool found;
      u32 open = SavedWord(store, k->key, &found);
      a->portals.get()[k->portal].disabled = (!found || open) ? 0 : 1;
    }
  }
  if (MapCellFlagTable* t = cell->flagTable) {
    u16 n;
    u32 records, pairs;
    memcpy(&n, t->data + 0x0A, 2);
    memcpy(&records, t->data + 0x38, 4);
    memcpy(&pairs, t->data + 0x44, 4);
    u8* rec = static_cast<u8*>(Ptr32_Decode(records));
    const u32* pair = static_cast<const u32*>(Ptr32_Decode(pairs));
    for (u32 i = 0; i < n; i++) {
      bool found;
      u32 word = SavedWord(store, pair[2 * i], &found);
      u8& flags = rec[(size_t)MAPCELL_FLAG_RECORD_SIZE * pair[2 * i + 1] + 4];
      flags = (found && word == 0) ? (u8)(flags | 0x0E) : (u8)(flags & ~0x0E);
    }
  }
}

void MapCell_SetKeyedPortals(MapCellData* cell, u32 key, int open) {
  MapAreaData* a = cell ? cell->area.get() : nullptr;
  if (!a) return;
  for (MapAreaPortalKey* k = a->portalKeys; k != a->portalKeysEnd.get(); k++) {
    if (k->key == key) a->portals.get()[k->portal].disabled = open ? 0 : 1;
  }
}
