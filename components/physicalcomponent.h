// Rigid-body components. PhysicalBaseComponent is the base of every
// component owning a body of the main world (GetRigidBody; the body's
// property 0x3811A3EA leads back). PhysicalComponent ("physical") gives a
// level object its collision from streamed data: fixed when the container
// never moves, keyframed and following it when it does. Its factory keeps,
// per pass, an active and an idle list beside the base list, so a static
// body costs nothing per frame once in the world.
//
// Main thread only.
#pragma once

#include "components/component.h"
#include "components/componentclass.h"
#include "components/componentfactory.h"
#include "core/brixmath.h"

class hkpRigidBody;
class hkpWorldObject;
class IcsStr;

class PhysicalBaseComponent : public Component {
 public:
  using Component::Component;
  virtual hkpRigidBody* GetRigidBody() const = 0;
};

// Shared by the physical components.
// Name (container id), component, "owner" (container) and surface on a body.
void Physical_TagBody(hkpWorldObject* body, const PhysicalBaseComponent* c, ComponentContainer* owner);
// True when the body's pose (game convention) is within 0.01 of the world
// matrix's, component by component.
bool Physical_AtPose(const hkpRigidBody* body, const Mtx_t* world);
// Puts the body at the matrix's pose at once.
void Physical_Beam(hkpRigidBody* body, const Mtx_t* world);
// Velocities that carry the body to the matrix's pose over max(dt, 0.02).
void Physical_KeyFrame(hkpRigidBody* body, const Mtx_t* world, float dt);
// The container's world matrix from the body's pose; keepScale keeps the
// length of each axis row.
void Physical_WriteBack(const hkpRigidBody* body, ComponentContainer* owner, bool keepScale);
// Squared distance between the body and the matrix's translation.
float Physical_DistSq(const hkpRigidBody* body, const Mtx_t* world);
// Host: one act of c's type in the in-play report when the body is awake
// and moving (linear or angular speed above 0.01); true at the first such
// act (*moved was false; it is set), for the caller's one log line.
bool Physical_CountMovingHost(const Component* c, const hkpRigidBody* body, bool* moved);

// The three-list factories: per pass, an active and an idle list beside the
// base list. Makes the missing sentinels; false when memory runs out.
bool PhysicalLists_Create(Component** active, Component** idle);

// The factory of a physical component type T (see ComponentFactoryOf) with
// the three lists: its statics reach the base lists of the one instance.
template <class T>
class PhysicalListFactory : public ComponentFactoryOf<T> {
 public:
  PhysicalListFactory() {
    for (int i = 0; i < ComponentFactory::NUM_PASSES; i++) mapActive[i] = mapIdle[i] = nullptr;
    mpFactory = this;
  }
  bool Create() override { return ComponentFactoryOf<T>::Create() && PhysicalLists_Create(mapActive, mapIdle); }
  int GetPriority() override { return 10; }
  void Update(float dt, int pass) override {
    ComponentLists_Update<T>(this->mapHeads[pass], mapActive[pass], mapIdle[pass], dt);
  }
  static Component* GetComponentHeadsArray(int pass) { return mpFactory ? mpFactory->GetHead(pass) : nullptr; }

  static inline PhysicalListFactory* mpFactory = nullptr;

 private:
  Component* mapActive[ComponentFactory::NUM_PASSES];
  Component* mapIdle[ComponentFactory::NUM_PASSES];
};

struct PhysicalSettings {
  u32 onAtStart;
  u32 onMsg;
  u32 offMsg;
  u32 collision;  // collision data name; 0: the ROM instance's
  u32 layer;      // layer-name hash
};
static_assert(sizeof(PhysicalSettings) == 20);

class PhysicalComponent : public PhysicalBaseComponent {
 public:
  static constexpr int TYPE = (int)0xD7293008;
  enum { ST_RESET_POSE = 1, ST_IN_WORLD = 2, ST_ON = 4, ST_OWNS_SETTINGS = 8, ST_FOLLOWING = 0x10 };

  typedef PhysicalSettings Settings;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 5;

  PhysicalComponent(int name, ComponentContainer* owner, void* defaults);
  ~PhysicalComponent() override;
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  hkpRigidBody* GetRigidBody() const override { return mpBody; }

  void CreatePhysical();
  void DestroyPhysical();
  using Component::Beam;  // the base teleport notice stays reachable
  void Beam();
  bool IsLoaded() const { return (mState & ST_IN_WORLD) != 0; }
  bool IsNeedUpdate() const;
  u32 GetState() const { return mState; }

 private:
  void ToBaseList();

  PhysicalSettings mSettings;  // the archetype's block, copied
  hkpRigidBody* mpBody;
  IcsStr* mpIcs;
  u32 mState;
  float mfSettleTimer;
};

using PhysicalComponentFactory = PhysicalListFactory<PhysicalComponent>;
