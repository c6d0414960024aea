// AttackDefinitionDesc: the "attackdefinition" descriptor, one attack move of
// a character (its animations, movement, charge, the weapon slots that take
// part and their messages, the follow-up attacks of a combo, the buttons that
// trigger it, its energy costs and flags). The record image (228 bytes, host
// order in memory) is the binary descriptor file's layout, so every field
// keeps its byte offset. Main thread only.
#pragma once

#include "host/types.h"

struct DescriptorEntry;

constexpr u32 ATTACKDEFINITIONDESC_TYPE = 0x70973F23;  // Keystone::Crc32("attackdefinition")
constexpr u32 ATTACK_WEAPON_UNUSED = 0xC78FE830;       // "weapontype" of a slot left out
constexpr u32 ATTACK_TYPE_IGNOREHITS = 0x4C6B3FE3;     // "type" during which hits are ignored
constexpr int ATTACK_MAX_NEXT = 6;
constexpr int ATTACK_NUM_WEAPONS = 5;

// One weapon slot: the weapon type (ATTACK_WEAPON_UNUSED leaves the slot out;
// 0 takes part) and the messages of its effect notes (0 = none).
struct AttackWeaponDesc {
  u32 weaponType;
  u32 activateEffect;
  u32 deactivateEffect;
};
static_assert(sizeof(AttackWeaponDesc) == 12);

// A follow-up attack: the move played between the two (0 = none) and the
// descriptor id of the next "attackdefinition".
struct NextAttackInfo {
  u32 transitionMove;
  u32 attackDef;

  // The move number of transitionMove (0 for none or an unknown move).
  int getTransitionMove() const;
};
static_assert(sizeof(NextAttackInfo) == 8);

struct AttackDefinitionDesc {
  u32 move;                                      // 0
  u32 outMove;                                   // 4
  u32 inMove;                                    // 8
  u32 animMask;                                  // 12: "characterblendmask" id
  u32 chargeMove;                                // 16
  u32 finishedCB;                                // 20: script function
  f32 maxChargeTime;                             // 24
  f32 minChargeTime;                             // 28
  f32 moveDist;                                  // 32
  f32 moveOutDist;                               // 36
  f32 dmgMultiplier;                             // 40
  f32 maxSpeed;                                  // 44
  f32 turnSpeed;                                 // 48
  f32 chargeSpeed;                               // 52
  AttackWeaponDesc weapons[ATTACK_NUM_WEAPONS];  // 56: by AttackDefinition::WeaponLocation
  u32 activateCollision;                         // 116
  u32 deactivateCollision;                       // 120
  u32 soundEffect;                               // 124
  u32 numNextAttacks;                            // 128
  NextAttackInfo nextAttacks[ATTACK_MAX_NEXT];   // 132
  u32 triggerButtons;                            // 180: bit k = InputMgr::mInputButtonStrings[k]
  s32 minComboLength;                            // 184
  s32 isHolding;                                 // 188
  s32 isUnlocked;                                // 192
  u32 unused196;                                 // 196: always 0
  s32 isAutoAim;                                 // 200
  s32 isInterruptible;                           // 204
  s32 isAir;                                     // 208
  u32 type;                                      // 212
  f32 energyCost;                                // 216
  f32 energyCostPerSec;                          // 220
  f32 attackRange;                               // 224

  // The slot takes part in the attack (its "weapontype" is not the
  // left-out value).
  bool UsesWeapon(int slot) const { return weapons[slot].weaponType != ATTACK_WEAPON_UNUSED; }
};
static_assert(sizeof(AttackDefinitionDesc) == 228, "the record image of the binary descriptor");

// The "triggerbuttons" conversions over the input manager's button names.
struct AttackDefinitionBitField {
  // Names split at '|', ',' or blanks, any case; unknown words set no bit.
  static unsigned ParseBitFieldStr(const char* text);
  // The names of the set bits joined by "|"; out must hold all of them.
  static void ParseBitFieldToStr(int bits, char* out);
};

// The 52-entry field table (built on first call).
const DescriptorEntry* AttackDefinitionDesc_Fields(int* count);
// Registers "attackdefinition"; false when the desc manager refuses it.
bool AttackDefinitionDesc_Register();
