// End to end on the sample disc's data, through the real loaders: an agent
// of the disc's fighting "aiclass" on a grunt (global/scripts/char.ddf)
// perceives the hero, its evaluation (global/scripts/aienemy.ds) picks the
// attack goal, the melee step starts the grunt's swing in the attack mode,
// and the club in the grunt's hand lowers the hero's health. Models have no
// animation data: the swing's collision note is set on the model by hand,
// as the attack's animation would.

#include <cstring>
#include <gtest/gtest.h>

#include "ai/aiattack.h"
#include "ai/aiworlddbscript.h"
#include "character/attackphantomcomponent.h"
#include "game/componentlinks.h"
#include "gfx/animtable.h"
#include "gfx/animtreemasker.h"
#include "tests/ai/goal_fixture.h"
#include "tests/character/disc_data_fixture.h"

namespace {

using namespace goaltest;

constexpr float kDt = 1.0f / 60.0f;
constexpr int kRightHandOn = 0x04000000;  // the right hand's collision-on note

class AttackDiscTest : public GoalTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();  // the disc's archetypes use the game's component types
    GoalTest::SetUp();
    if (HasFatalFailure()) return;
    AiWorldDbScript::SetupScriptFunctions();
    persontest::DiscData_Load();
  }
  void TearDown() override {
    AiNpc::spAiNpc = nullptr;
    // The kept entry's script lock, the plans' and the perception lists' go
    // before the pools are checked.
    if (DScriptMgr::IsCreated()) Run("aienemy_forget");
    for (AiNpc* a : mAgents) {
      a->mGoalMgr.Reset();
      a->mWorldDb.Clear();
    }
    GoalTest::TearDown();
  }
};

TEST_F(AttackDiscTest, TheFightersAttackGoalLowersTheHerosHealth) {
  PersonSim* hero = NewPerson(Options{.desc = "playerform", .pos = {0, 0, 0}, .player = 1, .physical = 1});
  ASSERT_NE(hero, nullptr);
  hero->mfMaxHealth = hero->mfHealth = 100;
  // A grunt with the disc's fighting class, brought to life as the spawn
  // does it.
  AiNpc* a = NewAgent(0);
  PersonSim* grunt = NewPerson(Options{.desc = "grunt", .pos = {0.9f, 0, 0}, .angle = 3.1415927f, .physical = 1});
  ASSERT_TRUE(a && grunt);
  a->mVars.mnNameId = H("grunt");
  a->mVars.mvHomePos = grunt->mvPos;
  a->PersonUse(grunt, 0);
  a->CreateClass(Class("enemy_fighter"));
  ASSERT_NE(a->mVars.mpClass, nullptr);
  a->ConnectToPosition(&grunt->mvPos);
  a->CreateZephyr(Function("aienemy_oncreate"), Function("aienemy_ondeath"), Function("aienemy_ondelete"));
  ASSERT_NE(grunt->GetCharacter(), nullptr);
  ASSERT_NE(grunt->mpDesc->affectedGroup & hero->mpDesc->triggerGroup, 0u) << "the grunt hurts the player";

  // The club in the grunt's right hand, reaching the hero.
  ComponentContainer* club = Make("brawler_club", At(0.45f, 1.0f, -0.4f));
  ASSERT_NE(club, nullptr);
  club->SetFlags(CCF_DELETEWHENUNLOCKED);
  grunt->SetWeapon(WEAPON_RIGHTHAND, club, 0);
  auto* attack = static_cast<AttackPhantomComponent*>(club->GetComponentByType(AttackPhantomComponent::TYPE));
  ASSERT_NE(attack, nullptr);
  attack->SetOwner(grunt, 1);

  // The grunt perceives the hero.
  for (int i = 0; i < 20; i++) {
    Step(hero, kDt);
    a->mVars.mfFrameTime = kDt;
    a->mWorldDb.Update();
  }
  AiNpc::spAiNpc = a;
  DScriptMgr::Call(H("aienemy_perceive"), 0, -1);
  AiNpc::spAiNpc = nullptr;
  ASSERT_NE(VM::GetTable(VM::GetVar(H("aienemy_target"))), nullptr) << "the hero's entry is kept";

  // The evaluation picks the attack.
  AiPlan& plan = a->mGoalMgr.mPlan;
  a->mGoalMgr.Reset();
  Frame(a, kDt);
  auto* melee = dynamic_cast<ActAttackMelee*>(plan.mpFirst);
  ASSERT_NE(melee, nullptr) << "the attack goal won";
  EXPECT_EQ(melee->mAttack.mpDesc, static_cast<const AttackDefinitionDesc*>(
                                       DescMgr::FindName("brawler_swing", (int)ATTACKDEFINITIONDESC_TYPE)));

  const float before = hero->GetHealth();
  bool noted = false;
  for (int i = 0; i < 60 && hero->GetHealth() >= before; i++) {
    Frame(a, kDt);
    if (grunt->mnMode == PM_ATTACK && grunt->mnAttackPhase == AP_MAIN && !noted) {
      grunt->GetCharacter()->GetMasker()->*persontest::NotesAccess::Field() = kRightHandOn;
      grunt->mfFrameTime = kDt;
      grunt->TestCollisionMessage();
      grunt->GetCharacter()->GetMasker()->*persontest::NotesAccess::Field() = 0;
      noted = true;
    }
    HavokPhysics::Update(kDt);
    grunt->Update(kDt);
    ComponentFactoryMgr::Update(kDt);
  }
  EXPECT_TRUE(noted) << "the swing reached its main phase";
  EXPECT_LT(hero->GetHealth(), before) << "the club hit the hero";
}

}  // namespace
