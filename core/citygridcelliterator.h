// City cells: the baked cell record (CityGridCell), the cell references the
// city manager queues (CityCellRef), and the cell iterator, the working
// state of one loaded cell. An iterator requests and releases the cell's
// units under the city hold, and counts the cell's placed objects in and
// out a few at a time: each physical cell that sees an object holds one
// count on its slot (CityGridInstance), so an object seen by several cells
// exists once. A slot whose count reaches 0 keeps its object until the
// container manager destroys it (CityMgrPub::DestroyCityInstance).
//
// A cell record arrives big-endian and is checked and converted to host
// order in place by CityGridCell_Load (every list inside the record, counts
// consistent, at most 8 views); its list pointers are then Ptr32. Slot
// indices are checked against the grid when an iterator is made.
//
// Main thread only.
#pragma once

#include "core/ptr32.h"
#include "core/rominstance.h"
#include "host/types.h"

class CellStr;
struct HashFixed;

constexpr int CELL_NUM_LISTS = 6;  // cells, ROM instances, shapes, meshes, mesh data, textures
constexpr int CELL_MAX_VIEWS = 8;
constexpr u8 CELL_FLAG_OUTDOOR = 0x08;
constexpr u8 CELL_FLAG_NO_DIFF = 0x20;

struct CityGridCell {
  u8 numPlanes;
  u8 numNeighbours;
  u8 numPhysNeighbours;  // the first ones of the neighbour list
  u8 numViews;
  Ptr32<f32> planes;  // {normal x, y, z, distance} each
  Ptr32<u32> neighbours;
  Ptr32<u32> load[CELL_NUM_LISTS];
  u16 loadCount[CELL_NUM_LISTS][2];  // diff count, all count
  Ptr32<u32> free[CELL_NUM_LISTS];
  u8 createPerFrame;
  u8 destroyPerFrame;
  u8 unused86[2];
  u8 flags;
  u8 unused89;
  u16 freeCount[CELL_NUM_LISTS];
  u16 numExtra;
  Ptr32<u16> extra;
  // numViews u32 offsets from the record start follow: {u16 n, n x u16}.
};
static_assert(sizeof(CityGridCell) == 108);

// Checks a baked cell record of size bytes and converts it in place; null
// (reported) when it is unsound.
CityGridCell* CityGridCell_Load(void* data, u32 size);
// View v's object list {u16 n, n x u16 slot index}.
const u16* CityGridCell_View(const CityGridCell* cell, u32 v);
// True when the point lies inside every plane (within 0.1).
bool CityGridCell_Contains(const CityGridCell* cell, const V_t* p);

struct CityCellRef {
  u32 id;
  u8 physical;
  u8 pad[3];
};
static_assert(sizeof(CityCellRef) == 8);

void CityCellRef_Init(CityCellRef* ref, u32 id, int physical);
u32 CityCellRef_GetCellID(const CityCellRef* ref);
int CityCellRef_IsPhysical(const CityCellRef* ref);
// 1 when the ids are equal.
int CityCellRef_Cmp(const CityCellRef* a, const CityCellRef* b);

struct CityGridCellIterator;

// Null when memory is short.
CityGridCellIterator* CityGridCellIterator_New(GridDefinition* grid, CellStr* cell);
void CityGridCellIterator_Init(CityGridCellIterator* it);
void CityGridCellIterator_Delete(CityGridCellIterator* it);
void CityGridCellIterator_PrepareToLoad(CityGridCellIterator* it);
void CityGridCellIterator_SetPhysical(CityGridCellIterator* it, GridDefinition* grid, CellStr* cell);
// -1 while work remains, else the objects newly counted for the first time.
int CityGridCellIterator_CreateView(CityGridCellIterator* it, u32 view, int maxNew);
int CityGridCellIterator_CreateExtraObjects(CityGridCellIterator* it, int maxNew);
// The budget left, or -1 when it ran out.
int CityGridCellIterator_DestroyView(CityGridCellIterator* it, u32 view, int budget);
int CityGridCellIterator_DestroyExtraObjects(CityGridCellIterator* it, int budget);
int CityGridCellIterator_DestroyCell(CityGridCellIterator* it, int budget);
void CityGridCellIterator_LoadDiffData(CityGridCellIterator* it);
void CityGridCellIterator_LoadAllData(CityGridCellIterator* it);
// The number of units whose deletion had to wait.
int CityGridCellIterator_FreeDiffData(CityGridCellIterator* it);
void CityGridCellIterator_FreeAllData(CityGridCellIterator* it);

u32 CityGridCellIterator_CellID(const CityGridCellIterator* it);
CityGridCell* CityGridCellIterator_Cell(const CityGridCellIterator* it);
CellStr* CityGridCellIterator_CellStr(const CityGridCellIterator* it);
int CityGridCellIterator_isPhysical(const CityGridCellIterator* it);
int CityGridCellIterator_ViewPending(const CityGridCellIterator* it, u32 view);
int CityGridCellIterator_IsDiffLoadData(const CityGridCellIterator* it);
int CityGridCellIterator_IsRequestsDone(const CityGridCellIterator* it);
int CityGridCellIterator_IsFreeDiffData(const CityGridCellIterator* it);

// Host addition: a slot counted in before its instance unit was streamed
// in has no object, and counting it in again never makes one (its count is
// above 1 by then). This makes the objects of the iterator's counted slots
// that have none and whose instance unit is now ready, at most *budget of
// them (each one tried takes one from *budget); returns how many counted
// slots are still without an object.
int CityGridCellIterator_MakeMissingObjects(CityGridCellIterator* it, int* budget);

// Counts the slot in (creating its object when the count became 1 and it
// has none): 1 when the count became 1, else 0.
int CityGridInstance_CreateInstanceA(CityGridInstance* slot);
void CityGridInstance_ReleaseInstanceA(CityGridInstance* slot);
void CityGridInstance_DestroyInstanceA(CityGridInstance* slot, HashFixed* dynamic);
