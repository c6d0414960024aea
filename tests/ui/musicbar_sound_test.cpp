// The music bar's hold sound through the sound layer: each hold prompt of a
// session starts it, and the bar clears its handle once the hold is over
// (stopping the event) and once the event has ended by itself.

#include "core/input.h"
#include "tests/sound/sound_fixture.h"
#include "ui/musicbarelement.h"

namespace soundtest {
namespace {

constexpr float kDt = 0.001f;

class MusicBarSoundTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    if (HasFatalFailure()) return;
    Loaded();
    Release();
    // The hold sound plays the one-shot "shot" event.
    Mgr().AddSoundInfo((int)MusicBarElement::SND_HOLD, kShot, 0, H("sfx"), 0, H("level1"));
    input = Input_New(INPUT_TYPE_REMOTE, 0);
    ASSERT_NE(input, nullptr);
    // A bar of 400 x 50 pixels at (0, 100), no textures, no script function:
    // the zone's centre is at 45, a prompt is 20 pixels wide.
    bar = new MusicBarElement(nullptr, nullptr, 0, 100, 400, 50, nullptr, nullptr, nullptr, 100.0f, 1.0f, 0, 1.0f, 1,
                              nullptr, nullptr);
    bar->AddValidButton(VALID_BUTTON_A, 0, 0);
    Frame(0.0f);
    ASSERT_EQ(bar->mState, 1);
  }
  void TearDown() override {
    delete bar;
    Input_Delete(input);
    SoundTest::TearDown();
  }
  // One bar frame with buttons newly pressed, held and released.
  void Frame(float dt, u32 pressed = 0, u32 held = 0, u32 released = 0) {
    input->pressed = pressed;
    input->held = held;
    input->released = released;
    bar->Update(input, dt, 0);
  }
  // Sets the clock so that the first prompt's centre is at c after a frame of dt.
  void Place(float c, float dt) {
    const scrollableButton* p = bar->mButtons[0];
    bar->mScroll = (c - p->baseX - p->offset) / p->speed + dt;
  }
  // A pressed and held as the first prompt reaches the zone: the hold
  // sound's event, null when none started.
  FMOD::Event* StartHold() {
    Place(45.0f, kDt);
    Frame(kDt, INPUT_BUTTON_A, INPUT_BUTTON_A);
    EXPECT_EQ(bar->mbHolding, 1);
    return bar->mpHoldSound;
  }

  Input* input = nullptr;
  MusicBarElement* bar = nullptr;
};

TEST_F(MusicBarSoundTest, EveryHoldStartsTheSoundAndTheBarClearsItsHandle) {
  bar->AddButton(VALID_BUTTON_A, 0, 0.1f);  // a tail of 40 pixels
  bar->AddButton(VALID_BUTTON_A, 1.0f, 0.1f);

  FMOD::Event* first = StartHold();
  ASSERT_NE(first, nullptr) << "the first hold starts the sound";
  EXPECT_EQ(SoundEmitter::IsPlaying(&first), 1);
  Place(5.0f, kDt);  // the tail reaches the zone: released in time
  Frame(kDt, 0, 0, INPUT_BUTTON_A);
  Place(-20.0f, kDt);  // the first prompt leaves the bar: the hold is over
  Frame(kDt);
  ASSERT_EQ(bar->mnButtons, 1);
  EXPECT_EQ(bar->mbHolding, 0);
  EXPECT_EQ(bar->mpHoldSound, nullptr) << "cleared after the stop";
  EXPECT_EQ(SoundEmitter::IsPlaying(&first), 0) << "the event was stopped";

  FMOD::Event* second = StartHold();
  ASSERT_NE(second, nullptr) << "the second hold of the session starts it again";
  EXPECT_EQ(SoundEmitter::IsPlaying(&second), 1);

  Mix(20);  // the one-shot event plays to its end
  Frames(1);
  ASSERT_EQ(SoundEmitter::IsPlaying(&second), 0);
  Place(40.0f, kDt);
  Frame(kDt, 0, INPUT_BUTTON_A);
  EXPECT_EQ(bar->mbHolding, 1) << "still held";
  EXPECT_EQ(bar->mpHoldSound, nullptr) << "cleared once the event ended";
}

}  // namespace
}  // namespace soundtest
