// The "attackdefinition" descriptor's field table, its registration and the
// "triggerbuttons" conversions. The table is built at run time (its entries
// hold addresses) into static storage, which the descriptor manager keeps
// pointers into.

#include "character/attackdefinitiondesc.h"

#include <cstddef>

#include "components/descmgr.h"
#include "core/bitfield.h"
#include "player/inputmgr.h"

namespace {

// Describes the attack record to the descriptor manager as a flat list of tagged entries, each
// with a byte offset and a default. Registration asks for the list, which the first request builds
// in gFields; later requests return the same array. The button mask is the one field with its own
// text conversions, and both directions use the input manager's name list. A new field needs a
// higher count here as well as its line in Build, since Add drops what doesn't fit.
constexpr int kNumFields = 52;
DescriptorEntry gFields[kNumFields];
int gCount;

const char** ButtonNames() { return const_cast<const char**>(InputMgr::mInputButtonStrings); }

void Add(DescriptorEntry e) {
  if (gCount < kNumFields) gFields[gCount++] = e;
}
void Hash(const char* tag, u32 offset) { Add(DescEntry_Int(DESC_CRC, tag, offset, 0)); }
void F(const char* tag, u32 offset, f32 def) { Add(DescEntry_Float(DESC_FLOAT, tag, offset, def)); }
void I(u32 type, const char* tag, u32 offset, s32 def) { Add(DescEntry_Int(type, tag, offset, def)); }

void FormatButtons(unsigned bits, char* out) { AttackDefinitionBitField::ParseBitFieldToStr((int)bits, out); }

#define O(field) (u32) offsetof(AttackDefinitionDesc, field)

void Build() {
  // Add appends at gCount, so it has to start from 0 for the entries to fill the array from its
  // beginning.
  gCount = 0;
  Add(DescEntry_Group("attackinfo", 0));
  Hash("move", O(move));
  Hash("outmove", O(outMove));
  Hash("inmove", O(inMove));
  Hash("animmask", O(animMask));
  Hash("chargemove", O(chargeMove));
  Hash("finishedcb", O(finishedCB));
  F("maxchargetime", O(maxChargeTime), 0);
  F("minchargetime", O(minChargeTime), 0);
  F("movedist", O(moveDist), 0);
  F("moveoutdist", O(moveOutDist), 0);
  F("dmgmultiplier", O(dmgMultiplier), 1.0f);
  F("maxspeed", O(maxSpeed), -1.0f);
  F("turnspeed", O(turnSpeed), 0);
  F("chargespeed", O(chargeSpeed), 0);
  Hash("activatecollision", O(activateCollision));
  Hash("deactivatecollision", O(deactivateCollision));
  Hash("soundeffect", O(soundEffect));
  // The default mask has only bit 21 set, so it stands for the name at index 21 of the button
  // strings.
  DescriptorEntry buttons =
      DescEntry_Parse("triggerbuttons", O(triggerButtons), &AttackDefinitionBitField::ParseBitFieldStr,
                      0x00200000);  // "btn_b"
  // The entry already holds the parser from text to bits; this adds the way back from bits to
  // text.
  buttons.format.set(reinterpret_cast<void*>(&FormatButtons));
  Add(buttons);
  I(DESC_INT, "mincombolength", O(minComboLength), 0);
  I(DESC_BOOL, "isholding", O(isHolding), 0);
  I(DESC_BOOL, "isunlocked", O(isUnlocked), 0);
  I(DESC_BOOL, "isautoaim", O(isAutoAim), 1);
  I(DESC_BOOL, "isinterruptible", O(isInterruptible), 1);
  I(DESC_BOOL, "isair", O(isAir), 0);
  Hash("type", O(type));
  F("energycost", O(energyCost), 0);
  F("energycostpersec", O(energyCostPerSec), 0);
  F("attackRange", O(attackRange), 3.0f);
  const char* weapons[ATTACK_NUM_WEAPONS] = {"lefthandweapon", "righthandweapon", "leftfootweapon", "rightfootweapon",
                                             "headweapon"};
  for (int i = 0; i < ATTACK_NUM_WEAPONS; i++) {
    // Slot offsets count from the start of the record. Slot 2 starts at 56 + 2 * 12 = 80, so its
    // three fields lie at 80, 84 and 88.
    const u32 at = O(weapons) + (u32)(i * sizeof(AttackWeaponDesc));
    // The same three tags recur for each slot, so the group entry has to come before them to say
    // whose they are.
    Add(DescEntry_Group(weapons[i], at));
    Hash("weapontype", at + (u32)offsetof(AttackWeaponDesc, weaponType));
    Hash("activateeffect", at + (u32)offsetof(AttackWeaponDesc, activateEffect));
    Hash("deactivateeffect", at + (u32)offsetof(AttackWeaponDesc, deactivateEffect));
  }
  Add(DescEntry_Group("nextattacks", O(nextAttacks), ATTACK_MAX_NEXT, sizeof(NextAttackInfo), O(numNextAttacks)));
  // These offsets are relative to one array element, unlike those of the weapon slots: attackDef
  // of element 2 lies at 132 + 2 * 8 + 4 = 152.
  Hash("transitionMove", offsetof(NextAttackInfo, transitionMove));
  Hash("attackdef", offsetof(NextAttackInfo, attackDef));
}

#undef O

}  // namespace

unsigned AttackDefinitionBitField::ParseBitFieldStr(const char* text) {
  return (unsigned)ParseBitField(text, ButtonNames(), 32);
}

void AttackDefinitionBitField::ParseBitFieldToStr(int bits, char* out) {
  BitField2String(bits, out, ButtonNames(), 32);
}

const DescriptorEntry* AttackDefinitionDesc_Fields(int* count) {
  // A count of 0 doubles as the "not built yet" mark.
  if (gCount == 0) Build();
  if (count) *count = gCount;
  return gFields;
}

bool AttackDefinitionDesc_Register() {
  int count = 0;
  const DescriptorEntry* fields = AttackDefinitionDesc_Fields(&count);
  return DescMgr::RegisterType((int)ATTACKDEFINITIONDESC_TYPE, "attackdefinition", nullptr, nullptr,
                               sizeof(AttackDefinitionDesc), fields, count, nullptr);
}
