// RandomCreationComponent (see randomcreationcomponent.h). The candidates are
// collected before any send; one that a send has taken out of the owner's
// child list (a script deleting or detaching it) is skipped.

#include "components/randomcreationcomponent.h"

#include <cstdlib>

#include "host/os.h"

// Sends one message to a random selection of the owner's children, once per reset. Update uses up
// the pending flag and calls Pick, which copies the child list into an array, draws from that
// without repeats and sends as it goes. Since a send can change the real list, each drawn child is
// looked up there again first.
const ComponentStructDescEntry RandomCreationComponent::aStructDesc[NUM_FIELDS] = {
    {0x541CB7DD, CSD_INT, 0, 0, nullptr, 0},  // count
    {0x750F694A, CSD_INT, 4, 0, nullptr, 0},  // message
};

namespace {
class RandomCreationComponentFactory : public ComponentFactoryOf<RandomCreationComponent> {};
RandomCreationComponentFactory gFactory;

// The child pointer is only compared, never followed, so it may belong to a container that no
// longer exists.
bool IsChildOf(const ComponentContainer* child, const ComponentContainer* parent) {
  for (const ComponentContainer* c = parent->GetChild(); c; c = c->GetSibling()) {
    if (c == child) return true;
  }
  return false;
}
}  // namespace

void RandomCreationComponentFactoryForceLink() {}

void RandomCreationComponent::Update(float dt) {
  Component::Update(dt);
  if (!mPending) return;
  // Cleared before the sends, so a reset caused by one of them survives and leads to a new pick at
  // the next update.
  mPending = 0;
  Pick();
}

void RandomCreationComponent::Pick() {
  u32 n = 0;
  for (ComponentContainer* c = mpOwner->GetChild(); c; c = c->GetSibling()) n++;
  if (n == 0 || mSettings.count <= 0) return;
  HostActed();  // picks
  ComponentContainer** left = new (std::nothrow) ComponentContainer*[n];
  if (!left) {
    OSReport("RandomCreationComponent %08x: no memory for %u children\n", (u32)mName, n);
    return;
  }
  // Nothing is sent between the two walks, so the second finds the same number of children and
  // stays within the array.
  n = 0;
  for (ComponentContainer* c = mpOwner->GetChild(); c; c = c->GetSibling()) left[n++] = c;
  for (s32 picked = 0; picked < mSettings.count && n > 0; picked++) {
    u32 k = (u32)rand() % n;
    ComponentContainer* child = left[k];
    // With four children and k = 1, the third and fourth move down one place and n becomes 3, so
    // the second cannot be drawn again.
    for (u32 i = k; i + 1 < n; i++) left[i] = left[i + 1];  // keeps child-list order
    n--;
    // A child that has left still uses up one of the picks.
    if (!IsChildOf(child, mpOwner)) continue;
    OSReport("RandomCreationComponent: %08x picks child %08x\n", (u32)mpOwner->GetName(), (u32)child->GetName());
    child->SendMsg(mSettings.message, 1);
  }
  delete[] left;
}

void* RandomCreationComponent::PersistenceLoad(void* p) {
  u32 pending;
  p = Persist_GetU32(p, &pending);
  mPending = pending ? 1 : 0;
  return p;
}

void* RandomCreationComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (u32)mPending); }
