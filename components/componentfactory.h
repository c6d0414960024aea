// ComponentFactory: the one static factory object of a component class; it
// makes the class's components and updates them in 16 pass lists, one per
// container depth. ComponentFactoryMgr: the registry of factories by type
// CRC and the per-frame update (pass 0 to 15, factories by descending
// priority, each pass list newest first).
//
// A class's factory is a static object whose constructor calls
// ComponentFactoryMgr::PreRegister(this); its Create() calls the base
// Create(), ComponentFactoryMgr::Register(type, this) and
// ArchetypeMgr::RegisterComponent(type, settings size, table, count).
// Main thread only.
#pragma once

#include "host/types.h"

class Component;
class ComponentContainer;
struct DynArray;
struct HashTab;

class ComponentFactory {
 public:
  static constexpr int NUM_PASSES = 16;

  ComponentFactory();
  virtual ~ComponentFactory() {}
  // Allocates the pass-list heads; false when memory runs out.
  virtual bool Create();
  // Constructs a component whose settings are a copy of defaults (zeros for
  // null); null when memory runs out.
  virtual Component* CreateComponent(int name, ComponentContainer* owner, void* defaults) = 0;
  virtual int GetPriority() { return 0; }
  // Update(dt) on every component of the pass list, in list order.
  virtual void Update(float dt, int pass);

  Component* GetHead(int pass) const { return mapHeads[pass]; }

 protected:
  Component* mapHeads[NUM_PASSES];
};

class ComponentFactoryMgr {
 public:
  static constexpr int MAX_PREREGISTERED = 128;

  // Appends to the static pre-registration array; beyond 128 the factory is
  // dropped with a report.
  static void PreRegister(ComponentFactory* factory);
  // Once: the registry, Create() on every pre-registered factory in order,
  // then the list sorted by descending priority. False when memory runs out.
  static bool Create();
  static void Destroy();
  static void Register(int type, ComponentFactory* factory);
  // Null when no factory has the type or memory runs out; the component is
  // linked at the head of its factory's list for the owner's depth.
  static Component* CreateComponent(int name, int type, ComponentContainer* owner, void* defaults);
  static ComponentFactory* FindFactory(int type);
  static void Update(float dt);

  // Host: the pre-registered factories, in registration order (checks that
  // a program holds every factory); null past the count.
  static int HostNumPreRegistered();
  static ComponentFactory* HostPreRegistered(int i);
  // Host: the registered factories in update order; null past the count.
  static ComponentFactory* HostFactory(int i);

  static ComponentFactoryMgr* mpMgr;

 private:
  HashTab* mpFactories;  // type CRC -> factory
  DynArray* mpList;      // ComponentFactory*, by descending priority
};
