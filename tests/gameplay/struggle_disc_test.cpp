// The sample disc's crank and struggle beast, as the build baked them,
// through the real archetype loader and the mission script: the crank turned
// forward twice stops half way; the script changes the beast's won
// animation, and a won status plays the parts' won animation.

#include <memory>

#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "gameplay/animationcontrolcomponent.h"
#include "gameplay/strugglecomponent.h"
#include "player/player.h"
#include "script/dscriptmgr.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tests/gameplay/slidinganim_fixture.h"

namespace gptest {
namespace {

class StruggleDiscTest : public GameplayTest {
 protected:
  void SetUp() override {
    { SCOPED_TRACE("warm-up"); }  // the framework's trace stack outlives the checked heap
    // The script manager and the mission script live outside the checked heap.
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    std::vector<u8> script = Test_ReadFile(BakedDisc() + "/levels/m01/m01.ds");
    ASSERT_EQ(
        DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()), (int)script.size(), "levels/m01/m01.ds"),
        1);
    GameplayTest::SetUp();
    if (HasFatalFailure()) return;
    LoadDiscArchetypes();
    comptest::SlidingAnim_Install();
  }
  void TearDown() override {
    // The script tables made while the checked heap was current go with the
    // script manager, after the containers and before the heap's check.
    ComponentContainerMgr::Destroy();
    StruggleComponent::DestroyZephyrClass();
    AnimationControlComponent::DestroyZephyrClass();
    DScriptMgr::Destroy();
    comptest::SlidingAnim_Remove();
    GameplayTest::TearDown();
  }
};

TEST_F(StruggleDiscTest, TheCrankTurnedForwardTwiceStopsHalfWay) {
  ComponentContainer* crank = Make("crank", At(34, 0, 12), 1);
  ASSERT_NE(crank, nullptr);
  auto* control = Get<AnimationControlComponent>(crank);
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->IsEnabled());
  EXPECT_FLOAT_EQ(control->GetStepSize(), 0.25f);
  const u32 interact = (u32)TriggerMgr::ParseCollisionFilterStr("interact");
  EXPECT_NE(Get<TriggerComponent>(crank)->GetActiveFilter() & interact, 0u) << "the player finds it";
  auto player = comptest::NoPersonPlayer();
  control->StartInteraction(player.get());
  control->UpdateDirInput(0, 0);  // finds the animator
  ASSERT_NE(control->GetAnimator(), nullptr);
  for (int turn = 0; turn < 2; turn++) {
    for (int i = 0; i < 3; i++) {
      control->UpdateDirInput(1.0f, 0);
      Frame(0.05f);
    }
    for (int i = 0; i < 15; i++) {
      control->UpdateDirInput(0, 0);
      Frame(0.05f);
    }
  }
  EXPECT_NEAR(control->GetAnimator()->GetTime(), 0.5f, 0.051f);
  EXPECT_GE(control->GetAnimator()->GetTime(), 0.5f);
  EXPECT_FALSE(control->GetAnimator()->IsPlaying());
  control->StopInteraction(player.get());
  EXPECT_FALSE(control->IsInteracting());
}

TEST_F(StruggleDiscTest, TheScriptChangesTheWonAnimationAndAWonStatusPlaysTheParts) {
  ComponentContainer* beast = Make("struggle_beast", At(38, 0, 16), 2);
  ASSERT_NE(beast, nullptr);
  ComponentContainer* parts = Make("struggle_beast_parts", At(0, 0, 0), 3, beast);
  ASSERT_NE(parts, nullptr);
  auto* st = Get<StruggleComponent>(beast);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->GetStruggleAnimWon(), H("walker_throw"));
  EXPECT_NEAR(st->GetStartPos()->z, 17.5f, 1e-4);
  EXPECT_NEAR(st->GetFacing()->z, -1.0f, 1e-4) << "facing back at the beast";
  EXPECT_NEAR(st->GetStruggleStartPos(), 0.2f, 1e-6);
  const u32 interact = (u32)TriggerMgr::ParseCollisionFilterStr("interact");
  EXPECT_NE(Get<TriggerComponent>(beast)->GetActiveFilter() & interact, 0u) << "the player finds it";

  VM::SetTable(1, beast->GetZephyrTable());
  VM::SetNil(0);
  VM::Call(H("beast_rematch"), 1, 1, 0);
  EXPECT_EQ(st->GetStruggleAnimWon(), H("walker_uppercut"));

  // The parts' animation: grab to 0.1, then the strain on a controller of
  // its own, held by the meter, then thrown to the end.
  auto* body = static_cast<StruggleAnimationComponent*>(parts->GetComponentByName((int)H("beast_body")));
  ASSERT_NE(body, nullptr);
  AnimatorComponent* anim = body->GetInAnimationComponent();
  AnimatorComponent* strain = body->GetStruggleAnimationComponent();
  ASSERT_TRUE(anim && strain);
  ASSERT_TRUE(anim->GetController() && strain->GetController());
  st->SetStatus(1);
  Frames(20, 0.05f);
  EXPECT_NEAR(anim->GetTime(), 0.1f, 1e-3);
  st->SetStatus(2);
  st->SetAnimPos(0.4f);
  Frames(5, 0.05f);
  EXPECT_NEAR(strain->GetTime(), 0.4f, 1e-3);
  st->SetStatus(3);
  Frames(20, 0.05f);
  EXPECT_NEAR(anim->GetTime(), 1.0f, 1e-3);
  EXPECT_NEAR(strain->GetTime(), 0.4f, 1e-3) << "the strain stays where the meter left it";
}

}  // namespace
}  // namespace gptest
