// The script class "overlay": the class table that the script global
// "overlay" uses, its registration list, and the deferred registration
// through which other modules add natives before the overlay exists.
//
// The class table is built from one list of 127 rows (overlayclass.cpp), in
// registration order, and is locked while Overlay_pClassTable holds it. The
// overlay's constructor builds it when it is missing and publishes a new
// table of it as the global "overlay"; the destructor unlocks and forgets
// it, while the global keeps its old table (every native acts on
// Overlay::mpOverlay and answers nil while there is none). Natives added
// later (deferred ones) live only as long as the table they went into.
//
// Main thread only.
#pragma once

#include <cstddef>

#include "host/types.h"
#include "script/vm.h"

struct ScriptClassRow;

// The overlay class table; null until built and after the overlay's destruction.
extern VM::VMObject* Overlay_pClassTable;

// Builds, locks and fills the class table (all 127 natives) into
// Overlay_pClassTable when it is null; nothing without the script manager.
void InitOverlayClassTable();

// Host: the registration list, in order (for tests).
const ScriptClassRow* OverlayClass_HostRows(size_t* count);

// Natives queued before the overlay exists, registered by its updates one
// per frame, the last queued first. Names are kept as given, not copied:
// they must outlive the queue (string literals).
class DeferredOverlayRegisterDFun {
 public:
  static constexpr int MAX_ENTRIES = 4;
  struct Entry {
    const char* name;
    const char* debugName;
    int argCount;
    VM::NativeFn fn;
    void* user;
  };

  // The queue, empty on first use.
  static DeferredOverlayRegisterDFun* Instance();
  // Registers at once while the overlay exists, else queues the entry; a
  // fifth queued entry is refused with a report naming it (the queue keeps
  // its four).
  void RegisterDFun(const char* name, const char* debugName, int argCount, VM::NativeFn fn, void* user);

  s32 mCount;
  Entry maEntries[MAX_ENTRIES];
};

// Registers the overlay native "addcharacterframe" on its first Instance().
class CharFrameReg {
 public:
  // Queues the native (or registers it at once) on the first call; always
  // the singleton.
  static CharFrameReg* Instance();
  // The native "addcharacterframe" (ui/characterframeelement.cpp).
  static void DAddCharacterFrame(int nArgs, int resultSlot);

 private:
  CharFrameReg();
};
