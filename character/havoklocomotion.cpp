// HavokLocoMotion (see havoklocomotion.h).

#include "character/havoklocomotion.h"

#include <cfloat>
#include <cstdlib>
#include <new>

#include "character/personsim.h"
#include "components/havokphysics.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixvect.h"

namespace {

// Moves a person by one of three routes: a dynamic rigid body, a character proxy on a shape
// phantom, or plain addition to mvPos when neither is active. The Calc...Acc methods compose
// mvVelocity, CalcNewPosition passes it on together with mvVelChange, and UpdateMotion brings the
// resulting position and velocity back to the person. LO_INWORLD records whether the person is
// meant to be in the physics world, and ProcessPhysicalStateChange adds or removes the kit objects
// when that changes. The person's mvPos is at the feet, while the kit objects are placed one
// radius higher.
constexpr unsigned kLayerPlayer = 18;  // "layer_player"
constexpr unsigned kLayerAI = 19;      // "layer_ai"
constexpr int kPlayerPeriod = 0;
constexpr int kOtherPeriod = 3;
constexpr float kGroundPull = 20.0f;  // per second, toward 0.01 above the ground
constexpr float kGroundClearance = 0.01f;
constexpr float kGravity = 9.8f;
constexpr float kSinkLimit = 0.15f;        // deepest a swapped-in shape may start
constexpr float kHitGroundHeight = 0.05f;  // landed, without a proxy

hkpWorld* World() { return HavokPhysics::GetWorld(); }

// The standing shape (crouch 0): a capsule up from the feet's centre, or a
// sphere when the length is 0; crouching: the sphere. One reference for the caller.
hkpShape* MakeShape(const PersonSimDesc* d, int crouch) {
  if (!crouch && d->proxyLength > 0)
    return new hkpCapsuleShape(hkVector4(0, 0, 0), hkVector4(0, d->proxyLength, 0), d->proxyRadius);
  return new hkpSphereShape(d->proxyRadius);
}

// The properties that lead from a kit object back to the person.
void TagObject(hkpWorldObject* o, PersonSim* p) {
  HavokPhysics::SetObjectProperty(o, HAVOK_PROP_PERSON, p);
  HavokPhysics::SetObjectProperty(o, HAVOK_PROP_OWNER, p);
  HavokPhysics::SetObjectSurfaceComponent(o, SurfacePropertiesComponent::FromComponentContainer(p->mpContainer));
  HavokPhysics::SetObjectName(o, p->mnName);
}

hkVector4 KitV(const V_t& v) { return hkVector4(v.x, v.y, v.z); }

}  // namespace

// The random start spreads the costly integrations of several proxies over different frames:
// period 3 starts the counter at 0 to 3, period 0 always at 0.
PersonProxy::PersonProxy(const hkpCharacterProxyCinfo& info, int period)
    : hkpCharacterProxy(info), mnFrameCounter(rand() % (period + 1)), mnPeriod(period), mfAccumTime(0) {
  mvShownPos = V_HavokV(getPosition());
  mvDesiredVel = V_t{0, 0, 0};
}

HavokLocoMotion::HavokLocoMotion(PersonSim* person)
    : mpPerson(person), mvVelocity{0, 0, 0}, mvVelChange{0, 0, 0},
      mnProxyPeriod(person->mnPlayer > 0 ? kPlayerPeriod : kOtherPeriod), mfAirTime(0), mpRigidBody(nullptr),
      mpCollisionListener(nullptr), mpPhantom(nullptr), mpProxy(nullptr), mpProxyListener(nullptr) {}

HavokLocoMotion::~HavokLocoMotion() { TakeDown(); }

float HavokLocoMotion::Radius() const { return mpPerson->mpDesc->proxyRadius; }

hkVector4 HavokLocoMotion::Centre() const {
  const V_t& p = mpPerson->mvPos;
  return hkVector4(p.x, p.y + Radius(), p.z);
}

// Listeners come off before they are deleted, and the proxy goes before the phantom it was built
// on. Pointers are nulled as they go, so a second call finds nothing to do. It reads the person's
// flags, so the person must still exist when the destructor runs.
void HavokLocoMotion::TakeDown() {
  bool inWorld = mpPerson->TstFlag(LO_INWORLD) && World();
  if (mpCollisionListener) {
    if (mpRigidBody) mpRigidBody->removeCollisionListener(mpCollisionListener);
    delete mpCollisionListener;
    mpCollisionListener = nullptr;
  }
  if (mpRigidBody) {
    if (inWorld && mpRigidBody->getWorld()) World()->removeEntity(mpRigidBody);
    mpRigidBody->removeReference();
    mpRigidBody = nullptr;
  }
  DropProxy();
  if (mpPhantom) {
    if (inWorld && mpPhantom->getWorld()) World()->removePhantom(mpPhantom);
    mpPhantom->removeReference();
    mpPhantom = nullptr;
  }
}

// The proxy from the fixed construction info, with its listener.
void HavokLocoMotion::MakeProxy() {
  hkpCharacterProxyCinfo info;
  info.m_position = Centre();
  info.m_velocity.setZero4();
  info.m_dynamicFriction = 1.0f;
  info.m_staticFriction = 0.0f;
  info.m_keepContactTolerance = 0.1f;
  info.m_up.set(0, 1, 0);
  info.m_extraUpStaticFriction = 0;
  info.m_extraDownStaticFriction = 0;
  // The proxy is built around this phantom, so it must exist by now; both callers also add it to
  // the world first.
  info.m_shapePhantom = mpPhantom;
  info.m_keepDistance = 0.01f;
  info.m_contactAngleSensitivity = 10.0f;
  info.m_userPlanes = 4;
  info.m_maxCharacterSpeedForSolver = 10.0f;
  info.m_characterStrength = FLT_MAX;
  info.m_characterMass = 0;
  info.m_maxSlope = 1.5707963f;
  info.m_penetrationRecoverySpeed = 1.0f;
  info.m_maxCastIterations = 10;
  info.m_refreshManifoldInCheckSupport = false;
  mpProxy = new PersonProxy(info, mnProxyPeriod);
  // If this allocation fails the proxy works without a listener, and Supported then skips the
  // walkable test.
  mpProxyListener = new (std::nothrow) PersonProxyInteractionListener(mpPerson);
  if (mpProxyListener) mpProxy->addCharacterProxyListener(mpProxyListener);
}

void HavokLocoMotion::DropProxy() {
  if (mpProxyListener) {
    if (mpProxy) mpProxy->removeCharacterProxyListener(mpProxyListener);
    delete mpProxyListener;
    mpProxyListener = nullptr;
  }
  if (mpProxy) {
    mpProxy->removeReference();
    mpProxy = nullptr;
  }
}

void HavokLocoMotion::InitPhysical(int inWorld) {
  // Must come before the flags change: TakeDown reads LO_INWORLD to decide whether the old objects
  // have to leave the world.
  TakeDown();
  PersonSim* p = mpPerson;
  p->SetFlag(LO_INWORLD, inWorld);
  p->SetFlag(LO_PHYSICALINTERNAL, inWorld);
  p->ClrFlag(LO_PHYSICALFORCED);
  if (!World()) return;  // no kit: the person moves kinematically

  hkpShape* shape = MakeShape(p->mpDesc, 0);
  V_t centre = V_HavokV(Centre());
  unsigned layer = p->mnPlayer > 0 ? kLayerPlayer : kLayerAI;
  if (p->mpDesc->rigidBody) {
    // With so large an inertia, contacts hardly turn the body, which keeps the capsule upright.
    const V_t inertia{100000.0f, 100000.0f, 100000.0f};
    mpRigidBody = HavokPhysics::CreateRigidBody(shape, &centre, nullptr, layer, hkpMotion::MOTION_DYNAMIC, 1.0f, 0.0f,
                                                0.0f, 0.002f, 0.0f, &inertia, nullptr);
    shape->removeReference();
    if (!mpRigidBody) return;
    TagObject(mpRigidBody, p);
    mpCollisionListener = new (std::nothrow) PersonCollisionListener(p);
    if (mpCollisionListener) mpRigidBody->addCollisionListener(mpCollisionListener);
    if (inWorld) {
      World()->addEntity(mpRigidBody, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
      HavokPhysics::AddAntiGravityAction(mpRigidBody);
    }
    // The body's surface is that of the physical container.
    HavokPhysics::SetObjectSurfaceComponent(mpRigidBody,
                                            SurfacePropertiesComponent::FromComponentContainer(p->mpPhysicalContainer));
    return;
  }
  hkTransform t;
  t.setIdentity();
  t.setTranslation(Centre());
  mpPhantom = new hkpCachingShapePhantom(shape, t, layer);
  shape->removeReference();
  TagObject(mpPhantom, p);
  if (inWorld) {
    World()->addPhantom(mpPhantom);
    MakeProxy();
  }
}

void HavokLocoMotion::SetPhysicalInternal(int on) {
  mpPerson->SetFlag(LO_PHYSICALINTERNAL, on);
  ProcessPhysicalStateChange();
}

void HavokLocoMotion::ForcePhysicalInternal(int on) {
  mpPerson->SetFlag(LO_PHYSICALFORCED, on);
  ProcessPhysicalStateChange();
}

void HavokLocoMotion::ProcessPhysicalStateChange() {
  PersonSim* p = mpPerson;
  // Forcing wins on its own; otherwise both LO_PHYSICAL and LO_PHYSICALINTERNAL are needed. When
  // the result equals LO_INWORLD nothing happens, so repeated requests do not add an object twice.
  bool wanted = (p->TstFlag(LO_PHYSICAL) && p->TstFlag(LO_PHYSICALINTERNAL)) || p->TstFlag(LO_PHYSICALFORCED);
  if (wanted == p->TstFlag(LO_INWORLD)) return;
  p->SetFlag(LO_INWORLD, wanted);
  if (!World()) return;
  if (wanted) {
    if (mpRigidBody) {
      // While out of the world the person moves through mvPos alone, so the body is brought to
      // that place before it returns.
      mpRigidBody->setPosition(Centre());
      World()->addEntity(mpRigidBody, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
      HavokPhysics::AddAntiGravityAction(mpRigidBody);
    } else if (mpPhantom) {
      World()->addPhantom(mpPhantom);
      MakeProxy();
    }
    return;
  }
  // The body's anti-gravity action goes with it: the world drops the
  // actions of an entity it removes.
  if (mpRigidBody) {
    if (mpRigidBody->getWorld()) World()->removeEntity(mpRigidBody);
  } else if (mpPhantom) {
    // The phantom is kept for the next entry, but the proxy and its listener are discarded and
    // made anew by MakeProxy.
    if (mpProxyListener && mpProxy) mpProxy->removeCharacterProxyListener(mpProxyListener);
    delete mpProxyListener;
    mpProxyListener = nullptr;
    if (mpPhantom->getWorld()) World()->removePhantom(mpPhantom);
    if (mpProxy) mpProxy->removeReference();
    mpProxy = nullptr;
  }
}

V_t* HavokLocoMotion::GetDirection() { return reinterpret_cast<V_t*>(mpPerson->mMtx.m[2]); }

// With a proxy the pointer leads into the proxy itself, so it must not be kept across a change
// that drops the proxy.
V_t* HavokLocoMotion::GetPosition() { return mpProxy ? &mpProxy->mvShownPos : &mpPerson->mvPos; }

void HavokLocoMotion::SetPosition(V_t* p) {
  // Only the proxy moves here. mvShownPos catches up over the next UpdateMotion calls, unlike in
  // Beam, which sets both.
  if (mpProxy) mpProxy->setPosition(KitV(*p));
}

void HavokLocoMotion::IncrVelocity(const V_t* v) { V_AddV(&mvVelocity, &mvVelocity, v); }

void HavokLocoMotion::IncrVelChange(const V_t* v) { V_AddV(&mvVelChange, &mvVelChange, v); }

// ---- Velocity composition --------------------------------------------------------

void HavokLocoMotion::CalcIdleAcc() {
  PersonSim* p = mpPerson;
  mvVelocity = p->mvGroundVel;
  // The pull is proportional to the gap. With the ground at 1.0, feet at 1.11 and a frame of 0.02,
  // it is 20 * -0.1 * 0.02 = -0.04 on top of the ground's own y velocity.
  if (!p->TstFlag(HI_RAIL))
    mvVelocity.y = p->mvGroundVel.y + kGroundPull * (p->mfGroundY + kGroundClearance - p->mvPos.y) * p->mfFrameTime;
}

void HavokLocoMotion::CalcClimbIdleAcc() { mvVelocity = mpPerson->mvGroundVel; }

void HavokLocoMotion::CalcMoveAcc(const V_t* desired) {
  PersonSim* p = mpPerson;
  V_t w = *desired;
  // Takes out the part of the wish that points along the ground normal, so the person follows the
  // slope. A wish of (1, 0, 0) on normal (0.6, 0.8, 0) has dot 0.6 and becomes (0.64, -0.48, 0).
  // Ground with a normal y of 0.4 or less leaves the wish as it is.
  if (p->TstFlag(LO_GROUNDCONTACT) && p->mvGroundNormal.y > 0.4f)
    V_SubVK(&w, desired, &p->mvGroundNormal, V_Dot(desired, &p->mvGroundNormal));
  if (!p->TstFlag(HI_RAIL)) w.y += kGroundPull * (p->mfGroundY + kGroundClearance - p->mvPos.y) * p->mfFrameTime;
  V_AddV(&mvVelocity, &w, &p->mvGroundVel);
}

void HavokLocoMotion::CalcAirAcc(const V_t* desired) {
  PersonSim* p = mpPerson;
  const PersonSimDesc* d = p->mpDesc;
  V_t a{0, 0, 0};
  if (desired) {
    V_t e;
    // Steering works on the difference from the present velocity, so it fades as the wish is
    // reached. A null wish gives no steering.
    V_SubV(&e, desired, &p->mvVel);
    const V_t* right = reinterpret_cast<const V_t*>(p->mMtx.m[0]);
    const V_t* fwd = reinterpret_cast<const V_t*>(p->mMtx.m[2]);
    bool stand = p->TstFlag(HI_STANDJUMP);
    float gs = stand ? d->standSideAccel : d->moveSideAccel;
    float gf = stand ? d->standFwdAccel : d->moveFwdAccel;
    V_MulK(&a, right, gs * V_Dot(right, &e));
    V_AddVK(&a, &a, fwd, gf * V_Dot(fwd, &e));
  }
  // Replaces whatever y the steering produced. A positive airExtraGravity weakens the fall: 2
  // gives -7.8 instead of -9.8. On a rail there is no gravity and the steering's y stays.
  if (!p->TstFlag(HI_RAIL)) a.y = d->airExtraGravity - kGravity;
  V_AddVK(&mvVelocity, &p->mvVel, &a, p->mfFrameTime);
}

void HavokLocoMotion::CalcGlideAcc(const V_t* v) {
  PersonSim* p = mpPerson;
  const PersonSimDesc* d = p->mpDesc;
  float s = d->glideFwdVel * p->mfGlideForward;
  // The minimum also applies with no forward input: a glideFwdVel of 10 at 0.2 gives 2, which a
  // minimum of 4 raises to 4.
  if (s < d->glideMinFwdVel) s = d->glideMinFwdVel;
  V_AddVK(&mvVelocity, v, reinterpret_cast<const V_t*>(p->mMtx.m[2]), s);
  mvVelocity.y -= d->glideDownVel;
}

// ---- The frame's three steps ---------------------------------------------------------

void HavokLocoMotion::CalcNewPosition(float dt) {
  V_t u;
  V_AddV(&u, &mvVelocity, &mvVelChange);
  // mvVelChange is a one-time push, used up here; mvVelocity stays until it is composed again.
  mvVelChange = V_t{0, 0, 0};
  if (mpPerson->TstFlag(LO_INWORLD) && mpRigidBody && mpRigidBody->getWorld()) {
    // A sleeping body has to be woken, or the new velocity would not move it.
    mpRigidBody->activate();
    mpRigidBody->setLinearVelocity(KitV(u));
  } else if (mpProxy) {
    // Only stored for now: UpdateMotion hands it to the proxy on the frame that integrates.
    mpProxy->mvDesiredVel = u;
  } else {
    V_AddVK(&mpPerson->mvPos, &mpPerson->mvPos, &u, dt);
  }
}

void HavokLocoMotion::UpdateMotion(float dt) {
  PersonSim* p = mpPerson;
  if (p->TstFlag(LO_INWORLD) && mpRigidBody && mpRigidBody->getWorld()) {
    p->mvPos = V_HavokV(mpRigidBody->getPosition());
    p->mvVel = V_HavokV(mpRigidBody->getLinearVelocity());
    p->mvPos.y -= Radius();
    return;
  }
  if (!mpProxy) {
    // The velocity reported is the composed one; a push from mvVelChange has moved the person but
    // does not show here.
    p->mvVel = mvVelocity;
    return;
  }
  PersonProxy* x = mpProxy;
  // A zero dt leaves the counter and the shown position alone, so a paused frame does not advance
  // the smoothing.
  if (dt > 0) {
    x->mnFrameCounter++;
    x->mfAccumTime += dt;
    // With period 3 the counter passes it on every fourth frame, and the proxy then integrates the
    // summed time at once, for example 4 * 0.02 = 0.08.
    if (x->mnFrameCounter > x->mnPeriod) {
      x->setLinearVelocity(KitV(x->mvDesiredVel));
      hkStepInfo step(0.0f, x->mfAccumTime);
      x->integrate(step, World() ? World()->getGravity() : hkVector4(0, -kGravity, 0));
      x->mnFrameCounter = 0;
      x->mfAccumTime = 0;
    }
    V_t at = V_HavokV(x->getPosition());
    V_t gap;
    V_SubV(&gap, &at, &x->mvShownPos);
    // Spreads the jump evenly over the frames until the next integration. With period 3 the
    // fractions of the remaining gap are 1/4, 1/3, 1/2 and 1, each a quarter of the whole, so the
    // shown position arrives just before the proxy moves again. Period 0 gives 1, with no
    // smoothing.
    V_AddVK(&x->mvShownPos, &x->mvShownPos, &gap, 1.0f / (float)(x->mnPeriod - x->mnFrameCounter + 1));
  }
  p->mvPos = x->mvShownPos;
  p->mvVel = V_HavokV(x->getLinearVelocity());
  p->mvPos.y -= Radius();
}

// Needs a proxy, which both callers check first. Contact below is not enough: the listener must
// also have no unwalkable ground noted.
bool HavokLocoMotion::Supported() {
  hkpSurfaceInfo ground;
  mpProxy->checkSupport(hkVector4(0, -1, 0), ground);
  bool walkable = !mpProxyListener || mpProxyListener->mnNoWalkableGround == 0;
  return ground.m_supportedState != hkpSurfaceInfo::UNSUPPORTED && walkable;
}

void HavokLocoMotion::CheckSupport(float dt) {
  if (!mpProxy) {
    mfAirTime = 0;
    return;
  }
  if (Supported()) {
    mfAirTime = 0;
  } else {
    mfAirTime += dt;
  }
}

bool HavokLocoMotion::IsInAir(float minAirTime, float minHeight) {
  PersonSim* p = mpPerson;
  // With a proxy and both ray flags, time and height must both exceed their limits, so a short
  // loss of contact on a step is not a fall. Otherwise height alone decides, because CheckSupport
  // keeps mfAirTime at 0 without a proxy.
  float height = p->mvPos.y - p->mfGroundY;
  if (mpProxy && p->TstFlag(LO_RAYCAST) && p->TstFlag(LO_GROUNDRAY))
    return mfAirTime > minAirTime && height > minHeight;
  return height > p->mpDesc->maxGroundDist;
}

bool HavokLocoMotion::IsHitGround() {
  if (mpProxy) return Supported();
  // Feet below the ground give a negative height and count as landed too.
  return mpPerson->mvPos.y - mpPerson->mfGroundY < kHitGroundHeight;
}

void HavokLocoMotion::Beam(V_t* position) {
  if (mpRigidBody) {
    mpRigidBody->setPositionAndRotation(KitV(*position), hkQuaternion::getIdentity());
  } else if (mpProxy) {
    mpProxy->setPosition(KitV(*position));
    mpProxy->mvShownPos = *position;
    // Makes the next UpdateMotion with a positive dt integrate at once rather than wait out the
    // period. Setting mvShownPos as well avoids a visible slide from the old place.
    mpProxy->mnFrameCounter = mpProxy->mnPeriod;
  }
}

void HavokLocoMotion::Freeze() {
  if (mpRigidBody) {
    mpRigidBody->activate();
    mpRigidBody->setLinearVelocity(hkVector4(0, 0, 0));
  } else if (mpProxy) {
    // The proxy keeps its own velocity until its next integration takes up this zero.
    mpProxy->mvDesiredVel = V_t{0, 0, 0};
  }
}

// ---- Shapes ------------------------------------------------------------------------------

int HavokLocoMotion::SetCrouch(int crouch) {
  // Without a proxy there is no shape to swap, and the call still reports success; 0 means the new
  // shape did not fit.
  if (mpPerson->mpDesc->rigidBody || !mpProxy) return 1;
  hkpShape* shape = MakeShape(mpPerson->mpDesc, crouch);
  // A refused shape remains ours to release. An accepted one has had our reference dropped during
  // the swap, so releasing it here again would be one too many.
  if (!mpPerson->SwapPhantomShape(shape, mpProxy->getPosition())) {
    shape->removeReference();
    return 0;
  }
  return 1;
}

bool HavokLocoMotion::SwapPhantomShape(hkpShape* shape, const hkVector4& position) {
  if (!mpPhantom || !mpProxy || !World()) return false;
  hkVector4 was = mpProxy->getPosition();
  const hkpShape* old = mpPhantom->getShape();
  // setShape drops the phantom's hold on the old shape; this reference keeps it alive in case it
  // must be put back.
  old->addReference();
  mpPhantom->setShape(shape);
  hkpLinearCastInput cast;
  // The cast ends where it starts, so what matters is the list of contacts at the start position.
  cast.m_to = position;
  cast.m_maxExtraPenetration = 0.01f;
  cast.m_startPointTolerance = 0.01f;
  hkpClosestCdPointCollector castHits;
  hkpAllCdPointCollector startHits;
  mpPhantom->setPositionAndLinearCast(position, cast, castHits, &startHits);
  for (const hkpRootCdPoint& hit : startHits.getHits()) {
    // A negative distance is penetration: -0.2 refuses the shape, -0.1 is accepted and left for
    // the proxy to recover from.
    if (hit.m_contact.getDistance() < -kSinkLimit) {
      mpPhantom->setShape(old);
      old->removeReference();
      // The test has already moved the phantom to the new position, so a refusal must restore the
      // place as well as the shape.
      mpProxy->setPosition(was);
      return false;
    }
  }
  old->removeReference();
  shape->removeReference();  // the caller's; the phantom holds its own
  mpPhantom->addReference();
  // Leaving and re-entering makes the world register the phantom afresh with its new shape.
  World()->removePhantom(mpPhantom);
  World()->addPhantom(mpPhantom);
  mpPhantom->removeReference();
  mpProxy->setPosition(position);
  return true;
}

void HavokLocoMotion::RotatePhantomShape(const hkRotation& r, const hkVector4& p) {
  if (mpPhantom) mpPhantom->setTransform(hkTransform(r, p));
}

// Returns null when memory runs out, so the caller must test the result.
LocoMotion* CreateHavokLocoMotion(PersonSim* person) { return new (std::nothrow) HavokLocoMotion(person); }
