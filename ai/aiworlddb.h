// AiWorldDb: an agent's perception database, and AiWorldDbEntry, one thing
// it knows about. Least stand-in until perception is built: the database
// keeps its agent's variables and the trigger listener slot (which the
// agent takes out of and puts back into the trigger world), counts its
// calls and perceives nothing; an entry is only a lock count.
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct AiNpcVariables;
class TriggerListener;

class AiWorldDbEntry {
 public:
  void Lock() { mnLockCount++; }
  void UnLock() { mnLockCount--; }

  int mnLockCount = 0;
};

class AiWorldDb {
 public:
  // Empty database of the agent's variables, no listener.
  void Init(AiNpcVariables* vars);
  // Makes the perception listener (nothing yet).
  void CreateListener(const V_t* position, float range, unsigned friends, unsigned enemies, unsigned neutral);
  void InitVisionMtx();
  // One frame of perception (nothing yet).
  void Update();
  // Destroys the listener, if any, and forgets every entry.
  void Clear();

  AiNpcVariables* mpVars = nullptr;
  TriggerListener* mpListener = nullptr;
  u8 mnFlags = 0;

  // Observable record of what the stand-in was asked.
  int mnListenersCreated = 0;
  int mnUpdates = 0;
  int mnClears = 0;
};
