// SeekerFume, SeekerFumeAction, SeekerFumeMgr and the "seekerfume" desc type:
// see seekerfume.h.

#include "gameplay/seekerfume.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "character/attackphantomcomponent.h"
#include "character/attackphantoms.h"
#include "character/personsim.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/datacaps.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "core/brixvect.h"
#include "core/crc32.h"
#include "core/dynarray.h"
#include "core/streamunittypes.h"
#include "gameplay/heatcomponent.h"
#include "gfx/rendermgr.h"
#include "player/cutsceneingamemgr.h"

namespace {

// Launches, steers and retires homing projectiles. The constructor builds the containers, trail
// phantoms and body and enters the fume in the manager, whose Update then drives it. Each update
// checks the limits and writes an acceleration that the action applies in the physics steps that
// follow. The heat listener's callbacks choose and drop mpTarget, which later updates steer
// toward. Endings run through mFlags: a stopped fume waits for its containers to die, then counts
// as dead, and the manager deletes it once it is unlocked.
constexpr unsigned FUME_BODY_FILTER = 17;   // the projectile layer
constexpr unsigned FUME_TRAIL_FILTER = 22;  // the phantom layer
constexpr float WORLD_GRAVITY_CANCEL = 9.81f;
constexpr int MAX_PHANTOMS = 10;

hkVector4 HkV(const V_t& v) { return hkVector4(v.x, v.y, v.z); }
V_t VOf(const hkVector4& v) { return V_t{v(0), v(1), v(2)}; }

HeatComponent* HeatComponentOf(TriggerComponent* t) {
  ComponentContainer* c = t ? t->GetParent() : nullptr;
  return c ? static_cast<HeatComponent*>(c->GetComponentByType(HeatComponent::TYPE)) : nullptr;
}

float HeatOf(TriggerComponent* t) {
  HeatComponent* heat = HeatComponentOf(t);
  float w = heat ? heat->mfHeat : 0.0f;
  // The floor keeps the divisions in HeatListenerCBEnter finite. A trigger without a heat
  // component gets it too, so its weighted distance is huge and nearly any real heat source beats
  // it.
  return w < 1e-10f ? 1e-10f : w;
}

// Every attack phantom of c and its descendants (at most 10 per container).
template <class Fn>
void ForTree(ComponentContainer* c, Fn fn) {
  if (!c) return;
  Component* found[MAX_PHANTOMS];
  int n = c->GetAllComponentsByType(AttackPhantomComponent::TYPE, found, MAX_PHANTOMS);
  for (int i = 0; i < n; ++i) fn(static_cast<AttackPhantomComponent*>(found[i]));
  // Walks depth first, parents before children. Each level has its own found array on the stack,
  // so the limit of 10 applies per container and not to the whole tree.
  for (ComponentContainer* k = c->GetChild(); k; k = k->GetSibling()) ForTree(k, fn);
}

}  // namespace

// ---- The desc type ----

void SeekerFumeDesc_Defaults(SeekerFumeDesc* d) {
  *d = SeekerFumeDesc{};
  // Fields not set here stay zero from the assignment above. The values repeat the defaults in
  // SeekerFumeDesc_Register, so a change to one belongs in both.
  d->lockRadius = 20.0f;
  d->speed = 5.0f;
  d->lockOnRange = 10.0f;
  d->lifetime = 4.0f;
  d->rayRadius = 0.2f;
  d->isExplodeOnContact = 1;
  d->isFadeOnLimit = 1;
  d->damage = 1.0f;
  // The field holds a cosine, about 0.866 for 30 degrees, while the table in
  // SeekerFumeDesc_Register gives the same default as the plain angle 30.
  d->lockAngleCos = std::cos(30.0f * 3.14159265f / 180.0f);
  d->traceAccuracy = 2.0f;
  d->targetFaction = FUME_TRIGGER_NEUTRAL;
}

bool SeekerFumeDesc_Register() {
  constexpr int kFieldCount = 25;
  static DescriptorEntry f[kFieldCount];
  int n = 0;
  // The helpers write through f[n++] without a bound check, so kFieldCount has to be raised before
  // a field is added. The array is static and so outlives this call.
  auto real = [&](const char* tag, u32 off, f32 def) { f[n++] = DescEntry_Float(DESC_FLOAT, tag, off, def); };
  auto flag = [&](const char* tag, u32 off, s32 def) { f[n++] = DescEntry_Int(DESC_BOOL, tag, off, def); };
  auto hash = [&](const char* tag, u32 off) { f[n++] = DescEntry_Int(DESC_CRC, tag, off, 0); };
  f[n++] = DescEntry_Group("rangedattack", 0);
  hash("rayid", offsetof(SeekerFumeDesc, rayId));
  hash("trailparticles", offsetof(SeekerFumeDesc, trailParticles));
  f[n++] = DescEntry_Vector("wobble", offsetof(SeekerFumeDesc, wobble), 0, 0, 0);
  real("wobbletime", offsetof(SeekerFumeDesc, wobbleTime), 0);
  real("wobblestopdistance", offsetof(SeekerFumeDesc, wobbleStopDistance), 0);
  real("lockwaittime", offsetof(SeekerFumeDesc, lockWaitTime), 0);
  real("lockradious", offsetof(SeekerFumeDesc, lockRadius), 20.0f);
  real("speed", offsetof(SeekerFumeDesc, speed), 5.0f);
  real("gravity", offsetof(SeekerFumeDesc, gravity), 0);
  real("lockonrange", offsetof(SeekerFumeDesc, lockOnRange), 10.0f);
  real("lifetime", offsetof(SeekerFumeDesc, lifetime), 4.0f);
  real("rayradius", offsetof(SeekerFumeDesc, rayRadius), 0.2f);
  f[n++] = DescEntry_Int(DESC_INT, "trailballlength", offsetof(SeekerFumeDesc, trailBallLength), 0);
  flag("isreturning", offsetof(SeekerFumeDesc, isReturning), 0);
  flag("isnolockon", offsetof(SeekerFumeDesc, isNoLockOn), 0);
  flag("isspinattackable", offsetof(SeekerFumeDesc, isSpinAttackable), 0);
  flag("isexplodeoncontact", offsetof(SeekerFumeDesc, isExplodeOnContact), 1);
  flag("isfadeonlimit", offsetof(SeekerFumeDesc, isFadeOnLimit), 1);
  hash("expparticle", offsetof(SeekerFumeDesc, expParticle));
  real("damagetime", offsetof(SeekerFumeDesc, damageTime), 0);
  real("damage", offsetof(SeekerFumeDesc, damage), 1.0f);
  f[n++] = DescEntry_Float(DESC_COSANGLE, "lockangle", offsetof(SeekerFumeDesc, lockAngleCos), 30.0f);
  real("traceaccuracy", offsetof(SeekerFumeDesc, traceAccuracy), 2.0f);
  f[n++] = DescEntry_Int(DESC_INT, "targetfaction", offsetof(SeekerFumeDesc, targetFaction), (s32)FUME_TRIGGER_NEUTRAL);
  // The count is tested first, so a table with fewer records than kFieldCount is not registered.
  return n == kFieldCount && DescMgr::RegisterType(SEEKERFUME_DESC_TYPE, "seekerfume", nullptr, nullptr,
                                                   (int)sizeof(SeekerFumeDesc), f, n, nullptr);
}

// ---- The steering action ----

void SeekerFumeAction::applyAction(const hkStepInfo& stepInfo) {
  auto* body = static_cast<hkpRigidBody*>(getEntity());
  if (!body) return;
  hkVector4 force = HkV(mAccel);
  // Scaling by mass makes mAccel a true acceleration, so steering does not depend on how heavy the
  // body is.
  force.mul4(body->getMass());
  body->applyForce(stepInfo.m_deltaTime, force);
  hkVector4 v = body->getLinearVelocity();
  float speed = std::sqrt(v(0) * v(0) + v(1) * v(1) + v(2) * v(2));
  // Scales the whole vector so that the direction survives the clamp. With a maximum of 5, a
  // velocity of (6, 0, 8) has length 10 and becomes (3, 0, 4).
  if (speed > mfMaxSpeed && speed > 0.0f) {
    v.mul4(mfMaxSpeed / speed);
    body->setLinearVelocity(v);
  }
}

// ---- The fume ----

SeekerFume::SeekerFume(const Mtx_t* mtx, const V_t* dir, const SeekerFumeDesc* desc, void* owner,
                       float damageMultiplier, int ownerIsPerson)
    : mfDmgMultiplier(damageMultiplier), mMtx(*mtx), mpDesc(desc) {
  // The matrix is copied but the desc is kept by pointer, so it must stay valid until ClearDesc is
  // called or the fume is deleted.
  SetOwner(owner, ownerIsPerson);
  mLaunch = V_t{mtx->m[3][0], mtx->m[3][1], mtx->m[3][2]};
  mTargetFilter = desc->targetFaction;
  mfLockCos = desc->lockAngleCos;
  int r = std::rand() % 101;
  // r - 50 runs from -50 to 50, so the phase starts anywhere within half a wobble period either
  // side of zero and fumes fired together do not sway in step. With a wobbleTime of 2 and r = 75
  // it is 0.5.
  mfWobblePhase = 0.5f * desc->wobbleTime * 0.02f * (float)(r - 50);

  mpTouched = DynArray_New(sizeof(Touch));
  if (mpTouched) DynArray_Grow(mpTouched, 8);
  // A trail longer than its cap would take the physics heap: no trail (the
  // emitter reports it once).
  mnTrailSlots = desc->trailBallLength > 0 && desc->trailBallLength <= FUME_MAX_TRAIL_BALLS ? desc->trailBallLength : 0;
  if (mnTrailSlots) {
    mpTrailSlots = new (std::nothrow) TrailSlot[mnTrailSlots];
    if (!mpTrailSlots) mnTrailSlots = 0;
    float h = desc->rayRadius;
    for (int i = 0; i < mnTrailSlots; ++i) {
      hkAabb box(hkVector4(mLaunch.x - h, mLaunch.y - h, mLaunch.z - h),
                 hkVector4(mLaunch.x + h, mLaunch.y + h, mLaunch.z + h));
      // The phantoms are made once and stay out of the world until Update places them. The
      // reference from new belongs to the slot and is given back in the destructor.
      mpTrailSlots[i] = TrailSlot{new hkpAabbPhantom(box, FUME_TRAIL_FILTER), 0, 0.0f};
    }
  }

  if (desc->rayId) {
    if (RomInstanceStr* entry = RomInstanceStr::Create(desc->rayId, 0, 0)) {
      mpBodyContainer = ComponentContainerMgr::CreateContainer(&mMtx, entry, 1, 0, nullptr);
      entry->Delete(0);
    }
    if (mpBodyContainer) {
      // Owner and multiplier go in before the start message, so the attack phantoms already carry
      // them when the container starts.
      SetPhantomOwner(mpBodyContainer, owner, ownerIsPerson);
      SetPhantomDmgMultiplier(mpBodyContainer, damageMultiplier);
      mpBodyContainer->SendMsg(MSG_START, 1);
      auto* ap =
          static_cast<AttackPhantomComponent*>(mpBodyContainer->GetComponentByType(AttackPhantomComponent::TYPE));
      if (ap && ap->GetPhantom()) HavokPhysics::SetObjectProperty(ap->GetPhantom(), SEEKERFUME_PROPERTY, this);
    }
  }
  SeekerFumeMgr::Add(this);
  Release(dir);
}

SeekerFume::~SeekerFume() {
  if (mpTrail) mpTrail->Release();
  if (mpBodyContainer) mpBodyContainer->Release();
  DestroyListener();
  // Dropping the target lowers the count that HeatListenerCBEnter raised on the targeted person,
  // which would otherwise stay too high after the fume is gone.
  if (mpTarget) DropTarget();
  hkpWorld* world = HavokPhysics::GetWorld();
  if (mpAction) {
    if (world && mpAction->getWorld()) world->removeAction(mpAction);
    // Gives back the reference held since new; the world has its own, which removeAction ends. The
    // body and the trail phantoms below follow the same pattern.
    mpAction->removeReference();
  }
  if (mpBody) {
    if (world && mpBody->getWorld()) world->removeEntity(mpBody);
    mpBody->removeReference();
  }
  for (int i = 0; i < mnTrailSlots; ++i) {
    if (mpTrailSlots[i].inWorld && world) world->removePhantom(mpTrailSlots[i].phantom);
    mpTrailSlots[i].phantom->removeReference();
  }
  delete[] mpTrailSlots;
  if (mpTouched) DynArray_Delete(mpTouched);
}

void SeekerFume::Release(const V_t* dir) {
  hkpWorld* world = HavokPhysics::GetWorld();
  const SeekerFumeDesc* d = mpDesc;
  // Without a physics world there is no body, and Update then skips steering and leaves the fume
  // at its launch point.
  if (world) {
    hkpShape* shape = new hkpSphereShape(d->rayRadius);
    mpBody = HavokPhysics::CreateRigidBody(shape, &mLaunch, nullptr, FUME_BODY_FILTER, hkpMotion::MOTION_DYNAMIC, 0.01f,
                                           1.0f, 0.0f, 0.002f, 0.05f, nullptr, nullptr);
    shape->removeReference();
  }
  if (mpBody) {
    // The property is set before the body enters the world, so a contact can be traced back to its
    // fume from the first step on.
    HavokPhysics::SetObjectProperty(mpBody, SEEKERFUME_PROPERTY, this);
    world->addEntity(mpBody, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    mpAction = new SeekerFumeAction(mpBody, d->speed);
    world->addAction(mpAction);
  }
  if (d->trailParticles) {
    mpTrail = ComponentContainerMgr::CreateContainer(&mMtx, (int)d->trailParticles, 1, 0, 0, nullptr);
    if (mpTrail) mpTrail->SendMsg(MSG_START, 0);
  }
  V_MulK(&mVel, dir, d->speed);
  if (mpBody) {
    hkVector4 impulse = HkV(mVel);
    // An impulse of mass times velocity brings a resting body to exactly that velocity, here speed
    // along dir. A dir that is not unit length would scale the launch speed.
    impulse.mul4(mpBody->getMass());
    mpBody->applyLinearImpulse(impulse);
  }
  mTargetFilter = d->targetFaction;
}

void SeekerFume::CalcMtx() {
  if (mpBody) {
    V_t pos = VOf(mpBody->getPosition());
    mMtx.m[3][0] = pos.x, mMtx.m[3][1] = pos.y, mMtx.m[3][2] = pos.z;
    mVel = VOf(mpBody->getLinearVelocity());
  }
  V_t z = mVel;
  V_Norm(&z);
  // Both forms are perpendicular to z. The first shrinks to nothing when z points straight up, so
  // a small z.x selects the second: z = (0, 1, 0) gives x = (0, 0, -1), while z = (0.6, 0, 0.8)
  // gives (0.8, 0, -0.6).
  V_t x = std::fabs(z.x) > 0.01f ? V_t{z.z, 0, -z.x} : V_t{0, z.z, -z.y};
  V_Norm(&x);
  V_t y;
  V_Cross(&y, &z, &x);
  V_Norm(&y);
  const V_t* rows[3] = {&x, &y, &z};
  for (int i = 0; i < 3; ++i) {
    mMtx.m[i][0] = rows[i]->x, mMtx.m[i][1] = rows[i]->y, mMtx.m[i][2] = rows[i]->z, mMtx.m[i][3] = 0;
  }
  mMtx.m[3][3] = 1.0f;
}

void SeekerFume::TrailOut() {
  hkpWorld* world = HavokPhysics::GetWorld();
  for (int i = 0; i < mnTrailSlots; ++i) {
    if (mpTrailSlots[i].inWorld && world) world->removePhantom(mpTrailSlots[i].phantom);
    // Only the world membership ends here; the phantom itself stays in its slot for the destructor
    // to release.
    mpTrailSlots[i].inWorld = 0;
  }
  mnNextTrailSlot = 0;
}

// "stop" to the body container (and the trail unless bodyOnly), stopped,
// trail phantoms out.
void SeekerFume::StopContainers(int bodyOnly) {
  if (!bodyOnly && mpTrail) mpTrail->SendMsg(MSG_FUME_STOP, 0);
  if (mpBodyContainer) mpBodyContainer->SendMsg(MSG_FUME_STOP, 1);
  // From here on Update no longer steers the fume or moves its body container, and only waits for
  // the containers to die.
  mFlags |= F_STOPPED;
  TrailOut();
}

void SeekerFume::Kill() {
  StopContainers(0);
  // Marks the fume dead at once instead of waiting for its containers, so the manager's next pass
  // deletes it unless it is locked.
  mFlags |= F_DEAD;
}

void SeekerFume::Explode() {
  // Takes effect once per fume. It does nothing when the desc has been cleared or does not allow
  // explosions, so callers need not check first.
  if ((mFlags & F_EXPLODED) || !mpDesc || !mpDesc->isExplodeOnContact) return;
  mFlags |= F_EXPLODED;
  StopContainers(0);
  if (mpDesc->expParticle) {
    if (ComponentContainer* c =
            ComponentContainerMgr::CreateContainer(&mMtx, (int)mpDesc->expParticle, 0, 0, 0, nullptr)) {
      c->SendMsg(MSG_START, 0);
      c->Release();  // the world keeps it until it is dead
    }
  }
}

void SeekerFume::ReverseDirection() {
  V_t pos{mMtx.m[3][0], mMtx.m[3][1], mMtx.m[3][2]};
  float speed = V_Length(&mVel);
  V_t d;
  V_SubV(&d, &mLaunch, &pos);
  // Keeps the speed and changes only the heading, back toward the launch point. Launched from the
  // origin and now at (3, 0, 4) with speed 5, the fume leaves at (-3, 0, -4).
  V_SetLength(&mVel, &d, speed);
  if (mpBody) mpBody->setLinearVelocity(HkV(mVel));
  mFlags |= F_REFLECTED;
}

void SeekerFume::DropTarget() {
  if (mpTarget) {
    // Balances the +1 given when the fume locked on. The owner is null for a trigger that belongs
    // to no person.
    if (auto* person = static_cast<PersonSim*>(mpTarget->GetOwner())) person->AddSeekerFumes(-1);
    mpTarget = nullptr;
  }
  // Set even when there was no target; the next unstopped Update with a listener takes it out and
  // adds it again to search afresh.
  mbResearch = 1;
}

void SeekerFume::ReleaseTarget() { DropTarget(); }

void SeekerFume::DestroyListener() {
  if (!mpListener) return;
  mpListener->Destroy();
  mpListener = nullptr;
}

float SeekerFume::MeasureTarget() const {
  // With no target the last measured value is returned, so ListenerFollow leaves mfTargetDistSq
  // unchanged.
  if (!mpTarget) return mfTargetDistSq;
  V_t d;
  V_SubV(&d, mpTarget->GetPos(), reinterpret_cast<const V_t*>(mMtx.m[3]));
  return V_LengthSq(&d);
}

void SeekerFume::ListenerFilter() {
  // Needs a listener, as ListenerFollow does; Update tests mpListener before calling either. The
  // heat bit is always sought along with the faction bits.
  mpListener->SetCollisionFilter(mTargetFilter | FUME_TRIGGER_HEAT, 0);
  mpListener->CommitCollisionFilter();
}

void SeekerFume::ListenerFollow() {
  mpListener->mRadius = mpDesc ? mpDesc->lockRadius : mpListener->mRadius;
  mpListener->UpdPos(reinterpret_cast<const V_t*>(mMtx.m[3]));
  mfTargetDistSq = MeasureTarget();
}

void SeekerFume::SetOwner(void* owner, int isPerson) { mOwner.Set(owner, isPerson != 0); }

V_t SeekerFume::OwnerPos() const {
  if (PersonSim* p = mOwner.Person()) return *p->GetPos();
  if (ComponentContainer* c = mOwner.Container()) return *c->GetCompPos();
  return mLaunch;
}

const Mtx_t* SeekerFume::OwnerMtx() const {
  if (PersonSim* p = mOwner.Person()) return p->GetMtx();
  if (ComponentContainer* c = mOwner.Container()) return c->GetCompMtx();
  return nullptr;
}

int SeekerFume::HitPerson(PersonSim* p, int) {
  if (mFlags & F_EXPLODED) return 0;
  // A reflected fume passes through players until Update clears F_REFLECTED.
  if ((mFlags & F_REFLECTED) && p->mnPlayer > 0) return 1;
  if (p && mOwner.Person() == p) return 1;
  float damage = mpDesc ? mpDesc->damage : 0.0f;
  for (int i = 0, n = mpTouched ? DynArray_NumElements(mpTouched) : 0; i < n; ++i) {
    auto* t = static_cast<Touch*>(DynArray_Element(mpTouched, i));
    // Someone still on the list takes no further damage from this fume until Update lets the entry
    // expire.
    if (!t->person.Is(p)) continue;
    if (!t->touched) {
      t->touched = 1;
      p->HitByFumes(damage);
    }
    return 0;
  }
  // The timer spaces out repeated hits: with a damageTime of 0.5 the same person can be hurt again
  // after half a second, and with 0 as soon as the next Update has removed the entry.
  Touch t{PersonRef(p), 0, 1, mpDesc ? mpDesc->damageTime : 0.0f};
  if (mpTouched) DynArray_Add(mpTouched, &t);
  p->HitByFumes(damage);
  return 0;
}

void SeekerFume::SetPhantomOwner(ComponentContainer* c, void* owner, int isPerson) {
  ForTree(c, [&](AttackPhantomComponent* a) { a->SetOwner(owner, isPerson); });
}

void SeekerFume::SetPhantomDmgMultiplier(ComponentContainer* c, float multiplier) {
  ForTree(c, [&](AttackPhantomComponent* a) { a->SetDmgMultiplier(multiplier); });
}

void SeekerFume::HeatListenerCBEnter(TriggerComponent* t, void* user) {
  auto* f = static_cast<SeekerFume*>(user);
  // Entering again as the current target changes nothing; otherwise the person's fume count would
  // be touched for no reason.
  if (!f || !t || t == f->mpTarget) return;
  V_t facing{0, 0, 1};
  if (const Mtx_t* m = f->OwnerMtx()) {
    // The cone opens along the owner's forward axis laid flat, not along the fume's flight.
    // Without a live owner it opens along world +z.
    facing = V_t{m->m[2][0], 0.0f, m->m[2][2]};
  }
  V_t d;
  V_SubV(&d, t->GetPos(), reinterpret_cast<const V_t*>(f->mMtx.m[3]));
  float len = V_Length(&facing) * V_Length(&d);
  // A zero length, from a trigger exactly at the fume or an owner facing straight up, is refused
  // before the division. With a 30 degree cone and facing (0, 0, 1), an offset of (1, 0, 2) gives
  // 0.894 and passes, while (1, 0, 1) gives 0.707 and fails.
  if (len <= 0.0f || V_Dot(&facing, &d) / len < f->mfLockCos) return;
  float distSq = V_LengthSq(&d);
  // Squared distance is divided by heat, so a hotter source may win from further away. A current
  // target at 9 with heat 1 scores 9 and loses to a newcomer at 16 with heat 2, which scores 8. On
  // a tie the newcomer wins.
  if (f->mpTarget && distSq / HeatOf(t) > f->mfTargetDistSq / HeatOf(f->mpTarget)) return;
  // Must come before mpTarget is overwritten, so that the old person's count is lowered.
  f->DropTarget();
  f->mfTargetDistSq = distSq;
  f->mpTarget = t;
  OSReport("SeekerFume: locks on to the heat of %08x (heat %g)\n", t->GetParent() ? (u32)t->GetParent()->GetName() : 0u,
           HeatOf(t));
  if (HeatComponent* heat = HeatComponentOf(t)) heat->HostActed();  // its heat drew a fume
  if (auto* person = static_cast<PersonSim*>(t->GetOwner())) person->AddSeekerFumes(1);
}

void SeekerFume::HeatListenerCBExit(TriggerComponent* t, void* user) {
  auto* f = static_cast<SeekerFume*>(user);
  if (f && t && t == f->mpTarget) f->DropTarget();
}

void SeekerFume::Update(float dt) {
  const SeekerFumeDesc* d = mpDesc;
  mfAge += dt;

  // Runs backwards because removal moves the last entry into the gap, and that entry has already
  // been examined. The timers run even after the desc is cleared.
  for (int i = mpTouched ? DynArray_NumElements(mpTouched) - 1 : -1; i >= 0; --i) {
    auto* t = static_cast<Touch*>(DynArray_Element(mpTouched, i));
    t->timer -= dt;
    if (t->timer <= 0.0f) DynArray_Remove(mpTouched, i);
  }
  if (!d) return;  // the emitter took its desc back: nothing left to steer by

  // The time the fume takes to fly its own diameter plus 0.5. A radius of 0.2 at speed 5 gives
  // (0.4 + 0.5) / 5 = 0.18 seconds between trail phantoms.
  const float trailStep = (2.0f * d->rayRadius + 0.5f) / d->speed;
  hkpWorld* world = HavokPhysics::GetWorld();
  for (int i = 0; i < mnTrailSlots; ++i) {
    TrailSlot& s = mpTrailSlots[i];
    if (!s.inWorld) continue;
    s.age += dt;
    // A phantom lives for as many steps as there are slots: 5 slots at 0.18 seconds give 0.9
    // seconds.
    if (s.age > (float)mnTrailSlots * trailStep) {
      if (world) world->removePhantom(s.phantom);
      s.inWorld = 0;
      // If the next slot is still in use, the one just freed is taken next, so a live phantom is
      // not moved early.
      if (mpTrailSlots[mnNextTrailSlot].inWorld) mnNextTrailSlot = i;
    }
  }

  V_t pos{mMtx.m[3][0], mMtx.m[3][1], mMtx.m[3][2]};
  V_t fromLaunch;
  V_SubV(&fromLaunch, &pos, &mLaunch);
  // Uses the position from the previous update, since CalcMtx runs further down. Past the limit,
  // returning comes before fading, and fading before a plain stop.
  if (V_LengthSq(&fromLaunch) > d->lockOnRange * d->lockOnRange || mfAge > d->lifetime) {
    if (d->isReturning) {
      // Repeated on each update past the limit, so a target locked in the meantime is dropped
      // again before steering and the fume keeps heading home.
      DropTarget();
    } else if (d->isFadeOnLimit) {
      // The limit stays exceeded on later updates, so the flag makes sure the stop and fade
      // messages go out once.
      if (!(mFlags & F_FADING)) {
        mFlags |= F_FADING;
        StopContainers(1);
        if (mpBodyContainer) mpBodyContainer->SendMsg(MSG_FUME_FADE, 1);
      }
    } else if (d->lifetime != 0.0f) {
      StopContainers(0);
    } else {
      Explode();
    }
  }

  if (mFlags & F_STOPPED) {
    // A missing container counts as finished. Waiting for both lets their effects play out before
    // the manager deletes the fume.
    if ((!mpTrail || mpTrail->IsDead()) && (!mpBodyContainer || mpBodyContainer->IsDead())) mFlags |= F_DEAD;
  } else {
    if (mpBody) {
      // Havok does not run actions on a sleeping body, so it is kept awake for the steering to
      // work.
      mpBody->activate();
      mfWobblePhase += dt;
      // The phase climbs from minus half to plus half a period and then jumps back, which makes w
      // below a sawtooth between -1 and 1.
      if (mfWobblePhase > 0.5f * d->wobbleTime) mfWobblePhase = -0.5f * d->wobbleTime;
      // Refreshes the position and mVel from the body first, because all the steering below is
      // worked out from them.
      CalcMtx();
      pos = V_t{mMtx.m[3][0], mMtx.m[3][1], mMtx.m[3][2]};
      V_t a{0, 0, 0};
      if (mpTarget) {
        V_t to;
        V_SubV(&to, mpTarget->GetPos(), &pos);
        // 0.16 is 0.4 squared: within that distance, a source with heat above 1 stops the fume.
        if (V_LengthSq(&to) < 0.16f) {
          HeatComponent* heat = HeatComponentOf(mpTarget);
          if (heat && heat->mfHeat > 1.0f) StopContainers(0);
        }
        // The wanted velocity minus the current one, times traceAccuracy, so a larger value turns
        // harder. At speed 5 with accuracy 2, flying (0, 0, 5) toward a target along +x gives (10,
        // 0, -10).
        V_SetLength(&a, &to, d->speed);
        V_SubV(&a, &a, &mVel);
        V_Scale(&a, d->traceAccuracy);
      } else if (d->isReturning) {
        V_t home;
        V_SubV(&home, &mLaunch, &pos);
        // The same steering toward the launch point, but without the traceAccuracy factor.
        V_SetLength(&a, &home, d->speed);
        V_SubV(&a, &a, &mVel);
      }
      // Offsets a downward world gravity of 9.81, so with a desc gravity of 0 the fume flies
      // level; a negative value makes it sink.
      a.y += WORLD_GRAVITY_CANCEL + d->gravity;
      // A zero wobbleTime is excluded because w divides by it. With a target, the sway ends inside
      // wobbleStopDistance, judged by the distance that ListenerFollow last stored.
      if (d->wobbleTime != 0.0f && (!mpTarget || mfTargetDistSq > d->wobbleStopDistance * d->wobbleStopDistance)) {
        float w = 2.0f * mfWobblePhase / d->wobbleTime;
        V_t n = mVel;
        V_Norm(&n);
        // Besides the sway, n adds a forward push of 1 along the flight; the action's clamp still
        // limits the speed.
        a.x += n.x + w * d->wobble.x;
        a.y += n.y + w * d->wobble.y;
        a.z += n.z + w * d->wobble.z;
      }
      if (mpAction) mpAction->mAccel = a;
    }

    if (CutSceneInGameMgr::IsWeaponsDisabled()) {
      if (mpTrail) mpTrail->SendMsg(MSG_FUME_STOP, 0);
      if (mpBodyContainer) mpBodyContainer->SendMsg(MSG_FUME_STOP, 1);
      // Skips the wait for the containers, so the fume is removed in the manager's same update
      // unless it is locked.
      mFlags |= F_DEAD;
    }

    if (!d->isNoLockOn && !mpListener && mfAge >= d->lockWaitTime) {
      mpListener =
          TriggerListener::Create(&pos, 0.0f, HeatListenerCBEnter, HeatListenerCBExit, this, nullptr, nullptr, 0);
      if (mpListener) {
        ListenerFilter();
        ListenerFollow();
        mpListener->Add();
      }
    }
    // Players can be hit again once this has run. A fume that never locks on has no listener and
    // so stays reflected.
    if ((mFlags & F_REFLECTED) && mpListener) {
      ListenerFilter();
      ListenerFollow();
      mbResearch = 1;
      mFlags &= ~F_REFLECTED;
    }
    if (mbResearch && mpListener) {
      mpListener->Remove();
      mpListener->Add();
      mbResearch = 0;
    }
    if (d->trailBallLength && mnTrailSlots && mfAge > mfNextTrailTime) {
      TrailSlot& s = mpTrailSlots[mnNextTrailSlot];
      float h = d->rayRadius;
      s.phantom->setAabb(
          hkAabb(hkVector4(pos.x - h, pos.y - h, pos.z - h), hkVector4(pos.x + h, pos.y + h, pos.z + h)));
      // A reused slot may still be in the world; then moving its box is enough, and adding it
      // twice is avoided.
      if (!s.inWorld && world) world->addPhantom(s.phantom);
      s.inWorld = 1;
      s.age = 0.0f;
      mnNextTrailSlot = (mnNextTrailSlot + 1) % mnTrailSlots;
      // Advances from the planned time and not from mfAge, so a late frame does not shift the
      // rhythm. At most one phantom is placed per update.
      mfNextTrailTime += trailStep;
    }
  }

  if (mpTrail) {
    // The trail is updated even after a stop, while the body container and the listener below stay
    // where they were.
    mpTrail->SetMtx(&mMtx);
  }
  if (!(mFlags & F_STOPPED)) {
    if (mpListener) ListenerFollow();
    if (mpBodyContainer) {
      mpBodyContainer->SetMtx(&mMtx);
      mpBodyContainer->SetCompMtx(&mMtx);
    }
  }

  if (mpTarget && mpListener) {
    V_t owner = OwnerPos();
    V_t toTarget, toFume;
    V_SubV(&toTarget, mpTarget->GetPos(), &owner);
    V_SubV(&toFume, reinterpret_cast<const V_t*>(mMtx.m[3]), &owner);
    // Compares squared distances from the owner: a target 3 away and a fume 4 away give 9 < 16, so
    // the fume has flown further out than its target. DestroyListener leaves mpTarget alone, so
    // steering toward it can go on.
    if (V_LengthSq(&toTarget) < V_LengthSq(&toFume)) DestroyListener();
  }
}

// ---- The manager ----

SeekerFumeMgr* SeekerFumeMgr::mpMgr = nullptr;

void SeekerFumeMgr::Create() {
  if (mpMgr) return;
  mpMgr = new (std::nothrow) SeekerFumeMgr;
  if (!mpMgr) return;
  // If this allocation fails the manager still exists, and NumFumes reports 0 so that the loops do
  // nothing.
  mpMgr->mpFumes = DynArray_New(sizeof(SeekerFume*));
  if (mpMgr->mpFumes) DynArray_Grow(mpMgr->mpFumes, 32);
}

void SeekerFumeMgr::Destroy() {
  if (!mpMgr) return;
  // The fumes have to go while the array still exists, since Flush reads them from it.
  Flush();
  if (mpMgr->mpFumes) DynArray_Delete(mpMgr->mpFumes);
  delete mpMgr;
  mpMgr = nullptr;
}

int SeekerFumeMgr::NumFumes() { return mpMgr && mpMgr->mpFumes ? DynArray_NumElements(mpMgr->mpFumes) : 0; }

// Unchecked: the manager must exist and i must be below NumFumes().
SeekerFume* SeekerFumeMgr::GetFume(int i) { return *static_cast<SeekerFume**>(DynArray_Element(mpMgr->mpFumes, i)); }

void SeekerFumeMgr::Flush() {
  // Going from the end means no removal moves a fume that is still to be visited.
  for (int i = NumFumes() - 1; i >= 0; --i) {
    SeekerFume* f = GetFume(i);
    DynArray_Remove(mpMgr->mpFumes, i);
    delete f;
  }
}

void SeekerFumeMgr::Add(SeekerFume* fume) {
  // Create must have run before a fume is built, because a fume that is not recorded here gets no
  // updates.
  if (mpMgr && mpMgr->mpFumes) DynArray_Add(mpMgr->mpFumes, &fume);
}

void SeekerFumeMgr::Update(float dt) {
  // The count is read again on each turn, so a fume added during the loop is updated in the same
  // pass. Deletion waits for the second loop, so no fume disappears while others update.
  for (int i = 0; i < NumFumes(); ++i) {
    SeekerFume* f = GetFume(i);
    if (!f->IsDead() || f->mnLock > 0) f->Update(dt);
  }
  for (int i = 0; i < NumFumes();) {
    SeekerFume* f = GetFume(i);
    if (!f->IsDead() || f->mnLock > 0) {
      ++i;
      continue;
    }
    DynArray_Remove(mpMgr->mpFumes, i);  // the last moves in; slot i is examined again
    delete f;
  }
}

void SeekerFumeMgr::Render() {
  if (!mpMgr) return;
  RenderObj_AddCB(
      9, 0,
      [](void*) {
        // Looks the fumes up when the callback runs and not when it is queued, so it holds no
        // pointer to a fume deleted in between.
        for (int i = 0; i < NumFumes(); ++i) GetFume(i)->Render();
      },
      nullptr, nullptr);
}
