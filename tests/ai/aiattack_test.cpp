// The melee and throw steps on an agent's person: refused attacks, the
// attack and wait, follow-ups chosen by range, aiming with and without a
// map sector, what deleting the step leaves; the throw's miss draw, its
// hold flag and an entry gone before the throw. Models have no animation
// data, so an attack runs through its phases in a few mode frames.

#include "ai/aiattack.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "tests/ai/step_map_fixture.h"

namespace agenttest {
namespace {

// These tests drive one melee or throw step at a time and read its sub-state, the person's mode
// and the agent's move flags between updates. Two things advance separately: StepFrame updates the
// step by 0.1 s, and FinishAttack runs the person's own mode frames, at whose end the attack's
// callback tells the step to pick a follow-up or to wait. Melee makes a step and starts it,
// whereas Throw leaves the SwitchTo call to the test, so that the random seed or the person's mode
// can be set first. The records below differ in follow-up, range and animation mask, which are
// what the step branches on.
const char kAttacks[] = R"(<descriptors>
<attackdefinition name="t_start">
  <attackinfo move="meleeattack1" isautoaim="1"/>
  <nextattacks attackdef="t_follow"/>
</attackdefinition>
<attackdefinition name="t_follow">
  <attackinfo move="meleeattack2" attackRange="3"/>
</attackdefinition>
<attackdefinition name="t_upper">
  <attackinfo move="meleeattack1" animmask="block_mask_msekareb"/>
</attackdefinition>
<attackdefinition name="t_lone">
  <attackinfo move="meleeattack1" attackRange="0"/>
</attackdefinition>
</descriptors>)";

class FightTest : public StepMapTest {
 protected:
  void SetUp() override {
    StepMapTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be tested
    // for here before anything uses the map or the person.
    if (HasFatalFailure()) return;
    // The record type is registered before the text is added, so that the attackdefinition tags
    // have a type to be read into.
    ASSERT_TRUE(AttackDefinitionDesc_Register());
    DescMgr::AddXML(kAttacks, (int)strlen(kAttacks), 1);
    Place(V_t{4, 0, 4});
  }
  // An entry at offset from the agent.
  AiWorldDbEntry* EntryAt(V_t offset) {
    // The offset counts from where the person stands at this moment, so Place has to come before
    // this call.
    V_t at;
    V_AddV(&at, &mpPerson->mvPos, &offset);
    return FixedEntry((int)mEntries.size() + 1, at);
  }
  // The attack goes in as the hash of its name, so a name without a record still gives a step, and
  // the failure shows at the first update.
  ActAttackMelee* Melee(AiWorldDbEntry* target, float wait, const char* attack) {
    auto* s = Make<ActAttackMelee>(target, wait, (int)H(attack));
    if (s) s->SwitchTo(nullptr);
    return s;
  }
  // The last two numbers bound how far a miss lands from the aim point, 2 to 5 units, and the 1.0
  // is the height added to the target.
  ActThrowAt* Throw(AiWorldDbEntry* entry, const V_t* at, float accuracy, float wait = 0.2f) {
    return Make<ActThrowAt>(entry, at, 45.0f, 1.0f, wait, accuracy, 2.0f, 5.0f);
  }
  // One step update; the person stays where it is.
  int StepFrame() { return Frame(0.1f, false); }
  // Mode frames until the attack is over (at most limit).
  void FinishAttack(int limit = 30) {
    // Both tests are needed: a full-body attack shows in the mode, while a masked one shows in the
    // sub-state under another mode. Reaching the limit is not reported, so a caller that depends
    // on the end has to check it.
    for (int i = 0; i < limit && (mpPerson->mnMode == PM_ATTACK || mpPerson->mnSubState == SUBSTATE_ATTACK); i++) {
      mpPerson->mfFrameTime = 0.25f;
      mpPerson->RunModeState();
    }
  }
  const AttackDefinitionDesc* Attack(const char* name) {
    return static_cast<const AttackDefinitionDesc*>(DescMgr::FindName(name, (int)ATTACKDEFINITIONDESC_TYPE));
  }
};

// ---- Melee --------------------------------------------------------------------------------

TEST_F(FightTest, ARefusedAttackIsBlocked) {
  ASSERT_NE(Attack("t_lone"), nullptr);
  mpPerson->SwitchMode(PM_KNOCKBACK);
  Melee(nullptr, 0.5f, "t_lone");
  EXPECT_EQ(StepFrame(), ACTION_BLOCKED);
  EXPECT_EQ(StepFrame(), ACTION_BLOCKED) << "tried again, still refused";
  // Back to idle, so that the mode no longer refuses the attack and the unknown id is what blocks
  // it.
  mpPerson->SwitchMode(PM_IDLE);
  Melee(nullptr, 0.5f, "no_such_attack");
  EXPECT_EQ(StepFrame(), ACTION_BLOCKED) << "an id that names no attack";
}

TEST_F(FightTest, WithoutFollowUpsTheStepWaitsThenFinishes) {
  auto* s = Melee(nullptr, 0.3f, "t_lone");
  EXPECT_EQ(StepFrame(), ACTION_RUNNING);
  EXPECT_EQ(mpPerson->mnMode, PM_ATTACK);
  EXPECT_EQ(s->mnSubState, ActAttackMelee::SUB_ATTACKING);
  FinishAttack();
  // Rules out that FinishAttack merely ran into its limit, which would make the sub-state check
  // below meaningless.
  ASSERT_NE(mpPerson->mnMode, PM_ATTACK);
  EXPECT_EQ(s->mnSubState, ActAttackMelee::SUB_WAITING) << "its callback found no follow-up";
  int frames = 0, status = ACTION_RUNNING;
  // The cap turns a step that does not finish into a failed test instead of a hang.
  while (status == ACTION_RUNNING && frames < 20) {
    status = StepFrame();
    frames++;
  }
  EXPECT_EQ(status, ACTION_DONE);
  // The wait goes 0.3, 0.2, 0.1, about 0, then about -0.1. The third frame does not get below 0,
  // so a fourth is needed.
  EXPECT_EQ(frames, 4) << "0.3 s of 0.1 s frames, done once below 0";
  EXPECT_TRUE(V_isZero(&mpPerson->mvMoveDir)) << "stopped while waiting";
}

// The attackRange of 3 is compared as it stands with the squared distance, so the follow-up
// reaches about 1.73 units, the root of 3. The two cases lie on either side of that.
TEST_F(FightTest, AFollowUpIsKeptWhileItsRangeExceedsTheSquaredDistance) {
  // clang-format off
  const struct { float dist; bool kept; } cases[] = {
      {1.5f, true},   // 2.25 < 3.0
      {1.8f, false},  // 3.24
  };
  // clang-format on
  for (const auto& c : cases) {
    // The kept case leaves the person in its follow-up attack, so the mode is put back before the
    // next step starts.
    mpPerson->SwitchMode(PM_IDLE);
    auto* s = Melee(EntryAt(V_t{c.dist, 0, 0}), 0.3f, "t_start");
    ASSERT_EQ(StepFrame(), ACTION_RUNNING);
    FinishAttack();
    // The finish callback just selects: SUB_START with the new record in mAttack means the
    // follow-up is chosen but not yet begun. Without one, mAttack still holds the first attack.
    EXPECT_EQ(s->mnSubState, c.kept ? ActAttackMelee::SUB_START : ActAttackMelee::SUB_WAITING) << c.dist;
    EXPECT_EQ(s->mAttack.mpDesc, c.kept ? Attack("t_follow") : Attack("t_start")) << c.dist;
    if (!c.kept) continue;
    EXPECT_EQ(StepFrame(), ACTION_RUNNING);
    ASSERT_NE(mpPerson->mpAttackCombo, nullptr) << "the follow-up starts on the next update";
    EXPECT_EQ(mpPerson->mpAttackCombo->mpDefinition->mpDesc, Attack("t_follow"));
  }
}

TEST_F(FightTest, StartedAgainTheStepAttacksAgainFromItsFirstAttack) {
  auto* s = Melee(EntryAt(V_t{1.5f, 0, 0}), 0.0f, "t_start");
  ASSERT_EQ(StepFrame(), ACTION_RUNNING);
  FinishAttack();
  ASSERT_EQ(s->mAttack.mpDesc, Attack("t_follow")) << "the follow-up in range";
  // Each pass updates the step and then plays out whatever attack that started. The first pass
  // runs the follow-up, which names no further attack, so the step goes on to its wait of 0.
  for (int i = 0; i < 5 && StepFrame() == ACTION_RUNNING; i++) FinishAttack();
  // This is one more update after the loop has seen the end: a finished step keeps answering done
  // until it is started again.
  ASSERT_EQ(StepFrame(), ACTION_DONE);
  // The same step object is reused, with mAttack still on the follow-up, so SwitchTo has to
  // restore the first attack as well as the sub-state.
  s->SwitchTo(nullptr);  // the plan restarted
  EXPECT_EQ(s->mAttack.mpDesc, Attack("t_start"));
  EXPECT_EQ(StepFrame(), ACTION_RUNNING);
  ASSERT_NE(mpPerson->mpAttackCombo, nullptr) << "a new attack";
  EXPECT_EQ(mpPerson->mpAttackCombo->mpDefinition->mpDesc, Attack("t_start"));
}

TEST_F(FightTest, WithoutATargetNoFollowUpIsInRange) {
  auto* s = Melee(nullptr, 0.3f, "t_start");
  // The callback is called directly with the step as its context, so the choice of a follow-up is
  // tested without an attack being run.
  ActAttackMelee::AttackFinishedCB(s, 1);
  EXPECT_EQ(s->mnSubState, ActAttackMelee::SUB_WAITING);
}

// The target is one unit along +z. Headings run from +x towards +z, so the expected angle is
// atan2(1, 0), a quarter turn or 1.5707963.
TEST_F(FightTest, TheAttackIsAimedAtTheTargetAndLungesOnlyOnTheMap) {
  for (bool onMap : {true, false}) {
    Place(onMap ? V_t{4, 0, 4} : V_t{600, 0, 600});
    mpPerson->SwitchMode(PM_IDLE);
    auto* s = Melee(EntryAt(V_t{0, 0, 1}), 0.3f, "t_start");
    EXPECT_NEAR(s->mfAimAngle, 1.5707963f, 1e-5f) << "aimed at the target as it starts";
    // The correct angle is wiped, so the check after the updates can pass only if the step aims
    // anew.
    s->mfAimAngle = 0.0f;
    ASSERT_EQ(StepFrame(), ACTION_RUNNING);
    ASSERT_EQ(StepFrame(), ACTION_RUNNING);
    EXPECT_NEAR(s->mfAimAngle, 1.5707963f, 1e-5f) << "re-aimed: \"isautoaim\"";
    EXPECT_NEAR(mpPerson->mfAttackTargetAngle, 1.5707963f, 1e-5f);
    EXPECT_NEAR(mpAgent->mVars.mfTargetAngle, 1.5707963f, 1e-5f);
    EXPECT_TRUE(mpAgent->mVars.mnMoveFlags & AiNpcVariables::MOVE_TURNGRADUALLY);
    if (onMap) {
      EXPECT_NEAR(mpPerson->mvAttackDir.z, 1.0f, 1e-5f);
      EXPECT_FALSE(V_isZero(&mpPerson->mvMoveDir)) << "lunges at the target";
    } else {
      EXPECT_TRUE(V_isZero(&mpPerson->mvAttackDir)) << "no AI sector: no aim direction";
      EXPECT_TRUE(V_isZero(&mpPerson->mvMoveDir));
    }
    mpStep.reset();
  }
}

TEST_F(FightTest, DeletingTheStepForcesIdleUnlessAUserAnimationOrDeathHolds) {
  // clang-format off
  const struct { int mode; int after; } cases[] = {
      {PM_ATTACK,   PM_IDLE},
      {PM_USERANIM, PM_USERANIM},
      {PM_DEAD,     PM_DEAD},
  };
  // clang-format on
  for (const auto& c : cases) {
    mpPerson->SwitchMode(PM_IDLE);
    Melee(nullptr, 0.3f, "t_lone");
    ASSERT_EQ(StepFrame(), ACTION_RUNNING);
    // The step's own update has already put the person in PM_ATTACK, so just the other two modes
    // have to be forced.
    if (c.mode != PM_ATTACK) mpPerson->SwitchMode(c.mode);
    mpStep.reset();
    EXPECT_EQ(mpPerson->mnMode, c.after) << "from mode " << c.mode;
    // The callback works on the step, so one left on the person would run on freed memory when the
    // attack ended.
    EXPECT_EQ(mpPerson->mpAttackFinishedCB, nullptr);
    EXPECT_EQ(mpPerson->mpAttackCombo, nullptr) << "nothing left on the step's combo";
  }
}

// An attack with an animmask leaves the mode alone and lives in the sub-state. A cleanup that
// looked at the mode only would miss it, and the person would keep a pointer to a combo that dies
// with the step.
TEST_F(FightTest, AnUpperBodyAttackOnTheStepsComboEndsWithTheStep) {
  Melee(nullptr, 0.3f, "t_upper");
  ASSERT_EQ(StepFrame(), ACTION_RUNNING);
  ASSERT_EQ(mpPerson->mnSubState, SUBSTATE_ATTACK);
  ASSERT_NE(mpPerson->mnMode, PM_ATTACK) << "the legs keep their mode";
  mpStep.reset();
  EXPECT_EQ(mpPerson->mpAttackCombo, nullptr) << "no attack left on the freed combo record";
  EXPECT_EQ(mpPerson->mnSubState, SUBSTATE_NONE);
}

// ---- Throw --------------------------------------------------------------------------------

TEST_F(FightTest, AccuracyDecidesTheMissDraw) {
  const V_t at{8, 0, 4};
  const V_t aim{8, 1, 4};  // the height offset added
  // clang-format off
  const struct { float accuracy; unsigned seed; bool miss; } cases[] = {
      {1.0f, 1, false}, {1.0f, 7, false}, {1.0f, 12345, false},
      {0.0f, 1, true},  {0.0f, 7, true},  {0.0f, 12345, true},
      {0.0f, 0, false},  // the first draw of seed 0 is 0
      {1.7f, 3, false}, {-2.0f, 3, true},  // clamped to [0, 1]
  };
  // clang-format on
  for (const auto& c : cases) {
    mpPerson->SwitchMode(PM_IDLE);
    auto* s = Throw(nullptr, &at, c.accuracy);
    // The draws happen in SwitchTo, so the seed is set right before it, after the step has been
    // made.
    srand(c.seed);
    s->SwitchTo(nullptr);
    ASSERT_EQ(mpPerson->mnMode, PM_THROW) << c.seed;
    // A miss shifts the aim in the ground plane alone; the height is compared separately and
    // exactly. The small slack below allows for rounding in the distance.
    float dx = s->mvAim.x - aim.x, dz = s->mvAim.z - aim.z, d = std::sqrt(dx * dx + dz * dz);
    EXPECT_EQ(s->mvAim.y, aim.y);
    if (c.miss) {
      EXPECT_GE(d, 2.0f - 1e-4f) << c.accuracy << " seed " << c.seed;
      EXPECT_LE(d, 5.0f + 1e-4f) << c.accuracy << " seed " << c.seed;
    } else {
      EXPECT_EQ(d, 0.0f) << c.accuracy << " seed " << c.seed;
    }
    EXPECT_EQ(mpPerson->mvThrowTarget.x, s->mvAim.x) << "handed to the person";
  }
}

TEST_F(FightTest, TheThrowHoldsReevaluationWhileItRuns) {
  const V_t at{8, 0, 4};
  auto* s = Throw(nullptr, &at, 1.0f, 0.15f);
  s->SwitchTo(nullptr);
  // The flags belong to the agent, not the step, so this reference stays good after the step is
  // deleted.
  u16& flags = mpAgent->mVars.mnMoveFlags;
  EXPECT_TRUE(flags & AiNpcVariables::MOVE_HOLD);
  EXPECT_EQ(StepFrame(), ACTION_RUNNING);
  EXPECT_EQ(s->mnSubState, ActThrowAt::SUB_THROWING);
  mpPerson->SwitchMode(PM_IDLE);  // the throw is over
  // This update notices that the throw is over and begins the wait. The next brings 0.15 down to
  // 0.05, and the one after to -0.05, which ends the step.
  EXPECT_EQ(StepFrame(), ACTION_RUNNING);
  EXPECT_EQ(StepFrame(), ACTION_RUNNING);
  EXPECT_TRUE(flags & AiNpcVariables::MOVE_HOLD);
  EXPECT_EQ(StepFrame(), ACTION_DONE) << "0.15 s waited";
  EXPECT_FALSE(flags & AiNpcVariables::MOVE_HOLD);

  s = Throw(nullptr, &at, 1.0f);
  mpPerson->SwitchMode(PM_IDLE);
  s->SwitchTo(nullptr);
  ASSERT_TRUE(flags & AiNpcVariables::MOVE_HOLD);
  // Deleted in mid-throw, the step gets no further update in which to drop the hold, so its
  // destructor has to do it.
  mpStep.reset();
  EXPECT_FALSE(flags & AiNpcVariables::MOVE_HOLD) << "cleared by the destructor";
}

TEST_F(FightTest, StartedAgainTheThrowThrowsAgain) {
  const V_t at{8, 0, 4};
  auto* s = Throw(nullptr, &at, 1.0f, 0.0f);
  s->SwitchTo(nullptr);
  mpPerson->SwitchMode(PM_IDLE);
  // The first update after the throw moves the step to its wait; the second finishes it, as the
  // wait is 0.
  StepFrame();
  ASSERT_EQ(StepFrame(), ACTION_DONE);
  mpPerson->SwitchMode(PM_KNOCKBACK);
  // The refused start has to replace the finished state of the earlier run, or the next update
  // would report done without a throw.
  s->SwitchTo(nullptr);
  EXPECT_EQ(StepFrame(), ACTION_BLOCKED) << "refused this time, not done from before";
  mpPerson->SwitchMode(PM_IDLE);
  s->SwitchTo(nullptr);
  EXPECT_EQ(mpPerson->mnMode, PM_THROW);
  EXPECT_EQ(StepFrame(), ACTION_RUNNING);
}

TEST_F(FightTest, ARefusedThrowIsBlockedAndAGoneEntryEndsAtOnce) {
  const V_t at{8, 0, 4};
  mpPerson->SwitchMode(PM_KNOCKBACK);
  Throw(nullptr, &at, 1.0f)->SwitchTo(nullptr);
  EXPECT_EQ(StepFrame(), ACTION_BLOCKED);

  mpPerson->SwitchMode(PM_IDLE);
  AiWorldDbEntry* gone = PersonEntry(77, V_t{8, 0, 4});
  ASSERT_NE(gone, nullptr);
  gone->GetPerson()->Destroy();  // back to its pool
  // With no fixed position the entry is the one source of a target. Its person being gone counts
  // as done, not blocked, so the two outcomes stay distinct.
  Throw(gone, nullptr, 1.0f)->SwitchTo(nullptr);
  EXPECT_FALSE(mpAgent->mVars.mnMoveFlags & AiNpcVariables::MOVE_HOLD) << "no hold on the rest of the plan";
  EXPECT_EQ(StepFrame(), ACTION_DONE);
  EXPECT_EQ(mpPerson->mnMode, PM_IDLE) << "nothing thrown";
}

}  // namespace
}  // namespace agenttest
