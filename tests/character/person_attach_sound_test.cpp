// Health regeneration's sound, heard through the mixer: "regensfx" starts
// when the climb begins, starts again when its event is gone, stops at full
// health and does not start again while the person holds or is done.

#include <memory>

#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "tests/sound/sound_fixture.h"

namespace soundtest {
namespace {

class RegenSoundTest : public SoundTest {
 protected:
  void SetUp() override {
    // The live-object set takes its table with its first object and keeps
    // it: taken before the fixture counts the sound heap.
    auto warm = std::make_unique<PersonSim>();
    warm.reset();
    SoundTest::SetUp();
  }
};

TEST_F(RegenSoundTest, TheSoundRunsWhileHealthClimbs) {
  Loaded();
  Release();
  PersonSimDesc d{};
  d.regenSfx = (u32)H("keep");  // a looping sound
  d.healthRegenRate = 0.5f;
  d.minRegenTime = 1;
  auto p = std::make_unique<PersonSim>();  // engine objects live in engine memory
  // Only what regeneration reads: the constructor leaves the rest to Create.
  p->mpDesc = &d;
  p->mpVOEvent = nullptr;
  p->mpHealthCB.Reset();
  p->mfRegenTime = 0;
  p->mfMaxHealth = 1;
  p->mfHealth = 0.8f;
  p->SetFlag(HI_REGEN);
  p->mnRegenStep = 100;
  p->mfRegenDelay = 0.1f;

  p->UpdateRegeneration(0.05f);
  EXPECT_EQ(p->mpVOEvent, nullptr) << "waits";
  EXPECT_EQ(Peak(Mix(6)), 0);
  p->UpdateRegeneration(0.05f);
  ASSERT_EQ(p->mnRegenStep, 101);
  ASSERT_NE(p->mpVOEvent, nullptr);
  EXPECT_EQ(Peak(Mix(6)), kKeepLevel);

  p->UpdateRegeneration(0.1f);  // 102
  p->UpdateRegeneration(0.1f);
  FMOD::Event* first = p->mpVOEvent;
  EXPECT_EQ(SoundEmitter::IsPlaying(&first), 1) << "the same event goes on";
  // An event that went away is started again while health climbs.
  SoundEmitter::Stop(&p->mpVOEvent, 1);
  p->mpVOEvent = nullptr;
  p->UpdateRegeneration(0.1f);
  EXPECT_NE(p->mpVOEvent, nullptr);
  EXPECT_EQ(SoundEmitter::IsPlaying(&p->mpVOEvent), 1);

  for (int i = 0; i < 10 && p->mnRegenStep == 102; i++) p->UpdateRegeneration(0.1f);
  ASSERT_EQ(p->mnRegenStep, 103);
  EXPECT_EQ(p->mpVOEvent, nullptr) << "stopped at full health";
  Mix(6);  // what was played before the stop
  for (int i = 0; i < 20 && p->TstFlag(HI_REGEN); i++) p->UpdateRegeneration(0.1f);
  EXPECT_FALSE(p->TstFlag(HI_REGEN));
  EXPECT_EQ(p->mpVOEvent, nullptr) << "not started again";
  EXPECT_EQ(Peak(Mix(6)), 0);
}

}  // namespace
}  // namespace soundtest
