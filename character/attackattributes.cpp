// The attack-type table.

#include "character/attackattributes.h"

const char* g_attackTypesStrings[NUM_ATTACK_TYPES] = {
    "attack_melee",      "attack_range",         "attack_magic", "attack_aoe",          "attack_charge",
    "attack_damagezone", "attack_bottomlesspit", "attack_laser", "attack_player_laser", "attack_knockback"};

const u32 g_attackTypes[NUM_ATTACK_TYPES] = {ATTACK_MELEE,        ATTACK_RANGE,      ATTACK_MAGIC,         ATTACK_AOE,
                                             ATTACK_CHARGE,       ATTACK_DAMAGEZONE, ATTACK_BOTTOMLESSPIT, ATTACK_LASER,
                                             ATTACK_PLAYER_LASER, ATTACK_KNOCKBACK};

bool AttackType_IsKnownOrNone(u32 hash) {
  if (hash == 0) return true;
  for (u32 h : g_attackTypes)
    if (h == hash) return true;
  return false;
}
