// PhysicalDynamicShapeComponent and its factory (see
// physicaldynamicshapecomponent.h). Main thread only.

#include "components/physicaldynamicshapecomponent.h"

#include <cstring>

#include "components/componentclass.h"
#include "components/componentcontainermgr.h"
#include "components/havokphysics.h"
#include "components/physicalshapecomponent.h"
#include "core/brixmtx.h"
#include "core/byteorder.h"
#include "host/os.h"

// Builds a body from a radius and a length instead of collision data, and otherwise runs it on the
// shared dynamic state. The first Update with an owner and a world makes the body; later ones
// match its place in the world to ST_ON, steer it while keyframed, or copy its pose to the
// container while dynamic. Messages and resets only change that shared state. In this table the
// last four entries share the word at offset 52, each with its own bit, so they must stay
// distinct.
const ComponentStructDescEntry PhysicalDynamicShapeComponent::aStructDesc[] = {
    {0x750F694A, CSD_INT, 0, 0, nullptr, 0},
    {0xA3911CA7, CSD_INT, 4, 0, nullptr, 0},
    {0x88FE0911, CSD_INT, 8, 0, nullptr, 0},
    {0xBA8D99D8, CSD_INT, 12, 0, nullptr, 0},
    {0x39931633, CSD_INT, 16, 0, nullptr, 0},
    {0x3B7C6E5A, CSD_FLOAT, 20, 0, nullptr, 0},
    {0x017D9EB2, CSD_FLOAT, 24, 0, nullptr, 0},
    {0x6C035B66, CSD_FLOAT, 28, 0, nullptr, 0},
    {0x120C180B, CSD_FLOAT, 32, 0, nullptr, 0},
    {0x4FA8209D, CSD_FLOAT, 36, 0, nullptr, 0},
    {0x67A5E7AA, CSD_FLOAT, 40, 0, nullptr, 0},
    {0x5017B8A0, CSD_FLOAT, 44, 0, nullptr, 0},
    {0x23584906, CSD_FLOAT, 48, 0, nullptr, 0},
    {0x8DDAF3EE, CSD_BITMASK, 52, PDS_ON_AT_START, nullptr, 0},
    {0xE2D160E8, CSD_BITMASK, 52, PDS_DYNAMIC_AT_START, nullptr, 0},
    {0xD400088D, CSD_BITMASK, 52, PDS_START_ASLEEP, nullptr, 0},
    {0x61F25763, CSD_BITMASK, 52, PDS_NEVER_SLEEPS, nullptr, 0}};

namespace {

// Only the priority differs from the common factory, and it equals that of the other physical
// components.
class PhysicalDynamicShapeComponentFactory : public ComponentFactoryOf<PhysicalDynamicShapeComponent> {
 public:
  int GetPriority() override { return 10; }
};

PhysicalDynamicShapeComponentFactory gPhysicalDynamicShapeCompFact;

}  // namespace

void PhysicalDynamicShapeComponentFactoryForceLink() {}

PhysicalDynamicShapeComponent::PhysicalDynamicShapeComponent(int name, ComponentContainer* owner, const void* defaults)
    : PhysicalDynamicBase(name, owner) {
  if (defaults) {
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

PhysicalDynamicShapeComponent::~PhysicalDynamicShapeComponent() {
  if (mpOwner) mpOwner->EnableOcclusion(1);
  ReleaseAction();
  // There is no collision data to give back, because the shape was made in CreateBody.
  ComponentContainerMgr::DeletePhysical(mpBody, nullptr, (mState & ST_IN_WORLD) != 0);
}

void PhysicalDynamicShapeComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component_InitStruct(&mSettings, fields, NUM_FIELDS, aStructDesc, GetName(), mpOwner ? mpOwner->GetName() : 0,
                       fromArchetype);
}

void PhysicalDynamicShapeComponent::AddAction(hkpAction* action) {
  if (mpAction || !action) return;
  action->addReference();
  mpAction = action;
  // With the body out of the world the action is just held; Update adds it right after the body.
  if (mState & ST_IN_WORLD) AddActionToWorld();
}

// Needs a non-null mpOwner, which Update checks before calling.
void PhysicalDynamicShapeComponent::CreateBody() {
  hkpShape* shape = PhysicalShape_CreateShape(mSettings.radius, mSettings.length);
  hkpMassProperties mass;
  // Inertia follows from radius and mass alone, whatever the length. Radius 0.5 and mass 10 give
  // 0.4 * 10 * 0.25 = 1 on each axis.
  hkpInertiaTensorComputer::computeSphereVolumeMassProperties(mSettings.radius, mSettings.mass, mass);
  hkpRigidBodyCinfo info;
  info.m_collisionFilterInfo = HavokPhysics::Crc32ToCollisionLayer(mSettings.layer);
  info.m_shape = shape;
  HavokPose_Mtx(mpOwner->GetCompMtx(), &info.m_position, &info.m_rotation);
  info.m_linearVelocity.setZero4();
  info.m_angularVelocity.setZero4();
  info.m_inertiaTensor = mass.m_inertiaTensor;
  info.m_centerOfMass = mass.m_centerOfMass;
  info.m_mass = mSettings.mass;
  info.m_friction = mSettings.friction;
  info.m_restitution = mSettings.restitution;
  info.m_linearDamping = mSettings.linearDamping;
  info.m_angularDamping = mSettings.angularDamping;
  // A factor of 1 leaves the value the info structure starts with.
  if (mSettings.gravityFactor != 1.0f) info.m_gravityFactor = mSettings.gravityFactor;
  info.m_motionType = hkpMotion::MOTION_SPHERE_INERTIA;
  info.m_qualityType = 6;
  // Both the deactivator and the solver's own deactivation are turned off, so that neither puts
  // the body to rest.
  if (mSettings.flags & PDS_NEVER_SLEEPS) {
    info.m_deactivatorType = hkpRigidBodyDeactivator::DEACTIVATOR_NEVER;
    info.m_solverDeactivation = hkpRigidBodyCinfo::SOLVER_DEACTIVATION_OFF;
  }
  mpBody = new hkpRigidBody(info);
  // The body holds its own reference to the shape, so the one from creation is dropped here;
  // keeping it would leak the shape.
  shape->removeReference();
  Physical_TagBody(mpBody, this, mpOwner);
}

void PhysicalDynamicShapeComponent::Update(float dt) {
  // After a load that restored the matrix, the base update waits until the body has been made from
  // it.
  if (!(mState & ST_MTX_RESTORED)) Component::Update(dt);
  hkpWorld* world = HavokPhysics::GetWorld();
  if (!mpOwner || !world) return;
  if (!mpBody) {
    CreateBody();
    mState &= ~ST_MTX_RESTORED;
    if (mState & ST_ON) {
      // Clears the pending pose as well, since CreateBody has just used the container's matrix.
      mState = (mState | ST_IN_WORLD) & ~ST_POSE_PENDING;
      world->addEntity(mpBody, (mSettings.flags & PDS_START_ASLEEP) ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                                    : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
      AddActionToWorld();
    }
    // Done even when the body starts switched off, as it may move the container later.
    mpOwner->EnableMovable();
    // Keyframed with the no-wake bit: left as added, asleep.
    if (!(mState & ST_DYNAMIC))
      mpBody->setMotionType(hkpMotion::MOTION_KEYFRAMED, (mSettings.flags & PDS_START_ASLEEP)
                                                             ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                             : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
  }
  const bool dynamic = (mState & ST_DYNAMIC) != 0;
  if ((mState & ST_IN_WORLD) && !(mState & ST_ON)) {
    // The action leaves before the body and enters after it, so it is never in the world without
    // it.
    RemoveActionFromWorld();
    world->removeEntity(mpBody);
    mState &= ~ST_IN_WORLD;
  } else if (!(mState & ST_IN_WORLD) && (mState & ST_ON)) {
    if (mState & ST_POSE_PENDING) {
      // The container may have moved while the body was out, or a reset may have asked for its
      // pose.
      Physical_Beam(mpBody, mpOwner->GetCompMtx());
      mState &= ~ST_POSE_PENDING;
    }
    // The asleep flag holds here only while keyframed; a dynamic body coming back is woken.
    world->addEntity(mpBody, (mSettings.flags & PDS_START_ASLEEP) && !dynamic ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                                              : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    AddActionToWorld();
    mState |= ST_IN_WORLD;
  }
  if ((mState & ST_IN_WORLD) && !dynamic) {
    if (!Physical_AtPose(mpBody, mpOwner->GetCompMtx())) {
      Physical_KeyFrame(mpBody, mpOwner->GetCompMtx(), dt);
      // Remembers that velocities were set, so the branch below stops the body once on arrival and
      // then leaves it alone.
      mState |= ST_SETTLING;
    } else if (mState & ST_SETTLING) {
      PhysicalDynamic_Stop(mpBody);
      mState &= ~ST_SETTLING;
    }
  }
  // Also done while the body is out of the world, when its pose is simply the last one it had.
  if (dynamic) Physical_WriteBack(mpBody, mpOwner, false);
  // Logs once per change of mode rather than once per update; a negative value means nothing has
  // been reported yet.
  if (mReportedMotionHost != (int)dynamic) {
    if (mReportedMotionHost < 0) {
      OSReport("PhysicalDynamicShapeComponent: %08x made its body (radius %g, length %g, mass %g), %s\n",
               (u32)mpOwner->GetName(), mSettings.radius, mSettings.length, mSettings.mass,
               dynamic ? "dynamic" : "keyframed");
    } else {
      OSReport("PhysicalDynamicShapeComponent: %08x now %s\n", (u32)mpOwner->GetName(),
               dynamic ? "dynamic" : "keyframed");
    }
    mReportedMotionHost = dynamic;
  }
  // Needs no test here, because a keyframed body is filtered out inside.
  CountMovingHost("PhysicalDynamicShapeComponent");
}

void PhysicalDynamicShapeComponent::Message(int msg) {
  // Message settings can be 0, as they are without defaults, and a message of 0 would match every
  // one of those.
  if (msg == 0) return;
  HandleStateMessage((u32)msg, mSettings.onMsg, mSettings.offMsg, mSettings.dynamicMsg, mSettings.keyframedMsg);
}

void PhysicalDynamicShapeComponent::PersistenceReset() {
  // The start settings are bits of one flags word here, so each is reduced to a bool first.
  ResetState((mSettings.flags & PDS_ON_AT_START) != 0, (mSettings.flags & PDS_DYNAMIC_AT_START) != 0);
}
