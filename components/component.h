// Component: one behaviour of a world object, held by a ComponentContainer
// and made by its class's ComponentFactory. Every component sits in one
// pass list of its factory (the pass is its container's depth); the
// destructor unlinks it. Settings blocks and their overrides: see
// componentsettings.h. Persistence blocks are big-endian: PersistenceSave(p)
// writes at p and returns the address past it, PersistenceLoad reads back.
//
// Main thread only.
#pragma once

#include "components/componentscript.h"
#include "components/componentsettings.h"
#include "core/inplay.h"
#include "host/types.h"

struct Mtx_t;
class ComponentContainer;

class Component : public ZephyrObject {
 public:
  static constexpr int ZEPHYR_TYPE = (int)0x49FEA157;  // Keystone::Crc32("component")

  Component(int name, ComponentContainer* owner);
  ~Component() override;

  bool IsZephyrType(int type) override;

  virtual int GetName() { return mName; }
  virtual int GetType() { return 0; }
  virtual void LoadParams(const ComponentHeader*, int) {}
  virtual void Init() {}
  // The base refreshes the owner's world matrix once per frame.
  virtual void Update(float dt);
  virtual int Render(int) { return 0; }
  virtual void Message(int) {}
  virtual int IsDead() { return 1; }
  virtual int IsChildrenCreatedAtStartup() { return 1; }
  virtual void Beam(const Mtx_t*) {}
  virtual unsigned PersistenceSize() { return 0; }
  virtual void* PersistenceLoad(void* p) { return p; }
  virtual void* PersistenceSave(void* p) { return p; }
  virtual void PersistenceReset() {}
  virtual void OnMoveableChanged(bool) {}
  virtual bool IsZephyrObject() { return false; }
  // Host: whether the component may act on msg: a word its settings hold
  // (a message it takes, or one it sends). The base, which has no settings
  // table, may act on any.
  virtual bool HostMayTake(int) { return true; }
  // Host: one act of the component's type in the in-play report: its work
  // beyond set-up (a message it acted on, an update that changed something,
  // a draw that showed something, a hit taken), called where the class does
  // that work; never for a message it ignores, a getter or its set-up.
  void HostActed() const { InPlay_Count(INPLAY_COMPONENT, (u32)const_cast<Component*>(this)->GetType()); }
  // Host: a name of kind its archetype's setting gives that finds nothing,
  // said once as "the setting 'SETTING' of the archetype 'NAME'".
  void HostSettingLack(const char* kind, u32 name, const char* setting) const;

  ComponentContainer* GetParent() const { return mpOwner; }
  Component* GetNext() const { return mpNext; }
  // Links after head (a pass-list head); the component must be unlinked.
  void LinkAfter(Component* head);
  // Leaves whatever list the component is in (nothing when in none).
  void Unlink();

 protected:
  int mName;
  ComponentContainer* mpOwner;
  Component* mpPrev;
  Component* mpNext;
};

// Update(dt) on one component with its owner marked busy, so the owner and
// its components stay whatever the call releases (a released owner goes at
// the container manager's next update).
void Component_UpdateHeld(Component* c, float dt);

// The giver of the names a component of owner (a ComponentContainer) looks
// up while it runs: "the archetype 'NAME'" the container was built from;
// nothing without one (see core/hostnames.h).
void Component_DescribeGiver(char* out, u32 size, const void* owner);

// The walk of the factories that keep, per pass, an active and an idle list
// beside the base list. Each component of the base list (newest first) is
// updated; then, once T::IsLoaded(), it moves to the front of the active list
// when T::IsNeedUpdate(), else of the idle list. Then every component of the
// active list is updated, those just moved included. Every next step is read
// after the call before it, so components that a call destroys (with their
// containers) are never reached; the idle lists are not walked.
template <class T>
void ComponentLists_Update(Component* base, Component* active, Component* idle, float dt) {
  Component* c = base ? base->GetNext() : nullptr;
  while (c) {
    Component_UpdateHeld(c, dt);
    Component* next = c->GetNext();
    T* t = static_cast<T*>(c);
    Component* head = t->IsLoaded() ? (t->IsNeedUpdate() ? active : idle) : nullptr;
    if (head) {
      c->Unlink();
      c->LinkAfter(head);
    }
    c = next;
  }
  for (c = active ? active->GetNext() : nullptr; c; c = c->GetNext()) {
    Component_UpdateHeld(c, dt);
  }
}
