// ParticleAttackComponent ("particleattack"): makes a particle stream
// harmful. It runs a parametric particle container and up to five attack
// containers, each carrying an attack phantom whose radius grows along the
// stream. Every update it takes the positions of the live particles (oldest
// last), cuts the stretch between the start and end ages into one group
// per slot and puts each attack container at the mean of its group (in the
// world: the positions of an emitter that is not world-space are taken
// from where it stands); after
// a stop the oldest groups keep hurting while the stream runs out. Dead
// slots are parked at (0, -100, 0). Slot counts are clamped into 0..5,
// groups never read past the filled positions, and a lifetime that is not
// positive makes every slot dead.
//
// Saved state: one big-endian word, non-zero when active. Main thread only.
#pragma once

#include "character/personref.h"
#include "components/componentclass.h"

class AttackPhantomComponent;
class ParamParticlesComponent;

struct ParticleAttackSettings {
  s32 activeAtStart;  // 0
  u32 startMsg;       // 4
  u32 stopMsg;        // 8: "stop" stops too
  u32 unused;         // 12
  f32 damage;         // 16: unused; the phantoms carry the damage
  f32 radiusScale;    // 20
  s32 slots;          // 24: at most 5
  f32 startAge;       // 28: seconds
  f32 endAge;         // 32: below the start age: the particles' lifetime
  u32 particles;      // 36: particle container archetype
  u32 attack;         // 40: attack container archetype
};
static_assert(sizeof(ParticleAttackSettings) == 44);

struct ParticleAttackSlot {
  V_t position;
  AttackPhantomComponent* phantom;
  ComponentContainer* container;
  float radius;
  s32 alive;
};

class ParticleAttackComponent : public ComponentWith<ParticleAttackComponent, ParticleAttackSettings> {
 public:
  static constexpr int TYPE = (int)0x8EEF3FB6;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 11;
  static constexpr int MAX_POSITIONS = 40;
  static constexpr int MAX_SLOTS = 5;
  static constexpr u32 FLAG_ACTIVE = 0x4;
  static constexpr u32 FLAG_OWNER_PERSON = 0x8;
  static constexpr int PHANTOM_ACTIVATE = (int)0xA9C0D611;
  static constexpr float PARK_Y = -100.0f;

  using ComponentWith::ComponentWith;
  ~ParticleAttackComponent() override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  // owner is a PersonSim* when isPerson, else a ComponentContainer*; held
  // safely: one that is gone by a start counts as none given (the phantoms
  // get this component's container).
  void SetOwner(void* owner, int isPerson);
  // The placement step of Update: positions from the particles, grouping,
  // then the attack containers moved.
  void UpdatePhantoms();
  // The grouping alone over the given positions (at most 40 are taken).
  void GroupSlots(const V_t* positions, int n, float lifetime);

  u32 GetFlags() const { return mFlags; }
  int GetNumSlots() const { return mnSlots; }
  const ParticleAttackSlot& GetSlot(int i) const { return maSlots[i]; }
  ComponentContainer* GetParticleContainer() const { return mpParticleContainer; }
  // The live owner, else null.
  void* GetOwner() const { return mAttackOwner.Get(); }

 private:
  void PlaceContainers();

  u32 mFlags = 0;
  ComponentContainer* mpParticleContainer = nullptr;
  ParamParticlesComponent* mpParticles = nullptr;
  V_t maPositions[MAX_POSITIONS] = {};
  s32 mnPositions = 0;
  ParticleAttackSlot maSlots[MAX_SLOTS] = {};
  float mfGroupScale = 0.0f;
  s32 mnSlots = 0;
  PersonOrContainerRef mAttackOwner;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void ParticleAttackComponentFactoryForceLink();
