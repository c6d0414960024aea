// PushBoxFreeFormComponent, its factory and its script class (see
// pushboxfreeformcomponent.h).

#include "gameplay/pushboxfreeformcomponent.h"

#include <cmath>

#include "character/personsim.h"
#include "components/componentcontainermgr.h"
#include "components/havokphysics.h"
#include "components/physicaldynamiccomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixmtx.h"
#include "core/brixquat.h"
#include "gameplay/gameplayutil.h"
#include "script/scriptclass.h"
#include "sound/soundemitter.h"

// clang-format off
const ComponentStructDescEntry PushBoxFreeFormComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,    0, 0, nullptr, 0},  // isActive
    {0x8541406C, CSD_INT,    4, 0, nullptr, 0},  // on message
    {0xF7BE9018, CSD_INT,    8, 0, nullptr, 0},  // off message
    {0x9226145B, CSD_INT,   12, 0, nullptr, 0},  // activatetext
    {0x3331F15D, CSD_INT,   16, 0, nullptr, 0},  // pushing text
    {0x888AF441, CSD_INT,   20, 0, nullptr, 0},  // arrive message
    {0xD392338F, CSD_INT,   24, 0, nullptr, 0},  // leave message
    {0xB53F4A2F, CSD_FLOAT, 28, 0, nullptr, 0},  // half size
    {0xC464296D, CSD_FLOAT, 32, 0, nullptr, 0},
    {0x449940F0, CSD_FLOAT, 36, 0, nullptr, 0},  // standing margin
    {0x3721E617, CSD_INT,   40, 0, nullptr, 0},  // grab message
    {0xBFE1E8E2, CSD_INT,   44, 0, nullptr, 0}}; // release message
// clang-format on

namespace {

// Updates before the factories of lower priority in each pass.
class PushBoxFreeFormComponentFactory : public ComponentFactoryOf<PushBoxFreeFormComponent> {
 public:
  int GetPriority() override { return 15; }
};
PushBoxFreeFormComponentFactory gPushBoxFreeFormCompFact;
// Filled by GetZephyrClass and released by DestroyZephyrClass.
VM::VMObject* gPushBoxClass = nullptr;

// Kept squared so that it compares directly with Dot(push, push), without a square root.
constexpr float kMinPush2 = 0.1f * 0.1f;  // a push of length 0.1 or less is none
// How much nearer than mPushDistance the user may stand before ApplyPushForce treats him as too
// close.
constexpr float kTooCloseSlack = 0.21f;
constexpr float kCastTolerance = 1.1920929e-7f;
constexpr float kConvexRadius = 0.05f;
const Mtx_t kIdentityMtx = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

float Dot(const V_t& a, const V_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The horizontal unit vector from from to to (zero when they stand together), and the distance.
V_t Toward(const V_t& from, const V_t& to, float* distance) {
  // Height is dropped so that frames built from this vector stay upright. From (0, 0, 0) to (3, 5,
  // 4) the distance is 5 and the result (0.6, 0, 0.8).
  V_t z{to.x - from.x, 0.0f, to.z - from.z};
  const float d = sqrtf(z.x * z.x + z.z * z.z);
  if (distance) *distance = d;
  if (d > 0.0f) z.x /= d, z.z /= d;
  return z;
}

// up x z for a horizontal z: already of unit length.
V_t Side(const V_t& z) { return V_t{z.z, 0.0f, -z.x}; }

// Rows 0 and 2 take the side and forward axes and row 3 the position; row 1 keeps the identity's
// up axis, which is right only for horizontal x and z.
void SetFrame(Mtx_t* m, const V_t& x, const V_t& z, const V_t& at) {
  *m = kIdentityMtx;
  m->m[0][0] = x.x, m->m[0][1] = x.y, m->m[0][2] = x.z;
  m->m[2][0] = z.x, m->m[2][1] = z.y, m->m[2][2] = z.z;
  m->m[3][0] = at.x, m->m[3][1] = at.y, m->m[3][2] = at.z;
}

// Null for an object without a physical component, which DoShapeCast uses to skip it.
ComponentContainer* ContainerOf(hkpWorldObject* o) {
  PhysicalBaseComponent* c = o ? HavokPhysics::GetObjectComponent(o) : nullptr;
  return c ? c->GetParent() : nullptr;
}

}  // namespace

void PushBoxFreeFormComponentFactoryForceLink() {}

PushBoxFreeFormComponent::PushBoxFreeFormComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults), mPushFrame(kIdentityMtx) {}

PushBoxFreeFormComponent::~PushBoxFreeFormComponent() {
  // The containers found under the box are still locked, so they must be released here or the
  // locks would outlive it. They get no leave message.
  ReleaseSupporting(false);
  StopPushSfx();
  if (mpPhantom) {
    if (hkpWorld* w = mpPhantom->getWorld()) w->removePhantom(mpPhantom);
    mpPhantom->removeReference();
  }
}

// While pushed the body leads: the container's matrix is rebuilt from its
// local one before the components update and only takes the body's pose
// after, so it lags the body for as long as the push lasts.
V_t PushBoxFreeFormComponent::Position() const {
  if (mState == ST_PUSHING && mpBody) return V_HavokV(mpBody->getPosition());
  if (!mpOwner) return V_t{0, 0, 0};
  const Mtx_t* m = mpOwner->GetCompMtx();
  return V_t{m->m[3][0], m->m[3][1], m->m[3][2]};
}

void PushBoxFreeFormComponent::Init() {
  Gameplay_AddTriggerType(mpOwner, "interact", true);
  mpMaterial = mpOwner ? MaterialPropertiesComponent::FromComponentContainer(mpOwner) : nullptr;
  mPushFrame = kIdentityMtx;
  mpDynamic = nullptr;
  mpSurface = nullptr;
  mpPushSound = nullptr;
  mpBody = nullptr;
  mpUser.Clear();
  mSupportingCount = 0;
  mState = ST_INITIALISING;
  hkpWorld* world = HavokPhysics::GetWorld();
  // A phantom from an earlier Init is kept, so a second call does not add another to the world.
  if (world && mpOwner && !mpPhantom) {
    const float s = mSettings.halfSize;
    // These are half extents: with a half size of 1 the cast box is 2 wide, 1 high and 2 deep. Its
    // centre starts one half size above the container's position.
    hkpBoxShape* shape = new hkpBoxShape(hkVector4(s, 0.5f * s, s), kConvexRadius);
    Q_t q;
    Q_Mtx(&q, mpOwner->GetCompMtx());
    const V_t p = Position();
    mpPhantom =
        new hkpSimpleShapePhantom(shape, hkTransform(HavokQ_Q(&q), hkVector4(p.x, p.y + s, p.z)), PHANTOM_FILTER);
    world->addPhantom(mpPhantom);
    // The phantom keeps its own reference to the shape.
    shape->removeReference();
  }
  if (mpOwner) mpOwner->SetCanOcclude(0);
}

// The rigid body may not exist yet when Init runs, so Update calls this each time until one is
// found and only then moves on to ST_RESTING. Until then GrabBox refuses.
void PushBoxFreeFormComponent::UpdateInitializing() {
  if (!mpBody && mpOwner) {
    mpDynamic = static_cast<PhysicalDynamicComponent*>(mpOwner->GetComponentByType(PhysicalDynamicComponent::TYPE));
    mpBody = mpDynamic ? mpDynamic->GetRigidBody() : nullptr;
  }
  if (!mpBody) return;
  HavokPhysics::SetObjectProperty(mpBody, (unsigned)TYPE, this);
  const V_t c = Position();
  const float s = mSettings.halfSize;
  const V_t from{c.x, c.y + s, c.z}, to{c.x, c.y - s, c.z};
  // Finds the surface under the resting box; the supporting list is left alone, so no arrive
  // message is sent.
  if (DoShapeCast(&from, &to) > 0) mpSurface = HavokPhysics::GetObjectSurfaceComponent(mapHits[0]);
}

void PushBoxFreeFormComponent::Update(float dt) {
  Component::Update(dt);
  if (mState == ST_INITIALISING) {
    UpdateInitializing();
    if (mpBody) mState = ST_RESTING;
  } else if (mState == ST_PUSHING) {
    UpdatePushing();
  }
}

// Gives the container the body's pose in both matrices. Position reads the container again once
// the push is over, so this has to run before the box counts as resting in its new place.
void PushBoxFreeFormComponent::WritePoseToContainer() {
  if (!mpBody || !mpOwner) return;
  const Q_t q = Q_HavokQ(mpBody->getRotation());
  const V_t p = V_HavokV(mpBody->getPosition());
  Mtx_t m;
  Mtx_QV(&m, &q, &p);
  mpOwner->SetMtx(&m);
  mpOwner->SetCompMtx(&m);
}

void PushBoxFreeFormComponent::UpdatePushing() {
  if (!mpBody || !mpDynamic) return;
  // mPushVel lasts for one update, since it is zeroed at the end. ApplyPushForce must therefore be
  // called again before each update, or the other branch parks the box.
  if (Dot(mPushVel, mPushVel) != 0.0f) {
    mpDynamic->SetDynamic(1);
    const V_t c = Position();
    float d = 0.0f;
    const PersonSim* user = mpUser.Get();
    // Without a user the box keeps the direction of its last push frame.
    const V_t z = user ? Toward(*user->GetPos(), c, &d) : V_t{mPushFrame.m[2][0], 0, mPushFrame.m[2][2]};
    const V_t x = Side(z);
    const Mtx_t* box = mpOwner->GetCompMtx();
    const float s = mSettings.halfSize;
    float face = -1.0f;
    // Finds how far the centre is from the side of the box along z. k is the cosine between z and
    // a box axis, s / |k| the distance to that pair of faces, and the smaller one is where the
    // line leaves the box. With s = 1 a head-on push gives 1; at 45 degrees both axes give about
    // 1.414.
    for (int axis : {2, 0}) {
      const float k = z.x * box->m[axis][0] + z.y * box->m[axis][1] + z.z * box->m[axis][2];
      if (k == 0.0f) continue;
      const float f = fabsf(s / k);
      if (face < 0.0f || f < face) face = f;
    }
    // Neither axis gives a distance when z is zero, as when the user stands right at the centre.
    if (face < 0.0f) face = s;
    mPushDistance = mSettings.margin + face;
    // A user who is too close keeps his actual distance; otherwise the frame lies the full push
    // distance behind the box.
    const float back = (mFlags & F_TOO_CLOSE) ? d : mPushDistance;
    SetFrame(&mPushFrame, x, z, V_t{c.x - z.x * back, c.y, c.z - z.z * back});
    UpdateShapeCastAndSupportingObjects();
    mpBody->activate();
    // The velocity is set outright, not built up by a force, and the push's vertical part is
    // dropped.
    mpBody->setLinearVelocity(hkVector4(mPushVel.x, 0.0f, mPushVel.z));
    if (mFlags & F_START_SOUND) {
      mFlags &= ~F_START_SOUND;
      const u32 sound = mpPushSound ? 0 : GetPushSound();
      if (sound) Keystone::Sound::SoundEmitter::Start((int)sound, &c, nullptr, &mpPushSound);
    }
  } else {
    // The pose is saved first, then the body is stopped, and only then does it cease to be
    // dynamic.
    WritePoseToContainer();
    mpBody->activate();
    mpBody->setLinearVelocity(hkVector4(0, 0, 0));
    mpDynamic->SetDynamic(0);
  }
  mPushVel = V_t{0, 0, 0};
}

u32 PushBoxFreeFormComponent::GetPushSound() const {
  // The sound depends on the pair of materials, the box's own and that of the surface under it, so
  // without either there is none.
  if (!mpMaterial || !mpSurface) return 0;
  return mpMaterial->GetMaterialAttribute((int)mpSurface->GetMaterialName(), (int)PUSH_SOUND_ATTRIBUTE, 1.0f);
}

// Sweeps the phantom from one point to the other and leaves the distinct objects it met at the
// front of mapHits. The list is cleared on each call, so its entries hold only until the next
// cast.
int PushBoxFreeFormComponent::DoShapeCast(const V_t* from, const V_t* to) {
  for (hkpWorldObject*& h : mapHits) h = nullptr;
  if (!mpPhantom || !mpPhantom->getWorld()) return 0;
  hkpLinearCastInput input;
  input.m_to = HavokV_V(to);
  input.m_maxExtraPenetration = kCastTolerance;
  input.m_startPointTolerance = kCastTolerance;
  hkpAllCdPointCollector contacts;
  mpPhantom->setPositionAndLinearCast(HavokV_V(from), input, contacts, nullptr);
  // Looking at no more than MAX_HITS contacts also keeps n within mapHits. Contacts that are
  // skipped below still use up this limit.
  const int seen = contacts.getNumHits() < MAX_HITS ? contacts.getNumHits() : MAX_HITS;
  int n = 0;
  for (int i = 0; i < seen; i++) {
    const hkpRootCdPoint& hit = contacts.getHits()[i];
    const hkpCollidable* root = hit.m_rootCollidableB ? hit.m_rootCollidableB : hit.m_rootCollidableA;
    hkpWorldObject* o = root ? hkGetWorldObject(root) : nullptr;
    ComponentContainer* owner = ContainerOf(o);
    // Skips the box's own bodies and objects that belong to no container.
    if (!owner || owner == mpOwner) continue;
    bool known = false;
    // One object can give several contacts but is listed once.
    for (int k = 0; k < n && !known; k++) known = mapHits[k] == o;
    if (!known) mapHits[n++] = o;
  }
  return n;
}

void PushBoxFreeFormComponent::UpdateShapeCastAndSupportingObjects() {
  const V_t c = Position();
  const float s = mSettings.halfSize;
  const V_t from{c.x, c.y + s, c.z}, to{c.x, c.y - s, c.z};
  const int n = DoShapeCast(&from, &to);
  mpSurface = nullptr;
  // Each container once, however many of its bodies the cast met.
  ComponentContainer* found[MAX_HITS];
  int count = 0;
  for (int i = 0; i < n; i++) {
    // The first hit that has a surface component decides the surface.
    if (!mpSurface) mpSurface = HavokPhysics::GetObjectSurfaceComponent(mapHits[i]);
    ComponentContainer* c2 = ContainerOf(mapHits[i]);
    bool listed = false;
    for (int k = 0; k < count && !listed; k++) listed = found[k] == c2;
    if (!listed) found[count++] = c2;
  }
  auto among = [](ComponentContainer* const* list, int n2, ComponentContainer* c2) {
    for (int k = 0; k < n2; k++)
      if (list[k] == c2) return true;
    return false;
  };
  // Compares the old list with the new one. With A and B before and B and C now, A is told and
  // released, B is left alone, and C is locked and told. mapSupporting must stay unchanged until
  // both loops are done.
  for (int j = 0; j < mSupportingCount; j++) {
    ComponentContainer* old = mapSupporting[j];
    if (among(found, count, old)) continue;
    // Sent while the lock is still held, so the container is alive to receive it.
    if (mSettings.leaveMsg) old->SendMsg((int)mSettings.leaveMsg, 0);
    old->Release();
  }
  for (int i = 0; i < count; i++) {
    if (among(mapSupporting, mSupportingCount, found[i])) continue;
    // The lock keeps the stored pointer valid until the container leaves the list or
    // ReleaseSupporting drops it.
    found[i]->Lock();
    if (mSettings.arriveMsg) found[i]->SendMsg((int)mSettings.arriveMsg, 0);
  }
  for (int i = 0; i < MAX_HITS; i++) mapSupporting[i] = i < count ? found[i] : nullptr;
  mSupportingCount = count;
}

void PushBoxFreeFormComponent::GrabBox() {
  if (!mpBody || !mpDynamic) return;
  mPushVel = V_t{0, 0, 0};
  mState = ST_PUSHING;
  mFlags |= F_GRABBED;
  HostActed();  // grabbed to be pushed
  mpDynamic->SetDynamic(1);
  if (mSettings.grabMsg && mpOwner) mpOwner->SendMsg((int)mSettings.grabMsg, 0);
  hkMatrix3 none;
  none.setZero();
  // A zero inverse inertia means that no torque can turn the body, so contacts do not spin or tip
  // the box as it slides.
  mpBody->setInertiaInvLocal(none);
}

// Only records the wanted velocity; UpdatePushing applies it. Returns 1 when the push is accepted.
int PushBoxFreeFormComponent::ApplyPushForce(const V_t* push) {
  mFlags &= ~F_TOO_CLOSE;
  // Written as a negated greater-than, so a push that is not a number is refused too.
  if (!(mFlags & F_ON) || !mpBody || !push || !(Dot(*push, *push) > kMinPush2)) {
    // When a push ends, the supporting objects are brought up to date once more for the place
    // where the box stopped.
    if (mFlags & F_PUSHED) UpdateShapeCastAndSupportingObjects();
    mFlags &= ~F_PUSHED;
    mPushVel = V_t{0, 0, 0};
    StopPushSfx();
    return 0;
  }
  const V_t c = Position();
  const PersonSim* user = mpUser.Get();
  const V_t u = user ? *user->GetPos() : c;
  const V_t dv{c.x - u.x, c.y - u.y, c.z - u.z};
  // Applies only to a push towards the box, so pulling away is not held back. With a push distance
  // of 1.5 the limit is 1.29. Without a user dv is zero, and the push passes unchanged.
  if (sqrtf(Dot(dv, dv)) < mPushDistance - kTooCloseSlack && Dot(dv, *push) > 0.0f) {
    mFlags |= F_TOO_CLOSE;
    const V_t x{mPushFrame.m[0][0], mPushFrame.m[0][1], mPushFrame.m[0][2]};
    // Keeps just the part along the frame's side axis: a push of (1, 0, 1) with side axis (1, 0,
    // 0) becomes (1, 0, 0).
    const float k = Dot(*push, x);
    mPushVel = V_t{x.x * k, x.y * k, x.z * k};
  } else {
    mPushVel = *push;
  }
  // F_PUSHED still tells of the previous call here, so the sound is asked for from the second
  // accepted push in a row; a single one stays silent.
  if (mFlags & F_PUSHED) mFlags |= F_START_SOUND;
  mFlags |= F_PUSHED;
  return 1;
}

void PushBoxFreeFormComponent::ReleaseBox() {
  // Without a body the box has not finished initialising and must stay in that state.
  mState = mpBody ? ST_RESTING : mState;
  mFlags &= ~F_GRABBED;
  // Comes before the release message, so its receivers see the container where the body ended up.
  WritePoseToContainer();
  if (mSettings.releaseMsg && mpOwner) mpOwner->SendMsg((int)mSettings.releaseMsg, 0);
  if (mpDynamic && mpBody) mpDynamic->SetDynamic(0);
  StopPushSfx();
}

void PushBoxFreeFormComponent::StopPushSfx() {
  if (mpPushSound) Keystone::Sound::SoundEmitter::Stop(&mpPushSound, 1);
  // UpdatePushing starts a sound only while this is null.
  mpPushSound = nullptr;
}

void PushBoxFreeFormComponent::SetPersonCollision(PersonSim* person) {
  // Affects the frame distance in the next UpdatePushing, not the velocity. ApplyPushForce clears
  // the flag on entry, so this has to come after it.
  if (mpUser.Is(person)) mFlags |= F_TOO_CLOSE;
}

const Mtx_t* PushBoxFreeFormComponent::GetInteractPos(const V_t* personPos) {
  // While someone uses the box the frame belongs to UpdatePushing and is returned as it stands.
  // The pointer is to a member, so what it shows changes with later updates.
  if (!mpUser.Get() && personPos) {
    const V_t c = Position();
    const V_t z = Toward(*personPos, c, nullptr);
    const float back = mSettings.halfSize + mSettings.margin;
    SetFrame(&mPushFrame, Side(z), z, V_t{c.x - z.x * back, c.y, c.z - z.z * back});
  }
  return &mPushFrame;
}

void PushBoxFreeFormComponent::ReleaseSupporting(bool tellThem) {
  for (int j = 0; j < mSupportingCount; j++) {
    ComponentContainer* c = mapSupporting[j];
    // The slot is emptied before any message or release, so the list never names a container whose
    // lock has been given up.
    mapSupporting[j] = nullptr;
    // The manager's final teardown may have deleted it already.
    if (!c || !ComponentContainerMgr::HostIsListed(c)) continue;
    if (tellThem && mSettings.leaveMsg) c->SendMsg((int)mSettings.leaveMsg, 0);
    c->Release();
  }
  mSupportingCount = 0;
}

// Sends no leave messages. As the list is empty afterwards, the next cast made while pushing
// treats everything under the box as newly arrived.
void PushBoxFreeFormComponent::UnlockAllHitObject() { ReleaseSupporting(false); }

void PushBoxFreeFormComponent::TurnOn() {
  UnlockAllHitObject();
  mFlags |= F_ON;
}

void PushBoxFreeFormComponent::TurnOff() {
  UnlockAllHitObject();
  mFlags &= ~F_ON;
}

void PushBoxFreeFormComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == mSettings.onMsg) {
    HostActed();
    TurnOn();
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    TurnOff();
  }
}

// The on word is the box's current state: the settings word alone would
// forget a switch by message.
void* PushBoxFreeFormComponent::PersistenceSave(void* p) {
  const V_t c = Position();
  p = Persist_PutU32(p, (mFlags & F_ON) ? 1 : 0);
  p = Persist_PutF32(Persist_PutF32(Persist_PutF32(p, c.x), c.y), c.z);
  return Persist_PutU32(p, 1);
}

void* PushBoxFreeFormComponent::PersistenceLoad(void* p) {
  u32 on = 0, poseValid = 0;
  V_t c{0, 0, 0};
  p = Persist_GetU32(p, &on);
  p = Persist_GetF32(Persist_GetF32(Persist_GetF32(p, &c.x), &c.y), &c.z);
  p = Persist_GetU32(p, &poseValid);
  // Checked only after all five words are read, so the caller's pointer moves past the block
  // either way.
  if (!mpOwner) return p;
  Mtx_t local = *mpOwner->GetMtx(), world = *mpOwner->GetCompMtx();
  // Only the position is saved, so both matrices keep their rotation.
  for (Mtx_t* m : {&local, &world}) m->m[3][0] = c.x, m->m[3][1] = c.y, m->m[3][2] = c.z, m->m[3][3] = 1.0f;
  mpOwner->SetMtx(&local);
  mpOwner->SetCompMtx(&world);
  // A load can come before UpdateInitializing has looked the component up.
  if (!mpDynamic)
    mpDynamic = static_cast<PhysicalDynamicComponent*>(mpOwner->GetComponentByType(PhysicalDynamicComponent::TYPE));
  if (mpDynamic) mpDynamic->HandlePersistanceFlags((int)poseValid, &world);
  UnlockAllHitObject();
  // Raised by the half size, as in Init.
  if (mpPhantom) mpPhantom->setPosition(hkVector4(c.x, c.y + mSettings.halfSize, c.z));
  mSettings.isActive = on;  // a later reset keeps the loaded state
  if (on) {
    TurnOn();
  } else {
    TurnOff();
  }
  return p;
}

// Restores the on state from the settings word, which PersistenceLoad overwrites with the loaded
// one.
void PushBoxFreeFormComponent::PersistenceReset() {
  if (mSettings.isActive) {
    TurnOn();
  } else {
    TurnOff();
  }
}

bool PushBoxFreeFormComponent::IsZephyrType(int type) {
  return type == ZEPHYR_TYPE || type == Component::ZEPHYR_TYPE || ZephyrObject::IsZephyrType(type);
}

VM::VMObject* PushBoxFreeFormComponent::GetZephyrClass() {
  return ScriptClass_Build(&gPushBoxClass, "pushboxfreeform", nullptr, 0);
}

void PushBoxFreeFormComponent::DestroyZephyrClass() { ScriptClass_Release(&gPushBoxClass); }
