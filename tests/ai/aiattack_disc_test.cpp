// End to end on the sample disc's data, through the real loaders: an agent
// of the disc's fighting "aiclass" on a grunt (global/scripts/char.ddf)
// perceives the hero, its evaluation (global/scripts/aienemy.ds) picks the
// attack goal, the melee step starts the grunt's swing in the attack mode,
// and the club in the grunt's hand lowers the hero's health; a thrower of
// the disc's throwing class throws at the hero's chest, then stands, and
// gives the hold on re-evaluation back; a hunter of the mission's class
// that perceived another grunt first (every person's container is made
// with id 0) still finds the hero and runs at it. Models have no
// animation data: the swing's collision note is set on the model by hand,
// as the attack's animation would.

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "ai/aiattack.h"
#include "ai/aiplansteps.h"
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
    if (DScriptMgr::IsCreated())
      for (AiNpc* a : mAgents) CallWithAgent("aienemy_forget", a);
    for (AiNpc* a : mAgents) {
      a->mGoalMgr.Reset();
      a->mWorldDb.Clear();
    }
    GoalTest::TearDown();
  }
  // Calls the disc script's global with the agent's table, as its goals are.
  static void CallWithAgent(const char* name, AiNpc* a) {
    VM::SetTable(0, a->GetZephyrTable());
    VM::SetNil(1);
    DScriptMgr::Call(H(name), 1, 1);
  }
  // An agent of the disc's aiclass on a new person of desc, brought to life
  // as the spawn does it.
  AiNpc* DiscAgent(const char* desc, const char* aiclass, V_t at, float angle) {
    AiNpc* a = NewAgent(0);
    PersonSim* p = NewPerson(Options{.desc = desc, .pos = at, .angle = angle, .physical = 1});
    if (!a || !p) return nullptr;
    a->mVars.mnNameId = H(desc);
    a->mVars.mvHomePos = p->mvPos;
    a->PersonUse(p, 0);
    a->CreateClass(Class(aiclass));
    a->ConnectToPosition(&p->mvPos);
    a->CreateZephyr(Function("aienemy_oncreate"), Function("aienemy_ondeath"), Function("aienemy_ondelete"));
    return a->mVars.mpClass ? a : nullptr;
  }
  PersonSim* Hero() {
    PersonSim* hero = NewPerson(Options{.desc = "playerform", .pos = {0, 0, 0}, .player = 1, .physical = 1});
    if (hero) hero->mfMaxHealth = hero->mfHealth = 100;
    return hero;
  }
  // The agent perceives the hero and keeps its entry (aienemy_perceive);
  // then its evaluation makes the plan. The plan's first step.
  ActionBase* PerceiveAndEvaluate(AiNpc* a, PersonSim* hero) {
    for (int i = 0; i < 20; i++) {
      Step(hero, kDt);
      a->mVars.mfFrameTime = kDt;
      a->mWorldDb.Update();
    }
    AiNpc::spAiNpc = a;
    CallWithAgent("aienemy_perceive", a);
    AiNpc::spAiNpc = nullptr;
    if (!VM::GetTable(VM::GetVar(H("aienemy_target")))) return nullptr;
    a->mGoalMgr.Reset();
    Frame(a, kDt);
    return a->mGoalMgr.mPlan.mpFirst;
  }
};

TEST_F(AttackDiscTest, TheFightersAttackGoalLowersTheHerosHealth) {
  PersonSim* hero = Hero();
  AiNpc* a = DiscAgent("grunt", "enemy_fighter", V_t{0.9f, 0, 0}, 3.1415927f);
  ASSERT_TRUE(hero && a);
  PersonSim* grunt = a->GetPersonSim();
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

  // It perceives the hero, and its evaluation picks the attack.
  auto* melee = dynamic_cast<ActAttackMelee*>(PerceiveAndEvaluate(a, hero));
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

TEST_F(AttackDiscTest, TheThrowersGoalThrowsAtTheHerosChest) {
  PersonSim* hero = Hero();
  AiNpc* a = DiscAgent("thrower", "enemy_thrower", V_t{6, 0, 0}, 3.1415927f);
  ASSERT_TRUE(hero && a);
  auto* thrower = dynamic_cast<ActThrowAt*>(PerceiveAndEvaluate(a, hero));
  ASSERT_NE(thrower, nullptr) << "the throw goal won";
  EXPECT_EQ(thrower->mfAccuracy, 0.75f);
  PersonSim* p = a->GetPersonSim();
  EXPECT_EQ(p->mnMode, PM_THROW);
  EXPECT_TRUE(a->mVars.mnMoveFlags & AiNpcVariables::MOVE_HOLD) << "no re-evaluation while it throws";
  EXPECT_NEAR(p->mvThrowTarget.y, hero->mvPos.y + 1.2f, 1e-4f);
  float dx = p->mvThrowTarget.x - hero->mvPos.x, dz = p->mvThrowTarget.z - hero->mvPos.z;
  EXPECT_LE(std::sqrt(dx * dx + dz * dz), 3.0f + 1e-4f) << "on the hero or 1 to 3 off";

  // The throw ends (nothing in the hand) and the thrower stands 1.5 s.
  int result = AiPlan::PLAN_RUNNING, frames = 0;
  for (; frames < 200 && result == AiPlan::PLAN_RUNNING; frames++) {
    p->mfFrameTime = 0.1f;
    p->RunModeState();
    a->mVars.mfFrameTime = 0.1f;
    result = a->mGoalMgr.mPlan.Update();
  }
  EXPECT_EQ(result, AiPlan::PLAN_FINISHED);
  EXPECT_GE(frames, 15);
  EXPECT_FALSE(a->mVars.mnMoveFlags & AiNpcVariables::MOVE_HOLD);
}

// The mission's hunter ("enemy_hunter", aienemy_huntgoals) perceives
// another grunt first and then the hero: the grunt's entry names the grunt,
// the hero's the hero, and "aidb_find_player" finds the hero.
TEST_F(AttackDiscTest, AHunterThatPerceivedAGruntFirstStillFindsTheHero) {
  AiNpc* hunter = DiscAgent("grunt", "enemy_hunter", V_t{0, 0, 0}, 0.0f);
  ASSERT_NE(hunter, nullptr);
  PersonSim* grunt = NewPerson(Options{.desc = "grunt", .pos = {3, 0, 2}, .physical = 1});
  ASSERT_NE(grunt, nullptr);
  ASSERT_EQ(grunt->mpContainer->GetName(), hunter->GetPersonSim()->mpContainer->GetName())
      << "persons' containers share their id";
  auto perceive = [&](PersonSim* stepped, int frames) {
    for (int i = 0; i < frames; i++) {
      Step(stepped, kDt);
      hunter->mVars.mfFrameTime = kDt;
      hunter->mWorldDb.Update();
    }
  };
  perceive(grunt, 10);
  ASSERT_NE(hunter->mWorldDb.mpFirst, nullptr);
  EXPECT_EQ(hunter->mWorldDb.mpFirst->GetPerson(), grunt);

  PersonSim* hero = NewPerson(Options{.desc = "playerform", .pos = {7, 0, -0.5f}, .player = 1, .physical = 1});
  ASSERT_NE(hero, nullptr);
  perceive(hero, 20);
  ASSERT_NE(hunter->mWorldDb.mpLast, nullptr);
  EXPECT_EQ(hunter->mWorldDb.mpLast->GetPerson(), hero) << "an entry of its own";
  EXPECT_EQ(hunter->mWorldDb.mpFirst->GetPerson(), grunt) << "the grunt's entry still names the grunt";

  // The disc's evaluation finds the hero and runs at its entry.
  Run("aienemy_huntinit");
  hunter->mGoalMgr.Reset();
  Frame(hunter, kDt);
  EXPECT_EQ(Number("aienemy_huntseen"), 1.0f) << "aidb_find_player found the hero";
  auto* setpos = dynamic_cast<MovSetPos*>(hunter->mGoalMgr.mPlan.mpFirst);
  ASSERT_NE(setpos, nullptr) << "the run at the hero won";
  ASSERT_NE(setpos->mpEntry, nullptr);
  EXPECT_EQ(setpos->mpEntry->GetPerson(), hero);
}

}  // namespace
