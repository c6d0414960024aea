// PersonSim damage, hits and death (see personsim.h). Health changes reach
// scripts at the end of the frame; the descriptor's "attackcallback" is
// called at once.

#include "ai/aivomanager.h"
#include "character/attackdefinition.h"
#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "components/surfacepropertiescomponent.h"
#include "components/triggercomponent.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/streamunittypes.h"
#include "gameplay/explosioncomponent.h"
#include "gfx/animtable.h"
#include "gfx/character.h"
#include "gfx/cs_skelanim.h"
#include "host/os.h"
#include "player/playerinput.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/soundemitter.h"

using Keystone::Sound::SoundEmitter;

namespace {

// Attribute ids are compared by value with the entries of an attack's table. HitByAttack has a
// case for most of them; an id without a case still reaches the attack callback but changes
// nothing else in the hit.
constexpr u32 ATTR_STUN = 0xF374D10E;
constexpr u32 ATTR_STUN2 = 0x34786672;
constexpr u32 ATTR_PUSH = 0x1F5CECBD;
constexpr u32 ATTR_KNOCKDOWN = 0xDD99F1DD;
constexpr u32 ATTR_STABILITY = 0xAF9E4596;
constexpr u32 ATTR_UNSTOPPABLE = 0xFF285EB8;
constexpr u32 ATTR_BLOCKOPTION = 0x9A33CE1B;
constexpr u32 ATTR_FIRE = 0x58DE09CF;
constexpr u32 ATTR_FREEZE = 0x4691F41A;
constexpr u32 ATTR_WEBSHOT = 0x852BDCB8;
constexpr u32 ATTR_ALLHEALTH = 0x1CA4C331;
constexpr u32 ATTR_ATTACHEDEFFECT = 0x2AEB54FB;
constexpr u32 ATTR_NPCFACTOR = 0x92810226;
constexpr u32 ATTR_PASSKNOCKINVUL = 0xBB669509;
constexpr u32 ATTR_PASSIMMUNE = 0xC11DDC98;
constexpr u32 MATERIAL_ATTRIBUTE_EFFECT = 0xFA7AEFFB;
// Used when a freeze attribute's weighted value is zero or less; a positive value is itself taken
// as the freeze time.
constexpr float kSoftFreezeTime = 0.25f;
constexpr u32 kTriggerExplosion = 0x2;    // the explosion trigger type
constexpr unsigned kExplosionLayer = 46;  // "layer_explosion"
constexpr float kCeilingProbe = 1.5f;     // how far above an explosion a ceiling is looked for
constexpr int kMoveHitMelee = 45;
constexpr int kMoveHitMeleeBack = 46;

// Calls the descriptor's attack callback at once with five arguments.
void AttackCallback(PersonSim* p, u32 attribute, float value, float amount, int type) {
  if (!p->mpDesc->attackCallback || !DScriptMgr::IsCreated()) return;
  HostScriptCall()
      .Table(p->GetZephyrTable())
      .Word(attribute)
      .Number(value)
      .Number(amount)
      .Word((u32)type)
      .Call(p->mpDesc->attackCallback);
}

void ScheduleTable(PersonSim* p, VM::VMObject* cb) {
  if (!cb || !DScriptMgr::IsCreated()) return;
  VM::VMObject* table = p->GetZephyrTable();
  if (!table) return;
  HostScriptCall().Table(table).Delayed(cb);
}

// In a query, -1 stands for any type or any attribute. In a row it is no wildcard: a row whose
// type is -1 matches only a query for type -1 that also names an attribute. Rows of type
// ATTACK_ALL match every type only if the caller asks for that with allMatchesType.
bool RowMatches(const PersonSimAttackOutcome& r, int type, int attribute, bool allMatchesType) {
  if (r.type == -1 && attribute == -1) return false;
  bool typeOk = r.type == type || type == -1 || (allMatchesType && (u32)r.type == ATTACK_ALL);
  bool attrOk = r.attribute == attribute || attribute == -1;
  return typeOk && attrOk;
}

}  // namespace

// The health change rule: a rise gains "adjustment", anything else loses it;
// the health callback runs at the end of the frame.
void PersonSim_SetHealth(PersonSim* p, float h) {
  // With adjustment 2 and health 50, a request for 40 stores 38 and a request for 60 stores 62.
  // Nothing is clamped here, so callers must limit h themselves and must expect the stored value
  // to differ from h.
  float adj = p->mpDesc->adjustment;
  p->mfHealth = h > p->mfHealth ? h + adj : h - adj;
  PersonSim_ScheduleNumber(p->mpHealthCB.Get(), p->mfHealth);
}

// The stun a hit asks for: the descriptor's stun animation, recovery 5 s;
// none in the air modes.
static void RequestHitStun(PersonSim* p, float time) {
  // This only records a request and its parameters; the mode is not switched here.
  if (p->mnMode == PM_AIR || p->mnMode == PM_JUMP || p->mnMode == PM_GLIDE) return;
  p->mfStunTime = time;
  p->mnStunAnim = (int)p->mpDesc->stunAnim;
  p->mnStunB = 0;
  p->mfStunRecover = 5.0f;
  p->SetFlag(HI_STUNREQUEST);
}

// Removal of health as by Damage, without the protection test.
static void LoseHealth(PersonSim* p, float amount, int type) {
  // The amount is scaled by both descriptor factors: 10 with stunDamageFactor 2 and damageFactor
  // 0.5 takes 10 from a stunned person and 5 from any other, before SetHealth applies its
  // adjustment.
  float f = p->mnMode == PM_STUNNED ? p->mpDesc->stunDamageFactor : 1.0f;
  PersonSim_SetHealth(p, p->mfHealth - f * amount * p->mpDesc->damageFactor);
  p->mnLastDamageType = type;
  // Each loss starts the regeneration delay anew, even one whose amount is zero.
  if (p->mpDesc->enableRegenerate) {
    p->SetFlag(HI_REGEN);
    p->mfRegenDelay = p->mpDesc->timeToRegen;
    p->mnRegenStep = 100;
  }
  if (p->mpVOEvent && SoundEmitter::Exists()) SoundEmitter::Stop(&p->mpVOEvent, 1);
  // The handle is dropped even when no emitter exists to stop it, so a later loss does not stop a
  // stale event.
  p->mpVOEvent = nullptr;
}

// Multiplies the damage factors of all matching rows, so two rows of 0.5 give 0.25 and no match
// gives 1. ATTACK_ALL rows are not counted here, unlike in GetAttributeFactor.
float PersonSim::GetDamageFactor(int type, int attribute) const {
  float f = 1.0f;
  // The count is capped so that a descriptor with too large a number cannot lead the loop past its
  // outcome array.
  u32 n =
      mpDesc->numAttackOutcomes > PERSONSIMDESC_MAX_OUTCOMES ? PERSONSIMDESC_MAX_OUTCOMES : mpDesc->numAttackOutcomes;
  for (u32 i = 0; i < n; i++)
    if (RowMatches(mpDesc->attackOutcomes[i], type, attribute, false)) f *= mpDesc->attackOutcomes[i].damageFactor;
  return f;
}

// Works like GetDamageFactor on the attribute factors, with ATTACK_ALL rows included. The matched
// output tells "no row" from "rows whose product is 1", a difference the stability case of
// HitByAttack depends on.
float PersonSim::GetAttributeFactor(int type, int attribute, int* matched) const {
  float f = 1.0f;
  int any = 0;
  u32 n =
      mpDesc->numAttackOutcomes > PERSONSIMDESC_MAX_OUTCOMES ? PERSONSIMDESC_MAX_OUTCOMES : mpDesc->numAttackOutcomes;
  for (u32 i = 0; i < n; i++) {
    if (RowMatches(mpDesc->attackOutcomes[i], type, attribute, true)) {
      f *= mpDesc->attackOutcomes[i].attributeFactor;
      any = 1;
    }
  }
  if (matched) *matched = any;
  return f;
}

void PersonSim::Damage(float amount, int type) {
  if (IsProtected()) return;
  LoseHealth(this, amount, type);
}

// Health and the last damage type are set even for a protected person; protection, LO_NODIE or an
// unknown cause only keep mnDeathCause from being written.
void PersonSim::Kill(int cause) {
  mnLastDamageType = cause;
  PersonSim_SetHealth(this, 0.0f);
  if (!IsProtected() && !TstFlag(LO_NODIE) && AttackType_IsKnownOrNone((u32)cause)) mnDeathCause = cause;
}

void PersonSim::AddHealth(float amount) {
  float h = mfHealth + amount;
  // The cap applies to the requested value; SetHealth adds its adjustment afterwards.
  if (h > mfMaxHealth) h = mfMaxHealth;
  PersonSim_SetHealth(this, h);
}

void PersonSim::SetEnergy(float e) {
  if (e < 0) e = 0;
  if (e > mfMaxEnergy) e = mfMaxEnergy;
  // Compared after clamping, so adding energy at the maximum does not schedule the callback.
  if (e == mfEnergy) return;
  mfEnergy = e;
  PersonSim_ScheduleNumber(mpEnergyCB.Get(), e);
}

// Resolves one blow in fixed stages: pass attributes, immunity and protection, the attribute loop,
// push, block, shattering, stability, then either a reaction or a plain hit. Health lost is amount
// * f * b, where f gathers row factors and b is the block scale: amount 20, f 0.5 and b 0.5 give
// 5, which LoseHealth scales further. Several stages return early, so their order decides which
// effects can combine.
int PersonSim::HitByAttack(const V_t* dir, float amount, AttackAttributesTable* attributes, int type, int hitAnim,
                           int noReaction) {
  if (mnMode == PM_DEAD || !mbActive) return AR_TAKEN;
  int result = AR_TAKEN;
  // A null table counts as an attack without attributes, and the count is held within the fixed
  // entry array.
  int count = attributes ? attributes->count : 0;
  if (count > AttackAttributesTable::MAX_ENTRIES) count = AttackAttributesTable::MAX_ENTRIES;
  if (count < 0) count = 0;

  // The pass attributes: only the first one met is weighed.
  bool passImmune = false;
  for (int i = 0; i < count; i++) {
    u32 h = attributes->entries[i].attribute;
    if (h != ATTR_PASSKNOCKINVUL && h != ATTR_PASSIMMUNE) continue;
    float v = attributes->entries[i].value * GetAttributeFactor(type, (int)h, nullptr);
    if (v != 0) {
      // Cleared before the IsProtected test below, so that test already sees the new state.
      if (h == ATTR_PASSKNOCKINVUL) ClrFlag(LO_KNOCKINVUL);
      if (h == ATTR_PASSIMMUNE) passImmune = true;
    }
    // Stops at the first pass attribute even if its weighted value was zero; a second one in the
    // table has no effect.
    break;
  }
  if (IsBlocking() && IsPlayer())
    OSReport("PersonSim: player %08x blocks a blow (%08x)%s\n", (u32)mnName, (u32)type,
             !passImmune && TstFlag(HI_IMMUNE) ? ", immune" : "");
  if (!passImmune && TstFlag(HI_IMMUNE)) return AR_IGNORED;

  if (IsProtected()) {
    result = AR_IGNORED;
    // A protected person who blocks can still reflect the blow. Any other result of DoBlock is
    // turned back into AR_IGNORED, and neither health nor attributes are touched.
    if (IsBlocking()) {
      DoBlock(type, &result, dir, 0, 0);
      if (result != AR_REFLECTED) result = AR_IGNORED;
    }
    return result;
  }

  bool shieldAbsorbs = DoShield();
  // The base factor comes from rows whose attribute is 0; the loop below multiplies in the factors
  // of the attributes it handles.
  float f = GetDamageFactor(type, 0);
  float stunTime = 0, push = 0, knockdown = 0, stability = 0;
  bool reaction = false, stabilityActed = false, unstoppable = false, blockOption = false, froze = false;
  for (int i = 0; i < count; i++) {
    u32 h = attributes->entries[i].attribute;
    float value = attributes->entries[i].value;
    int matched = 0;
    float a = GetAttributeFactor(type, (int)h, &matched);
    float d = GetDamageFactor(type, (int)h);
    float v = a * value;
    // The script runs here, before the attribute takes effect, and may change this person. That is
    // why mode and protection are read afresh further down rather than kept from the start.
    AttackCallback(this, h, v, amount * d, type);
    switch (h) {
      case ATTR_STUN:
      case ATTR_STUN2:
        // Assigned, not summed: with two stun entries the last one sets the time, while both
        // multiply f.
        stunTime = v;
        f *= d;
        reaction = true;
        break;
      case ATTR_PUSH:
        push = v;
        f *= d;
        break;
      case ATTR_KNOCKDOWN:
        f *= d;
        // A person already in knockback is not knocked down again, but the entry's damage factor
        // has been counted all the same.
        if (a > 0 && mnMode != PM_KNOCKBACK) {
          knockdown = v;
          reaction = true;
        }
        break;
      case ATTR_STABILITY:
        f *= d;
        // Stability acts only if the descriptor has a row for it; without this test the neutral
        // factor 1 would let it act on everyone.
        if (matched && !mpDesc->isMeleeHitStun && !shieldAbsorbs) {
          stability = v;
          stabilityActed = true;
        }
        break;
      case ATTR_UNSTOPPABLE:
        f *= d;
        // Tests the raw value, so an attribute factor of 0 does not cancel it. The block option
        // below does the same.
        if (value != 0) unstoppable = true;
        break;
      case ATTR_BLOCKOPTION:
        f *= d;
        if (value != 0) blockOption = true;
        break;
      case ATTR_FIRE: CreateAttributeEffect((int)h, 1); break;
      case ATTR_FREEZE:
      case ATTR_WEBSHOT:
        f *= d;
        if (v > 0) {
          const AttackDefinition* def = mpAttackCombo ? mpAttackCombo->mpDefinition : nullptr;
          if (mpCharacter && def && def->mpDesc) {
            // A person frozen in mid-attack would not finish the attack, so each weapon is first
            // sent the current attack's message to end its collision.
            for (ComponentContainer* w : mapWeapons)
              if (w) w->SendMsg((int)def->mpDesc->deactivateCollision, 1);
          }
          mfFreezeTime = v;
        } else {
          mfFreezeTime = kSoftFreezeTime;
          // Marks the short freeze, which the shatter test below leaves alone.
          SetFlag(HI_SOFTFREEZE);
        }
        CreateAttributeEffect((int)h, 0);
        Freeze();
        // Keeps the blow that freezes a person from also shattering them in the same call.
        froze = true;
        break;
      case ATTR_ALLHEALTH:
        // The value is only a switch: any positive one passes the whole current health as the
        // loss, whatever its size.
        if (v * mfMaxHealth > 0 && !shieldAbsorbs && !IsProtected()) LoseHealth(this, mfHealth, type);
        break;
      case ATTR_ATTACHEDEFFECT:
        if (v > 0) CreateAttributeEffect((int)h, 1);
        break;
      case ATTR_NPCFACTOR:
        if (!IsPlayer()) f *= d * v;
        break;
      default: break;
    }
  }

  // Push.
  if (push > 0 && mnMode != PM_KNOCKBACK && !shieldAbsorbs && (!IsBlocking() || unstoppable) && mnMode != PM_STRUGGLE) {
    DoPushback(dir, push);
    reaction = true;
  }
  // Block scale.
  float b = 1.0f;
  // DoBlock may also write result, which the later returns hand to the caller unless a shield
  // replaces it with AR_ABSORBED.
  if (IsBlocking()) b = DoBlock(type, &result, dir, blockOption ? 1 : 0, unstoppable ? 1 : 0);

  // A frozen non-player shatters.
  if (TstFlag(HI_FROZEN) && !froze && !IsPlayer() && !TstFlag(HI_SOFTFREEZE)) {
    if (!IsProtected()) LoseHealth(this, mfHealth, type);
    return result;
  }

  if (stabilityActed) {
    // With b 0.5, f 1, stability 2 and amount 10 the stability hit is 10. If the check that
    // follows knocks the person down, damage is applied here and the call ends, so it is not
    // applied twice.
    StabilityHit(b * f * stability * amount);
    if (StabilityKnockdownCheck(dir)) {
      if (!IsProtected()) LoseHealth(this, amount * f * b, type);
      DoKnockdown(dir, 0.001f);
      SetFlag(LO_KNOCKINVUL);
      return result;
    }
  }

  if (reaction) {
    if (shieldAbsorbs) {
      result = AR_ABSORBED;
    } else if (!IsProtected()) {
      LoseHealth(this, amount * f * b, type);
    }
    // A block scale of 0 suppresses knockdown and stun; the attack still counts as a reaction.
    if (b > 0) {
      if (knockdown != 0) {
        if (mnShieldFlags & 0x2) DestroyShield();
        DoKnockdown(dir, knockdown);
        SetFlag(LO_KNOCKINVUL);
      }
      if (stunTime != 0) RequestHitStun(this, stunTime);
    }
    return result;
  }

  // No reaction: shield, type rules, hit animation, health.
  if (mpDesc->shieldHealth > 0 && (mnShieldFlags & 0x2) && mfShieldHealth > 0) {
    mfShieldHealth -= b * amount * f;
    // The shield takes the whole blow: one of 20 against 5 left breaks it and the remaining 15 is
    // not passed on. LoseHealth still runs below with amount 0, which records the type and
    // restarts the regeneration delay.
    f = 0;
    if (mfShieldHealth <= 0) {
      mfShieldHealth = 0;
      AttackCallback(this, ATTR_KNOCKDOWN, 0, amount, type);
      DestroyShield();
    }
  }
  // While HI_LASERHIT is set, the callbacks and hit animation are skipped, but the health loss
  // below still applies.
  if (!TstFlag(HI_LASERHIT)) {
    u32 t = (u32)type;
    if (t == ATTACK_MELEE || t == ATTACK_KNOCKBACK || t == ATTACK_CHARGE) {
      if (mpDesc->isMeleeHitStun) {
        RequestHitStun(this, 1.0f);
        // For such a person a melee blow becomes a one second stun in place of damage.
        f = 0;
      } else {
        ScheduleTable(this, mpMeleeHitCB.Get());
      }
    } else if (t == ATTACK_MAGIC) {
      ScheduleTable(this, mpMagicHitCB.Get());
    } else if (t == ATTACK_LASER || t == ATTACK_PLAYER_LASER) {
      SetFlag(HI_LASERINVUL | HI_LASERHIT);
    }
    int anim = hitAnim;
    if (!anim) {
      V_t fwd{mVisualMtx.m[2][0], mVisualMtx.m[2][1], mVisualMtx.m[2][2]};
      // A blow travelling the way the person faces comes from behind and picks 46; one from the
      // front, or without a direction, picks 45.
      anim = (dir && V_Dot(dir, &fwd) > 0) ? 46 : 45;
    }
    if (!noReaction) DoHit(anim, 0);
  }
  if (shieldAbsorbs) {
    result = AR_ABSORBED;
  } else if (!IsProtected()) {
    LoseHealth(this, amount * f * b, type);
  }
  return result;
}

// Returns 1 if the hit was accepted. Depending on the descriptor, it either plays a masked
// animation over the current mode at once, or only stores the animation and raises LO_HITREQUEST.
// The second way refuses modes that a hit must not interrupt.
int PersonSim::DoHit(int anim, int playVO) {
  bool vo = playVO && mpDesc->voTagHit && !TstFlag(LO_NOVO);
  if (mpDesc->isHitSubState) {
    if (mnSubState != SUBSTATE_NONE || mnMode == PM_DEAD) return 0;
    mnSubState = SUBSTATE_HIT;
    mbSubStateHold = 1;
    auto* mask = static_cast<CharacterBlendMaskDesc*>(
        DescMgr::FindID((int)mpDesc->hitSubStateAnimMask, (int)BLENDMASK_DESC_TYPE));
    if (mpCharacter) mpCharacter->PlayMaskOverrideAnim(anim, mnMood, mask, SubStateAnimCB, this);
    if (mpDesc->hitSound && SoundEmitter::Exists())
      SoundEmitter::Start((int)mpDesc->hitSound, &mvPos, nullptr, &mpHitSoundEvent);
    if (vo) PlayVOTag(mpDesc->voTagHit);
    return 1;
  }
  if (mnSubState == SUBSTATE_BLOCK || mnSubState == SUBSTATE_HIT) return 0;
  if (mnMode == PM_DEAD || mnMode == PM_KNOCKBACK || mnMode == PM_FIRSTPERSON || mnMode == PM_BLOCK) return 0;
  if (mnMode == PM_ATTACK && !IsAttackInterruptible()) return 0;
  if (mnMode == PM_STRUGGLE) SetStruggleStatus(1);
  if (vo) PlayVOTag(mpDesc->voTagHit);
  mnHitAnim = anim;
  SetFlag(LO_HITREQUEST);
  return 1;
}

// The effect is looked up in the person's material properties, with 0 meaning none. Unattached
// effects are created at once and held in mpFreezeEffect; attached ones go through an attach
// request. While a freeze effect exists, no further effect of either kind is started.
void PersonSim::CreateAttributeEffect(int attribute, int attached) {
  if (mpFreezeEffect.Get() || !mpMaterialProperties) return;
  u32 effect = mpMaterialProperties->GetMaterialAttribute((int)MATERIAL_ATTRIBUTE_EFFECT, attribute, 0.0f);
  if (!effect) return;
  if (!attached) {
    RomInstanceStr* rom = RomInstanceStr::Create(effect, 0, 0);
    if (!rom) return;
    // Not deleted when unlocked: the manager deletes it once it is dead, and
    // the freeze's end tells it to die.
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&mVisualMtx, rom, 0, 0, nullptr);
    if (c) {
      mpFreezeEffect.Set(c);
      c->SendMsg(PERSON_MSG_START, 0);
      c->Release();
    }
    // The rom is needed only for the creation and is deleted even if no container came back.
    rom->Delete(0);
    return;
  }
  // An effect that is already attached is not added again, so repeated fire hits do not stack
  // copies.
  for (int i = 0; i < mnAttached; i++)
    if (maAttached[i].container && maAttached[i].container->GetArchetype() &&
        maAttached[i].container->GetArchetype()->name == effect)
      return;
  // Requests still waiting are checked too, since an attach asked for earlier may not yet show in
  // maAttached.
  for (const AttachRequest& r : maAttachRequests)
    if (r.person && r.archetype == (int)effect) return;
  RequestAttachObject((int)effect, PERSON_MARKER_SELF, 0, nullptr);
}

void PersonSim::Freeze() {
  SetFlag(HI_FROZEN);
  if (mpLocoMotion) mpLocoMotion->Freeze();
  if (mpKeyframedBody) {
    mpKeyframedBody->activate();
    // A keyframed body keeps moving at its last velocity until told otherwise, so without this it
    // would drift away from the frozen person.
    mpKeyframedBody->setLinearVelocity(hkVector4(0, 0, 0));
  }
}

void PersonSim::Unfreeze() {
  // A freeze set by script outlasts the timed one: while its flag is set, this call does nothing.
  if (TstFlag(LO_SCRIPTFREEZE)) return;
  ClrFlag(HI_FROZEN);
  if (mpCharacter) mpCharacter->mbPhaseLock = 0;
}

int PersonSim::IsFreezeOnAttackImpact() const {
  return mnMode != PM_DEAD && mpDesc->freezeTime > 0 && IsBlocking() ? 1 : 0;
}

// Pays the energy cost and returns the freeze time, or returns 0 and takes nothing if energy is
// short. With energy 30 and a cost of 10, 20 remains. Each successful call pays, so call it once
// per impact.
float PersonSim::DoFreezeBlock() {
  if (mfEnergy < mpDesc->freezeEnergy) return 0;
  float e = mfEnergy - mpDesc->freezeEnergy;
  if (e < 0) e = 0;
  if (e > mfMaxEnergy) e = mfMaxEnergy;
  if (e != mfEnergy) {
    mfEnergy = e;
    PersonSim_ScheduleNumber(mpEnergyCB.Get(), e);
  }
  return mpDesc->freezeTime;
}

void PersonSim::FreezeAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  float d = PersonSim_AnimLength(anim);
  p->mnUserStep = 102;
  // mfFreezePoseTime is a fraction of the animation: at 0.25, a 2 second animation leaves 1.5
  // seconds on the timer.
  p->mfUserTimer = d * (1.0f - p->mfFreezePoseTime);
}

// The line of sight from an explosion at t to p; a blocked ray is tried
// again from just under a ceiling within reach above t (t is raised).
static bool ExplosionReaches(V_t* t, const V_t* p) {
  if (!HavokPhysics::DoRayCast(t, p, kExplosionLayer, nullptr, nullptr, nullptr)) return true;
  float u = 0;  // a miss leaves it at 0: the ray is cast again from t
  const V_t up{t->x, t->y + kCeilingProbe, t->z};
  HavokPhysics::DoRayCast(t, &up, kExplosionLayer, &u, nullptr, nullptr);
  // The hit fraction u is scaled by 0.99 to stop short of the ceiling: with t at height 10 and u
  // 0.4, the ceiling is at 10.6 and the new start at 10.594. Starting on the surface itself could
  // make the second ray hit it.
  t->y += 0.99f * kCeilingProbe * u;
  return !HavokPhysics::DoRayCast(t, p, kExplosionLayer, nullptr, nullptr, nullptr);
}

void PersonSim::DamageCBEnter(TriggerComponent* trigger, void* person) {
  PersonSim* p = static_cast<PersonSim*>(person);
  if (!p || !trigger || !(trigger->GetActiveFilter() & kTriggerExplosion) || !p->mpDesc->hurtByExplosions) return;
  ComponentContainer* source = trigger->GetParent();
  auto* explosion =
      source ? static_cast<ExplosionComponent*>(source->GetComponentByType(ExplosionComponent::TYPE)) : nullptr;
  if (!explosion) return;  // an explosion volume without its component hurts no one

  // The ray and the distance use a capsule point moved into the world by the visual matrix;
  // without a character the person's position serves.
  V_t at = p->mvPos;
  if (p->mpCharacter) {
    V_t local;
    p->mpCharacter->GetCapsulePosition(&local, 1);
    Mtx_MulV(&p->mVisualMtx, &local, &at);
  }
  V_t t;
  trigger->GetPos(&t);
  // Without a physics world nothing can block the explosion. When the ray was retried, t has been
  // raised, and the distance below is measured from there.
  if (HavokPhysics::GetWorld() && !ExplosionReaches(&t, &at)) return;

  V_t d;
  V_SubV(&d, &at, &t);
  // The component is given the squared distance, not the distance.
  const float damage = explosion->CalcExplosionDamage(V_Dot(&d, &d));
  const float most = explosion->GetDamage();
  const float r = most > 0 ? damage / most : 0.0f;  // an explosion of no damage rumbles at 0, not NaN
  // Damage does its own protection test, so a protected person loses no health here but still gets
  // the rumble and the hit reaction.
  p->Damage(damage, 0);
  if (p->mpPlayerInput) p->mpPlayerInput->Rumble(0.4f, r);
  if (damage > 0) {
    V_t to;
    V_SubV(&to, source->GetPos(), &p->mvPos);
    const V_t* forward = reinterpret_cast<const V_t*>(p->mMtx.m[2]);
    p->DoHit(V_Dot(forward, &to) >= 0 ? kMoveHitMeleeBack : kMoveHitMelee, 0);
  }
}

// Leaving the volume does nothing; an explosion's damage is dealt once, on entry.
void PersonSim::DamageCBExit(TriggerComponent*, void*) {}

void PersonSim::HitByFumes(float damage) {
  switch (mnMode) {
    case PM_IDLE:
    case PM_RUN:
    case PM_AIR:
    case PM_INTERACT:
    case PM_HIT: break;
    case PM_JUMP:
    case PM_GLIDE:
    case PM_LAND:
    case PM_USERANIM:
    // These modes are left for idle first, so the hit below is requested from idle.
    case PM_WALLJUMP: SwitchMode(PM_IDLE); break;
    default: return;  // ledges, boxes, throws, death and the rest ignore fumes
  }
  // Scheduled before the damage and regardless of it, so scripts hear of fumes even when
  // protection stops the loss.
  ScheduleTable(this, mpFumesHitCB.Get());
  Damage(damage, (int)PERSON_CAUSE_RANGE);
  if (mpPlayerInput) mpPlayerInput->Rumble(mpDesc->rumbleLength, mpDesc->rumbleForce);
  DoHit(kMoveHitMelee, 0);
}
