// The animation control's loop sound, heard through the mixer: it runs
// while the stick moves, stops on release, and stops (alone) when a player
// that is not the interacting one leaves.

#include <memory>

#include "gameplay/animationcontrolcomponent.h"
#include "player/player.h"
#include "tests/gameplay/slidinganim_fixture.h"
#include "tests/gameplay/soundcomp_fixture.h"

namespace soundtest {
namespace {

using comptest::EngineCompTest;

// Checks a control's loop sound by the peak level of the mixed output as well as by the control's
// own flag. The fixture joins the sound fixture with the sliding test animation, which is
// installed after the sound set-up and removed only once the components are gone.
class AnimControlSoundTest : public SoundCompTest {
 protected:
  void SetUp() override {
    AnimationControlComponentFactoryForceLink();
    AnimatorComponentFactoryForceLink();
    SoundCompTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    comptest::SlidingAnim_Install();
  }
  void TearDown() override {
    DestroyComponents();
    comptest::SlidingAnim_Remove();
    SoundTest::TearDown();
  }
};

TEST_F(AnimControlSoundTest, LoopSoundRunsWhileTheStickMoves) {
  Loaded();
  Release();
  EngineCompTest::Bake(
      {{"crank",
        {comptest::SlidingAnimTest::Animator("anim", 0),
         comptest::CompSpec{"ctl", (u32)AnimationControlComponent::TYPE, [](bakelib::OverrideWriter& w) {
                              w.Word(0xFC9812EB, (u32)H("keep"));  // loop sound
                            }}}}});
  ComponentContainer* crank = EngineCompTest::Make("crank", 1);
  auto* c = static_cast<AnimationControlComponent*>(crank->GetComponentByType(AnimationControlComponent::TYPE));
  ASSERT_NE(c, nullptr);
  auto player = comptest::NoPersonPlayer();
  auto other = comptest::NoPersonPlayer();
  c->StartInteraction(player.get());
  c->UpdateDirInput(0, 0);  // finds the animator
  c->UpdateDirInput(0.5f, 0);
  EXPECT_TRUE(c->IsLoopSoundRunning());
  EXPECT_EQ(Peak(Mix(6)), kKeepLevel);
  c->UpdateDirInput(0.5f, 0);
  EXPECT_EQ(Peak(Mix(6)), kKeepLevel) << "one loop, not restarted";
  c->UpdateDirInput(0, 0);
  EXPECT_FALSE(c->IsLoopSoundRunning());
  // Two mixes are thrown away after the stop, and silence is demanded only of the ones that
  // follow.
  Mix(2);
  EXPECT_EQ(Peak(Mix(6)), 0);

  c->UpdateDirInput(-0.5f, 0);
  EXPECT_EQ(Peak(Mix(6)), kKeepLevel);
  // The sound was started again with the stick to the other side, so this stop has something to
  // silence although "other" never began an interaction.
  c->StopInteraction(other.get());
  EXPECT_FALSE(c->IsLoopSoundRunning());
  EXPECT_TRUE(c->IsInteracting()) << "another player only stops the sound";
  Mix(2);
  EXPECT_EQ(Peak(Mix(6)), 0);
}

}  // namespace
}  // namespace soundtest
