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
class hkpRigidBody;
class IcsStr;

// The base of custom container factories.
class ComponentContainerFactory {
 public:
  virtual ~ComponentContainerFactory() {}
  // A fully initialised container; null when it cannot be made.
  virtual ComponentContainer* Create(const Mtx_t* local, Archetype* archetype, RomInstanceStr* entry,
                                     CityGridInstance* instance, int id, ComponentContainer* parent,
                                     int deleteWhenUnlocked, int persistent, int globalSave, unsigned context) = 0;
  // Whether a ROM instance may override the components of its containers.
  virtual int IsModificationAllowed() { return 1; }
};

class ComponentContainerMgr {
 public:
  static constexpr int MAX_FACTORIES = 64;
  static constexpr int MAX_SINGLE_INSTANCES = 32;
  static constexpr int MAX_STREAMING = 32;

  typedef void (*CreateCallback)(void* context, ComponentContainer* container);

  // Once: the empty manager and, with the script manager up, the script
  // global "componentmgr". False when memory runs out.
  static bool Create();
  // Releases the single instances, then pre-deletes and destroys every
  // container left, locked or not; clears "componentmgr" and gives back the
  // script class tables.
  static void Destroy();

  // From an archetype name; null when it is not found or memory runs out.
  // The caller owns the creation lock.
  static ComponentContainer* CreateContainer(const Mtx_t* local, int archetype, int deleteWhenUnlocked, int id,
                                             int mayPersist, ComponentContainer* parent);
  // From a resident ROM instance (archetype, id and overrides from it).
  static ComponentContainer* CreateContainer(const Mtx_t* local, RomInstanceStr* entry, int deleteWhenUnlocked,
                                             int mayPersist, ComponentContainer* parent);
  // Queues a streamed creation. A creation that cannot be queued (32 wait,
  // or the id names no placed object) is reported and its callback called at
  // once with a null container, as for a creation that fails later, so the
  // caller never waits for good; Flush does the same for the requests still
  // queued. The callback must expect a null container.
  static void CreateContainer(int romInstanceId, const Mtx_t* local, int deleteWhenUnlocked, CreateCallback callback,
                              void* context, int mayPersist, ComponentContainer* parent);
  // For the city manager; a non-zero archetype replaces the instance's own.
  static ComponentContainer* CreateContainer(RomInstanceStr* entry, CityGridInstance* instance, int deleteWhenUnlocked,
                                             int mayPersist, ComponentContainer* parent, unsigned context,
                                             int archetype);

  // Saves the state of a persistent container, deletes its children,
  // detaches it and unlinks it; the caller then destroys it.
  static void PreDeleteContainer(ComponentContainer* c);
  // The live container of that name; a name that no placed object of the
  // disc holds is named as a placed object (core/hostnames.h).
  static ComponentContainer* FindContainer(int id);
  // Host: FindContainer that looks up kind, and names a lack by it.
  static ComponentContainer* FindContainer(int id, const char* kind);
  // Host: FindContainer that says nothing (a wait for a container to come).
  static ComponentContainer* HostProbeFindContainer(int id);
  static ComponentContainer* GetSingleInstance(int archetype);
  static void CancelStreamingContainer(void* context, CreateCallback callback);
  static void Flush();
  static void ForcePersistenceLoad();
  static void ForcePersistenceSave();
  static void UpdateInternalForCreateContainer();
  static void Update(float dt);
  static void Render();
  static int CheckCityContainersAreDead() { return 0; }
  // For the physical components' destructors: with removeFromWorld, takes
  // the body out of the main physics world; drops the caller's reference to
  // the body and one reference on the collision unit (either may be null).
  static void DeletePhysical(hkpRigidBody* body, IcsStr* icsEntry, int removeFromWorld);
  static ComponentContainer* GetHead();
  // Host: whether c is still one of the manager's containers (the final
  // teardown deletes every container, locked or not).
  static bool HostIsListed(const ComponentContainer* c);
  static int NumStreamingContainers() { return mNumStreamingContainers; }

  // Appends the pair; beyond 64 pairs the call is ignored (reported).
  static void PreRegisterFactory(int id, ComponentContainerFactory* factory);
  // Null when no factory has the id.
  static ComponentContainerFactory* FindFactory(int id);

  static ComponentContainerMgr* mpMgr;

 private:
  struct StreamingContainer;
  static StreamingContainer mStreamingContainers[MAX_STREAMING];
  static int mNumStreamingContainers;

  static ComponentContainer* Build(const Mtx_t* local, Archetype* a, RomInstanceStr* entry, CityGridInstance* instance,
                                   int id, ComponentContainer* parent, int deleteWhenUnlocked, int mayPersist,
                                   unsigned context, bool cityLocks);
  static void LoadState(ComponentContainer* c);
  static void Unlink(ComponentContainer* c);

  ComponentContainer* mpHead = nullptr;
  struct Single {
    ComponentContainer* container;
    int archetype;
  } maSingle[MAX_SINGLE_INSTANCES];
  int mnSingle = 0;
};
