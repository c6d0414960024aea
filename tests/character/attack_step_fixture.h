// Attack tests: one attack step whose definition lives in memory.
#pragma once

#include <memory>

#include "character/attackdefinition.h"
#include "core/crc32.h"

namespace persontest {

// The collision messages of an AttackStepDef.
constexpr u32 kStepCollOn = 0x3001, kStepCollOff = 0x3002;

// One attack step: a definition in memory (slots unused unless opened).
struct AttackStepDef {
  AttackStepDef() : def(new AttackDefinition(0)) {  // a script object: on the engine heap
    for (AttackWeaponDesc& w : desc.weapons) w.weaponType = ATTACK_WEAPON_UNUSED;
    desc.move = Keystone::Crc32("meleeattack1").Value();
    desc.activateCollision = kStepCollOn;
    desc.deactivateCollision = kStepCollOff;
    desc.dmgMultiplier = 1;
    def->mpDesc = &desc;
    combo = AttackCombo{0, def.get(), nullptr};
  }
  AttackDefinitionDesc desc{};
  std::unique_ptr<AttackDefinition> def;
  AttackCombo combo;
};

}  // namespace persontest
