// AttackDefinition and AttackCombo: one attack of a character and a queued
// step of a combo. Least form until attack definitions are built: the
// fields the person core reads.
#pragma once

#include "host/types.h"

struct AttackDefinition {
  int deactivateCollisionMsg;  // sent to the weapons when a hit freezes the attacker
  int isInterruptible;         // hits may end the attack
};

struct AttackCombo {
  int transitionMove;
  AttackDefinition* definition;
  AttackCombo* next;
};
