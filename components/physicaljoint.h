// What the joint components (chain, hinge, spring) share: finding the
// bodies they join through the container tree. A body counts only once it
// is in the world, so a joint is never made to a body that is not simulated
// (the components try again on a later update).
//
// Main thread only.
#pragma once

class ComponentContainer;
class hkpRigidBody;

// The in-world body of the container's first component of type, else of
// fallbackType (0: none); null when neither has one.
hkpRigidBody* PhysicalJoint_BodyOf(ComponentContainer* c, int type, int fallbackType);
// The parent's body: its "physical" component's, else fallbackType's.
hkpRigidBody* PhysicalJoint_ParentBody(ComponentContainer* c, int fallbackType);
