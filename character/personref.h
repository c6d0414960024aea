// PersonRef: the safe reference to a pooled person held from one frame to
// the next (Host).
//
// Persons live in PersonSimMgr's pools and are never freed: a PersonSim*
// kept across frames never points into freed memory, but the pool slot may
// hold someone else by now. A PersonRef keeps the person's handle (a person
// is a ZephyrObject: see script/objectref.h, which also covers a person
// object that is freed) and its creation serial (PersonSim::HostLife); it
// resolves to the person only while that same life lasts, so a person
// destroyed, or destroyed and made again in the same slot, reads null.
//
// Main thread only.
#pragma once

#include "host/types.h"
#include "script/objectref.h"

class ComponentContainer;
class PersonSim;

class PersonRef {
 public:
  PersonRef() = default;
  explicit PersonRef(PersonSim* p) { Set(p); }
  // Holds p in its present life; a person not alive (or null) holds none.
  void Set(PersonSim* p);
  void Clear() {
    mnHandle = 0;
    mnLife = 0;
  }
  // The person while the life it was held in lasts, else null.
  PersonSim* Get() const;
  // p is the held person in the held life (false for null).
  bool Is(const PersonSim* p) const { return p && Get() == p; }
  bool IsHeld() const { return mnHandle != 0; }

 private:
  u32 mnHandle = 0;
  u32 mnLife = 0;
};

// An owner that is either a person or a component container (a fume's, an
// attack's), held safely: it reads null once the one held is gone.
class PersonOrContainerRef {
 public:
  // owner is a PersonSim* when isPerson, else a ComponentContainer*.
  void Set(void* owner, bool isPerson);
  bool IsPerson() const { return mbPerson; }
  bool IsHeld() const { return mPerson.IsHeld() || mContainer.IsHeld(); }
  PersonSim* Person() const { return mPerson.Get(); }
  ComponentContainer* Container() const;
  // The live owner (a PersonSim* when IsPerson()), else null.
  void* Get() const;

 private:
  PersonRef mPerson;
  HostRef<ComponentContainer> mContainer;
  bool mbPerson = false;
};
