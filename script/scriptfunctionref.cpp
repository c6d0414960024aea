// HostScriptFunctionRef (see scriptfunctionref.h).
#include "script/scriptfunctionref.h"

#include <utility>

// Carries one lock from holder to holder by moving the pointer together with its VM generation,
// without locking or unlocking the object.
HostScriptFunctionRef::HostScriptFunctionRef(HostScriptFunctionRef&& other) noexcept
    : mpObject(std::exchange(other.mpObject, nullptr)), mnGeneration(other.mnGeneration) {}

HostScriptFunctionRef& HostScriptFunctionRef::operator=(HostScriptFunctionRef&& other) noexcept {
  if (this != &other) {
    // Gives up this holder's own lock first, since the next line overwrites the only pointer to
    // it.
    Reset();
    mpObject = std::exchange(other.mpObject, nullptr);
    mnGeneration = other.mnGeneration;
  }
  return *this;
}

void HostScriptFunctionRef::Set(VM::VMObject* obj) {
  VM::VMObject* live = VM::IsCreated() ? VM::SlotAt(reinterpret_cast<uintptr_t>(obj)) : nullptr;
  // A freed slot counts as no object, so the holder ends up empty.
  if (live && live->kind == VM::OBJ_FREE) live = nullptr;
  if (live) VM::LockObject(live);  // before the release: obj may be the one held
  Reset();
  mpObject = live;
  mnGeneration = VM::HostGeneration();
}

void HostScriptFunctionRef::Reset() {
  if (IsCurrent()) VM::UnlockObject(mpObject);
  mpObject = nullptr;
}

VM::VMObject* HostScriptFunctionRef::Release() {
  // Get runs before the pointer is cleared, and a holder from an earlier VM yields null.
  VM::VMObject* obj = Get();
  mpObject = nullptr;
  return obj;
}
