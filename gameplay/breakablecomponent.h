// BreakableComponent ("breakable"): turns its object into debris. Breaking
// (its message, or a hit reported to a BreakableCollisionContainer) creates
// the container's children, the pieces (children with a dynamic physical
// component, numbered in child-list order), and the next updates throw each
// piece exactly once outwards with a random impulse and spin, plus the hit
// vector times a factor (a piece whose body is not there yet is thrown on a
// later update). The debris goes at once beyond the far distance from
// player 0, or beyond the near distance after the object has drawn nothing
// for a while; with no player it stays. The broken state is saved: a
// broken object comes back without debris and does not break again; a
// reset makes it whole.
//
// BreakableCollisionContainer: the container of the archetypes that name
// container factory 0x03591E8C; it breaks its breakable when its collision
// listener has been hit. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentcontainermgr.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

class CollisionListenerComponent;

// Settings words in block order: setting 9 (the out-of-view time) sits at 32
// and setting 8 (the near distance) at 36.
struct BreakableSettings {
  u32 breakMsg;
  f32 upSpeed;
  f32 upSpeedRange;
  f32 outSpeed;
  f32 outSpeedRange;
  f32 spin;        // size of the random offset of the impulse point
  f32 hitFactor;   // of the hit vector added to each piece's velocity
  f32 farDist;     // beyond it the debris goes at once
  f32 hiddenTime;  // seconds without drawing (beyond nearDist) before it goes
  f32 nearDist;
};
static_assert(sizeof(BreakableSettings) == 40);

class BreakableComponent : public ComponentWith<BreakableComponent, BreakableSettings> {
 public:
  static constexpr int TYPE = (int)0xB274ECD4;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 10;
  static constexpr u32 FLAG_BROKEN = 0x4;
  static constexpr u32 FLAG_REMOVED = 0x8;
  static constexpr u32 FLAG_ALLTHROWN = 0x10;

  using ComponentWith::ComponentWith;
  ~BreakableComponent() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int IsChildrenCreatedAtStartup() override { return 0; }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { Unbreak(); }

  // Breaks once (creates the pieces to be thrown); hitVector may be null.
  void Break(const V_t* hitVector);
  // Deletes the debris and makes the object whole again, when broken.
  void Unbreak();
  u32 GetFlags() const { return mFlags; }
  bool IsBroken() const { return (mFlags & FLAG_BROKEN) != 0; }
  const V_t& GetHitVector() const { return mHitVector; }

 private:
  void Remove(float dt);
  void Throw();
  bool IsThrown(u32 i) const;
  void SetThrown(u32 i);
  // Host: the thrown flags of every piece (the 32-bit word covers only the
  // first 32); false when memory for them runs out.
  bool HostAllocThrown(u32 pieces);
  void HostFreeThrown();

  u32 mFlags = FLAG_ALLTHROWN;
  u32 mThrown = 0;
  V_t mHitVector{0, 0, 0};
  f32 mOutOfView = 0.0f;
  u32* mpHostThrown = nullptr;
  u32 mHostNumPieces = 0;
  bool mbHostLateThrown = false;
};

class BreakableCollisionContainer : public ComponentContainerGeneral {
 public:
  using ComponentContainerGeneral::ComponentContainerGeneral;
  // Finds the breakable and the collision listener (either may be missing).
  void FindComponents();
  void Update(float dt) override;

 private:
  BreakableComponent* mpBreakable = nullptr;
  CollisionListenerComponent* mpListener = nullptr;
};

class BreakableCollisionFactory : public ComponentContainerFactory {
 public:
  static constexpr int ID = 0x03591E8C;
  BreakableCollisionFactory() { ComponentContainerMgr::PreRegisterFactory(ID, this); }
  // The one instance, pre-registered at start-up.
  static BreakableCollisionFactory sInstance;
  ComponentContainer* Create(const Mtx_t* local, Archetype* archetype, RomInstanceStr* entry,
                             CityGridInstance* instance, int id, ComponentContainer* parent, int deleteWhenUnlocked,
                             int persistent, int globalSave, unsigned context) override;
};

// Referenced by whoever needs the factories linked in (they register themselves).
void BreakableComponentFactoryForceLink();
