// PhysicalChainComponent and its factory (see physicalchaincomponent.h).
// Main thread only.

#include "components/physicalchaincomponent.h"

#include <cstring>

#include "components/componentclass.h"
#include "components/componentcontainermgr.h"
#include "components/havokphysics.h"
#include "components/physicaldynamiccomponent.h"
#include "components/physicaljoint.h"
#include "components/physicalservices.h"
#include "host/os.h"

// Builds one chain link in stages, since the bodies it joins may appear on different frames. Init
// requests the collision unit; Update then retries until the parent's body, its own and, where
// needed, the child's exist, and joins them in one constraint. The pointers mpIcs, mpBody and
// mpChain double as the record of which stage is done. From the moment the body exists, its pose
// is written back to the container on each update that has a world.
const ComponentStructDescEntry PhysicalChainComponent::aStructDesc[] = {{0x6C035B66, CSD_FLOAT, 0, 0, nullptr, 0},
                                                                        {0xF030C6CB, CSD_FLOAT, 4, 0, nullptr, 0},
                                                                        {0x67A5E7AA, CSD_FLOAT, 8, 0, nullptr, 0},
                                                                        {0x5017B8A0, CSD_FLOAT, 12, 0, nullptr, 0},
                                                                        {0xC4420F7B, CSD_VECTOR, 16, 0, nullptr, 0}};

namespace {

ComponentFactoryOf<PhysicalChainComponent> gPhysicalChainCompFact;

constexpr u32 kChainLayer = 6;  // "layer_dynamic_chain"

}  // namespace

void PhysicalChainComponentFactoryForceLink() {}

PhysicalChainComponent::PhysicalChainComponent(int name, ComponentContainer* owner, const void* defaults)
    : PhysicalBaseComponent(name, owner), mpBody(nullptr), mpIcs(nullptr), mpChain(nullptr) {
  if (defaults) {
    // The defaults are copied byte for byte, so they must be a whole settings record; without them
    // every value is 0 until LoadParams.
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

PhysicalChainComponent::~PhysicalChainComponent() {
  // The world keeps the constraint while its bodies are in it.
  if (mpChain) mpChain->removeReference();
  ComponentContainerMgr::DeletePhysical(mpBody, mpIcs, 1);
}

void PhysicalChainComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  // The field count comes from the header, where the table is declared without a size, so
  // NUM_FIELDS and the table must change together.
  Component_InitStruct(&mSettings, fields, NUM_FIELDS, aStructDesc, GetName(), mpOwner ? mpOwner->GetName() : 0,
                       fromArchetype);
}

void PhysicalChainComponent::Init() {
  if (mpOwner) OpenShape(PhysSvc_IcsName(mpOwner->GetRomInstance()));
}

void PhysicalChainComponent::OpenShape(u32 collisionName) {
  // The first unit wins: a name opened before Init is kept, and Init then requests nothing.
  if (!mpIcs) mpIcs = PhysSvc_IcsCreate(collisionName);
}

void PhysicalChainComponent::CreateRigidBody() {
  hkpWorld* world = HavokPhysics::GetWorld();
  hkpShape* shape = PhysSvc_IcsShape(mpIcs);
  // Any missing part just ends the attempt, so Update can call this on each frame until the shape
  // is there; an existing body is left alone.
  if (mpBody || !shape || !world || !mpOwner) return;
  mpBody = HavokPhysics::CreateRigidBody(shape, mpOwner->GetCompMtx(), kChainLayer, hkpMotion::MOTION_DYNAMIC, 1.0f,
                                         0.5f, 0.4f, 0.0f, 0.05f, nullptr, nullptr);
  HavokPhysics::SetObjectName(mpBody, mpOwner->GetName());
  // Mass and damping replace the creation values before the body enters the world, so the first
  // step already uses the settings.
  mpBody->setMass(mSettings.mass);
  mpBody->setLinearDamping(mSettings.linearDamping);
  mpBody->setAngularDamping(mSettings.angularDamping);
  world->addEntity(mpBody);
  mpBody->activate();
}

void PhysicalChainComponent::Update(float dt) {
  Component::Update(dt);
  hkpWorld* world = HavokPhysics::GetWorld();
  if (!mpOwner || !world) return;
  if (!mpChain && mpOwner->GetParent()) {
    hkpRigidBody* parent = PhysicalJoint_ParentBody(mpOwner, TYPE);
    // The body is made even if the parent has none yet; only the constraint waits for both.
    CreateRigidBody();
    if (parent && mpBody) {
      ComponentContainer* child = mpOwner->GetChild();
      Component* childComp = child ? child->GetComponentByType(PhysicalComponent::TYPE) : nullptr;
      if (!childComp && child) childComp = child->GetComponentByType(PhysicalDynamicComponent::TYPE);
      hkpRigidBody* childBody =
          childComp ? PhysicalJoint_BodyOf(child, PhysicalComponent::TYPE, PhysicalDynamicComponent::TYPE) : nullptr;
      // A child without either component is not waited for. One that has the component but no body
      // yet puts off the whole chain to a later update, because the chain is built once and does
      // not take in the child afterwards.
      if (!childComp || childBody) {
        hkpBallSocketChainData* data = new hkpBallSocketChainData(mSettings.tau);
        // Pins the parent's origin to the pivot in this link's space: with pivot (0,1,0), the
        // parent's origin stays one unit along y from this link's origin.
        data->addConstraintInfoInBodySpace(hkVector4(0, 0, 0), HavokV_V(&mSettings.pivot));
        mpChain = new hkpConstraintChainInstance(data);
        // Each constraint info joins two neighbouring entities, so the order must be parent, this
        // link, child, with one more entity than infos.
        mpChain->addEntity(parent);
        mpChain->addEntity(mpBody);
        if (childBody) {
          data->addConstraintInfoInBodySpace(hkVector4(0, 0, 0), hkVector4(0, 0, 0));
          mpChain->addEntity(childBody);
        }
        world->addConstraint(mpChain);
        // The chain instance holds its own reference to the data, so the one from new is given up
        // here.
        data->removeReference();
        if (childBody) {
          OSReport("PhysicalChainComponent: %08x hangs from %08x and holds %08x\n", (u32)mpOwner->GetName(),
                   (u32)mpOwner->GetParent()->GetName(), (u32)child->GetName());
        } else {
          OSReport("PhysicalChainComponent: %08x hangs from %08x\n", (u32)mpOwner->GetName(),
                   (u32)mpOwner->GetParent()->GetName());
        }
      }
    }
  }
  if (mpBody) Physical_WriteBack(mpBody, mpOwner, false);
  // Movement counts only once the chain exists, so a body falling free before that is not reported
  // as swinging.
  if (mpChain && Physical_CountMovingHost(this, mpBody, &mbMovedHost))
    OSReport("PhysicalChainComponent: %08x swings on its chain\n", (u32)mpOwner->GetName());
}
