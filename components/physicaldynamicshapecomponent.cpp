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

class PhysicalDynamicShapeComponentFactory : public ComponentFactoryOf<PhysicalDynamicShapeComponent> {
 public:
  int GetPriority() override { return 10; }
};

PhysicalDynamicShapeComponentFactory gPhysicalDynamicShapeCompFact;

void Stop(hkpRigidBody* body) {
  body->activate();
  body->setLinearVelocity(hkVector4(0, 0, 0));
  body->setAngularVelocity(hkVector4(0, 0, 0));
}

}  // namespace

void PhysicalDynamicShapeComponentFactoryForceLink() {}

PhysicalDynamicShapeComponent::PhysicalDynamicShapeComponent(int name, ComponentContainer* owner,
                                                             const void* defaults)
    : PhysicalBaseComponent(name, owner), mpBody(nullptr), mpAction(nullptr), mState(0) {
  if (defaults) {
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

PhysicalDynamicShapeComponent::~PhysicalDynamicShapeComponent() {
  if (mpOwner) mpOwner->EnableOcclusion(1);
  RemoveActionFromWorld();
  if (mpAction) mpAction->removeReference();
  mpAction = nullptr;
  ComponentContainerMgr::DeletePhysical(mpBody, nullptr, (mState & ST_IN_WORLD) != 0);
}

void PhysicalDynamicShapeComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component_InitStruct(&mSettings, fields, NUM_FIELDS, aStructDesc, GetName(), mpOwner ? mpOwner->GetName() : 0,
                       fromArchetype);
}

void PhysicalDynamicShapeComponent::AddActionToWorld() {
  hkpWorld* world = HavokPhysics::GetWorld();
  if (mpAction && world && !(mState & ST_ACTION_IN_WORLD)) {
    world->addAction(mpAction);
    mState |= ST_ACTION_IN_WORLD;
  }
}

void PhysicalDynamicShapeComponent::RemoveActionFromWorld() {
  if (mpAction && (mState & ST_ACTION_IN_WORLD)) {
    if (mpAction->getWorld()) mpAction->getWorld()->removeAction(mpAction);
    mState &= ~ST_ACTION_IN_WORLD;
  }
}

void PhysicalDynamicShapeComponent::AddAction(hkpAction* action) {
  if (mpAction || !action) return;
  action->addReference();
  mpAction = action;
  if (mState & ST_IN_WORLD) AddActionToWorld();
}

void PhysicalDynamicShapeComponent::RemoveAction() {
  if (!mpAction || !(mState & ST_ACTION_IN_WORLD)) return;
  RemoveActionFromWorld();
  mpAction->removeReference();
  mpAction = nullptr;
}

void PhysicalDynamicShapeComponent::StopAndRemove() {
  if (!mpBody) return;
  Stop(mpBody);
  if (mState & ST_IN_WORLD) {
    RemoveActionFromWorld();
    if (mpBody->getWorld()) mpBody->getWorld()->removeEntity(mpBody);
    mState &= ~ST_IN_WORLD;
  }
}

void PhysicalDynamicShapeComponent::CreateBody() {
  hkpShape* shape = PhysicalShape_CreateShape(mSettings.radius, mSettings.length);
  hkpMassProperties mass;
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
  if (mSettings.gravityFactor != 1.0f) info.m_gravityFactor = mSettings.gravityFactor;
  info.m_motionType = hkpMotion::MOTION_SPHERE_INERTIA;
  info.m_qualityType = 6;
  if (mSettings.flags & PDS_NEVER_SLEEPS) {
    info.m_deactivatorType = hkpRigidBodyDeactivator::DEACTIVATOR_NEVER;
    info.m_solverDeactivation = hkpRigidBodyCinfo::SOLVER_DEACTIVATION_OFF;
  }
  mpBody = new hkpRigidBody(info);
  shape->removeReference();
  Physical_TagBody(mpBody, this, mpOwner);
}

void PhysicalDynamicShapeComponent::Update(float dt) {
  if (!(mState & ST_MTX_RESTORED)) Component::Update(dt);
  hkpWorld* world = HavokPhysics::GetWorld();
  if (!mpOwner || !world) return;
  if (!mpBody) {
    CreateBody();
    mState &= ~ST_MTX_RESTORED;
    if (mState & ST_ON) {
      mState = (mState | ST_IN_WORLD) & ~ST_POSE_PENDING;
      world->addEntity(mpBody, (mSettings.flags & PDS_START_ASLEEP) ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                                     : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
      AddActionToWorld();
    }
    mpOwner->EnableMovable();
    // Keyframed with the no-wake bit: left as added, asleep.
    if (!(mState & ST_DYNAMIC))
      mpBody->setMotionType(hkpMotion::MOTION_KEYFRAMED, (mSettings.flags & PDS_START_ASLEEP)
                                                             ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                             : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
  }
  const bool dynamic = (mState & ST_DYNAMIC) != 0;
  if ((mState & ST_IN_WORLD) && !(mState & ST_ON)) {
    RemoveActionFromWorld();
    world->removeEntity(mpBody);
    mState &= ~ST_IN_WORLD;
  } else if (!(mState & ST_IN_WORLD) && (mState & ST_ON)) {
    if (mState & ST_POSE_PENDING) {
      Physical_Beam(mpBody, mpOwner->GetCompMtx());
      mState &= ~ST_POSE_PENDING;
    }
    world->addEntity(mpBody, (mSettings.flags & PDS_START_ASLEEP) && !dynamic ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                                                : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    AddActionToWorld();
    mState |= ST_IN_WORLD;
  }
  if ((mState & ST_IN_WORLD) && !dynamic) {
    if (!Physical_AtPose(mpBody, mpOwner->GetCompMtx())) {
      Physical_KeyFrame(mpBody, mpOwner->GetCompMtx(), dt);
      mState |= ST_SETTLING;
    } else if (mState & ST_SETTLING) {
      Stop(mpBody);
      mState &= ~ST_SETTLING;
    }
  }
  if (dynamic) Physical_WriteBack(mpBody, mpOwner, false);
}

void PhysicalDynamicShapeComponent::SetDynamic(int dynamic) {
  if (((mState & ST_DYNAMIC) != 0) == (dynamic != 0)) return;
  mState ^= ST_DYNAMIC;
  if (mpOwner) mpOwner->EnableOcclusion(!dynamic);
  if (mpBody) {
    mpBody->setMotionType(dynamic ? hkpMotion::MOTION_DYNAMIC : hkpMotion::MOTION_KEYFRAMED,
                          HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    if (!dynamic && (mState & ST_IN_WORLD)) {
      RemoveActionFromWorld();
      if (mpBody->getWorld()) mpBody->getWorld()->removeEntity(mpBody);
      mState &= ~ST_IN_WORLD;
    }
  }
  mState |= ST_POSE_PENDING;
}

void PhysicalDynamicShapeComponent::ActivateDynamic() {
  SetDynamic(1);
  if (mpBody) mpBody->activate();
}

void PhysicalDynamicShapeComponent::Beam() {
  if (mpBody && mpOwner) Physical_Beam(mpBody, mpOwner->GetCompMtx());
}

void PhysicalDynamicShapeComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == mSettings.onMsg) {
    mState |= ST_ON;
  } else if ((u32)msg == mSettings.offMsg) {
    mState &= ~ST_ON;
  }
  if ((u32)msg == mSettings.dynamicMsg) {
    ActivateDynamic();
  } else if ((u32)msg == mSettings.keyframedMsg) {
    SetDynamic(0);
  }
}

void* PhysicalDynamicShapeComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  memset(b, 0, PERSIST_SIZE);  // a save without a pose holds zeros there, not stale bytes
  b[28] = (mState & ST_ON) ? 1 : 0;
  b[29] = (mState & ST_DYNAMIC) ? 1 : 0;
  if (mpBody && (mState & ST_DYNAMIC) && !(mState & ST_POSE_PENDING)) {
    Q_t q = Q_HavokQ(mpBody->getRotation());
    V_t v = V_HavokV(mpBody->getPosition());
    const f32 f[7] = {q.x, q.y, q.z, q.w, v.x, v.y, v.z};
    for (int i = 0; i < 7; i++) WriteBEF32(b + 4 * i, f[i]);
    b[30] = 1;
  }
  return b + PERSIST_SIZE;
}

void* PhysicalDynamicShapeComponent::PersistenceLoad(void* p) {
  const u8* b = static_cast<const u8*>(p);
  if (b[28]) {
    mState |= ST_ON;
  } else {
    mState &= ~ST_ON;
  }
  SetDynamic(b[29] ? 1 : 0);
  StopAndRemove();
  Q_t q{ReadBEF32(b), ReadBEF32(b + 4), ReadBEF32(b + 8), ReadBEF32(b + 12)};
  V_t v{ReadBEF32(b + 16), ReadBEF32(b + 20), ReadBEF32(b + 24)};
  Mtx_t pose;
  Mtx_QV(&pose, &q, &v);
  const bool poseValid = b[30] && (mState & ST_DYNAMIC);
  if (mpBody && poseValid) {
    Physical_Beam(mpBody, &pose);
  } else {
    mState |= ST_POSE_PENDING;
    if (poseValid && mpOwner) {
      mState |= ST_MTX_RESTORED;
      mpOwner->SetCompMtx(&pose);
    }
  }
  return static_cast<u8*>(p) + PERSIST_SIZE;
}

void PhysicalDynamicShapeComponent::PersistenceReset() {
  if (mSettings.flags & PDS_ON_AT_START) {
    mState |= ST_ON;
  } else {
    mState &= ~ST_ON;
  }
  SetDynamic((mSettings.flags & PDS_DYNAMIC_AT_START) ? 1 : 0);
  StopAndRemove();
  mState |= ST_POSE_PENDING;
}
