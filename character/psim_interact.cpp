// Prepared-animation modes: interaction (walk to a level object's spot, then
// its in, loop and out animations), user animation (script-asked plays),
// throw (an object made in the hand at one note and launched at another)
// and first person (the slingshot and the web-shot aim). Each start callback
// advances its mode's step by one and sets the timer to the animation's
// length.

#include <cmath>

#include "components/descmgr.h"
#include "core/crc32.h"
#include "character/attackphantomcomponent.h"
#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "character/personsimdesc.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/havokphysics.h"
#include "components/physicalcomponent.h"
#include "components/physicaldynamiccomponent.h"
#include "components/physicaldynamicshapecomponent.h"
#include "character/personsimmgr.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/hostnames.h"
#include "core/streamunittypes.h"
#include "gameplay/fpilistenercomponent.h"
#include "gameplay/interactcomponent.h"
#include "gfx/animtable.h"
#include "gfx/character.h"
#include "gfx/cs_skelmarker.h"
#include "gfx/notetrack.h"
#include "host/mtx.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"

namespace {

enum {
  MOVE_IDLE = 1,
  MOVE_WALKFWD = 5,
  MOVE_SPECIALATTACK1 = 67,
  MOVE_SLINGSHOT_IDLE = 103,
  MOVE_SLINGSHOT_ATTACK = 104,
};

constexpr u32 kNoteInteractMask = 0x0F000000;
constexpr u32 kNoteSlingHide = 0x2000;
constexpr u32 kNoteSlingReload = 0x4000;
constexpr int kMsgThrow = (int)0x4F934137;
constexpr int kMsgSlingFired = (int)0x58120999;
constexpr int kMsgHide = (int)0xA499CB2B;
constexpr int kMsgSlingReloaded = (int)0x8D4DA644;
constexpr int kMsgShow = (int)0x320ED901;
constexpr unsigned kPropThrownObject = 0x007269B7;
constexpr float kDegToRad = 0.017453292f;
constexpr float kGravity = 9.8f;
// The first-person look ray: as far as a sign can be read, on the bullet
// layer (static scenery and bodies), nearest records first.
constexpr float kLookRange = 20.0f;
constexpr unsigned kLookRayFilter = 0x29;  // layer 41, "layer_bullet"
constexpr int kLookRecords = 4;

PersonSim* Self(void* person) { return static_cast<PersonSim*>(person); }

void CallLater(VM::VMObject* cb) {
  if (cb) HostScriptCall().Delayed(cb);
}

// A masked play of an animation id: no mask, no time, the person as the
// start callback's user.
int PlayMasked(PersonSim* p, int anim, Character::StartCB cb, float blend, void* user, int layer) {
  if (!p->mpCharacter) return 0;
  return p->mpCharacter->PlayAnim(anim, 0, nullptr, 0.0f, cb, p, blend, 0, nullptr, user, 0, layer);
}

// The thrown object's physics: its PhysicalDynamicComponent, else its
// PhysicalDynamicShapeComponent.
PhysicalDynamicBase* ThrownPhysics(ComponentContainer* c) {
  if (auto* d = static_cast<PhysicalDynamicComponent*>(c->GetComponentByType(PhysicalDynamicComponent::TYPE))) return d;
  return static_cast<PhysicalDynamicShapeComponent*>(c->GetComponentByType(PhysicalDynamicShapeComponent::TYPE));
}

}  // namespace

bool PersonSim_ThrowVelocity(const V_t* from, const V_t* target, float angle, float dt, V_t* out) {
  V_t d;
  V_SubV(&d, target, from);
  const float h = sqrtf(d.x * d.x + d.z * d.z);
  const float denom = 2.0f * cosf(angle) * (sinf(angle) + dt * fabsf(d.y));
  // A flat throw at the target's height, a downward angle or a vertical one
  // has no ballistic answer: the object is only dropped.
  if (!(denom > 0.0f)) return false;
  const float speed = sqrtf(kGravity * h / denom);
  if (!std::isfinite(speed)) return false;
  V_t flat{d.x, 0, d.z};
  if (V_LengthSq(&flat) > 0) V_Norm(&flat);
  V_MulK(out, &flat, speed * cosf(angle));
  out->y = speed * sinf(angle);
  return true;
}

// ---- Interaction -----------------------------------------------------------------------------------

namespace {

u32 InteractFlags(const PersonSim* p) {
  InteractComponent* ic = p->mpInteract.Get();
  return ic ? ic->GetFlags() : 0;
}

int PlayInteract(PersonSim* p, int anim) {
  if (InteractFlags(p) & InteractComponent::FLAG_MOVENAMES)
    return p->PlayAnim(AnimTable::ParseMoveFromCrc32(anim), 0.0f, PersonSim::InteractAnimCB, p);
  return PlayMasked(p, anim, PersonSim::InteractAnimCB, 5.0f, p, 3);
}

void InteractPoint(const PersonSim* p, V_t* pos) {
  V_t dir;
  if (InteractComponent* ic = p->mpInteract.Get()) {
    ic->GetAnimPos(pos, &dir);
  } else {
    *pos = p->mvPos;
  }
}

}  // namespace

void PersonSim::InteractAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  p->mnInteractStep++;
  p->mfInteractTimer = PersonSim_AnimLength(anim);
}

void PersonSim::EnterInteract() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  mnInteractStep = 0;
  mfTargetLean = 0;
  V_t at, d;
  InteractPoint(this, &at);
  V_SubV(&d, &at, &mvPos);
  mfInteractTimer = mpDesc->walkSpeed > 0 ? V_Length(&d) / mpDesc->walkSpeed : 0.0f;
}

void PersonSim::StateInteract() {
  const float dt = mfFrameTime;
  mfInteractTimer -= dt;
  TurnToward(mfInteractFacing);
  InteractComponent* ic = mpInteract.Get();
  switch (mnInteractStep) {
    case 0:
      if (InteractFlags(this) & InteractComponent::FLAG_NOWALK) {
        mnInteractStep = 100;
        break;
      }
      if (mpLocoMotion) {
        V_t at, v;
        InteractPoint(this, &at);
        V_SubV(&v, &at, &mvPos);
        V_SetLength(&v, &v, mpDesc->walkSpeed);
        mpLocoMotion->SetVelocity(&v);
      }
      PlayAnim(MOVE_WALKFWD, 0.0f, nullptr, nullptr);
      if (mfInteractTimer <= 0) mnInteractStep = 100;
      break;
    case 100:
      if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
      if (!mpCharacter || !mnInteractInAnim) {
        mnInteractStep = 200;
      } else {
        mnInteractStep = 101;
        PlayInteract(this, mnInteractInAnim);
      }
      break;
    case 102:
      if (mfInteractTimer <= 0) {
        if (ic) ic->SendInAnimationDoneMessage();
        mnInteractStep = 200;
      }
      break;
    case 200:
      if (!mpCharacter) {
        mnInteractStep = 300;
      } else {
        mnInteractStep = 201;
        PlayInteract(this, mnInteractLoopAnim);
      }
      break;
    case 202:
      if (ic && (GetAnimationNotes() & kNoteInteractMask)) ic->SendNoteMessage();
      if (mnInteractLoops != -1) {
        if (mfInteractTimer <= 0) {
          if (--mnInteractLoops > 0) {
            mnInteractStep = 200;
          } else {
            mnInteractStep = 300;
            if (ic) ic->SendLoopAnimationDoneMessage();
          }
        }
      } else if (mbInteractLoopForever) {
        if (mfInteractTimer <= 0) mnInteractStep = 200;
      } else {
        mnInteractStep = 300;
        if (ic) ic->SendLoopAnimationDoneMessage();
      }
      break;
    case 300:
      if (!mpCharacter || !mnInteractOutAnim) {
        mnPendingMode = PM_IDLE;
      } else {
        mnInteractStep = 301;
        PlayInteract(this, mnInteractOutAnim);
      }
      break;
    case 302:
      if (mfInteractTimer <= 0) {
        if (ic) ic->SendOutAnimationDoneMessage();
        mnPendingMode = PM_IDLE;
      }
      break;
    default:  // 101, 201, 301: waiting for the start callback
      break;
  }
}

void PersonSim::ExitInteract() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

// ---- User animation --------------------------------------------------------------------------------

namespace {

int PlayUser(PersonSim* p, int anim) {
  return PlayMasked(p, anim, PersonSim::UserAnimCB, p->mfUserBlend, nullptr, p->TstFlag(HI_BLENDANIM) ? 2 : 3);
}

}  // namespace

void PersonSim::UserAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  p->mnUserStep++;
  p->mfUserTimer = PersonSim_AnimLength(anim);
}

void PersonSim::EnterUserAnim() {
  mnUserStep = mnUserInAnim ? 0 : 100;
  mbUserStop = 0;
  mfUserBlendProgress = 0;
}

void PersonSim::StateUserAnim() {
  const float dt = mfFrameTime;
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mfUserTimer -= dt;
  if (IsInAir()) mnPendingMode = PM_AIR;
  if (TstFlag(HI_BLENDANIM) && mpUserAnimBlendCB) {
    mfUserBlendProgress += mfUserBlend * dt;
    // Rate 0: no blend, done on the first frame.
    if (mfUserBlendProgress >= 1.0f || mfUserBlend <= 0) {
      CallLater(mpUserAnimBlendCB.Get());
      mpUserAnimBlendCB.Reset();
    }
  }
  auto endLoop = [this] {
    if (mnUserOutAnim) {
      mnUserStep = 201;
      PlayUser(this, mnUserOutAnim);
    } else {
      mnPendingMode = PM_IDLE;
    }
  };
  HostNamesHandAgain again(mHostUserAnims);  // host: from where the call that asked for them had them
  switch (mnUserStep) {
    case 0:
      if (!mpCharacter || !mnUserInAnim) {
        mnUserStep = 100;
      } else {
        mnUserStep = 1;
        PlayUser(this, mnUserInAnim);
      }
      break;
    case 2:
      if (mfUserTimer <= 0) mnUserStep = 100;
      break;
    case 100:
      if (!mpCharacter) {
        mnUserStep = 200;
      } else {
        mnUserStep = 101;
        PlayUser(this, mnUserAnim);
      }
      break;
    case 102:
      if (mbUserStop || V_LengthSq(&mvMoveDir) > 0.25f) {
        endLoop();
      } else if (mfUserTimer <= 0) {
        if (mnUserLoops > 0 && --mnUserLoops == 0) {
          endLoop();
        } else {
          mnUserStep = 100;
        }
      }
      break;
    case 200:
      if (!mpCharacter || !mnUserOutAnim) {
        mnPendingMode = PM_IDLE;
      } else {
        mnUserStep = 201;
        PlayUser(this, mnUserOutAnim);
      }
      break;
    case 202:
      if (mfUserTimer <= 0) mnPendingMode = PM_IDLE;
      break;
    default:  // 1, 101, 201: waiting for the start callback
      break;
  }
  mfTargetLean = 0;
}

void PersonSim::ExitUserAnim() {
  ClrFlag(HI_BLENDANIM);
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  CallLater(mpUserAnimCB.Get());
}

// ---- Throw -----------------------------------------------------------------------------------------

int PersonSim::DoThrow(const V_t* target, float angleDegrees) {
  if (!target) return 0;
  if (mnMode == PM_USERANIM) SwitchMode(PM_IDLE);
  HostEndAlertForRequest();
  if (mnMode != PM_IDLE && mnMode != PM_RUN) return 0;
  mfThrowAngle = angleDegrees * kDegToRad;
  mvThrowTarget = *target;
  SwitchMode(PM_THROW);
  return 1;
}

void PersonSim::ThrowAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  p->mnThrowStep++;
  p->mfThrowTimer = PersonSim_AnimLength(anim);
}

void PersonSim::EnterThrow() {
  mpThrownObject.Clear();
  mnThrowStep = 0;
  mfThrowTimer = 0;
}

namespace {

// The hand: the "marker" of the model placed by the visual matrix; the
// visual matrix itself without the marker.
void ThrowHand(PersonSim* p, Mtx_t* out) {
  const u32 name = p->mpDesc->throwMarker;
  const int type = SkelMarker_GetSkelMarker((int)name);
  // Host: a marker name of no marker type throws from the visual matrix; said once.
  if (!type && name && name != (u32)PERSON_MARKER_SELF)
    HostNames_RecordLack("skeleton marker", name, "person", DescMgr::HostNameOf(p->mpDesc));
  const Mtx_t* marker = p->GetMarkerMtx(type);
  if (marker) {
    PSMTX44Concat(marker->m, p->mVisualMtx.m, out->m);
  } else {
    *out = p->mVisualMtx;
  }
}

bool NotesCarry(const PersonSim* p, u32 noteName) {
  const int flag = Notetrack_GetNoteFlag((int)noteName);
  // Host: a note of none of the engine's names never comes; said once.
  if (!flag && noteName) HostNames_RecordLack("note", noteName, "person", DescMgr::HostNameOf(p->mpDesc));
  return flag != 0 && (p->GetAnimationNotes() & (u32)flag) != 0;
}

// The thrower owns the thrown object's attack phantoms: armed in the hand,
// they never hit the thrower, and their hits are the thrower's (its
// melee group says whom they affect).
void OwnThrown(PersonSim* p, ComponentContainer* c) {
  constexpr int kMax = 4;
  Component* found[kMax];
  const int n = c->GetAllComponentsByType(AttackPhantomComponent::TYPE, found, kMax);
  for (int i = 0; i < n; i++) static_cast<AttackPhantomComponent*>(found[i])->SetOwner(p, 1);
}

// While in the hand the object's body is keyframed to it, so it neither
// falls nor drifts from the hand; let go, it is simulated again (thrown or
// dropped, a thrown object flies).
void HoldThrown(ComponentContainer* c) {
  if (PhysicalDynamicBase* phys = ThrownPhysics(c)) phys->SetDynamic(0);
}

void LetGoThrown(ComponentContainer* c) {
  PhysicalDynamicBase* phys = ThrownPhysics(c);
  if (!phys) return;
  phys->ActivateDynamic();
  // The hand's keyframe motion is not part of the throw.
  if (hkpRigidBody* body = phys->GetRigidBody()) PhysicalDynamic_Stop(body);
}

// Lets the object go when still held (steps below 4: a launched one flies on
// untouched) and gives back its lock. An object that has gone meanwhile has
// taken its lock with it.
void ReleaseThrown(PersonSim* p) {
  if (ComponentContainer* c = p->mpThrownObject.Get()) {
    if (p->mnThrowStep < 4) LetGoThrown(c);
    c->Release();
  }
  p->mpThrownObject.Clear();
}

void Launch(PersonSim* p, ComponentContainer* c) {
  c->SendMsg(kMsgThrow, 1);
  LetGoThrown(c);
  PhysicalDynamicBase* phys = ThrownPhysics(c);
  hkpRigidBody* body = phys ? phys->GetRigidBody() : nullptr;
  if (!body) return;  // nothing to launch: the message is all it gets
  HavokPhysics::SetObjectProperty(body, kPropThrownObject, c);
  // It leaves from the hand: the held body trails it by a frame.
  Physical_Beam(body, c->GetCompMtx());
  V_t v;
  if (!PersonSim_ThrowVelocity(c->GetPos(), &p->mvThrowTarget, p->mfThrowAngle, p->mfFrameTime, &v)) return;
  const float mass = body->getMass();
  const V_t* at = c->GetPos();
  body->activate();
  body->applyPointImpulse(hkVector4(v.x * mass, v.y * mass, v.z * mass), hkVector4(at->x, at->y, at->z));
}

}  // namespace

void PersonSim::StateThrow() {
  const float dt = mfFrameTime;
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  if (mnThrowStep < 0 || mnThrowStep > 4) mnThrowStep = 0;
  // Steps 2 and 3 run out with the animation: an object still in the hand is
  // let go where the hand left it (released, not launched).
  auto runOut = [this, dt] {
    mfThrowTimer -= dt;
    if (mfThrowTimer <= 0) {
      ReleaseThrown(this);
      mnPendingMode = PM_IDLE;
    }
  };
  switch (mnThrowStep) {
    case 0:
      if (!PlayAnim(MOVE_SPECIALATTACK1, 0.0f, ThrowAnimCB, this)) mnThrowStep = 1;
      break;
    case 1: mnThrowStep = 2; break;
    case 2:
      if (!mnThrowObject) {
        mnPendingMode = PM_IDLE;
        break;
      }
      if (mpCharacter && NotesCarry(this, mpDesc->throwCreateNote)) {
        Mtx_t hand;
        ThrowHand(this, &hand);
        RomInstanceStr* rom;
        {
          HostNamesHandAgain again(mHostThrowNames);
          rom = RomInstanceStr::Create((u32)mnThrowObject, 0, 0);
        }
        if (rom) {
          // Kept when unlocked: a thrown object stays in the world after the throw.
          ComponentContainer* made = ComponentContainerMgr::CreateContainer(&hand, rom, 0, 0, nullptr);
          mpThrownObject.Set(made);
          if (made) {
            PersonSim_Place(made, &hand);
            HoldThrown(made);
            OwnThrown(this, made);
          }
          rom->Delete(0);
        }
        mnThrowStep = 3;
      }
      runOut();
      break;
    case 3:
      // An object gone from the hand (deleted by its script) leaves an empty
      // hand: the throw plays on to its end with nothing to launch.
      if (ComponentContainer* thrown = mpThrownObject.Get()) {
        Mtx_t hand;
        ThrowHand(this, &hand);
        PersonSim_Place(thrown, &hand);
        thrown->SetCompMtx(&hand);
        if (mpCharacter && NotesCarry(this, mpDesc->throwImpulseNote)) {
          Launch(this, thrown);
          mnThrowStep = 4;
        }
      } else {
        mnThrowStep = 4;
      }
      runOut();
      break;
    case 4:
      mfThrowTimer -= dt;
      if (mfThrowTimer <= 0) {
        ReleaseThrown(this);
        mnPendingMode = PM_IDLE;
      }
      break;
  }
}

void PersonSim::ExitThrow() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  if (ComponentContainer* thrown = mpThrownObject.Get()) {
    thrown->SendMsg(kMsgThrow, 1);
    ReleaseThrown(this);
  }
  mpThrownObject.Clear();
}

// ---- First person ----------------------------------------------------------------------------------

void PersonSim::FirstPersonModeAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = Self(person);
  p->mbFPFire = 0;
  p->mnFPStep = 1;
  p->mfFPTimer = PersonSim_AnimLength(anim);
}

void PersonSim::EnterFirstPersonMode() {
  mnFPStep = 0;
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mfFPTimer = 0;
  mbFPFire = 0;
  mbFPWebFire = 0;
}

FPIListenerComponent* PersonSim::HostFirstPersonLook() {
  V_t from;
  if (mpCharacter) {
    GetHeadPosition(&from);
  } else {
    from = mvPos;
    if (mpDesc) from.y += mpDesc->proxyLength + mpDesc->proxyRadius;
  }
  // Along the facing as it stands this frame (the matrix follows it later).
  const V_t forward{cosf(mfAngle), 0.0f, sinf(mfAngle)};
  V_t to;
  V_AddVK(&to, &from, &forward, kLookRange);
  PersonRayCastHitObject hits[kLookRecords];
  const int n = PersonSimMgr::DoRayCastList(&from, &to, kLookRayFilter, hits, kLookRecords, 0);
  for (int i = 0; i < n && i < kLookRecords; i++) {
    if (hits[i].person) return nullptr;  // a person stands in the way
    PhysicalBaseComponent* body = HavokPhysics::GetObjectComponent(hits[i].object);
    ComponentContainer* c = body ? body->GetParent() : nullptr;
    // The person's own bodies do not block its view.
    if (c && (c == mpContainer || c == mpPhysicalContainer)) continue;
    auto* fpi = c ? static_cast<FPIListenerComponent*>(c->GetComponentByType(FPIListenerComponent::TYPE)) : nullptr;
    if (!fpi || !fpi->IsListening()) return nullptr;
    fpi->Hit();
    return fpi;
  }
  return nullptr;
}

void PersonSim::StateFirstPersonMode() {
  const float dt = mfFrameTime;
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  HostFirstPersonLook();
  if (!mbFPSlingshot) {
    if (mnFPStep == 0) PlayAnim(MOVE_IDLE, 0.0f, nullptr, nullptr);
    if (mbFPWebFire && UpdateFireWebShot() == 0) {
      // The arrival has switched to the web shot already; the aim enters it
      // once more, so the target hears off and on a second time.
      SwitchMode(PM_WEBSHOT);
      return;
    }
    if (mnFPStep == 3) SwitchMode(PM_IDLE);
    return;
  }
  ComponentContainer* sling = mapWeapons[WEAPON_RIGHTHAND];
  switch (mnFPStep) {
    case 0:
      if (!mbFPFire) {
        PlayAnim(MOVE_SLINGSHOT_IDLE, 0.0f, nullptr, nullptr);
      } else if (!PlayAnim(MOVE_SLINGSHOT_ATTACK, 0.0f, FirstPersonModeAnimCB, this)) {
        mbFPFire = 0;
      }
      break;
    case 1: {
      mfFPTimer -= dt;
      const u32 notes = GetAnimationNotes();
      if (sling && mpCharacter && (notes & kNoteSlingHide)) {
        sling->SendMsg(kMsgSlingFired, 1);
        sling->SendMsg(kMsgHide, 1);
      }
      if (notes & kNoteSlingReload) mnFPStep = 2;
      break;
    }
    case 2:
      mfFPTimer -= dt;
      if (mfFPTimer <= 0) {
        mnFPStep = 0;
        if (sling) {
          sling->SendMsg(kMsgSlingReloaded, 1);
          sling->SendMsg(kMsgShow, 1);
        }
      }
      break;
    case 3: SwitchMode(PM_IDLE); break;
  }
}
