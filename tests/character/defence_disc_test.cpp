// The sample disc's defence data through the real loaders: the persons'
// block, knockback and stability settings, the block's blend mask, and end
// to end the brawler's slam with its hammer knocking its sparring partner
// down, which falls, gets up and is back in idle with its stability full.

#include <memory>
#include <vector>

#include "character/attackdefinition.h"
#include "character/attackphantomcomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "tests/character/disc_data_fixture.h"
#include "tests/support/modelrequests.h"

namespace {

using namespace persontest;

using DefenceDiscTest = DiscDataTest;

TEST_F(DefenceDiscTest, PersonsCarryTheirDefenceSettingsAndTheBlockMask) {
  const PersonSimDesc* sparrer = Desc("sparrer");
  const PersonSimDesc* enemy = Desc("enemy");
  ASSERT_TRUE(sparrer && enemy);
  EXPECT_FLOAT_EQ(sparrer->blockMoveSpeed, 0.5f);
  EXPECT_FLOAT_EQ(sparrer->knockbackSpeed, 8.0f);
  EXPECT_FLOAT_EQ(sparrer->recoverSpeed, 2.0f);
  EXPECT_FLOAT_EQ(sparrer->stabilityRegenRate, 0.25f);
  EXPECT_FLOAT_EQ(enemy->blockOpacity, 0.8f);
  EXPECT_FLOAT_EQ(enemy->shieldHealth, 1.0f);
  EXPECT_NE(DescMgr::FindID((int)0x20D1EE12, (int)BLENDMASK_DESC_TYPE), nullptr) << "the block sub-state's mask";

  // The sparrer blocks while moving: the upper-body block through the mask.
  PersonSim* p = NewPerson(Options{.desc = "sparrer"});
  ASSERT_NE(p, nullptr);
  p->TryBlock();
  EXPECT_EQ(p->mnSubState, SUBSTATE_BLOCK);
  EXPECT_EQ(OverrideRequest(p->mpCharacter), 15);
  p->CancelBlock();
}

TEST_F(DefenceDiscTest, TheEnemysShieldIsAShieldWeapon) {
  PersonSim* p = NewPerson(Options{.desc = "enemy"});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mpDesc->shieldDebrisEffect, H("shield_debris"));
  ComponentContainer* shield = Make("enemy_shield");
  ASSERT_NE(shield, nullptr);
  shield->SetFlags(CCF_DELETEWHENUNLOCKED);
  auto* m = static_cast<MaterialPropertiesComponent*>(shield->GetComponentByType(MaterialPropertiesComponent::TYPE));
  ASSERT_NE(m, nullptr);
  // As the weapon set-up asks a new weapon for its kind.
  const u32 kind = m->GetMaterialAttribute((int)H("weapon"), (int)0x34C1BFD6, 1.0f);
  EXPECT_EQ(kind, 0x1E93D2E8u);
  p->SetWeapon(WEAPON_LEFTHAND, shield, 0);
  p->CreateShield((int)kind, WEAPON_LEFTHAND);
  EXPECT_EQ(p->DoShield(), 1);
  p->DestroyShield();
  EXPECT_EQ(p->DoShield(), 0);
  EXPECT_EQ(p->mnShieldFlags, 0);
}

TEST_F(DefenceDiscTest, TheBrawlersSlamKnocksItsPartnerDownAndItGetsUp) {
  PersonSim* brawler = NewPerson(Options{.desc = "brawler", .pos = {0.9f, 0, 0}, .physical = 1});
  PersonSim* partner = NewPerson(Options{.desc = "sparrer", .pos = {0, 0, 0}, .physical = 1});
  ASSERT_TRUE(brawler && partner && brawler->GetCharacter());
  partner->mfMaxHealth = partner->mfHealth = 100;
  partner->mfStability = 0.4f;

  AttackPhantomComponent* attack = ArmRightHand(brawler, "brawler_hammer");
  ASSERT_NE(attack, nullptr);

  std::unique_ptr<AttackDefinition> slam(new AttackDefinition((int)H("brawler_slam")));
  ASSERT_NE(slam->mpDesc, nullptr);
  AttackCombo step{0, slam.get(), nullptr};
  ASSERT_EQ(brawler->DoAttack(&step, nullptr, nullptr), 1);
  for (int i = 0; i < 2; i++) Step(brawler);
  ASSERT_EQ(brawler->mnAttackPhase, AP_MAIN);

  // The right hand's collision-on note: the hammer hits.
  brawler->GetCharacter()->GetMasker()->*NotesAccess::Field() = 0x04000000;
  brawler->mfFrameTime = 1.0f / 60;
  brawler->TestCollisionMessage();
  ASSERT_NE(attack->GetPhantom(), nullptr);
  brawler->GetCharacter()->GetMasker()->*NotesAccess::Field() = 0;
  HavokPhysics::Update(1.0f / 60);
  ComponentFactoryMgr::Update(1.0f / 60);
  ASSERT_EQ(partner->mnMode, PM_KNOCKBACK) << "knocked down by the hammer";
  EXPECT_EQ(partner->mnKnockFlags, 0x2);
  EXPECT_TRUE(partner->TstFlag(LO_KNOCKINVUL));
  EXPECT_EQ(partner->mfStability, 1.0f);
  EXPECT_FLOAT_EQ(partner->mfKnockTime, 0.25f) << "2 away at 8 a second";
  brawler->SwitchMode(PM_IDLE);

  // It falls and gets up: the phases it passes through, then idle.
  std::vector<int> phases;
  for (int i = 0; i < 120 && partner->mnMode == PM_KNOCKBACK; i++) {
    partner->Update(1.0f / 30);
    if (partner->mnMode == PM_KNOCKBACK && (phases.empty() || phases.back() != partner->mnKnockPhase))
      phases.push_back(partner->mnKnockPhase);
  }
  EXPECT_EQ(partner->mnMode, PM_IDLE);
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.back(), 5) << "the recovery ends it";
  EXPECT_EQ(partner->mnKnockFlags, 0);
  EXPECT_FALSE(partner->TstFlag(LO_KNOCKINVUL));
  EXPECT_EQ(partner->mfStability, 1.0f);
}

}  // namespace
