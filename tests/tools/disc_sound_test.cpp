// The sample disc's sound project, baked from WAV sources, played through
// the sound manager from the disc's own sound descriptors.

#include "tests/sound/sound_fixture.h"
#include "tests/tools/baked_disc.h"

namespace {

using namespace soundtest;

class DiscSoundTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    disc = BakedDisc();
    RemountDisc();
  }
  void AddFile(const char* name) {
    std::vector<u8> text = Test_ReadFile(disc + "/" + name);
    ASSERT_FALSE(text.empty()) << name;
    DescMgr::AddXML(reinterpret_cast<const char*>(text.data()), (int)text.size(), 0);
  }
  // The sound manager started from the disc's descriptors, with the sample
  // project and its static group's sample bank in.
  SoundMgr& StartWithTheSampleProject() {
    AddFile("global/scripts/wii.ddf");
    AddFile("global/scripts/sndbnk.ddf");
    AddFile("global/scripts/sounds.ddf");
    SoundMgr& m = Mgr();
    m.Init();
    SoundBank* bank = m.GetBank(H("sample"));
    EXPECT_NE(bank, nullptr);
    for (int i = 0; i < 20 && bank && !bank->IsLoaded(); i++) Frames(1);
    EXPECT_TRUE(bank && bank->IsLoaded());
    Frames(10);  // the static group's sample bank follows the project
    return m;
  }
};

TEST_F(DiscSoundTest, TheTwoSampleSoundsPlayFromTheBakedBank) {
  SoundMgr& m = StartWithTheSampleProject();
  for (const char* sound : {"beep", "chime"}) {
    SCOPED_TRACE(sound);
    Mix(4);
    EXPECT_NE(0, m.Play(H(sound)));
    Frames(1);
    EXPECT_GT(Peak(Mix(8)), 1000) << "the WAV's tone is heard";
  }
}

// The mission's tune loops until it is stopped: nine seconds after its start
// (its WAV lasts eight) it still plays and is heard, while a one-shot effect
// started with it has ended.
TEST_F(DiscSoundTest, TheMissionMusicLoopsPastItsLength) {
  SoundMgr& m = StartWithTheSampleProject();
  EXPECT_TRUE(SoundEmitter::IsLooping(H("music_m01")));
  EXPECT_FALSE(SoundEmitter::IsLooping(H("beep")));
  FMOD::Event *music = nullptr, *beep = nullptr;
  ASSERT_NE(0, m.Play(H("music_m01"), nullptr, &music));
  ASSERT_NE(0, m.Play(H("beep"), nullptr, &beep));
  AXHostSetWavOutput(nullptr);     // 9 s to the null sink: three frames, then
  for (int i = 0; i < 180; i++) {  // 50 ms of mixing
    Frames(3);
    AIHostTick(25);
  }
  ASSERT_TRUE(AXHostSetWavOutput(wav.c_str()));
  mRead = 0;
  FMOD_EVENT_STATE state = 0;
  ASSERT_EQ(FMOD_OK, music->getState(&state));
  EXPECT_TRUE(state & FMOD_EVENT_STATE_PLAYING);
  state = 0;
  EXPECT_FALSE(beep->getState(&state) == FMOD_OK && (state & FMOD_EVENT_STATE_PLAYING)) << "the effect ended";
  EXPECT_GT(Peak(Mix(16)), 1000) << "the tune is heard past its length";
  SoundEmitter::Stop(&music, 0);
  Frames(1);
  EXPECT_NE(FMOD_OK, music->getState(&state)) << "stopped at once, the looping event is gone";
}

}  // namespace
