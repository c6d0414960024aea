// FireAndForgetComponent and its factory (see fireandforgetcomponent.h).

#include "character/fireandforgetcomponent.h"

#include "character/attackphantomcomponent.h"
#include "character/lasercomponent.h"
#include "components/componentcontainermgr.h"
#include "core/streamunittypes.h"

// Launches a separate container tree when the trigger message arrives. Message compares against
// the settings laid out by this table, and FireAndForget creates the container at the owner's
// matrix. Attack phantoms and lasers in the tree are given the live owner before the launch
// message goes out, so it finds them already set up.
const ComponentStructDescEntry FireAndForgetComponent::aStructDesc[] = {
    {0x939B68A0, CSD_INT, 0, 0, nullptr, 0},   // trigger message
    {0x557C4B4D, CSD_INT, 4, 0, nullptr, 0},   // ROM instance
    {0x8541406C, CSD_INT, 8, 0, nullptr, 0}};  // launch message

namespace {
ComponentFactoryOf<FireAndForgetComponent> gFireAndForgetFact;
}  // namespace

void FireAndForgetComponentFactoryForceLink() {}

void FireAndForgetComponent::Message(int msg) {
  if ((u32)msg != mSettings.triggerMsg) return;
  HostActed();
  FireAndForget();
}

void FireAndForgetComponent::FireAndForget() {
  // The entry serves this one launch: past the null test, both outcomes reach the Delete at the
  // end.
  RomInstanceStr* entry = RomInstanceStr::Create(mSettings.romInstance, 0, 0);
  if (!entry) return;
  // Not resident yet: nothing to launch (the component does not wait).
  ComponentContainer* c = entry->RomInstance() && mpOwner
                              ? ComponentContainerMgr::CreateContainer(mpOwner->GetCompMtx(), entry, 0, 0, nullptr)
                              : nullptr;
  if (c) {
    // With no live owner the whole step is skipped, so the launched phantoms do not receive the
    // damage multiplier either.
    if (void* owner = mAttackOwner.Get())
      SetupAttackPhantomComponentOwners(c, owner, mAttackOwner.IsPerson() ? 1 : 0, mfDmgMultiplier);
    c->SendMsg((int)mSettings.launchMsg, 0);
    c->Release();
  }
  entry->Delete(0);
}

void FireAndForgetComponent::SetupAttackPhantomComponentOwners(ComponentContainer* container, void* owner, int isPerson,
                                                               float multiplier) {
  // Siblings in a loop, children by recursion: the same depth-first order.
  for (ComponentContainer* c = container; c; c = c->GetSibling()) {
    if (auto* a = static_cast<AttackPhantomComponent*>(c->GetComponentByType(AttackPhantomComponent::TYPE))) {
      a->SetOwner(owner, isPerson);
      a->SetDmgMultiplier(multiplier);
    }
    if (isPerson)
      if (auto* l = static_cast<LaserComponent*>(c->GetComponentByType(LaserComponent::TYPE)))
        l->SetPersonOwner(static_cast<PersonSim*>(owner));
    // A null child ends the recursion, as the loop then has nothing to visit. Siblings of the
    // container first passed in are visited too.
    SetupAttackPhantomComponentOwners(c->GetChild(), owner, isPerson, multiplier);
  }
}
