// The joint components' shared steps (see physicaljointcomponent.h). Main
// thread only.

#include "components/physicaljointcomponent.h"

#include "components/havokphysics.h"
#include "components/physicaldynamiccomponent.h"
#include "components/physicaljoint.h"

// Shared, non-template steps behind the joint template: deciding whether a joint can be made now,
// noting its movement, and dropping the component's reference at the end.
void PhysicalJointComponent_Release(hkpConstraintInstance* constraint) {
  if (constraint) constraint->removeReference();
}

bool PhysicalJointComponent_CountMovingHost(const Component* c, const hkpConstraintInstance* constraint, bool* moved) {
  return constraint && Physical_CountMovingHost(c, static_cast<const hkpRigidBody*>(constraint->getEntityA()), moved);
}

hkpWorld* PhysicalJointComponent_ToJoin(const hkpConstraintInstance* constraint, int enabled, ComponentContainer* owner,
                                        hkpRigidBody** a, hkpRigidBody** b) {
  hkpWorld* world = HavokPhysics::GetWorld();
  // These early exits leave *a and *b unwritten.
  if (constraint || !enabled || !owner || !owner->GetParent() || !world) return nullptr;
  *a = PhysicalJoint_BodyOf(owner, PhysicalDynamicComponent::TYPE, 0);
  *b = PhysicalJoint_ParentBody(owner, PhysicalDynamicComponent::TYPE);
  // One of the two may have been found even when null is returned, so callers must go by the
  // return value and not by the pointers.
  return (*a && *b) ? world : nullptr;
}
