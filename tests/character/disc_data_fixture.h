// Person tests on the sample disc's data: the persons, attack definitions
// and blend masks of global/scripts/char.ddf and the archetypes of
// global/scripts/archetyp.at, as the build baked them, through the real
// loaders; and a hand on the main animation's notes.
#pragma once

#include <vector>

#include "character/attackdefinitiondesc.h"
#include "character/attackphantomcomponent.h"
#include "game/componentlinks.h"
#include "gfx/animtable.h"
#include "gfx/animtreemasker.h"
#include "tests/character/person_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace persontest {

struct NotesAccess : AnimTreeMasker {
  static int AnimTreePair::*Field() { return &NotesAccess::mNotesFirst; }
};

// Loads the baked char.ddf (the static data's load group, 10) and archetyp.at, with the attack
// and animation table types; gtest failures when they are missing.
inline void DiscData_Load() {
  ASSERT_TRUE(AttackDefinitionDesc_Register());
  ASSERT_TRUE(AnimTableDesc_Register());
  ASSERT_TRUE(BakedDisc_AddDescs("global/scripts/char.ddf", 10)) << "the baked disc's global/scripts/char.ddf";
  const std::vector<u8> archetypes = Test_ReadFile(BakedDisc() + "/global/scripts/archetyp.at");
  ASSERT_FALSE(archetypes.empty());
  ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(archetypes.data()), (int)archetypes.size()));
}

class DiscDataTest : public PersonTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();  // the disc's archetypes use the game's component types
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    DiscData_Load();
  }
  // A weapon container of archetype in p's right hand (reaching a person
  // 0.9 along -x), owned by p as the person's weapon set-up hands it: its
  // attack phantom, null when it has none.
  static AttackPhantomComponent* ArmRightHand(PersonSim* p, const char* archetype) {
    ComponentContainer* weapon = Make(archetype, At(0.45f, 1.0f, -0.4f));
    if (!weapon) return nullptr;
    weapon->SetFlags(CCF_DELETEWHENUNLOCKED);
    p->SetWeapon(WEAPON_RIGHTHAND, weapon, 0);
    auto* attack = static_cast<AttackPhantomComponent*>(weapon->GetComponentByType(AttackPhantomComponent::TYPE));
    if (attack) attack->SetOwner(p, 1);
    return attack;
  }
  static const AttackDefinitionDesc* Attack(const char* name) {
    return static_cast<const AttackDefinitionDesc*>(DescMgr::FindName(name, (int)ATTACKDEFINITIONDESC_TYPE));
  }
};

}  // namespace persontest
