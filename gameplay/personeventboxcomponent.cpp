// PersonEventBoxComponent, its listener, callback shape and factory (see
// personeventboxcomponent.h).

#include "gameplay/personeventboxcomponent.h"

#include "components/havokphysics.h"
#include "components/physicalcomponent.h"
#include "components/physicalservices.h"
#include "core/rominstance.h"
#include "gameplay/gameplayutil.h"

// clang-format off
const ComponentStructDescEntry PersonEventBoxComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,  0, 0, nullptr, 0},   // isactive
    {0xEEBA1609, CSD_INT,  4, 0, nullptr, 0},   // collision-shape volume
    {0x750F694A, CSD_INT,  8, 0, nullptr, 0},   // on message
    {0xA3911CA7, CSD_INT, 12, 0, nullptr, 0},   // off message
    {0x724FC9E2, CSD_INT, 16, 0, nullptr, 0},   // once
    {0x79553286, CSD_INT, 20, 0, nullptr, 0},   // AI characters
    {0x992FC97A, CSD_INT, 24, 0, nullptr, 0},   // name filter
    {0xD2B16B66, CSD_INT, 28, 0, nullptr, 0},   // enter message
    {0x2A35F262, CSD_INT, 32, 0, nullptr, 0}};  // leave message
// clang-format on

namespace {
PersonEventBoxComponentFactory gPersonEventBoxCompFact;

// One listener serves every box, so an event finds its box through the pointer that CreatePhantom
// stored on the phantom under EVENTBOX_PROP_COMPONENT.
PersonEventBoxComponent* BoxOfPhantom(const hkpPhantom* phantom) {
  return phantom
             ? static_cast<PersonEventBoxComponent*>(HavokPhysics::GetObjectProperty(phantom, EVENTBOX_PROP_COMPONENT))
             : nullptr;
}

// The body volume has no such property: its component travels as the user data of the
// bounding-volume shape, set in CreatePhantom.
PersonEventBoxComponent* BoxOfShape(const hkpCollidable* own) {
  const hkpShape* shape = own ? own->getShape() : nullptr;
  return shape ? reinterpret_cast<PersonEventBoxComponent*>(shape->getUserData()) : nullptr;
}
}  // namespace

void PersonEventBoxComponentFactoryForceLink() {}

PersonEventBoxListener* PersonEventBoxComponentFactory::RequestListener() {
  // Holds no data: a static instance, made on first use, outlives every box
  // and takes nothing from the heaps.
  static PersonEventBoxListener listener;
  return &listener;
}

void PersonEventBoxListener::collidableAddedCallback(const hkpCollidableAddedEvent& event) {
  if (PersonEventBoxComponent* box = BoxOfPhantom(event.m_phantom)) box->CountArrival(event.m_collidable);
}

void PersonEventBoxListener::collidableRemovedCallback(const hkpCollidableRemovedEvent& event) {
  // A collidable that was never added has no stay to end, so its removal must not lower the count.
  if (!event.m_collidableWasAdded) return;
  if (PersonEventBoxComponent* box = BoxOfPhantom(event.m_phantom)) box->CountDeparture(event.m_collidable);
}

void PersonEventPCS::phantomEnterEvent(const hkpCollidable* phantomColl, const hkpCollidable* otherColl,
                                       const hkpCollisionInput&) {
  if (PersonEventBoxComponent* box = BoxOfShape(phantomColl)) box->CountArrival(otherColl);
}

void PersonEventPCS::phantomLeaveEvent(const hkpCollidable* phantomColl, const hkpCollidable* otherColl) {
  if (PersonEventBoxComponent* box = BoxOfShape(phantomColl)) box->CountDeparture(otherColl);
}

PersonEventBoxComponent::PersonEventBoxComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults), mpListener(PersonEventBoxComponentFactory::RequestListener()) {}

// The phantom and the shape both hold a raw pointer to this component, so the volume has to leave
// the world before the component is gone.
PersonEventBoxComponent::~PersonEventBoxComponent() {
  DestroyPhantom();
  mpListener = nullptr;
}

// Climbs to the root collidable first, because the event may name a child shape. Anything that is
// not a rigid body never matches.
bool PersonEventBoxComponent::IsNamed(const hkpCollidable* other) const {
  const hkpCollidable* root = other ? other->getRootCollidable() : nullptr;
  const hkpRigidBody* body = root ? hkGetRigidBody(root) : nullptr;
  return body && (u32)HavokPhysics::GetObjectName(body) == mSettings.nameFilter;
}

void PersonEventBoxComponent::CountArrival(const hkpCollidable* other) {
  // In this mode mCount is left alone: each arrival of the named object raises the flag by itself,
  // and everything else is ignored.
  if (mSettings.ai && mSettings.nameFilter) {
    if (IsNamed(other)) mFlags |= ENTER_PENDING;
    return;
  }
  // Only the step from 0 to 1 counts as entering. Two characters arriving take the count to 1 and
  // 2 and raise the flag once; when they go, 1 raises nothing and 0 raises LEAVE_PENDING.
  if (++mCount == 1) mFlags |= ENTER_PENDING;
}

void PersonEventBoxComponent::CountDeparture(const hkpCollidable* other) {
  if (mSettings.ai && mSettings.nameFilter) {
    if (IsNamed(other)) mFlags |= LEAVE_PENDING;
    return;
  }
  if (mCount == 0) return;  // an unpaired departure
  if (--mCount == 0) mFlags |= LEAVE_PENDING;
}

void PersonEventBoxComponent::Message(int msg) {
  if (msg == 0) return;
  // Only the ON bit changes here; the volume itself is made or dropped by the next Update. If both
  // settings hold the same message, it switches on.
  if ((u32)msg == mSettings.onMsg) {
    HostActed();
    mFlags |= ON;
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    mFlags &= ~ON;
  }
}

void PersonEventBoxComponent::HostSetLocalBox(const V_t& min, const V_t& max) {
  mHasHostBox = true;
  mHostMin = min;
  mHostMax = max;
}

bool PersonEventBoxComponent::LocalBox(V_t* min, V_t* max) const {
  // The ROM instance's bounds win over a host box. With neither, the corners still get the zero
  // defaults and the result is false.
  if (RomInstance* inst = mpOwner ? mpOwner->GetRomInstance() : nullptr) {
    RomInstance_Bounds(inst, min, max);
    return true;
  }
  *min = mHostMin;
  *max = mHostMax;
  return mHasHostBox;
}

u32 PersonEventBoxComponent::ShapeName() const {
  RomInstance* inst = mpOwner ? mpOwner->GetRomInstance() : nullptr;
  return inst ? PhysSvc_IcsName(inst) : mHostShapeName;
}

void PersonEventBoxComponent::CalcMinMax(V_t* min, V_t* max) const {
  V_t lo, hi;
  LocalBox(&lo, &hi);
  Gameplay_WorldBox(mpOwner, lo, hi, min, max);
}

// Runs from Update while the box is on and has no volume, so every early return here simply means
// another try at the next update.
void PersonEventBoxComponent::CreatePhantom() {
  hkpWorld* world = HavokPhysics::GetWorld();
  if (!world || !mpOwner) return;
  if (mSettings.useShape) {
    if (mpBody) return;
    IcsStr* unit = PhysSvc_IcsCreate(ShapeName());
    hkpShape* shape = PhysSvc_IcsShape(unit);
    if (!shape) {  // not resident yet: tried again at the next update
      PhysSvc_IcsRelease(unit);
      return;
    }
    PersonEventPCS* callback = new PersonEventPCS;
    hkpBvShape* bv = new hkpBvShape(shape, callback);
    bv->setUserData((hkUlong)this);
    // The bounding-volume shape holds its own reference to the callback, so the one from new is
    // dropped; the same goes for bv once the body has been created from it.
    callback->removeReference();
    const u32 filter = mSettings.ai ? FILTER_SHAPE_AI : FILTER_SHAPE_PLAYER;
    mpBody = HavokPhysics::CreateRigidBody(bv, mpOwner->GetCompMtx(), filter, hkpMotion::MOTION_FIXED, 1.0f, 0.5f, 0.4f,
                                           0.0f, 0.05f, nullptr, nullptr);
    bv->removeReference();
    if (mpBody) world->addEntity(mpBody);
    PhysSvc_IcsRelease(unit);
    return;
  }
  V_t lo, hi;
  // LocalBox serves only as a test here; CalcMinMax then overwrites lo and hi with the world box.
  if (mpPhantom || !LocalBox(&lo, &hi)) return;
  CalcMinMax(&lo, &hi);
  hkAabb box;
  box.m_min = hkVector4(lo.x, lo.y, lo.z, 0.0f);
  box.m_max = hkVector4(hi.x, hi.y, hi.z, 0.0f);
  mpPhantom = new hkpAabbPhantom(box, mSettings.ai ? FILTER_BOX_AI : FILTER_BOX_PLAYER);
  // The property and the listener go on before the phantom enters the world, so that overlaps
  // found on entry already reach this component.
  HavokPhysics::SetObjectProperty(mpPhantom, EVENTBOX_PROP_COMPONENT, this);
  if (mpListener) mpPhantom->addPhantomOverlapListener(mpListener);
  world->addPhantom(mpPhantom);
}

void PersonEventBoxComponent::DestroyPhantom() {
  if (hkpRigidBody* body = mpBody) {
    // The member is cleared before the removal, so nothing called during it can find the body
    // through this component. The last line drops the reference held since creation.
    mpBody = nullptr;
    if (body->getWorld()) body->getWorld()->removeEntity(body);
    body->removeReference();
  }
  if (hkpAabbPhantom* phantom = mpPhantom) {
    mpPhantom = nullptr;
    if (phantom->getWorld()) phantom->getWorld()->removePhantom(phantom);
    phantom->removeReference();
  }
}

void PersonEventBoxComponent::SendOnce(u32 msg, u32 sentFlag) {
  // The sent flag is marked on each send, but it blocks a repeat only with the once setting: a
  // second Hit then finds ENTER_SENT and returns. It is set before SendMsg, so a handler that
  // leads back here sees it.
  if (!msg || (mSettings.once && (mFlags & sentFlag)) || !mpOwner) return;
  mFlags |= sentFlag;
  HostActed();  // a person's event told
  mpOwner->SendMsg((int)msg, 0);
}

void PersonEventBoxComponent::Hit() { SendOnce(mSettings.enterMsg, ENTER_SENT); }

void PersonEventBoxComponent::Left() { SendOnce(mSettings.leaveMsg, LEAVE_SENT); }

void PersonEventBoxComponent::Update(float dt) {
  Component::Update(dt);
  const bool on = (mFlags & ON) != 0;
  if (on && !mpBody && !mpPhantom) {
    CreatePhantom();
  } else if (!on && (mpBody || mpPhantom)) {
    DestroyPhantom();
  }
  // A fixed container's volume stays where it was made; a movable one's is brought to the current
  // matrix on each update.
  if (on && mpOwner && mpOwner->IsMovable()) {
    if (mpBody) Physical_Beam(mpBody, mpOwner->GetCompMtx());
    if (mpPhantom) {
      V_t lo, hi;
      CalcMinMax(&lo, &hi);
      mpPhantom->setAabb(hkAabb(hkVector4(lo.x, lo.y, lo.z, 0.0f), hkVector4(hi.x, hi.y, hi.z, 0.0f)));
    }
  }
  // An enter and a leave since the last update cancel out. A character that runs through between
  // two updates takes the count 0, 1, 0, which sets 8 and 16, and no message goes out.
  if ((mFlags & (ENTER_PENDING | LEAVE_PENDING)) == (ENTER_PENDING | LEAVE_PENDING))
    mFlags &= ~(ENTER_PENDING | LEAVE_PENDING);
  if (mFlags & LEAVE_PENDING) {
    // The bit is cleared before the message is sent, so an event raised while it is handled stays
    // pending for the next update.
    mFlags &= ~LEAVE_PENDING;
    Left();
  }
  if (mFlags & ENTER_PENDING) {
    mFlags &= ~ENTER_PENDING;
    Hit();
  }
}

void* PersonEventBoxComponent::PersistenceSave(void* p) {
  p = Persist_PutU32(p, mFlags & ON);
  return Persist_PutU32(p, (mFlags & ENTER_SENT) ? 1u : 0u);
}

void* PersonEventBoxComponent::PersistenceLoad(void* p) {
  u32 on = 0, sent = 0;
  p = Persist_GetU32(p, &on);
  p = Persist_GetU32(p, &sent);
  // Pending bits are dropped, so an event from before the load is not reported after it. The saved
  // ON word is 4 or 0 and is tested only for nonzero. The next Update then makes or drops the
  // volume to match.
  mFlags = (mFlags & ~(ON | ENTER_SENT | ENTER_PENDING | LEAVE_PENDING)) | (on ? ON : 0u) | (sent ? ENTER_SENT : 0u);
  return p;
}

void PersonEventBoxComponent::PersistenceReset() {
  mFlags = (mFlags & ~(ON | ENTER_SENT | ENTER_PENDING | LEAVE_PENDING)) | (mSettings.isActive ? ON : 0u);
}
