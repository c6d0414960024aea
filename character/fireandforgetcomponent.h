// FireAndForgetComponent ("fireandforget"): on its trigger message launches
// a free-standing object from a ROM instance at the container's world
// placement, hands its owner and damage multiplier to the attack phantoms
// (and, for a person owner, the lasers) of the launched tree, sends the new
// object one message and lets go of it. It keeps no link to what it
// launched: each trigger launches one more object, which lives until its
// own components are all dead. An instance that is not resident launches
// nothing. The owner is held safely: one that is gone by the launch counts as
// none. Saves no state. Main thread only.
#pragma once

#include "character/personref.h"
#include "components/componentclass.h"

struct FireAndForgetSettings {
  u32 triggerMsg;   // 0: never launches
  u32 romInstance;  // what to launch
  u32 launchMsg;    // sent to the launched container, without recursion
};
static_assert(sizeof(FireAndForgetSettings) == 12);

class FireAndForgetComponent : public ComponentWith<FireAndForgetComponent, FireAndForgetSettings> {
 public:
  static constexpr int TYPE = 0x721AEDA8;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 3;

  using ComponentWith::ComponentWith;
  void Message(int msg) override;

  // owner is a PersonSim* when isPerson, else a ComponentContainer*.
  void SetOwner(void* owner, int isPerson) { mAttackOwner.Set(owner, isPerson != 0); }
  // The live owner, else null.
  void* GetOwner() const { return mAttackOwner.Get(); }
  void SetDmgMultiplier(float m) { mfDmgMultiplier = m; }
  float GetDmgMultiplier() const { return mfDmgMultiplier; }
  // The launch without the trigger test.
  void FireAndForget();

  // Depth first from container through its first children and next
  // siblings: the first attack phantom of each gets the owner and the
  // multiplier; with isPerson, the first laser gets the owner as its person.
  static void SetupAttackPhantomComponentOwners(ComponentContainer* container, void* owner, int isPerson,
                                                float multiplier);

 private:
  float mfDmgMultiplier = 1.0f;
  PersonOrContainerRef mAttackOwner;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void FireAndForgetComponentFactoryForceLink();
