// SpringComponent and its factory (see springcomponent.h). Main thread only.

#include "components/springcomponent.h"

#include <cstring>

#include "components/havokphysics.h"
#include "core/brixvect.h"
#include "host/os.h"

// Ties two rigid bodies together with a softened spring. Init fixes the far end in world space, so
// it has to run before the first Update. Each Update asks ToJoin for a pair of bodies and does
// nothing more until it is given a world; then it builds the constraint and adds it to that world.
const ComponentStructDescEntry SpringComponent::aStructDesc[] = {{0x78B00A0B, CSD_INT, 0, 0, nullptr, 0},
                                                                 {0xADFA1B85, CSD_INT, 4, 0, nullptr, 0},
                                                                 {0x47CDF614, CSD_FLOAT, 8, 0, nullptr, 0},
                                                                 {0x43AB9672, CSD_VECTOR, 12, 0, nullptr, 0}};

namespace {

ComponentFactoryOf<SpringComponent> gSpringCompFact;

}  // namespace

void SpringComponentFactoryForceLink() {}

SpringComponent::SpringComponent(int name, ComponentContainer* owner, const void* defaults)
    : PhysicalJointComponent(name, owner, defaults), mFarEnd{0, 0, 0} {}

void SpringComponent::Init() {
  mEnabled = 1;
  // A container at (10, 0, 0) with offset (0, 5, 0) gives a far end of (10, 5, 0); without an
  // owner the bare offset stays.
  mFarEnd = mSettings.offset;
  if (mpOwner) V_AddV(&mFarEnd, &mFarEnd, mpOwner->GetCompPos());
}

float SpringComponent::GetStrength() const {
  // zeroStrength wins even when useStrength is set.
  if (mSettings.zeroStrength) return 0.0f;
  return mSettings.useStrength ? mSettings.strength : 0.0f;
}

void SpringComponent::Update(float dt) {
  Component::Update(dt);
  if (CountMovingHost())
    OSReport("SpringComponent: %08x pulled by its spring\n", mpOwner ? (u32)mpOwner->GetName() : 0u);
  hkpRigidBody* a = nullptr;
  hkpRigidBody* b = nullptr;
  hkpWorld* world = ToJoin(&a, &b);
  if (!world) return;
  hkpStiffSpringConstraintData* spring = new hkpStiffSpringConstraintData();
  spring->setInWorldSpace(a->getTransform(), b->getTransform(), HavokV_V(mpOwner->GetCompPos()), HavokV_V(&mFarEnd));
  hkpMalleableConstraintData* soft = new hkpMalleableConstraintData(spring);
  soft->setStrength(GetStrength());
  mpConstraint = new hkpConstraintInstance(a, b, soft, hkpConstraintInstance::PRIORITY_PSI);
  world->addConstraint(mpConstraint);
  V_t span;
  V_SubV(&span, &mFarEnd, mpOwner->GetCompPos());
  OSReport("SpringComponent: %08x sprung to %08x (strength %g, length %g)\n", (u32)mpOwner->GetName(),
           (u32)mpOwner->GetParent()->GetName(), GetStrength(), V_Length(&span));
  // The wrapper and the constraint hold their own references by now, so dropping the creator's
  // leaves no leak and frees nothing still in use.
  spring->removeReference();
  soft->removeReference();
}
