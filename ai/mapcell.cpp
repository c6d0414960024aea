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

#include "core/bereader.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "host/os.h"

namespace {

constexpr u32 kCellHeader = 0x40;
constexpr u32 kAreaHeader = 0x34;
constexpr u32 kSectorHeader = 0x24;
constexpr u32 kMaxSectors = 0x10000;  // the index is the id's low 16 bits
constexpr float kMinFloorNy = 0.01f;  // steeper than about 89.4 degrees is a wall
// The flag table's header: its record count (u16) and the offsets of its
// records and of its {key, record} pairs (u32, addresses once converted).
constexpr u32 kFlagCountAt = 0x0A, kFlagRecordsAt = 0x38, kFlagPairsAt = 0x44;
constexpr u32 kPortalKeySize = 8, kPortalSize = 28;

// The cell header's fields that the checks read (see MapCellData).
struct RawCell {
  u32 id, numNeighbours, areaSize, flagTableSize;
};

RawCell ReadRawCell(const u8* b) {
  HostBEReader r(b, kCellHeader, "MapCell_Fixup");
  RawCell c;
  c.id = r.U32();
  r.Skip(sizeof(AABB));
  c.numNeighbours = r.U32();
  r.Skip(8);  // the neighbour and area addresses
  c.areaSize = r.U32();
  r.U32();  // the flag table's address
  c.flagTableSize = r.U32();
  return c;
}

struct RawFlagHead {
  u32 count, records, pairs;
};

RawFlagHead ReadFlagHead(const u8* t) {
  HostBEReader r(t, MAPCELL_FLAG_HEADER_SIZE, "MapCell_Fixup");
  RawFlagHead h;
  r.Seek(kFlagCountAt);
  h.count = r.U16();
  r.Seek(kFlagRecordsAt);
  h.records = r.U32();
  r.Seek(kFlagPairsAt);
  h.pairs = r.U32();
  return h;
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
  RawFlagHead head = ReadFlagHead(t);
  u32 n = head.count, records = head.records, pairs = head.pairs;
  if (n == 0) return nullptr;
  u64 recordBytes = (u64)MAPCELL_FLAG_RECORD_SIZE * n, pairBytes = 8ull * n;
  if (records < MAPCELL_FLAG_HEADER_SIZE || !RangeInside(size, records, recordBytes)) return "flag records outside";
  if (pairs < MAPCELL_FLAG_HEADER_SIZE || (pairs & 3) || !RangeInside(size, pairs, pairBytes))
    return "flag pairs outside";
  if (Overlap(records, recordBytes, pairs, pairBytes)) return "flag records overlap the pairs";
  HostBEReader pairList(t + pairs, pairBytes, "MapCell_Fixup");
  for (u32 i = 0; i < n; i++) {
    pairList.U32();  // the key
    if (pairList.U32() >= n) return "flag pair names no record";
  }
  return nullptr;
}

// The area of the blob starting at byte off: null when sound, else why not.
const char* CheckArea(const u8* blob, u32 size, u32 off) {
  if (!RangeInside(size, off, kAreaHeader)) return "area header outside";
  const u8* a = blob + off;
  HostBEReader head(a, kAreaHeader, "MapCell_Fixup");
  u32 nSectors = head.U32(), nBorders = head.U32(), nPortals = head.U32(), nKeys = head.U32();
  head.U32();  // reserved
  u32 tableSize = head.U32(), blockSize = head.U32();
  if (nSectors > kMaxSectors) return "too many sectors";
  if ((tableSize & 3) || tableSize < 4ull * nSectors) return "bad sector offset table";
  if (blockSize & 3) return "bad sector block size";
  u64 end = (u64)off + kAreaHeader + tableSize + blockSize + 4ull * nBorders + (u64)kPortalSize * nPortals +
            (u64)kPortalKeySize * nKeys;
  if (end > size) return "area outside the blob";
  HostBEReader table(a + kAreaHeader, tableSize, "MapCell_Fixup");
  HostBEReader block(a + kAreaHeader + tableSize, blockSize, "MapCell_Fixup");
  u64 prevEnd = 0;
  for (u32 i = 0; i < nSectors; i++) {
    u32 so = table.U32();
    if ((so & 3) || so < prevEnd || !RangeInside(blockSize, so, kSectorHeader)) return "sector outside its block";
    block.Seek(so);
    block.Skip(4 + sizeof(V_t) + 4);  // reserved, the centre, the radius
    u8 kind = block.U8();
    block.U8();
    u8 nNeighbours = block.U8(), nPlanes = block.U8();
    u64 lists = SectorListBytes(kind, nPlanes, nNeighbours);
    if (!RangeInside(blockSize, so + kSectorHeader, lists)) return "sector lists outside its block";
    if (Contains(kind) && nPlanes == 0) return "sector without a floor plane";
    // Heights on the floor divide by its normal's y.
    block.Seek(so + kSectorHeader);
    block.F32();
    if (Contains(kind) && !(std::fabs(block.F32()) >= kMinFloorNy)) return "sector floor is vertical";
    block.Seek(so + kSectorHeader + lists - 2ull * nNeighbours);
    for (u32 k = 0; k < nNeighbours; k++) {
      if (block.U16() >= nPortals) return "sector names no portal";
    }
    prevEnd = so + kSectorHeader + lists;
  }
  HostBEReader keys(a + kAreaHeader + tableSize + blockSize + 4ull * nBorders + (u64)kPortalSize * nPortals,
                    (u64)kPortalKeySize * nKeys, "MapCell_Fixup");
  for (u32 i = 0; i < nKeys; i++) {
    keys.U32();  // the key
    if (keys.U32() >= nPortals) return "portal key names no portal";
  }
  return nullptr;
}

// The cell's layout (header, neighbour list, area): null when sound, else
// why not. The flag table is checked apart: only the persistence pass reads
// it, so a bad one is dropped and the cell kept.
const char* CheckCell(const u8* b, u32 size) {
  if (size < kCellHeader) return "blob too small";
  RawCell head = ReadRawCell(b);
  u32 nNeighbours = head.numNeighbours, areaSize = head.areaSize, flagSize = head.flagTableSize;
  if (flagSize & 3) return "bad flag table size";
  u64 areaOff = (u64)kCellHeader + flagSize + 4ull * nNeighbours;
  if (areaOff > size) return "neighbour list outside the blob";
  if (areaSize) return CheckArea(b, size, (u32)areaOff);
  return nullptr;
}

void FixFlagTable(u8* t) {
  RawFlagHead head = ReadFlagHead(t);
  u16 n = (u16)head.count;
  memcpy(t + kFlagCountAt, &n, 2);
  u32 records = head.records, pairs = head.pairs;
  if (n == 0) records = pairs = MAPCELL_FLAG_HEADER_SIZE;
  u32 r = Ptr32_Encode(t + records), p = Ptr32_Encode(t + pairs);
  memcpy(t + kFlagRecordsAt, &r, 4);
  memcpy(t + kFlagPairsAt, &p, 4);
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
  RawCell head = ReadRawCell(b);
  u32 flagSize = head.flagTableSize;
  bool keepFlags = flagSize != 0;
  if (keepFlags) {
    if (const char* why = CheckFlagTable(b + kCellHeader, flagSize)) {
      OSReport("MapCell_Fixup - Error, cell %08x: %s, its flag table is dropped\n", head.id, why);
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
    memcpy(&n, t->data + kFlagCountAt, 2);
    memcpy(&records, t->data + kFlagRecordsAt, 4);
    memcpy(&pairs, t->data + kFlagPairsAt, 4);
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
