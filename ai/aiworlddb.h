// AiWorldDb: an agent's perception database, and AiWorldDbEntry, one thing
// it knows about. Least stand-in until perception is built: the database
// keeps its agent's variables and the trigger listener slot (which the
// agent takes out of and puts back into the trigger world), counts its
// calls and perceives nothing; an entry is only a lock count, known by
// address while it lives so that a script value can be checked before it is
// treated as one. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct AiNpcVariables;
class TriggerListener;

class AiWorldDbEntry {
 public:
  static constexpr int MAX_ENTRIES = 300;

  AiWorldDbEntry();
  ~AiWorldDbEntry();
  AiWorldDbEntry(const AiWorldDbEntry&) = delete;
  AiWorldDbEntry& operator=(const AiWorldDbEntry&) = delete;

  // The live entry at p, or null: a userdata word from a script is only
  // followed when it names one.
  static AiWorldDbEntry* FromUserdata(void* p);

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
