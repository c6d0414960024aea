// AttackPhantomListener (see attackphantomlistener.h): hit delivery and the
// hit effects.

#include "character/attackphantomlistener.h"

#include "character/attackphantomcomponent.h"
#include "character/attackphantoms.h"
#include "character/personsim.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/havokphysics.h"
#include "components/physicaldynamiccomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixvect.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/healthcomponent.h"
#include "gameplay/seekerfume.h"
#include "gameplay/windowcomponent.h"
#include "host/os.h"
#include "sound/soundmgr.h"

using Keystone::Sound::SoundMgr;

namespace {

// Turns phantom overlaps into hits and shows their effects. An enter event runs ProcessCollision,
// which pushes and damages the object behind the body, then hits the person it belongs to, and
// leaves the outcome in mnHitResult; PlayHitEffect reads that to choose an effect and a sound. The
// effect is recorded under the identity of the component that made the phantom, and an exit event
// or the component's own teardown stops it through that key. The listener objects are shared by
// the attack components, so the outcome is valid only within one event and the effect table serves
// all their phantoms together.
constexpr int kMaxPerType = 5;
constexpr int kWindowType = (int)0x8BE4F9DD;
constexpr u32 kAttrFreeze = 0x4691F41A;  // "freeze"
constexpr float kPushImpulse = 5.0f;

// Effect and sound kinds of the attack container's materials, by outcome
// (absorbed, taken, reflected).
// clang-format off
constexpr u32 kHitEffectKind[3] = {0x46B22603, 0x2B5F2D68, 0xA816FBA6};
// Indexed by mnHitResult, like the effect kinds, so the order of the entries has to match the
// values 0 to 2.
constexpr u32 kHitSoundKind[3]  = {0x0A413BC6, 0x96A64130, 0x6B02D6EA};
// clang-format on

template <class C>
int AllOfType(ComponentContainer* c, int type, C** out) {
  // The caller's array needs room for kMaxPerType pointers. A null container gives 0 and leaves it
  // untouched.
  Component* found[kMaxPerType];
  const int n = c ? c->GetAllComponentsByType(type, found, kMaxPerType) : 0;
  for (int i = 0; i < n; i++) out[i] = static_cast<C*>(found[i]);
  return n;
}

V_t Pos(const hkVector4& v) { return V_t{v(0), v(1), v(2)}; }

V_t Direction(const V_t* to, const V_t* from) {
  V_t d;
  V_SubV(&d, to, from);
  const float len = V_Length(&d);
  // Two equal points give a zero vector and no division by zero, so a caller can't count on unit
  // length.
  if (len > 0) V_MulK(&d, &d, 1.0f / len);
  return d;
}

ComponentContainer* AttackContainer(const hkpWorldObject* phantom) {
  return static_cast<ComponentContainer*>(HavokPhysics::GetObjectProperty(phantom, ATTACK_PROP_CONTAINER));
}

// The attack container's component that made the phantom; null when none.
AttackPhantomComponent* PhantomComponent(ComponentContainer* attackContainer, const hkpWorldObject* phantom) {
  constexpr int kMaxPhantoms = 16;
  Component* found[kMaxPhantoms];
  const int n = attackContainer && phantom ? attackContainer->GetAllComponentsByType(AttackPhantomComponent::TYPE,
                                                                                      found, kMaxPhantoms)
                                           : 0;
  for (int i = 0; i < n; i++) {
    auto* a = static_cast<AttackPhantomComponent*>(found[i]);
    // AttackPhantomCreate stores its phantom before adding it to the world, so the match already
    // works for events raised while it is being added.
    if (a->GetPhantom() == phantom) return a;
  }
  return nullptr;
}

// The person who owns the phantom, resolved now through its component (the
// phantom's "person" property is only as fresh as the component's last
// update): null when the owner is no person or is gone.
PersonSim* Attacker(ComponentContainer* attackContainer, const hkpWorldObject* phantom) {
  AttackPhantomComponent* a = PhantomComponent(attackContainer, phantom);
  return a ? a->GetOwnerPerson() : nullptr;
}

// The key of the event's phantom in the hit-effect records (0: no component).
u32 PhantomKey(const PhantomCollisionEvent& event) {
  const hkpWorldObject* phantom = hkGetWorldObject(event.mpPhantom);
  const AttackPhantomComponent* a = phantom ? PhantomComponent(AttackContainer(phantom), phantom) : nullptr;
  return a ? a->HostIdentity() : 0;
}

// A reflected seeker fume turns back on its own: its target's side becomes
// the other side, and the blocker owns its phantoms from now on.
void ReflectFume(SeekerFume* fume, PersonSim* blocker) {
  fume->ReverseDirection();
  fume->mFlags |= SeekerFume::F_REFLECTED;
  fume->SetOwner(blocker, 1);
  SeekerFume::SetPhantomOwner(fume->mpBodyContainer, blocker, 1);
  // The else is needed: with two separate tests, a filter just changed from player to enemies
  // would be changed straight back by the second.
  if (fume->mTargetFilter & FUME_TRIGGER_PLAYER) {
    fume->mTargetFilter = (fume->mTargetFilter & ~FUME_TRIGGER_PLAYER) | FUME_TRIGGER_ENEMIES;
  } else if (fume->mTargetFilter & FUME_TRIGGER_ENEMIES) {
    fume->mTargetFilter = (fume->mTargetFilter & ~FUME_TRIGGER_ENEMIES) | FUME_TRIGGER_PLAYER;
  }
  fume->ReleaseTarget();
}

}  // namespace

void AttackPhantomListener::collisionEnterCallback(const PhantomCollisionEvent& event) {
  // The listener keeps its fields between events, so the last outcome is cleared first; -1 left at
  // the end means nothing was hit and no effect is played.
  mnHitResult = -1;
  // Limits the hit report in ProcessCollision to the moment of entry, as damage over time would
  // otherwise print it again on each overlap event.
  mbHostEntering = true;
  ProcessCollision(event);
  mbHostEntering = false;
  if (mnHitResult != -1) PlayHitEffect(event);
}

void AttackPhantomListener::collisionExitCallback(const PhantomCollisionEvent& event) { StopHitEffect(event); }

// Here a body that stays inside takes no further hits after the one on entry; the overlap listener
// below overrides this.
void AttackPhantomListener::collisionOverlapCallback(const PhantomCollisionEvent&) {}

void AttackPhantomOverlapListener::collisionOverlapCallback(const PhantomCollisionEvent& event) {
  // GetDamage scales damage over time by the frame time, so repeated calls add up to a rate: 20
  // per second at a frame of 0.05 s gives 1 per call, with a multiplier of 1. No effect is played
  // from here.
  ProcessCollision(event);
}

void AttackPhantomListener::ProcessCollision(const PhantomCollisionEvent& event) {
  const hkpWorldObject* phantom = hkGetWorldObject(event.mpPhantom);
  const hkpWorldObject* body = hkGetWorldObject(event.mpOther);
  if (!phantom) return;
  ComponentContainer* attackContainer = AttackContainer(phantom);
  // An owner that is gone credits nobody: its hit is still dealt.
  PersonSim* attacker = Attacker(attackContainer, phantom);
  // The property slot holds a pointer, so the component stored its attack type number cast to one;
  // this casts it back.
  const int typeBit = (int)(uintptr_t)HavokPhysics::GetObjectProperty(phantom, ATTACK_PROP_TYPE);
  const int attackerType = attacker ? attacker->mnType : 0;
  if (!body) return;
  const V_t at = Pos(event.mpPhantom->getTransform().getTranslation());
  auto* fume = static_cast<SeekerFume*>(HavokPhysics::GetObjectProperty(phantom, SEEKERFUME_PROPERTY));

  // Objects.
  PhysicalBaseComponent* bodyComponent = HavokPhysics::GetObjectComponent(body);
  ComponentContainer* object = bodyComponent ? bodyComponent->GetParent() : nullptr;
  bool objectHit = false;
  HealthComponent* health = nullptr;
  WindowComponent* window = nullptr;
  if (object) {
    AttackListenerComponent* listeners[kMaxPerType];
    // Each listener found is told of the hit, even after one has accepted it; one acceptance is
    // enough to count the object as hit.
    for (int i = AllOfType(object, AttackListenerComponent::TYPE, listeners) - 1; i >= 0; i--)
      if (listeners[i]->Hit(typeBit, attackerType, 0.0f)) objectHit = true;
    hkpRigidBody* rb = hkGetRigidBody(event.mpOther);
    // Bodies that are fixed or keyframed aren't pushed. For others the impulse points from the
    // phantom's centre to the centre of mass with length 5: an offset of (6, 0, 8) becomes (0.6,
    // 0, 0.8) and then (3, 0, 4). Applied at the centre of mass, it adds no spin. The push doesn't
    // depend on a listener accepting the hit.
    if (rb && rb->getMotionType() != hkpMotion::MOTION_FIXED && rb->getMotionType() != hkpMotion::MOTION_KEYFRAMED) {
      rb->activate();
      const hkVector4 centre = rb->getCenterOfMassInWorld();
      hkVector4 impulse(centre(0) - at.x, centre(1) - at.y, centre(2) - at.z);
      impulse.normalize3();
      impulse.mul4(kPushImpulse);
      rb->applyPointImpulse(impulse, centre);
    }
    health = static_cast<HealthComponent*>(object->GetComponentByType(HealthComponent::TYPE));
    window = static_cast<WindowComponent*>(object->GetComponentByType(kWindowType));
  }

  // The attack: the first of the container's phantoms that exists.
  AttackPhantomComponent* attack = nullptr;
  AttackPhantomComponent* phantoms[kMaxPerType];
  const int n = AllOfType(attackContainer, AttackPhantomComponent::TYPE, phantoms);
  // When none of them has a phantom the loop ends on the last one, so attack is null only if no
  // such component was found.
  for (int i = 0; i < n; i++) {
    attack = phantoms[i];
    if (attack->GetPhantom()) break;
  }
  const float damage = attack ? attack->GetDamage() : 0.0f;
  const u32 type = attack ? attack->GetSettings().attackType : 0;
  // A local copy, so the hits below are handed this table and not the component's own.
  AttackAttributesTable attributes = attack ? *attack->GetAttributesTable() : AttackAttributesTable{};
  const int overTime = attack && attack->GetSettings().damageOverTime ? 1 : 0;
  const float energyPerHit = attack ? attack->GetSettings().energyPerHit : 0.0f;
  const bool ranged = type == ATTACK_RANGE;
  // Only a ranged attack's container is told to stop, as it is the projectile itself; for other
  // types this does nothing.
  const auto stopProjectile = [&] {
    if (ranged && attackContainer) attackContainer->SendMsg(PERSON_MSG_STOP, 0);
  };

  if (objectHit) {
    mnHitResult = PersonSim::AR_TAKEN;
    if (health && attack) health->HitByAttack(attack->GetDamage());
    if (window) window->Shatter(&at);
    stopProjectile();
  }

  // Persons.
  auto* target = static_cast<PersonSim*>(HavokPhysics::GetObjectProperty(body, HAVOK_PROP_PERSON));
  // With no living person behind the body, the object result set above stands. A seeker fume still
  // explodes if the body belongs to a component.
  if (!target || target->mnMode == PM_DEAD) {
    if (fume && bodyComponent) fume->Explode();
    return;
  }
  // Points towards the target, from the attacker or, when there is none, from the phantom's
  // centre.
  V_t dir = Direction(target->GetPos(), attacker ? attacker->GetPos() : &at);
  // The groups are bit masks and one shared bit is enough: 6 against 2 hits, 4 against 2 doesn't.
  // An attack without a living attacker affects everybody.
  const bool affected = !attacker || (attacker->mpDesc->affectedGroup & target->mpDesc->triggerGroup) != 0;
  if (affected) {
    const float health = target->GetHealth();
    // Replaces the outcome of the object part, so the person's reaction decides the effect when a
    // body has both.
    mnHitResult = target->HitByAttack(&dir, damage, &attributes, (int)type, 0, overTime);
    if (mbHostEntering && target->IsPlayer() && mnHitResult == PersonSim::AR_TAKEN)
      OSReport("AttackPhantomListener: player %d hit by %08x of person %08x: damage %g%s, health %g to %g\n",
               target->mnPlayer, (u32)(attackContainer ? attackContainer->GetName() : 0),
               (u32)(attacker ? attacker->mnName : 0), (double)damage, overTime ? " over time" : "", (double)health,
               (double)target->GetHealth());
    switch (mnHitResult) {
      case PersonSim::AR_ABSORBED:
        if (fume) fume->Explode();
        stopProjectile();
        break;
      case PersonSim::AR_TAKEN:
        stopProjectile();
        // Energy is earned only for a hit that was taken, not for one absorbed or reflected.
        if (attacker && attack) attacker->SetEnergy(attacker->mfEnergy + energyPerHit);
        if (fume) fume->Explode();
        break;
      case PersonSim::AR_REFLECTED:
        // A reflected projectile gets no stop message and flies on with its velocity reversed, so
        // (5, 0, 2) becomes (-5, 0, -2). Other attacks have nothing to turn round, so the attacker
        // takes the same damage and attributes from the opposite direction. That hit is passed as
        // a single one, with the over-time argument 0.
        if (ranged) {
          auto* dynamic = attackContainer ? static_cast<PhysicalDynamicComponent*>(
                                                attackContainer->GetComponentByType(PhysicalDynamicComponent::TYPE))
                                          : nullptr;
          if (hkpRigidBody* rb = dynamic ? dynamic->GetRigidBody() : nullptr) {
            rb->activate();
            hkVector4 v = rb->getLinearVelocity();
            v.mul4(-1.0f);
            rb->setLinearVelocity(v);
          }
          if (fume) ReflectFume(fume, target);
        } else if (attacker) {
          V_t back;
          V_MulK(&back, &dir, -1.0f);
          attacker->HitByAttack(&back, damage, &attributes, (int)type, 0, 0);
        }
        break;
      case PersonSim::AR_IGNORED: stopProjectile(); break;
      default: break;
    }
  }

  // Freeze on impact: the attacker is frozen back.
  if (attacker && target->IsFreezeOnAttackImpact() &&
      (type == ATTACK_CHARGE || type == ATTACK_MELEE || type == ATTACK_KNOCKBACK)) {
    const float freeze = target->DoFreezeBlock();
    if (freeze > 0) {
      V_t away;
      V_SubV(&away, attacker->GetPos(), target->GetPos());
      AttackAttributesTable table{};
      table.count = 1;
      table.entries[0] = {kAttrFreeze, freeze};
      attacker->HitByAttack(&away, 0.0f, &table, (int)ATTACK_MELEE, 0, 0);
    }
  }
}

void AttackPhantomListener::PlayHitEffect(const PhantomCollisionEvent& event) {
  // The limit counts the effects of all phantoms using this listener. Outcomes outside 0 to 2 have
  // no entry in the kind tables and must not index them.
  if (mnHitEffects >= MAX_HIT_EFFECTS || mnHitResult < 0 || mnHitResult > 2) return;
  const hkpWorldObject* phantom = hkGetWorldObject(event.mpPhantom);
  const hkpWorldObject* body = hkGetWorldObject(event.mpOther);
  ComponentContainer* attackContainer = phantom ? AttackContainer(phantom) : nullptr;
  auto* materials = attackContainer ? static_cast<MaterialPropertiesComponent*>(
                                          attackContainer->GetComponentByType(MaterialPropertiesComponent::TYPE))
                                    : nullptr;
  SurfacePropertiesComponent* surface = body ? HavokPhysics::GetObjectSurfaceComponent(body) : nullptr;
  if (!materials || !surface) return;
  const int key = (int)surface->GetMaterialName();
  const u32 effect = materials->GetMaterialAttribute(key, (int)kHitEffectKind[mnHitResult], 1.0f);
  const u32 sound = materials->GetMaterialAttribute(key, (int)kHitSoundKind[mnHitResult], 1.0f);
  // Only a phantom's own component can stop its effects.
  const u32 phantomKey = PhantomKey(event);
  // Without an effect there is no sound either. An effect with key 0 could never be found again,
  // so none is started.
  if (!effect || !phantomKey) return;
  surface->HostActed();  // its material chose the hit's effect
  materials->HostActed();
  if (SurfaceRefComponent* lender = SurfaceRefComponent::HostLenderOf(body)) lender->HostActed();
  const V_t at = Pos(event.mpPhantom->getTransform().getTranslation());
  Mtx_t m{};
  // The effect stands at the phantom's centre with no rotation, whatever way the phantom is
  // turned.
  m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
  m.m[3][0] = at.x;
  m.m[3][1] = at.y;
  m.m[3][2] = at.z;
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)effect, 1, 0, 0, nullptr);
  if (!c) return;
  c->SendMsg(PERSON_MSG_START, 0);
  // RemoveHitEffect does the matching Release, so each container created here needs its record.
  // The record holds a reference that can turn null, not a bare pointer.
  maHitEffects[mnHitEffects++] = sHitEffect{HostRef<ComponentContainer>(c), phantomKey};
  if (sound && SoundMgr::Get()) SoundMgr::Get()->Play((int)sound, &at);
}

void AttackPhantomListener::StopHitEffect(const PhantomCollisionEvent& event) { RemoveHitEffect(PhantomKey(event)); }

// Takes the key from the component directly, without the search by phantom that exit events need.
// AttackPhantomDestroy calls it before it lets the phantom go.
void AttackPhantomListener::RemoveHitEffect(const AttackPhantomComponent* phantom) {
  if (phantom) RemoveHitEffect(phantom->HostIdentity());
}

// An effect deleted under the listener resolves to null: the container
// manager deletes every container, locked or not, when it shuts down, and
// may do so before the phantom whose effect it was.
void AttackPhantomListener::RemoveHitEffect(u32 phantomKey) {
  if (!phantomKey) return;
  // Removal moves the last record into the gap. Going backwards, that record has already been
  // checked, so none is skipped: keys A, B, A with A removed first lose index 2, then B passes,
  // then B moves into index 0 and one record is left.
  for (int i = mnHitEffects - 1; i >= 0; i--) {
    if (maHitEffects[i].mnPhantom != phantomKey) continue;
    // Has to be read before the next line overwrites the record.
    ComponentContainer* c = maHitEffects[i].mpEffect.Get();
    maHitEffects[i] = maHitEffects[--mnHitEffects];
    maHitEffects[mnHitEffects] = {};
    if (c) {
      // The table is already consistent when the message goes out, and the stop comes first
      // because the container may not outlive the Release.
      c->SendMsg(PERSON_MSG_STOP, 0);
      c->Release();
    }
  }
}
