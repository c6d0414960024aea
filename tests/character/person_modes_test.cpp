// The ground and harm modes of a person: idle's move choice and requests,
// spawn, run, alert, cut-scene, being hit, stunned and dead, and fumes.
// Models here have no data: a move they accept starts at once with no
// animation (length 0); tests that need a length call the start callback
// with an animation of their own.

#include <algorithm>

#include "core/brixvect.h"
#include "gfx/cs_skelanim.h"
#include "tests/character/person_fixture.h"
#include "tests/support/modelrequests.h"

namespace {

using namespace persontest;

// The descriptors carry only the values the tests below compute with. "runner" gives a TurnSpeed
// of 6 and run thresholds as fractions of "max" 4, "spawnfx" has a body effect the alert can stop,
// and "fader" fades in on spawn and has the laser and stun numbers. Changing a value here changes
// the expected numbers in the tests.
const char kModeDescs[] = R"(<descriptors>
<person name="runner">
  <Properties archetype="runbody"/>
  <speed max="4" runfwdthreshold="0.9" runbwdthreshold="0.2" runstrafethreshold="0.5" TurnSpeed="6"/>
  <movementmode mode="hover"/>
</person>
<person name="spawnfx">
  <Properties archetype="personbody"/>
  <speed max="4"/>
  <specialeffects spawneffect="puff" body="bodyfx"/>
</person>
<person name="fader">
  <Properties archetype="personbody"/>
  <spawn isspawnwithalpha="1"/>
  <specialeffects spawneffect="puff" laserinvultime="2" stunoffsety="1.5"/>
  <health hitSound="ouch"/>
</person>
</descriptors>)";

constexpr int kRunStarted = (int)0x540A986B;
// This value does not fit a positive int, so the cast makes it negative. Both ids are kept as int
// to compare equal with the ints the probe records.
constexpr int kRunEnded = (int)0xD48AEBE0;

// An animation of the given length in seconds.
SkelAnim Anim(float seconds) {
  SkelAnim a{};
  a.startTime = 0;
  // Times in an animation are in ticks, 4800 to the second: Anim(0.5f) ends at tick 2400.
  a.endTime = seconds * 4800.0f;
  return a;
}

// Counts since gProbeMessages was last cleared, so a test that wants only the messages of its next
// step has to clear the list first.
int Count(int msg) { return (int)std::count(gProbeMessages.begin(), gProbeMessages.end(), msg); }

class PersonModesTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be asked
    // about here before building on a broken fixture.
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kModeDescs, (int)strlen(kModeDescs), 1);
    TriggerSettings t{};
    t.onAtStart = 1;
    t.range = 0.5f;
    // The probe records the messages the body receives, and the trigger starts switched on so that
    // a test can see death switch it off.
    AddArchetype("runbody", {P("t", TriggerComponent::TYPE, t), P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
  }
  // One run of the current mode's State at frame time dt.
  static void State(PersonSim* p, float dt = 0.1f) {
    // The state code reads its time step from mfFrameTime, so it is set first. This runs the mode
    // alone. Requests such as DoHit or DoStunned are followed by a Step, a whole frame, which
    // turns them into a mode.
    p->mfFrameTime = dt;
    p->RunModeState();
  }
  // Forgets the model's last move so the same move is accepted again.
  static void Fresh(PersonSim* p) { ForgetLastRequest(p->GetCharacter()); }
  static void DropModel(PersonSim* p) {
    // The pointer is cleared as well as the model deleted, since the person goes on being stepped
    // afterwards and has to see that it has no model.
    delete p->mpCharacter;
    p->mpCharacter = nullptr;
  }
};

TEST_F(PersonModesTest, IdleChoosesTheTurnMove) {
  // clang-format off
  struct Row { bool smooth, turnAnims, faceAim; int player; float angle, target, visual, aim; int move; const char* why; };
  // The sign of the facing difference picks the side: positive gives move 4, negative move 3, and
  // a difference within the limit move 1. In the row across pi, 3 - (-3) = 6 wraps to about -0.28,
  // so the turn is to the left although the plain difference is positive.
  const Row rows[] = {
    {false, true,  false, 0,  1.0f, 0.0f,  0,    0,     4, "toward the turn target, right"},
    {false, true,  false, 0, -1.0f, 0.0f,  0,    0,     3, "toward the turn target, left"},
    {false, true,  false, 0,  3.0f, -3.0f, 0,    0,     3, "across pi the short way round"},
    {false, true,  false, 0,  0.5f, 0.5f,  0,    0,     1, "on target"},
    {false, false, false, 0,  1.0f, 0.0f,  0,    0,     1, "no turning moves"},
    {true,  false, false, 0,  1.0f, 0.0f,  0,    0,     1, "smooth turning without turning moves"},
    {true,  true,  false, 0,  0.5f, 0,     0,    0,     4, "beyond TurnSpeed x dt of the drawn facing"},
    {true,  true,  false, 0,  0.05f, 0,    0,    0,     1, "within TurnSpeed x dt"},
    {true,  true,  true,  0,  0,    0,     0,    0.01f, 4, "a non-player facing its aim turns at any difference"},
    {true,  true,  true,  0,  0,    0,     0,   -0.01f, 3, "the same, left"},
    {true,  true,  true,  1,  0,    0,     0,    0.01f, 1, "a player's aim within the limit"},
    {true,  true,  true,  1,  0,    0,     0,    0.5f,  4, "a player's aim beyond it"},
    {true,  true,  false, 1, -0.5f, 0,     0,    0,     3, "a player's facing beyond it"},
  };
  // clang-format on
  PersonSim* p = NewPerson(Options{.desc = "runner"});
  for (const Row& r : rows) {
    // One person serves all the rows, so the flags of the row before have to go first; SetFlag
    // only adds.
    p->ClrFlag(HI_SMOOTHTURN | LO_TURNANIMS | HI_FACEAIM);
    if (r.smooth) p->SetFlag(HI_SMOOTHTURN);
    if (r.turnAnims) p->SetFlag(LO_TURNANIMS);
    if (r.faceAim) p->SetFlag(HI_FACEAIM);
    p->mnPlayer = (s8)r.player;
    p->mfAngle = r.angle;
    p->mfTurnTarget = r.target;
    p->mfVisualAngle = r.visual;
    p->mfAimAngle = r.aim;
    // Neighbouring rows expect the same move, and the model refuses one it already plays. Without
    // this the second of them would not show a new request.
    Fresh(p);
    // With smooth turning the limit is TurnSpeed x dt = 6 / 60 = 0.1, so a difference of 0.05
    // stands still and 0.5 turns.
    State(p, 1.0f / 60.0f);  // limits: 0.013 without smooth turning, 0.1 with
    EXPECT_EQ(p->mnCurMove, r.move) << r.why;
    EXPECT_EQ(LastRequest(p->GetCharacter()), r.move) << "the model is given the move, not an animation id";
    EXPECT_EQ(p->mnMode, PM_IDLE);
  }
}

TEST_F(PersonModesTest, IdleAsksForRunWhenMovingAndForAirUnlessSafe) {
  PersonSim* p = NewPerson(Options{.desc = "tall", .physical = 1});
  p->mvMoveDir = V_t{0.29f, 0, 0};
  State(p);
  EXPECT_EQ(p->mnMode, PM_IDLE) << "a wanted speed below 0.3 is standing";
  p->mvMoveDir = V_t{0.3f, 0, 0};
  State(p);
  EXPECT_EQ(p->mnMode, PM_RUN);
  p->SwitchMode(PM_IDLE);
  p->mvMoveDir = V_t{0, 0, 0};

  p->mfGroundY = -0.5f;  // nothing under the proxy for a quarter second
  p->mpLocoMotion->CheckSupport(0.1f);
  // The two calls add up to 0.1 + 0.15 = 0.25 seconds without support, which is just enough to
  // count as in the air.
  p->mpLocoMotion->CheckSupport(0.15f);
  ASSERT_EQ(p->IsInAir(), 1);
  p->mnPendingMode = PM_NONE;
  // StateIdle is called directly because a full RunModeState would act on the pending mode at
  // once, and here the request itself is to be read. mnPendingMode is reset before each such call
  // so that an older request cannot pass for a new one.
  p->StateIdle();
  EXPECT_EQ(p->mnPendingMode, PM_AIR);
  p->SetFlag(LO_AIRSAFETY);
  p->mnPendingMode = PM_NONE;
  p->StateIdle();
  EXPECT_EQ(p->mnPendingMode, PM_NONE) << "air safety counts as grounded";
  p->ClrFlag(LO_AIRSAFETY);

  // A hit in the air stops the person and ends in air.
  p->mnHitAnim = 45;
  p->SwitchMode(PM_HIT);
  p->mvVel = V_t{1, 2, 3};
  p->mnPendingMode = PM_NONE;
  // The first pass stops the fall and starts the hit move, which has length 0 on this model. The
  // second pass therefore finds it finished and asks for the next mode.
  p->StateHit();
  EXPECT_EQ(p->mvVel.y, 0.0f);
  EXPECT_EQ(p->mnHitStep, 102);
  p->mnPendingMode = PM_NONE;
  p->StateHit();
  EXPECT_EQ(p->mnPendingMode, PM_AIR);
  State(p);
  EXPECT_EQ(p->mnMode, PM_AIR);
}

TEST_F(PersonModesTest, RunThresholdsStepsAndMessages) {
  PersonSim* p = NewPerson(Options{.desc = "runner"});
  p->mvMoveDir = V_t{1, 0, 0};
  p->SwitchMode(PM_RUN);
  EXPECT_EQ(Count(kRunStarted), 1);
  // Forward (class 0) reads the backward threshold: 0.2 x 4 = 0.8.
  p->mvVel = V_t{0.79f, 0, 0};
  State(p);
  EXPECT_EQ(p->mnRunStep, 2) << "walking below 0.8";
  State(p);
  EXPECT_EQ(p->mnCurMove, 5);
  p->mvVel = V_t{0.81f, 0, 0};
  State(p);
  // Step 0 is the decision. Crossing the threshold takes three passes: back to 0, on to the
  // running step 3, and only then the request for the move.
  EXPECT_EQ(p->mnRunStep, 0);
  State(p);
  EXPECT_EQ(p->mnRunStep, 3);
  State(p);
  EXPECT_EQ(p->mnCurMove, 9) << "runfwd";
  // The speed is still 0.81: above the 0.8 that class 0 needs to keep running, far below the 3.6
  // of class 1, so the running step gives way.
  p->mnMoveClass = 1;  // backward reads the forward threshold: 3.6
  State(p);
  EXPECT_EQ(p->mnRunStep, 4);
  p->mnMoveClass = 0;

  // A type change sends a running person back to the decision.
  p->mnRunStep = 3;
  p->mnType = 12;
  State(p);
  EXPECT_EQ(p->mnRunStep, 0);
  p->mnType = 0;

  // Stopping: the idle move, then idle once the wanted move is gone.
  p->mvVel = V_t{0, 0, 0};
  p->mnRunStep = 6;
  State(p);
  EXPECT_EQ(p->mnMode, PM_RUN) << "still wanting to move";
  p->mvMoveDir = V_t{0, 0, 0};
  // The step is placed by hand again so that both passes start from the same point and differ only
  // in the wanted move.
  p->mnRunStep = 6;
  State(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(Count(kRunEnded), 1);

  // The intro-run type: the messages go with "runintro" and "runoutro".
  gProbeMessages.clear();
  p->mnType = (int)PERSON_TYPE_INTRORUN;
  p->mvMoveDir = V_t{1, 0, 0};
  p->SwitchMode(PM_RUN);
  EXPECT_EQ(Count(kRunStarted), 0) << "not on entry";
  p->mvVel = V_t{2, 0, 0};
  State(p);
  EXPECT_EQ(p->mnCurMove, 13);
  EXPECT_EQ(p->mnRunStep, 1) << "the intro started (at once on this model)";
  EXPECT_EQ(Count(kRunStarted), 1);
  SkelAnim outro = Anim(0.3f);
  // The callback is called as the model would at the start of the outro. It takes the length from
  // the animation, 1440 ticks / 4800 = 0.3 seconds, and sends the end message itself, so leaving
  // the mode later must not send a second one.
  PersonSim::ExitRunAnimCB(nullptr, p, &outro);
  EXPECT_EQ(p->mnRunStep, 5);
  EXPECT_FLOAT_EQ(p->mfRunTimer, 0.3f);
  EXPECT_EQ(Count(kRunEnded), 1);
  p->SwitchMode(PM_IDLE);
  EXPECT_EQ(Count(kRunEnded), 1) << "leaving an intro run sends nothing";
}

TEST_F(PersonModesTest, SpawnIsImmuneFadesInAndEndsInIdle) {
  PersonSim* p = NewPerson(Options{.desc = "fader"});
  EXPECT_EQ(p->mnMode, PM_SPAWN);
  EXPECT_TRUE(p->TstFlag(HI_IMMUNE));
  EXPECT_EQ(LastRequest(p->GetCharacter()), 2) << "the spawn move";
  V_t dir{1, 0, 0};
  EXPECT_EQ(p->HitByAttack(&dir, 0.5f, nullptr, (int)ATTACK_MELEE, 0, 0), PersonSim::AR_IGNORED);

  SkelAnim a = Anim(1.0f);
  // With a length of 1 second the fade rate is 1 per second, so alpha equals the time passed. The
  // frames 0.25, 0.5 and 0.25 are exact in binary and add up to the length with no rounding left
  // over.
  PersonSim::SpawnAnimCB(nullptr, p, &a);
  EXPECT_EQ(p->GetAlpha(), 0.0f);
  State(p, 0.25f);
  EXPECT_FLOAT_EQ(p->GetAlpha(), 0.25f) << "1 - timer x rate";
  EXPECT_TRUE(p->TstFlag(HI_IMMUNE)) << "no vulnerability note yet";
  State(p, 0.5f);
  EXPECT_FLOAT_EQ(p->GetAlpha(), 0.75f);
  State(p, 0.25f);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(p->GetAlpha(), 1.0f);
  EXPECT_FALSE(p->TstFlag(HI_IMMUNE));

  PersonSim* bare = NewPerson(Options{.desc = "fader"});
  DropModel(bare);
  bare->SwitchMode(PM_SPAWN);
  // Twenty passes of 0.1 are 2 seconds, and the step still waits at 100 for a start callback that
  // cannot come.
  for (int i = 0; i < 20; i++) State(bare);
  EXPECT_EQ(bare->mnMode, PM_SPAWN) << "without a model the animation never starts";
  EXPECT_EQ(bare->mnSpawnStep, 100);
}

TEST_F(PersonModesTest, AlertRunsItsLoopAndCutsceneHoldsThePerson) {
  PersonSim* p = NewPerson(Options{.desc = "effects"});
  gProbeMessages.clear();
  p->SwitchMode(PM_ALERT);
  State(p);
  EXPECT_EQ(p->mnCurMove, 37);
  EXPECT_EQ(p->mnAlertStep, 2);
  State(p);
  EXPECT_EQ(p->mnAlertStep, 100);
  EXPECT_EQ(Count(PERSON_MSG_STOP), 2) << "the body effect, then the left eye (both probes)";
  State(p);
  EXPECT_EQ(p->mnCurMove, 38);
  for (int i = 0; i < 5; i++) State(p);
  EXPECT_EQ(p->mnAlertStep, 102) << "the loop lasts until asked to end";
  // Ending takes two passes: the first leaves the loop, the second requests the closing move 39.
  // The pass after that returns to idle and starts the two stopped effects again.
  p->mbAlertEnd = 1;
  State(p);
  State(p);
  EXPECT_EQ(p->mnCurMove, 39);
  gProbeMessages.clear();
  State(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(Count(PERSON_MSG_START), 2);

  p->SetCutsceneMode(1);
  EXPECT_EQ(p->mnMode, PM_CUTSCENE);
  State(p);
  EXPECT_EQ(p->mnMode, PM_CUTSCENE);
  p->SetCutsceneMode(0);
  EXPECT_EQ(p->mnMode, PM_IDLE);
}

// A non-player whose spawn has played through looks round (the alert mode)
// on its first idle frame until a request from outside ends it: a move is
// taken at once as from idle, and so is a jump, and its body effect, which
// the alert stopped, runs again; a spawn left another way is not followed
// by the alert.
TEST_F(PersonModesTest, ASpawnedNonPlayerStandsAlertUntilARequestEndsIt) {
  for (const bool jump : {false, true}) {
    SCOPED_TRACE(jump ? "a jump" : "a move");
    PersonSim* p = NewPerson(Options{.desc = "spawnfx"});
    ASSERT_NE(p->mpBodyEffect, nullptr);
    ASSERT_EQ(p->mnMode, PM_SPAWN);
    SkelAnim a = Anim(0.2f);
    PersonSim::SpawnAnimCB(nullptr, p, &a);
    // The frame of 0.25 is longer than the 0.2 second animation, so one pass plays the spawn
    // through. The alert comes only with the next pass, from idle.
    State(p, 0.25f);
    EXPECT_EQ(p->mnMode, PM_IDLE);
    State(p);
    EXPECT_EQ(p->mnMode, PM_ALERT);
    for (int i = 0; i < 10; i++) State(p);
    EXPECT_EQ(p->mnMode, PM_ALERT) << "standing, the alert loop goes on";
    // back() on an empty list is undefined, so the test has to stop here if nothing was recorded.
    ASSERT_FALSE(gProbeMessages.empty());
    EXPECT_EQ(gProbeMessages.back(), PERSON_MSG_STOP) << "the body effect stopped";
    const V_t go{1, 0, 0};
    if (jump) {
      EXPECT_EQ(p->DoJump(), 1);
      EXPECT_EQ(p->mnMode, PM_JUMP);
      // The mode before the jump is idle, not alert: the request first ends the alert and is then
      // handled as idle would handle it.
      EXPECT_EQ(p->mnPrevMode, PM_IDLE) << "taken as from idle";
    } else {
      EXPECT_EQ(p->SetMoveDirection(&go), 1);
      // The request only stores the direction and ends the alert; changing to the run mode is left
      // to a later pass of the idle state.
      EXPECT_EQ(p->mnMode, PM_IDLE);
      EXPECT_FALSE(V_isZero(&p->mvMoveDir)) << "the move is taken";
    }
    EXPECT_EQ(gProbeMessages.back(), PERSON_MSG_START) << "the body effect runs again";
  }

  PersonSim* q = NewPerson(Options{.desc = "fader"});
  q->mnSpawnStep = 100;  // its spawn move still playing (no model here: it ended at once)
  q->SwitchMode(PM_IDLE);
  State(q);
  EXPECT_EQ(q->mnMode, PM_IDLE) << "a spawn cut short is not followed by the alert";
}

TEST_F(PersonModesTest, BeingHitPlaysItsMoveForItsLength) {
  Floor();
  PersonSim* p = NewPerson(Options{.desc = "fader"});
  p->SwitchMode(PM_IDLE);
  // A refused move (the model plays it already) ends the mode at once.
  p->DoHit(45, 0);
  Step(p);
  EXPECT_EQ(p->mnMode, PM_HIT);
  p->GetCharacter()->PlayAnim(45, p->mnMood, 0.0f, nullptr, nullptr);
  State(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);

  p->DoHit(46, 0);
  Step(p);
  State(p);
  EXPECT_EQ(p->mnCurMove, 46);
  EXPECT_EQ(p->mnHitStep, 102);
  SkelAnim a = Anim(0.5f);
  // The move has already started with length 0, so the step is put back to waiting and the
  // callback hands over a real length. Of 0.5 seconds, two passes of 0.2 leave 0.1, and the third
  // runs it out.
  p->mnHitStep = 101;
  PersonSim::HitAnimCB(nullptr, p, &a);
  EXPECT_EQ(p->mnHitStep, 102);
  State(p, 0.2f);
  State(p, 0.2f);
  EXPECT_EQ(p->mnMode, PM_HIT);
  // Set just before the mode ends: leaving it trades these two flags for LO_LASERINVUL and starts
  // the timer from the descriptor.
  p->SetFlag(HI_LASERINVUL | HI_LASERHIT);
  State(p, 0.2f);
  EXPECT_EQ(p->mnMode, PM_IDLE) << "the move's length ran out";
  EXPECT_TRUE(p->TstFlag(LO_LASERINVUL));
  EXPECT_FALSE(p->TstFlag(HI_LASERINVUL | HI_LASERHIT));
  EXPECT_EQ(p->mfLaserInvulTime, 2.0f) << "\"laserinvultime\"";
}

TEST_F(PersonModesTest, StunCountsDownOnlyOnceItsAnimationStarted) {
  PersonSim* p = NewPerson(Options{.desc = "fader"});
  p->SwitchMode(PM_IDLE);
  ComponentContainer* effect = Make("bodyfx");
  ASSERT_NE(effect, nullptr);
  p->mpStunEffect = effect;  // the person releases it
  p->mvPos = V_t{1, 2, 3};
  EXPECT_EQ(p->DoStunned(77, 0.5f, 0, 5.0f), 1);
  Step(p, 0.1f);
  EXPECT_EQ(p->mnMode, PM_STUNNED);
  EXPECT_TRUE(p->TstFlag(LO_FACINGLOCK));
  EXPECT_FLOAT_EQ(effect->GetPos()->y, 2.0f + 1.5f) << "\"stunoffsety\" above where the stun began";
  EXPECT_EQ(LastRequest(p->GetCharacter()), 77) << "the stun animation";
  EXPECT_EQ(Count(PERSON_MSG_START), 1);
  State(p, 0.1f);
  EXPECT_EQ(p->mnStunStep, 102);
  // One pass of 0.3 falls short of the 0.5 second stun and the second goes past it. Step 103 then
  // needs a further pass to leave the mode.
  State(p, 0.3f);
  State(p, 0.3f);
  EXPECT_EQ(p->mnStunStep, 103);
  State(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_FALSE(p->TstFlag(LO_FACINGLOCK));
  EXPECT_EQ(Count(PERSON_MSG_STOP), 1);

  DropModel(p);
  p->DoStunned(77, 0.1f, 0, 5.0f);
  // Ten frames make 1 second, ten times the stun asked for, so only the missing start can be what
  // holds the person here.
  for (int i = 0; i < 10; i++) Step(p, 0.1f);
  EXPECT_EQ(p->mnMode, PM_STUNNED) << "without a model the countdown never starts";
  EXPECT_EQ(p->mnStunStep, 100);
}

TEST_F(PersonModesTest, DeathMoveByCause) {
  Floor();
  // clang-format off
  struct Row { const char* cause; int move; };
  // A move of 0 stands for a cause that plays no death move. The model's last request then stays
  // the idle move 1, the dead step stays 0 and IsDead never reports 1 in these frames.
  const Row rows[] = {
    {"attack_bottomlesspit", 42}, {"attack_aoe", 43}, {"attack_magic", 43}, {"attack_player_laser", 43},
    {"attack_damagezone", 43}, {"attack_knockback", 43}, {"attack_laser", 43}, {"attack_melee", 43},
    {"attack_charge", 43}, {"attack_range", 43}, {"attack_other", 0},
  };
  // clang-format on
  for (const Row& r : rows) {
    PersonSim* p = NewPerson();
    auto* trigger = static_cast<TriggerComponent*>(p->mpContainer->GetComponentByType(TriggerComponent::TYPE));
    ASSERT_TRUE(trigger && trigger->IsOn());
    Step(p);  // the idle move, which the dying frame's idle does not repeat
    // Setting a cause is enough: the next whole frame finds it and enters the dead mode. IsDead
    // follows only later, once the death move has been played.
    p->mnDeathCause = (int)H(r.cause);
    Step(p);
    EXPECT_EQ(p->mnMode, PM_DEAD) << r.cause;
    EXPECT_FALSE(trigger->IsOn()) << r.cause;
    EXPECT_EQ(LastRequest(p->GetCharacter()), r.move ? r.move : 1) << r.cause << ": no death move";
    EXPECT_FALSE(p->IsDead()) << r.cause;
    Step(p);
    Step(p);
    EXPECT_EQ(p->mnDeadStep, r.move ? 2 : 0) << r.cause;
    EXPECT_EQ(p->IsDead(), r.move ? 1 : 0) << r.cause;
    EXPECT_TRUE(p->TstFlag(HI_FACEAIM)) << r.cause;
  }
  PersonSim* q = NewPerson();
  Fresh(q);
  // Entered directly with no cause set, the mode still plays move 43, unlike "attack_other", which
  // plays none.
  q->SwitchMode(PM_DEAD);  // cause 0
  EXPECT_EQ(LastRequest(q->GetCharacter()), 43);
}

TEST_F(PersonModesTest, FumesByMode) {
  // clang-format off
  struct Row { int mode; int after; bool hurt; };
  // Three groups: modes that take the damage and stay, modes that take it and are put back to
  // idle, and modes the fumes do not touch at all.
  const Row rows[] = {
    {PM_IDLE, PM_IDLE, true}, {PM_RUN, PM_RUN, true}, {PM_AIR, PM_AIR, true}, {PM_INTERACT, PM_INTERACT, true},
    {PM_HIT, PM_HIT, true},
    {PM_JUMP, PM_IDLE, true}, {PM_GLIDE, PM_IDLE, true}, {PM_LAND, PM_IDLE, true}, {PM_USERANIM, PM_IDLE, true},
    {PM_WALLJUMP, PM_IDLE, true},
    {PM_SPAWN, PM_SPAWN, false}, {PM_KNOCKBACK, PM_KNOCKBACK, false}, {PM_DEAD, PM_DEAD, false},
    {PM_ALERT, PM_ALERT, false}, {PM_PUSHBOXFREEFORM, PM_PUSHBOXFREEFORM, false}, {PM_LEDGE, PM_LEDGE, false},
    {PM_THROW, PM_THROW, false}, {PM_FIRSTPERSON, PM_FIRSTPERSON, false}, {PM_STUNNED, PM_STUNNED, false},
    {PM_ATTACK, PM_ATTACK, false}, {PM_CUTSCENE, PM_CUTSCENE, false}, {PM_STRUGGLE, PM_STRUGGLE, false},
  };
  // clang-format on
  for (const Row& r : rows) {
    PersonSim* p = NewPerson();
    p->mnMode = r.mode;  // placed, not entered: only HitByFumes acts
    p->HitByFumes(0.25f);
    EXPECT_EQ(p->mnMode, r.after) << r.mode;
    if (r.hurt) {
      // Fumes of 0.25 take 0.251 from a full health of 1, a little more than the amount passed in.
      EXPECT_NEAR(p->GetHealth(), 0.749f, 1e-6f) << r.mode;
      EXPECT_EQ(p->mnLastDamageType, (int)PERSON_CAUSE_RANGE) << r.mode;
      EXPECT_TRUE(p->TstFlag(LO_HITREQUEST)) << r.mode;
      // The hit is only requested here, as the flag and the move to play; the mode does not become
      // PM_HIT within the call.
      EXPECT_EQ(p->mnHitAnim, 45) << r.mode;
    } else {
      EXPECT_EQ(p->GetHealth(), 1.0f) << r.mode;
      EXPECT_FALSE(p->TstFlag(LO_HITREQUEST)) << r.mode;
    }
    // The mode was placed without its entry code, so it is put back before anything else runs on
    // this person.
    p->mnMode = PM_IDLE;
  }
}

}  // namespace
