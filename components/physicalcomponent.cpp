// PhysicalComponent, its three-list factory, and the helpers shared by the
// physical components (see physicalcomponent.h). Main thread only.

#include "components/physicalcomponent.h"

#include <cmath>
#include <cstring>
#include <new>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/havokphysics.h"
#include "components/physicalservices.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixquat.h"
#include "core/byteorder.h"
#include "host/os.h"

// Gives a container one rigid body made from collision data and keeps the two in step. Init gets
// the collision data, and Update makes the body once that data yields a shape. Messages, loads and
// resets only change ST_ON and relink the component; Update then compares ST_ON with ST_IN_WORLD
// and does the adding or removing. A movable owner's body is steered toward the container's matrix
// and its pose is written back, while a fixed body stays where it was made. The Physical_ helpers
// keep no state of their own, so the dynamic components use them too.
const ComponentStructDescEntry PhysicalComponent::aStructDesc[] = {{0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},
                                                                   {0x750F694A, CSD_INT, 4, 0, nullptr, 0},
                                                                   {0xA3911CA7, CSD_INT, 8, 0, nullptr, 0},
                                                                   {0x40BA79C2, CSD_INT, 12, 0, nullptr, 0},
                                                                   {0x39931633, CSD_INT, 16, 0, nullptr, 0}};

namespace {

PhysicalComponentFactory gPhysicalCompFact;

}  // namespace

void PhysicalComponentFactoryForceLink() {}

// ---- Shared helpers ----------------------------------------------------------------

void Physical_TagBody(hkpWorldObject* body, const PhysicalBaseComponent* c, ComponentContainer* owner) {
  HavokPhysics::SetObjectName(body, owner ? owner->GetName() : 0);
  HavokPhysics::SetObjectComponent(body, c);
  HavokPhysics::SetObjectProperty(body, HAVOK_PROP_OWNER, owner);
  HavokPhysics::SetObjectSurfaceComponent(body, SurfacePropertiesComponent::FromComponentContainer(owner));
}

bool Physical_AtPose(const hkpRigidBody* body, const Mtx_t* world) {
  hkVector4 p = body->getPosition();
  Q_t have = Q_HavokQ(body->getRotation());
  Q_t want;
  Q_Mtx(&want, world);
  const float a[7] = {p(0), p(1), p(2), have.x, have.y, have.z, have.w};
  const float b[7] = {world->m[3][0], world->m[3][1], world->m[3][2], want.x, want.y, want.z, want.w};
  // Written as a negated less-than so that a NaN in either pose counts as not at the pose.
  for (int i = 0; i < 7; i++)
    if (!(std::fabs(a[i] - b[i]) < 0.01f)) return false;
  return true;
}

void Physical_Beam(hkpRigidBody* body, const Mtx_t* world) {
  hkVector4 p;
  hkQuaternion q;
  HavokPose_Mtx(world, &p, &q);
  body->setPositionAndRotation(p, q);
}

void Physical_KeyFrame(hkpRigidBody* body, const Mtx_t* world, float dt) {
  hkVector4 p;
  hkQuaternion q;
  HavokPose_Mtx(world, &p, &q);
  // The floor on dt bounds the velocities and avoids a division by zero: dt 0.01 gives a factor of
  // 50, dt 0.04 gives 25.
  hkpKeyFrameUtility::applyHardKeyFrame(p, q, 1.0f / (dt > 0.02f ? dt : 0.02f), body);
}

void Physical_WriteBack(const hkpRigidBody* body, ComponentContainer* owner, bool keepScale) {
  Mtx_t m;
  Mtx_HavokPose(&m, body->getPosition(), body->getRotation());
  if (keepScale) {
    const Mtx_t* old = owner->GetCompMtx();
    for (int r = 0; r < 3; r++) {
      // A body pose carries no scale, so each axis row is stretched back to its old length: an old
      // row (0, 2, 0) doubles the new row. The translation in row 3 is left alone.
      float len = std::sqrt(old->m[r][0] * old->m[r][0] + old->m[r][1] * old->m[r][1] + old->m[r][2] * old->m[r][2]);
      for (int c = 0; c < 3; c++) m.m[r][c] *= len;
    }
  }
  owner->SetCompMtx(&m);
}

float Physical_DistSq(const hkpRigidBody* body, const Mtx_t* world) {
  hkVector4 p = body->getPosition();
  float dx = p(0) - world->m[3][0], dy = p(1) - world->m[3][1], dz = p(2) - world->m[3][2];
  return dx * dx + dy * dy + dz * dz;
}

bool Physical_CountMovingHost(const Component* c, const hkpRigidBody* body, bool* moved) {
  if (!body || !body->isActive()) return false;
  // Speeds are compared as squares, so the limit of 0.01 becomes 0.0001 and no root is needed.
  constexpr float kMovingSq = 0.01f * 0.01f;
  if (!(body->getLinearVelocity().lengthSquared3() > kMovingSq) &&
      !(body->getAngularVelocity().lengthSquared3() > kMovingSq))
    return false;
  // Counted on every call that finds the body moving; only the return value is limited to the
  // first.
  c->HostActed();
  const bool first = !*moved;
  *moved = true;
  return first;
}

bool PhysicalLists_Create(Component** active, Component** idle) {
  for (int i = 0; i < ComponentFactory::NUM_PASSES; i++) {
    // Sentinels that already exist are kept, so a call after a failed one fills only the gaps.
    if (!active[i]) active[i] = new (std::nothrow) Component(0, nullptr);
    if (!idle[i]) idle[i] = new (std::nothrow) Component(0, nullptr);
    if (!active[i] || !idle[i]) return false;
  }
  return true;
}

// ---- PhysicalComponent -------------------------------------------------------------

PhysicalComponent::PhysicalComponent(int name, ComponentContainer* owner, void* defaults)
    : PhysicalBaseComponent(name, owner), mpBody(nullptr), mpIcs(nullptr), mState(0), mfSettleTimer(0) {
  if (defaults) {
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

PhysicalComponent::~PhysicalComponent() {
  // mpBody is still null here if no Update got as far as making it.
  ComponentContainerMgr::DeletePhysical(mpBody, mpIcs, (mState & ST_IN_WORLD) != 0);
}

void PhysicalComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component_InitStruct(&mSettings, fields, NUM_FIELDS, aStructDesc, GetName(), mpOwner ? mpOwner->GetName() : 0,
                       fromArchetype);
}

void PhysicalComponent::Init() {
  if (mSettings.collision) {
    mpIcs = PhysSvc_IcsCreateNamed(mSettings.collision);
    return;
  }
  mpIcs = PhysSvc_IcsCreate(mpOwner ? PhysSvc_IcsName(mpOwner->GetRomInstance()) : 0);
}

// ST_RESET_POSE is cleared only by an Update that finds the body in the world, so a component that
// is off with a reset pending keeps answering true.
bool PhysicalComponent::IsNeedUpdate() const { return (mState & ST_RESET_POSE) || (mpOwner && mpOwner->IsMovable()); }

void PhysicalComponent::Update(float dt) {
  Component::Update(dt);
  hkpWorld* world = HavokPhysics::GetWorld();
  if (!mpOwner || !world) return;
  const bool movable = mpOwner->IsMovable() != 0;
  // Tried again on each Update until the collision data has a shape.
  if (!mpBody && PhysSvc_IcsShape(mpIcs)) {
    u32 filter = HavokPhysics::Crc32ToCollisionLayer(mSettings.layer);
    // The motion type is settled here from the owner's movability at this moment and is not
    // changed afterwards. The numbers are mass, friction, restitution, linear damping and angular
    // damping.
    mpBody = HavokPhysics::CreateRigidBody(PhysSvc_IcsShape(mpIcs), mpOwner->GetCompMtx(), filter,
                                           movable ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_FIXED, 1.0f, 0.5f,
                                           0.4f, 0.0f, 0.05f, nullptr, nullptr);
    Physical_TagBody(mpBody, this, mpOwner);
    if (mState & ST_ON) {
      world->addEntity(mpBody, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
      // Set at once, or the switch-on branch below would add the same body a second time.
      mState |= ST_IN_WORLD;
    }
  }
  if (!mpBody) return;
  if ((mState & ST_IN_WORLD) && !(mState & ST_ON)) {
    world->removeEntity(mpBody);
    mState &= ~ST_IN_WORLD;
    HostActed();  // switched off
    OSReport("PhysicalComponent: %08x body out of the world\n", (u32)mpOwner->GetName());
  } else if ((mState & ST_ON) && !(mState & ST_IN_WORLD)) {
    // While out of the world the body did not follow its owner, so it has to catch up before it is
    // added.
    if (movable) Physical_Beam(mpBody, mpOwner->GetCompMtx());
    world->addEntity(mpBody, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    mState |= ST_IN_WORLD;
    HostActed();  // switched on
    OSReport("PhysicalComponent: %08x body in the world\n", (u32)mpOwner->GetName());
  }
  if (!(mState & ST_IN_WORLD)) return;
  // A reset jumps straight to the container's pose and skips the steering for this update.
  if (mState & ST_RESET_POSE) {
    if (movable) Physical_Beam(mpBody, mpOwner->GetCompMtx());
    mState &= ~ST_RESET_POSE;
    return;
  }
  if (!movable) return;
  const Mtx_t* target = mpOwner->GetCompMtx();
  if (Physical_AtPose(mpBody, target)) {
    if (mState & ST_FOLLOWING) {
      // The body must stay at the pose for over a second before it is stopped. With dt 0.25 the
      // timer runs 0.75, 0.5, 0.25, 0, and the fifth update takes it below zero.
      mfSettleTimer -= dt;
      if (mfSettleTimer < 0.0f) {
        mpBody->activate();
        // A keyframed body keeps moving at its last velocity, so following has to end with both
        // velocities at zero.
        mpBody->setLinearVelocity(hkVector4(0, 0, 0));
        mpBody->setAngularVelocity(hkVector4(0, 0, 0));
        mState &= ~ST_FOLLOWING;
      }
    }
  } else {
    mState |= ST_FOLLOWING;
    HostActed();  // the body follows its moving owner
    mfSettleTimer = 1.0f;
  }
  if (mState & ST_FOLLOWING) {
    // The limit is squared: 12 units away gives 144 and a jump, 6 units gives 36 and a keyframed
    // move.
    if (Physical_DistSq(mpBody, target) > 100.0f) {
      Physical_Beam(mpBody, target);
    } else {
      Physical_KeyFrame(mpBody, target, dt);
    }
  }
  // The owner takes the pose the body has now, which can still be short of the target.
  Physical_WriteBack(mpBody, mpOwner, true);
}

void PhysicalComponent::ToBaseList() {
  // Without a factory there is no list head, and the component stays linked where it was.
  Component* head = PhysicalComponentFactory::GetComponentHeadsArray(mpOwner ? mpOwner->GetPass() : 0);
  if (!head) return;
  Unlink();
  LinkAfter(head);
}

void PhysicalComponent::CreatePhysical() {
  // Only the wish is recorded; IsLoaded changes when a later Update has moved the body.
  mState |= ST_ON;
  ToBaseList();
}

void PhysicalComponent::DestroyPhysical() {
  mState &= ~ST_ON;
  ToBaseList();
}

void PhysicalComponent::Beam() {
  if (mpBody && mpOwner && mpOwner->IsMovable()) Physical_Beam(mpBody, mpOwner->GetCompMtx());
}

// The on message is tested first, so it wins if both settings hold the same id.
void PhysicalComponent::Message(int msg) {
  // Counted where the body leaves or enters the world.
  if ((u32)msg == mSettings.onMsg) {
    CreatePhysical();
  } else if ((u32)msg == mSettings.offMsg) {
    DestroyPhysical();
  }
}

// A component with neither message has nothing to save. Save and load both ask this, so they
// advance the pointer by the same amount.
unsigned PhysicalComponent::PersistenceSize() { return (mSettings.onMsg || mSettings.offMsg) ? 4 : 0; }

void* PhysicalComponent::PersistenceSave(void* p) {
  if (!PersistenceSize()) return p;
  // Stores the bit itself, so the word is 4 or 0; the load treats any nonzero word as on.
  WriteBE32(p, mState & ST_ON);
  return static_cast<u8*>(p) + 4;
}

void* PhysicalComponent::PersistenceLoad(void* p) {
  if (!PersistenceSize()) {
    PersistenceReset();
    return p;
  }
  if (ReadBE32(p)) {
    mState |= ST_ON;
  } else {
    mState &= ~ST_ON;
  }
  ToBaseList();
  // Makes the next Update with the body in the world put a movable body at the container's pose at
  // once instead of steering it there.
  mState |= ST_RESET_POSE;
  return static_cast<u8*>(p) + 4;
}

// ST_IN_WORLD is left as it is, because it records where the body really is and Update needs the
// difference.
void PhysicalComponent::PersistenceReset() {
  if (mSettings.onAtStart) {
    mState |= ST_ON;
  } else {
    mState &= ~ST_ON;
  }
  ToBaseList();
  mState |= ST_RESET_POSE;
}
