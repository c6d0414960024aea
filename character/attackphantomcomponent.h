// AttackPhantomComponent ("attackphantom"): gives a container an attack
// volume, a phantom over a sphere, capsule or box made on the activation
// message (or at Init when active at start), moved with the container's
// world matrix every frame and removed at the first Update after the
// deactivation message (an activation in the same frame keeps it). Each
// Update refreshes its overlaps, which go to one of the two shared
// listeners; a frame in which a body entered sends the hit message to the
// container and its children. An area attack ("attack_aoe") follows the
// container's shock wave. Also holds the attack's type, damage, damage
// multiplier and up to four attributes, and computes one hit's damage.
// Main thread only.
#pragma once

#include "character/attackattributes.h"
#include "character/attackphantomlistener.h"
#include "character/personref.h"
#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/ptr32.h"

class NarrowPhaseOverlapPhantom;
class MeshShockwaveComponent;

struct AttackPhantomSettings {
  s32 activeAtStart;                            // 0
  u32 activateMsg;                              // 4
  u32 deactivateMsg;                            // 8
  u32 hitMsg;                                   // 12: 0 = none
  f32 damage;                                   // 16: per hit, or per second over time
  f32 radius;                                   // 20
  f32 length;                                   // 24: > 0 a capsule along local z
  f32 energyPerHit;                             // 28
  u32 attackType;                               // 32: name hash
  u32 collisionLayer;                           // 36: layer name hash
  s32 damageOverTime;                           // 40
  s32 isBox;                                    // 44: overrides length
  f32 boxHalfExtents[3];                        // 48
  Ptr32<const ComponentListHeader> attributes;  // 60: 8-byte {name hash, value} records
};
static_assert(sizeof(AttackPhantomSettings) == 64);

class AttackPhantomComponent : public ComponentWith<AttackPhantomComponent, AttackPhantomSettings> {
 public:
  static constexpr int TYPE = (int)0x961699B1;  // "attackphantom"
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 16;
  static constexpr u32 FLAG_REMOVE = 0x2;

  using ComponentWith::ComponentWith;
  ~AttackPhantomComponent() override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;

  // Stores a new owner (a PersonSim* when isPerson, else a container),
  // held safely: an owner that goes (a person returned to its pool, a
  // container deleted) reads null from then on, and its hits are still
  // dealt but credited to nobody. A live phantom's "owner" and "person"
  // follow.
  void SetOwner(void* owner, int isPerson);
  void SetDmgMultiplier(float m) { mfDmgMultiplier = m; }
  // Used from the next creation.
  void SetRadius(float r) { mSettings.radius = r; }
  float GetDamage() const;
  void AttackPhantomCreate();
  void AttackPhantomDestroy();
  // Into the first free used entry, else appended; false (nothing written)
  // when the table is full.
  bool AddAttribute(u32 attribute, float value);
  // Every used entry of that attribute becomes free.
  void RemoveAttribute(u32 attribute);
  const AttackAttributesTable* GetAttributesTable() const { return &mAttributes; }

  NarrowPhaseOverlapPhantom* GetPhantom() const { return mpPhantom; }
  // The live owner, else null.
  void* GetOwner() const { return mAttackOwner.Get(); }
  int IsOwnerPerson() const { return mAttackOwner.IsPerson() ? 1 : 0; }
  // The owner while it is a person in the life it was given in, else null.
  PersonSim* GetOwnerPerson() const { return mAttackOwner.Person(); }
  int GetAttackType() const { return mnAttackType; }
  const Settings& GetSettings() const { return mSettings; }

  static AttackPhantomListener mAttackPhantomListener;
  static AttackPhantomOverlapListener mAttackPhantomDOTListener;

 private:
  AttackPhantomListener* Listener() const {
    return mSettings.damageOverTime ? &mAttackPhantomDOTListener : &mAttackPhantomListener;
  }
  // The phantom's "owner" and "person" from the held owner as it is now.
  void WriteOwnerProperties();

  AttackAttributesTable mAttributes{};
  float mfFrameTime = 0.0f;
  float mfDmgMultiplier = 1.0f;
  s32 mnAttackType = 0;
  NarrowPhaseOverlapPhantom* mpPhantom = nullptr;
  PersonOrContainerRef mAttackOwner;
  const MeshShockwaveComponent* mpShockwave = nullptr;
  u32 mFlags = 0;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void AttackPhantomComponentFactoryForceLink();
