// Body lookup of the joint components (see physicaljoint.h). Main thread only.

#include "components/physicaljoint.h"

#include "components/componentcontainer.h"
#include "components/havokphysics.h"
#include "components/physicalcomponent.h"

// Finds a joint's bodies by looking up a component by type on a container, or on its parent, and
// taking its rigid body. The fallback type is tried only when the first component is absent, not
// when that component has no body in the world.
hkpRigidBody* PhysicalJoint_BodyOf(ComponentContainer* c, int type, int fallbackType) {
  if (!c) return nullptr;
  Component* comp = c->GetComponentByType(type);
  if (!comp && fallbackType) comp = c->GetComponentByType(fallbackType);
  hkpRigidBody* body = comp ? static_cast<PhysicalBaseComponent*>(comp)->GetRigidBody() : nullptr;
  return body && body->getWorld() ? body : nullptr;
}

hkpRigidBody* PhysicalJoint_ParentBody(ComponentContainer* c, int fallbackType) {
  return c ? PhysicalJoint_BodyOf(c->GetParent(), PhysicalComponent::TYPE, fallbackType) : nullptr;
}
