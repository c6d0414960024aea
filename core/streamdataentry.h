// StreamDataEntry: one stream unit, a piece of streamed data of one type
// named by a 32-bit id. One unit exists per (type, id); game code holds
// references (refs), the city holds units apart (flag 0x40), and a unit that
// only the city holds is kept suspended (0x80). Units live in their type's
// unit pool; resolve callbacks come from one pool of 5000 nodes.
//
// Flags: 0x01 read queued, 0x02 data arrived, 0x04 resolved, 0x08 not found,
// 0x10 resident (a record of a loaded data set), 0x20 relocated (usable),
// 0x40 held by the city, 0x80 suspended.
//
// A unit type derives from this class, sets kType, and gets its Create from
// StreamUnit_Create<T> (the common creation pattern); it may give a static
// ResidentRule(T*) run when its data is resident. Main thread only.
#pragma once

#include <new>

#include "core/hostnames.h"
#include "core/inplay.h"
#include "core/streammgr.h"
#include "host/os.h"
#include "host/types.h"

struct WiiFile;
class StreamDataEntry;

constexpr u8 SDE_QUEUED = 0x01;
constexpr u8 SDE_ARRIVED = 0x02;
constexpr u8 SDE_RESOLVED = 0x04;
constexpr u8 SDE_NOT_FOUND = 0x08;
constexpr u8 SDE_RESIDENT = 0x10;
constexpr u8 SDE_RELOCATED = 0x20;
constexpr u8 SDE_CITY = 0x40;
constexpr u8 SDE_SUSPENDED = 0x80;

constexpr int SDE_CALLBACK_NODES = 5000;

typedef void (*StreamResolveFn)(StreamDataEntry* unit, void* user);

struct StreamResolveNode {
  StreamResolveFn fn;
  void* user;
  void* key;
  StreamResolveNode* next;
};

class StreamDataEntry {
 public:
  // Locates and requests the data (StreamMgr::StreamEntry).
  StreamDataEntry(u32 id, u32 type, int cityHeld, u32 priority);
  virtual ~StreamDataEntry();
  // Releases game code's reference (0) or the city's hold (1). 0, or what
  // Destroy returned.
  virtual int Delete(int releaseCityHold);
  virtual void Resolve(int /*reload*/) {}
  virtual void OnSuspend() {}
  virtual void OnResume() {}
  virtual void OnFlushData(void* /*data*/) {}

  int Resume();
  // 1 when the deletion waits on the delayed list, 0 when it happened.
  int Destroy();
  void ResolveEntry();
  void OnObjectReadyToUse();
  // 1 when registered; 0 when it ran at once (resolved unit) or no node was
  // free.
  int AddResolveCallback(StreamResolveFn fn, void* user, void* key);
  int DeleteResolveCallback(void* key);

  static bool CreateCBMemPool();
  static void DestroyCBMemPool();
  // Runs the destructor and returns the unit's page to its type's pool.
  static void Free(StreamDataEntry* unit);

  u32 Name() const { return id; }
  void* Data() const { return data; }
  u8 Flags() const { return flags; }
  u8 TestFlags(u8 mask) const { return flags & mask; }

  u16 refs;
  u8 flags;
  u8 type;
  u32 id;
  u32 position;  // 16-byte units
  u32 size;      // bytes
  void* data;
  WiiFile* file;
  StreamResolveNode* callbacks;
  u32 priority;

  // Bytes of unit objects alive.
  static u32 mgMemAllocated;
};

// Read completions (main thread, inside StreamMgr::Update).
void StreamDataEntry_StreamCB(void* unit);
void StreamDataEntry_ReloadedCB(void* unit);
// Host: how many units have come in (streamed or resident) since start,
// wrapping; a change tells those waiting on a unit to look again.
u32 StreamDataEntry_HostArrivals();

// Runs T's resident rule when its data is resident: such a unit resolves
// here, never by arrival, so its resolve is counted here.
template <class T>
void StreamUnit_Resident(T* unit) {
  if constexpr (requires { T::ResidentRule(unit); }) {
    if (unit->TestFlags(SDE_RESIDENT)) {
      T::ResidentRule(unit);
      InPlay_Count(INPLAY_STREAMUNIT, T::kType);
    }
  }
}

// Host: the line for an id found nowhere (core/hostnames.h), for the types
// whose ids are names from data: placed objects, meshes, textures and
// animations.
void StreamUnit_HostLack(u32 type, u32 id);
// Host: tells the record of places (core/hostnames.h) of a look-up by such an id.
void StreamUnit_HostLookedUp(u32 type, u32 id);

// The creation pattern shared by the unit types (see the top). Null when no
// manager exists, the pool is spent, or the id is found nowhere (named,
// unless quiet: a probe's HostProbeCreate). A name from data is a look-up
// for the record of places; an id of the city's own records (byName false)
// is not.
template <class T>
T* StreamUnit_Create(u32 id, int cityHeld, u32 priority, bool quiet = false, bool byName = true) {
  if (byName && gHostNamesRecording) StreamUnit_HostLookedUp(T::kType, id);
  StreamMgr* mgr = StreamMgr::mpMgr;
  if (!mgr) {
    if (!quiet) StreamUnit_HostLack(T::kType, id);
    return nullptr;
  }
  T* unit = static_cast<T*>(mgr->FindEntry(id, T::kType));
  if (unit && unit->TestFlags(SDE_NOT_FOUND)) {
    // Its read went with its file: looked up afresh for every holder.
    if (!StreamMgr::Restream(unit)) {
      if (!quiet) StreamUnit_HostLack(T::kType, id);
      return nullptr;
    }
    StreamUnit_Resident(unit);
  }
  if (!unit) {
    void* page = sizeof(T) > mgr->GetMemory()->UnitPageSize(T::kType) ? nullptr : mgr->GetMemory()->AllocUnit(T::kType);
    if (!page) {
      OSReport("StreamUnit_Create - Error, no room for unit %08x of type %u\n", id, (unsigned)T::kType);
      return nullptr;
    }
    StreamDataEntry::mgMemAllocated += mgr->GetMemory()->UnitPageSize(T::kType);
    unit = new (page) T(id, cityHeld, priority);
    StreamUnit_Resident(unit);
    if (unit->TestFlags(SDE_NOT_FOUND)) {
      StreamDataEntry::Free(unit);
      if (!quiet) StreamUnit_HostLack(T::kType, id);
      return nullptr;
    }
    if (cityHeld) mgr->AddData(1, 0, unit);
    return unit;
  }
  if (cityHeld) {
    if (!unit->TestFlags(SDE_CITY)) {
      unit->flags |= SDE_CITY;
      mgr->AddData(1, 0, unit);
    }
  } else if (unit->TestFlags(SDE_SUSPENDED)) {
    unit->Resume();
  } else {
    unit->refs++;
  }
  return unit;
}
