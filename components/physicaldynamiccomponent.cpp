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

// Runs a body with its own mass and damping that either drives its container or is driven by it.
// The factory registers the type and this table, through which LoadParams fills the settings.
// Update makes the body once the collision data has a shape, brings it into or out of the world to
// match ST_ON, then steers a keyframed body toward the container or copies a dynamic body's pose
// to it. Each offset here must match its field in PhysicalDynamicSettings: 14 fields of 4 bytes
// make the 56 asserted there.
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
  // Runs during static initialisation through the global instance below; the type itself is
  // registered later, in Create.
  PhysicalDynamicComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register(PhysicalDynamicComponent::TYPE, this);
    // The count 14 must agree with the table and with the one in LoadParams.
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

}  // namespace

void PhysicalDynamicComponentFactoryForceLink() {}

PhysicalDynamicComponent::PhysicalDynamicComponent(int name, ComponentContainer* owner, void* defaults)
    : PhysicalDynamicBase(name, owner), mpIcs(nullptr) {
  if (defaults) {
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

PhysicalDynamicComponent::~PhysicalDynamicComponent() {
  // Undoes SetDynamic, which turns the container's occlusion off while the body is dynamic.
  if (mpOwner) mpOwner->EnableOcclusion(1);
  // The action has to go before the body is handed over for deletion.
  ReleaseAction();
  ComponentContainerMgr::DeletePhysical(mpBody, mpIcs, (mState & ST_IN_WORLD) != 0);
}

void PhysicalDynamicComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component_InitStruct(&mSettings, fields, 14, aPhysicalDynamicComponentStructDesc, GetName(),
                       mpOwner ? mpOwner->GetName() : 0, fromArchetype);
}

void PhysicalDynamicComponent::Init() {
  if (mSettings.collision) {
    mpIcs = PhysSvc_IcsCreateNamed(mSettings.collision);
    return;
  }
  mpIcs = PhysSvc_IcsCreate(mpOwner ? PhysSvc_IcsName(mpOwner->GetRomInstance()) : 0);
}

void PhysicalDynamicComponent::AddAction(hkpAction* action) {
  // One action at a time: a second is ignored until the first is released.
  if (mpAction || !action) return;
  action->addReference();
  mpAction = action;
  AddActionToWorld();
}

void PhysicalDynamicComponent::Update(float dt) {
  // Skipped after a load that restored the matrix, until the body has been made from it.
  if (!(mState & ST_MTX_RESTORED)) Component::Update(dt);
  hkpWorld* world = HavokPhysics::GetWorld();
  if (!mpOwner || !world) return;
  if (!mpBody && PhysSvc_IcsShape(mpIcs)) {
    V_t inertia = PhysSvc_IcsInertia(mpIcs);
    V_t centre = PhysSvc_IcsCentre(mpIcs);
    // The collision data's inertia is scaled by the mass: 0.4 on an axis with mass 10 becomes 4.
    V_MulK(&inertia, &inertia, mSettings.mass);
    mpBody = HavokPhysics::CreateRigidBody(
        PhysSvc_IcsShape(mpIcs), mpOwner->GetCompMtx(), HavokPhysics::Crc32ToCollisionLayer(mSettings.layer),
        hkpMotion::MOTION_BOX_INERTIA, mSettings.mass, mSettings.friction, mSettings.restitution,
        mSettings.linearDamping, mSettings.angularDamping, &inertia, &centre);
    Physical_TagBody(mpBody, this, mpOwner);
    mState &= ~ST_MTX_RESTORED;
    if (mState & ST_ON) {
      AddActionToWorld();
      world->addEntity(mpBody,
                       mSettings.startAsleep ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
      // The body was just made at the container's matrix, so no pose is left to apply.
      mState = (mState | ST_IN_WORLD) & ~ST_POSE_PENDING;
    }
    mpOwner->EnableMovable();
    // The body is made with its full mass and inertia first and only then turned keyframed, if it
    // does not start dynamic.
    if (!(mState & ST_DYNAMIC)) mpBody->setMotionType(hkpMotion::MOTION_KEYFRAMED, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
  }
  if (!mpBody) return;
  const bool dynamic = (mState & ST_DYNAMIC) != 0;
  if ((mState & ST_IN_WORLD) && !(mState & ST_ON)) {
    RemoveActionFromWorld();
    world->removeEntity(mpBody);
    mState &= ~ST_IN_WORLD;
  } else if (!(mState & ST_IN_WORLD) && (mState & ST_ON)) {
    // Without a pending pose the body returns to the world where it left it, as after a plain off
    // and on.
    if (mState & ST_POSE_PENDING) {
      Physical_Beam(mpBody, mpOwner->GetCompMtx());
      mState &= ~ST_POSE_PENDING;
    }
    AddActionToWorld();
    // On a return to the world, startAsleep counts only for a keyframed body; a dynamic one is
    // woken. The first entry above honours it for both.
    world->addEntity(mpBody, mSettings.startAsleep && !dynamic ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                               : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    mState |= ST_IN_WORLD;
  }
  if ((mState & ST_IN_WORLD) && !dynamic) {
    if (Physical_AtPose(mpBody, mpOwner->GetCompMtx())) {
      if (mState & ST_FOLLOWING) {
        // ST_FOLLOWING makes this happen once on arrival, so a body at rest is not woken on every
        // update.
        PhysicalDynamic_Stop(mpBody);
        mState &= ~ST_FOLLOWING;
      }
    } else {
      Physical_KeyFrame(mpBody, mpOwner->GetCompMtx(), dt);
      mState |= ST_FOLLOWING;
    }
  }
  if (dynamic) {
    // Scale is not kept: the container takes the body's plain rotation and position. This also
    // runs while the body is out of the world.
    Physical_WriteBack(mpBody, mpOwner, false);
    CountMovingHost("PhysicalDynamicComponent");
  }
}

void PhysicalDynamicComponent::Message(int msg) {
  HandleStateMessage((u32)msg, mSettings.onMsg, mSettings.offMsg, mSettings.dynamicMsg, mSettings.keyframedMsg);
}

void PhysicalDynamicComponent::PersistenceReset() {
  ResetState(mSettings.onAtStart != 0, mSettings.dynamicAtStart != 0);
}
