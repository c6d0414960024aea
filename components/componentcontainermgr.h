// ComponentContainerMgr: owner of every component container (creation,
// the container list, persistence, deletion, update and render), and the
// registry of custom container factories that archetypes may name.
//
// Main thread only.
#pragma once

#include "host/types.h"

struct Archetype;
struct Mtx_t;
class ComponentContainer;
class RomInstanceStr;
struct CityGridInstance;

// The base of custom container factories.
class ComponentContainerFactory {
 public:
  virtual ~ComponentContainerFactory() {}
  // A fully initialised container; null when it cannot be made.
  virtual ComponentContainer* Create(const Mtx_t* local, Archetype* archetype, RomInstanceStr* entry,
                                     CityGridInstance* instance, int id, ComponentContainer* parent,
                                     int deleteWhenUnlocked, int persistent, int globalSave,
                                     unsigned context) = 0;
  // Whether a ROM instance may override the components of its containers.
  virtual int IsModificationAllowed() { return 1; }
};

class ComponentContainerMgr {
 public:
  static constexpr int MAX_FACTORIES = 64;

  // Appends the pair; beyond 64 pairs the call is ignored (reported).
  static void PreRegisterFactory(int id, ComponentContainerFactory* factory);
  // Null when no factory has the id.
  static ComponentContainerFactory* FindFactory(int id);
};
