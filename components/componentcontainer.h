// ComponentContainer: one object of the world. It holds components made
// from its archetype and its ROM instance's overrides, a local and a world
// matrix, a place in a tree of containers (children newest first), lock
// counts that keep it and its city-grid cell alive, and a flags word.
// SendMsg delivers a 32-bit message id to every component, to the
// archetype's event script and, on request, to the subtree.
// ComponentContainerGeneral is the container used whenever an archetype
// names no container factory. Its persistent image is the concatenation of
// its components' big-endian blocks.
//
// A container that is delivering a message or running its update (its
// busy count is above 0) is never destroyed on the spot: when its last lock
// goes meanwhile (a script releasing it from its own event script), the
// manager's next update deletes it.
//
// Main thread only; message delivery is synchronous and re-entrant.
//
// Units: componentcontainer.cpp (the container), containerscript.cpp (the
// script class "componentcontainer").
#pragma once

#include "components/componentscript.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"
#include "host/types.h"

struct Archetype;
class Component;
class RomInstanceStr;
struct RomInstance;
struct CityGridInstance;

enum {
  CCF_DELETEWHENUNLOCKED = 0x001,
  CCF_PERSISTENT = 0x002,
  CCF_GLOBALSAVE = 0x004,
  CCF_OWNEDBYPARENT = 0x008,
  CCF_CHILDRENCREATED = 0x010,
  CCF_CREATECHILDRENATSTART = 0x020,
  CCF_COMPMTXVALID = 0x040,
  CCF_CULLED = 0x080,
  CCF_MOVABLE = 0x100,
  CCF_RENDERING = 0x200,
  CCF_LOCKEDFILE = 0x400,
  CCF_CANOCCLUDE = 0x800
};

constexpr int MSG_START = (int)0x9F79558F;  // "start"
constexpr int MSG_RENDER_ON = (int)0x4C96481D;
constexpr int MSG_RENDER_OFF = (int)0x33547FFD;

class ComponentContainer : public ZephyrObject {
 public:
  static constexpr int ZEPHYR_TYPE = (int)0xAB603D96;  // Keystone::Crc32("componentcontainer")
  static constexpr int MAX_DEPTH = 15;                 // deeper containers use the last pass
  static constexpr int MAX_MSG_DEPTH = 64;             // nested SendMsg calls allowed

  ComponentContainer(const Mtx_t* local, Archetype* archetype, RomInstanceStr* entry, CityGridInstance* instance,
                     int id, ComponentContainer* parent, int deleteWhenUnlocked, int persistent, int globalSave,
                     unsigned context);
  ~ComponentContainer() override;

  void InitZephyrFields(VM::VMObject* table) override;
  bool IsZephyrType(int type) override;
  // The class table of "componentcontainer" (containerscript.cpp), made on
  // first call; null while the script manager is absent.
  VM::VMObject* GetZephyrClass() override;
  // Gives the class table back (the container manager's Destroy).
  static void DestroyZephyrClass();

  virtual void Update(float dt);
  virtual int Render(int pass);
  virtual unsigned GetNumComponents() = 0;
  virtual Component* GetComponent(unsigned index) = 0;
  virtual unsigned PersistenceSize();
  virtual void* PersistenceLoad(void* p);
  virtual void* PersistenceSave(void* p);
  virtual void PersistenceReset();
  virtual void PreDelete();
  // Host: the container's and its components' handles stop resolving
  // (script/objectref.h); the first step of its deletion.
  void HostRetireHandles();

  // Delivers msg to the components, the event script and, with recurse, the
  // subtree. Nested deliveries deeper than MAX_MSG_DEPTH are dropped, with
  // every further send until the outermost call returns (one report).
  void SendMsg(int msg, int recurse);
  Component* GetComponentByName(int name);
  Component* GetComponentByType(int type);
  int GetAllComponentsByType(int type, Component** out, int max);
  int IsDead();
  int IsMovable();
  void EnableMovable();
  void EnableRendering(int on);
  void EnableOcclusion(int on);
  void SetCanOcclude(int on);
  int IsCulled() const { return (mFlags & CCF_CULLED) != 0; }

  const Mtx_t* GetMtx() const { return &mLocal; }
  void SetMtx(const Mtx_t* m);
  const V_t* GetPos() const { return reinterpret_cast<const V_t*>(mLocal.m[3]); }
  void SetPos(const V_t* p);
  const Mtx_t* GetCompMtx() const { return &mWorld; }
  const V_t* GetCompPos() const { return reinterpret_cast<const V_t*>(mWorld.m[3]); }
  void SetCompMtx(const Mtx_t* m) { mWorld = *m; }
  void SetCompPos(const V_t* p);
  void MulCompMtx(const Mtx_t* a, const Mtx_t* b);
  // Refreshes the world matrix once per frame (CCF_COMPMTXVALID).
  void UpdateCompMtx();

  RomInstance* GetRomInstance();
  void Lock();
  // Drops one lock; at 0 with CCF_DELETEWHENUNLOCKED the container is
  // pre-deleted and destroyed, and the result is 1.
  int Release();
  // Pre-deletes and destroys the container when it has no lock left and has
  // CCF_DELETEWHENUNLOCKED, unless it is busy (then the manager's update
  // does it). 1 when destroyed now.
  int DeleteIfUnlocked();
  // Marks the container busy around work that may run scripts.
  void EnterBusy() { mBusy++; }
  void LeaveBusy() { mBusy--; }
  bool IsBusy() const { return mBusy > 0; }
  // Host: the locks scripts hold (taken by "componentmgr" creations); a
  // script's "release" gives back only these, so engine holders keep theirs.
  void HostAddScriptLock() { mScriptLocks++; }
  // Drops one script lock and its lock (Release: may destroy); false, and
  // nothing changed, when scripts hold none.
  bool HostReleaseScriptLock();
  int HostScriptLockCount() const { return mScriptLocks; }
  void UnlockByCityMgrNoDelete() { mLockCount--; }
  // One more lock without city locks (the city manager's creations).
  void AddLock() { mLockCount++; }
  void LockCityInst(int n);
  void UnlockCityInst(int n);
  void CreateChildren();
  void DeleteChildren();
  void Beam(const Mtx_t* m);
  void SetLockedFile(unsigned id);
  // Puts child at the front of the child list (the child must have no
  // parent's list entry): used by creators.
  void AddChildLink(ComponentContainer* child);
  // Unlinks child from the child list; false when it is not a child.
  bool RemoveChildLink(ComponentContainer* child);
  // Makes child a child of this one, first detaching it from any parent it
  // has (city locks follow it). owned: the parent holds one lock on it (added
  // unless it already has one); without localSpace the child keeps its place
  // in the world. Its depth stays. False (nothing done) when child is this
  // container or one of its ancestors.
  bool AttachChild(ComponentContainer* child, int owned, int localSpace);
  // Detaches a child of this one as a root that keeps its place in the world,
  // dropping the parent's lock when it held one (which may destroy the
  // child). False (nothing done) when child is not a child of this one.
  bool DetachChild(ComponentContainer* child);

  int GetName() const { return mId; }
  Archetype* GetArchetype() const { return mpArchetype; }
  ComponentContainer* GetParent() const { return mpParent; }
  ComponentContainer* GetSibling() const { return mpSibling; }
  ComponentContainer* GetChild() const { return mpChild; }
  int GetDepth() const { return mDepth; }
  // The update pass of the container's components (depth, at most 15).
  int GetPass() const { return mDepth > MAX_DEPTH ? MAX_DEPTH : mDepth; }
  unsigned GetFlags() const { return mFlags; }
  void SetFlags(unsigned f) { mFlags |= f; }
  void ClearFlags(unsigned f) { mFlags &= ~f; }
  int GetLockCount() const { return mLockCount; }
  int GetCityLockCount() const { return mCityLockCount; }
  RomInstanceStr* GetRomInstanceStr() const { return mpRomInstance; }
  CityGridInstance* GetCityInstance() const { return mpCityInstance; }
  unsigned GetContext() const { return mContext; }

  static void (*mpfLockFileFunc)(unsigned file, int lock);

  // The container manager's list.
  ComponentContainer* mpPrev = nullptr;
  ComponentContainer* mpNext = nullptr;

 protected:
  int mId;
  Archetype* mpArchetype;
  Mtx_t mLocal;
  Mtx_t mWorld;
  RomInstanceStr* mpRomInstance;
  CityGridInstance* mpCityInstance;
  unsigned mContext;
  int mDepth;
  int mLockCount;
  int mCityLockCount;
  unsigned mFlags;
  unsigned mLockedFile;
  ComponentContainer* mpParent;
  ComponentContainer* mpSibling;
  ComponentContainer* mpChild;
  int mBusy = 0;
  int mScriptLocks = 0;
};

class ComponentContainerGeneral : public ComponentContainer {
 public:
  static constexpr int MAX_COMPONENTS = 32;

  ComponentContainerGeneral(const Mtx_t* local, Archetype* archetype, RomInstanceStr* entry, CityGridInstance* instance,
                            int id, ComponentContainer* parent, int deleteWhenUnlocked, int persistent, int globalSave,
                            unsigned context);
  ~ComponentContainerGeneral() override;
  // Builds the components (archetype entries, then those only the overrides
  // name) and calls their Init. False when memory runs out (the container
  // then holds the components made so far, none initialised).
  bool Init(const ComponentHeader* headers);
  unsigned GetNumComponents() override { return mNumComponents; }
  Component* GetComponent(unsigned index) override { return mpapComponents[index]; }
  void PreDelete() override;

 private:
  unsigned mNumComponents = 0;
  Component** mpapComponents = nullptr;
};

// Host: a message the data gives (a relay's output, a state control's
// state, the attack's message to its weapons), watched while alive: when
// the containers its sends reach have no component that may take it
// (Component::HostMayTake; from, the sender, not counted) and no event
// script, the word is said once as a sent message nothing takes, with the
// giver alive at the close. The engine's own messages are not said. Main
// thread only.
class HostGivenMessage {
 public:
  explicit HostGivenMessage(int msg, const Component* from = nullptr);
  ~HostGivenMessage();
  HostGivenMessage(const HostGivenMessage&) = delete;
  HostGivenMessage& operator=(const HostGivenMessage&) = delete;

 private:
  friend class ComponentContainer;
  void Reach(ComponentContainer* c);
  int mMsg;
  const Component* mpFrom;
  bool mReached = false;
  bool mTaken = false;
  HostGivenMessage* mpPrev;
};
