// PhysicalShapeComponent and its three-list factory (see
// physicalshapecomponent.h). Main thread only.
//
// A phantom keeps its on bit once placed, so a saved state of a placed
// phantom reads "on" and a reload brings back a phantom that follows its
// container.

#include "components/physicalshapecomponent.h"

#include <cstring>
#include <new>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/havokphysics.h"
#include "core/byteorder.h"
#include "host/os.h"

// Gives a container a sphere or capsule, either as a rigid body or as a phantom, and keeps it at
// the container's pose. Messages and saved state set or clear ST_ON, and Update then makes the
// object when it is missing, moves the body in or out of the world to match, and carries it along
// with a movable owner. ST_IN_WORLD records what has been done, as opposed to what is wanted.
// ST_BEAM asks for a jump to the owner's pose, while ST_SETTLING marks a body that is still being
// keyframed towards it.
const ComponentStructDescEntry PhysicalShapeComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},    {0x750F694A, CSD_INT, 4, 0, nullptr, 0},
    {0xA3911CA7, CSD_INT, 8, 0, nullptr, 0},    {0x3B7C6E5A, CSD_FLOAT, 12, 0, nullptr, 0},
    {0x017D9EB2, CSD_FLOAT, 16, 0, nullptr, 0}, {0xC1EC9CF2, CSD_INT, 20, 0, nullptr, 0},
    {0x39931633, CSD_INT, 24, 0, nullptr, 0}};

namespace {

PhysicalShapeComponentFactory gPhysicalShapeCompFact;

// Reports the body or phantom entering or leaving the world.
void ReportShapeHost(const ComponentContainer* owner, const char* what, const char* where,
                     const PhysicalShapeSettings& s) {
  OSReport("PhysicalShapeComponent: %08x %s %s the world (radius %g, length %g)\n", (u32)(owner ? owner->GetName() : 0),
           what, where, s.radius, s.length);
}

hkTransform PoseOf(const Mtx_t* m) {
  hkVector4 p;
  hkQuaternion q;
  HavokPose_Mtx(m, &p, &q);
  return hkTransform(q, p);
}

}  // namespace

void PhysicalShapeComponentFactoryForceLink() {}

hkpShape* PhysicalShape_CreateShape(float radius, float length) {
  // The length separates the centres of the two end caps, so length 2 and radius 0.5 put them at z
  // = 1 and z = -1, for 3 units end to end.
  if (length != 0.0f) return new hkpCapsuleShape(hkVector4(0, 0, length / 2), hkVector4(0, 0, -length / 2), radius);
  return new hkpSphereShape(radius);
}

PhysicalShapeComponent::PhysicalShapeComponent(int name, ComponentContainer* owner, const void* defaults)
    : PhysicalBaseComponent(name, owner), mpBody(nullptr), mpPhantom(nullptr), mState(0), mfSettleTimer(0) {
  if (defaults) {
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

PhysicalShapeComponent::~PhysicalShapeComponent() {
  DropPhantom();
  // The body may exist outside the world while switched off, so the flag tells whether it has to
  // be taken out first.
  ComponentContainerMgr::DeletePhysical(mpBody, nullptr, (mState & ST_IN_WORLD) != 0);
}

void PhysicalShapeComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component_InitStruct(&mSettings, fields, NUM_FIELDS, aStructDesc, GetName(), mpOwner ? mpOwner->GetName() : 0,
                       fromArchetype);
}

void PhysicalShapeComponent::DropPhantom() {
  if (!mpPhantom) return;
  // Leaves the world before the component's reference goes; the world holds a reference of its own
  // until then.
  if (mpPhantom->getWorld()) mpPhantom->getWorld()->removePhantom(mpPhantom);
  mpPhantom->removeReference();
  mpPhantom = nullptr;
}

// A pending beam counts even for an owner that never moves, since Update has to run once more to
// clear it.
bool PhysicalShapeComponent::IsNeedUpdate() const { return (mState & ST_BEAM) || (mpOwner && mpOwner->IsMovable()); }

void PhysicalShapeComponent::Update(float dt) {
  Component::Update(dt);
  hkpWorld* world = HavokPhysics::GetWorld();
  if (!mpOwner || !world) return;
  const Mtx_t* m = mpOwner->GetCompMtx();
  if (mSettings.phantom && !mpPhantom) {
    hkpShape* shape = CreateShape();
    mpPhantom = new hkpSimpleShapePhantom(shape, PoseOf(m), mSettings.collision);
    HavokPhysics::SetObjectName(mpPhantom, mpOwner->GetName());
    HavokPhysics::SetObjectComponent(mpPhantom, this);
    world->addPhantom(mpPhantom);
    // The phantom holds its own reference on the shape, so the one from CreateShape is given back.
    shape->removeReference();
    ReportShapeHost(mpOwner, "phantom", "in", mSettings);
  } else if (!mSettings.phantom && !mpBody) {
    // The motion type is picked here once, from whether the owner is movable at this moment, and
    // is not revisited later.
    hkpShape* shape = CreateShape();
    mpBody = HavokPhysics::CreateRigidBody(shape, m, HavokPhysics::Crc32ToCollisionLayer(mSettings.collision),
                                           mpOwner->IsMovable() ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_FIXED,
                                           1.0f, 0.5f, 0.4f, 0.0f, 0.05f, nullptr, nullptr);
    Physical_TagBody(mpBody, this, mpOwner);
    // A body made while switched off stays out of the world; the block below adds it when ST_ON
    // comes.
    if (mState & ST_ON) {
      world->addEntity(mpBody, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
      mpBody->activate();
      mState |= ST_IN_WORLD;
      ReportShapeHost(mpOwner, "body", "in", mSettings);
    }
    shape->removeReference();
  }
  if (mpBody) {
    // CreatePhysical and DestroyPhysical only change ST_ON for a body; the world is brought into
    // line here, on the next update.
    if ((mState & ST_IN_WORLD) && !(mState & ST_ON)) {
      world->removeEntity(mpBody);
      mState &= ~ST_IN_WORLD;
      HostActed();  // switched off
      ReportShapeHost(mpOwner, "body", "out of", mSettings);
    } else if (!(mState & ST_IN_WORLD) && (mState & ST_ON)) {
      // While out of the world the body did not follow its owner, so it is placed before it
      // enters; otherwise it would appear at its old pose.
      Beam();
      world->addEntity(mpBody, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
      mState |= ST_IN_WORLD;
      HostActed();  // switched on
      ReportShapeHost(mpOwner, "body", "in", mSettings);
    }
  }
  if (mpPhantom && (mState & ST_ON)) mState |= ST_IN_WORLD;
  // Leaves a requested beam pending while the body is out of the world, so it is still carried out
  // after switching on.
  if (!(mState & ST_IN_WORLD)) return;
  if (mState & ST_BEAM) {
    Beam();
    mState &= ~ST_BEAM;
    // Skips keyframing for this update, so the jump is not also treated as a motion to follow.
    return;
  }
  if (!mpOwner->IsMovable()) return;
  if (mpBody) {
    if (!Physical_AtPose(mpBody, m)) {
      mState |= ST_SETTLING;
      HostActed();  // the body follows its moving owner
      // Restarted at each update that finds the body off its pose, so the countdown runs only
      // while the two agree. With dt 0.25 it takes five such updates, since 0 itself does not end
      // it.
      mfSettleTimer = 1.0f;
    } else if (mState & ST_SETTLING) {
      mfSettleTimer -= dt;
      if (mfSettleTimer < 0.0f) {
        // Keyframing moves a body through its velocities, so they are cleared once it has settled,
        // or it could drift on.
        mpBody->setLinearVelocity(hkVector4(0, 0, 0));
        mpBody->setAngularVelocity(hkVector4(0, 0, 0));
        mState &= ~ST_SETTLING;
      }
    }
    if (mState & ST_SETTLING) {
      // The distance is squared, so the limit is 10 units; beyond it the body jumps instead of
      // sweeping through what lies between.
      if (Physical_DistSq(mpBody, m) > 100.0f) {
        Physical_Beam(mpBody, m);
      } else {
        Physical_KeyFrame(mpBody, m, dt);
      }
    }
    Physical_WriteBack(mpBody, mpOwner, true);
  } else if (mpPhantom) {
    mpPhantom->setTransform(PoseOf(m));
  }
}

void PhysicalShapeComponent::Beam() {
  // A fixed owner needs no move: its object was created at the container's pose.
  if (!mpOwner || !mpOwner->IsMovable()) return;
  if (mpBody) {
    Physical_Beam(mpBody, mpOwner->GetCompMtx());
  } else if (mpPhantom) {
    mpPhantom->setTransform(PoseOf(mpOwner->GetCompMtx()));
  }
}

void PhysicalShapeComponent::ToBaseList() {
  Component* head = PhysicalShapeComponentFactory::GetComponentHeadsArray(mpOwner ? mpOwner->GetPass() : 0);
  // Checked before Unlink, so without a list for this pass the component stays linked where it is.
  if (!head) return;
  Unlink();
  LinkAfter(head);
}

// Records the wish and returns to the base list; the body itself enters the world in Update.
void PhysicalShapeComponent::CreatePhysical() {
  mState |= ST_ON;
  ToBaseList();
}

// A phantom is removed at once, while a body waits for the next Update to be taken out.
void PhysicalShapeComponent::DestroyPhysical() {
  mState &= ~ST_ON;
  ToBaseList();
  if (mpPhantom) {
    HostActed();  // switched off
    ReportShapeHost(mpOwner, "phantom", "out of", mSettings);
  }
  DropPhantom();
}

void PhysicalShapeComponent::Message(int msg) {
  // A message setting of 0 means none, so message 0 must not match an unset one.
  if (msg == 0) return;
  // Tested first, so if both settings hold the same message it switches on and never off.
  if ((u32)msg == mSettings.onMsg) {
    CreatePhysical();
  } else if ((u32)msg == mSettings.offMsg) {
    DestroyPhysical();
  }
}

// The size follows from the settings, so saving and loading must see the same ones, or the data
// behind this record would be read from the wrong place.
unsigned PhysicalShapeComponent::PersistenceSize() { return (mSettings.onMsg || mSettings.offMsg) ? 4 : 0; }

void* PhysicalShapeComponent::PersistenceSave(void* p) {
  if (!PersistenceSize()) return p;
  WriteBE32(p, (mState & ST_ON) ? 4 : 0);
  return static_cast<u8*>(p) + 4;
}

void* PhysicalShapeComponent::PersistenceLoad(void* p) {
  if (!PersistenceSize()) {
    // Nothing was stored, so the state comes from onAtStart and the read position does not
    // advance.
    PersistenceReset();
    return p;
  }
  // Any non-zero word means on, not just the 4 that PersistenceSave writes.
  if (ReadBE32(p)) {
    CreatePhysical();
  } else {
    DestroyPhysical();
  }
  // The container may have been restored far from the body's present pose, so the next update in
  // the world jumps there instead of keyframing across.
  mState |= ST_BEAM;
  return static_cast<u8*>(p) + 4;
}

void PhysicalShapeComponent::PersistenceReset() {
  if (mSettings.onAtStart) {
    CreatePhysical();
  } else {
    DestroyPhysical();
  }
  mState |= ST_BEAM;
}
