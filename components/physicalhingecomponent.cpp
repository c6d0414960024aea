// PhysicalHingeComponent and its factory (see physicalhingecomponent.h).
// Main thread only.

#include "components/physicalhingecomponent.h"

#include <cmath>
#include <cstring>

#include "components/havokphysics.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "host/os.h"

// Joins the container's own body to its parent's body with one Havok constraint picked by the
// settings. Update asks ToJoin for the two bodies; once it yields them, pivot and axis in world
// space go into new constraint data, and the instance built on that data is handed to the world.
// From then on mpConstraint is set, so later updates stop at ToJoin and a changed setting no
// longer reaches the joint.
const ComponentStructDescEntry PhysicalHingeComponent::aStructDesc[] = {{0x401444C9, CSD_INT, 0, 0, nullptr, 0},
                                                                        {0xE2A2A68E, CSD_INT, 4, 0, nullptr, 0},
                                                                        {0x00814509, CSD_FLOAT, 8, 0, nullptr, 0},
                                                                        {0xF5F72503, CSD_POSQUAT, 12, 0, nullptr, 0}};

namespace {

ComponentFactoryOf<PhysicalHingeComponent> gPhysicalHingeCompFact;

}  // namespace

void PhysicalHingeComponentFactoryForceLink() {}

void PhysicalHingeComponent::Update(float dt) {
  Component::Update(dt);
  if (CountMovingHost())
    OSReport("PhysicalHingeComponent: %08x swings on its hinge\n", mpOwner ? (u32)mpOwner->GetName() : 0u);
  hkpRigidBody* a = nullptr;
  hkpRigidBody* b = nullptr;
  hkpWorld* world = ToJoin(&a, &b);
  // Null both while a body is still missing and once the joint exists, so the rest runs a single
  // time.
  if (!world) return;
  V_t pivot;
  // The offset is added unrotated, so turning the container does not turn its pivot offset.
  V_AddV(&pivot, &mSettings.pivot, mpOwner->GetCompPos());
  const hkVector4 pivotW = HavokV_V(&pivot);
  hkpConstraintData* data;
  if (mSettings.hinge) {
    Mtx_t r;
    Mtx_Q(&r, &mSettings.frame);
    // Row 2 of the matrix is the frame's z axis, used as a world direction without the container's
    // rotation.
    const V_t axis{r.m[2][0], r.m[2][1], r.m[2][2]};
    if (mSettings.angle < 0.0f || mSettings.angle > 360.0f) {
      hkpHingeConstraintData* h = new hkpHingeConstraintData();
      h->setInWorldSpace(a->getTransform(), b->getTransform(), pivotW, HavokV_V(&axis));
      data = h;
    } else {
      hkpLimitedHingeConstraintData* h = new hkpLimitedHingeConstraintData();
      h->setInWorldSpace(a->getTransform(), b->getTransform(), pivotW, HavokV_V(&axis));
      const float centre = std::atan2(axis.z, axis.x);
      // Half the range in radians: 90 degrees gives about 0.785 on either side of the centre, and
      // 0 makes both limits equal.
      const float half = mSettings.angle * 3.14159265f / 180.0f / 2.0f;
      h->setMinAngularLimit(centre - half);
      h->setMaxAngularLimit(centre + half);
      data = h;
    }
  } else {
    hkpBallAndSocketConstraintData* s = new hkpBallAndSocketConstraintData();
    s->setInWorldSpace(a->getTransform(), b->getTransform(), pivotW);
    data = s;
  }
  mpConstraint = new hkpConstraintInstance(a, b, data, hkpConstraintInstance::PRIORITY_PSI);
  world->addConstraint(mpConstraint);
  // The instance holds its own reference on the data, so the one from new is dropped here; the
  // instance's own creation reference stays with mpConstraint until the destructor.
  data->removeReference();
  const u32 self = (u32)mpOwner->GetName(), parent = (u32)mpOwner->GetParent()->GetName();
  if (!mSettings.hinge) {
    OSReport("PhysicalHingeComponent: %08x joined to %08x by a ball and socket\n", self, parent);
  } else if (mSettings.angle < 0.0f || mSettings.angle > 360.0f) {
    OSReport("PhysicalHingeComponent: %08x hinged to %08x, turning freely\n", self, parent);
  } else {
    OSReport("PhysicalHingeComponent: %08x hinged to %08x, limited to %g degrees\n", self, parent, mSettings.angle);
  }
}
