// Seeker fumes: homing projectiles of ranged attacks. A SeekerFume is a
// small physical sphere steered every physics step (SeekerFumeAction)
// toward the heat source it locked onto, trailing particles and a chain of
// trail phantoms, hitting the persons it touches, and ending by fading,
// stopping or exploding. SeekerFumeMgr owns every live fume: it updates
// them after the AI and deletes the dead, unlocked ones. The desc type
// "seekerfume" (SeekerFumeDesc) holds the tuning of a kind of fume.
// Main thread only; applyAction runs inside the physics step and reads the
// acceleration the last Update wrote.
#pragma once

#include "core/brixmath.h"
#include "host/physkit.h"
#include "host/types.h"
#include "character/personref.h"
#include "script/zephyrobject.h"

class ComponentContainer;
class PersonSim;
class TriggerComponent;
class TriggerListener;
struct DynArray;

// The world-object property a fume's body (and its body container's attack
// phantom) carries: its SeekerFume.
constexpr unsigned SEEKERFUME_PROPERTY = 0x836D8BD9;  // "seekerfume"
constexpr int SEEKERFUME_DESC_TYPE = (int)0x836D8BD9;

// Trigger type bits the fumes use.
constexpr u32 FUME_TRIGGER_HEAT = 0x4;
constexpr u32 FUME_TRIGGER_ENEMIES = 0x08000000;
constexpr u32 FUME_TRIGGER_NEUTRAL = 0x10000000;
constexpr u32 FUME_TRIGGER_PLAYER = 0x40000000;

constexpr int MSG_FUME_STOP = (int)0xB95616B6;  // "stop"
constexpr int MSG_FUME_FADE = (int)0x4A55EDA0;  // "fade"

// The 104-byte record of "seekerfume".
struct SeekerFumeDesc {
  u32 rayId;           // ROM instance of the body container; 0: none
  u32 trailParticles;  // archetype of the trail particles; 0: none
  V_t wobble;
  f32 wobbleTime;  // 0: no wobble
  f32 wobbleStopDistance;
  f32 lockWaitTime;
  f32 lockRadius;
  f32 speed;
  f32 gravity;
  f32 lockOnRange;
  f32 lifetime;
  f32 rayRadius;
  s32 trailBallLength;
  s32 isReturning;
  s32 isNoLockOn;
  s32 isSpinAttackable;
  s32 isExplodeOnContact;
  s32 isFadeOnLimit;
  u32 expParticle;  // archetype of the explosion; 0: none
  f32 damageTime;
  f32 damage;
  f32 lockAngleCos;  // cosine of the cone's half-angle
  f32 traceAccuracy;
  u32 targetFaction;  // trigger type bits sought
};
static_assert(sizeof(SeekerFumeDesc) == 104);

// Registers "seekerfume" (25 field records); false when the desc manager
// refuses it.
bool SeekerFumeDesc_Register();
// The record of the table's defaults.
void SeekerFumeDesc_Defaults(SeekerFumeDesc* out);

class SeekerFume;

// The steering of a fume's body: force = acceleration x mass each step,
// then the linear speed is clamped to the maximum. From the kit's heap.
class SeekerFumeAction : public hkpUnaryAction {
 public:
  SeekerFumeAction(hkpEntity* body, float maxSpeed) : hkpUnaryAction(body), mfMaxSpeed(maxSpeed) {}
  void applyAction(const hkStepInfo& stepInfo) override;
  hkpAction* clone(const hkArray<hkpEntity*>&, const hkArray<hkpPhantom*>&) const override { return nullptr; }

  V_t mAccel{0, 0, 0};
  f32 mfMaxSpeed;
};

class SeekerFume : public ZephyrObject {
 public:
  enum : u32 { F_DEAD = 1, F_STOPPED = 2, F_EXPLODED = 4, F_REFLECTED = 8, F_FADING = 16 };

  // Builds and launches a fume along dir (unit) and adds it to the manager.
  SeekerFume(const Mtx_t* mtx, const V_t* dir, const SeekerFumeDesc* desc, void* owner, float damageMultiplier,
             int ownerIsPerson);
  ~SeekerFume() override;

  void Release(const V_t* dir);
  void Update(float dt);
  void Render() {}
  void CalcMtx();
  void Kill();
  void Explode();
  void ReverseDirection();
  void ReleaseTarget();
  // 1 when the fume ignores the person (the owner; a player while the fume
  // is reflected), else 0.
  int HitPerson(PersonSim* person, int touchKind);
  int IsDead() const { return (mFlags & F_DEAD) != 0; }
  void Lock() { mnLock++; }
  void Unlock() { mnLock--; }
  void ClearDesc() { mpDesc = nullptr; }
  // owner is a PersonSim* when isPerson, else a ComponentContainer*.
  void SetOwner(void* owner, int isPerson);
  // Where the owner stands; the launch point when there is none or it is gone.
  V_t OwnerPos() const;
  // The live owner's matrix; null when there is none or it is gone.
  const Mtx_t* OwnerMtx() const;

  static void SetPhantomOwner(ComponentContainer* c, void* owner, int isPerson);
  static void SetPhantomDmgMultiplier(ComponentContainer* c, float multiplier);
  static void HeatListenerCBEnter(TriggerComponent* t, void* user);
  static void HeatListenerCBExit(TriggerComponent* t, void* user);

  // A person touched within the damage time, held safely: a person gone
  // since (or made again in its slot) is not the one touched.
  struct Touch {
    PersonRef person;
    s16 count;
    s16 touched;
    f32 timer;
  };
  struct TrailSlot {
    hkpAabbPhantom* phantom;
    u32 inWorld;
    f32 age;
  };

  u32 mFlags = 0;
  s32 mnLock = 0;
  s32 mnTrailSlots = 0;
  u32 mTargetFilter = 0;
  s16 mbResearch = 0;
  f32 mfLockCos = 1.0f;
  f32 mfWobblePhase = 0.0f;
  f32 mfAge = 0.0f;
  f32 mfTargetDistSq = 0.0f;
  f32 mfDmgMultiplier = 1.0f;
  Mtx_t mMtx;
  V_t mVel{0, 0, 0};
  V_t mLaunch{0, 0, 0};
  hkpRigidBody* mpBody = nullptr;
  SeekerFumeAction* mpAction = nullptr;
  ComponentContainer* mpTrail = nullptr;
  TriggerListener* mpListener = nullptr;
  TriggerComponent* mpTarget = nullptr;
  ComponentContainer* mpBodyContainer = nullptr;
  // The owner, held safely: a fume outlives the person or container that
  // fired it.
  PersonOrContainerRef mOwner;
  const SeekerFumeDesc* mpDesc = nullptr;
  DynArray* mpTouched = nullptr;
  f32 mfNextTrailTime = 0.0f;
  s32 mnNextTrailSlot = 0;
  TrailSlot* mpTrailSlots = nullptr;

 private:
  void StopContainers(int bodyOnly);
  void TrailOut();
  void DropTarget();
  void DestroyListener();
  float MeasureTarget() const;
  void ListenerFilter();
  void ListenerFollow();
};

class SeekerFumeMgr {
 public:
  static void Create();
  static void Destroy();
  // Removes and deletes every fume, last first.
  static void Flush();
  static void Add(SeekerFume* fume);
  // Updates the live or locked fumes, then deletes the dead, unlocked ones.
  static void Update(float dt);
  // Queues the fumes' render call in bin 9.
  static void Render();
  static int NumFumes();
  static SeekerFume* GetFume(int i);

  static SeekerFumeMgr* mpMgr;
  DynArray* mpFumes = nullptr;
};
