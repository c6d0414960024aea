// Player-driven animation control: stepped and continuous scrubbing with
// wrap, the dead zone, interactions and their messages, the loop sound's
// owner, the script class and the persistence block.

#include <memory>

#include "gameplay/animationcontrolcomponent.h"
#include "player/player.h"
#include "script/vm.h"
#include "tests/gameplay/slidinganim_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

constexpr u32 kOn = 0x8541406C, kOff = 0xF7BE9018, kStop = 0xB53A14BF, kStarted = 0xE3149266;
constexpr u32 kEnded = 0x73221827, kSteps = 0xE0720E7A, kWrap = 0x4E98C63E, kHolder = 0x33592587;

CompSpec Control(s32 steps, bool wrap, u32 holder = 0) {
  return CompSpec{"ctl", (u32)AnimationControlComponent::TYPE, [=](W& w) {
                    w.Word(H("isActive"), 1);
                    w.Word(kOn, H("on"));
                    w.Word(kOff, H("off"));
                    w.Word(kStop, H("stop"));
                    w.Word(kStarted, H("in"));
                    w.Word(kEnded, H("out"));
                    w.Word(kSteps, (u32)steps);
                    w.Word(kWrap, wrap ? 1 : 0);
                    w.Word(kHolder, holder);
                  }};
}

class AnimControlTest : public SlidingAnimTest {
 protected:
  void SetUp() override {
    AnimationControlComponentFactoryForceLink();
    SlidingAnimTest::SetUp();
    player = NoPersonPlayer();
  }
  void TearDown() override {
    player.reset();
    SlidingAnimTest::TearDown();
  }
  // A crank (id 1) whose animator is found by the first update.
  AnimationControlComponent* MakeCrank(s32 steps, bool wrap) {
    Bake({{"crank", {Probe(), Animator("anim", 0), Control(steps, wrap)}}});
    crank = Make("crank", 1);
    auto* c = static_cast<AnimationControlComponent*>(crank->GetComponentByType(AnimationControlComponent::TYPE));
    c->StartInteraction(player.get());
    c->UpdateDirInput(0, 0);
    EXPECT_EQ(c->GetAnimator(), Named(crank, "anim"));
    return c;
  }
  // Frames of dt with the stick at x.
  static void Drive(AnimationControlComponent* c, float x, int frames, float dt = 0.05f) {
    for (int i = 0; i < frames; i++) {
      c->UpdateDirInput(x, 0);
      Step(dt);
    }
  }
  float Time() { return Named(crank, "anim")->GetTime(); }
  bool Playing() { return Named(crank, "anim")->IsPlaying(); }
  std::unique_ptr<Player> player;
  ComponentContainer* crank = nullptr;
};

TEST_F(AnimControlTest, StepsWrapAtEitherEndAndRunOnToTheNextStep) {
  AnimationControlComponent* c = MakeCrank(4, true);
  EXPECT_FLOAT_EQ(c->GetStepSize(), 0.25f);
  AnimatorComponent* a = Named(crank, "anim");

  // Forward at the end jumps to the start and, released, stops at 0.25.
  a->SetTime(1.0f);
  Drive(c, 1.0f, 1);
  EXPECT_EQ(c->GetDirection(), 1);
  Drive(c, 0.0f, 20);
  EXPECT_NEAR(Time(), 0.25f, 0.051f);
  EXPECT_GE(Time(), 0.25f);
  EXPECT_FALSE(Playing());

  // Backward at the start jumps to the end and, released, stops at 0.75.
  a->SetTime(0.0f);
  Drive(c, -1.0f, 1);
  EXPECT_EQ(c->GetDirection(), -1);
  Drive(c, 0.0f, 20);
  EXPECT_NEAR(Time(), 0.75f, 0.051f);
  EXPECT_LE(Time(), 0.75f);
  EXPECT_FALSE(Playing());

  // Released at 0.3 going forward: runs on to 0.5.
  a->SetTime(0.3f);
  Drive(c, 0.8f, 1);
  Drive(c, 0.0f, 2);
  EXPECT_TRUE(Playing());
  Drive(c, 0.0f, 10);
  EXPECT_GE(Time(), 0.5f);
  EXPECT_NEAR(Time(), 0.5f, 0.051f);
  EXPECT_FALSE(Playing());
}

TEST_F(AnimControlTest, TurningForwardTwiceStopsAtHalfWay) {
  AnimationControlComponent* c = MakeCrank(4, true);
  for (int turn = 0; turn < 2; turn++) {
    Drive(c, 1.0f, 2);
    Drive(c, 0.0f, 10);
  }
  EXPECT_NEAR(Time(), 0.5f, 0.051f);
  EXPECT_FALSE(Playing());
}

TEST_F(AnimControlTest, ContinuousControlStopsOnReleaseAndTheDeadZoneCountsAsReleased) {
  // A negative step count is continuous control too.
  for (s32 steps : {0, -4}) {
    SCOPED_TRACE(steps);
    Reset();
    AnimationControlComponent* c = MakeCrank(steps, false);
    EXPECT_EQ(c->GetStepSize(), 0.0f);
    Drive(c, 0.5f, 4);
    EXPECT_TRUE(Playing());
    const float t = Time();
    EXPECT_GT(t, 0.0f);
    Drive(c, 0.1f, 3);  // exactly the dead zone: released
    EXPECT_FALSE(Playing());
    EXPECT_NEAR(Time(), t, 1e-5);
    c->UpdateDirInput(0.0f, 1.0f);  // pushed only along y: nothing
    Step();
    EXPECT_FALSE(Playing());
  }
}

TEST_F(AnimControlTest, InteractionsEndByMessageOrByTheirPlayer) {
  AnimationControlComponent* c = MakeCrank(0, false);
  EXPECT_TRUE(c->IsInteracting());
  EXPECT_EQ(c->GetPlayer(), player.get());
  gLog.clear();

  // Another player's stop leaves the interaction.
  auto other = NoPersonPlayer();
  c->StopInteraction(other.get());
  EXPECT_TRUE(c->IsInteracting());
  EXPECT_TRUE(gLog.empty());
  c->StopInteraction(player.get());
  EXPECT_FALSE(c->IsInteracting());
  EXPECT_EQ(c->GetPlayer(), nullptr);
  EXPECT_EQ(gLog, (std::vector<std::string>{"1:out"}));

  // The stop message ends it and stays enabled; the off message ends it and disables.
  gLog.clear();
  c->StartInteraction(player.get());
  Drive(c, 1.0f, 2);
  crank->SendMsg((int)H("stop"), 0);
  EXPECT_FALSE(c->IsInteracting());
  EXPECT_TRUE(c->IsEnabled());
  EXPECT_FALSE(Playing());
  c->StartInteraction(player.get());
  crank->SendMsg((int)H("off"), 0);
  EXPECT_FALSE(c->IsInteracting());
  EXPECT_FALSE(c->IsEnabled());
  EXPECT_EQ(gLog, (std::vector<std::string>{"1:in", "1:stop", "1:out", "1:in", "1:off", "1:out"}));
  gLog.clear();
  crank->SendMsg((int)H("off"), 0);
  EXPECT_EQ(gLog, (std::vector<std::string>{"1:off"})) << "off without an interaction sends no end";
  crank->SendMsg((int)H("on"), 0);
  EXPECT_TRUE(c->IsEnabled());
}

TEST_F(AnimControlTest, ScriptGivesTheInteractingPlayersTable) {
  AnimationControlComponent* c = MakeCrank(0, false);
  Load(
      "function who(c) return c.ctl:getinteractingplayer() end\n"
      "function misuse(c) local f = c.ctl.getinteractingplayer\n return f(c) end\n");
  const unsigned errors = VM::GetErrorCount();
  VM::VarType r = Call("who", {Table(crank)});
  EXPECT_EQ(VM::GetTable(&r), player->GetZephyrTable());
  c->StopInteraction(nullptr);
  r = Call("who", {Table(crank)});
  EXPECT_EQ(r.type, VM::T_NIL);
  c->StartInteraction(player.get());
  r = Call("misuse", {Table(crank)});
  EXPECT_EQ(r.type, VM::T_NIL);
  player.reset();  // gone without ending its interaction
  r = Call("who", {Table(crank)});
  EXPECT_EQ(r.type, VM::T_NIL);
  EXPECT_EQ(VM::GetErrorCount(), errors);
}

TEST_F(AnimControlTest, AnimatorMayLiveInAnotherContainer) {
  Bake({{"wheel", {Animator("anim", 0)}}, {"valve", {Control(4, false, 77)}}});
  ComponentContainer* wheel = Make("wheel", 77);
  ComponentContainer* valve = Make("valve", 78);
  auto* c = static_cast<AnimationControlComponent*>(valve->GetComponentByType(AnimationControlComponent::TYPE));
  c->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(c->GetAnimator(), Named(wheel, "anim"));

  // The holder goes: the control holds nothing, a message touches nothing,
  // and the next input finds a holder made again with the same id.
  wheel->SetFlags(CCF_DELETEWHENUNLOCKED);
  ASSERT_EQ(wheel->Release(), 1);
  EXPECT_EQ(c->GetAnimator(), nullptr);
  valve->SendMsg((int)H("on"), 0);
  c->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(c->GetAnimator(), nullptr) << "no holder with id 77 yet";
  ComponentContainer* again = Make("wheel", 77);
  c->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(c->GetAnimator(), Named(again, "anim"));
}

TEST_F(AnimControlTest, PersistenceKeepsEnabledStepsAndDirection) {
  AnimationControlComponent* c = MakeCrank(4, true);
  Drive(c, -1.0f, 1);
  u8 image[16];
  memset(image, 0xAA, sizeof image);
  ASSERT_EQ(c->PersistenceSize(), 12u);
  EXPECT_EQ(c->PersistenceSave(image), image + 12);
  EXPECT_EQ(ReadBE32(image), 1u);
  EXPECT_EQ(ReadBE32(image + 4), 4u);
  EXPECT_EQ(ReadBE32(image + 8), 0xFFFFFFFFu);
  EXPECT_EQ(image[12], 0xAA);

  crank->SendMsg((int)H("off"), 0);
  c->UpdateDirInput(1.0f, 0);
  EXPECT_EQ(c->GetDirection(), 1);
  EXPECT_EQ(c->PersistenceLoad(image), image + 12);
  EXPECT_TRUE(c->IsEnabled());
  EXPECT_EQ(c->GetDirection(), -1);
  EXPECT_FLOAT_EQ(c->GetStepSize(), 0.25f);
  // A saved count of 0 or less loads as continuous control.
  WriteBE32(image + 4, (u32)-4);
  c->PersistenceLoad(image);
  EXPECT_EQ(c->GetStepSize(), 0.0f);
  c->PersistenceReset();
  EXPECT_FLOAT_EQ(c->GetStepSize(), 0.25f);
}

}  // namespace
}  // namespace comptest
