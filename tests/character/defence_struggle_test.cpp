// Struggle mode: starting rules, the phases from the intro to the result,
// the meter (gain, loss, the drain before the first correct press, a
// struggle that cannot be lost), damage while looping and after a loss,
// cancelling and hits. Models have no data: a play calls its start callback
// at once with no animation; the loop's length is given by calling the
// callback with an animation of that length.

#include <cmath>
#include <cstring>

#include "character/attackattributes.h"
#include "character/personsim_local.h"
#include "gameplay/strugglecomponent.h"
#include "gfx/cs_skelanim.h"
#include "tests/character/defence_fixture.h"
#include "tests/character/person_fixture.h"
#include "tests/support/modelrequests.h"

namespace {

using namespace persontest;
using namespace defencetest;

// Four different ids, so that ProbeCount can tell which message the struggle object sent.
constexpr int kStartMsg = 0x5001, kWonMsg = 0x5002, kLostMsg = 0x5003, kResetMsg = 0x5004;

const char kStruggleDescs[] = R"(<descriptors>
<person name="struggler">
  <Properties archetype="personbody"/>
</person>
</descriptors>)";

// Holds one struggle at a time, built by hand on a probe container, and steps the person's mode
// and meter separately: Frame moves the phases, Press moves the meter.
class StruggleTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kStruggleDescs, (int)strlen(kStruggleDescs), 1);
    AddArchetype("struggleobj", {P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
  }
  void TearDown() override {
    // The component was built on a container it was merely handed, so it goes before the base
    // class tears the world down.
    mStruggle.reset();
    PersonTest::TearDown();
  }
  // The struggle object at (0, 0, 2), its start placement 1 m along x.
  StruggleComponent* Struggle(const StruggleSettings& s) {
    Mtx_t at = kIdentity;
    at.m[3][2] = 2;
    ComponentContainer* c = Make("struggleobj", at);
    if (!c) return nullptr;
    c->SetFlags(CCF_DELETEWHENUNLOCKED);
    c->SetCompMtx(&at);
    // A second call deletes the struggle made by the first, so pointers returned earlier are dead
    // from then on.
    mStruggle.reset(new StruggleComponent(0, c, &s));
    mStruggle->Init();
    return mStruggle.get();
  }
  static StruggleSettings Settings() {
    StruggleSettings s{};
    s.startMsg = (u32)kStartMsg;
    s.wonMsg = (u32)kWonMsg;
    s.lostMsg = (u32)kLostMsg;
    s.resetMsg = (u32)kResetMsg;
    // Growth and fall are meter amounts per loop length: with a 4 s loop, a second of correct
    // presses adds 2 / 4 = 0.5 and a second of wrong ones takes 1 / 4.
    s.growth = 2;
    s.fallRate = 1;
    s.animIn = H("struggle_in");
    s.anim = H("struggle_loop");
    s.animWon = H("struggle_won");
    s.animLost = H("struggle_lost");
    s.startOffset = V_t{1, 0, 0};
    s.startRotation = Q_t{0, 0, 0, 1};
    return s;
  }
  PersonSim* Person() {
    PersonSim* p = NewPerson(Options{.desc = "struggler"});
    // A small round health keeps the damage sums easy to read: 20 less 0.5 is 19.5.
    if (p) p->mfHealth = p->mfMaxHealth = 20;
    return p;
  }
  static void Frame(PersonSim* p, float dt = 0.25f) {
    // RunModeState takes its time step from this field, so it must be set before each call.
    p->mfFrameTime = dt;
    p->RunModeState();
  }
  // Starts the struggle and runs it into the loop of loopLength seconds.
  static void IntoLoop(PersonSim* p, StruggleComponent* s, float loopLength = 4.0f) {
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_EQ(p->DoStruggle(s), 1);
    Frame(p);  // the intro plays (and starts at once, empty)
    Frame(p);  // the walk ends: the loop plays
    ASSERT_EQ(p->mnStrugglePhase, 3);
    SkelAnim loop = AnimOf(loopLength);
    // Phase 3 is the loop. It is set again so that the callback below counts as the start of the
    // loop, now with a real length.
    p->mnStruggleNextPhase = 3;
    PersonSim::StruggleAnimCB(p->mpCharacter, p, &loop);
  }
  static void Press(PersonSim* p, int press, int frames) {
    // A press of 1 is correct, 0 is wrong and 2 is none. Sixty frames make one second.
    for (int i = 0; i < frames; i++) p->SetStruggleProgress(press, 1.0f / 60.0f);
  }

  std::unique_ptr<StruggleComponent> mStruggle;
};

TEST_F(StruggleTest, StartsOnlyFromGroundModes) {
  StruggleComponent* s = Struggle(Settings());
  ASSERT_NE(s, nullptr);
  // Each refused start must leave the person's mode and its struggle handle as they were.
  for (int mode : {PM_BLOCK, PM_AIR}) {
    PersonSim* p = Person();
    p->SwitchMode(mode);
    EXPECT_EQ(p->DoStruggle(s), 0) << mode;
    EXPECT_EQ(p->mnMode, mode);
    EXPECT_EQ(p->mpStruggle.Get(), nullptr);
  }
  EXPECT_EQ(ProbeCount(kStartMsg), 0) << "the struggle is left untouched";

  PersonSim* p = Person();
  ASSERT_EQ(p->DoStruggle(s), 1);
  EXPECT_EQ(p->mnMode, PM_STRUGGLE);
  EXPECT_EQ(ProbeCount(kStartMsg), 1);
  EXPECT_EQ(p->mnStrugglePhase, 1);
  EXPECT_EQ(p->IsStruggling(), 1);
  EXPECT_EQ(p->ShouldDisplayStruggleButton(), 1);
  EXPECT_FLOAT_EQ(p->mfAngle, PERSON_PI / 2) << "atan2 of the facing (0, 0, 1)";
  EXPECT_EQ(p->mfStruggleGainRate, 2.0f);
  EXPECT_EQ(p->mfStruggleLossRate, 1.0f);
  // The animations are stored in the order intro, loop, won, lost, so index 3 is the last.
  EXPECT_EQ(p->maStruggleAnims[3], H("struggle_lost"));
}

TEST_F(StruggleTest, IntroWalksToTheStartThenTheLoopFollowsTheMeter) {
  StruggleComponent* s = Struggle(Settings());
  PersonSim* p = Person();
  ASSERT_EQ(p->DoStruggle(s), 1);
  Frame(p);
  EXPECT_EQ(LastRequest(p->mpCharacter), (int)H("struggle_in"));
  EXPECT_EQ(s->GetStatus(), StruggleComponent::STATUS_STARTING);
  EXPECT_EQ(p->mnStrugglePhase, 2);
  EXPECT_EQ(p->mbStruggleMeterOn, 0);
  // A whole second of correct presses is offered while the meter is off, enough to show up if it
  // counted.
  p->SetStruggleProgress(1, 1.0f);
  EXPECT_EQ(p->mfStruggleProgress, 0.0f) << "no presses count before the loop";
  Frame(p);
  EXPECT_EQ(LastRequest(p->mpCharacter), (int)H("struggle_loop"));
  EXPECT_EQ(s->GetStatus(), StruggleComponent::STATUS_STRUGGLING);
  EXPECT_EQ(p->mbStruggleMeterOn, 1);
  EXPECT_NEAR(p->mpLocoMotion->GetVelocity()->x, 10.0f, 1e-4f) << "driven toward the start position";

  SkelAnim loop = AnimOf(4.0f);
  p->mnStruggleNextPhase = 3;
  PersonSim::StruggleAnimCB(p->mpCharacter, p, &loop);
  Press(p, 1, 60);
  EXPECT_NEAR(p->mfStruggleProgress, 0.5f, 1e-4f) << "gain 2 over 1 s of a 4 s loop";
  Press(p, 0, 60);
  EXPECT_NEAR(p->mfStruggleProgress, 0.25f, 1e-4f) << "loss 1 over 1 s";
  Press(p, 2, 60);
  EXPECT_NEAR(p->mfStruggleProgress, 0.25f, 1e-4f) << "no press: no change once started";
  // From 0.25 the meter needs 0.75 more, which takes 1.5 s at 0.5 a second, so two seconds of
  // presses are more than enough to win.
  Press(p, 1, 120);
  EXPECT_EQ(p->mnStruggleStatus, 2) << "won";
  EXPECT_EQ(p->mbStruggleMeterOn, 0);
  EXPECT_EQ(p->ShouldDisplayStruggleButton(), 0);
  // Presses only set the person's status. The struggle object learns of the win, and sends its
  // message, when the mode next runs.
  Frame(p);
  EXPECT_EQ(s->GetStatus(), StruggleComponent::STATUS_WON);
  EXPECT_EQ(ProbeCount(kWonMsg), 1);
  EXPECT_EQ(LastRequest(p->mpCharacter), (int)H("struggle_won"));
  EXPECT_EQ(p->mnStrugglePhase, 4);
  EXPECT_EQ(p->IsStruggling(), 0);
  // The won animation has no data and so no length, which is why a single further frame ends the
  // mode.
  Frame(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(p->mpStruggle.Get(), nullptr);
  EXPECT_EQ(p->mnStrugglePhase, 0);
}

TEST_F(StruggleTest, BeforeTheFirstCorrectPressTheMeterDrainsAndCannotWin) {
  StruggleComponent* s = Struggle(Settings());
  PersonSim* p = Person();
  IntoLoop(p, s);
  // The meter is set full by hand, since without a correct press it could not get there.
  p->mfStruggleProgress = 1.0f;
  // 240 frames are 4 s, one loop length, so the drain is 0.1. At the normal loss rate of 1 the
  // meter would be empty by then.
  Press(p, 0, 240);  // wrong presses drain like no press before the first correct one
  EXPECT_NEAR(p->mfStruggleProgress, 0.9f, 1e-4f) << "0.1 per loop length";
  EXPECT_EQ(p->mnStruggleStatus, 0) << "not won without a correct press";
  Press(p, 1, 1);
  EXPECT_EQ(p->mbStruggleStarted, 1);
}

TEST_F(StruggleTest, AStruggleThatCannotBeLostHoldsTheMeterAtZero) {
  StruggleSettings st = Settings();
  // No lost animation is what makes a struggle impossible to lose.
  st.animLost = 0;
  StruggleComponent* s = Struggle(st);
  PersonSim* p = Person();
  IntoLoop(p, s);
  Press(p, 1, 1);
  // The one correct press gave 2 / 4 / 60, about 0.008, and each wrong frame takes half of that,
  // so the meter is empty after about two frames and is then held there for the rest of the ten
  // seconds.
  Press(p, 0, 600);
  EXPECT_EQ(p->mfStruggleProgress, 0.0f);
  EXPECT_EQ(p->mnStruggleStatus, 0);
  EXPECT_EQ(p->mbStruggleMeterOn, 1);
}

TEST_F(StruggleTest, ALostStruggleHurtsWhenItsAnimationEnds) {
  StruggleSettings st = Settings();
  // damage is dealt once after a loss, while dot is a rate per second during the loop.
  st.damage = 10;
  st.dot = 2;
  StruggleComponent* s = Struggle(st);
  PersonSim* p = Person();
  IntoLoop(p, s);
  // One frame of 0.25 s at 2 a second costs 0.5.
  Frame(p);
  EXPECT_FLOAT_EQ(p->mfHealth, 19.5f) << "2 a second while looping";
  // The meter is still at 0, so a single wrong press is enough; no correct press has to come
  // first.
  Press(p, 0, 1);
  EXPECT_EQ(p->mnStruggleStatus, 3) << "an empty meter loses";
  Frame(p);
  EXPECT_EQ(s->GetStatus(), StruggleComponent::STATUS_LOST);
  EXPECT_EQ(ProbeCount(kLostMsg), 1);
  EXPECT_EQ(LastRequest(p->mpCharacter), (int)H("struggle_lost"));
  ASSERT_EQ(p->mnStrugglePhase, 5);
  // At 0.25 s a frame, 0.4 s is not over after the first frame but is after the second, at 0.5 s.
  // The health staying at 19.5 in between also shows that dot has stopped.
  SkelAnim lost = AnimOf(0.4f);
  PersonSim::StruggleAnimCB(p->mpCharacter, p, &lost);
  Frame(p);
  EXPECT_FLOAT_EQ(p->mfHealth, 19.5f) << "not before the animation ends";
  Frame(p);
  // 19.5 less the damage of 10; the same frame returns the person to idle.
  EXPECT_FLOAT_EQ(p->mfHealth, 9.5f);
  EXPECT_EQ((u32)p->mnLastDamageType, ATTACK_DAMAGEZONE);
  EXPECT_EQ(p->mnMode, PM_IDLE);
}

TEST_F(StruggleTest, CancelsAndHitsEndItWithTheStruggleReset) {
  StruggleComponent* s = Struggle(Settings());
  PersonSim* p = Person();
  IntoLoop(p, s);
  // Cancelling only marks the status as 1; the next frame leaves the mode and resets the struggle
  // object.
  p->CancelStruggle();
  EXPECT_EQ(p->mnStruggleStatus, 1);
  Frame(p);
  EXPECT_EQ(s->GetStatus(), StruggleComponent::STATUS_NONE);
  EXPECT_EQ(ProbeCount(kResetMsg), 1);
  EXPECT_EQ(p->mnMode, PM_IDLE);

  // A hit marks it cancelled.
  IntoLoop(p, s);
  // The same person and struggle were started again above, so a reset struggle can be reused.
  p->HitByAttack(nullptr, 0.1f, nullptr, (int)ATTACK_MELEE, 0, 0);
  EXPECT_EQ(p->mnStruggleStatus, 1);
  EXPECT_EQ(p->mbStruggleMeterOn, 0);

  // A forced struggle cannot be cancelled.
  StruggleSettings st = Settings();
  st.forced = 1;
  // This deletes the struggle behind s, so the test goes on with f and a new person.
  StruggleComponent* f = Struggle(st);
  PersonSim* q = Person();
  IntoLoop(q, f);
  q->CancelStruggle();
  EXPECT_EQ(q->mnStruggleStatus, 0);
  // The forced struggle is still running, so the mode is left by hand before TearDown deletes its
  // component.
  q->SwitchMode(PM_IDLE);
}

}  // namespace
