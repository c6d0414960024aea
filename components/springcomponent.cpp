// SpringComponent and its factory (see springcomponent.h). Main thread only.

#include "components/springcomponent.h"

#include <cstring>

#include "components/componentclass.h"
#include "components/havokphysics.h"
#include "components/physicaldynamiccomponent.h"
#include "components/physicaljoint.h"
#include "core/brixvect.h"

const ComponentStructDescEntry SpringComponent::aStructDesc[] = {{0x78B00A0B, CSD_INT, 0, 0, nullptr, 0},
                                                                 {0xADFA1B85, CSD_INT, 4, 0, nullptr, 0},
                                                                 {0x47CDF614, CSD_FLOAT, 8, 0, nullptr, 0},
                                                                 {0x43AB9672, CSD_VECTOR, 12, 0, nullptr, 0}};

namespace {

ComponentFactoryOf<SpringComponent> gSpringCompFact;

}  // namespace

void SpringComponentFactoryForceLink() {}

SpringComponent::SpringComponent(int name, ComponentContainer* owner, const void* defaults)
    : Component(name, owner), mFarEnd{0, 0, 0}, mEnabled(0), mpConstraint(nullptr) {
  if (defaults) {
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

SpringComponent::~SpringComponent() {
  // The world keeps the constraint while its bodies are in it.
  if (mpConstraint) mpConstraint->removeReference();
}

void SpringComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component_InitStruct(&mSettings, fields, NUM_FIELDS, aStructDesc, GetName(), mpOwner ? mpOwner->GetName() : 0,
                       fromArchetype);
}

void SpringComponent::Init() {
  mEnabled = 1;
  mFarEnd = mSettings.offset;
  if (mpOwner) V_AddV(&mFarEnd, &mFarEnd, mpOwner->GetCompPos());
}

float SpringComponent::GetStrength() const {
  if (mSettings.zeroStrength) return 0.0f;
  return mSettings.useStrength ? mSettings.strength : 0.0f;
}

void SpringComponent::Update(float dt) {
  Component::Update(dt);
  hkpWorld* world = HavokPhysics::GetWorld();
  if (mpConstraint || !mEnabled || !mpOwner || !mpOwner->GetParent() || !world) return;
  hkpRigidBody* a = PhysicalJoint_BodyOf(mpOwner, PhysicalDynamicComponent::TYPE, 0);
  hkpRigidBody* b = PhysicalJoint_ParentBody(mpOwner, PhysicalDynamicComponent::TYPE);
  if (!a || !b) return;
  hkpStiffSpringConstraintData* spring = new hkpStiffSpringConstraintData();
  spring->setInWorldSpace(a->getTransform(), b->getTransform(), HavokV_V(mpOwner->GetCompPos()), HavokV_V(&mFarEnd));
  hkpMalleableConstraintData* soft = new hkpMalleableConstraintData(spring);
  soft->setStrength(GetStrength());
  mpConstraint = new hkpConstraintInstance(a, b, soft, hkpConstraintInstance::PRIORITY_PSI);
  world->addConstraint(mpConstraint);
  spring->removeReference();
  soft->removeReference();
}
