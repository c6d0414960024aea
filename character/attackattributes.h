// Attack attributes and attack types: the attribute table that travels with
// an attack (a count and up to four {name hash, value} entries, 36 bytes,
// the layout of an attribute list in archetype data) and the ten attack
// types, whose names hash to the type an attack carries and whose order
// gives their filter bits (bit i for entry i).
//
// AttackAttributesComponent gives a container an attribute table for attacks
// that have no attack phantom of their own. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/ptr32.h"
#include "host/types.h"

struct AttackAttributesTable {
  struct TableEntry {
    u32 attribute;  // name hash; 0 = free entry
    f32 value;
  };
  static constexpr int MAX_ENTRIES = 4;
  s32 count;
  TableEntry entries[MAX_ENTRIES];
};
static_assert(sizeof(AttackAttributesTable) == 36);

// A table from an attribute list (8-byte {name hash, value} records): the
// count clamped into 0..4 and the first that many entries, the rest free. No
// list gives count 0.
AttackAttributesTable AttackAttributesTable_FromList(const ComponentListHeader* list);

constexpr int NUM_ATTACK_TYPES = 10;
// "attack_melee" ... "attack_knockback" in bit order: the names, and the
// name hashes (entry i stands for bit 1 << i).
extern const char* g_attackTypesStrings[NUM_ATTACK_TYPES];
extern const u32 g_attackTypes[NUM_ATTACK_TYPES];

enum : u32 {
  ATTACK_MELEE = 0x11ABFEA5,
  ATTACK_RANGE = 0x4DCBDF4D,
  ATTACK_MAGIC = 0xD74A6C2A,
  ATTACK_AOE = 0x107F2A2E,
  ATTACK_CHARGE = 0x52D82CA8,
  ATTACK_DAMAGEZONE = 0x9A010F98,
  ATTACK_BOTTOMLESSPIT = 0x363AC56C,
  ATTACK_LASER = 0x370021C8,
  ATTACK_PLAYER_LASER = 0xB7840510,
  ATTACK_KNOCKBACK = 0xF9931137,
  ATTACK_ALL = 0x3B1871DD  // "all": an outcome row of every type
};

// True for 0 and for the hash of one of the ten attack types.
bool AttackType_IsKnownOrNone(u32 hash);
// True for the hash of an attribute PersonSim::HitByAttack acts on (any
// other reaches only the person's attack callback).
bool AttackAttribute_IsKnown(u32 hash);
// Host: the attributes of table that PersonSim::HitByAttack does not know,
// each said once as the current giver's.
void AttackAttributes_HostSayUnknown(const AttackAttributesTable& table);

struct AttackAttributesSettings {
  Ptr32<const ComponentListHeader> attributes;  // 8-byte {name hash, value} records
};
static_assert(sizeof(AttackAttributesSettings) == 4);

class AttackAttributesComponent : public ComponentWith<AttackAttributesComponent, AttackAttributesSettings> {
 public:
  static constexpr int TYPE = 0x293C8E8B;  // "attackattributes"
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 1;

  using ComponentWith::ComponentWith;
  void Init() override;
  const AttackAttributesTable* GetAttackAttributesTable() const { return &mTable; }

 private:
  AttackAttributesTable mTable{};
};

// Referenced by whoever needs the factory linked in (it registers itself).
void AttackAttributesComponentFactoryForceLink();
