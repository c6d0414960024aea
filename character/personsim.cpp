// PersonSim creation and destruction, the physics bodies and the small
// accessors (see personsim.h).

#include "character/personsim.h"
#include "character/personref.h"

#include <cstring>
#include <new>

#include "ai/aivomanager.h"
#include "character/attackphantomcomponent.h"
#include "character/locomotion.h"
#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "components/surfacepropertiescomponent.h"
#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "core/brixmtx.h"
#include "core/inplay.h"
#include "core/brixquat.h"
#include "core/brixvect.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/streamunittypes.h"
#include "gameplay/heatcomponent.h"
#include "gameplay/zonelist.h"
#include "gfx/character.h"
#include "gfx/cs_skelbone.h"
#include "gfx/lightmgr.h"
#include "gfx/lightstate.h"
#include "gfx/shadowmap.h"
#include "host/mtx.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/soundemitter.h"

using Keystone::Sound::SoundEmitter;

namespace {

// Brings a pooled person to life and takes it apart again. Create resets the fields, then builds
// locomotion, character, person container, effects, listeners and physics in that order, enters
// the first state and activates the script object; Destroy releases all this and ends by
// deactivating it. The object itself is reused, so mbActive and the life serial tell one life from
// the next, and PersonRef checks both. CreatePersonContainer, SetCharacter and InitPhysical can
// also run in mid-life, and each first clears away or sets aside what it replaces.
constexpr u32 kTriggerPerson = 0x1;
constexpr u32 kTriggerAttract = 0x100;
constexpr unsigned kLayerTriggerPlayer = 23;
constexpr unsigned kLayerTriggerAI = 24;
constexpr float kKeyframedRadius = 0.4f;

// Takes the pointer by reference and nulls it, so releasing the same field twice does no harm.
void ReleaseContainer(ComponentContainer*& c) {
  if (c) c->Release();
  c = nullptr;
}

// If SoundEmitter no longer exists, nothing happens and the pointer keeps its value, so callers
// that need it null must clear it themselves.
void StopEvent(FMOD::Event** e) {
  if (*e && SoundEmitter::Exists()) SoundEmitter::Stop(e, 1);
}

// c must not be null. The result is null when the container has no trigger, and callers test for
// that.
TriggerComponent* PersonTrigger(ComponentContainer* c) {
  return static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::TYPE));
}

// Releases the person container. Its trigger forgets the person first:
// another lock may keep the container alive.
void ReleasePersonContainer(PersonSim* p) {
  if (p->mpContainer)
    if (TriggerComponent* trigger = PersonTrigger(p->mpContainer))
      if (trigger->GetOwner() == p) trigger->SetOwner(nullptr);
  ReleaseContainer(p->mpContainer);
  // This points at a component of the container just released, so it must go with it.
  p->mpMaterialProperties = nullptr;
}

// The person's ray and trigger layers.
unsigned TriggerLayer(const PersonSim* p) { return p->IsPlayer() ? kLayerTriggerPlayer : kLayerTriggerAI; }

// Takes the keyframed body out of the world (unless it is out already),
// drops it and the zone list that watches it. The list goes while the body
// is still referenced: it clears the body's mark, so a removal the locked
// world defers finds no list.
void DropKeyframedBody(PersonSim* p) {
  if (p->mpKeyframedBody && !p->TstFlag(LO_EVENTSOFF) && HavokPhysics::GetWorld())
    HavokPhysics::GetWorld()->removeEntity(p->mpKeyframedBody);
  delete p->mpZoneList;
  p->mpZoneList = nullptr;
  if (p->mpKeyframedBody) {
    // Gives back the person's own reference. The world holds one of its own for as long as the
    // body is in it.
    p->mpKeyframedBody->removeReference();
    p->mpKeyframedBody = nullptr;
  }
}

}  // namespace

// Only the words a pooled person must have before its first Create.
PersonSim::PersonSim()
    : mbActive(0), mpLocoMotion(nullptr), mpContainer(nullptr), mpCharacter(nullptr), mpOldCharacter(nullptr),
      mnOldCharacterFrames(0), mnAttackFlags(0), mnKnockFlags(0), mnShieldFlags(0), mnAbilities(0) {}

// Releases nothing; a person's resources are given back in Destroy.
PersonSim::~PersonSim() {}

// Stores the handle and the life serial as a pair, or zeroes both, so that IsHeld is false for a
// person that was not alive.
void PersonRef::Set(PersonSim* p) {
  const bool alive = p && p->mbActive;
  mnHandle = alive ? p->HostHandle() : 0;
  mnLife = alive ? p->HostLife() : 0;
}

PersonSim* PersonRef::Get() const {
  auto* p = static_cast<PersonSim*>(ObjectRef_Resolve(mnHandle));
  // A handle that still resolves is not enough. If the person was held in life 7 and its slot now
  // runs life 8, the serials differ and the result is null; between the two lives mbActive is 0,
  // which gives null as well.
  return p && p->mbActive && p->HostLife() == mnLife ? p : nullptr;
}

void PersonOrContainerRef::Set(void* owner, bool isPerson) {
  mbPerson = isPerson;
  // Both references are dropped before one is set, because IsHeld looks at both and an owner of
  // the former kind would otherwise still count.
  mPerson.Clear();
  mContainer.Clear();
  if (isPerson)
    mPerson.Set(static_cast<PersonSim*>(owner));
  else
    mContainer.Set(static_cast<ComponentContainer*>(owner));
}

ComponentContainer* PersonOrContainerRef::Container() const { return mContainer.Get(); }

void* PersonOrContainerRef::Get() const {
  return mbPerson ? static_cast<void*>(mPerson.Get()) : static_cast<void*>(mContainer.Get());
}

// Accepts the person's own type and whatever its base class accepts.
bool PersonSim::IsZephyrType(int type) { return type == ZEPHYR_TYPE || ZephyrObject::IsZephyrType(type); }

// Needs a slot that is new or has been through Destroy: the pointers below are overwritten without
// being released. pos and desc are read at once and must not be null.
void PersonSim::Create(const V_t* pos, float angle, const PersonSimDesc* desc, const CharacterDesc* cd, int animTable,
                       int variant, int noEffects, int throwObject, int physical, int keyframedBody, int player,
                       VM::VMObject* voTable, ZephyrObject* owner, int) {
  static u32 snHostLives = 0;
  // One counter serves all persons and is raised before use, so the first life is 1 and 0 stays
  // free for a PersonRef that holds nobody.
  mnHostLife = ++snHostLives;
  // Set early because PersonRef::Set holds nobody while this is 0, and later steps of Create pass
  // this person on as an owner.
  mbActive = 1;
  mnRayCastResult = nullptr;
  mpVOLookupTable = voTable;
  mpOwner = owner;
  mnMode = mnPrevMode = mnPendingMode = PM_NONE;
  mpDesc = desc;
  InitAttackState();

  mfDamageMultiplier = desc->damageMultiplier;
  mfShieldHealth = desc->shieldHealth;

  mvPos = *pos;
  V_Set(&mvVel, 0, 0, 0);
  mfAngle = mfAngle2 = mfVisualAngle = angle;
  mfAimAngle = angle;
  mfTurnTarget = angle;
  mfAttachAngle = 0;
  mfNoSteerTime = 0;
  V_Set(&mvMoveDir, 0, 0, 0);
  mfTargetLean = mfLean = 0;
  mfGroundY = mfGroundY2 = pos->y;
  V_Set(&mvGroundNormal, 0, 1, 0);
  V_Set(&mvGroundVel, 0, 0, 0);
  mnMoveClass = 0;
  mpLeftHandMarker = mpRightHandMarker = nullptr;
  mpAttachMtx = nullptr;
  mpAttachOwner.Clear();
  mpFreezeEffect.Clear();
  mpStunEffect = nullptr;
  mpAttackCombo = nullptr;
  mbPushed = 0;
  V_Set(&mvPush, 0, 0, 0);
  mfPushTime = 0;
  mfScale = 1.0f;
  V_Set(&mvCenterOffset, 0, 0, 0);
  mvCenter = mvPos;
  mnAISector = 0;
  mfStunTime = mfStunRecover = 0;
  mnStunB = mnStunAnim = 0;

  mFlags = HI_HEADTURN | 0x02400844ull;
  if (keyframedBody) {
    // A keyframed person starts without HI_HEADTURN, and LO_KEYFRAMEBODY is what makes
    // InitPhysical build the sphere body further down.
    mFlags = 0x02400844ull | LO_KEYFRAMEBODY;
  } else {
    ClrFlag(LO_KEYFRAMEBODY);
  }
  PSMTX44Identity(mMtx.m);
  // mMtx has to be ready from here on: the person container, the effects and the physical
  // container are all created from it.
  CalcPlayerMtx();
  mRootMtx = mMtx;

  mnName = 0;
  mnType = 0;
  mnPlayer = (s8)player;
  if (player) mnName = PERSON_NAME_PLAYER;
  ClrFlag(HI_LASERINVUL | HI_LASERHIT);

  // InitPhysical, called near the end, first drops the keyframed body, the zone list and the
  // physical container, so these pointers must be null rather than left from an earlier life.
  mpKeyframedBody = nullptr;
  mpPhysicalContainer = nullptr;
  mpDamageListener = mpPOIListener = nullptr;
  mfZoneDamage = mfZoneInterval = mfZoneTimer = 0;
  mpBreathContainer = nullptr;
  mnBreathArchetype = 0;
  mbBreathPlaying = 0;
  mfBreathTime = 0;
  mpBodyEffect = mpEyeCenterEffect = mpEyeLeftEffect = mpEyeRightEffect = nullptr;
  for (ComponentContainer*& w : mapWeapons) w = nullptr;
  mpLeftWeaponMesh = mpRightWeaponMesh = nullptr;
  for (AttachRequest& r : maAttachRequests) r = AttachRequest{};
  memset(maAttached, 0, sizeof maAttached);
  memset(maAttachedOwnerSet, 0, sizeof maAttachedOwnerSet);
  mnAttached = mnAttachPending = 0;
  mnSubState = SUBSTATE_NONE;
  mbSubStateHold = 0;
  mfSubStateTime = 0;
  mnStunStep = 0;
  mnSeekerFumes = 0;
  mfFrameTime = 0;
  mnLockCount = 0;
  mnMood = 0;
  mfHealth = 1.0f;
  mfMaxHealth = 1.0f;
  mfMaxEnergy = mfEnergy = desc->maxEnergy;
  mfEnergyRegenRate = desc->energyRegenRate;
  mpZoneList = nullptr;
  mpPlayerInput = nullptr;
  mfAirSafetyTime = 0;
  V_Set(&mvPrevAttachedPos, 0, 0, 0);
  mfSpeedFactor = 1.0f;
  mnShadowType = 1;
  mbShadowOn = 0;
  mbShadowMapOn = 0;
  mpShadowMap = nullptr;
  mfBlobOffsetX = mfBlobOffsetZ = 0;
  InitPushBoxFreeForm();
  mpVOEvent = mpHitSoundEvent = nullptr;

  // The size passed is half the sum of proxy length and radius: 1.2 and 0.4 give 0.8.
  mpLightState = LightMgr::NewLightState(1, pos, 0.5f * (desc->proxyLength + desc->proxyRadius), nullptr);
  if (mpLightState) mpLightState->mFlags |= (s16)(0x2 | (player ? 0x1 : 0));

  ClrFlag(HI_STANDJUMP | HI_HINTPENDING | LO_SCRIPTFREEZE);
  mnShieldFlags = 0;
  V_Set(&mvKnockVel, 0, 0, 0);
  mnKnockPhase = 0;
  mnKnockNextPhase = 2;
  mfStability = 1.0f;
  mnShieldSlot = 0;
  mfKnockTime = 0;
  mbBlockReflect = 0;
  mfBlockReflectCostFactor = 1.0f;
  mnStrugglePhase = mnStruggleNextPhase = 0;
  mnStruggleStatus = 0;
  mbStruggleStarted = 0;
  mpStruggle.Clear();
  mfStruggleTime = mfStruggleProgress = 0;
  mfStruggleLossDamage = mfStruggleDamageRate = mfStruggleLossRate = mfStruggleGainRate = 0;
  for (u32& a : maStruggleAnims) a = 0;
  mbStruggleMeterOn = 0;
  for (HostScriptFunctionRef* cb : {&mpHealthCB, &mpEnergyCB, &mpMeleeHitCB, &mpMagicHitCB, &mpFumesHitCB, &mpDeathCB,
                                    &mpLoadedCB, &mpUserAnimCB, &mpUserAnimBlendCB})
    cb->Reset();
  mnDeathCause = 0;
  mnLastDamageType = 0;
  mfFallSpeed = 0;
  mpGroundSurface.Clear();
  mpHostGroundSurfaceRef.Clear();
  mpMaterialProperties = nullptr;
  mnAmbientSound = 0;
  mpAmbientEvent = nullptr;
  mpWindZone = nullptr;
  mpMirrorZone = nullptr;
  mpSoundBankZone = nullptr;
  mpHintContainer.Clear();
  mfHintHeight = 0;
  mfBlockRecoverTime = 1000000.0f;
  mfFreezeTime = 0;
  mfLaserInvulTime = 0;
  mnThrowObject = throwObject;
  mHostThrowNames.n = 0;
  mHostThrowNames.FromCall((u32)throwObject, "marker");  // streamed when the throw makes it
  mpLedge.Clear();
  mpLadder.Clear();
  mnLadderClimb = 0;
  mpInteract.Clear();
  mnHitAnim = 0;
  mnUserAnim = mnUserInAnim = mnUserOutAnim = mnUserLoops = 0;
  mHostUserAnims.n = 0;
  mfUserBlend = 0;
  mbUserStop = 0;
  mnUserStep = 0;
  mfUserTimer = 0;
  mnDeadStep = 0;
  mnCurMove = 0;
  mbWebFlying = 0;
  mbWebStop = mbWebFirstPull = 0;
  mvWebTip = mvWebTarget = mvWebCtrl0 = mvWebStart = mvWebEnd = mvWebCtrl1 = V_t{0, 0, 0};
  mfWebStartDist2 = 0;
  mpGrappleTarget.Clear();
  mnInteractStep = 0;
  mfInteractTimer = 0;
  mfUserBlendProgress = 0;
  mpThrownObject.Clear();
  mnThrowStep = 0;
  mfThrowTimer = mfThrowAngle = 0;
  mvThrowTarget = V_t{0, 0, 0};
  mnFPStep = mbFPSlingshot = mbFPFire = mbFPWebFire = 0;
  mfFPTimer = 0;
  mbDoubleJumpRequest = 0;
  mfLedgeInputAngle = mfLedgeInputAmount = 0;
  mbGlideLocked = 0;
  mfGlideForward = 0;
  mfJumpTime = mfJumpFlightTime = mfJumpLastY = 0;
  mbDoubleJumped = mnJumpFalling = 0;
  mfJumpIntroTime = -1;
  mvJumpImpulse = V_t{0, 0, 0};
  mfJumpImpulseScale = mfJumpImpulseY = 0;
  mfAirGroundTime = mfAirStuckTime = 0;
  mbFallVOPlayed = 0;
  mfLandTime = 0;
  mnLandKind = -1;
  mnGlideStep = mnGlideNextStep = 0;
  mnGlideMove = 84;
  mfGlideTimer = mfGlideWindAccel = 0;
  mvGlideVel = V_t{0, 0, 0};
  mnWallJumpStep = mnWallJumpNextStep = 0;
  mfWallJumpTimer = mfWallStallTime = 0;
  mbWallJumpGo = 0;
  mvWallNormal = mvLastWallNormal = V_t{0, 0, 0};
  mfAttackChargeTime = mfAttackPhaseSpeed = 0;
  mpMoveConstraintCB = nullptr;
  mnPOITriggers = 0;
  mnInterests = 0;
  mpInterestTarget = nullptr;

  mpLocoMotion = nullptr;
  // Any other movement mode leaves mpLocoMotion null, which is why its users test it first.
  if (desc->movementMode == PERSON_MODE_NORMAL) {
    mpLocoMotion = CreateHavokLocoMotion(this);
  } else if (desc->movementMode == PERSON_MODE_SPLINE) {
    mpLocoMotion = CreateSplineLocoMotion(this, (int)desc->spline);
  }

  // With no current character, SetCharacter takes its first-time path: no mode change and nothing
  // set aside.
  mpCharacter = nullptr;
  mpCharacterDesc = cd;
  mnAnimTable = animTable;
  // HostFindManipulatedBones reads the first record's bone as the one used before, so it must not
  // see an index from another life.
  for (BoneManipulator& m : maBoneManipulators) m.bone = m.parent = -1;
  SetCharacter(cd, variant);

  ClrFlag(HI_REGEN);
  mfRegenDelay = 0;
  mfRegenTime = 0;
  mnRegenStep = 100;

  // CreatePersonContainer begins by releasing whatever this holds.
  mpContainer = nullptr;
  CreatePersonContainer();

  // noEffects leaves out the weapons as well as the body and eye effects. The stunned effect below
  // is requested either way.
  if (!noEffects) {
    struct {
      u32 archetype;
      int marker;
      ComponentContainer** out;
    } effects[] = {{desc->bodyEffect, 35, &mpBodyEffect},
                   {desc->eyeCenterEffect, 131, &mpEyeCenterEffect},
                   {desc->eyeLeftEffect, 129, &mpEyeLeftEffect},
                   {desc->eyeRightEffect, 130, &mpEyeRightEffect}};
    for (auto& e : effects) {
      if (!e.archetype) continue;
      Mtx_t at = mMtx;
      // Places the effect at the marker, carried into the world by the person's matrix. If the
      // character lacks that marker, the effect starts at the person's own matrix.
      if (const Mtx_t* marker = GetMarkerMtx(e.marker)) PSMTX44Concat(marker->m, mMtx.m, at.m);
      *e.out = ComponentContainerMgr::CreateContainer(&at, (int)e.archetype, 1, 0, 0, nullptr);
    }
    if (mpBodyEffect) mpBodyEffect->SendMsg(PERSON_MSG_START, 0);
    for (int slot = 0; slot < NUM_WEAPONS; slot++) {
      if (!desc->weapons[slot]) continue;
      RomInstanceStr* rom = RomInstanceStr::Create(desc->weapons[slot], 0, 0);
      if (!rom) continue;
      ComponentContainer* w = ComponentContainerMgr::CreateContainer(&mVisualMtx, rom, 1, 0, nullptr);
      if (w) SetWeapon(slot, w, 0);
      // The instance string is needed only for the creation call and is deleted whether or not a
      // container came of it.
      rom->Delete(0);
    }
  }

  // This container arrives later through StunnedEffectCB, with this person as its user pointer.
  // Destroy cancels the request if it has not arrived by then.
  if (desc->stunnedEffect)
    ComponentContainerMgr::CreateContainer((int)desc->stunnedEffect, &mMtx, 1, StunnedEffectCB, this, 0, nullptr);

  mpDamageListener = TriggerListener::Create(&mvPos, 0.0f, DamageCBEnter, DamageCBExit, this, nullptr, nullptr, 0);
  if (mpDamageListener) {
    // The filter is set and committed before Add, so the listener goes in with its filter in
    // place.
    mpDamageListener->SetCollisionFilter(PersonSim::DAMAGE_LISTENER_FILTER, 0);
    mpDamageListener->CommitCollisionFilter();
    mpDamageListener->Add();
  }
  mnPOITriggers = 0;
  mpPOIListener = TriggerListener::Create(&mvPos, desc->poiListenerRadius, nullptr, nullptr, this, mapPOITriggers,
                                          &mnPOITriggers, MAX_POI_TRIGGERS);
  if (mpPOIListener) {
    mpPOIListener->SetCollisionFilter(PersonSim::POI_LISTENER_FILTER, 0);
    mpPOIListener->CommitCollisionFilter();
    mpPOIListener->Add();
  }

  // The bone manipulators were found by SetCharacter above.

  ClrFlag(LO_PHYSICALFORCED);
  SetFlag(LO_PHYSICAL, physical);
  InitPhysical(physical);

  // PM_SPAWN needs both a spawn effect in the descriptor and a mode that has the state; otherwise
  // the person starts idle. The state is entered only now that character, containers and physics
  // are built.
  EnterState(desc->spawnEffect && HostModeHasState(PM_SPAWN) ? PM_SPAWN : PM_IDLE);
  ZephyrActivate();
}

// Replaces the person container and hooks its components up to this person. If the creation fails,
// mpContainer and mpMaterialProperties stay null, and users of either must allow for that.
void PersonSim::CreatePersonContainer() {
  ReleasePersonContainer(this);
  mpContainer = ComponentContainerMgr::CreateContainer(&mMtx, (int)mpDesc->archetype, 1, 0, 0, nullptr);
  if (!mpContainer) return;
  if (TriggerComponent* trigger = PersonTrigger(mpContainer)) {
    trigger->SetOwner(this);
    // A triggerGroup of 0x10 on a person that attracts gives 0x10 | 0x1 | 0x100 = 0x111.
    trigger->AddCollisionFilter(mpDesc->triggerGroup | kTriggerPerson | (mpDesc->attract ? kTriggerAttract : 0));
    trigger->CommitCollisionFilter();
  }
  if (auto* heat = static_cast<HeatComponent*>(mpContainer->GetComponentByType(HeatComponent::TYPE)))
    heat->mfHeat = mpDesc->heatFactor;
  mpMaterialProperties =
      static_cast<MaterialPropertiesComponent*>(mpContainer->GetComponentByType(MaterialPropertiesComponent::TYPE));
  Component* phantoms[5];
  // At most five attack phantoms are fetched and given this person as owner.
  const int n = mpContainer->GetAllComponentsByType(AttackPhantomComponent::TYPE, phantoms, 5);
  for (int i = 0; i < n; i++) static_cast<AttackPhantomComponent*>(phantoms[i])->SetOwner(this, 1);
}

void PersonSim::ChangeDesc(const PersonSimDesc* desc) {
  // Set first, because both calls below read mpDesc. The character, the mode and the locomotion
  // object stay as they are.
  mpDesc = desc;
  CreatePersonContainer();
  InitPhysical(TstFlag(LO_INWORLD) ? 1 : 0);
}

void PersonSim::SetCharacter(const CharacterDesc* cd, int variant) {
  if (mpCharacter) {
    // Only one replaced character can wait at a time, so one set aside earlier is deleted before
    // the current one takes its place.
    if (mpOldCharacter) {
      delete mpOldCharacter;
      mpOldCharacter = nullptr;
    }
    if (mnMode == PM_PUSHBOXFREEFORM) {
      // The done callback is cleared first, so the forced exit has none left to call.
      mpPushDoneCB = nullptr;
      mpPushDoneUser = nullptr;
      ForcePushBoxFreeFormExit();
    } else if (mnMode != PM_IDLE && mnMode != PM_STUNNED && mnMode != PM_NONE) {
      SwitchMode(PM_IDLE);
    }
    // The replaced character is set aside instead of deleted, loses its animation data now and
    // starts its frame count at 0.
    mpOldCharacter = mpCharacter;
    mpOldCharacter->DeleteAnimationData();
    mnOldCharacterFrames = 0;
  }
  mpCharacterDesc = cd;
  if (!cd) OSReport("PersonSim::SetCharacter - Error, person %08x has no character desc\n", (u32)mnName);
  mpCharacter = new (std::nothrow) Character(cd, mnAnimTable, NoteTrackCB, this, variant);
  mnLeftFootBone = mnRightFootBone = mnRootBone = -1;
  // Runs even when the allocation failed: it copes with a null character and must still reset the
  // manipulator records, whose bones belonged to the former model.
  HostFindManipulatedBones();
  if (!mpCharacter) return;
  for (int b = 0; b < mpCharacter->NumBones(); b++) {
    int type = mpCharacter->GetBoneType(b);
    // The lowest bone index of each type wins, and an index stays -1 when the skeleton has no such
    // bone.
    if (type == 0x4D && mnLeftFootBone < 0) mnLeftFootBone = b;
    if (type == 0x5F && mnRightFootBone < 0) mnRightFootBone = b;
    if (type == 0x1F && mnRootBone < 0) mnRootBone = b;
  }
}

void PersonSim::HostFindManipulatedBones() {
  // Neither the model just set aside nor the current one keeps the callback:
  // the bone may differ, and UpdateManipulatedBones installs it again.
  const int old = maBoneManipulators[0].bone;
  // GetBoneMtx is asked first, so the callback is removed only from a character that has that
  // bone.
  for (Character* c : {mpOldCharacter, mpCharacter})
    if (c && c->GetBoneMtx(old)) c->SetBoneManipulatorCB((u32)old, nullptr, nullptr);
  ClrFlag(HI_MANIPULATORS);

  const u32 rows = mpDesc->numBoneManipulators;
  // Covers every record, not just the descriptor's rows, so a record without a row ends up with
  // bone -1 and an identity bind.
  for (u32 i = 0; i < sizeof maBoneManipulators / sizeof maBoneManipulators[0]; i++) {
    BoneManipulator& m = maBoneManipulators[i];
    m.bone = m.parent = -1;
    m.state = 0;
    PSMTX44Identity(m.bind.m);
    if (i >= rows || !mpCharacter) continue;
    HostLookUpInterests(mpDesc->boneManipulators[i].interestListName, false);
    char name[33];
    memcpy(name, mpDesc->boneManipulators[i].boneName, 32);
    // The 32 characters copied may fill the field without a terminator, hence the extra byte.
    name[32] = 0;
    int type = SkelBone_StringToType(name);
    if (type < 0) {
      // Host: a bone name of no bone type turns nothing; said once.
      if (name[0]) {
        const u32 hash = Keystone::Crc32(name).Value();
        HostNames_Remember(hash, name);
        HostNames_RecordLack("bone type", hash, "person", DescMgr::HostNameOf(mpDesc));
      }
      continue;
    }
    for (int b = 0; b < mpCharacter->NumBones(); b++) {
      if (mpCharacter->GetBoneType(b) != type) continue;
      if (b > 127) break;  // the record keeps an 8-bit index
      m.bone = (s8)b;
      m.parent = (s8)mpCharacter->GetBoneParent(b);
      Mtx_t bind;
      // Inverting the inverse bind matrix gives the bone's bind matrix. With translations alone, a
      // bone at height 1.5 under a parent at 1.2 ends up with 0.3 in m.bind.
      Mtx_Inverse(&bind, mpCharacter->GetInvBindMtx(b));
      if (const Mtx_t* parentInv = mpCharacter->GetInvBindMtx(m.parent))
        PSMTX44Concat(bind.m, parentInv->m, m.bind.m);  // bone x inverse(parent): relative to the parent
      else
        m.bind = bind;
      break;
    }
  }
}

namespace {
constexpr u32 kPointOfInterest = 0x0BB1CE98;      // the component type "pointofinterest"
constexpr u32 kInterestTypeSetting = 0x8CDE5729;  // its setting "type"
}  // namespace

// Works in two ways. With types false it records a list name that the descriptor does not have;
// with types true it records the interest types of that list which no archetype gives. A list of 0
// means none and is ignored.
void PersonSim::HostLookUpInterests(u32 list, bool types) const {
  if (!list) return;
  const u32 record = DescMgr::HostNameOf(mpDesc);
  HostNames_LookedUp("interest list", list);
  bool listed = false;
  // Bounded by both the descriptor's count and the size of the row array. The loop does not stop
  // at the first match, so several rows with the same name are each checked.
  for (u32 l = 0; l < mpDesc->numInterestLists && l < PERSONSIMDESC_MAX_INTEREST_LISTS; l++) {
    const PersonSimInterestListDesc& row = mpDesc->interestLists[l];
    if (row.name != list) continue;
    listed = true;
    if (!types || !row.interestType) continue;
    HostNames_LookedUp("interest type", row.interestType);
    if (!ArchetypeMgr::HostGivesWord(kPointOfInterest, kInterestTypeSetting, row.interestType))
      HostNames_RecordLack("interest type", row.interestType, "person", record);
  }
  if (!listed && !types) HostNames_RecordLack("interest list", list, "person", record);
}

void PersonSim::Loaded() {
  if (mpCharacter) mpCharacter->Loaded();
  HostFindManipulatedBones();  // a streamed skeleton is complete only now
  if (mpLoadedCB) {
    // The callback is handed over for a delayed call and then dropped, so it fires once per
    // setting.
    HostScriptCall().Delayed(mpLoadedCB.Get());
    mpLoadedCB.Reset();
  }
}

// Can be run again, as ChangeDesc does, since it first drops what an earlier run made. The
// physical container is for everyone; the sphere body only for a person with LO_KEYFRAMEBODY and
// while a physics world exists.
void PersonSim::InitPhysical(int physical) {
  ReleaseContainer(mpPhysicalContainer);
  DropKeyframedBody(this);
  mpPhysicalContainer = ComponentContainerMgr::CreateContainer(&mMtx, PERSON_PHYSICAL_ARCHETYPE, 1, 0, 0, nullptr);
  if (mpLocoMotion) mpLocoMotion->InitPhysical(physical);
  if (!TstFlag(LO_KEYFRAMEBODY) || !HavokPhysics::GetWorld()) return;
  hkpShape* sphere = new hkpSphereShape(kKeyframedRadius);
  if (!sphere) return;
  // Raises the sphere by the proxy radius. At mvPos.y = 2.0 with a radius of 0.4 the centre is at
  // 2.4, and the 0.4 sphere just reaches down to 2.0.
  V_t centre{mvPos.x, mvPos.y + mpDesc->proxyRadius, mvPos.z};
  mpKeyframedBody =
      HavokPhysics::CreateRigidBody(sphere, &centre, nullptr, TriggerLayer(this), hkpMotion::MOTION_KEYFRAMED, 1.0f,
                                    0.5f, 0.0f, 0.0f, 0.05f, nullptr, nullptr);
  // Drops the reference held since creation; the body keeps its own. Done before the null test so
  // that the shape is not leaked when no body was made.
  sphere->removeReference();
  if (!mpKeyframedBody) return;
  HavokPhysics::SetObjectName(mpKeyframedBody, mnName);
  // Made before the body enters the world, so the list is in place when contacts begin.
  mpZoneList = new (std::nothrow) ZoneList(mpKeyframedBody, this);
  // This flag must agree with whether the body is in the world: DropKeyframedBody and SetEvents
  // rely on it, and an earlier SetEvents(0) may have left it set.
  ClrFlag(LO_EVENTSOFF);
  HavokPhysics::GetWorld()->addEntity(mpKeyframedBody);
}

void PersonSim::SetPhysical(int on) {
  SetFlag(LO_PHYSICAL, on);
  if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
}

// Adds or removes the body only when the state really changes, so repeated calls with the same
// value do nothing and the body is never added twice.
void PersonSim::SetEvents(int on) {
  if (!mpKeyframedBody || !HavokPhysics::GetWorld()) return;
  if (on && TstFlag(LO_EVENTSOFF)) {
    HavokPhysics::GetWorld()->addEntity(mpKeyframedBody);
    ClrFlag(LO_EVENTSOFF);
  } else if (!on && !TstFlag(LO_EVENTSOFF)) {
    HavokPhysics::GetWorld()->removeEntity(mpKeyframedBody);
    SetFlag(LO_EVENTSOFF);
  }
}

void PersonSim::Destroy() {
  SetFlag(HI_DESTROYING);
  // The mode's exit runs first, while the character, containers and locomotion it may use still
  // exist.
  if (mnMode >= 0 && mnMode < PM_NUM_MODES)
    if (ModeFn exit = maFuncTable[mnMode].exit) (this->*exit)();
  SetGrappleTarget(nullptr);

  // Leaving the zones restores their kinds while the light state still lives.
  DropKeyframedBody(this);
  if (mpLightState) LightMgr::DeleteLightState(mpLightState);
  mpLightState = nullptr;
  StopEvent(&mpAmbientEvent);
  mpAmbientEvent = nullptr;
  mnAmbientSound = 0;
  StopEvent(&mpVOEvent);
  StopEvent(&mpHitSoundEvent);
  // Its voice lines are keyed by its centre: a person made later in this
  // pool slot must not speak them on.
  AiVoManager::Remove(&mvCenter);

  // The same nine script callbacks that Create resets.
  mpHealthCB.Reset();
  mpEnergyCB.Reset();
  mpMeleeHitCB.Reset();
  mpMagicHitCB.Reset();
  mpDeathCB.Reset();
  mpFumesHitCB.Reset();
  mpLoadedCB.Reset();
  mpUserAnimCB.Reset();
  mpUserAnimBlendCB.Reset();

  ReleasePersonContainer(this);
  if (mpDamageListener) mpDamageListener->Destroy();
  if (mpPOIListener) mpPOIListener->Destroy();
  mpDamageListener = mpPOIListener = nullptr;
  mnPOITriggers = 0;
  ReleaseContainer(mpBreathContainer);
  ReleaseContainer(mpBodyEffect);
  ReleaseContainer(mpEyeCenterEffect);
  ReleaseContainer(mpEyeLeftEffect);
  ReleaseContainer(mpEyeRightEffect);
  for (ComponentContainer*& w : mapWeapons) ReleaseContainer(w);
  mpLeftWeaponMesh = mpRightWeaponMesh = nullptr;

  // Either the effect has arrived and is released, or it may still be on its way and the request
  // is cancelled, so that StunnedEffectCB is not called for a person that is gone.
  if (mpStunEffect) {
    ReleaseContainer(mpStunEffect);
  } else if (mpDesc->stunnedEffect) {
    ComponentContainerMgr::CancelStreamingContainer(this, StunnedEffectCB);
  }
  for (AttachRequest& r : maAttachRequests) {
    // The request's address is the key for the cancel, and the record belongs to this reusable
    // object. Cancel before clearing it, or a late callback would write into the next life's
    // request.
    if (r.person) ComponentContainerMgr::CancelStreamingContainer(&r, AttachObjectCB);
    r = AttachRequest{};
  }
  mnAttachPending = 0;
  RemoveAttachedObject(0, 0);
  // The freeze effect is held only by a safe reference, so it is told to destroy itself and no
  // reference is released here.
  if (ComponentContainer* freeze = mpFreezeEffect.Get()) freeze->SendMsg(PERSON_MSG_DESTROY, 0);
  mpFreezeEffect.Clear();

  delete mpOldCharacter;
  mpOldCharacter = nullptr;
  delete mpCharacter;
  mpCharacter = nullptr;
  ReleaseContainer(mpPhysicalContainer);
  if (mpShadowMap) ShadowMap_Delete(mpShadowMap);
  mpShadowMap = nullptr;

  ClrFlag(HI_DESTROYING);
  // From here on PersonRef::Get returns null for this person, although the object stays in memory.
  mbActive = 0;
  if (mpLocoMotion) {
    mpLocoMotion->Destroy();
    delete mpLocoMotion;
    mpLocoMotion = nullptr;
  }

  StopEvent(&mpVOEvent);
  if (ComponentContainer* hint = mpHintContainer.Get()) {
    hint->SendMsg(PERSON_MSG_STOP, 1);
    // Unlike the freeze effect, the hint container is both stopped and released here.
    hint->Release();
  }
  mpHintContainer.Clear();
  // A creation still pending would call back into this pool object, maybe
  // made again by then for someone else.
  if (TstFlag(HI_HINTPENDING)) ComponentContainerMgr::CancelStreamingContainer(this, HintCreationCB);
  ClrFlag(HI_HINTPENDING);
  ZephyrDeactivate();
}

// ---- Accessors ----------------------------------------------------------------

u32 PersonSim::GetAnimationNotes() const { return mpCharacter ? mpCharacter->GetNotesMainAnim() : 0; }

void PersonSim::PlayVO(int tag) {
  if (TstFlag(LO_NOVO)) return;
  // The address of mvCenter identifies the speaker; StopVO and the Remove call in Destroy must use
  // the same one.
  AiVoManager::Play(&mvCenter, mpOwner, mpVOLookupTable, Keystone::Crc32(tag), nullptr, 0);
}

void PersonSim::PlayVOTag(u32 tag) {
  // The giver names this person's descriptor as the source and stays in scope until PlayVO
  // returns.
  HostNamesGiver giver("person", DescMgr::HostNameOf(mpDesc));
  PlayVO((int)tag);
}

void PersonSim::StopVO() { AiVoManager::Stop(&mvCenter); }

// A zone list exists only along with the keyframed body, so a person without one is in no zone.
int PersonSim::IsInZone(int id) const { return mpZoneList ? mpZoneList->IsInZone(id) : 0; }

void PersonSim::ChangeAnimTable(int id) {
  // Kept even without a character, because SetCharacter passes it to the next one it creates.
  mnAnimTable = id;
  if (mpCharacter) mpCharacter->ChangeAnimTable(id);
}

// Null without locomotion or when the locomotion has no body; the proxy listener compares contact
// bodies with this result.
hkpRigidBody* PersonSim::GetRigidBody() { return mpLocoMotion ? mpLocoMotion->GetRigidBody() : nullptr; }

bool PersonSim::SwapPhantomShape(hkpShape* shape, const hkVector4& position) {
  return mpLocoMotion ? mpLocoMotion->SwapPhantomShape(shape, position) : false;
}

void PersonSim::SetName(int id) {
  mnName = id;
  // A body made later takes its name from mnName in InitPhysical; only one that already exists has
  // to be renamed.
  if (mpKeyframedBody) HavokPhysics::SetObjectName(mpKeyframedBody, id);
}
