// HostScriptFunctionRef: one lock on a script object (a callback function, or
// a table the engine keeps) held across frames. Set locks the new object and
// then releases the one held before; Reset and the destructor release it.
// Once the VM that gave the object is destroyed (or replaced by a new one),
// the holder reads as empty and releases nothing: a slot reused by the new VM
// is never called or unlocked through an old holder.
//
// Not copyable (two copies would release one lock twice); moving hands the
// lock over. Main thread only.
#pragma once

#include "script/vm.h"

// Host: not a specification name; every engine holder of a script object.
class HostScriptFunctionRef {
 public:
  HostScriptFunctionRef() = default;
  explicit HostScriptFunctionRef(VM::VMObject* obj) { Set(obj); }
  ~HostScriptFunctionRef() { Reset(); }
  HostScriptFunctionRef(const HostScriptFunctionRef&) = delete;
  HostScriptFunctionRef& operator=(const HostScriptFunctionRef&) = delete;
  HostScriptFunctionRef(HostScriptFunctionRef&& other) noexcept;
  HostScriptFunctionRef& operator=(HostScriptFunctionRef&& other) noexcept;

  // Holds obj (null, or an object that is not live, holds nothing).
  void Set(VM::VMObject* obj);
  // Releases the object held, if its VM is still the current one.
  void Reset();
  // The object held while its VM is the current one, else null.
  VM::VMObject* Get() const { return IsCurrent() ? mpObject : nullptr; }
  explicit operator bool() const { return Get() != nullptr; }
  // Takes the lock out of the holder: the caller now owns it (null when empty).
  VM::VMObject* Release();

 private:
  bool IsCurrent() const {
    return mpObject && VM::IsCreated() && mnGeneration == VM::HostGeneration();
  }
  VM::VMObject* mpObject = nullptr;
  u32 mnGeneration = 0;
};
