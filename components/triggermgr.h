// The trigger system: listeners (spheres around characters and objects) are
// told when they start and stop overlapping trigger volumes (boxes owned by
// TriggerComponents). Both are boxes in the broad phase of a world of the
// trigger manager's own; a listener and a volume meet when, within one of the
// listener's filters, they share a group bit and a trip bit. Additions,
// removals and filter commits fire their calls at once; moved boxes are
// judged in TriggerMgr::Update.
//
// Handles live in 400 dense slots (release swaps the last one in); listeners
// come from a pool of 200. Main thread only; a callback must not destroy the
// handles of the pair list being dispatched.
#pragma once

#include "core/brixmath.h"
#include "host/physkit.h"
#include "host/types.h"

class TriggerComponent;

typedef void (*TriggerCallback)(TriggerComponent* volume, void* user);

class TriggerMgrHkBroadPhaseHandle {
 public:
  enum { KIND_LISTENER = 1, KIND_VOLUME = 2 };

  // The handle of slot count for the owner, not yet in the broad phase;
  // null (reported) when all 400 are taken.
  static TriggerMgrHkBroadPhaseHandle* Create(int kind, void* owner);
  // Enters the broad phase with its box; overlaps found now fire enters.
  void AddToBroadPhase();
  // Leaves it; lost overlaps fire exits. The slot stays taken.
  void RemoveFromBroadPhase();
  // Leaves the broad phase and frees the slot (the last slot's handle moves in).
  void Destroy();
  // The box of the handle's slot; the caller writes it.
  hkAabb* GetAABB();
  static u32 GetGroupMask() { return sGroupMask; }
  static void DoEnterCallbacks(const hkArray<hkpBroadPhaseHandlePair>& pairs);
  static void DoExitCallbacks(const hkArray<hkpBroadPhaseHandlePair>& pairs);

  hkpBroadPhaseHandle mHandle;  // first: the broad phase's pairs point here
  int mKind;
  int mSlot;
  void* mpOwner;
  bool mbInBroadPhase;

  static u32 sGroupMask;
  static u32 sTripMask;
};

class TriggerListener {
 public:
  static constexpr int NUM_FILTERS = 3;

  // A listener from the pool, not yet added; radius at least 0.1. Null
  // (reported) when the 200 records are taken.
  static TriggerListener* Create(const V_t* position, float radius, TriggerCallback enter, TriggerCallback exit,
                                 void* user, TriggerComponent** insideList, int* insideCount, int capacity);
  void Add();
  void Remove();
  void Destroy();
  void UpdateAABB();
  void UpdPos(const V_t* position);
  void SetCollisionFilter(u32 bits, int index);
  void CommitCollisionFilter();
  // Keep the inside list (never past its capacity), then call back.
  void CallEnter(TriggerComponent* volume);
  void CallExit(TriggerComponent* volume);
  bool IsAdded() const { return mpHandle != nullptr; }

  V_t mPos;
  float mRadius;
  TriggerMgrHkBroadPhaseHandle* mpHandle;
  TriggerCallback mpfEnter;
  TriggerCallback mpfExit;
  void* mpUser;
  TriggerComponent** mpInside;
  int* mpInsideCount;
  int mInsideCapacity;
  struct Filter {
    u32 pending;
    u32 active;
  } maFilters[NUM_FILTERS];
  int mnFilters;
  bool mbUsed;
};

class TriggerMgr {
 public:
  static constexpr int MAX_HANDLES = 400;
  static constexpr int MAX_LISTENERS = 200;
  static constexpr int NUM_TYPES = 32;

  // Once; a second call returns the existing manager. Null when memory runs out.
  static TriggerMgr* Create(u32 groupMask, u32 tripMask, const char** names, const int* hashes);
  static void Destroy();
  static void Update(float dt);
  static void Flush() {}

  static int ParseCollisionFilterStr(const char* text);
  static int ParseCollisionFilterCrc32(const int* hashes, int count);
  static void ParseCollisionFilterToStr(int bits, char* out);

  static TriggerMgr* spTriggerMgr;
  static hkpBroadPhase* spBroadPhase;
  static TriggerMgrHkBroadPhaseHandle** sapBroadPhaseObjects;
  static hkAabb* saAABBs;
  static int scBroadPhaseObjects;
  static TriggerListener* sMemPoolListeners;

  hkpWorld* mpWorld;
  const char** mpNames;
  const int* mpHashes;
};

// The 32 trigger-type names and their hashes (bits 18-26 unnamed).
const char** TriggerMgr_GetParseArrayString();
const int* TriggerMgr_GetParseArrayCrc32();

// The game's masks: a pair meets only through a group bit and a trip bit.
// Bits 0-15, "pointofinterest" (16) and "camerapointofinterest" (17) trip;
// the person's point-of-interest listener is the only listener that
// carries bit 16, so that bit changes no other pair's meetings.
constexpr u32 TRIGGER_GROUP_MASK = 0xF8000000;
constexpr u32 TRIGGER_TRIP_MASK = 0x3FFFF;
