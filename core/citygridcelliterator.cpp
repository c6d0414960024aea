// City cell records, cell references and cell iterators (see
// core/citygridcelliterator.h).

#include "core/citygridcelliterator.h"

#include <cstring>

#include "components/componentcontainer.h"
#include "core/brixheap.h"
#include "core/bereader.h"
#include "core/hashfixed.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "host/os.h"

namespace {

// Converts a cell record from its big-endian block in place, and runs the iterator that requests
// the record's units and counts its object slots in and out. CityGridCell_Load checks every list
// before it swaps anything, since later code follows the record's pointers and counts without
// checking them. A slot is shared by cells through its reference count: the first holder has the
// object made, and later ones only raise the count. Creation, teardown and requests work in
// portions and keep their place in the iterator, so the caller repeats a call until it reports the
// end.
constexpr f32 kInsideSlack = 0.1f;

// A list of the record: offset, element count and size.
struct Span {
  u32 offset, count, elementSize;
};

bool SpanInside(const Span& s, u32 start, u32 size) {
  // An empty list passes whatever its offset says; SetList then stores null, so that offset is
  // never followed.
  if (s.count == 0) return true;
  // Alignment is that of the element, at most 4: the 16-byte planes need 4, the 2-byte indices
  // need 2.
  if (s.offset < start || s.offset % (s.elementSize < 4 ? s.elementSize : 4) != 0) return false;
  // Widened to 64 bits, so a large count cannot wrap round to a small size.
  return RangeInside(size, s.offset, (u64)s.count * s.elementSize);
}

template <class T>
void SetList(Ptr32<T>& field, u8* base, const Span& s) {
  field = s.count ? reinterpret_cast<T*>(base + s.offset) : nullptr;
}

}  // namespace

// Takes a writable, 4-byte aligned block still in big-endian order, and returns the same memory as
// the record or null. A second call on a converted block would swap it back, so it runs once per
// block.
CityGridCell* CityGridCell_Load(void* data, u32 size) {
  u8* p = static_cast<u8*>(data);
  if (!p || size < sizeof(CityGridCell) || reinterpret_cast<uintptr_t>(p) % 4 != 0) return nullptr;
  HostBEReader r(p, size, "CityGridCell_Load");
  u32 numPlanes = r.U8(), numNeighbours = r.U8(), numPhysNeighbours = r.U8(), numViews = r.U8();
  // The view offsets, four bytes each, follow the fixed part, so 4 views add 16 bytes to the
  // header.
  u32 headerEnd = (u32)sizeof(CityGridCell) + 4 * numViews;
  if (numViews > CELL_MAX_VIEWS || headerEnd > size || numPhysNeighbours > numNeighbours) return nullptr;
  Span planes{r.U32(), numPlanes, 16};
  Span neighbours{r.U32(), numNeighbours, 4};
  Span load[CELL_NUM_LISTS], freeList[CELL_NUM_LISTS];
  u16 loadCount[CELL_NUM_LISTS][2], freeCount[CELL_NUM_LISTS];
  for (Span& s : load) s.offset = r.U32();
  for (int i = 0; i < CELL_NUM_LISTS; i++) {
    loadCount[i][0] = r.U16();
    loadCount[i][1] = r.U16();
    // A load list has two parts: entries below the first count are requested by the diff load,
    // those from there up to the second by the full load. The first count can therefore not exceed
    // the second.
    if (loadCount[i][0] > loadCount[i][1]) return nullptr;
    load[i].count = loadCount[i][1];
    load[i].elementSize = 4;
  }
  for (Span& s : freeList) s.offset = r.U32();
  r.Skip(6);  // the create and destroy rates, two unused bytes, the flags and one more stay as baked
  for (int i = 0; i < CELL_NUM_LISTS; i++) {
    freeCount[i] = r.U16();
    freeList[i].count = freeCount[i];
    freeList[i].elementSize = 4;
  }
  u16 numExtra = r.U16();
  Span extra{r.U32(), numExtra, 2};
  // Every list lies past the header, so converting lists never changes a
  // count checked here.
  bool ok = SpanInside(planes, headerEnd, size) && SpanInside(neighbours, headerEnd, size) &&
            SpanInside(extra, headerEnd, size);
  for (int i = 0; i < CELL_NUM_LISTS; i++) {
    ok = ok && SpanInside(load[i], headerEnd, size) && SpanInside(freeList[i], headerEnd, size);
  }
  u32 viewOffset[CELL_MAX_VIEWS], viewCount[CELL_MAX_VIEWS];
  // All offsets are read before the loop below, whose seeks move the reader away from the table.
  for (u32 v = 0; v < numViews; v++) viewOffset[v] = r.U32();
  for (u32 v = 0; ok && v < numViews; v++) {
    // Checks the count itself before it is read; only then can the length of the whole view be
    // checked.
    ok = SpanInside({viewOffset[v], 1, 2}, headerEnd, size);
    if (ok) r.Seek(viewOffset[v]);
    // One more than the stored count, since the count is part of the list: a count of 5 makes 6
    // half-words, or 12 bytes.
    viewCount[v] = ok ? 1u + r.U16() : 0;
    ok = ok && SpanInside({viewOffset[v], viewCount[v], 2}, headerEnd, size);
  }
  if (!ok) return nullptr;

  // A plane is four 32-bit values, so the run is four times the plane count.
  SwapBE32Run(p + planes.offset, 4 * planes.count);
  SwapBE32Run(p + neighbours.offset, neighbours.count);
  for (int i = 0; i < CELL_NUM_LISTS; i++) {
    SwapBE32Run(p + load[i].offset, load[i].count);
    SwapBE32Run(p + freeList[i].offset, freeList[i].count);
  }
  SwapBE16Run(p + extra.offset, extra.count);
  for (u32 v = 0; v < numViews; v++) {
    bool seen = false;  // two views may share a list: converted once
    for (u32 w = 0; w < v; w++) seen |= viewOffset[w] == viewOffset[v];
    if (!seen) SwapBE16Run(p + viewOffset[v], viewCount[v]);
  }
  // Lists may overlap one another: a view's count is checked again now that
  // everything is converted.
  for (u32 v = 0; v < numViews; v++) {
    u16 n;
    memcpy(&n, p + viewOffset[v], 2);
    if (!SpanInside({viewOffset[v], 1u + n, 2}, headerEnd, size)) return nullptr;
  }

  CityGridCell* cell = reinterpret_cast<CityGridCell*>(p);
  SetList(cell->planes, p, planes);
  SetList(cell->neighbours, p, neighbours);
  for (int i = 0; i < CELL_NUM_LISTS; i++) {
    SetList(cell->load[i], p, load[i]);
    SetList(cell->free[i], p, freeList[i]);
    // The counts come from the checked copies, because the ones in the header are still
    // big-endian.
    cell->loadCount[i][0] = loadCount[i][0];
    cell->loadCount[i][1] = loadCount[i][1];
    cell->freeCount[i] = freeCount[i];
  }
  cell->numExtra = numExtra;
  SetList(cell->extra, p, extra);
  u32* views = reinterpret_cast<u32*>(p + sizeof(CityGridCell));
  // Views stay offsets from the record's start, now in host order; CityGridCell_View adds the base
  // on each use.
  for (u32 v = 0; v < numViews; v++) views[v] = viewOffset[v];
  return cell;
}

// Element 0 of the result is the number of indices and the indices follow. The view must be below
// numViews, as nothing is checked here.
const u16* CityGridCell_View(const CityGridCell* cell, u32 v) {
  const u8* base = reinterpret_cast<const u8*>(cell);
  u32 offset;
  memcpy(&offset, base + sizeof(CityGridCell) + 4 * v, 4);
  return reinterpret_cast<const u16*>(base + offset);
}

bool CityGridCell_Contains(const CityGridCell* cell, const V_t* p) {
  for (u32 i = 0; i < cell->numPlanes; i++) {
    const f32* pl = cell->planes.get() + 4 * i;
    // A point is outside when it lies more than the slack on the positive side of a plane. For the
    // plane 1, 0, 0, 10, x = 10.05 is still inside and x = 10.2 is not. Without planes every point
    // is inside.
    if (p->x * pl[0] + p->y * pl[1] + p->z * pl[2] - pl[3] > kInsideSlack) return false;
  }
  return true;
}

// ---- CityCellRef ------------------------------------------------------------------------

void CityCellRef_Init(CityCellRef* ref, u32 id, int physical) { *ref = {id, (u8)(physical ? 1 : 0), {0, 0, 0}}; }
u32 CityCellRef_GetCellID(const CityCellRef* ref) { return ref->id; }
int CityCellRef_IsPhysical(const CityCellRef* ref) { return ref->physical; }
// Returns 1 for equal ids, unlike a three-way compare.
int CityCellRef_Cmp(const CityCellRef* a, const CityCellRef* b) { return a->id == b->id; }

// ---- Object slots -------------------------------------------------------------------------

namespace {

// The slot's object from its instance unit; the unit is given back when no
// object is made.
void MakeObject(CityGridInstance* slot) {
  if (RomInstanceStr* unit = RomInstanceStr::HostOwnCreate(slot->id, 0, 0)) {
    slot->container = FactoryMgr::CreateObj(unit, slot, 2);
    if (!slot->container) unit->Delete(0);
  }
}

}  // namespace

int CityGridInstance_CreateInstanceA(CityGridInstance* slot) {
  // A full count stays where it is, since one more would wrap a 16-bit count to 0 and make a held
  // slot look free.
  if (slot->refs == 0xFFFF) return 0;
  // Returns 1 only to the first holder, whether or not an object came out of it; a slot left
  // without one is picked up by MakeMissingObjects.
  if (++slot->refs != 1) return 0;
  // Releasing a slot keeps its object, so a slot counted in again may still have one.
  if (!slot->container) MakeObject(slot);
  return 1;
}

void CityGridInstance_ReleaseInstanceA(CityGridInstance* slot) {
  // Only the count drops. The object stays until CityGridInstance_DestroyInstanceA takes it away.
  if (slot->refs > 0) slot->refs--;
}

void CityGridInstance_DestroyInstanceA(CityGridInstance* slot, HashFixed* dynamic) {
  // Done before the container test, so a slot without an object leaves the table as well.
  if (dynamic) HashFixed_Remove(dynamic, slot->id);
  ComponentContainer* c = slot->container;
  if (!c) return;
  c->UnlockByCityMgrNoDelete();
  slot->container = nullptr;
  if (StreamDataEntry* unit = StreamMgr::FindEntry(slot->id, RomInstanceStr::kType)) unit->Delete(0);
}

// ---- Iterators ------------------------------------------------------------------------------

namespace {

// Both arrays have space for the whole list of the record. A slot moves from pending to active
// when it is counted in, so neither can overflow.
struct SlotList {
  int numPending;
  CityGridInstance** pending;
  int numActive;
  CityGridInstance** active;
  int room;
};

}  // namespace

struct CityGridCellIterator {
  GridDefinition* grid;
  CellStr* cell;
  u32 numViews;
  SlotList views[CELL_MAX_VIEWS];
  u16 requestsDone;
  u16 freeDiffDone;
  SlotList extra;
  u32 cursor[CELL_NUM_LISTS];
};

namespace {

// Stream types of the load lists, in list order.
constexpr u32 kListType[CELL_NUM_LISTS] = {4, 0, 6, 1, 2, 3};
// The order in which the lists are requested: cells, ROM instances,
// shapes, textures, mesh data, meshes.
constexpr int kRequestOrder[CELL_NUM_LISTS] = {0, 1, 2, 5, 4, 3};

// Takes the city hold on a unit of a list (the city's own records name it).
void RequestUnit(int list, u32 id) {
  // The final 1 in these calls pairs with the Delete(1) in the FreeDiffData and FreeAllData
  // functions. The case numbers are list indices of the record, not stream types.
  switch (list) {
    case 0: CellStr::Create(id, 0, 1); break;
    case 1: RomInstanceStr::HostOwnCreate(id, 1, 1); break;
    case 2: IcsStr::Create(id, 1, 1); break;
    case 3: StreamUnit_Create<Mesh3dStr>(id, 1, 1, false, false); break;
    case 4: Mesh3dDataStr::Create(id, 1, 1); break;
    default: TexRomStr::HostOwnCreate(id, 1, 1); break;
  }
}

// The slot list of view v (CELL_MAX_VIEWS: the extra objects).
SlotList* ListOf(CityGridCellIterator* it, u32 v) { return v < CELL_MAX_VIEWS ? &it->views[v] : &it->extra; }

// The record's slot indices of view v (or the extra objects): count and
// element i through the accessor.
u32 SourceCount(const CityGridCell* rec, u32 v) {
  if (v == CELL_MAX_VIEWS) return rec->numExtra;
  return CityGridCell_View(rec, v)[0];
}

u16 SourceIndex(const CityGridCell* rec, u32 v, u32 i) {
  if (v == CELL_MAX_VIEWS) return rec->extra.get()[i];
  // Skips the count at the front of a view; the extra list has its count in the header instead.
  return CityGridCell_View(rec, v)[1 + i];
}

// Every valid slot of the record's list pending again.
void RebuildPending(CityGridCellIterator* it, u32 v) {
  SlotList* l = ListOf(it, v);
  l->numPending = 0;
  CityGridCell* rec = CityGridCellIterator_Cell(it);
  if (!rec) return;
  u32 n = SourceCount(rec, v);
  for (u32 i = 0; i < n && l->numPending < l->room; i++) {
    // Indices without a slot in the grid are left out, so the list can be shorter than its room.
    if (CityGridInstance* s = GridDefinition_Slot(it->grid, SourceIndex(rec, v, i))) l->pending[l->numPending++] = s;
  }
}

bool AllocList(SlotList* l, u32 room) {
  *l = {};
  if (room == 0) return true;
  l->pending = static_cast<CityGridInstance**>(_Mem_Alloc(room * sizeof(void*)));
  l->active = static_cast<CityGridInstance**>(_Mem_Alloc(room * sizeof(void*)));
  l->room = (int)room;
  // On failure one array may exist. Both pointers are already in the list, so deleting the
  // iterator finds it.
  return l->pending && l->active;
}

void FreeList(SlotList* l) {
  Mem_Free(l->pending);
  Mem_Free(l->active);
  *l = {};
}

// Pending slots already counted by another cell are counted in here too.
void AdoptCounted(SlotList* l) {
  int kept = 0;
  for (int i = 0; i < l->numPending; i++) {
    CityGridInstance* s = l->pending[i];
    // A slot with holders costs no budget: raising a count that is not 0 never makes an object.
    // With counts 0, 2, 0, the middle slot becomes active with count 3 and the other two stay
    // pending, closed up in place.
    if (s->refs > 0 && l->numActive < l->room) {
      CityGridInstance_CreateInstanceA(s);
      l->active[l->numActive++] = s;
    } else {
      l->pending[kept++] = s;
    }
  }
  l->numPending = kept;
}

int CreateList(CityGridCellIterator* it, u32 v, int maxNew) {
  if (!it->cell) return 0;
  // Reported as unfinished, so the caller's cursors stay on this list until the block ends.
  if (StreamMgr::IsBlockCellRequests()) return -1;
  SlotList* l = ListOf(it, v);
  int started = 0;
  // Works from the end of the list. With counts 0, 3, 0, 0 and a limit of 2, the last two slots
  // are started, the shared one is taken for free and the first remains, so the result is -1.
  while (l->numPending > 0) {
    CityGridInstance* s = l->pending[l->numPending - 1];
    if (s->refs == 0) {
      if (started >= maxNew) break;
      started++;
    }
    CityGridInstance_CreateInstanceA(s);
    l->numPending--;
    l->active[l->numActive++] = s;
  }
  return l->numPending > 0 ? -1 : started;
}

int DestroyList(CityGridCellIterator* it, u32 v, int budget) {
  SlotList* l = ListOf(it, v);
  while (l->numActive > 0) {
    CityGridInstance* s = l->active[l->numActive - 1];
    // Only the last holder pays. Slots that other cells still count are let go even with an empty
    // budget.
    if (s->refs == 1) {
      if (budget <= 0) return -1;
      budget--;
    }
    CityGridInstance_ReleaseInstanceA(s);
    l->numActive--;
  }
  // Released slots are in neither array until this point. The pending list is rebuilt once all are
  // gone, which makes the cell ready to be created again.
  RebuildPending(it, v);
  return budget;
}

}  // namespace

CityGridCellIterator* CityGridCellIterator_New(GridDefinition* grid, CellStr* cell) {
  CityGridCellIterator* it = static_cast<CityGridCellIterator*>(_Mem_Alloc(sizeof(CityGridCellIterator)));
  if (!it) return nullptr;
  CityGridCellIterator_Init(it);
  it->grid = grid;
  it->cell = cell;
  CityGridCell* rec = CityGridCellIterator_Cell(it);
  // A unit without a record gives an iterator with no lists, and creating or destroying it does
  // nothing.
  if (!rec) return it;
  it->numViews = rec->numViews;
  for (u32 v = 0; v <= CELL_MAX_VIEWS; v++) {
    // Skips the views the cell lacks, but not the index one past the views, which stands for the
    // extra objects.
    if (v < CELL_MAX_VIEWS && v >= it->numViews) continue;
    SlotList* l = ListOf(it, v);
    if (!AllocList(l, SourceCount(rec, v))) {
      CityGridCellIterator_Delete(it);
      return nullptr;
    }
    RebuildPending(it, v);
    // Taking shared slots at once keeps their count above 0 when the other cell lets go of them.
    if (cell->physical) AdoptCounted(l);
  }
  return it;
}

void CityGridCellIterator_Init(CityGridCellIterator* it) { memset(it, 0, sizeof *it); }

int CityGridCellIterator_MakeMissingObjects(CityGridCellIterator* it, int* budget) {
  int missing = 0;
  for (u32 v = 0; v <= CELL_MAX_VIEWS; v++) {
    if (v < CELL_MAX_VIEWS && v >= it->numViews) continue;
    const SlotList* l = ListOf(it, v);
    for (int i = 0; i < l->numActive; i++) {
      CityGridInstance* s = l->active[i];
      if (s->refs == 0 || s->container) continue;
      // With the budget spent the unit is no longer looked up, but the slot is still counted as
      // missing. The lookup only finds existing units and requests none.
      auto* unit = *budget > 0 ? static_cast<RomInstanceStr*>(StreamMgr::FindEntry(s->id, RomInstanceStr::kType))
                               : nullptr;
      if (unit && unit->TestFlags(SDE_ARRIVED)) {
        (*budget)--;
        MakeObject(s);
      }
      if (!s->container) missing++;
    }
  }
  return missing;
}

// Frees memory only and leaves slot counts alone, so CellIteratorList runs DestroyCell on a cell
// before it comes here.
void CityGridCellIterator_Delete(CityGridCellIterator* it) {
  if (!it) return;
  for (SlotList& l : it->views) FreeList(&l);
  FreeList(&it->extra);
  Mem_Free(it);
}

void CityGridCellIterator_PrepareToLoad(CityGridCellIterator* it) {
  it->requestsDone = 0;
  it->freeDiffDone = 0;
  memset(it->cursor, 0, sizeof it->cursor);
}

void CityGridCellIterator_SetPhysical(CityGridCellIterator* it, GridDefinition*, CellStr*) {
  for (u32 v = 0; v < it->numViews; v++) AdoptCounted(&it->views[v]);
  AdoptCounted(&it->extra);
}

int CityGridCellIterator_CreateView(CityGridCellIterator* it, u32 view, int maxNew) {
  // The view order is shared by all cells and may name a view this one lacks; that counts as
  // finished with nothing started.
  if (view >= it->numViews) return 0;
  return CreateList(it, view, maxNew);
}

int CityGridCellIterator_CreateExtraObjects(CityGridCellIterator* it, int maxNew) {
  return CreateList(it, CELL_MAX_VIEWS, maxNew);
}

int CityGridCellIterator_DestroyView(CityGridCellIterator* it, u32 view, int budget) {
  if (view >= it->numViews) return budget;
  return DestroyList(it, view, budget);
}

int CityGridCellIterator_DestroyExtraObjects(CityGridCellIterator* it, int budget) {
  return DestroyList(it, CELL_MAX_VIEWS, budget);
}

int CityGridCellIterator_DestroyCell(CityGridCellIterator* it, int budget) {
  for (u32 v = 0; v < it->numViews; v++) {
    // One budget runs through all views and then the extras. After a -1 the next call passes
    // quickly over the views already emptied.
    budget = DestroyList(it, v, budget);
    if (budget < 0) return -1;
  }
  return DestroyList(it, CELL_MAX_VIEWS, budget);
}

namespace {

// Requests the list entries from each cursor up to the diff count (all
// false) or the all count. False when the read queue refused more.
bool RequestLists(CityGridCellIterator* it, bool all) {
  CityGridCell* rec = CityGridCellIterator_Cell(it);
  if (!rec) return true;
  for (int list : kRequestOrder) {
    u32 end = rec->loadCount[list][all ? 1 : 0];
    const u32* ids = rec->load[list].get();
    // The cursor is held by reference, so when the read queue refuses, it stays on the entry not
    // yet requested and the next call resumes there.
    for (u32& c = it->cursor[list]; c < end; c++) {
      if (!StreamMgr::IsAddCityRequest()) return false;
      RequestUnit(list, ids[c]);
    }
  }
  return true;
}

}  // namespace

void CityGridCellIterator_LoadDiffData(CityGridCellIterator* it) {
  if (RequestLists(it, false)) it->requestsDone = 1;
}

void CityGridCellIterator_LoadAllData(CityGridCellIterator* it) {
  CityGridCell* rec = CityGridCellIterator_Cell(it);
  if (!rec) {
    it->requestsDone = 1;
    return;
  }
  // A first cursor of 0 is taken as not started. Starting at the diff count passes over the diff
  // part: counts of 3 and 10 request entries 3 to 9.
  if (it->cursor[0] == 0) {
    for (int i = 0; i < CELL_NUM_LISTS; i++) it->cursor[i] = rec->loadCount[i][0];
  }
  if (RequestLists(it, true)) it->requestsDone = 1;
}

int CityGridCellIterator_FreeDiffData(CityGridCellIterator* it) {
  int delayed = 0;
  CityGridCell* rec = CityGridCellIterator_Cell(it);
  for (int list = 0; rec && list < CELL_NUM_LISTS; list++) {
    const u32* ids = rec->free[list].get();
    for (u32 i = 0; i < rec->freeCount[list]; i++) {
      // A unit may already be gone, hence the lookup. The results of Delete add up to the delayed
      // frees that make WorkRequests wait a frame.
      if (StreamDataEntry* u = StreamMgr::FindEntry(ids[i], kListType[list])) delayed += u->Delete(1);
    }
  }
  it->freeDiffDone = 1;
  return delayed;
}

void CityGridCellIterator_FreeAllData(CityGridCellIterator* it) {
  CityGridCell* rec = CityGridCellIterator_Cell(it);
  // Lists are freed only if the first one has entries beyond its diff part. The loop then starts
  // at 0 and so covers the diff entries too.
  if (rec && rec->loadCount[0][1] > rec->loadCount[0][0]) {
    for (int list = 0; list < CELL_NUM_LISTS; list++) {
      const u32* ids = rec->load[list].get();
      for (u32 i = 0; i < rec->loadCount[list][1]; i++) {
        if (StreamDataEntry* u = StreamMgr::FindEntry(ids[i], kListType[list])) u->Delete(1);
      }
    }
  }
  StreamMgr::DeletePrestreamedData(0);
  it->requestsDone = 0;
  it->freeDiffDone = 0;
}

u32 CityGridCellIterator_CellID(const CityGridCellIterator* it) { return it->cell ? it->cell->Name() : 0; }
CityGridCell* CityGridCellIterator_Cell(const CityGridCellIterator* it) {
  // Null without a unit and also while the unit has no record yet, so callers test the result
  // before using it.
  return it->cell ? it->cell->CityGridCell() : nullptr;
}
CellStr* CityGridCellIterator_CellStr(const CityGridCellIterator* it) { return it->cell; }
int CityGridCellIterator_isPhysical(const CityGridCellIterator* it) { return it->cell ? it->cell->physical : 0; }
int CityGridCellIterator_ViewPending(const CityGridCellIterator* it, u32 view) {
  return it->cell && view < it->numViews ? it->views[view].numPending : 0;
}
int CityGridCellIterator_IsDiffLoadData(const CityGridCellIterator* it) {
  CityGridCell* rec = CityGridCellIterator_Cell(it);
  return rec && !(rec->flags & CELL_FLAG_NO_DIFF);
}
int CityGridCellIterator_IsRequestsDone(const CityGridCellIterator* it) { return it->requestsDone; }
int CityGridCellIterator_IsFreeDiffData(const CityGridCellIterator* it) { return it->freeDiffDone; }
