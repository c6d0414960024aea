// Stream units: references, the city hold, suspension, deletion and resolve
// callbacks (see core/streamdataentry.h).

#include "core/streamdataentry.h"

#include "core/hostnames.h"
#include "core/inplay.h"
#include "core/iopstreamer.h"
#include "core/mempool.h"
#include "host/os.h"

namespace {

// The stream unit types by number (streamunittypes.h), listed in the in-play
// report from the start.
[[maybe_unused]] const bool kStreamTypesListed = [] {
  static const char* const kNames[] = {"RomInstanceStr", "Mesh3dStr", "Mesh3dDataStr", "TexRomStr",
                                       "CellStr",        "AiMapStr",  "IcsStr",        "SkelAnimStr"};
  for (u32 t = 0; t < sizeof kNames / sizeof kNames[0]; t++) InPlay_Register(INPLAY_STREAMUNIT, t, kNames[t]);
  return true;
}();

}  // namespace

// Counts pool pages, not object sizes: StreamUnit_Create adds the type's UnitPageSize and Free
// takes the same amount off.
u32 StreamDataEntry::mgMemAllocated = 0;

namespace {

MemPool* gCallbackPool = nullptr;
u32 gArrivals = 0;  // units resolved on arrival, for StreamDataEntry_HostArrivals

constexpr u32 kDead = 0xDEADBEEFu;
constexpr u8 kDeadMark = 222;

}  // namespace

bool StreamDataEntry::CreateCBMemPool() {
  if (gCallbackPool) return true;
  void* p = _Mem_Alloc(sizeof(MemPool));
  if (!p) return false;
  gCallbackPool = new (p) MemPool(SDE_CALLBACK_NODES, (int)sizeof(StreamResolveNode));
  if (gCallbackPool->GetCount() != SDE_CALLBACK_NODES) {
    DestroyCBMemPool();
    return false;
  }
  return true;
}

void StreamDataEntry::DestroyCBMemPool() {
  if (!gCallbackPool) return;
  gCallbackPool->~MemPool();
  Mem_Free(gCallbackPool);
  gCallbackPool = nullptr;
}

// A city-held unit starts with no game reference. SDE_CITY is set in the initialiser because
// StreamEntry reads it to choose where the data memory comes from.
StreamDataEntry::StreamDataEntry(u32 unitId, u32 unitType, int cityHeld, u32 unitPriority)
    : refs(cityHeld ? 0 : 1), flags(cityHeld ? SDE_CITY : 0), type((u8)unitType), id(unitId), position(0), size(0),
      data(nullptr), file(nullptr), callbacks(nullptr), priority(unitPriority) {
  StreamMgr::StreamEntry(this);
  // Non-resident data at this point means a read was accepted: Locate leaves data null when it
  // fails, and resident data need no read.
  if (data && !TestFlags(SDE_RESIDENT)) flags |= SDE_QUEUED;
}

StreamDataEntry::~StreamDataEntry() {
  while (callbacks) {
    StreamResolveNode* n = callbacks;
    callbacks = n->next;
    if (gCallbackPool) gCallbackPool->DeletePage(n);
  }
  StreamMgr::RemoveUnit(this);
  StreamMgr::ForgetFlushed(this);
  if (data && !TestFlags(SDE_RESIDENT)) {
    StreamMgr::DeleteData(0, 1, this);
    // The size is rounded up as Locate rounded it when allocating, so 200 bytes go back as 256.
    if (StreamMgrMemory* mem = StreamMgr::GetMemory()) mem->FreeData(data, (size + 127) / 128 * 128);
  }
  id = position = size = kDead;
  data = reinterpret_cast<void*>((uintptr_t)kDead);
  refs = kDeadMark;
  flags = kDeadMark;
}

void StreamDataEntry::Free(StreamDataEntry* unit) {
  // The type is read first, since the unit must not be touched once its destructor has run.
  u32 t = unit->type;
  unit->~StreamDataEntry();
  if (StreamMgrMemory* mem = StreamMgr::GetMemory()) {
    u32 page = mem->UnitPageSize(t);
    mgMemAllocated = page < mgMemAllocated ? mgMemAllocated - page : 0;
    mem->FreeUnit(t, unit);
  }
}

// The two kinds of hold end apart, and the unit is let go when the last of them ends. With refs 2
// and the city flag set, two calls with 0 suspend the unit and a later call with 1 passes it to
// Destroy.
int StreamDataEntry::Delete(int releaseCityHold) {
  if (releaseCityHold) {
    if (!TestFlags(SDE_CITY)) return 0;
    flags &= (u8)~SDE_CITY;
    StreamMgr::DeleteData(1, 0, this);
    return refs == 0 ? Destroy() : 0;
  }
  if (refs == 0) return 0;  // nothing held by game code
  if (--refs > 0) return 0;
  if (TestFlags(SDE_CITY)) {
    flags |= SDE_SUSPENDED;
    OnSuspend();
    return 0;
  }
  if (TestFlags(SDE_RESIDENT)) {
    Free(this);
    return 0;
  }
  return Destroy();
}

int StreamDataEntry::Destroy() {
  bool wait;
  // A queued read that RemoveRequest can't take back will still write into data, so the unit has
  // to outlive it; StreamMgr::FlushDelayedDelete frees it after the landing.
  if (TestFlags(SDE_QUEUED)) {
    IopStreamer* q = StreamMgr::GetStreamer();
    wait = !(q && q->RemoveRequest(StreamDataEntry_StreamCB, this));
  } else {
    // A read-back after an unlock writes into the data until it lands.
    bool reloadTaken = StreamMgr::IsReloading(this) && !StreamMgr::WithdrawReload(this);
    // Drawn types may still be drawn this frame; a unit never found never was.
    bool drawn = (type == 1 || type == 2 || type == 3) && !TestFlags(SDE_NOT_FOUND);
    wait = reloadTaken || drawn;
  }
  if (!wait) {
    Free(this);
    return 0;
  }
  StreamMgr::DelayDelete(this);
  return 1;
}

int StreamDataEntry::Resume() {
  flags &= (u8)~SDE_SUSPENDED;
  refs++;
  // A unit whose data came in while only the city held it was left unresolved by ResolveEntry, so
  // its first resolve happens here.
  if (TestFlags(SDE_RESOLVED)) {
    OnResume();
  } else {
    Resolve(0);
  }
  return refs;
}

void StreamDataEntry::ResolveEntry() {
  gArrivals++;
  if (TestFlags(SDE_CITY) && refs == 0) {
    flags |= SDE_SUSPENDED;
    return;
  }
  InPlay_Count(INPLAY_STREAMUNIT, type);
  Resolve(0);
}

void StreamDataEntry::OnObjectReadyToUse() {
  // Each node is unlinked and given back before fn runs, so fn may itself add or delete callbacks
  // on this unit.
  while (callbacks) {
    StreamResolveNode* n = callbacks;
    callbacks = n->next;
    StreamResolveFn fn = n->fn;
    void* user = n->user;
    gCallbackPool->DeletePage(n);
    fn(this, user);
  }
}

int StreamDataEntry::AddResolveCallback(StreamResolveFn fn, void* user, void* key) {
  if (TestFlags(SDE_RESOLVED)) {
    fn(this, user);
    return 0;
  }
  StreamResolveNode* n = gCallbackPool ? static_cast<StreamResolveNode*>(gCallbackPool->AllocDataPage()) : nullptr;
  if (!n) return 0;
  *n = {fn, user, key, callbacks};
  // New nodes go to the head, so callbacks run newest first: registering A then B runs B, then A.
  callbacks = n;
  return 1;
}

int StreamDataEntry::DeleteResolveCallback(void* key) {
  // link points at the pointer that leads to the node, so the head needs no special case. Just the
  // newest node with this key goes; older ones with the same key stay.
  for (StreamResolveNode** link = &callbacks; *link; link = &(*link)->next) {
    if ((*link)->key == key) {
      StreamResolveNode* n = *link;
      *link = n->next;
      gCallbackPool->DeletePage(n);
      return 1;
    }
  }
  return 0;
}

void StreamDataEntry_StreamCB(void* user) {
  StreamDataEntry* unit = static_cast<StreamDataEntry*>(user);
  // The flags change before ResolveEntry, so that a Destroy from within the resolve doesn't look
  // for a request that is gone.
  unit->flags = (u8)((unit->flags & ~SDE_QUEUED) | SDE_ARRIVED);
  unit->ResolveEntry();
}

u32 StreamDataEntry_HostArrivals() { return gArrivals; }

void StreamDataEntry_ReloadedCB(void* user) {
  StreamDataEntry* unit = static_cast<StreamDataEntry*>(user);
  // The unit leaves the reload list first, so IsReloading is false for it by the time Resolve(1)
  // runs.
  StreamMgr::ReloadDone(unit);
  InPlay_Count(INPLAY_STREAMUNIT, unit->type);
  unit->Resolve(1);
}

namespace {
// The kinds of the unit types whose ids are names from data.
const char* const kKinds[8] = {"marker", "mesh", nullptr, "texture", nullptr, nullptr, nullptr, "animation"};
}  // namespace

void StreamUnit_HostLookedUp(u32 type, u32 id) {
  if (id != 0 && type < 8 && kKinds[type]) HostNames_LookedUp(kKinds[type], id);
}

void StreamUnit_HostLack(u32 type, u32 id) {
  if (id != 0 && type < 8 && kKinds[type]) HostNames_ReportLack(kKinds[type], id);
}
