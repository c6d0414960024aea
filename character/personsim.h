// PersonSim: the simulation of one character, player form or non-player:
// its place and facing, its behaviour mode, its model, its motion through a
// locomotion back-end, its health, energy and hit reactions, the component
// containers it carries and the script callbacks it fires.
//
// Persons are pooled: the default constructor only clears a few words;
// Create brings a person to life and Destroy undoes all of it, leaving the
// object ready for the next Create. A person owns its locomotion, model,
// light state, zone list, shadow map and keyframed body, and holds locks on
// its person container, weapons, effects and attached objects.
//
// Behaviour modes are a table of member functions {Enter, Exit, State}
// indexed by mode; a State asks for a switch by writing mnPendingMode,
// which is applied right after it returns. Requests made outside the frame
// update (hits, stuns, deaths) act during the person's next update.
//
// Units: personsim.cpp (creation), psim_modes.cpp (mode machine),
// personsim_update.cpp (frame update and drawing), personsim_damage.cpp,
// personsim_ground.cpp (rays, matrices, queries), personsim_containers.cpp
// (carried containers, head turning, beaming), personsim_steer.cpp,
// personsim_script.cpp and personsim_script_weapons.cpp (the class
// "person"); the modes: psim_idle.cpp, psim_hit.cpp, psim_jump.cpp,
// psim_glide.cpp, psim_ledge.cpp (ledge and ladder), psim_interact.cpp,
// psim_pushbox.cpp, psim_attach.cpp (attaching, regeneration, note tracks),
// psim_webshot.cpp, psim_attack.cpp, psim_block.cpp, psim_knockback.cpp and
// psim_struggle.cpp.
//
// The record's fields are public for the units above and for tests; other
// folders read them but write only through the setters (tools/sourcechecks).
// Main thread only.
#pragma once

#include "character/attackattributes.h"
#include "character/personsimdesc.h"
#include "core/brixmath.h"
#include "core/hostnames.h"
#include "host/physkit.h"
#include "host/types.h"
#include "script/objectref.h"
#include "script/scriptfunctionref.h"
#include "script/zephyrobject.h"

class Character;
struct CharacterDesc;
struct CharacterBlendMaskDesc;
struct KeyNote;
struct SkelAnim;
struct SkelBone;
class LocoMotion;
class ComponentContainer;
class Component;
class TriggerListener;
class TriggerComponent;
class LightState;
struct ShadowMap;
class ZoneList;
class PlayerInput;
class MaterialPropertiesComponent;
class SurfacePropertiesComponent;
class SurfaceRefComponent;
class MeshComponent;
class InteractComponent;
class GrappleTargetComponent;
class FPIListenerComponent;
class LedgeComponent;
class PushBoxFreeFormComponent;
class StruggleComponent;
class PathComponent;
class WindZoneComponent;
class MirrorZoneComponent;
class SoundBankZoneComponent;
class Player;
struct AttackCombo;
class AttackDefinition;
struct AttackDefinitionDesc;
namespace FMOD {
class Event;
}

// Flag set: "LO" bits 0-31, "HI" bit k is bit 32 + k.
constexpr u64 LO_OFFSCREEN = 0x00000002;
constexpr u64 LO_RAYCAST = 0x00000004;
constexpr u64 LO_DEATHSCENE = 0x00000008;
constexpr u64 LO_GROUNDED = 0x00000010;
constexpr u64 LO_NODIE = 0x00000020;
constexpr u64 LO_GROUNDRAY = 0x00000040;
constexpr u64 LO_AIRSAFETY = 0x00000080;
constexpr u64 LO_LASERINVUL = 0x00000100;
constexpr u64 LO_INVULNERABLE = 0x00000200;
constexpr u64 LO_KEYFRAMEBODY = 0x00000400;
constexpr u64 LO_GROUNDCONTACT = 0x00000800;
constexpr u64 LO_INWORLD = 0x00002000;
constexpr u64 LO_PHYSICAL = 0x00004000;
constexpr u64 LO_PHYSICALINTERNAL = 0x00008000;
constexpr u64 LO_PHYSICALFORCED = 0x00010000;
constexpr u64 LO_FACINGLOCK = 0x00020000;
constexpr u64 LO_ATTACHED = 0x00040000;
constexpr u64 LO_EVENTSOFF = 0x00080000;
constexpr u64 LO_NOVO = 0x00100000;
constexpr u64 LO_KNOCKINVUL = 0x00200000;
constexpr u64 LO_STRAFECLASS = 0x00400000;
constexpr u64 LO_TURNANIMS = 0x00800000;
constexpr u64 LO_NORAY = 0x01000000;
constexpr u64 LO_SMOOTHTURN = 0x02000000;
constexpr u64 LO_NEEDSETUP = 0x04000000;
constexpr u64 LO_HITREQUEST = 0x08000000;
constexpr u64 LO_HIDDEN = 0x20000000;
constexpr u64 LO_SCRIPTFREEZE = 0x40000000;
constexpr u64 HI_FROZEN = 0x00000001ull << 32;
constexpr u64 HI_DONTRENDER = 0x00000002ull << 32;
constexpr u64 HI_REGEN = 0x00000004ull << 32;
constexpr u64 HI_STANDJUMP = 0x00000008ull << 32;
constexpr u64 HI_DESTROYING = 0x00000010ull << 32;
constexpr u64 HI_CUTSCENE = 0x00000020ull << 32;
constexpr u64 HI_HINTPENDING = 0x00000080ull << 32;
constexpr u64 HI_ATTACHMOVE = 0x00000100ull << 32;
constexpr u64 HI_ATTACHTURN = 0x00000200ull << 32;
constexpr u64 HI_PERPENDICULAR = 0x00000400ull << 32;
constexpr u64 HI_SOFTFREEZE = 0x00000800ull << 32;
constexpr u64 HI_FACEAIM = 0x00002000ull << 32;
constexpr u64 HI_LASERHIT = 0x00004000ull << 32;
constexpr u64 HI_DEATHNOTE = 0x00010000ull << 32;
constexpr u64 HI_STUNREQUEST = 0x00100000ull << 32;
constexpr u64 HI_LASERINVUL = 0x00200000ull << 32;
constexpr u64 HI_IMMUNE = 0x00400000ull << 32;
constexpr u64 HI_DJEFFECT = 0x00800000ull << 32;
constexpr u64 HI_MANIPULATORS = 0x02000000ull << 32;
constexpr u64 HI_HEADTURN = 0x04000000ull << 32;
constexpr u64 HI_SMOOTHTURN = 0x08000000ull << 32;
constexpr u64 HI_RAIL = 0x20000000ull << 32;
constexpr u64 HI_BLENDANIM = 0x40000000ull << 32;

// Behaviour modes by index.
enum PersonMode {
  PM_NONE = -1,
  PM_IDLE = 0,
  PM_SPAWN,
  PM_RUN,
  PM_AIR,
  PM_JUMP,
  PM_GLIDE,
  PM_LAND,
  PM_INTERACT,
  PM_HIT,
  PM_KNOCKBACK,
  PM_USERANIM,
  PM_DEAD,
  PM_ALERT,
  PM_PUSHBOXFREEFORM,
  PM_LEDGE,
  PM_THROW,
  PM_FIRSTPERSON,
  PM_STUNNED,
  PM_WALLJUMP,
  PM_ATTACK,
  PM_CUTSCENE,
  PM_LADDER,
  PM_WEBSHOT,
  PM_BLOCK,
  PM_STRUGGLE,
  PM_NUM_MODES
};

// Upper-body sub-states.
enum { SUBSTATE_NONE = 0, SUBSTATE_HIT = 1, SUBSTATE_ATTACK = 2, SUBSTATE_BLOCK = 3 };

// mnAttackFlags: an upper-body attack (through the blend mask); the step's
// energy cost has been paid.
constexpr int ATTACKF_UPPERBODY = 0x20;
constexpr int ATTACKF_PAID = 0x40;

// Attack phases (mnAttackPhase); 8 and values above 11 act as 0.
enum {
  AP_START = 0,
  AP_WINDUP = 1,
  AP_TRANSITIONSTART = 2,
  AP_TRANSITION = 3,
  AP_CHARGESTART = 4,
  AP_CHARGE = 5,
  AP_MAINSTART = 6,
  AP_MAIN = 7,
  AP_RECOVERYSTART = 9,
  AP_RECOVERY = 10,
  AP_WAIT = 11
};

// Weapon slots.
enum { WEAPON_LEFTHAND = 0, WEAPON_RIGHTHAND, WEAPON_LEFTFOOT, WEAPON_RIGHTFOOT, WEAPON_HEAD, NUM_WEAPONS };

// Messages and names the person sends or compares.
constexpr int PERSON_MSG_START = (int)0x9F79558F;    // "start"
constexpr int PERSON_MSG_STOP = (int)0xB95616B6;     // "stop"
constexpr int PERSON_MSG_DESTROY = (int)0x7C4A867B;  // "destroy"
constexpr int PERSON_NAME_PLAYER = (int)0x98197A65;  // "player"
constexpr int PERSON_MARKER_SELF = 0x6733D711;       // the visual matrix itself
constexpr int PERSON_ZONE_BODY = 1;                  // collision capsule zones
constexpr int PERSON_ZONE_HEAD = 2;
constexpr int PERSON_PHYSICAL_ARCHETYPE = 0x09DB5CDD;
constexpr u32 PERSON_TYPE_INTRORUN = 0x1F8E916B;        // runs start and stop with "runintro" and "runoutro"
constexpr u32 PERSON_TYPE_SCRIPTED = 0x1679657D;        // hits and landings call a script function
constexpr u32 PERSON_CAUSE_BOTTOMLESSPIT = 0x363AC56C;  // "attack_bottomlesspit"
constexpr u32 PERSON_CAUSE_RANGE = 0x4DCBDF4D;          // "attack_range"

class PersonSim : public ZephyrObject {
 public:
  static constexpr int ZEPHYR_TYPE = (int)0x69F0BC67;  // Keystone::Crc32("personsim"), the class's type id
  static constexpr int MAX_ATTACHED = 6;
  static constexpr int MAX_ATTACH_REQUESTS = 6;
  static constexpr int MAX_POI_TRIGGERS = 8;
  // The trigger filters of the person's two listeners: explosion, fire and
  // the five factions; pointofinterest and the five factions.
  static constexpr u32 DAMAGE_LISTENER_FILTER = 0xF800000A;
  static constexpr u32 POI_LISTENER_FILTER = 0xF8010000;
  static constexpr int MAX_INTERESTS = 8;

  enum AttackResult { AR_ABSORBED = 0, AR_TAKEN = 1, AR_REFLECTED = 2, AR_IGNORED = 3 };

  typedef void (PersonSim::*ModeFn)();
  struct ModeFuncs {
    ModeFn enter;
    ModeFn exit;
    ModeFn state;
    const char* name;
  };
  static const ModeFuncs maFuncTable[PM_NUM_MODES];
  // Host: true when mode's row of maFuncTable has a State. A request into a
  // mode without one is refused before any side effect: the person would
  // stay in that mode for good.
  static bool HostModeHasState(int mode);

  typedef float (*MoveConstraintCB)(PersonSim* person, const V_t* target);

  // A request waiting for its container; a free slot has no person.
  struct AttachRequest {
    PersonSim* person;
    int archetype;
    int marker;  // resolved: 0 none, PERSON_MARKER_SELF, or a model marker
    int bone;
    HostScriptFunctionRef callback;  // locked while the request waits
  };
  struct Attached {
    ComponentContainer* container;
    int archetype;
    int marker;  // resolved, as in the request
    int bone;
  };
  struct Interest {
    // Host: held by reference, so a new point made where a gone one stood
    // starts a record of its own.
    HostRef<Component> component;
    s8 available;
    float timer;
  };
  struct BoneManipulator {
    s8 bone;    // -1 none
    s8 parent;  // -1 none
    s8 state;
    Mtx_t bind;  // bone relative to its parent
  };

  PersonSim();
  ~PersonSim() override;
  bool IsZephyrType(int type) override;
  // The class "person" (personsim_script.cpp): made on first use, kept
  // until DestroyZephyrClass.
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();

  // ---- Creation (personsim.cpp) ------------------------------------------
  void Create(const V_t* pos, float angle, const PersonSimDesc* desc, const CharacterDesc* cd, int animTable,
              int variant, int noEffects, int throwObject, int physical, int keyframedBody, int player,
              VM::VMObject* voTable, ZephyrObject* owner, int extra);
  void Destroy();
  void CreatePersonContainer();
  void ChangeDesc(const PersonSimDesc* desc);
  void SetCharacter(const CharacterDesc* cd, int variant);
  void Loaded();
  void InitPhysical(int physical);
  void SetPhysical(int on);
  void SetEvents(int on);
  // Host: lets go of the bone callback on the current model and finds each
  // manipulator's bone, parent and bind matrix again (Create, a model swap,
  // a skeleton that has just loaded); a name no bone carries keeps -1.
  void HostFindManipulatedBones();
  // Host: the interest list a manipulator names is matched against the
  // record's own lists (as its model is set up); with types, that list's
  // type against the types the archetypes' points of interest and the placed
  // objects' overrides give (the first time the head has points to choose
  // from, when their objects are made): a miss (the head turns to nothing)
  // is said once with the record.
  void HostLookUpInterests(u32 list, bool types) const;
  bool mbHostInterestTypesLookedUp = false;

  // ---- Mode machine (psim_modes.cpp) -------------------------------------
  void EnterState(int mode);
  void ExitState();
  // Exit of the current mode, mnPrevMode = mode, mnMode = mode, Enter.
  void SwitchMode(int mode);
  void ForceToIdle(void (*cb)(void*), void* user);
  int DoStunned(int anim, float time, int b, float recover);
  static void SubStateAnimCB(Character* model, void* person, SkelAnim* anim);
  // Runs the current mode's State and applies a pending switch.
  void RunModeState();
  // Host: the object the current mode works with (ledge, ladder, interaction
  // point, push box, struggle, grapple target) was held and is gone: the
  // person leaves the mode for idle, or air when airborne (always air from
  // a pull), with one report. True when it did.
  bool HostLeaveModeOfGoneObject();
  // Host: logs the first entry of a mode in the process (one line a mode).
  void HostReportFirstEntry(int mode);
  // Host: the ground's material chose a sound or an effect: counts the
  // ground surface, the material properties and the surface ref that lent
  // the surface as acting.
  void HostGroundSurfaceUsed() const;
  // Ends an upper-body sub-state (the death switch and hit reactions).
  void EndSubState();

  // ---- Frame update and drawing (personsim_update.cpp) -------------------
  void Update(float dt);
  void Render();
  static void RenderCB(void* person);
  static void RenderMirrorCB(void* person);
  static void RenderCreateShadowMapCB(void* person);
  static void RenderCBForCustomizationUI(void* person);
  void SetAmbientSound(unsigned soundHash);
  void SetBreathParticles(int archetype);
  void SetDamageZone(float damage, float interval);
  void SetShadowType(int type);

  // ---- Damage (personsim_damage.cpp) -------------------------------------
  float GetDamageFactor(int type, int attribute) const;
  float GetAttributeFactor(int type, int attribute, int* matched) const;
  void Damage(float amount, int type);
  void Kill(int cause);
  void AddHealth(float amount);
  void SetEnergy(float energy);
  int HitByAttack(const V_t* dir, float amount, AttackAttributesTable* attributes, int type, int hitAnim,
                  int noReaction);
  int DoHit(int anim, int playVO);
  int CheckForDeath();
  void CreateAttributeEffect(int attribute, int attached);
  void Freeze();
  void Unfreeze();
  int IsFreezeOnAttackImpact() const;
  float DoFreezeBlock();
  static void FreezeAnimCB(Character* model, void* person, SkelAnim* anim);
  bool IsProtected() const { return TstFlag(LO_INVULNERABLE | LO_LASERINVUL | LO_KNOCKINVUL); }
  bool IsBlocking() const { return mnMode == PM_BLOCK || mnSubState == SUBSTATE_BLOCK; }

  // ---- Ground rays, matrices, queries (personsim_ground.cpp) -------------
  hkpRigidBody* DoRayCast(int setGround);
  int IsInWorld_RayCast();
  void CalcPlayerMtx();
  void SetGroundNormal(const V_t* normal, float height);
  int IsInAir();
  void GetHeadPosition(V_t* out);
  void GetBodyPosition(V_t* out);
  const Mtx_t* GetMarkerMtx(int marker);
  // The model's collision capsules placed at mVisualMtx: entry fraction, the
  // capsule's zone and a world-space normal (Character::IntersectSegmentCapsules).
  int IntersectSegmentCapsules(const V_t* from, const V_t* to, float* t, int* zone, V_t* normal);
  void GetConstrainedVectorPerSecond(const V_t* vel, float dt, V_t& out);
  void PushedByAI(const V_t* vel);
  void SetMoveConstraintCB(MoveConstraintCB cb) { mpMoveConstraintCB = cb; }

  // ---- Carried containers, head turning, beaming (personsim_containers.cpp)
  void UpdateContainers(const Mtx_t* mtx);
  void UpdateAndScaleContainers(const Mtx_t* mtx, float scale);
  void UpdateAccessories(float dt);
  static void UpdateAttachedObjectComponent(ComponentContainer* container, float dt);
  void UpdateManipulatedBones(float dt);
  static void ManipulateBone(int bone, void* person, const Q_t* parentRotation, const Q_t* boneRotation, SkelBone* out);
  int Beam(const V_t* pos, float angle, int toIdle);

  // ---- Steering (personsim_steer.cpp) ------------------------------------
  int SetMoveDirection(const V_t* v);
  void SetAngle(float angle, int useMotion);
  int DoJump();
  int UseInteractComponent(InteractComponent* ic, int arg);
  void EndInteractComponent();
  void PlayRandomIdleAnim();
  int PlayUserAnim(int anim, int inAnim, int outAnim, int loops, int restart, float blend);
  int CancelUserAnim();
  void SetCutsceneMode(int on);
  int PlayAnim(int anim, float blend, void (*cb)(Character*, void*, SkelAnim*), void* user);
  int PlayMaskOverrideAnim(int anim, CharacterBlendMaskDesc* mask, void (*cb)(Character*, void*, SkelAnim*),
                           void* user);
  void SetDontRender(int on);
  void SetAlpha(float a);
  float GetAlpha() const;

  // ---- Attack mode (psim_attack.cpp) -------------------------------------
  // Collision-on and collision-off note bits of each weapon slot.
  static const u32 mWeaponCollisionNotes[NUM_WEAPONS][2];
  void InitAttackState();
  // Starts a chain of combo steps (combo must outlive the attack); 1 when it
  // started. cb(user, 0) is called at each step change, cb(user, 1) once at
  // the end.
  int DoAttack(const AttackCombo* combo, void (*cb)(void*, int), void* user);
  // 1 when a further step of def may be queued behind the running one (its
  // energy is then reserved); the caller links it as mpNext.
  int CanAddAttack(const AttackDefinition* def);
  // Moves to the running step's mpNext; 1 when it did.
  int CheckNextCombo();
  void CancelHoldingAttack();
  void TestCollisionMessage();
  static void AttackAnimCB(Character* model, void* person, SkelAnim* anim);
  void EnterAttack();
  void StateAttack();
  void ExitAttack();
  // The running definition's "isautoaim" (0 when no attack runs).
  int IsAttackAutoAim() const;
  // Gives m to the attack components of c's tree, children depth first.
  static void SetPhantomDmgMultiplier(ComponentContainer* c, float m);

  // ---- Block mode (psim_block.cpp) ---------------------------------------
  // Starts a block (mode 23, or the block sub-state when the descriptor
  // gives a "movespeed") once the block has recovered.
  void TryBlock();
  // Ends the block sub-state, or leaves mode 23 for idle.
  void CancelBlock();
  void EnterBlock();
  void StateBlock();
  void ExitBlock();
  void ExitBlockSubState();
  // The block's answer to a hit: the damage scale; may write the result
  // (an AttackResult). The fourth argument has no effect; knockdown knocks
  // the person down and takes the hit.
  float DoBlock(int type, int* result, const V_t* dir, int unused, int knockdown);
  // 1 when the person's kind reflects and it has that kind's ability bit.
  int CanReflect() const;
  // Script native: person:setblockreflectcostfactor(factor).
  static void DSetBlockReflectCostFactor(int nArgs, int resultSlot);

  // ---- Knockback, stability and shield (psim_knockback.cpp) -------------------
  // Start a knockback of distance along dir's horizontal part; 1 if started.
  int DoKnockdown(const V_t* dir, float distance);
  int DoPushback(const V_t* dir, float distance);
  void EnterKnockback();
  void StateKnockback();
  void ExitKnockback();
  static void KnockbackAnimCB(Character* model, void* person, SkelAnim* anim);
  void StabilityHit(float amount);
  // 1 (and stability reset to full) when the stability has run out.
  int StabilityKnockdownCheck(const V_t* dir);
  void StabilityRegen();
  void CreateShield(int weaponType, int slot);
  // 1 when the shield exists and is up.
  int DoShield();
  void DestroyShield();

  // ---- Struggle mode (psim_struggle.cpp) ---------------------------------
  // Starts a struggle with s (mode 24); 1 if started.
  int DoStruggle(StruggleComponent* s);
  // One frame of input: press 1 a correct press, 0 a wrong one, else none.
  void SetStruggleProgress(int press, float dt);
  // 0 running, 1 cancelled, 2 won, 3 lost; a result turns the meter off.
  void SetStruggleStatus(int status);
  void CancelStruggle();
  int IsStruggling() const { return mnStrugglePhase >= 1 && mnStrugglePhase <= 3 ? 1 : 0; }
  int ShouldDisplayStruggleButton() const { return mnStruggleStatus == 0 ? 1 : 0; }
  void EnterStruggle();
  void StateStruggle();
  void ExitStruggle();
  static void StruggleAnimCB(Character* model, void* person, SkelAnim* anim);
  // Places container (its creation lock handed over, or one more taken
  // when lock is set) at the location's marker as its weapon, releasing
  // the old one.
  void SetWeapon(int location, ComponentContainer* container, int lock);
  // Makes the person the owner of the attack components of container's tree.
  void SetWeaponOwner(ComponentContainer* container);
  void UpdateRegeneration(float dt);
  // Removes by marker name (0 none, PERSON_MARKER_SELF, else a skeleton
  // marker name) and archetype: archetype 0 removes every match (all
  // records for marker 0), else only the first.
  void RemoveAttachedObject(int markerName, int archetype);
  // The same with a resolved marker, as the records hold it.
  void RemoveAttachedResolved(int marker, int archetype);
  // Host: removes record i as above (stop, release, the last record moves
  // into its place); nothing for an index out of range.
  void RemoveAttachedAt(int i);
  // Asks for a container of archetype to attach at the resolved marker or
  // bone, callback(table) at the end of the frame once it is attached.
  // Takes a free request slot; 0 (nothing changed) when none is free.
  // lock: the container goes once unlocked.
  int RequestAttachObject(int archetype, int marker, int bone, VM::VMObject* callback, int lock = 1);
  static void HintCreationCB(void* person, ComponentContainer* container);
  void DoAttach(const Mtx_t* m, int takeFacing, int followPos, int physicalOff, const V_t* offset, int resetPrev);
  void DoAttach(ComponentContainer* c, int takeFacing, int followPos, int physicalOff, const V_t* offset,
                int resetPrev);
  void DoDetach();
  int GetAISectorID();
  static void NoteTrackCB(KeyNote* note, void* person);
  static void AttachObjectCB(void* request, ComponentContainer* container);
  static void StunnedEffectCB(void* person, ComponentContainer* container);
  static void DamageCBEnter(TriggerComponent* trigger, void* person);
  static void DamageCBExit(TriggerComponent* trigger, void* person);
  void InitPushBoxFreeForm();
  void ForcePushBoxFreeFormExit();
  void SetGlideDirection(const V_t* v);
  void RenderWebShot();
  bool IsAttackInterruptible() const;

  // Seeker fumes hit the person for damage.
  void HitByFumes(float damage);

  // ---- Ground modes (psim_idle.cpp) --------------------------------------
  void EnterIdle();
  void StateIdle();
  void EnterSpawn();
  void StateSpawn();
  void ExitSpawn();
  static void SpawnAnimCB(Character* model, void* person, SkelAnim* anim);
  void EnterRun();
  void StateRun();
  void ExitRun();
  static void EnterRunAnimCB(Character* model, void* person, SkelAnim* anim);
  static void ExitRunAnimCB(Character* model, void* person, SkelAnim* anim);
  void EnterAlert();
  void StateAlert();
  void ExitAlert();
  static void AlertAnimCB(Character* model, void* person, SkelAnim* anim);
  void EnterCutscene();
  void StateCutscene();
  void ExitCutscene();
  // Turns mfAngle toward target at rate 5.
  void TurnToward(float target);
  // The wanted speed is at least 0.3.
  bool IsMoving() const;

  // ---- Harm modes (psim_hit.cpp) -----------------------------------------
  void EnterHit();
  void StateHit();
  void ExitHit();
  static void HitAnimCB(Character* model, void* person, SkelAnim* anim);
  void EnterStunned();
  void StateStunned();
  void ExitStunned();
  static void StunnedAnimCB(Character* model, void* person, SkelAnim* anim);
  void EnterDead();
  void StateDead();
  void ExitDead();
  static void DeadAnimCB(Character* model, void* person, SkelAnim* anim);
  // The end of a hit reaction (mode or sub-state): loading animations
  // dropped, laser invulnerability started, the hit sound stopped.
  void EndHitReaction();

  // ---- Air modes (psim_jump.cpp) ------------------------------------------
  void EnterJump();
  void StateJump();
  void ExitJump();
  static void EnterJumpAnimCB(Character* model, void* person, SkelAnim* anim);
  // 1 while 0.3 < mfJumpTime / mfJumpFlightTime < 0.7.
  int IsInDoubleJumpRange() const;
  void EnterAir();
  void StateAir();
  void ExitAir();
  // Keeps a person the physics holds in mid-air from staying in air mode.
  void DoAirSafetyChecks();
  void EnterLand();
  void StateLand();
  void ExitLand();
  static void LandAnimCB(Character* model, void* person, SkelAnim* anim);
  // The ground material's landing effect for a fall speed.
  void LandParticles(float speed);
  // g of the air formulas: 9.8 less "extragravity".
  float AirGravity() const;

  // ---- Glide and wall jump (psim_glide.cpp) --------------------------------
  int IsGliding() const { return mnMode == PM_GLIDE ? 1 : 0; }
  // 1 when the person glides after the call.
  int DoGlide();
  void StopGlide();
  void EnterGlide();
  void StateGlide();
  void ExitGlide();
  static void GlideAnimCB(Character* model, void* person, SkelAnim* anim);
  // Ledge and ladder modes (psim_ledge.cpp).
  enum LedgeMode { LEDGE_AIR = 0, LEDGE_ABOVE = 1, LEDGE_AIR2 = 2, LEDGE_PULLUP_FAIL = 3 };
  int GrabLedge(LedgeComponent* ledge, const V_t* point, const V_t* normal, LedgeMode mode);
  void EnterLedge();
  void StateLedge();
  void PutOnLedgeTop();
  void ExitLedge();
  static void LedgeAnimCB(Character* model, void* person, SkelAnim* anim);
  int DoLadder(PathComponent* path);
  void EnterLadder();
  void StateLadder();
  void ExitLadder();
  // Push-box mode (psim_pushbox.cpp).
  int DoPushBoxFreeForm(PushBoxFreeFormComponent* box, void (*cb)(void*), void* user);
  int IsPushingFreeFormBox() const { return mnMode == PM_PUSHBOXFREEFORM && mnPushStep == 3 ? 1 : 0; }
  int StopPushingFreeFormBox() {
    mnPushStep = 4;
    return 1;
  }
  void EnterPushBoxFreeForm();
  void StatePushBoxFreeForm();
  void ExitPushBoxFreeForm();
  static void PushBoxFreeFormAnimCB(Character* model, void* person, SkelAnim* anim);
  // The walk-only lock of the surface underfoot.
  int IsWalkOnly() const;
  int IsWallJumping() const { return mnMode == PM_WALLJUMP ? 1 : 0; }
  void SetDoWallJump(int go) { mbWallJumpGo = go; }
  void ClearWallJumpVectorInfo() { mvLastWallNormal = V_t{0, 0, 0}; }
  // 1 when the person sticks to the wall of the given normal.
  int DoWallJump(const V_t* normal);
  void EnterWallJump();
  void StateWallJump();
  void ExitWallJump();
  static void WallJumpAnimCB(Character* model, void* person, SkelAnim* anim);

  // ---- Prepared-animation modes (psim_interact.cpp) --------------------------
  void EnterInteract();
  void StateInteract();
  void ExitInteract();
  static void InteractAnimCB(Character* model, void* person, SkelAnim* anim);
  void EnterUserAnim();
  void StateUserAnim();
  void ExitUserAnim();
  static void UserAnimCB(Character* model, void* person, SkelAnim* anim);
  // Throws the thrown-object instance at target, launched at angleDegrees
  // above the horizontal; 1 when the throw mode starts.
  int DoThrow(const V_t* target, float angleDegrees);
  void EnterThrow();
  void StateThrow();
  void ExitThrow();
  static void ThrowAnimCB(Character* model, void* person, SkelAnim* anim);
  void EnterFirstPersonMode();
  void StateFirstPersonMode();
  // Host: the first-person look ray, cast each frame of mode 16 from the eye
  // along the facing (mfAngle); the first body it meets has Hit called on its
  // container's listening first-person listener. The listener's component
  // when one was hit, else null.
  FPIListenerComponent* HostFirstPersonLook();
  void ExitFirstPersonMode() {}
  static void FirstPersonModeAnimCB(Character* model, void* person, SkelAnim* anim);

  // ---- Web shot (psim_webshot.cpp) ---------------------------------------------
  // Fires at the best triggered grapple target; 0, nothing changed, for none.
  int DoWebShot();
  // Moves the tip one frame: 1 while it flies, 0 on arrival (mode 22 entered).
  int UpdateFireWebShot();
  // One frame of the pull along the web.
  void UpdateWebShot();
  void StopWebShot() { mbWebStop = 1; }
  // The web's target, held by handle: a target whose object goes reads null,
  // and a pull toward it ends in the air. Null lets the last one go.
  void SetGrappleTarget(GrappleTargetComponent* target);
  void EnterWebShot();
  void StateWebShot();
  void ExitWebShot();
  static void WebRenderCB(void* person);

  // ---- Accessors -----------------------------------------------------------
  const Mtx_t* GetMtx() const { return &mMtx; }
  const Mtx_t* GetVisualMtx() const { return &mVisualMtx; }
  const V_t* GetPos() const { return &mvPos; }
  Character* GetCharacter() const { return mpCharacter; }
  LedgeComponent* GetLedge() const;
  void SetLedge(LedgeComponent* l);
  LightState* GetLightState() const { return mpLightState; }
  ZoneList* GetZoneList() const { return mpZoneList; }
  float GetEnergy() const { return mfEnergy; }
  const V_t* GetPrevAttachedPos() const { return &mvPrevAttachedPos; }
  SoundBankZoneComponent* GetCurrentSoundBankZone() const { return mpSoundBankZone; }
  void SetCurrentSoundBankZone(SoundBankZoneComponent* z) { mpSoundBankZone = z; }
  void SetWind(WindZoneComponent* w) { mpWindZone = w; }
  void SetMirror(MirrorZoneComponent* m) { mpMirrorZone = m; }
  u32 GetAnimationNotes() const;
  bool TstFlag(u64 mask) const { return (mFlags & mask) != 0; }
  void SetFlag(u64 mask) { mFlags |= mask; }
  void ClrFlag(u64 mask) { mFlags &= ~mask; }
  void SetFlag(u64 mask, int on) { on ? SetFlag(mask) : ClrFlag(mask); }
  int GetDontRenderFlag() const { return TstFlag(HI_DONTRENDER) ? 1 : 0; }
  int IsBeingDestroyed() const { return TstFlag(HI_DESTROYING) ? 1 : 0; }
  void SetPerpendicularAttach(int on) { SetFlag(HI_PERPENDICULAR, on); }
  void StartRailShooter() { SetFlag(HI_RAIL); }
  void EndRailShooter() { ClrFlag(HI_RAIL); }
  void SetDontPlayVO(int on) { SetFlag(LO_NOVO, on); }
  void PlayVO(int tag);
  // Host: PlayVO of a voice tag of the person's record, which a line its
  // look-up does not answer names as its giver.
  void PlayVOTag(u32 tag);
  void StopVO();
  int IsPlayer() const { return mnPlayer != 0; }
  int IsPlayer(int n) const { return mnPlayer == n; }
  int IsInInteractState() const { return mnMode == PM_INTERACT; }
  int IsDead() const { return mnMode == PM_DEAD && mnDeadStep == 2; }
  int IsInZone(int id) const;
  void Lock() { mnLockCount++; }
  void Unlock() { mnLockCount--; }
  void ChangeAnimTable(int id);
  void ChangeVOLookupTable(VM::VMObject* table) { mpVOLookupTable = table; }
  float GetBallRadius() const { return mpDesc->proxyRadius; }
  hkpRigidBody* GetRigidBody();
  bool SwapPhantomShape(hkpShape* shape, const hkVector4& position);
  void SetName(int id);
  float GetHealth() const { return mfHealth; }
  // Host: a number no other Create of any person gave, kept until the next
  // Create, so holders of a person can tell a pooled person made again.
  u32 HostLife() const { return mnHostLife; }

  // ---- Setters for the other subsystems ------------------------------------
  // Every write to the record from outside character/ goes through these.
  void SetOwner(ZephyrObject* owner) { mpOwner = owner; }
  void SetMood(int mood) { mnMood = mood; }
  void SetMaxHealth(float health) { mfMaxHealth = health; }
  void SetShadowOn(int on) { mbShadowOn = on ? 1 : 0; }
  void SetAbilities(int bits) { mnAbilities = bits; }
  void SetPlayerInput(PlayerInput* input) { mpPlayerInput = input; }
  void SetOwnerPlayer(Player* player) { mpOwnerPlayer = player; }
  // The Nunchuk stick's quadrant (0 none, 1 up, 2 down, 3 left, 4 right).
  void SetStickQuadrant(int quadrant) { mnStickQuadrant = quadrant; }
  void SetGlideHold(int on) { mbGlideHold = on; }
  // The stick on a ledge: its angle and its squared magnitude.
  void SetLedgeInput(float angle, float amount) {
    mfLedgeInputAngle = angle;
    mfLedgeInputAmount = amount;
  }
  // 0 hold, 1 up, 2 down.
  void SetLadderClimb(int climb) { mnLadderClimb = climb; }
  // The heading an attack turns to (radians, as mfAngle) and its unit
  // auto-aim direction, set by the attacker's controller.
  void SetAttackAim(float angle, const V_t& dir) {
    mfAttackTargetAngle = angle;
    mvAttackDir = dir;
  }
  // Drops DoAttack's finished callback when it was given for user, so that
  // an attack outliving its caller calls nothing.
  void ForgetAttackFinishedCB(const void* user) {
    if (mpAttackFinishedUser != user) return;
    mpAttackFinishedCB = nullptr;
    mpAttackFinishedUser = nullptr;
  }
  // A seeker fume takes the person as its target (+1) or lets it go (-1).
  void AddSeekerFumes(int n) { mnSeekerFumes += n; }
  // The object that owns the matrix the person is attached to (see DoAttach).
  void SetAttachOwner(ZephyrObject* owner) { mpAttachOwner.Set(owner); }

  // ---- Record ----------------------------------------------------------------
  // Grouped by who writes each field, one line per field or group. Outside
  // character/ only the setters above write a field (tools/sourcechecks keeps
  // it so); tests may still arrange state directly.

  // Lifetime: the pool manager, Create and Destroy (personsim.cpp).
  int mbActive;                      // 1 from Create to Destroy; HitByAttack ignores a person at 0
  // Host: a number no other Create of any person gave (HostLife).
  u32 mnHostLife = 0;
  int mnLockCount;                   // Lock, Unlock: holders; a locked person stays in use in its pool
  const PersonSimDesc* mpDesc;       // the "person" descriptor (ChangeDesc)
  s8 mnPlayer;                       // player number, 0 for non-players
  int mnName;                        // the name id of the physics bodies (SetName)
  int mnThrowObject;                 // Create's throwObject, read by the throw mode
  HostNamesKept mHostThrowNames;     // host: where Create's caller had throwObject from (the record of places)
  ZephyrObject* mpOwner;             // the object that made the person (SetOwner: the AI agent)
  LocoMotion* mpLocoMotion;          // the movement back-end, owned
  hkpRigidBody* mpKeyframedBody;     // a keyframed sphere following the person (LO_KEYFRAMEBODY), owned
  ComponentContainer* mpPhysicalContainer;  // placed at the person each frame
  ComponentContainer* mpContainer;   // the person container, locked
  MaterialPropertiesComponent* mpMaterialProperties;  // of the person container
  TriggerListener* mpDamageListener;
  TriggerListener* mpPOIListener;
  ZoneList* mpZoneList;              // zone membership, owned
  LightState* mpLightState;          // owned
  ShadowMap* mpShadowMap;            // owned; drawn while mnShadowType is 2
  float mfBlobOffsetX, mfBlobOffsetZ;  // where the blob shadow sits in the person's frame
  int mnLeftFootBone, mnRightFootBone, mnRootBone;  // bone indices, -1 none
  // Effect containers of the descriptor's "specialeffects" group.
  ComponentContainer* mpBodyEffect;
  ComponentContainer* mpEyeCenterEffect;
  ComponentContainer* mpEyeLeftEffect;
  ComponentContainer* mpEyeRightEffect;
  BoneManipulator maBoneManipulators[1];  // head turning (HostFindManipulatedBones)

  // Model: Create, SetCharacter, ChangeAnimTable and the frame update.
  int mnAnimTable;
  const CharacterDesc* mpCharacterDesc;
  Character* mpCharacter;            // the model, owned
  Character* mpOldCharacter;         // a replaced model, deleted after mnOldCharacterFrames more frames
  int mnOldCharacterFrames;
  VM::VMObject* mpVOLookupTable;     // ChangeVOLookupTable

  // Mode machine (psim_modes.cpp): switches, and the modes' States ask through mnPendingMode.
  int mnMode, mnPrevMode, mnPendingMode;  // -1 none
  int mnSubState;                    // upper-body sub-state: SUBSTATE_*
  int mbSubStateHold;
  float mfSubStateTime;
  // The stun request of DoStunned, read by the stunned mode.
  float mfStunTime;
  int mnStunB;
  int mnStunAnim;
  float mfStunRecover;

  // Place and motion: the frame update (personsim_update.cpp), the ground
  // rays (personsim_ground.cpp), the locomotion back-end and the modes.
  V_t mvPos, mvVel;                  // feet, velocity
  float mfAngle;                     // facing, -pi..pi (SetAngle)
  float mfAngle2;                    // the creation facing
  float mfAttachAngle;               // facing read from the attach matrix
  float mfVisualAngle;               // the facing the model is drawn with
  float mfTargetLean, mfLean;
  float mfGroundY, mfGroundY2;       // ground heights below the person
  V_t mvGroundNormal, mvGroundVel;   // of the supporting ground
  Mtx_t mMtx, mVisualMtx, mRootMtx;  // person (GetMtx), model and containers (GetVisualMtx), root bone
  V_t mvCenterOffset, mvCenter;      // the centre in the person's frame and in the world
  float mfScale;                     // containers are scaled when not 1 (script "setscale")
  u64 mFlags;                        // LO_* and HI_* (SetFlag, ClrFlag)
  float mfFrameTime;                 // this frame's time step
  const Mtx_t* mpLeftHandMarker;     // refreshed each frame
  const Mtx_t* mpRightHandMarker;
  hkpRigidBody* mnRayCastResult;     // the body the last ground ray hit
  // The surface under the last ground ray's hit; its object may go while
  // the ray is off (in the air, on a ledge).
  HostRef<SurfacePropertiesComponent> mpGroundSurface;
  HostRef<SurfaceRefComponent> mpHostGroundSurfaceRef;  // Host: lent it, or none
  s8 mbShadowMapOn;                  // the shadow map is drawn this frame
  s8 mnShadowType;                   // 1 blob, 2 shadow map (SetShadowType)
  float mfFallSpeed;                 // lowest vertical speed of the current fall
  float mfAirSafetyTime;
  int mnAISector;                    // the AI map sector underfoot (GetAISectorID)

  // Steering requests (personsim_steer.cpp), asked by the player, the AI,
  // cut-scenes and scripts.
  V_t mvMoveDir;                     // the wanted move (SetMoveDirection)
  int mnMoveClass;                   // 0 forward, 1 backward, 2 and 3 the sides
  float mfTurnTarget;
  float mfAimAngle;                  // the facing shown while HI_FACEAIM
  float mfNoSteerTime;               // steering refused while positive
  int mnCurMove;                     // the move playing (PlayAnim)
  int mbDoubleJumpRequest;           // DoJump in the air
  MoveConstraintCB mpMoveConstraintCB;  // SetMoveConstraintCB: the AI's map bounds
  // A push by the AI (PushedByAI): velocity and seconds left.
  int mbPushed;
  V_t mvPush;
  float mfPushTime;

  // Health, energy and damage (personsim_damage.cpp; regeneration in psim_attach.cpp).
  float mfHealth, mfMaxHealth;       // SetMaxHealth: the player and the AI at creation
  float mfRegenDelay, mfRegenTime;
  int mnRegenStep;                   // 100 waiting
  float mfMaxEnergy, mfEnergy, mfEnergyRegenRate;
  float mfShieldHealth;
  float mfDamageMultiplier;          // on the damage this person's attacks deal
  float mfSpeedFactor;
  float mfFreezeTime;                // seconds left of a hit freeze
  float mfLaserInvulTime;
  int mnDeathCause;                  // non-zero starts the death
  int mnLastDamageType;
  int mnHitAnim;                     // the hit animation DoHit asked for
  FMOD::Event* mpVOEvent;            // the voice line playing
  FMOD::Event* mpHitSoundEvent;      // the descriptor's "hitSound"
  // No lock: handed back to the container manager when made.
  HostRef<ComponentContainer> mpFreezeEffect;
  float mfZoneDamage, mfZoneInterval, mfZoneTimer;  // damage zone (SetDamageZone)

  // Script class "person" (personsim_script*.cpp): settings and callbacks,
  // each callback locked while held.
  int mnType;
  float mfFreezePoseTime = 0;
  HostScriptFunctionRef mpHealthCB;
  HostScriptFunctionRef mpEnergyCB;
  HostScriptFunctionRef mpMeleeHitCB;
  HostScriptFunctionRef mpMagicHitCB;
  HostScriptFunctionRef mpFumesHitCB;
  HostScriptFunctionRef mpDeathCB;
  HostScriptFunctionRef mpLoadedCB;  // fired once by Loaded
  HostScriptFunctionRef mpUserAnimCB;
  HostScriptFunctionRef mpUserAnimBlendCB;
  HostRef<ComponentContainer> mpHintContainer;  // holds its creation lock
  float mfHintHeight;
  ComponentContainer* mapWeapons[NUM_WEAPONS];  // SetWeapon
  MeshComponent* mpLeftWeaponMesh;
  MeshComponent* mpRightWeaponMesh;
  // Breath effect (SetBreathParticles) and ambient sound (SetAmbientSound).
  ComponentContainer* mpBreathContainer;
  int mnBreathArchetype;
  int mbBreathPlaying;
  float mfBreathTime;
  unsigned mnAmbientSound;
  FMOD::Event* mpAmbientEvent;

  // Carried containers, attachments and head turning (psim_attach.cpp,
  // personsim_containers.cpp).
  AttachRequest maAttachRequests[MAX_ATTACH_REQUESTS];
  Attached maAttached[MAX_ATTACHED];
  s16 mnAttached;
  s16 mnAttachPending;
  int maAttachedOwnerSet[MAX_ATTACHED];  // the bodies already have the person as owner
  const Mtx_t* mpAttachMtx;          // with LO_ATTACHED (DoAttach)
  // Host: the object that owns mpAttachMtx (a container, a box, a ride:
  // SetAttachOwner), when the attach came with one: once it goes the person is detached.
  HostRef<ZephyrObject> mpAttachOwner;
  V_t mvPrevAttachedPos;
  ComponentContainer* mpStunEffect;  // made for the stunned mode
  Interest maInterests[MAX_INTERESTS];
  int mnInterests;
  Interest* mpInterestTarget;

  // Other subsystems, through setters: the zones the person stands in
  // (SetWind, SetMirror, SetCurrentSoundBankZone), the point-of-interest
  // listener's triggers, the seeker fumes (AddSeekerFumes) and the AI (SetMood).
  WindZoneComponent* mpWindZone;
  MirrorZoneComponent* mpMirrorZone;
  SoundBankZoneComponent* mpSoundBankZone;
  TriggerComponent* mapPOITriggers[MAX_POI_TRIGGERS];
  int mnPOITriggers;
  int mnSeekerFumes;                 // the seeker fumes that target the person
  int mnMood;                        // passed to every animation the person plays

  // The modes' working state, each written by its mode's unit.
  // Interaction, user animation, throw, first person (psim_interact.cpp;
  // UseInteractComponent and PlayUserAnim in personsim_steer.cpp).
  int mnInteractInAnim, mnInteractLoopAnim, mnInteractOutAnim, mnInteractLoops;
  float mfInteractFacing;
  HostRef<InteractComponent> mpInteract;
  int mbInteractLoopForever;
  int mnInteractStep;
  float mfInteractTimer;
  int mnUserAnim, mnUserInAnim, mnUserOutAnim, mnUserLoops;
  // Host: the places the call that asked for the user animations handed
  // them over from, handed again when they are played.
  HostNamesKept mHostUserAnims;
  float mfUserBlend;
  int mbUserStop;
  int mnUserStep;
  float mfUserTimer;
  float mfUserBlendProgress;
  HostRef<ComponentContainer> mpThrownObject;  // holds its creation lock
  int mnThrowStep;
  float mfThrowTimer;
  float mfThrowAngle;  // radians
  V_t mvThrowTarget;
  s8 mnFPStep;       // 0 idle pose, 1 shot playing, 2 reloading, 3 leave
  s8 mbFPSlingshot;  // 0 web-shot aim, else slingshot
  s8 mbFPFire;
  s8 mbFPWebFire;
  float mfFPTimer;

  // Ground modes (psim_idle.cpp).
  int mnRunStep;
  float mfRunTimer;
  int mnRunType;  // mnType as seen in the previous frame
  int mnSpawnStep;
  float mfSpawnTimer;
  float mfSpawnFadeRate;
  int mnAlertStep;
  int mbAlertEnd;
  float mfAlertTimer;
  // Host: a non-player whose spawn move has played through looks round (the
  // alert mode) until a request from outside (a move, jump, throw, attack,
  // interaction or hit) ends it; the request is then taken as from idle.
  int mbHostAlertAfterSpawn = 0;
  // Host: the effects the alert has stopped and not yet started again (a
  // bit each, psim_idle.cpp), so that leaving the alert restarts each once.
  int mnHostAlertStopped = 0;
  // Host: leaves the alert for idle, for a request from outside; ExitAlert
  // starts again every effect the alert stopped, as its own end does.
  void HostEndAlertForRequest();
  // Host: the alert's effect messages, keeping mnHostAlertStopped.
  void HostSendAlertEffects(int which, int msg);
  // Host: SetMoveDirection's ground handling (modes 0, 2, 6, 10, 13, 17, 22, 23).
  void HostGroundMove(const V_t* v);

  // Harm modes (psim_hit.cpp).
  int mnHitStep;
  float mfHitTime;
  int mnStunStep;
  int mnDeadStep;  // IsDead once 2
  float mfDeadTime;

  // Air modes (psim_jump.cpp).
  float mfJumpTime;  // since take-off or the double jump
  float mfJumpFlightTime;
  float mfJumpLastY;
  s8 mbDoubleJumped;
  s8 mnJumpFalling;       // 0 rising, 1 falling
  float mfJumpIntroTime;  // length of the "runintro" start, -1 when none
  V_t mvJumpImpulse;      // take-off prepared by a wall jump
  float mfJumpImpulseScale;
  float mfJumpImpulseY;  // 0: "jumpspeed"
  float mfAirGroundTime;
  float mfAirStuckTime;
  int mbFallVOPlayed;
  float mfLandTime;
  int mnLandKind;  // -1 none, 0 soft, 1 into a walk, 2 into a run, 3 hard, 4 very hard, 5 after a glide

  // Glide and wall jump (psim_glide.cpp).
  int mnGlideStep, mnGlideNextStep;
  int mnGlideMove;
  float mfGlideTimer;
  V_t mvGlideVel;  // drift from wind
  float mfGlideWindAccel;
  int mbGlideLocked;
  float mfGlideForward;  // the glide's forward push from the stick, 0 to 1
  s16 mnWallJumpStep, mnWallJumpNextStep;
  float mfWallJumpTimer;
  float mfWallStallTime;
  int mbWallJumpGo;  // SetDoWallJump
  V_t mvWallNormal;
  V_t mvLastWallNormal;  // the wall of the last wall jump; cleared on landing

  // Attack mode (psim_attack.cpp).
  const AttackCombo* mpAttackCombo;
  int mnAttackFlags;  // ATTACKF_*
  float mfAttackChargeTime;  // seconds charged; from the main move on, the dash left
  float mfAttackPhaseSpeed;
  float mfAttackPhaseTimer;      // seconds left of the phase's animation
  float mfAttackPhaseDuration;   // seconds
  float mfAttackTargetAngle;     // radians, as mfAngle; the attacker's controller aims (SetAttackAim)
  float mfAttackReservedEnergy;  // of queued steps not started
  int mnAttackPhase, mnAttackNextPhase;
  V_t mvAttackVel;
  V_t mvAttackDir;  // the auto-aim direction (unit; SetAttackAim)
  int mbAttackHolding;
  void (*mpAttackFinishedCB)(void*, int);  // DoAttack; ForgetAttackFinishedCB
  void* mpAttackFinishedUser;
  FMOD::Event* mpAttackSoundEvent;

  // Block mode (psim_block.cpp).
  float mfBlockRecoverTime;
  s8 mbBlockReflect;
  float mfBlockReflectCostFactor;

  // Knockback, stability and shield (psim_knockback.cpp).
  int mnKnockFlags;
  int mnShieldFlags;
  V_t mvKnockVel;
  int mnKnockPhase, mnKnockNextPhase;
  float mfStability;
  int mnShieldSlot;
  float mfKnockTime;  // left in the knockback phase

  // Struggle mode (psim_struggle.cpp).
  s8 mnStrugglePhase, mnStruggleNextPhase;  // 0 none, 1 intro asked, 2 intro, 3 looping, 4 won, 5 lost
  s8 mnStruggleStatus;                      // 0 running, 1 cancelled, 2 won, 3 lost
  s8 mbStruggleStarted;                     // the first correct press was made
  HostRef<StruggleComponent> mpStruggle;
  float mfStruggleTime;      // the current animation's length, counted down in phases 2, 4 and 5
  float mfStruggleProgress;  // the meter, 0 to 1
  float mfStruggleLossDamage, mfStruggleDamageRate, mfStruggleLossRate, mfStruggleGainRate;
  u32 maStruggleAnims[4];  // intro, loop, won, lost; 0 none
  int mbStruggleMeterOn;

  // Web shot (psim_webshot.cpp).
  int mbWebFlying;  // the tip is in flight
  int mbWebStop;
  int mbWebFirstPull;
  V_t mvWebTip;
  V_t mvWebTarget;
  float mfWebStartDist2;
  HostRef<GrappleTargetComponent> mpGrappleTarget;  // no lock: null once its object goes
  V_t mvWebCtrl0, mvWebStart, mvWebEnd, mvWebCtrl1;  // the rope's Catmull-Rom points

  // Ledge mode (psim_ledge.cpp).
  HostRef<LedgeComponent> mpLedge;
  int mnLedgeStep;  // 100, 101, 200, 201, 300, 301, 400, 401, 500, 501, 600
  float mfLedgeTimer;
  float mfLedgeDistance;
  V_t mvLedgeMove;
  float mfLedgeFacing;
  float mfLedgeT;  // -1 none
  V_t mvLedgeHang, mvLedgeTop, mvLedgeClimbOffset, mvLedgeNormal;

  // Ladder mode (psim_ledge.cpp).
  HostRef<PathComponent> mpLadder;
  int mnLadderStep;  // 2 on the ladder, 3 leaving
  float mfLadderT;
  float mfLadderFacing;

  // Push-box mode (psim_pushbox.cpp).
  HostRef<PushBoxFreeFormComponent> mpPushBox;
  void (*mpPushDoneCB)(void*);
  void* mpPushDoneUser;
  s8 mnPushStep, mnPushNextStep;  // 0 walk, 1 grab, 2 grabbing, 3 pushing, 4 let go, 5 letting go, 6 waiting
  float mfPushTimer;
  float mfPushFacing;
  s8 mbPushAttached;
  s8 mbPushForcedExit;

  // The owning player (player/), through SetAbilities, SetShadowOn,
  // SetPlayerInput, SetLedgeInput and SetLadderClimb, and the fields below.
  int mnAbilities;                   // 0x8 wall jumps, 0x400 moving along a ledge
  s8 mbShadowOn;                     // the shadow is drawn (SetShadowOn: the player and the AI)
  PlayerInput* mpPlayerInput;        // the player's input, for rumble
  float mfLedgeInputAngle, mfLedgeInputAmount;  // the stick on a ledge
  int mnLadderClimb;  // 0 hold, 1 up, 2 down (the player's ladder state asks)
  // Player steering, written by the owning player each frame.
  s32 mnStickQuadrant = 0;  // 0 none, 1 up, 2 down, 3 left, 4 right
  s32 mbGlideHold = 0;      // the MINUS long hold is on
  Player* mpOwnerPlayer = nullptr;

 private:
  void MoveAlongLedge();
  // Attack mode helpers.
  const AttackDefinitionDesc* AttackDesc() const;
  bool IsUpperBodyAttack() const;
  u32 AttackNotes() const;
  int AttackStep(const AttackDefinitionDesc* d, bool* moved);
  bool AttackCommonEnd(const AttackDefinitionDesc* d, bool moved);
  bool AttackPlay(int move, int next);
  void AttackFinish();
  void AttackSteer(const AttackDefinitionDesc* d);
  void AttackTurnToTarget(float step);
  void AttackChooseHeading(const AttackDefinitionDesc* d);
  void AttackPlaySound(const AttackDefinitionDesc* d);
  void AttackMultiplyWeapons(const AttackDefinitionDesc* d, float m);
  int IdleMove() const;
  bool IsIntroRun() const;
  float RunThreshold() const;
  void PlayClassMove(int base);
  void PlayAlertMove(int move);
};
