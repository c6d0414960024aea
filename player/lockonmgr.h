// LockOnMgr: the registry of the lock-on targets in the world. Lock-on
// components register while they are switched on and remove themselves when
// switched off or destroyed; the game flow creates the manager with the
// other game managers and destroys it with them.
//
// Invariants: count <= MAX_TARGETS; slots 0..count-1 hold the registered
// components in no order, each at most once; the slots beyond count are
// null. Main thread only.
#pragma once

#include "host/types.h"

class LockonComponent;

// The "lockonmgr" desc record: three timings, loaded but read by nothing here.
struct LockOnMgrDesc {
  f32 timeToLeaveWithoutLockon;  // "timetoleavewithoutlockon"
  f32 timeToWaitForPlayerInput;  // "timetowaitforplayerinput"
  f32 timeToMoveToTarget;        // "timetomovetotarget"
};
static_assert(sizeof(LockOnMgrDesc) == 12, "the lockonmgr desc record is 12 bytes");

constexpr u32 LOCKONMGR_DESC_TYPE = 0x99DBA847;  // "lockonmgr": type and name

// Registers the "lockonmgr" desc type (4 entries).
void LockOnMgrDesc_Register();

class LockOnMgr {
 public:
  static constexpr int MAX_TARGETS = 20;

  // Makes the manager (empty, with the desc or null); nothing when it exists.
  // False when memory runs out.
  static bool Create();
  static void Destroy();
  // Registers c; returns its slot. -1, with a report, when the table is full
  // or there is no manager (nothing is written then).
  static int AddLockonTarget(LockonComponent* c);
  // Moves the last registered target into c's slot; nothing for a component
  // that is not registered or without a manager.
  static void RemoveLockonTarget(LockonComponent* c);

  static LockOnMgr* mpMgr;

  u32 count;
  LockonComponent* targets[MAX_TARGETS];
  const LockOnMgrDesc* desc;
};
