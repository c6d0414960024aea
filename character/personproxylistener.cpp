// PersonProxyInteractionListener: what a person's character proxy makes of
// the surfaces, persons and objects it touches (see havoklocomotion.h).
// Called inside the proxy's integration, on the main thread.

#include <cmath>

#include "character/havoklocomotion.h"
#include "character/personsim.h"
#include "components/collisionlistenercomponent.h"
#include "components/componentcontainer.h"
#include "components/havokphysics.h"
#include "components/physicalcomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixvect.h"
#include "gameplay/seekerfume.h"
#include "sound/soundmgr.h"

using Keystone::Sound::SoundMgr;

namespace {

// Turns the contacts of a person's character proxy into gameplay effects.
// processConstraintsCallback edits the solver's surface planes, adds upright walls for steep
// slopes and records in mnNoWalkableGround whether walkable ground was found.
// contactPointAddedCallback handles touching a body: wall jumps, contact damage, collision
// listeners and the end of a glide. characterInteractionCallback pushes two persons apart
// sideways, finding both through their proxies, while the other contact callbacks act on mpPerson.
// objectInteractionCallback plays the contact sound and decides how much impulse the touched body
// receives.
constexpr float kWalkableY = 0.86f;  // steeper than about 30.7 degrees is a wall
constexpr float kUpFacingY = 0.01f;
constexpr float kWallJumpMaxY = 0.2f;
constexpr float kGlideStopMaxY = 0.5f;
constexpr int kAbilityWallJump = 0x8;
constexpr u32 kThrownObjectKey = 0x007269B7;
constexpr u32 kAttrContactSound = 0x69D5F703;
constexpr float kFumeImpulse = 3.0f;
constexpr int kLayerPlayer = 18;
constexpr int kLayerPerson = 19;

V_t V(const hkVector4& v) { return V_t{v(0), v(1), v(2)}; }

PersonSim* PersonOf(const hkpWorldObject* o) {
  return o ? static_cast<PersonSim*>(HavokPhysics::GetObjectProperty(o, HAVOK_PROP_PERSON)) : nullptr;
}

PersonSim* PersonOfProxy(hkpCharacterProxy* proxy) {
  // The person is stored as a property on the proxy's shape phantom, so a proxy without a phantom
  // yields null.
  return proxy && proxy->getShapePhantom() ? PersonOf(proxy->getShapePhantom()) : nullptr;
}

bool IsThrown(const hkpCollidable* c) {
  hkpRigidBody* b = c ? hkGetRigidBody(c) : nullptr;
  // Only the presence of the property counts; its value is not read.
  return b && b->hasProperty(kThrownObjectKey);
}

// The side push away from a contact: a x b flattened.
V_t SidePush(const V_t& a, const V_t& b) {
  V_t push;
  V_Cross(&push, &a, &b);
  push.y = 0;
  return push;
}

}  // namespace

void PersonProxyInteractionListener::processConstraintsCallback(const hkArray<hkpRootCdPoint>& manifold,
                                                                hkpSimplexSolverInput& input) {
  input.m_maxSurfaceVelocity = hkVector4(10, 10, 10);
  // One thrown object anywhere in the manifold is enough to zero the surface velocity of each
  // constraint the loop below visits.
  bool thrown = false;
  for (int k = 0; k < manifold.getSize(); k++)
    if (IsThrown(manifold[k].m_rootCollidableB)) thrown = true;

  bool walkable = false;
  int added = 0;
  // The bound is read again on each pass, so walls appended below are visited too. Their plane has
  // y = 0, which the kUpFacingY test skips, so a wall never breeds another wall.
  for (int i = 0; i < input.m_numConstraints && added < MAX_ADDED_WALLS; i++) {
    hkpSurfaceConstraintInfo& c = input.m_constraints[i];
    // A thrown object's surface does not carry the person along.
    if (thrown) c.m_velocity = hkVector4(0, 0, 0);
    const float y = c.m_plane(1);
    if (y <= kUpFacingY) continue;
    if (y >= kWalkableY) {
      walkable = true;
      continue;
    }
    // The array has room for m_maxConstraints; a full one adds no wall.
    if (input.m_numConstraints >= input.m_maxConstraints) continue;
    hkpSurfaceConstraintInfo wall = c;
    wall.m_velocity = hkVector4(0, 0, 0);
    const float len = sqrtf(c.m_plane(0) * c.m_plane(0) + c.m_plane(2) * c.m_plane(2));
    if (len <= 0) continue;
    // Flattens the slope's plane and rescales it to unit length, distance included. A normal of
    // (0.8, 0.6, 0) with distance 0.3 has len 0.8 and becomes (1, 0, 0) with distance 0.375. The
    // slope itself stays in the array.
    wall.m_plane = hkVector4(c.m_plane(0) / len, 0, c.m_plane(2) / len, c.m_plane(3) / len);
    input.m_constraints[input.m_numConstraints++] = wall;
    added++;
  }
  mnNoWalkableGround = walkable ? 0 : 1;
}

void PersonProxyInteractionListener::contactPointAddedCallback(const hkpRootCdPoint& point) {
  PersonSim* p = mpPerson;
  if (!p) return;
  hkpRigidBody* own = p->GetRigidBody();
  // A is the person's own side when its body is the person's; a proxy
  // person's phantom has no body and the person none either.
  const hkpCollidable* a = point.m_rootCollidableA;
  const hkpCollidable* other = (a ? hkGetRigidBody(a) : nullptr) == own ? point.m_rootCollidableB : a;
  const hkpWorldObject* object = other ? hkGetWorldObject(other) : nullptr;
  hkpRigidBody* entity = other ? hkGetRigidBody(other) : nullptr;

  // Must come before the entity test below: a player moved by a proxy is met as a phantom, which
  // has no rigid body, and would be missed after that return.
  if (p->mnPlayer < 1) {
    PersonSim* o = PersonOf(object);
    if (o && o->mnPlayer > 0) {
      // A charging non-player stops its dash against the player.
      p->mfAttackChargeTime = 0;
      p->mfAttackPhaseSpeed = 0;
    }
  }
  if (!entity) return;

  V_t n = V(point.m_contact.getSeparatingNormal());
  if (SurfacePropertiesComponent* s = HavokPhysics::GetObjectSurfaceComponent(entity)) {
    const SurfacePropertiesSettings* set = s->Settings();
    // A y below 0.2 in size means a surface within about 11.5 degrees of upright.
    if ((p->mnAbilities & kAbilityWallJump) && set->wallJumpAllowed && fabsf(n.y) < kWallJumpMaxY) p->DoWallJump(&n);
    if (set->damagesPersons) p->Damage(set->contactDamage, 0);
  }
  if (PhysicalBaseComponent* c = HavokPhysics::GetObjectComponent(entity)) {
    ComponentContainer* owner = c->GetParent();
    auto* listener =
        owner ? static_cast<CollisionListenerComponent*>(owner->GetComponentByType(CollisionListenerComponent::TYPE))
              : nullptr;
    if (listener) {
      V_t rel;
      const V_t bodyVel = V(entity->getLinearVelocity());
      V_SubV(&rel, &p->mvVel, &bodyVel);
      // Speed along the contact normal, relative to the body. A relative velocity of (0, 0, -4)
      // against a normal of (0, 0, 1) gives d = -4 and an impact of (0, 0, -4).
      const float d = V_Dot(&rel, &n);
      V_t impact;
      V_MulK(&impact, &n, d);
      listener->HitByPerson(d, &impact, p->mnPlayer > 0 ? kLayerPlayer : kLayerPerson);
    }
  }
  // Below 0.5 the surface leans more than 60 degrees from level, so floors and gentle slopes do
  // not end a glide.
  if (fabsf(n.y) < kGlideStopMaxY) p->StopGlide();
}

void PersonProxyInteractionListener::characterInteractionCallback(hkpCharacterProxy* proxy, hkpCharacterProxy* other,
                                                                  const hkContactPoint& contact) {
  PersonSim* p1 = PersonOfProxy(proxy);
  PersonSim* p2 = PersonOfProxy(other);
  const V_t n = V(contact.getSeparatingNormal());
  const V_t up{0, 1, 0};
  // The cross product's operands are swapped between the two persons, so they are pushed in
  // opposite directions. A normal of (1, 0, 0) sends p2 along (0, 0, 1) and p1 along (0, 0, -1).
  // Dead or already pushed persons are skipped.
  if (p2 && !p2->mbPushed && p2->mnMode != PM_DEAD) {
    const V_t push = SidePush(n, up);
    p2->PushedByAI(&push);
  }
  if (p1 && !p1->mbPushed && p1->mnMode != PM_DEAD) {
    const V_t push = SidePush(up, n);
    p1->PushedByAI(&push);
  }
}

void PersonProxyInteractionListener::objectInteractionCallback(hkpCharacterProxy*,
                                                               const hkpCharacterObjectInteractionEvent& event,
                                                               hkpCharacterObjectInteractionResult& result) {
  PersonSim* p = mpPerson;
  hkpRigidBody* body = event.m_body;
  if (!p || !body) return;
  SurfacePropertiesComponent* s = HavokPhysics::GetObjectSurfaceComponent(body);
  if (s && p->mpMaterialProperties) {
    V_t rel;
    const V_t bodyVel = V(body->getLinearVelocity());
    V_SubV(&rel, &p->mvVel, &bodyVel);
    // The sound is looked up by the touched material's name and the relative speed; a result of 0
    // plays nothing.
    const u32 sound = p->mpMaterialProperties->GetMaterialAttribute((int)s->GetMaterialName(), (int)kAttrContactSound,
                                                                    sqrtf(V_Dot(&rel, &rel)));
    if (sound && SoundMgr::Get()) {
      s->HostActed();  // its material chose the contact's sound
      p->mpMaterialProperties->HostActed();
      if (SurfaceRefComponent* lender = SurfaceRefComponent::HostLenderOf(body)) lender->HostActed();
      const V_t at = V(event.m_position);
      SoundMgr::Get()->Play((int)sound, &at);
    }
  }
  auto* fume = static_cast<SeekerFume*>(HavokPhysics::GetObjectProperty(body, SEEKERFUME_PROPERTY));
  // A fume counts as pushable even when its body has no surface properties.
  const bool pushable = (s && s->Settings()->pushable) || fume;
  if (!pushable) {
    result.m_objectImpulse = hkVector4(0, 0, 0);
    return;
  }
  // Ordinary pushable bodies keep the impulse already in result.
  if (!fume) return;
  // When HitPerson reports true the fume gets no impulse; otherwise it is driven away from the
  // person below.
  if (fume->HitPerson(p, 1)) {
    result.m_objectImpulse = hkVector4(0, 0, 0);
    return;
  }
  V_t d;
  const V_t bodyPos = V(body->getPosition());
  V_SubV(&d, &bodyPos, &p->mvPos);
  const float len = sqrtf(V_Dot(&d, &d));
  // Scales the offset to length 3: (0, 0, 2) is multiplied by 1.5 and becomes (0, 0, 3). A zero
  // offset skips the division and leaves a zero impulse.
  if (len > 0) V_MulK(&d, &d, kFumeImpulse / len);
  result.m_objectImpulse = hkVector4(d.x, d.y, d.z);
}
