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
};

TEST_F(DiscSoundTest, TheTwoSampleSoundsPlayFromTheBakedBank) {
  AddFile("global/scripts/wii.ddf");
  AddFile("global/scripts/sndbnk.ddf");
  AddFile("global/scripts/sounds.ddf");
  SoundMgr& m = Mgr();
  m.Init();
  SoundBank* bank = m.GetBank(H("sample"));
  ASSERT_NE(bank, nullptr);
  for (int i = 0; i < 20 && !bank->IsLoaded(); i++) Frames(1);
  ASSERT_TRUE(bank->IsLoaded());
  Frames(10);  // the static group's sample bank follows the project
  for (const char* sound : {"beep", "chime"}) {
    SCOPED_TRACE(sound);
    Mix(4);
    EXPECT_NE(0, m.Play(H(sound)));
    Frames(1);
    EXPECT_GT(Peak(Mix(8)), 1000) << "the WAV's tone is heard";
  }
}

}  // namespace
