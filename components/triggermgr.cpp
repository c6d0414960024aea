// Trigger manager, broad-phase handles and listeners (see triggermgr.h).

#include "components/triggermgr.h"

#include <new>

#include "components/havokphysics.h"
#include "components/triggercomponent.h"
#include "core/bitfield.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "host/os.h"

// Pairs listeners with trigger volumes by keeping a box for each in a private physics world's
// broad phase and turning the overlaps it reports into callbacks. A volume or listener takes a
// handle, writes its box into the handle's slot and enters the broad phase; Dispatch then filters
// the reported pairs and calls the listener. Everything shares the static arrays below, in which
// the first scBroadPhaseObjects slots are the taken ones and slot i of the handle array owns box
// i. TriggerMgr::Create has to succeed before handles or listeners can be had, and boxes rewritten
// later take effect at the next TriggerMgr::Update.
TriggerMgr* TriggerMgr::spTriggerMgr = nullptr;
hkpBroadPhase* TriggerMgr::spBroadPhase = nullptr;
TriggerMgrHkBroadPhaseHandle** TriggerMgr::sapBroadPhaseObjects = nullptr;
hkAabb* TriggerMgr::saAABBs = nullptr;
int TriggerMgr::scBroadPhaseObjects = 0;
TriggerListener* TriggerMgr::sMemPoolListeners = nullptr;
u32 TriggerMgrHkBroadPhaseHandle::sGroupMask = 0;
u32 TriggerMgrHkBroadPhaseHandle::sTripMask = 0;

namespace {

// The index of a name is its bit number: "playercallback" at 15 is 0x8000 and "player" at 30 is
// 0x40000000. Inserting or reordering entries would shift the bits that the mask constants and
// PLAYERCALLBACK_BIT rely on.
const char* TriggerMgr_apzParse[TriggerMgr::NUM_TYPES] = {"person",
                                                          "explosion",
                                                          "heat",
                                                          "fire",
                                                          "vehiclepos",
                                                          "sound_explosion",
                                                          "rumble",
                                                          "interact",
                                                          "attract",
                                                          "hotspot",
                                                          "hotspot_cover",
                                                          "worlddbentrycomponent",
                                                          "grenade",
                                                          "camerashake",
                                                          "shockwave",
                                                          "playercallback",
                                                          "pointofinterest",
                                                          "camerapointofinterest",
                                                          "",
                                                          "",
                                                          "",
                                                          "",
                                                          "",
                                                          "",
                                                          "",
                                                          "",
                                                          "",
                                                          "enemies",
                                                          "neutral",
                                                          "ally",
                                                          "player",
                                                          "data"};

// The cast holds only while mHandle is the first member, so that both objects share one address.
TriggerMgrHkBroadPhaseHandle* HandleOf(hkpBroadPhaseHandle* h) {
  return reinterpret_cast<TriggerMgrHkBroadPhaseHandle*>(h);
}

// Calls enter or exit for every listener-volume pair whose filters meet.
void Dispatch(const hkArray<hkpBroadPhaseHandlePair>& pairs, bool enter) {
  for (const hkpBroadPhaseHandlePair& p : pairs) {
    TriggerMgrHkBroadPhaseHandle* a = HandleOf(p.m_a);
    TriggerMgrHkBroadPhaseHandle* b = HandleOf(p.m_b);
    // Two listeners or two volumes never notify each other, and past this test exactly one side is
    // a listener, if the kinds are the two in the enum.
    if (a->mKind == b->mKind) continue;
    // The broad phase gives no order within a pair, so the sides are swapped until a is the
    // listener; the casts of mpOwner below depend on it.
    if (a->mKind != TriggerMgrHkBroadPhaseHandle::KIND_LISTENER) {
      TriggerMgrHkBroadPhaseHandle* t = a;
      a = b;
      b = t;
    }
    TriggerListener* l = static_cast<TriggerListener*>(a->mpOwner);
    TriggerComponent* v = static_cast<TriggerComponent*>(b->mpOwner);
    u32 bits = v->GetActiveFilter();
    for (int k = 0; k < l->mnFilters; k++) {
      u32 m = l->maFilters[k].active & bits;
      // Both bits must come from the same filter. With the game's masks, a filter of 0x40000001
      // meets a volume of 0x40000001, but against 0x40008000 the shared bits are just 0x40000000,
      // which has no trip bit, so the pair is skipped.
      if (!(m & TriggerMgrHkBroadPhaseHandle::sGroupMask) || !(m & TriggerMgrHkBroadPhaseHandle::sTripMask)) continue;
      if (enter) {
        l->CallEnter(v);
      } else {
        l->CallExit(v);
      }
    }
  }
}

}  // namespace

const char** TriggerMgr_GetParseArrayString() { return TriggerMgr_apzParse; }

// The hashes are computed on the first call and kept in a static array, so the returned pointer
// stays valid for the rest of the program.
const int* TriggerMgr_GetParseArrayCrc32() {
  static int hashes[TriggerMgr::NUM_TYPES];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < TriggerMgr::NUM_TYPES; i++) hashes[i] = (int)Keystone::Crc32(TriggerMgr_apzParse[i]).Value();
    made = true;
  }
  return hashes;
}

// ---- The manager ----------------------------------------------------------------

TriggerMgr* TriggerMgr::Create(u32 groupMask, u32 tripMask, const char** names, const int* hashes) {
  // The arguments of a repeated call are ignored; the masks and tables of the first one stay in
  // force.
  if (spTriggerMgr) return spTriggerMgr;
  // The parentheses zero the members, so mpWorld is null until the world is made and Destroy can
  // test it.
  TriggerMgr* m = new (std::nothrow) TriggerMgr();
  // Zeroed pointers let Destroy delete across the whole array even if the loop below stops part of
  // the way.
  sapBroadPhaseObjects = new (std::nothrow) TriggerMgrHkBroadPhaseHandle*[MAX_HANDLES]();
  saAABBs = new (std::nothrow) hkAabb[MAX_HANDLES];
  sMemPoolListeners = new (std::nothrow) TriggerListener[MAX_LISTENERS]();
  bool ok = m && sapBroadPhaseObjects && saAABBs && sMemPoolListeners;
  // All handle objects are made up front and reused; taking or releasing a handle later just moves
  // pointers between slots.
  for (int i = 0; ok && i < MAX_HANDLES; i++) {
    sapBroadPhaseObjects[i] = new (std::nothrow) TriggerMgrHkBroadPhaseHandle();
    ok = sapBroadPhaseObjects[i] != nullptr;
  }
  if (!ok) {
    spTriggerMgr = m;
    Destroy();
    return nullptr;
  }
  hkpWorldCinfo info;
  info.setBroadPhaseWorldSize(5000.0f);
  m->mpWorld = new hkpWorld(info, HAVOK_SDK_VERSION_NUMBER);
  HavokPhysics::RegisterHavokAgents(m->mpWorld->getCollisionDispatcher());
  m->mpNames = names;
  m->mpHashes = hashes;
  // Borrowed from the world, which owns it; it goes when the world does, and Destroy then nulls
  // this pointer.
  spBroadPhase = m->mpWorld->getBroadPhase();
  scBroadPhaseObjects = 0;
  TriggerMgrHkBroadPhaseHandle::sGroupMask = groupMask;
  TriggerMgrHkBroadPhaseHandle::sTripMask = tripMask;
  spTriggerMgr = m;
  return m;
}

void TriggerMgr::Destroy() {
  if (!spTriggerMgr) return;
  // The world goes before the handles because its broad phase may still refer to them. No exit
  // callbacks are dispatched on this path.
  if (spTriggerMgr->mpWorld) spTriggerMgr->mpWorld->removeReference();
  if (sapBroadPhaseObjects) {
    for (int i = 0; i < MAX_HANDLES; i++) delete sapBroadPhaseObjects[i];
  }
  delete[] sapBroadPhaseObjects;
  delete[] saAABBs;
  delete[] sMemPoolListeners;
  delete spTriggerMgr;
  spTriggerMgr = nullptr;
  spBroadPhase = nullptr;
  sapBroadPhaseObjects = nullptr;
  saAABBs = nullptr;
  sMemPoolListeners = nullptr;
  scBroadPhaseObjects = 0;
}

void TriggerMgr::Update(float dt) {
  // Written as a negated comparison so that a NaN step is refused along with zero and negative
  // ones.
  if (!spTriggerMgr || !(dt > 0.0f)) return;
  spTriggerMgr->mpWorld->stepDeltaTime(dt);
  static hkpBroadPhaseHandle* handles[MAX_HANDLES];
  static hkAabb boxes[MAX_HANDLES];
  int n = 0;
  for (int i = 0; i < scBroadPhaseObjects; i++) {
    // Handles that are taken but not entered are left out, so handles and boxes are packed
    // together and entry n of one belongs to entry n of the other. At most MAX_HANDLES slots are
    // taken, so the static arrays cannot overrun.
    if (!sapBroadPhaseObjects[i]->mbInBroadPhase) continue;
    handles[n] = &sapBroadPhaseObjects[i]->mHandle;
    boxes[n++] = saAABBs[i];
  }
  hkArray<hkpBroadPhaseHandlePair> added, removed;
  spBroadPhase->updateAabbs(handles, boxes, n, added, removed);
  // Enters go out before exits, so a listener that passes from one volume to another in a single
  // update holds both for a moment, and its inside list needs room for both.
  TriggerMgrHkBroadPhaseHandle::DoEnterCallbacks(added);
  TriggerMgrHkBroadPhaseHandle::DoExitCallbacks(removed);
}

int TriggerMgr::ParseCollisionFilterStr(const char* text) {
  // An empty name never matches: the unnamed entries are skipped by their emptiness.
  return ParseBitField(text, TriggerMgr_apzParse, NUM_TYPES);
}

int TriggerMgr::ParseCollisionFilterCrc32(const int* hashes, int count) {
  // Host: a type the engine lacks adds nothing; said once, with its giver.
  for (int i = 0; i < count; i++)
    if (hashes[i] && !ParseBitField(&hashes[i], 1, TriggerMgr_GetParseArrayCrc32(), NUM_TYPES))
      HostNames_ReportLack("trigger group", (u32)hashes[i]);
  // The loop above just reports; the result comes from parsing the whole list again, and known
  // types still count when others in the list are unknown.
  return ParseBitField(hashes, count, TriggerMgr_GetParseArrayCrc32(), NUM_TYPES);
}

void TriggerMgr::ParseCollisionFilterToStr(int bits, char* out) {
  BitField2String(bits, out, TriggerMgr_apzParse, NUM_TYPES);
}

// ---- Handles ----------------------------------------------------------------------

TriggerMgrHkBroadPhaseHandle* TriggerMgrHkBroadPhaseHandle::Create(int kind, void* owner) {
  // Callers get null both without a manager and with all slots taken, and have to stay off in
  // either case.
  if (!TriggerMgr::spTriggerMgr) return nullptr;
  if (TriggerMgr::scBroadPhaseObjects >= TriggerMgr::MAX_HANDLES) {
    OSReport("TriggerMgr: all %d handles are taken\n", TriggerMgr::MAX_HANDLES);
    return nullptr;
  }
  // The taken slots are always 0 to count - 1, so the count itself is the next free slot.
  int slot = TriggerMgr::scBroadPhaseObjects++;
  TriggerMgrHkBroadPhaseHandle* h = TriggerMgr::sapBroadPhaseObjects[slot];
  // The object may have served another owner, so each of its own fields is set again here.
  h->mKind = kind;
  h->mpOwner = owner;
  h->mSlot = slot;
  h->mbInBroadPhase = false;
  return h;
}

// The address belongs to the slot, not to the handle. Destroying another handle can move this one
// to a different slot, so fetch the pointer anew instead of keeping it.
hkAabb* TriggerMgrHkBroadPhaseHandle::GetAABB() { return &TriggerMgr::saAABBs[mSlot]; }

void TriggerMgrHkBroadPhaseHandle::AddToBroadPhase() {
  if (mbInBroadPhase) return;
  hkArray<hkpBroadPhaseHandlePair> pairs;
  TriggerMgr::spBroadPhase->addObject(&mHandle, *GetAABB(), pairs);
  // Set before the callbacks, so that a callback which removes or re-adds this handle sees its
  // true state.
  mbInBroadPhase = true;
  DoEnterCallbacks(pairs);
}

void TriggerMgrHkBroadPhaseHandle::RemoveFromBroadPhase() {
  if (!mbInBroadPhase) return;
  hkArray<hkpBroadPhaseHandlePair> pairs;
  TriggerMgr::spBroadPhase->removeObject(&mHandle, pairs);
  // Cleared before the exits go out, so a nested removal from a callback returns at once.
  mbInBroadPhase = false;
  DoExitCallbacks(pairs);
}

void TriggerMgrHkBroadPhaseHandle::Destroy() {
  // Has to come first: the exit dispatch still reads mpOwner. The count is taken down only
  // afterwards, so handles created by those callbacks are included when the last slot is found.
  RemoveFromBroadPhase();
  int last = --TriggerMgr::scBroadPhaseObjects;
  TriggerMgrHkBroadPhaseHandle** slots = TriggerMgr::sapBroadPhaseObjects;
  TriggerMgrHkBroadPhaseHandle* moved = slots[last];
  // Fills the gap with the last taken slot, box included. With 5 taken and slot 1 released, the
  // handle in slot 4 moves to slot 1 and this one is parked in slot 4, where the next Create finds
  // it. When the handle is itself the last, lowering the count is enough.
  if (moved != this) {
    moved->mSlot = mSlot;
    TriggerMgr::saAABBs[mSlot] = TriggerMgr::saAABBs[last];
    slots[mSlot] = moved;
    slots[last] = this;
    mSlot = last;
  }
  mpOwner = nullptr;
}

void TriggerMgrHkBroadPhaseHandle::DoEnterCallbacks(const hkArray<hkpBroadPhaseHandlePair>& pairs) {
  Dispatch(pairs, true);
}

void TriggerMgrHkBroadPhaseHandle::DoExitCallbacks(const hkArray<hkpBroadPhaseHandlePair>& pairs) {
  Dispatch(pairs, false);
}

// ---- Listeners ----------------------------------------------------------------------

TriggerListener* TriggerListener::Create(const V_t* position, float radius, TriggerCallback enter, TriggerCallback exit,
                                         void* user, TriggerComponent** insideList, int* insideCount, int capacity) {
  // Takes the first unused record by linear search. Position is copied, while the inside list and
  // its count stay the caller's and must outlive the listener's use of them.
  if (!TriggerMgr::spTriggerMgr) return nullptr;
  for (int i = 0; i < TriggerMgr::MAX_LISTENERS; i++) {
    TriggerListener* l = &TriggerMgr::sMemPoolListeners[i];
    if (l->mbUsed) continue;
    *l = TriggerListener();
    l->mbUsed = true;
    l->mPos = *position;
    l->mRadius = radius < 0.1f ? 0.1f : radius;
    l->mpfEnter = enter;
    l->mpfExit = exit;
    l->mpUser = user;
    l->mpInside = insideList;
    l->mpInsideCount = insideCount;
    l->mInsideCapacity = capacity;
    // Dispatch looks at the first mnFilters filters, so just filter 0 counts by default. All
    // filters start at zero, and the listener meets nothing until bits are set and committed.
    l->mnFilters = 1;
    return l;
  }
  OSReport("TriggerMgr: all %d listeners are taken\n", TriggerMgr::MAX_LISTENERS);
  return nullptr;
}

void TriggerListener::Add() {
  if (mpHandle) return;
  mpHandle = TriggerMgrHkBroadPhaseHandle::Create(TriggerMgrHkBroadPhaseHandle::KIND_LISTENER, this);
  if (!mpHandle) return;
  // The slot still holds the box of an earlier user, so it has to be written before the broad
  // phase reads it.
  UpdateAABB();
  mpHandle->AddToBroadPhase();
}

void TriggerListener::Remove() {
  if (!mpHandle) return;
  TriggerMgrHkBroadPhaseHandle* h = mpHandle;
  // Cleared before Destroy, so exit callbacks already see the listener as not added.
  mpHandle = nullptr;
  h->Destroy();
}

void TriggerListener::Destroy() {
  if (!mbUsed) return;
  // Remove runs while the record is still marked used; otherwise an exit callback that creates a
  // listener could be given this same record.
  Remove();
  mbUsed = false;
}

void TriggerListener::UpdateAABB() {
  if (!mpHandle) return;
  hkAabb* box = mpHandle->GetAABB();
  box->m_min.set(mPos.x - mRadius, mPos.y - mRadius, mPos.z - mRadius);
  box->m_max.set(mPos.x + mRadius, mPos.y + mRadius, mPos.z + mRadius);
}

// Only stores the new box; enters and exits caused by the move follow at the next
// TriggerMgr::Update.
void TriggerListener::UpdPos(const V_t* position) {
  mPos = *position;
  UpdateAABB();
}

// Replaces the pending bits, unlike the volume's AddCollisionFilter, which ORs them in. An index
// outside 0 to 2 is ignored, and nothing changes for overlaps until the commit.
void TriggerListener::SetCollisionFilter(u32 bits, int index) {
  if (index >= 0 && index < NUM_FILTERS) maFilters[index].pending = bits;
}

void TriggerListener::CommitCollisionFilter() {
  // Leaving first fires exits under the old bits, and coming back fires enters under the new ones.
  // A pair that meets under both hears an exit followed by an enter.
  if (mpHandle) mpHandle->RemoveFromBroadPhase();
  for (Filter& f : maFilters) f.active = f.pending;
  if (mpHandle) mpHandle->AddToBroadPhase();
}

void TriggerListener::CallEnter(TriggerComponent* volume) {
  if (mpInside && mpInsideCount) {
    if (*mpInsideCount < mInsideCapacity) {
      mpInside[(*mpInsideCount)++] = volume;
    } else {
      // A volume that does not fit is left out of the list, but the callback below still runs for
      // it.
      OSReport("TriggerListener: inside list full\n");
    }
  }
  if (mpfEnter) mpfEnter(volume, mpUser);
}

void TriggerListener::CallExit(TriggerComponent* volume) {
  if (mpInside && mpInsideCount) {
    for (int i = 0; i < *mpInsideCount; i++) {
      if (mpInside[i] == volume) {
        // The last entry fills the hole, so order is not kept: removing A from A, B, C leaves C,
        // B. The list is up to date before the exit callback runs.
        mpInside[i] = mpInside[--(*mpInsideCount)];
        break;
      }
    }
  }
  if (mpfExit) mpfExit(volume, mpUser);
}
