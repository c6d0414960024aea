// ObjectRef (see objectref.h).
//
// The table is an array of slots in host memory, kept for the whole run (the
// console heaps' room and block counts stay the game's alone). A free slot
// keeps the generation its next object will take; free slots form a list
// through their next fields, newest first. A retired slot has generation 0,
// which no handle carries.
#include "script/objectref.h"

#include <cstdlib>

#include "core/ptr32.h"
#include "host/os.h"

namespace {

struct Slot {
  u32 object;  // Ptr32 of the object; 0 while free
  u32 generation;
  u32 nextFree;  // index + 1 of the next free slot; 0 ends the list
};

constexpr u32 kMaxSlots = 1u << OBJECTREF_INDEX_BITS;
constexpr u32 kIndexMask = kMaxSlots - 1;

Slot* gSlots = nullptr;
u32 gUsed = 0;      // slots ever handed out
u32 gCapacity = 0;  // slots allocated
u32 gFreeHead = 0;  // index + 1
bool gFullReported = false;

bool Grow() {
  if (gCapacity >= kMaxSlots) return false;
  u32 capacity = gCapacity ? gCapacity * 2 : 1024;
  if (capacity > kMaxSlots) capacity = kMaxSlots;
  Slot* slots = static_cast<Slot*>(realloc(gSlots, capacity * sizeof(Slot)));
  if (!slots) return false;
  gSlots = slots;
  gCapacity = capacity;
  return true;
}

}  // namespace

u32 ObjectRef_Register(ZephyrObject* o) {
  u32 index;
  if (gFreeHead) {
    index = gFreeHead - 1;
    gFreeHead = gSlots[index].nextFree;
  } else {
    if (gUsed == gCapacity && !Grow()) {
      if (!gFullReported) OSReport("ObjectRef_Register - Error, no room: object %p is held by no handle\n", (void*)o);
      gFullReported = true;
      return 0;
    }
    index = gUsed++;
    gSlots[index].generation = 1;
  }
  Slot& s = gSlots[index];
  s.object = Ptr32_Encode(o);
  s.nextFree = 0;
  return index | s.generation << OBJECTREF_INDEX_BITS;
}

void ObjectRef_Unregister(u32 handle) {
  u32 index = handle & kIndexMask;
  if (!handle || index >= gUsed) return;
  Slot& s = gSlots[index];
  if (s.generation != handle >> OBJECTREF_INDEX_BITS || !s.object) return;
  s.object = 0;
  if (s.generation == OBJECTREF_MAX_GENERATION) {
    s.generation = 0;  // retired
    return;
  }
  s.generation++;
  s.nextFree = gFreeHead;
  gFreeHead = index + 1;
}

ZephyrObject* ObjectRef_Resolve(u32 handle) {
  u32 index = handle & kIndexMask;
  if (!handle || index >= gUsed) return nullptr;
  const Slot& s = gSlots[index];
  if (s.generation != handle >> OBJECTREF_INDEX_BITS || !s.object) return nullptr;
  return static_cast<ZephyrObject*>(Ptr32_Decode(s.object));
}
