// The states driven by level objects: the free-form push box found ahead by
// the scan, started with C, stopped with C or by the box turning off; the
// web-shot pull and its response-curve switch; the animation-control drive
// with its Z hand-over; the struggle found by the scan (prompted or forced,
// only the first one), its shake sequence, its cancel and its button graphic.

#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "core/input.h"
#include "gameplay/animationcontrolcomponent.h"
#include "gameplay/grappletargetcomponent.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "gameplay/strugglecomponent.h"
#include "tests/player/player_fixture.h"

namespace playertest {
namespace {

// Value-initialised, so each setting not named here is zero. The default range of 3 covers the
// farthest hero-to-object distance used with it below, 2.0 for the struggle named "shown".
TriggerSettings Volume(float range = 3.0f) {
  TriggerSettings t{};
  t.onAtStart = 1;
  t.range = range;
  t.triggerBits = (u32)TriggerMgr::ParseCollisionFilterStr("player");
  return t;
}

// A hero at the origin facing +x, with the objects' factories linked.
class ObjectStateTest : public PlayerWithPersonTest {
 protected:
  // The factories are linked before the base fixture is set up, and so before a test makes an
  // archetype that uses them. A fatal failure in the base returns from that function alone, so it
  // is checked here before mP is used.
  void SetUp() override {
    PushBoxFreeFormComponentFactoryForceLink();
    AnimationControlComponentFactoryForceLink();
    StruggleComponentFactoryForceLink();
    GrappleTargetComponentFactoryForceLink();
    PlayerWithPersonTest::SetUp();
    if (HasFatalFailure()) return;
    mPerson = mP->GetPersonSim();
  }
  // A container of a trigger and one component of type at (x, 0, z).
  template <class C, class S>
  C* Place(const char* name, const S& settings, float x, float z = 0) {
    // The trigger and the component share one container. That is the link from one to the other:
    // from a trigger in the player's list, GetParent and GetComponentByType lead to the object
    // itself.
    AddArchetype(name, {P("t", TriggerComponent::TYPE, Volume()), P("c", (u32)C::TYPE, settings)});
    // Incremented before use, so the first object of a test gets id 101 and the next 102.
    ComponentContainer* c = Make(name, At(x, 0, z), ++mNextId);
    // Null when the container was not made. Callers check the result before they use it.
    return c ? static_cast<C*>(c->GetComponentByType(C::TYPE)) : nullptr;
  }
  bool In(const PlayerStateBase& s) const { return mP->GetCurrentState() == s.mnId; }
  // Reads the texts the player holds at this moment, so the answer describes the latest frame and
  // must be asked before the next Step.
  bool HasText(u32 id) const {
    for (int i = 0; i < mP->GetActivateTextCount(); i++)
      if ((u32)mP->GetActivateText(i) == id) return true;
    return false;
  }
  // Borrowed from mP, which gives it out in SetUp; the fixture does not own it.
  PersonSim* mPerson = nullptr;
  int mNextId = 100;
};

// ---- Push box ---------------------------------------------------------------------

// A box (without a body: it never moves) 1.5 m ahead of the hero.
class PushBoxStateTest : public ObjectStateTest {
 protected:
  void SetUp() override {
    ObjectStateTest::SetUp();
    if (HasFatalFailure()) return;
    mBox = Box("box", 1.5f);
    ASSERT_NE(mBox, nullptr);
    mP->SetAbilities(Player::ABILITY_PUSHBOX);
  }
  PushBoxFreeFormComponent* Box(const char* name, float x, float z = 0) {
    // The four hashes are the on, off, prompt and pushing names. Tests tell the two texts apart by
    // "push me" before the push and "pushing" during it.
    PushBoxFreeFormSettings s{1, H("on"), H("off"), H("push me"), H("pushing"), 0, 0, 0.5f, 0, 0.3f, 0, 0};
    return Place<PushBoxFreeFormComponent>(name, s, x, z);
  }
  // C pressed for one frame.
  void PressC() {
    // Cleared after the step because C has a second meaning once the push runs: a press left set
    // would ask the player to stop on the next frame.
    Pi().pressedC = 1;
    Step();
    Pi().pressedC = 0;
  }
  // The person's walk and grab done: pushing.
  void Grabbed() {
    // At most 200 steps of 0.1, 20 seconds of game time, until the person reaches push step 3. At
    // step 6 the animation callback is called by hand, standing in for the animation's end. The
    // loop gives up silently, so the caller must check that the push really began.
    for (int i = 0; i < 200 && mPerson->mnPushStep != 3; i++) {
      if (mPerson->mnPushStep == 6) PersonSim::PushBoxFreeFormAnimCB(nullptr, mPerson, nullptr);
      Step(0.1f);
    }
  }
  PushBoxFreeFormComponent* mBox = nullptr;
};

// The first frame has no button, which separates finding the box from taking it: the candidate,
// the prompt and the interactable flag are there while the state is still unchanged.
TEST_F(PushBoxStateTest, TheScanOffersABoxAheadAndCStartsThePush) {
  Step();
  EXPECT_EQ(mP->mpPushBoxCandidate.Get(), mBox);
  EXPECT_TRUE(HasText(H("push me")));
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_INTERACTABLE);
  EXPECT_FALSE(In(mP->mStatePushBoxFreeForm));

  PressC();
  EXPECT_TRUE(In(mP->mStatePushBoxFreeForm));
  EXPECT_EQ(mPerson->mnMode, PM_PUSHBOXFREEFORM);
  EXPECT_EQ(mP->mStatePushBoxFreeForm.mStep, PlayerStatePushBoxFreeForm::STEP_PUSHING);
  // Several frames, because a text added just once on entering the state would pass a single
  // check.
  for (int i = 0; i < 3; i++) {
    Step();
    EXPECT_EQ(mP->mpPushBoxCandidate.Get(), mBox) << "kept while pushing";
    EXPECT_TRUE(HasText(H("pushing"))) << "the pushing text on every frame";
    EXPECT_FALSE(HasText(H("push me")));
  }
}

TEST_F(PushBoxStateTest, ABoxBehindOrAsideIsNotOfferedAndWithoutTheAbilityCDropsIt) {
  // The second box stays on through the whole test. With the box ahead off it is the sole one
  // left, so an empty candidate proves the direction check; later, with both on, the one ahead
  // must be chosen.
  PushBoxFreeFormComponent* behind = Box("behind", -1.5f);
  ASSERT_NE(behind, nullptr);
  mBox->TurnOff();
  Step();
  EXPECT_EQ(mP->mpPushBoxCandidate.Get(), nullptr) << "the box ahead is off, the other behind";
  mBox->TurnOn();
  // The ability does not affect the search, just the offer and the start. The candidate is
  // therefore set while the prompt is missing, and the press that follows has a box to act on but
  // must not take it.
  mP->SetAbilities(0);
  Step();
  EXPECT_EQ(mP->mpPushBoxCandidate.Get(), mBox) << "found, but not offered";
  EXPECT_FALSE(HasText(H("push me")));
  PressC();
  EXPECT_FALSE(In(mP->mStatePushBoxFreeForm));
  EXPECT_NE(mPerson->mnMode, PM_PUSHBOXFREEFORM);
}

TEST_F(PushBoxStateTest, WhileBlockingHoldingCTakesTheBox) {
  Step();
  mPerson->SwitchMode(PM_BLOCK);
  ASSERT_TRUE(mPerson->IsBlocking());
  // heldC is set and pressedC stays 0, so the push can come from the held button alone. The frame
  // before the block lets the scan find the box first.
  Pi().heldC = 1;
  Step();
  Pi().heldC = 0;
  EXPECT_TRUE(In(mP->mStatePushBoxFreeForm));
  EXPECT_EQ(mPerson->mnMode, PM_PUSHBOXFREEFORM);
}

TEST_F(PushBoxStateTest, CWhilePushingAsksToStopAndTheEndCallbackReturnsToPerson) {
  PressC();
  ASSERT_TRUE(In(mP->mStatePushBoxFreeForm));
  // The push must be fully under way first, so that the next C is read as a request to stop and
  // the person starts letting go at step 4.
  Grabbed();
  ASSERT_EQ(mPerson->IsPushingFreeFormBox(), 1);
  PressC();
  EXPECT_EQ(mP->mStatePushBoxFreeForm.mStep, PlayerStatePushBoxFreeForm::STEP_STOPPING);
  EXPECT_EQ(mPerson->mnPushStep, 4) << "the person lets go through its own steps";
  EXPECT_TRUE(In(mP->mStatePushBoxFreeForm)) << "waits for the end callback";
  // Two machines finish in turn: the person walks through its own release steps, and its end
  // callback then moves the player's state. The limit is 50 steps of 0.1, 5 seconds, and step 6
  // again needs its animation callback by hand.
  for (int i = 0; i < 50 && mPerson->mnMode == PM_PUSHBOXFREEFORM; i++) {
    if (mPerson->mnPushStep == 6) PersonSim::PushBoxFreeFormAnimCB(nullptr, mPerson, nullptr);
    Step(0.1f);
  }
  EXPECT_NE(mPerson->mnMode, PM_PUSHBOXFREEFORM);
  EXPECT_TRUE(In(mP->mStatePerson));
}

TEST_F(PushBoxStateTest, ABoxTurnedOffOrALostAbilityStopsThePush) {
  // Pass 0 turns the box off, pass 1 takes the ability away. Both must lead to the same stopping
  // step.
  for (int how = 0; how < 2; how++) {
    SCOPED_TRACE(how);
    // Undoes what the previous pass did, so each pass begins with the box on and the ability
    // present and has one cause for the stop.
    mBox->TurnOn();
    mP->SetAbilities(Player::ABILITY_PUSHBOX);
    Step();
    PressC();
    ASSERT_TRUE(In(mP->mStatePushBoxFreeForm));
    if (how == 0)
      mBox->TurnOff();
    else
      mP->SetAbilities(0);
    Step();
    EXPECT_EQ(mP->mStatePushBoxFreeForm.mStep, PlayerStatePushBoxFreeForm::STEP_STOPPING);
    EXPECT_EQ(mPerson->mnPushStep, 4);
    // Called directly instead of running the person's release steps, which the test before this
    // one covers. The person is then put to idle by hand so that the next pass can start a new
    // push.
    PlayerStatePushBoxFreeForm::PushBoxFreeFormEndCB(mP);
    EXPECT_TRUE(In(mP->mStatePerson));
    mPerson->SwitchMode(PM_IDLE);
  }
}

// ---- Web shot ---------------------------------------------------------------------

TEST_F(ObjectStateTest, TheWebShotTurnsTheCurveOffPullsAndReturnsWhenThePersonLeavesThePull) {
  Step();  // binds the input record
  // Set to 1 first, so that both the change to 0 on entry and the return to 1 on exit can be seen.
  Pi().applyCurve = 1;
  // The person's mode goes first: the state lasts as long as the person is in the pull, and
  // returns to Person on a frame that finds it in another mode.
  mPerson->SwitchMode(PM_WEBSHOT);
  mP->SwitchToState(mP->mStateWebShot.mnId);
  EXPECT_EQ(Pi().applyCurve, 0);
  Step();
  EXPECT_TRUE(In(mP->mStateWebShot));
  mPerson->SwitchMode(PM_AIR);
  // Cleared so that the 1 read after the step must have been written by the state's exit.
  mPerson->mbWebStop = 0;
  Step();
  EXPECT_TRUE(In(mP->mStatePerson));
  EXPECT_EQ(Pi().applyCurve, 1);
  EXPECT_EQ(mPerson->mbWebStop, 1) << "the exit stops the web shot";

  mPerson->SwitchMode(PM_WEBSHOT);
  mP->SwitchToState(mP->mStateWebShot.mnId);
  // The other way out: a person who died during the pull leads to the Dead state, not to Person.
  // Calling UpdateState directly tests the state's own choice without the rest of a player frame.
  mPerson->SwitchMode(PM_DEAD);
  PlayerStateWebShot::UpdateState(&mP->mStateWebShot, &mInput, 0.1f);
  EXPECT_TRUE(In(mP->mStateDead));
}

TEST_F(ObjectStateTest, CInTheAirFiresAtATargetAheadAndTheStateTakesOverWhenTheWebArrives) {
  GrappleTargetSettings g{{0, 0, 0}, 1, 0, 0, 0, 0, 0};
  AddArchetype("target", {P("g", (u32)GrappleTargetComponent::TYPE, g)});
  // The target is 4 ahead of the hero and 1 up.
  ASSERT_NE(Make("target", At(4, 1, 0), ++mNextId), nullptr);
  mPerson->SwitchMode(PM_AIR);
  for (int i = 0; i < 20; i++) Step();  // long enough in the air to count as airborne
  ASSERT_EQ(mPerson->mnMode, PM_AIR);
  // The press stays set over two frames. The first has no ability and must fire nothing; the
  // second differs just by the ability, so the shot can be put down to it.
  Pi().pressedC = 1;
  Step();
  EXPECT_EQ(mPerson->mbWebFlying, 0) << "without the ability";
  mP->SetAbilities(Player::ABILITY_WEBSHOT);
  Step();
  Pi().pressedC = 0;
  EXPECT_EQ(mPerson->mbWebFlying, 1);
  EXPECT_TRUE(In(mP->mStatePerson)) << "the web is still flying";
  // Firing leaves the player in Person until the web arrives, so the state is awaited for up to 60
  // frames instead of being expected at once.
  for (int i = 0; i < 60 && !In(mP->mStateWebShot); i++) Step();
  EXPECT_TRUE(In(mP->mStateWebShot));
  EXPECT_EQ(mPerson->mnMode, PM_WEBSHOT);
  EXPECT_EQ(Pi().applyCurve, 0);
}

// ---- Animation control ------------------------------------------------------------

class AnimControlStateTest : public ObjectStateTest {
 protected:
  // holdToControl decides what a second Z does while driving: with 1 it moves the state to
  // STEP_LEAVE, with 0 the state stays in STEP_DRIVE.
  AnimationControlComponent* Crank(u32 holdToControl, const char* name = "crank") {
    AnimationControlSettings s{1, 0, 0, 0, H("in"), H("out"), 0, holdToControl, 0, 0, 0};
    return Place<AnimationControlComponent>(name, s, 1.0f);
  }
  // Z is set in the raw Input record, while the C tests write the player's own input through Pi().
  // The assignment replaces the whole pressed mask, so no other button can be pressed in the same
  // frame.
  void StepZ(bool pressed) {
    mInput.pressed = pressed ? INPUT_BUTTON_Z : 0;
    Step();
    mInput.pressed = 0;
  }
};

TEST_F(AnimControlStateTest, ZStartsTheControlWhichDrivesOnlyAfterAFrameWithoutZ) {
  AnimationControlComponent* c = Crank(1);
  ASSERT_NE(c, nullptr);
  Step();
  EXPECT_EQ(mP->mpAnimationControl.Get(), c);
  EXPECT_FALSE(In(mP->mStateAnimationControl)) << "Z not pressed";
  StepZ(true);
  ASSERT_TRUE(In(mP->mStateAnimationControl));
  EXPECT_TRUE(c->IsInteracting());
  EXPECT_EQ(c->GetPlayer(), mP);
  EXPECT_EQ(mP->mStateAnimationControl.mStep, PlayerStateAnimationControl::STEP_WAIT_Z_UP);
  // A frame with Z still reported must not leave the wait. Otherwise the press that started the
  // control could also count as the second Z that ends it.
  StepZ(true);
  EXPECT_EQ(mP->mStateAnimationControl.mStep, PlayerStateAnimationControl::STEP_WAIT_Z_UP) << "Z still pressed";
  StepZ(false);
  EXPECT_EQ(mP->mStateAnimationControl.mStep, PlayerStateAnimationControl::STEP_DRIVE);
  StepZ(false);
  EXPECT_EQ(mP->mStateAnimationControl.mStep, PlayerStateAnimationControl::STEP_DRIVE);
  EXPECT_EQ(mP->mpAnimationControl.Get(), c) << "kept by the scan's reset while the state runs";

  StepZ(true);
  EXPECT_EQ(mP->mStateAnimationControl.mStep, PlayerStateAnimationControl::STEP_LEAVE) << "a second Z ends it";
  // Leaving takes one more frame: STEP_LEAVE is set on the frame of the press, and the next one
  // returns to Person and frees the component from its player.
  StepZ(false);
  EXPECT_TRUE(In(mP->mStatePerson));
  EXPECT_FALSE(c->IsInteracting());
  EXPECT_EQ(c->GetPlayer(), nullptr);
}

TEST_F(AnimControlStateTest, WithoutEndingOnZASecondZKeepsDrivingAndAStopFromOutsideEndsIt) {
  AnimationControlComponent* c = Crank(0);
  ASSERT_NE(c, nullptr);
  Step();
  StepZ(true);
  StepZ(false);
  StepZ(true);
  EXPECT_EQ(mP->mStateAnimationControl.mStep, PlayerStateAnimationControl::STEP_DRIVE);
  // Stopped on the component itself, with no word to the player. The state has to notice it, and
  // gets two frames to do so.
  c->StopInteraction(nullptr);
  StepZ(false);
  StepZ(false);
  EXPECT_TRUE(In(mP->mStatePerson));
}

TEST_F(AnimControlStateTest, ABeamEndsTheInteractionAndTeleportsAtOnce) {
  AnimationControlComponent* c = Crank(1);
  ASSERT_NE(c, nullptr);
  Step();
  StepZ(true);
  ASSERT_TRUE(In(mP->mStateAnimationControl));
  const V_t to = {5, 0, 5};
  // The checks follow without a Step between, so the interaction, the pointer, the state and the
  // position must all be settled inside Beam.
  mP->Beam(&to, 1.0f);
  EXPECT_FALSE(c->IsInteracting());
  EXPECT_EQ(mP->mpAnimationControl.Get(), nullptr);
  EXPECT_TRUE(In(mP->mStatePerson));
  EXPECT_NEAR(mPerson->GetPos()->x, 5.0f, 1e-4f) << "no wait for idle";
}

TEST_F(AnimControlStateTest, NotTakenInTheAirWhenDisabledOrInUse) {
  AnimationControlComponent* c = Crank(1);
  ASSERT_NE(c, nullptr);
  // The scan has to find the crank first; the calls below then go straight to TryAnimationControl
  // with their own Input.
  Step();
  mPerson->SwitchMode(PM_AIR);
  Input in{};
  in.pressed = INPUT_BUTTON_Z;
  EXPECT_EQ(mP->mStateAnimationControl.TryAnimationControl(&in), 0) << "in the air";
  // Each obstacle is removed before the next is set up, so each 0 has a single cause. The last
  // call returns 1 with the same input, which shows nothing else was blocking; it comes last
  // because it takes the control.
  mPerson->SwitchMode(PM_IDLE);
  c->DisableControl();
  EXPECT_EQ(mP->mStateAnimationControl.TryAnimationControl(&in), 0) << "disabled";
  c->EnableControl();
  c->StartInteraction(nullptr);
  EXPECT_EQ(mP->mStateAnimationControl.TryAnimationControl(&in), 0) << "in use";
  c->StopInteraction(nullptr);
  EXPECT_EQ(mP->mStateAnimationControl.TryAnimationControl(&in), 1);
}

// The pad outranks the stick: left held with the stick at 0.5 gives -1. Up is no sideways button,
// so there the stick's -0.7 passes through. Values are compared exactly because no arithmetic is
// expected on them.
TEST(AnimControlDrive, TheDpadGivesMinusOrPlusOneElseTheStickX) {
  struct Case {
    u32 held;
    float stickX, x;
  };
  // clang-format off
  const Case cases[] = {
      {INPUT_BUTTON_LEFT,  0.5f, -1.0f},
      {INPUT_BUTTON_RIGHT, -0.5f, 1.0f},
      {0,                  0.3f,  0.3f},
      {INPUT_BUTTON_UP,    -0.7f, -0.7f},
  };
  // clang-format on
  for (const Case& c : cases) {
    Input in{};
    in.held = c.held;
    PlayerInput pi;
    pi.stickX = c.stickX;
    EXPECT_EQ(PlayerStateAnimationControl::DriveX(&in, &pi), c.x) << c.held;
  }
  // Both pointers may be null; the drive is then 0.
  EXPECT_EQ(PlayerStateAnimationControl::DriveX(nullptr, nullptr), 0.0f);
}

// ---- Struggle ---------------------------------------------------------------------

TEST(StruggleSequence, NoShakeStaysMinusOneAShakeHoldsOneForThreeTenthsThenZero) {
  PlayerStateStruggle::StruggleSequence s;
  s.Reset();
  PlayerInput pi;
  pi.remoteShakeOver = 0;
  // 30 updates of 0.05 make 1.5 seconds, far beyond the hold time, so -1 here means no shake was
  // seen and not that one ran out.
  for (int i = 0; i < 30; i++) s.Update(&pi, 0.05f);
  EXPECT_EQ(s.result, -1) << "never started";
  pi.remoteShakeOver = 1;
  s.Update(&pi, 0.05f);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.started, 1);
  pi.remoteShakeOver = 0;
  for (int i = 0; i < 5; i++) {
    s.Update(&pi, 0.05f);
    EXPECT_EQ(s.result, 1) << "0.05 x " << i + 1;
  }
  // The five updates above add up to 0.25, still under 0.3. A step of 0.1 goes to 0.35 and so
  // passes the limit clearly, without landing on 0.3, where float rounding would decide.
  s.Update(&pi, 0.1f);
  EXPECT_EQ(s.result, 0) << "0.35 s since the shake";
  pi.remoteShakeOver = 1;
  s.Update(&pi, 0.05f);
  EXPECT_EQ(s.result, 1) << "a new shake";
  s.Reset();
  EXPECT_EQ(s.result, -1);
  EXPECT_EQ(s.started, 0);
}

class StruggleStateTest : public ObjectStateTest {
 protected:
  void SetUp() override {
    ObjectStateTest::SetUp();
    if (HasFatalFailure()) return;
    // Two conditions for the tests: one refuses, the other accepts and sets the global gotTable
    // when it was given an argument, which lets the C++ side read back what the script received.
    static const char kScript[] =
        "function never()\n  return false\nend\n"
        "function withtable(t)\n  if t ~= nil then gotTable = 1 end\n  return true\nend\n";
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "struggles.ds"), 1) << VM::GetLastError();
  }
  // The prompt is the hash of the struggle's own name, so a test can tell which one is offered.
  // The text during the struggle is the same for all.
  StruggleComponent* Struggle(const char* name, float x, u32 forced = 0, u32 condition = 0, u32 table = 0) {
    StruggleSettings s{};
    s.isActive = 1;
    s.forced = forced;
    s.growth = 1;
    s.fallRate = 1;
    s.activateText = H(name);
    s.strugglingText = H("struggling");
    s.condition = condition;
    s.conditionGetsTable = table;
    return Place<StruggleComponent>(name, s, x);
  }
  bool Struggling() { return mPerson->IsStruggling() != 0; }
  // A frame; the loop animation started as the model would start it.
  void StepStruggle() {
    Step();
    if (mPerson->mnStrugglePhase == 2 && mPerson->mnStruggleNextPhase == 3)
      PersonSim::StruggleAnimCB(nullptr, mPerson, nullptr);
  }
};

TEST_F(StruggleStateTest, OnlyTheFirstStruggleIsOfferedAndCStartsIt) {
  StruggleComponent* first = Struggle("first", 1.0f);
  StruggleComponent* second = Struggle("second", 0.5f);
  ASSERT_TRUE(first && second);
  Step();
  EXPECT_TRUE(HasText(H("first")) && HasText(H("second"))) << "both offered";
  EXPECT_FALSE(Struggling());
  // The one the scan meets first in the listener's list.
  StruggleComponent* taken = nullptr;
  // The expected struggle is read from the trigger list itself, so the test relies on neither the
  // order of creation nor the distance. A container without a struggle gives null and the walk
  // goes on.
  for (int i = 0; i < mP->mnInteractTriggers && !taken; i++) {
    ComponentContainer* c = mP->mapInteractTriggers[i]->GetParent();
    taken = static_cast<StruggleComponent*>(c->GetComponentByType(StruggleComponent::TYPE));
  }
  ASSERT_NE(taken, nullptr);
  StruggleComponent* other = taken == first ? second : first;
  Pi().pressedC = 1;
  Step();
  Pi().pressedC = 0;
  EXPECT_TRUE(Struggling());
  EXPECT_EQ(mP->mpStruggleTarget.Get(), taken);
  EXPECT_EQ(mPerson->mpStruggle.Get(), taken);
  // The press makes the person struggle in the same frame; the player's state is checked one frame
  // later.
  Step();
  EXPECT_TRUE(In(mP->mStateStruggle));
  EXPECT_TRUE(HasText(H("struggling")));
  EXPECT_FALSE(HasText(other->GetSettings().activateText)) << "the second waits while the first runs";
}

TEST_F(StruggleStateTest, AForcedStruggleStartsOnContactWithoutAPrompt) {
  StruggleComponent* forced = Struggle("forced", 1.0f, 1);
  ASSERT_NE(forced, nullptr);
  Step();
  EXPECT_TRUE(Struggling());
  EXPECT_FALSE(HasText(H("forced")));
  Step();
  EXPECT_TRUE(In(mP->mStateStruggle));
  EXPECT_FALSE(HasText(H("struggling"))) << "no texts for a forced struggle";
  // The press is followed by five more frames, so a cancel that took effect late would also be
  // caught.
  Pi().pressedC = 1;
  Step();
  Pi().pressedC = 0;
  for (int i = 0; i < 5; i++) Step();
  EXPECT_TRUE(Struggling()) << "C does not cancel a forced struggle";
}

TEST_F(StruggleStateTest, AFalseConditionHidesTheStruggleAndATableConditionGetsTheContainer) {
  // Forced on purpose: without the condition it would start on contact, so a person who is not
  // struggling shows that the script's false was obeyed.
  StruggleComponent* hidden = Struggle("hidden", 1.0f, 1, H("never"));
  ASSERT_NE(hidden, nullptr);
  Step();
  EXPECT_FALSE(Struggling());
  EXPECT_FALSE(mP->GetFlags() & Player::FLAG_INTERACTABLE);
  // Not forced this time, so the accepted condition shows as a prompt. The last argument asks for
  // the table to be passed to the script.
  StruggleComponent* shown = Struggle("shown", 2.0f, 0, H("withtable"), 1);
  ASSERT_NE(shown, nullptr);
  Step();
  EXPECT_TRUE(HasText(H("shown")));
  VM::VarType* v = VM::GetVar(H("gotTable"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(VM::GetNumber(v), 1.0f);
}

TEST_F(StruggleStateTest, CCancelsAndTheStateReturnsToPersonWhenThePersonStops) {
  ASSERT_NE(Struggle("s", 1.0f), nullptr);
  StepStruggle();
  Pi().pressedC = 1;
  StepStruggle();
  Pi().pressedC = 0;
  // Gives the person time to get from the start into the loop, where the button is shown;
  // StepStruggle supplies the animation callback on the way.
  for (int i = 0; i < 5; i++) StepStruggle();
  ASSERT_TRUE(In(mP->mStateStruggle));
  EXPECT_TRUE(mP->mStateStruggle.ShowsButton());
  EXPECT_EQ(mP->mStateStruggle.mSequence.result, -1) << "no shake yet";
  // One frame of shaking moves the sequence from -1 to 1, which shows that the running state feeds
  // it the player's input.
  Pi().remoteShakeOver = 1;
  StepStruggle();
  Pi().remoteShakeOver = 0;
  EXPECT_EQ(mP->mStateStruggle.mSequence.result, 1);
  Pi().pressedC = 1;
  StepStruggle();
  Pi().pressedC = 0;
  EXPECT_FALSE(mP->mStateStruggle.ShowsButton()) << "cancelled";
  // The cancel may need a few frames in the person. If five are not enough, the check below prints
  // the phase and status it stuck at.
  for (int i = 0; i < 5 && Struggling(); i++) StepStruggle();
  EXPECT_FALSE(Struggling()) << (int)mPerson->mnStrugglePhase << " " << (int)mPerson->mnStruggleStatus;
  // The player returns to Person on a frame after the person has stopped, and drops its target
  // with it.
  StepStruggle();
  EXPECT_TRUE(In(mP->mStatePerson));
  EXPECT_EQ(mP->mpStruggleTarget.Get(), nullptr);
}

// ---- The state's object deleted ---------------------------------------------------

// The push box, the crank and the struggle each deleted while the player's
// state works with it: the next frame the player is back in the Person
// state, the person out of its mode, and 30 more frames run clean.
class GoneObjectStateTest : public ObjectStateTest {
 protected:
  void DeleteAndExpectPerson(Component* object, const PlayerStateBase& state) {
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(In(state)) << "mode " << mPerson->mnMode;
    // Kept from before the deletion, since the last check compares the person's mode with it.
    const int mode = mPerson->mnMode;
    ComponentContainer* c = object->GetParent();
    // The flag has to be set before the release, which then deletes the container and returns 1.
    // From here on object and c point at freed memory and are not touched again.
    c->SetFlags(CCF_DELETEWHENUNLOCKED);
    ASSERT_EQ(c->Release(), 1) << "deleted";
    Step();
    EXPECT_TRUE(In(mP->mStatePerson)) << "back in the Person state the next frame";
    for (int i = 0; i < 30; i++) Step();
    EXPECT_TRUE(In(mP->mStatePerson));
    EXPECT_NE(mPerson->mnMode, mode);
  }
};

TEST_F(GoneObjectStateTest, PushBox) {
  // The same numbers as the fixture's box, with zero for the scripts and texts, which this test
  // does not look at.
  PushBoxFreeFormSettings s{1, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0.3f, 0, 0};
  auto* box = Place<PushBoxFreeFormComponent>("gonebox", s, 1.5f);
  mP->SetAbilities(Player::ABILITY_PUSHBOX);
  Step();
  Pi().pressedC = 1;
  Step();
  Pi().pressedC = 0;
  DeleteAndExpectPerson(box, mP->mStatePushBoxFreeForm);
}

TEST_F(GoneObjectStateTest, AnimationControl) {
  AnimationControlSettings s{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto* crank = Place<AnimationControlComponent>("gonecrank", s, 1.0f);
  Step();
  mInput.pressed = INPUT_BUTTON_Z;
  Step();
  mInput.pressed = 0;
  // A frame without Z takes the state past its wait for the button, so the crank is deleted while
  // the player is driving it.
  Step();
  DeleteAndExpectPerson(crank, mP->mStateAnimationControl);
}

TEST_F(GoneObjectStateTest, Struggle) {
  StruggleSettings s{};
  s.isActive = 1;
  s.forced = 1;
  s.growth = 1;
  s.fallRate = 1;
  auto* fight = Place<StruggleComponent>("gonestruggle", s, 0.5f);
  // Forced, so no press is needed: the first frame starts the person's struggle, the second brings
  // the player into the state, and the third runs in it before the object goes.
  for (int i = 0; i < 3; i++) Step();
  DeleteAndExpectPerson(fight, mP->mStateStruggle);
}

}  // namespace
}  // namespace playertest
