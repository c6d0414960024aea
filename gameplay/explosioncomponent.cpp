// ExplosionComponent, its factory and DynamicPusherCollector (see
// explosioncomponent.h).

#include "gameplay/explosioncomponent.h"

#include <cmath>
#include <cstring>

#include "components/componentclass.h"
#include "components/havokphysics.h"
#include "components/physicalcomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "components/triggercomponent.h"
#include "gameplay/gameplayutil.h"
#include "gameplay/healthcomponent.h"
#include "gfx/decalmgr.h"
#include "host/os.h"

// Runs an explosion as a short timed state. TurnOn sets the flag, the trigger and the timer, then
// does one push and one decal ray at once, and Update counts down to TurnOff. The push asks a
// temporary sphere phantom for its contacts; the collector finds the rigid body of each and hands
// it to PushBody, which tells the health component and applies the impulse. Push strength comes
// from CalcExplosionDamage, which answers 0 while mOn is clear, so the flag has to be set before
// the push.
const ComponentStructDescEntry ExplosionComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},    {0xACDFFEF5, CSD_INT, 4, 0, nullptr, 0},
    {0x8541406C, CSD_INT, 8, 0, nullptr, 0},    {0x7406D208, CSD_FLOAT, 16, 0, nullptr, 0},
    {0x11C8546C, CSD_FLOAT, 12, 0, nullptr, 0}, {0x9884E60E, CSD_INT, 20, 0, nullptr, 0}};

namespace {
ComponentFactoryOf<ExplosionComponent> gExplosionCompFact;

// Length of the decal ray, straight down from the centre.
constexpr float kDecalDrop = 2.0f;
constexpr float kDecalSize = 1.5f;
// Sideways and upward impulse at full strength; both shrink with the damage ratio.
constexpr float kPushOut = 5.0f;
constexpr float kPushUp = 2.0f;

// The fourth row of the matrix holds the position.
V_t Translation(const Mtx_t* m) { return V_t{m->m[3][0], m->m[3][1], m->m[3][2]}; }
}  // namespace

void ExplosionComponentFactoryForceLink() {}

void ExplosionComponent::Init() {
  mpTrigger = mpOwner ? static_cast<TriggerComponent*>(mpOwner->GetComponentByType(TriggerComponent::TYPE)) : nullptr;
  Gameplay_AddTriggerType(mpOwner, "explosion", false);
  // Sets the flag only, with no push and no decal; those come from TurnOn, by message or reset.
  mOn = mSettings.isActive ? 1 : 0;
}

void ExplosionComponent::Update(float dt) {
  Component::Update(dt);
  if (!mOn) return;
  // From 0.2 with a dt of 0.06 the timer runs 0.14, 0.08, 0.02, -0.04, so the fourth update
  // switches off.
  mTimer -= dt;
  if (mTimer <= 0.0f) TurnOff();
}

void ExplosionComponent::Message(int msg) {
  // Zero is refused first, or an explosion whose message is left at 0 would answer it.
  if (msg == 0 || (u32)msg != mSettings.explodeMsg) return;
  HostActed();
  TurnOn();
}

void ExplosionComponent::PersistenceReset() {
  if (mSettings.isActive) {
    TurnOn();
  } else {
    TurnOff();
  }
}

void ExplosionComponent::TurnOff() {
  mOn = 0;
  if (mpTrigger) mpTrigger->TurnOff();
}

// A second call while still on restarts the timer and pushes again.
void ExplosionComponent::TurnOn() {
  mOn = 1;
  if (mpTrigger) mpTrigger->TurnOn();
  mTimer = TRIGGER_TIME;
  OSReport("ExplosionComponent: %08x exploded (radius %g)\n", (u32)(mpOwner ? mpOwner->GetName() : 0),
           GetTriggerRadius());
  Push();
  Decal();
}

float ExplosionComponent::GetTriggerRadius() const { return mpTrigger ? mpTrigger->GetRadius() : 0.0f; }

float ExplosionComponent::CalcExplosionDamage(float d2) const {
  if (!mOn) return 0.0f;
  const float r = GetTriggerRadius();
  const float r2 = r * r;
  const float i2 = mSettings.innerRadius * mSettings.innerRadius;
  // Equal radii would divide by zero below.
  if (r2 == i2) return mSettings.damage;
  // With damage 100, inner radius 2 and trigger radius 6, a distance of 4 gives 1 - (16 - 4) / (36
  // - 4) = 0.625, so 62.5. Inside the inner radius t exceeds 1, beyond the trigger it falls below
  // 0; the clamps settle both.
  float t = 1.0f - (d2 - i2) / (r2 - i2);
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  return mSettings.damage * t;
}

void ExplosionComponent::Push() {
  hkpWorld* world = HavokPhysics::GetWorld();
  if (!world || !mpOwner || !mpTrigger) return;
  const V_t c = Translation(mpOwner->GetCompMtx());
  hkpSphereShape* shape = new hkpSphereShape(GetTriggerRadius());
  hkQuaternion identity;
  identity.setIdentity();
  hkpSimpleShapePhantom* phantom =
      new hkpSimpleShapePhantom(shape, hkTransform(identity, hkVector4(c.x, c.y, c.z)), PUSH_FILTER);
  world->addPhantom(phantom);
  DynamicPusherCollector collector(this);
  // The collector is called back during this call, so contacts are handled before the phantom
  // goes.
  phantom->getClosestPoints(collector);
  world->removePhantom(phantom);
  // Gives up the creator's references; the phantom holds its own to the shape until it is deleted.
  phantom->removeReference();
  shape->removeReference();
}

void ExplosionComponent::Decal() {
  if (!mpOwner) return;
  const V_t from = Translation(mpOwner->GetCompMtx());
  const V_t to{from.x, from.y - kDecalDrop, from.z};
  float fraction = 0.0f;
  V_t normal{0, 1, 0};
  hkpRigidBody* body = nullptr;
  if (!HavokPhysics::DoRayCast(&from, &to, DECAL_FILTER, &fraction, &normal, &body) || !body) return;
  SurfacePropertiesComponent* surface = HavokPhysics::GetObjectSurfaceComponent(body);
  if (!surface || !surface->IsBloodReceiver() || !mSettings.decalTexture || !DecalMgr::mpMgr) return;
  // fraction is the hit's share of the ray: from a height of 10 and a fraction of 0.25 the decal
  // sits at 9.5.
  const V_t at{from.x, from.y - fraction * kDecalDrop, from.z};
  DecalMgr::mpMgr->AddDecal(&at, &normal, nullptr, kDecalSize, (int)mSettings.decalTexture, 0, 0.0f, 0.0f, 0.0f);
}

void ExplosionComponent::PushBody(hkpRigidBody* body) {
  if (!body) return;
  PhysicalBaseComponent* pc = HavokPhysics::GetObjectComponent(body);
  // Comes before the push tests, so an explosion that does not push, or a body that cannot be
  // pushed, still reaches the health component.
  if (pc && pc->GetParent()) {
    if (Component* h = pc->GetParent()->GetComponentByType(HealthComponent::TYPE))
      static_cast<HealthComponent*>(h)->HitByExplosion(this);
  }
  // A pushing explosion without damage has no push ratio: no push.
  if (!mSettings.push || !(mSettings.damage > 0.0f) || !mpOwner) return;
  // Fixed and keyframed bodies are left out here.
  const int motion = body->getMotionType();
  if (motion != hkpMotion::MOTION_DYNAMIC && motion != hkpMotion::MOTION_SPHERE_INERTIA &&
      motion != hkpMotion::MOTION_BOX_INERTIA)
    return;
  if (body->getProperty(PROP_GRENADE).getInt() || body->getProperty(PROP_SEEKERFUME).getInt()) return;
  const V_t c = Translation(mpOwner->GetMtx());
  const hkVector4 p = body->getPosition();
  float dx = p(0) - c.x, dy = p(1) - c.y, dz = p(2) - c.z;
  const float d2 = dx * dx + dy * dy + dz * dz;
  // Between 0 and 1; the damage was checked to be above 0 before this division.
  const float ratio = CalcExplosionDamage(d2) / mSettings.damage;
  const float len = sqrtf(d2);
  // A body exactly at the centre has no direction and only gets the lift. For an offset of (3, 0,
  // 4) and a ratio of 0.5 the scale is 0.5 and the impulse (1.5, 1, 2).
  const float scale = len > 0.0f ? kPushOut * ratio / len : 0.0f;
  dx *= scale, dz *= scale;
  // Replaces the vertical offset instead of scaling it, so bodies below the centre are lifted too.
  dy = kPushUp * ratio;
  // Havok may have put a resting body to sleep; it is woken first.
  body->activate();
  // Applied at the explosion's centre rather than the body's, so it can also spin the body.
  body->applyPointImpulse(hkVector4(dx, dy, dz), hkVector4(c.x, c.y, c.z));
}

void DynamicPusherCollector::addCdPoint(const hkpCdPoint& point) {
  hkpRigidBody* body = nullptr;
  // The phantom is one side of the contact and is no rigid body, so the other side is tried when
  // this one yields none.
  if (point.m_cdBodyB) body = hkGetRigidBody(point.m_cdBodyB->getRootCollidable());
  if (!body && point.m_cdBodyA) body = hkGetRigidBody(point.m_cdBodyA->getRootCollidable());
  if (body && mpOwner) mpOwner->PushBody(body);
}
