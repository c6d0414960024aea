// ObjectRef: the safe reference for engine objects held from one frame to
// the next (Host).
//
// Every ZephyrObject (component containers, components, players, overlay
// elements, every other script-visible object) takes a slot in one table
// when it is constructed. Its handle is the slot's index and the slot's
// generation packed in 32 bits; 0 is no object. Destroying the object bumps
// its slot's generation, so every handle to it resolves to null from then
// on, and the next object made in that slot has another generation, so it is
// never mistaken for the old one. A slot whose generation would wrap is
// retired for good: no handle ever resolves to a later occupant of its slot.
// Resolving costs an index and a compare: no lock on the object and no
// callback when it goes.
//
// Holders keep a HostRef<T> in place of a T* and resolve it on each use;
// null means the object is gone (or was never held) and the holder leaves
// whatever it did with it. A container's components are held the same way:
// they are ZephyrObjects and go with their container. A container stops
// resolving as soon as its destructor starts, so its components' teardown
// never reaches it through a handle.
//
// Persons are pooled and never freed: hold them with PersonRef
// (character/personref.h), which compares the person's creation serial.
// Stream units keep their reference counts: a holder of a unit takes a
// reference.
//
// Without room for the table (host memory) an object gets handle 0: it is
// then never found through a handle, which is safe, and it is reported.
//
// Main thread only.
#pragma once

#include "host/types.h"

class ZephyrObject;

// Host: a new handle for o; 0 when the table has no room (reported).
u32 ObjectRef_Register(ZephyrObject* o);
// Host: handle no longer resolves (nothing for 0 or a stale handle).
void ObjectRef_Unregister(u32 handle);
// Host: the object behind handle; null for 0, a stale or a forged handle.
ZephyrObject* ObjectRef_Resolve(u32 handle);

// Host: the handle layout. 20 bits of slot index, 12 bits of generation
// (1..4095: a slot serves 4095 objects, then is retired).
constexpr u32 OBJECTREF_INDEX_BITS = 20;
constexpr u32 OBJECTREF_MAX_GENERATION = (1u << (32 - OBJECTREF_INDEX_BITS)) - 1;

// Host: a reference to an object of class T (a ZephyrObject), resolved on
// each use. Copyable; one word.
template <class T>
class HostRef {
 public:
  HostRef() = default;
  explicit HostRef(T* o) { Set(o); }
  void Set(T* o);
  void Clear() { mnHandle = 0; }
  // The object, or null when it is gone or none is held.
  T* Get() const { return static_cast<T*>(ObjectRef_Resolve(mnHandle)); }
  // An object was held (it may be gone since).
  bool IsHeld() const { return mnHandle != 0; }
  // An object was held and is gone.
  bool IsGone() const { return mnHandle != 0 && !ObjectRef_Resolve(mnHandle); }
  // o is the held object and still lives (false for null).
  bool Is(const T* o) const { return o && Get() == o; }
  u32 Handle() const { return mnHandle; }

 private:
  u32 mnHandle = 0;
};

#include "script/zephyrobject.h"

template <class T>
void HostRef<T>::Set(T* o) {
  mnHandle = o ? static_cast<ZephyrObject*>(o)->HostHandle() : 0;
}
