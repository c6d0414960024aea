// SeekerFumeEmitterComponent ("seekerfumeemitter"): makes a level object
// fire seeker fumes. While on it launches "number" fumes, one every "time"
// seconds, from its container along the container's facing with a random
// horizontal spread; it keeps its fumes locked while they live, sends its
// done message when all are spent, and kills them all on its clear message.
// It lists its fumes by handle: the manager's Flush (a checkpoint restart)
// deletes them, locked or not, and the emitter then drops them unseen.
// The fumes are tuned by the component's own desc, built from its settings.
// Its saved state is the on flag (one big-endian u32). Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "gameplay/seekerfume.h"
#include "script/objectref.h"

struct SeekerFumeEmitterSettings {
  u32 isActive;
  u32 onMsg;
  u32 offMsg;
  u32 doneMessage;   // 0: none
  u32 clearMessage;  // kills every live fume and switches off
  V_t spread;
  s32 number;
  f32 time;
  V_t wobble;
  f32 wobbleTime;
  f32 wobbleStopDistance;
  f32 gravity;
  f32 speed;
  f32 lockRadius;
  f32 lockWaitTime;
  f32 range;
  f32 lifetime;
  u32 mesh;
  u32 particles;
  f32 rayRadius;
  s32 trailBallLength;
  s32 isReturning;
  s32 isNoLockOn;
  s32 isSpinAttackable;
  s32 isExplodeOnContact;
  u32 explosion;
  f32 damage;
  f32 damageTime;
  u32 factions;  // converted faction list: trigger type bits
  f32 traceAccuracy;
};
static_assert(sizeof(SeekerFumeEmitterSettings) == 136);

class SeekerFumeEmitterComponent : public ComponentWith<SeekerFumeEmitterComponent, SeekerFumeEmitterSettings> {
 public:
  static constexpr int TYPE = (int)0xA1ECC595;  // Keystone::Crc32("seekerfumeemitter")
  static constexpr float CONE_COS = 0.5236f;    // the emitter's lock cone value, as the game data expects
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 30;

  SeekerFumeEmitterComponent(int name, ComponentContainer* owner, const void* defaults);
  ~SeekerFumeEmitterComponent() override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  // 0 while a fume lives; else 1 unless on with fumes left to emit.
  int IsDead() override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void TurnOn();
  void TurnOff();
  // Kills, unlocks and forgets every live fume (the emitter stays as it is).
  void ClearSeekers();
  // The owner (and whether it is a person) handed to new fumes.
  void SetOwner(void* owner, short isPerson);
  // The live owner its fumes get (a PersonSim* when mFumeOwner.IsPerson()), else
  // its own container.
  void* FumeOwner() const;

  // The table's converter: name hashes of factions to trigger type bits.
  static u32 ParseFactionList(const ComponentListHeader* list);

  s16 mbOn = 0;
  s32 mnEmitted = 0;
  s32 mnLive = 0;
  f32 mfTimer = 0.0f;
  f32 mfDmgMultiplier = 1.0f;
  // Who its fumes name as owner, held safely; its own container when none was
  // set or the one set is gone.
  PersonOrContainerRef mFumeOwner;
  SeekerFumeDesc* mpDesc = nullptr;
  DynArray* mpFumes = nullptr;  // HostRef<SeekerFume>: the fumes it launched and still counts

 private:
  u8 mbNoManagerReported = 0;  // Host: the missing manager is reported once
  // Fume i of the list; null once the manager has deleted it.
  SeekerFume* Fume(int i) const;
  void Emit();
};

// Referenced by whoever needs the factory linked in (it registers itself).
void SeekerFumeEmitterComponentFactoryForceLink();
