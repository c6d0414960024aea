// PhysicalDynamicComponent and its factory (see physicaldynamiccomponent.h).

#include "components/physicaldynamiccomponent.h"

#include <cstring>
#include <new>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/havokphysics.h"
#include "components/physicalservices.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/byteorder.h"

namespace {

const ComponentStructDescEntry aPhysicalDynamicComponentStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},    {0xE2D160E8, CSD_INT, 4, 0, nullptr, 0},
    {0xD400088D, CSD_INT, 8, 0, nullptr, 0},    {0x750F694A, CSD_INT, 12, 0, nullptr, 0},
    {0xA3911CA7, CSD_INT, 16, 0, nullptr, 0},   {0x88FE0911, CSD_INT, 20, 0, nullptr, 0},
    {0xBA8D99D8, CSD_INT, 24, 0, nullptr, 0},   {0x40BA79C2, CSD_INT, 28, 0, nullptr, 0},
    {0x39931633, CSD_INT, 32, 0, nullptr, 0},   {0x6C035B66, CSD_FLOAT, 36, 0, nullptr, 0},
    {0x120C180B, CSD_FLOAT, 40, 0, nullptr, 0}, {0x4FA8209D, CSD_FLOAT, 44, 0, nullptr, 0},
    {0x67A5E7AA, CSD_FLOAT, 48, 0, nullptr, 0}, {0x5017B8A0, CSD_FLOAT, 52, 0, nullptr, 0}};

class PhysicalDynamicComponentFactory : public ComponentFactory {
 public:
  PhysicalDynamicComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register(PhysicalDynamicComponent::TYPE, this);
    ArchetypeMgr::RegisterComponent(PhysicalDynamicComponent::TYPE, sizeof(PhysicalDynamicSettings),
                                    aPhysicalDynamicComponentStructDesc, 14);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void* defaults) override {
    return new (std::nothrow) PhysicalDynamicComponent(name, owner, defaults);
  }
  int GetPriority() override { return 10; }
};

PhysicalDynamicComponentFactory gPhysicalDynamicCompFact;

void Stop(hkpRigidBody* body) {
  body->activate();
  body->setLinearVelocity(hkVector4(0, 0, 0));
  body->setAngularVelocity(hkVector4(0, 0, 0));
}

}  // namespace

void PhysicalDynamicComponentFactoryForceLink() {}

PhysicalDynamicComponent::PhysicalDynamicComponent(int name, ComponentContainer* owner, void* defaults)
    : PhysicalBaseComponent(name, owner), mpBody(nullptr), mpAction(nullptr), mpIcs(nullptr), mState(0) {
  if (defaults) {
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

PhysicalDynamicComponent::~PhysicalDynamicComponent() {
  if (mpOwner) mpOwner->EnableOcclusion(1);
  RemoveAction();
  if (mpAction) {  // held but out of the world
    mpAction->removeReference();
    mpAction = nullptr;
  }
  ComponentContainerMgr::DeletePhysical(mpBody, mpIcs, (mState & ST_IN_WORLD) != 0);
}

void PhysicalDynamicComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component_InitStruct(&mSettings, fields, 14, aPhysicalDynamicComponentStructDesc, GetName(),
                       mpOwner ? mpOwner->GetName() : 0, fromArchetype);
}

void PhysicalDynamicComponent::Init() {
  u32 name = mSettings.collision;
  if (!name && mpOwner) name = PhysSvc_IcsName(mpOwner->GetRomInstance());
  mpIcs = PhysSvc_IcsCreate(name);
}

void PhysicalDynamicComponent::AddActionToWorld() {
  hkpWorld* world = HavokPhysics::GetWorld();
  if (mpAction && world && !(mState & ST_ACTION_IN_WORLD)) {
    world->addAction(mpAction);
    mState |= ST_ACTION_IN_WORLD;
  }
}

void PhysicalDynamicComponent::RemoveActionFromWorld() {
  if (mpAction && (mState & ST_ACTION_IN_WORLD)) {
    if (mpAction->getWorld()) mpAction->getWorld()->removeAction(mpAction);
    mState &= ~ST_ACTION_IN_WORLD;
  }
}

void PhysicalDynamicComponent::AddAction(hkpAction* action) {
  if (mpAction || !action) return;
  action->addReference();
  mpAction = action;
  AddActionToWorld();
}

void PhysicalDynamicComponent::RemoveAction() {
  if (!mpAction || !(mState & ST_ACTION_IN_WORLD)) return;
  RemoveActionFromWorld();
  mpAction->removeReference();
  mpAction = nullptr;
}

void PhysicalDynamicComponent::StopAndRemove() {
  if (!mpBody) return;
  Stop(mpBody);
  if (mState & ST_IN_WORLD) {
    RemoveActionFromWorld();
    if (mpBody->getWorld()) mpBody->getWorld()->removeEntity(mpBody);
    mState &= ~ST_IN_WORLD;
  }
}

void PhysicalDynamicComponent::Update(float dt) {
  if (!(mState & ST_MTX_RESTORED)) Component::Update(dt);
  hkpWorld* world = HavokPhysics::GetWorld();
  if (!mpOwner || !world) return;
  if (!mpBody && PhysSvc_IcsShape(mpIcs)) {
    V_t inertia = PhysSvc_IcsInertia(mpIcs);
    V_t centre = PhysSvc_IcsCentre(mpIcs);
    V_MulK(&inertia, &inertia, mSettings.mass);
    mpBody = HavokPhysics::CreateRigidBody(PhysSvc_IcsShape(mpIcs), mpOwner->GetCompMtx(),
                                           HavokPhysics::Crc32ToCollisionLayer(mSettings.layer),
                                           hkpMotion::MOTION_BOX_INERTIA, mSettings.mass, mSettings.friction,
                                           mSettings.restitution, mSettings.linearDamping, mSettings.angularDamping,
                                           &inertia, &centre);
    Physical_TagBody(mpBody, this, mpOwner);
    mState &= ~ST_MTX_RESTORED;
    if (mState & ST_ON) {
      AddActionToWorld();
      world->addEntity(mpBody, mSettings.startAsleep ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                      : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
      mState = (mState | ST_IN_WORLD) & ~ST_POSE_PENDING;
    }
    mpOwner->EnableMovable();
    if (!(mState & ST_DYNAMIC)) mpBody->setMotionType(hkpMotion::MOTION_KEYFRAMED, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
  }
  if (!mpBody) return;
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
    AddActionToWorld();
    world->addEntity(mpBody, mSettings.startAsleep && !dynamic ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                               : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    mState |= ST_IN_WORLD;
  }
  if ((mState & ST_IN_WORLD) && !dynamic) {
    if (Physical_AtPose(mpBody, mpOwner->GetCompMtx())) {
      if (mState & ST_FOLLOWING) {
        Stop(mpBody);
        mState &= ~ST_FOLLOWING;
      }
    } else {
      Physical_KeyFrame(mpBody, mpOwner->GetCompMtx(), dt);
      mState |= ST_FOLLOWING;
    }
  }
  if (dynamic) Physical_WriteBack(mpBody, mpOwner, false);
}

void PhysicalDynamicComponent::SetDynamic(int dynamic) {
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

void PhysicalDynamicComponent::ActivateDynamic() {
  SetDynamic(1);
  if (mpBody) mpBody->activate();
}

void PhysicalDynamicComponent::Beam() {
  if (mpBody && mpOwner) Physical_Beam(mpBody, mpOwner->GetCompMtx());
}

void PhysicalDynamicComponent::Message(int msg) {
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

void PhysicalDynamicComponent::HandlePersistanceFlags(int poseValid, const Mtx_t* pose) {
  StopAndRemove();
  if (mpBody && poseValid) {
    Physical_Beam(mpBody, pose);
    return;
  }
  mState |= ST_POSE_PENDING;
  if (poseValid && mpOwner) {
    mState |= ST_MTX_RESTORED;
    mpOwner->SetCompMtx(pose);
  }
}

void* PhysicalDynamicComponent::PersistenceSave(void* p) {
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

void* PhysicalDynamicComponent::PersistenceLoad(void* p) {
  const u8* b = static_cast<const u8*>(p);
  if (b[28]) {
    mState |= ST_ON;
  } else {
    mState &= ~ST_ON;
  }
  SetDynamic(b[29] ? 1 : 0);
  Q_t q{ReadBEF32(b), ReadBEF32(b + 4), ReadBEF32(b + 8), ReadBEF32(b + 12)};
  V_t v{ReadBEF32(b + 16), ReadBEF32(b + 20), ReadBEF32(b + 24)};
  Mtx_t pose;
  Mtx_QV(&pose, &q, &v);
  HandlePersistanceFlags(b[30] && (mState & ST_DYNAMIC), &pose);
  return static_cast<u8*>(p) + PERSIST_SIZE;
}

void PhysicalDynamicComponent::PersistenceReset() {
  if (mSettings.onAtStart) {
    mState |= ST_ON;
  } else {
    mState &= ~ST_ON;
  }
  SetDynamic(mSettings.dynamicAtStart ? 1 : 0);
  StopAndRemove();
  mState |= ST_POSE_PENDING;
}
