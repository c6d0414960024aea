// MapCellMgr: the cells around the player, the map request queue and the
// script class "aimap" (see ai/mapcellmgr.h).

#include "ai/mapcellmgr.h"

#include <new>

#include "ai/mapcell.h"
#include "ai/mrapath.h"
#include "core/byteorder.h"
#include "core/mempool.h"
#include "core/streamunittypes.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

// Keeps a small set of streamed map cells around a listener position and steps the map requests
// queued against them. Each frame UpdateAround stores the position, converts newly arrived blobs,
// steps the requests, then picks the current cell; when that changes, units it does not name as
// neighbours are released and missing ones created. The static functions share one manager through
// this pointer and answer nothing found while it is null. Slots and requests sit in packed arrays
// where a removal moves the last entry into the gap, so indices do not stay fixed.
MapCellMgr* MapCellMgr::spMapCellMgr = nullptr;
VM::VMObject* MapCellMgr_pClassTable = nullptr;

// The pool of map requests: one page per request, made with the manager.
MemPool sMemPoolRequest;

namespace {

constexpr u32 kHaloDescs[3] = {0xF2F2E832, 0xDF007B55, 0xD4F41068};
constexpr size_t kRequestPage = sizeof(MRAPath);

// The usable blob of a slot's unit, or null.
MapCellData* Blob(const AiMapStr* unit) {
  // SDE_RESOLVED says the conversion was tried and SDE_RELOCATED that it succeeded. A refused blob
  // has only the first, so it reads as null here.
  if (!unit || !unit->TestFlags(SDE_RESOLVED) || !unit->TestFlags(SDE_RELOCATED)) return nullptr;
  return static_cast<MapCellData*>(unit->Data());
}

bool Holds(const MapCellData* cell, const V_t* p) { return AABB_x_Point(&cell->box, p) != 0; }

}  // namespace

// ---- Requests ------------------------------------------------------------------------------

MapReqBase::~MapReqBase() { MapCellMgr::RemoveMapRequest(this); }

int MapReqBase::GetResult() {
  // A successful result can be taken once: reading it clears DONE, so a second call gives 0. A
  // failed request also gives 0 but keeps its flags.
  if (!(mFlags & DONE) || (mFlags & FAILED)) return 0;
  mFlags &= (u8) ~(DONE | FAILED);
  return 1;
}

void* MapCellMgr_AllocRequest(size_t size) {
  // The pool is set up in Create, so there are no pages without a manager.
  if (!MapCellMgr::spMapCellMgr || size > kRequestPage) return nullptr;
  return sMemPoolRequest.AllocDataPage();
}

int MapCellMgr_OwnsRequest(const void* page) {
  const u8* p = static_cast<const u8*>(page);
  const u8* lo = sMemPoolRequest.GetData();
  // A range test only: it accepts an address inside a page and does not tell whether the page is
  // in use.
  return p && lo && p >= lo && p < lo + (size_t)sMemPoolRequest.GetCount() * kRequestPage;
}

void MapCellMgr_FreeRequest(void* page) {
  if (MapCellMgr_OwnsRequest(page)) sMemPoolRequest.DeletePage(static_cast<u8*>(page));
}

// ---- Life ----------------------------------------------------------------------------------

MapCellMgr::MapCellMgr() {
  for (int g = 0; g < HALO_GROUPS; g++) {
    // Group g owns entries 3g to 3g + 2, so group 1 fills 3, 4 and 5. The words are stored
    // big-endian at byte 28, before Create hands the halos to HaloMgr.
    for (int k = 0; k < 3; k++) WriteBE32(maHalos[3 * g + k].data + 28, kHaloDescs[k]);
  }
}

MapCellMgr::~MapCellMgr() = default;

MapCellMgr* MapCellMgr::Create() {
  if (spMapCellMgr) return spMapCellMgr;
  MapCellMgr* m = new (std::nothrow) MapCellMgr();
  if (!m) return nullptr;
  sMemPoolRequest.Init(MAX_REQUESTS, (int)kRequestPage);
  // A pool that came up short is undone here, before the manager is published or any halo added.
  if (sMemPoolRequest.GetCount() != MAX_REQUESTS) {
    sMemPoolRequest.Destroy();
    delete m;
    return nullptr;
  }
  spMapCellMgr = m;
  for (const RomHalo& h : m->maHalos) HaloMgr::AddHalo(&h, nullptr, nullptr);
  InitZephyrClass();
  return m;
}

void MapCellMgr::Destroy() {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return;
  for (int i = 0; i < m->mNumCells; i++) {
    if (m->mapCells[i]) m->mapCells[i]->Delete(0);
  }
  // Queued requests may live in pool pages, so their marks are cleared before the pool is
  // destroyed.
  for (int i = 0; i < m->mNumRequests; i++) m->mapRequests[i]->mQueued = 0;
  sMemPoolRequest.Destroy();
  // The halos are members of the manager, so they must be removed before it is deleted.
  for (const RomHalo& h : m->maHalos) HaloMgr::RemoveHalo(&h);
  DestroyZephyrClass();
  spMapCellMgr = nullptr;
  delete m;
}

// ---- The frame -----------------------------------------------------------------------------

void MapCellMgr::Update(float) {
  const V_t* p = PlayerMgr::GetPos(0);
  V_t origin{0, 0, 0};
  UpdateAround(p ? p : &origin);
}

void MapCellMgr::UpdateAround(const V_t* listener) {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return;
  // A manager made before the script manager registers "aimap" once it exists.
  if (!MapCellMgr_pClassTable) InitZephyrClass();
  m->mListener = *listener;
  // Converting first lets a blob that arrived this frame serve requests and become the current
  // cell in the same frame. ChooseCell comes last because it may release units.
  m->FixupPass();
  m->RequestPass();
  m->ChooseCell();
}

void MapCellMgr::FixupPass() {
  for (int i = 0; i < mNumCells; i++) {
    AiMapStr* u = mapCells[i];
    if (!u || !u->TestFlags(SDE_ARRIVED) || u->TestFlags(SDE_RESOLVED) || !u->Data()) continue;
    u8 usable = MapCell_Fixup(u->Data(), u->size) ? SDE_RELOCATED : 0;
    // SDE_RESOLVED is set even for a refused blob, so each blob is tried once; converting one
    // twice would swap its bytes back.
    u->flags = (u8)((u->flags & ~SDE_RELOCATED) | SDE_RESOLVED | usable);
  }
}

void MapCellMgr::RequestPass() {
  if (mNumRequests == 0) return;
  // The share is fixed from the count at the start, rounded down; requests dropped during the pass
  // do not enlarge it.
  int budget = FRAME_BUDGET / mNumRequests;
  for (int i = 0; i < mNumRequests;) {
    MapReqBase* r = mapRequests[i];
    if (r->IsDone()) {
      r->mQueued = 0;
      // The last request takes the freed place and i stays put, so the moved one still gets its
      // turn. With three queued and the first done, the third moves to index 0 and index 2 is
      // cleared.
      mapRequests[i] = mapRequests[--mNumRequests];
      mapRequests[mNumRequests] = nullptr;
      continue;
    }
    r->Update(budget);
    i++;
  }
}

void MapCellMgr::ReleaseSlot(int index) {
  if (mapCells[index]) mapCells[index]->Delete(0);
  mNumCells--;
  mapCells[index] = mapCells[mNumCells];
  mapCells[mNumCells] = nullptr;
  // The current cell may have been the one moved: with four cells, current 3 and slot 1 released,
  // it now sits in slot 1. Callers must not release the current slot itself, or mCurrent would
  // name another cell.
  if (mCurrent == mNumCells) mCurrent = index;
}

int MapCellMgr::Find(u32 id) const {
  for (int i = 0; i < mNumCells; i++) {
    // Compares the unit's id without asking for a usable blob, so a cell still streaming counts as
    // held and is not created again.
    if (mapCells[i] && mapCells[i]->id == id) return i;
  }
  return -1;
}

void MapCellMgr::ChooseCell() {
  int index = ValidateMapCell(&mListener);
  // Slots are matched to the neighbour list only when the current cell changes; a neighbour whose
  // creation failed is not retried on later frames with the same cell.
  if (index == mCurrent) return;
  mCurrent = index;
  MapCellData* cur = index >= 0 ? Blob(mapCells[index]) : nullptr;
  if (!cur) return;
  // This points into the current cell's own blob, which stays valid through the loops because that
  // slot is kept.
  const u32* nb = cur->neighbours;
  for (int i = 0; i < mNumCells;) {
    // Compared afresh on each pass, since ReleaseSlot can move the current cell to slot i.
    bool keep = i == mCurrent;
    for (u32 k = 0; !keep && k < cur->numNeighbours; k++) keep = mapCells[i] && mapCells[i]->id == nb[k];
    if (keep) {
      i++;
    } else {
      // i does not advance, because another unit now occupies this slot.
      ReleaseSlot(i);
    }
  }
  // A cell lists at most MAX_CELLS - 1 neighbours that can be held; the rest
  // wait until the current cell changes again.
  for (u32 k = 0; k < cur->numNeighbours && mNumCells < MAX_CELLS; k++) {
    if (Find(nb[k]) >= 0) continue;
    if (AiMapStr* u = AiMapStr::Create(nb[k], 0)) mapCells[mNumCells++] = u;
  }
}

int MapCellMgr::ValidateMapCell(const V_t* pos) {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return -1;
  // With no current cell, a lone held cell is accepted as soon as it is usable, wherever pos lies.
  // This is how the start cell becomes current.
  if (m->mCurrent < 0) return (m->mNumCells == 1 && Blob(m->mapCells[0])) ? 0 : -1;
  MapCellData* cur = Blob(m->mapCells[m->mCurrent]);
  if (!cur) return -1;
  // The current cell is tested first, so where boxes overlap the choice does not flip between
  // cells.
  if (Holds(cur, pos)) return m->mCurrent;
  for (int i = 0; i < m->mNumCells; i++) {
    if (i == m->mCurrent) continue;
    MapCellData* c = Blob(m->mapCells[i]);
    if (c && Holds(c, pos)) return i;
  }
  // Outside every usable box the current cell is kept, so a listener in a gap does not trigger
  // releases.
  return m->mCurrent;
}

void MapCellMgr::SetStartCellID(unsigned int cellId) {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return;
  // With no current cell and one unit held, ValidateMapCell picks the new cell once it is
  // converted, and ChooseCell then brings in its neighbours.
  m->mCurrent = -1;
  for (int i = 0; i < m->mNumCells; i++) {
    if (m->mapCells[i]) m->mapCells[i]->Delete(0);
    m->mapCells[i] = nullptr;
  }
  m->mNumCells = 0;
  if (AiMapStr* u = AiMapStr::Create(cellId, 0)) m->mapCells[m->mNumCells++] = u;
}

// ---- Requests ------------------------------------------------------------------------------

int MapCellMgr::AddMapRequest(MapReqBase* request) {
  MapCellMgr* m = spMapCellMgr;
  if (!m || !request) return 0;
  // A queued request is not added twice, which is why RemoveMapRequest can stop at its first
  // match.
  if (request->mQueued) return 1;
  if (m->mNumRequests >= MAX_REQUESTS) return 0;
  m->mapRequests[m->mNumRequests++] = request;
  request->mQueued = 1;
  return 1;
}

void MapCellMgr::RemoveMapRequest(MapReqBase* request) {
  MapCellMgr* m = spMapCellMgr;
  // The request destructor comes through here, so a destroyed request leaves no pointer in the
  // queue; one that was not queued changes nothing.
  if (!m || !request) return;
  for (int i = 0; i < m->mNumRequests; i++) {
    if (m->mapRequests[i] != request) continue;
    m->mNumRequests--;
    m->mapRequests[i] = m->mapRequests[m->mNumRequests];
    m->mapRequests[m->mNumRequests] = nullptr;
    request->mQueued = 0;
    return;
  }
}

// ---- Lookups -------------------------------------------------------------------------------

MapCellData* MapCellMgr::GetCell(const V_t* pos) {
  MapCellMgr* m = spMapCellMgr;
  if (!m || !pos) return nullptr;
  for (int i = 0; i < m->mNumCells; i++) {
    MapCellData* c = Blob(m->mapCells[i]);
    // Takes the first match in slot order, with no preference for the current cell, unlike
    // ValidateMapCell.
    if (c && Holds(c, pos)) return c;
  }
  return nullptr;
}

MapCellData* MapCellMgr::GetCell(unsigned int id) {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return nullptr;
  for (int i = 0; i < m->mNumCells; i++) {
    MapCellData* c = Blob(m->mapCells[i]);
    // The mask lets a sector id serve as well: 0x00120005 finds cell 0x00120000.
    if (c && c->id == (id & MAPCELL_ID_MASK)) return c;
  }
  return nullptr;
}

MapAreaData* MapCellMgr::GetCellArea(unsigned int id) {
  MapCellData* c = GetCell(id);
  MapAreaData* a = c ? c->area.get() : nullptr;
  // An area without sectors counts as none.
  return (a && a->numSectors) ? a : nullptr;
}

// ---- Saved portal states -------------------------------------------------------------------

void MapCellMgr::PersistenceUpdate() {
  MapCellMgr* m = spMapCellMgr;
  if (!m) return;
  PersistenceMgr* store = GameState::GetMissionPersistence();
  for (int i = 0; i < m->mNumCells; i++) {
    if (m->mapCells[i] && m->mapCells[i]->TestFlags(SDE_ARRIVED)) MapCell_ApplyPersistence(Blob(m->mapCells[i]), store);
  }
}

void MapCellMgr::SetPortals(int key, int open) {
  if (PersistenceMgr* store = GameState::GetMissionPersistence()) {
    // The state is saved even without a manager or a loaded cell, so a cell that arrives later
    // gets it from MapCell_Fixup. It is big-endian because the fix-up reads it that way.
    if (void* block = store->Save((u32)key, 4)) WriteBE32(block, open ? 1 : 0);
  }
  MapCellMgr* m = spMapCellMgr;
  if (!m) return;
  for (int i = 0; i < m->mNumCells; i++) MapCell_SetKeyedPortals(Blob(m->mapCells[i]), (u32)key, open);
}

void MapCellMgr::ActivatePortal(int key) { SetPortals(key, 1); }
void MapCellMgr::DeactivatePortal(int key) { SetPortals(key, 0); }

// ---- Inspection ----------------------------------------------------------------------------

int MapCellMgr::GetNumCells() { return spMapCellMgr ? spMapCellMgr->mNumCells : 0; }
int MapCellMgr::GetCurrentIndex() { return spMapCellMgr ? spMapCellMgr->mCurrent : -1; }
AiMapStr* MapCellMgr::GetCellUnit(int index) {
  MapCellMgr* m = spMapCellMgr;
  return (m && index >= 0 && index < m->mNumCells) ? m->mapCells[index] : nullptr;
}
int MapCellMgr::GetNumRequests() { return spMapCellMgr ? spMapCellMgr->mNumRequests : 0; }
const V_t* MapCellMgr::GetListenerPos() { return spMapCellMgr ? &spMapCellMgr->mListener : nullptr; }

// ---- Script class "aimap" ------------------------------------------------------------------

namespace {

// The portal key of argument 1: the 32-bit word of a number or a name hash
// (crc32 gives a userdata). False, with a report, for a missing or other value.
bool PortalKeyArg(int nArgs, const char* method, int* key) {
  const VM::VarType* v = ScriptArgs(nArgs, "MapCellMgr::PortalKeyArg").Arg(1);
  if (!VM::IsNumber(v) && !VM::IsUserdata(v)) {
    VM::Error("*** MapCellMgr::%s - Error, the portal key must be a number or a crc32 ***\n", method);
    return false;
  }
  *key = (int)v->value;
  return true;
}

}  // namespace

void MapCellMgr::DActivatePortal(int nArgs, int resultSlot) {
  int key;
  if (PortalKeyArg(nArgs, "DActivatePortal", &key)) ActivatePortal(key);
  // The script gets nil whether or not the key was accepted.
  VM::ReturnNil(resultSlot);
}

void MapCellMgr::DDeactivatePortal(int nArgs, int resultSlot) {
  int key;
  if (PortalKeyArg(nArgs, "DDeactivatePortal", &key)) DeactivatePortal(key);
  VM::ReturnNil(resultSlot);
}

namespace {

const ScriptClassRow kAimapClassRows[] = {
    {"area_activateportal", nullptr, 2, MapCellMgr::DActivatePortal},
    {"area_deactivateportal", nullptr, 2, MapCellMgr::DDeactivatePortal},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kAimapClassRowsListed("aimap", {kAimapClassRows});

}  // namespace

void MapCellMgr::InitZephyrClass() {
  // Does nothing once the class exists or while the script manager is absent; UpdateAround calls
  // again each frame until it succeeds.
  if (MapCellMgr_pClassTable || !DScriptMgr::IsCreated()) return;
  VM::VarType* existing = VM::GetVar(CLASS_GLOBAL);
  // Only a table is reused; a global of another type is replaced by the newly built class below.
  VM::VMObject* t = existing && existing->type == VM::T_TABLE ? VM::ObjectOf(existing) : nullptr;
  if (t) {  // kept from an earlier start
    VM::LockObject(t);
    MapCellMgr_pClassTable = t;
    return;
  }
  if (VM::VMObject* made = ScriptClass_Build(&MapCellMgr_pClassTable, "aimap", kAimapClassRows))
    VM::SetVarTable(CLASS_GLOBAL, made);
}

void MapCellMgr::DestroyZephyrClass() { ScriptClass_Release(&MapCellMgr_pClassTable); }
