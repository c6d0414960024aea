// The attack-type table, attribute tables and AttackAttributesComponent.

#include "character/attackattributes.h"

#include "components/componentcontainer.h"
#include "core/hostnames.h"
#include "host/os.h"

// Checks attack type and attribute hashes against fixed lists and turns a settings list into a
// table of at most four entries. The component does this once, in Init: it copies the list into
// its own table, reports attributes that are not known and logs the first entry. Unknown
// attributes are only reported and stay in the table.
const char* g_attackTypesStrings[NUM_ATTACK_TYPES] = {
    "attack_melee",      "attack_range",         "attack_magic", "attack_aoe",          "attack_charge",
    "attack_damagezone", "attack_bottomlesspit", "attack_laser", "attack_player_laser", "attack_knockback"};

// Must keep the order of the names above, as the position gives the filter bit: ATTACK_AOE is
// entry 3, so its bit is 0x08.
const u32 g_attackTypes[NUM_ATTACK_TYPES] = {ATTACK_MELEE,        ATTACK_RANGE,      ATTACK_MAGIC,         ATTACK_AOE,
                                             ATTACK_CHARGE,       ATTACK_DAMAGEZONE, ATTACK_BOTTOMLESSPIT, ATTACK_LASER,
                                             ATTACK_PLAYER_LASER, ATTACK_KNOCKBACK};

// Zero passes as no type. ATTACK_ALL is not in the table and gives false.
bool AttackType_IsKnownOrNone(u32 hash) {
  if (hash == 0) return true;
  for (u32 h : g_attackTypes)
    if (h == hash) return true;
  return false;
}

// Unlike the type check, 0 is not accepted here.
bool AttackAttribute_IsKnown(u32 hash) {
  // stun, two more stuns, pushback, knockdown, stability, unstoppable, strong
  // (the block's option), fire, freeze, webshot, all health, the attached
  // effect, the non-player factor, and the two passes.
  static const u32 kKnown[] = {0xF374D10E, 0x34786672, 0x1F5CECBD, 0xDD99F1DD, 0xAF9E4596,
                               0xFF285EB8, 0x9A33CE1B, 0x58DE09CF, 0x4691F41A, 0x852BDCB8,
                               0x1CA4C331, 0x2AEB54FB, 0x92810226, 0xBB669509, 0xC11DDC98};
  for (u32 h : kKnown)
    if (h == hash) return true;
  return false;
}

// The count is a plain public field, so the loop is also held to the size of the array.
void AttackAttributes_HostSayUnknown(const AttackAttributesTable& table) {
  for (s32 i = 0; i < table.count && i < AttackAttributesTable::MAX_ENTRIES; i++)
    if (!AttackAttribute_IsKnown(table.entries[i].attribute))
      HostNames_ReportLack("attack attribute", table.entries[i].attribute);
}

AttackAttributesTable AttackAttributesTable_FromList(const ComponentListHeader* list) {
  AttackAttributesTable t{};
  if (!list) return t;
  // Only four entries fit: a longer list must not announce more.
  const u32 n = ComponentList_Count(list);
  // The comparison is made unsigned before the cast, so a huge count becomes 4 and not a negative
  // number.
  t.count = n > (u32)AttackAttributesTable::MAX_ENTRIES ? AttackAttributesTable::MAX_ENTRIES : (s32)n;
  for (s32 i = 0; i < t.count; i++) {
    // The list is read as flat words, two to a record: entry 2 takes its hash from word 4 and its
    // value from word 5.
    t.entries[i].attribute = ComponentList_Word(list, 2 * (u32)i);
    t.entries[i].value = ComponentList_Float(list, 2 * (u32)i + 1);
  }
  return t;
}

// The record size is that of TableEntry, which must stay a hash followed by a value to match the
// word reads above. NUM_FIELDS gives the number of rows here.
const ComponentStructDescEntry AttackAttributesComponent::aStructDesc[] = {
    {0x293C8E8B, CSD_MULTILIST, 0, 0, nullptr, sizeof(AttackAttributesTable::TableEntry)}};

void AttackAttributesComponent::Init() {
  mTable = AttackAttributesTable_FromList(mSettings.attributes.get());
  AttackAttributes_HostSayUnknown(mTable);
  // Entry 0 is read only when the table holds something; an empty one logs nothing.
  if (mTable.count > 0)
    OSReport("AttackAttributesComponent: %08x holds %d attack attribute%s, the first %08x at %g\n",
             (u32)(mpOwner ? mpOwner->GetName() : 0), (int)mTable.count, mTable.count == 1 ? "" : "s",
             (u32)mTable.entries[0].attribute, (double)mTable.entries[0].value);
}

namespace {
// Constructed during static initialisation, before main runs.
ComponentFactoryOf<AttackAttributesComponent> gAttackAttributesCompFact;
}  // namespace

// Empty on purpose: a call from elsewhere makes the linker keep this object file, and with it the
// factory object above.
void AttackAttributesComponentFactoryForceLink() {}
