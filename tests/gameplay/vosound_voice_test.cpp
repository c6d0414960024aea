// A loudspeaker (a container with a voice-over component) deleted while it
// speaks, through the real sound layer: the manager forgets it with the
// component (line stopped, finish callback queued once), so no later frame
// reads the freed container's position, not even for a 3-D line, and a
// container made afterwards, at any address, inherits nothing.

#include "ai/aivomanager.h"
#include "gameplay/vosoundcomponent.h"
#include "tests/components/enginecomp_fixture.h"
#include "tests/gameplay/soundcomp_fixture.h"

namespace soundtest {
namespace {

using comptest::EngineCompTest;

const char kScript[] = R"(
function lines(line, me)
  if line == 'a' then return 'line0' end
  return nil
end
function done()
  count = count + 1
end
)";

class VOVoiceTest : public SoundCompTest {
 protected:
  void SetUp() override {
    VOSoundComponentFactoryForceLink();
    SoundCompTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/vo.ds"), 1);
    LoadVoices();
    if (HasFatalFailure()) return;
    ASSERT_NE(AiVoManager::Create(), nullptr);
    EngineCompTest::Bake({{"loudspeaker", {comptest::CompSpec{"vo", (u32)VOSoundComponent::TYPE, [](auto& w) {
                                             w.Word(0x8541406C, (u32)H("say"));    // play message
                                             w.Word(0x2F3D6BB6, (u32)H("a"));      // line
                                             w.Word(0x0FFC3B71, (u32)H("lines"));  // lookup global
                                           }}}}});
  }
  void TearDown() override {
    AiVoManager::Destroy();
    SoundCompTest::TearDown();
  }
  static ComponentContainer* Loudspeaker() { return EngineCompTest::Make("loudspeaker", 0, nullptr, 1); }
  static int Count() { return (int)VM::GetNumber(VM::GetVar(H("count"))); }
  // A game frame: sound, then the manager, then the queued script calls.
  static void Step(int n = 1) {
    for (int i = 0; i < n; i++) {
      Frames(1);
      AiVoManager::Update(1.0f / 60);
      DScriptMgr::Update(0);
    }
  }
  static const AiVoManager::VOInfo* SlotOf(const V_t* speaker) {
    for (int i = 0; i < AiVoManager::NUM_SLOTS; i++)
      if (AiVoManager::GetSlot(i)->speaker == speaker) return AiVoManager::GetSlot(i);
    return nullptr;
  }
};

TEST_F(VOVoiceTest, ADeletedLoudspeakerStopsItsLineAndLeavesNothingBehind) {
  struct Case {
    const char* what;
    bool finish;  // said with a finish callback (else through its play message)
    bool threeD;  // the line's channel made positional
  };
  const Case cases[] = {{"a line with a finish callback", true, false}, {"a 3-D line", false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ComponentContainer* c = Loudspeaker();
    ASSERT_NE(c, nullptr);
    const V_t* at = c->GetCompPos();
    const int before = Count();
    if (k.finish) {
      VM::VMObject* done = VM::GetFunction(VM::GetVar(H("done")));
      ASSERT_EQ(AiVoManager::Play(at, c->GetComponentByType(VOSoundComponent::TYPE),
                                  VM::GetFunction(VM::GetVar(H("lines"))), Keystone::Crc32("a"), done, 0),
                1);
    } else {
      c->SendMsg((int)H("say"), 0);
    }
    ASSERT_TRUE(AiVoManager::IsVoPlaying(at));
    if (k.threeD) {
      // No voice bank opens its lines in 3-D: the test makes this one so.
      for (int i = 0; i < SoundEmitter::NUM_VOICE; i++)
        if (const SoundEmitter::VoiceStart* v = SoundEmitter::GetVoiceStart(i); v && v->info)
          v->sub->setMode(FMOD_3D);
    }
    Step(2);
    const AiVoManager::VOInfo* slot = SlotOf(at);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->channel, nullptr) << "the line is heard";
    FMOD::Channel* channel = slot->channel;
    EXPECT_EQ(SoundEmitter::IsPositional(&channel), k.threeD ? 1 : 0);

    c->Release();  // deleted at its last unlock
    Step(3);
    EXPECT_EQ(SlotOf(at), nullptr) << "the speaker is forgotten";
    EXPECT_FALSE(SoundEmitter::IsPlaying(&channel)) << "its line stopped";
    EXPECT_EQ(Count(), before + (k.finish ? 1 : 0)) << "the finish callback ran once";
    ComponentContainer* next = Loudspeaker();
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(AiVoManager::IsVoPlaying(next->GetCompPos())) << (next->GetCompPos() == at ? "same address" : "");
    EXPECT_EQ(SlotOf(next->GetCompPos()), nullptr);
    Step(3);
    EXPECT_EQ(Count(), before + (k.finish ? 1 : 0));
    next->Release();
  }
}

}  // namespace
}  // namespace soundtest
