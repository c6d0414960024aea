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
