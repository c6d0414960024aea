// AttackPhantomComponent and its factory (see attackphantomcomponent.h).

#include "character/attackphantomcomponent.h"

#include <cmath>

#include "character/attackphantoms.h"
#include "components/havokphysics.h"
#include "core/brixmtx.h"
#include "core/brixquat.h"
#include "core/brixvect.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/meshshockwavecomponent.h"

const ComponentStructDescEntry AttackPhantomComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // active at start
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},     // activation message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},     // deactivation message
    {0xE293906B, CSD_INT, 12, 0, nullptr, 0},    // hit message
    {0x11C8546C, CSD_FLOAT, 16, 0, nullptr, 0},  // "damage"
    {0x3B7C6E5A, CSD_FLOAT, 20, 0, nullptr, 0},  // "radius"
    {0x017D9EB2, CSD_FLOAT, 24, 0, nullptr, 0},  // "length"
    {0x6F6579B7, CSD_FLOAT, 28, 0, nullptr, 0},  // energy per hit
    {0xB823FE47, CSD_INT, 32, 0, nullptr, 0},    // attack type
    {0x39931633, CSD_INT, 36, 0, nullptr, 0},    // collision layer
    {0x33066074, CSD_INT, 40, 0, nullptr, 0},    // damage over time
    {0xDC627C7B, CSD_INT, 44, 0, nullptr, 0},    // box
    {0xBA776817, CSD_FLOAT, 48, 0, nullptr, 0},  // box half extent x
    {0xDD7930BC, CSD_FLOAT, 52, 0, nullptr, 0},  // box half extent y
    {0xCCCE3151, CSD_FLOAT, 56, 0, nullptr, 0},  // box half extent z
    {0x319B9E70, CSD_MULTILIST, 60, 0, nullptr, sizeof(AttackAttributesTable::TableEntry)}};

AttackPhantomListener AttackPhantomComponent::mAttackPhantomListener;
AttackPhantomOverlapListener AttackPhantomComponent::mAttackPhantomDOTListener;

namespace {

ComponentFactoryOf<AttackPhantomComponent> gAttackPhantomCompFact;

constexpr float kUnitTolerance = 0.001f;

void Normalise(V_t* v) {
  const float sq = V_Dot(v, v);
  if (sq > 0.0f) V_Scale(v, 1.0f / std::sqrt(sq));
}

// The container's world rotation made usable for the kit: unit rows, and
// rows rebuilt from the first two when they are not orthonormal (the
// identity when those two are nearly parallel).
hkQuaternion PhantomRotation(const Mtx_t* world) {
  V_t r[3] = {Mtx_Row(world, 0), Mtx_Row(world, 1), Mtx_Row(world, 2)};
  for (V_t& v : r)
    if (std::fabs(V_Dot(&v, &v) - 1.0f) >= kUnitTolerance) Normalise(&v);
  const bool orthonormal = std::fabs(V_Dot(&r[0], &r[1])) < kUnitTolerance &&
                           std::fabs(V_Dot(&r[0], &r[2])) < kUnitTolerance &&
                           std::fabs(V_Dot(&r[1], &r[2])) < kUnitTolerance;
  if (!orthonormal) {
    if (std::fabs(V_Dot(&r[0], &r[1])) > 0.9f) return hkQuaternion::getIdentity();
    V_Cross(&r[2], &r[0], &r[1]);
    Normalise(&r[2]);
    V_Cross(&r[1], &r[2], &r[0]);
    Normalise(&r[1]);
  }
  Mtx_t m = *world;
  for (int i = 0; i < 3; i++) m.m[i][0] = r[i].x, m.m[i][1] = r[i].y, m.m[i][2] = r[i].z;
  hkVector4 position;
  hkQuaternion q;
  HavokPose_Mtx(&m, &position, &q);
  return q;
}

}  // namespace

void AttackPhantomComponentFactoryForceLink() {}

AttackPhantomComponent::~AttackPhantomComponent() { AttackPhantomDestroy(); }

void AttackPhantomComponent::Init() {
  if (!mAttackOwner.IsHeld()) mAttackOwner.Set(mpOwner, false);
  mFlags &= ~FLAG_REMOVE;
  mnAttackType = AttackListenerComponent::ConvertCRCtoAttackType((int)mSettings.attackType);
  mAttributes = AttackAttributesTable_FromList(mSettings.attributes.get());
  AttackAttributes_HostSayUnknown(mAttributes);
  mpShockwave = nullptr;
  if (mnAttackType == 8 && mpOwner)  // "attack_aoe"
    mpShockwave = static_cast<const MeshShockwaveComponent*>(mpOwner->GetComponentByType(MeshShockwaveComponent::TYPE));
  if (mSettings.activeAtStart) AttackPhantomCreate();
}

void AttackPhantomComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == mSettings.activateMsg) {
    HostActed();
    AttackPhantomCreate();
    mFlags &= ~FLAG_REMOVE;
  } else if ((u32)msg == mSettings.deactivateMsg) {
    HostActed();
    mFlags |= FLAG_REMOVE;
  }
}

void AttackPhantomComponent::Update(float dt) {
  if (mFlags & FLAG_REMOVE) {
    AttackPhantomDestroy();
    mFlags &= ~FLAG_REMOVE;
  }
  if (!mpOwner) return;
  mpOwner->UpdateCompMtx();
  mfFrameTime = dt;
  if (!mpPhantom) return;
  const Mtx_t* world = mpOwner->GetCompMtx();
  const hkVector4 position(world->m[3][0], world->m[3][1], world->m[3][2]);
  if (mSettings.isBox || mSettings.length > 0.0f) {
    Mtx_t m = *world;
    Q_t q;
    Q_Mtx(&q, &m);
    mpPhantom->setTransform(hkTransform(HavokQ_Q(&q), position));
  } else {
    mpPhantom->setPosition(position);
  }
  // The refresh compares "owner" with the bodies' own: an owner gone since
  // the last frame must not match whatever took its place.
  WriteOwnerProperties();
  if (mpPhantom->refreshNarrowPhaseCollisions() && mSettings.hitMsg) mpOwner->SendMsg((int)mSettings.hitMsg, 1);
}

void AttackPhantomComponent::AttackPhantomCreate() {
  hkpWorld* world = HavokPhysics::GetWorld();
  if (mpPhantom || !mpOwner || !world) return;
  mFlags = 0;
  const float radius = mpShockwave ? mpShockwave->GetEndRange() : mSettings.radius;
  hkpShape* volume;
  bool oriented = true;
  if (mSettings.isBox) {
    const f32* h = mSettings.boxHalfExtents;
    volume = new hkpBoxShape(hkVector4(h[0], h[1], h[2]), hkConvexShapeDefaultRadius);
  } else if (mSettings.length > 0.0f) {
    volume = new hkpCapsuleShape(hkVector4(0, 0, 0), hkVector4(0, 0, mSettings.length), radius);
  } else {
    volume = new hkpSphereShape(radius);
    oriented = false;
  }
  hkpShape* child = new PhantomCallbackShape;
  hkpShape* shape = new hkpBvShape(volume, child);
  volume->removeReference();
  child->removeReference();

  mpOwner->UpdateCompMtx();
  const Mtx_t* m = mpOwner->GetCompMtx();
  hkTransform transform(oriented ? PhantomRotation(m) : hkQuaternion::getIdentity(),
                        hkVector4(m->m[3][0], m->m[3][1], m->m[3][2]));
  if (!transform.isOk()) transform.setRotation(hkQuaternion::getIdentity());

  const unsigned filter = HavokPhysics::Crc32ToCollisionLayer(mSettings.collisionLayer);  // system group 0
  if (mpShockwave) {
    mpPhantom = new AOEPhantom(shape, transform, filter, mpShockwave->GetHeight(), &mpShockwave->GetRadius());
  } else {
    mpPhantom = new NarrowPhaseOverlapPhantom(shape, transform, filter);
  }
  shape->removeReference();
  mpPhantom->addListener(Listener());
  world->addPhantom(mpPhantom);
  HavokPhysics::SetObjectProperty(mpPhantom, ATTACK_PROP_CONTAINER, mpOwner);
  HavokPhysics::SetObjectProperty(mpPhantom, ATTACK_PROP_TYPE, reinterpret_cast<void*>((uintptr_t)(u32)mnAttackType));
  WriteOwnerProperties();
}

void AttackPhantomComponent::AttackPhantomDestroy() {
  if (!mpPhantom) return;
  Listener()->RemoveHitEffect(this);
  if (hkpWorld* world = mpPhantom->getWorld()) world->removePhantom(mpPhantom);
  mpPhantom->removeReference();
  mpPhantom = nullptr;
}

void AttackPhantomComponent::SetOwner(void* owner, int isPerson) {
  if (owner && owner == mAttackOwner.Get()) return;
  mAttackOwner.Set(owner, isPerson != 0);
  WriteOwnerProperties();
}

void AttackPhantomComponent::WriteOwnerProperties() {
  if (!mpPhantom) return;
  // An owner that is gone leaves the phantom to its own container, as if
  // none had been given: "owner" 0 would match every body that has none.
  void* owner = mAttackOwner.Get();
  if (!owner) owner = mpOwner;
  if (HavokPhysics::GetObjectProperty(mpPhantom, HAVOK_PROP_OWNER) != owner)
    HavokPhysics::SetObjectProperty(mpPhantom, HAVOK_PROP_OWNER, owner);
  // "person": a person owner while it lives, else cleared.
  PersonSim* person = mAttackOwner.Person();
  if (HavokPhysics::GetObjectProperty(mpPhantom, HAVOK_PROP_PERSON) != person)
    HavokPhysics::SetObjectProperty(mpPhantom, HAVOK_PROP_PERSON, person);
}

float AttackPhantomComponent::GetDamage() const {
  float damage;
  if (mSettings.damageOverTime) {
    damage = mfFrameTime * (mpShockwave ? mpShockwave->GetDamageValue() : mSettings.damage);
  } else {
    damage = mSettings.damage;
    if (mpShockwave) {
      const float r = mpShockwave->GetRadius();
      const float r0 = mpShockwave->GetInnerRadius();
      const float span = mpShockwave->GetEndRange() - r0;
      // Full damage inside the inner radius, falling to 0 at the end range;
      // with no span to fall over (end range at or inside the inner radius)
      // a wave past the inner radius is past its end: 0.
      if (r > r0) damage = span > 0 ? damage * (1.0f - (r - r0) / span) : 0.0f;
    }
  }
  return damage * mfDmgMultiplier;
}

bool AttackPhantomComponent::AddAttribute(u32 attribute, float value) {
  for (s32 i = 0; i < mAttributes.count; i++) {
    if (mAttributes.entries[i].attribute == 0) {
      mAttributes.entries[i] = {attribute, value};
      return true;
    }
  }
  if (mAttributes.count >= AttackAttributesTable::MAX_ENTRIES) return false;
  mAttributes.entries[mAttributes.count++] = {attribute, value};
  return true;
}

void AttackPhantomComponent::RemoveAttribute(u32 attribute) {
  for (s32 i = 0; i < mAttributes.count; i++)
    if (mAttributes.entries[i].attribute == attribute) mAttributes.entries[i] = {0, 0.0f};
}
