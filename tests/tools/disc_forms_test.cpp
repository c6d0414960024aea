// The hero's two forms in the sample mission, in-process through the game
// flow on the baked sample disc: the form sensor swaps the hero's person
// record, model (skin), move table and start attacks and swaps them back;
// health, position and control carry over; the form taken at the checkpoint
// comes back with a restart from it.

#include <cmath>
#include <string>

#include "ai/aiattack.h"
#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aiplan.h"
#include "ai/aispatialmgr.h"
#include "ai/aiworlddb.h"
#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "components/descmgr.h"
#include "core/crc32.h"
#include "core/streamunittypes.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "gfx/animtable.h"
#include "gfx/character.h"
#include "gfx/characterdesc.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "script/vm.h"
#include "tests/tools/disc_flow_fixture.h"

namespace {

u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

int MoveId(const char* name) {
  for (int m = 0; m < ANIMTABLE_NUM_MOVES; m++)
    if (!strcmp(AnimTable::mazMoves[m], name)) return m;
  return -1;
}

// What makes up a form, as the hero shows it.
struct Form {
  const char* person;
  const char* character;
  const char* skin;
  const char* meleeAnim;  // the animation of "meleeattack1" (0: none in the table)
  const char* attacks[2];
};
const Form kFirst{"playerform", "walker", "walker", "walker_punch", {"hero_punch", "hero_uppercut"}};
const Form kHeavy{"playerform_heavy", "walker_heavy", "walker_blue", "walker_swing", {"hero_slam", "hero_shove"}};

// The arena's thrower: the agent whose evaluation is the thrower's, null
// until it is made.
AiNpc* ArenaThrower() {
  AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  for (int i = 0; m && i < m->mnActive; i++) {
    AiNpc* a = m->mapActive[i];
    if (a && a->mVars.mpClass && a->mVars.mpClass->goalFunction == H("aienemy_throwgoals")) return a;
  }
  return nullptr;
}

class DiscFormsTest : public DiscFlowFixture {
 protected:
  DiscFormsTest() : DiscFlowFixture("forms-nand") {}

  static float Global(const char* name) {
    VM::VarType* v = VM::GetVar(H(name));
    return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -1.0f;
  }
  // Puts the hero at a place and runs frames until the script's form is
  // form and its model has been reported loaded; false after limit frames.
  bool WalkInto(V_t at, float form, int limit = 120) {
    PlayerMgr::Beam(&at, 0.0f, 0);
    for (int n = 0; n < limit; n++) {
      Frame();
      if (Global("m01_form") == form && Global("m01_form_shown") == form) return true;
    }
    return false;
  }
  // A frame with buttons pressed and held as the player's input reads them
  // (the fixture's frames leave the player's input alone).
  void Press(u32 buttons) {
    PlayerInput* pi = PlayerMgr::GetPlayer(0)->mpPlayerInput;
    pi->triggered = pi->held = buttons;
    Frame(buttons);
    pi->triggered = pi->held = 0;
  }
  // Away from the sensor, so that the next visit enters it again.
  void StepOut() {
    const V_t away{20, 0, 8};
    PlayerMgr::Beam(&away, 0.0f, 0);
    for (int n = 0; n < 20; n++) Frame();
  }
  static void ExpectForm(const Form& want) {
    Player* player = PlayerMgr::GetPlayer(0);
    ASSERT_NE(player, nullptr);
    PersonSim* hero = player->mpPerson;
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->mpDesc, DescMgr::FindID((int)H(want.person), (int)PERSONSIMDESC_TYPE)) << want.person;
    EXPECT_EQ(hero->mpCharacterDesc, DescMgr::FindID((int)H(want.character), (int)CHARACTER_DESC_TYPE));
    Character* model = hero->GetCharacter();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->mpDesc, hero->mpCharacterDesc) << "the model is the form's";
    ASSERT_NE(model->GetOverride(0), nullptr);
    EXPECT_EQ(model->GetOverride(0)->id, H(want.skin)) << "the skin";
    const int melee = model->GetAnimFromTable(MoveId("meleeattack1"), 0);
    EXPECT_EQ(melee, want.meleeAnim ? (int)H(want.meleeAnim) : 0) << "the move table";
    EXPECT_EQ(model->GetAnimFromTable(MoveId("idle"), 0), (int)H("walker_idle"));
    ASSERT_EQ(player->mnStartAttacks, 2u);
    for (int k = 0; k < 2; k++) {
      ASSERT_NE(player->mapStartAttacks[k], nullptr);
      EXPECT_EQ((u32)player->mapStartAttacks[k]->mnDescId, H(want.attacks[k])) << want.attacks[k];
    }
  }
  // Runs frames until the arena's thrower starts a throw (its person enters
  // the throw mode) and returns the frames run, or -1 after limit frames;
  // the throw's step, in *step.
  int NextThrow(int limit, ActThrowAt** step) {
    *step = nullptr;
    AiNpc* a = ArenaThrower();
    bool throwing = a && a->mVars.mpPersonSim->mnMode == PM_THROW;
    for (int n = 1; n <= limit; n++) {
      Frame();
      a = ArenaThrower();
      const bool now = a && a->mVars.mpPersonSim->mnMode == PM_THROW;
      if (now && !throwing) {
        *step = dynamic_cast<ActThrowAt*>(a->mGoalMgr.mPlan.mpCurrent);
        return n;
      }
      throwing = now;
    }
    return -1;
  }
};

// The sensor swaps the hero into the heavy form and, on the next visit,
// back: each swap keeps the hero's health, place and control, and the old
// model goes once the new one is in.
TEST_F(DiscFormsTest, TheSensorSwapsTheHerosFormAndBack) {
  EnterMission();
  for (int n = 0; n < 30; n++) Frame();
  ExpectForm(kFirst);
  EXPECT_EQ(Global("m01_form"), 1.0f);
  Player* player = PlayerMgr::GetPlayer(0);
  PersonSim* hero = player->mpPerson;
  const float maxSpeed = hero->mpDesc->maxSpeed;

  const V_t sensor{14, 0, 24};
  ASSERT_TRUE(WalkInto(sensor, 2)) << "the form sensor swaps the form";
  ExpectForm(kHeavy);
  EXPECT_EQ(PlayerMgr::GetPlayer(0), player);
  EXPECT_EQ(PlayerMgr::GetPersonSim(0), hero) << "the same person carries on";
  EXPECT_LT(hero->mpDesc->maxSpeed, maxSpeed) << "the heavy form is slower";
  EXPECT_EQ(hero->mpOldCharacter, nullptr) << "the first form's model is gone";
  EXPECT_EQ(player->GetCurrentState(), player->mStatePerson.mnId) << "the player keeps control";
  EXPECT_EQ(player->GetFlags() & (Player::FLAG_MOVEMENT_LOCKED | Player::FLAG_INPUT_LOCKED), 0u);
  EXPECT_EQ(hero->mpOwnerPlayer, player);
  Press(INPUT_BUTTON_B);
  ASSERT_NE(player->mpCurrentAttack, nullptr) << "B starts the form's attack";
  EXPECT_EQ((u32)player->mpCurrentAttack->mnDescId, H("hero_slam"));
  EXPECT_TRUE(hero->TstFlag(LO_INWORLD)) << "the new body is in the physics world";

  // A swap on its own frame: health and place carry over as they were.
  hero->mfHealth = 0.75f;
  const V_t at = *hero->GetPos();
  VM::VarType* setform = VM::GetVar(H("m01_setform"));
  ASSERT_TRUE(setform && VM::IsFunction(setform));
  int base = VM::GetSafeStackIndex();
  VM::SetNumber(VM::Slot(base), 1.0f);
  VM::Call(VM::GetFunction(setform), base, 1, -1);
  EXPECT_EQ(hero->GetHealth(), 0.75f);
  EXPECT_EQ(hero->GetPos()->x, at.x);
  EXPECT_EQ(hero->GetPos()->z, at.z);
  EXPECT_EQ(hero->mpDesc, DescMgr::FindID((int)H("playerform"), (int)PERSONSIMDESC_TYPE));
  EXPECT_NE(hero->mpOldCharacter, nullptr) << "the heavy form's model stays drawable this frame";
  for (int n = 0; n < 10; n++) Frame();
  EXPECT_EQ(Global("m01_form_shown"), 1.0f) << "the model's loaded callback ran";
  ExpectForm(kFirst);
  EXPECT_EQ(hero->mpOldCharacter, nullptr);

  // The heavy form takes half the damage.
  StepOut();
  ASSERT_TRUE(WalkInto(sensor, 2));
  hero->mfHealth = 1.0f;
  hero->Damage(0.2f, (int)H("attack_melee"));
  EXPECT_NEAR(hero->GetHealth(), 0.9f, 1e-5f);

  // And the next visit swaps back.
  StepOut();
  ASSERT_TRUE(WalkInto(sensor, 1));
  ExpectForm(kFirst);
  EXPECT_EQ(hero->mpDesc->maxSpeed, maxSpeed);
}

// Swaps in quick succession while the hero fights among the grunts: each
// swap rebuilds the hero's bodies, which the others' proxies and listeners
// may be touching; none may keep the old ones.
TEST_F(DiscFormsTest, QuickSwapsAmongTheGruntsLeaveNothingBehind) {
  EnterMission();
  VM::VarType* setform = VM::GetVar(H("m01_setform"));
  ASSERT_TRUE(setform && VM::IsFunction(setform));
  Player* player = PlayerMgr::GetPlayer(0);
  player->mpPerson->SetFlag(LO_NODIE);  // ten seconds among three grunts
  int attacks = 0;
  for (int n = 0; n < 600; n++) {
    if (n % 7 == 0) {
      int base = VM::GetSafeStackIndex();
      VM::SetNumber(VM::Slot(base), (float)(1 + (n / 7) % 2));
      VM::Call(VM::GetFunction(setform), base, 1, -1);
    }
    Press(n % 13 == 0 ? INPUT_BUTTON_B : 0);
    if (n % 13 == 0 && player->mpCurrentAttack) attacks++;
  }
  for (int n = 0; n < 20; n++) Frame();
  EXPECT_GT(attacks, 10) << "the hero swung between swaps";
  EXPECT_EQ(f.mState, ROZida::STATE_RUN) << "no restart";
  EXPECT_EQ(Global("m01_form_shown"), Global("m01_form"));
}

// The form the hero had at the checkpoint is in the checkpoint's save: a
// swap after it is undone by a restart from the checkpoint, which brings the
// heavy form back.
TEST_F(DiscFormsTest, TheCheckpointKeepsTheForm) {
  EnterMission();
  ASSERT_TRUE(WalkInto(V_t{14, 0, 24}, 2));
  const V_t checkpoint{8, 0, 16};
  PlayerMgr::Beam(&checkpoint, 0.0f, 0);
  MissionMgr* mgr = MissionMgr::mpMgr;
  ASSERT_NE(mgr, nullptr);
  for (int n = 0; n < 60 && mgr->GetMission()->mCheckpoint != 1; n++) Frame();
  ASSERT_EQ(mgr->GetMission()->mCheckpoint, 1) << "the checkpoint sensor took checkpoint 1";

  StepOut();
  ASSERT_TRUE(WalkInto(V_t{14, 0, 24}, 1)) << "swapped back after the checkpoint";
  ExpectForm(kFirst);

  mgr->GetMission()->mRestart = 1;
  ASSERT_TRUE(RunTo(ROZida::STATE_START_MISSION, 60));
  ASSERT_TRUE(RunTo(ROZida::STATE_RUN, 3000)) << "in state " << f.mState;
  for (int n = 0; n < 60 && Global("m01_form_shown") != 2.0f; n++) Frame();
  EXPECT_EQ(Global("m01_form"), 2.0f);
  EXPECT_EQ(Global("m01_form_shown"), 2.0f);
  ExpectForm(kHeavy);
  const V_t* p = PlayerMgr::GetPersonSim(0)->GetPos();
  EXPECT_NEAR(p->x, 8.0f, 0.5f) << "at the checkpoint's marker";
  EXPECT_NEAR(p->z, 16.0f, 0.5f);
}

// The thrower throws at the hero: its step aims at the hero's entry, at most
// the step's largest miss off the hero (the miss the step draws is never
// larger, whatever the random numbers).
void ExpectThrowAtHero(const ActThrowAt* step, const PersonSim* hero) {
  ASSERT_NE(step, nullptr);
  ASSERT_NE(step->mpEntry, nullptr);
  EXPECT_EQ(step->mpEntry->GetPerson(), hero) << "the hero's entry";
  const V_t* at = hero->GetPos();
  const float off = std::hypot(step->mvAim.x - at->x, step->mvAim.z - at->z);
  EXPECT_LE(off, step->mfMissMax + 0.1f) << "the aim is on the hero";
}

// The arena's thrower throws at the hero's entry. A swap rebuilds the
// hero's body, whose entry goes (as after the hero's death): the thrower acts
// on the gone entry no more and throws at the new body's entry within the
// time a first throw takes from the hero's arrival plus one round of its
// throws (the throw, its wait and its evaluation draw no random numbers: only
// the aim does).
TEST_F(DiscFormsTest, TheArenasThrowerDropsTheHerosGoneEntry) {
  EnterMission();
  PersonSim* hero = PlayerMgr::GetPlayer(0)->mpPerson;
  hero->SetFlag(LO_NODIE);
  const V_t arena{4, 0, 14};
  PlayerMgr::Beam(&arena, 0.0f, 0);
  ActThrowAt* step = nullptr;
  const int first = NextThrow(900, &step);
  ASSERT_GT(first, 0) << "the thrower throws once the enemies see the hero";
  ExpectThrowAtHero(step, hero);
  const int round = NextThrow(900, &step);
  ASSERT_GT(round, 0) << "and again, a throw and its wait later";
  ExpectThrowAtHero(step, hero);

  VM::VarType* setform = VM::GetVar(H("m01_setform"));
  ASSERT_TRUE(setform && VM::IsFunction(setform));
  const u32 before = hero->mpContainer->HostIdentity();
  int base = VM::GetSafeStackIndex();
  VM::SetNumber(VM::Slot(base), 2.0f);
  VM::Call(VM::GetFunction(setform), base, 1, -1);
  ASSERT_NE(hero->mpContainer->HostIdentity(), before) << "the swap makes the hero a new body";
  testing::internal::CaptureStderr();
  const int next = NextThrow(first + round + 30, &step);
  EXPECT_GT(next, 0) << "the thrower throws at the new body within " << first + round + 30 << " frames (the first "
                     << first << ", a round " << round << ")";
  if (next > 0) {
    ExpectThrowAtHero(step, hero);
    EXPECT_EQ(step->mpEntry->mpShared->key, hero->mpContainer->HostIdentity()) << "the new body's entry";
  }
  for (int n = 0; n < 600; n++) Frame();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string::npos, log.find("isn't a world-db entry")) << log;

  testing::internal::CaptureStderr();
  hero->ClrFlag(LO_NODIE);
  hero->Damage(10.0f, (int)H("attack_melee"));  // dies; the mission restarts
  for (int n = 0; n < 300; n++) Frame();
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string::npos, log.find("isn't a world-db entry")) << log;
}
}  // namespace
