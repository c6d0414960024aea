// FireAndForgetComponent ("fireandforget"): on its trigger message launches
// a free-standing object from a ROM instance at the container's world
// placement, hands its owner and damage multiplier to the attack phantoms
// (and, for a person owner, the lasers) of the launched tree, sends the new
// object one message and lets go of it. It keeps no link to what it
// launched: each trigger launches one more object, which lives until its
// own components are all dead. An instance that is not resident launches
// nothing. Saves no state. Main thread only.
#pragma once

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

  void SetOwner(void* owner, int isPerson) {
    mpAttackOwner = owner;
    mbOwnerIsPerson = isPerson ? 1 : 0;
  }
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
  void* mpAttackOwner = nullptr;
  s32 mbOwnerIsPerson = 0;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void FireAndForgetComponentFactoryForceLink();
