// PhysicalJointComponent<T, S>: what the joint components share: settings of
// type S (ComponentWith), an enabled flag, and one constraint between the
// body of the container's dynamic component and its parent's body, made once
// by T on the first update at which both bodies are in the world. The world
// keeps the constraint while its bodies are in it; the component drops only
// its own reference.
//
// Main thread only.
#pragma once

#include "components/componentclass.h"

class hkpConstraintInstance;
class hkpRigidBody;
class hkpWorld;

// Drops the component's reference on the constraint; null is allowed.
void PhysicalJointComponent_Release(hkpConstraintInstance* constraint);
// Host: an act of c's type while the constraint's first body (the
// container's own) moves; true at the first (*moved set), for one log line.
bool PhysicalJointComponent_CountMovingHost(const Component* c, const hkpConstraintInstance* constraint, bool* moved);
// The world when a joint is still to be made (none made yet, enabled, a
// parent, a world) and both bodies are found, with them in *a and *b; else null.
hkpWorld* PhysicalJointComponent_ToJoin(const hkpConstraintInstance* constraint, int enabled, ComponentContainer* owner,
                                        hkpRigidBody** a, hkpRigidBody** b);

template <class T, class S>
class PhysicalJointComponent : public ComponentWith<T, S> {
 public:
  using ComponentWith<T, S>::ComponentWith;
  ~PhysicalJointComponent() override { PhysicalJointComponent_Release(mpConstraint); }
  hkpConstraintInstance* GetConstraint() const { return mpConstraint; }

 protected:
  hkpWorld* ToJoin(hkpRigidBody** a, hkpRigidBody** b) const {
    return PhysicalJointComponent_ToJoin(mpConstraint, mEnabled, this->mpOwner, a, b);
  }
  // Host: see PhysicalJointComponent_CountMovingHost.
  bool CountMovingHost() { return PhysicalJointComponent_CountMovingHost(this, mpConstraint, &mbMovedHost); }

  int mEnabled = 0;
  hkpConstraintInstance* mpConstraint = nullptr;
  bool mbMovedHost = false;
};
