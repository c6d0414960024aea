// Root objects: the top-level programs the game job runs (one per frame:
// Update, then Render), and their registry. Every root object is a static
// object whose constructor appends it to the registry, so the set is fixed
// before main runs; the destructor takes it out again by moving the last
// entry into its slot (order is not kept). The registry holds 32 entries and
// names hold 127 characters; the program's own definitions stay inside both.
// Main thread only (static construction aside).
#pragma once

#include "host/types.h"

struct CamGame;

class UnittestRoot {
 public:
  static constexpr int NAME_SIZE = 128;
  static constexpr u32 MAX_ENTRIES = 32;

  UnittestRoot();
  virtual ~UnittestRoot();
  // Prepares the object; returns the root object to run (the object itself).
  virtual UnittestRoot* Create() = 0;
  // Releases what Create set up.
  virtual void Destroy() = 0;
  virtual void Update(float dt) = 0;
  virtual void Render() = 0;
  // The camera the scene should use; null for the scene's own.
  virtual CamGame* GetCamera() { return nullptr; }
  // Non-zero once the object has finished.
  virtual int IsDone() { return 0; }

  // A null name sets "noname".
  void SetName(const char* name);
  const char* Name() const { return mName; }

 private:
  char mName[NAME_SIZE];
};

// Sorts the registry by byte-wise name order (qsort).
void UnittestMgr_Sort();
u32 UnittestMgr_NumEntries();
// Null when index is not below the count.
UnittestRoot* UnittestMgr_Entry(u32 index);
// The first entry (registry order) whose lower-cased name contains the
// lower-cased name; its index goes to *index when index is not null. Null,
// index untouched, when none matches.
UnittestRoot* UnittestMgr_FindName(const char* name, u32* index);
