// The agents' script class on agents the spatial manager holds: "remove"
// waits until the agent has been unseen for two seconds, "destroy" is at
// once; and the sample enemy's challenge from the baked disc (its script,
// sounds, voice bank and strings through the real loaders): a voice line
// with a subtitle through the sound layer, a queued one, and the finish
// function once at the end.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/aivomanager.h"
#include "core/db.h"
#include "host/ax.h"
#include "script/scriptcall.h"
#include "sound/sounddesc.h"
#include "sound/soundmgr.h"
#include "tests/ai/aispawn_fixture.h"
#include "tests/support/scriptvalues.h"
#include "ui/subtitlemgr.h"

namespace spawntest {
namespace {

using namespace testvm;
using Keystone::Sound::SoundMgr;
using Keystone::Sound::SoundMgrSingleton;

class AgentScriptSpawnTest : public SpawnTest {
 protected:
  static VM::VarType Call(AiNpc* a, const char* key) {
    return CallMethod(a->GetZephyrClass(), a->GetZephyrTable(), key);
  }
  AiNpc* Living(const char* name, V_t at) {
    AiNpc* a = File(name, Request{.at = at});
    Frames(2);
    EXPECT_TRUE(a && Active(a)) << name;
    return a;
  }
};

TEST_F(AgentScriptSpawnTest, RemoveWaitsUntilUnseenForTwoSecondsAndDestroyIsAtOnce) {
  AiNpc* a = Living("grunt", V_t{2, 0, 2});
  AiNpc* b = Living("brute", V_t{-2, 0, 2});
  ASSERT_TRUE(a && b);
  const float deletes = Number("aienemy_deletes");

  EXPECT_TRUE(VM::IsNil(&(const VM::VarType&)Call(a, "remove")));
  Frames(180);
  EXPECT_TRUE(Active(a)) << "a seen agent stays";
  a->GetPersonSim()->SetFlag(LO_OFFSCREEN);
  Frames(115);
  EXPECT_TRUE(Active(a)) << "not yet two seconds unseen";
  Frames(10);
  EXPECT_TRUE(Free(a));
  EXPECT_EQ(Number("aienemy_deletes"), deletes + 1) << "its delete callback ran";

  EXPECT_TRUE(VM::IsNil(&(const VM::VarType&)Call(b, "destroy")));
  EXPECT_TRUE(Free(b)) << "at once, seen or not";
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("aienemy_deletes"), deletes + 2);
}

// The spatial fixture plus the sound layer on the baked disc: the sound
// descriptors, the sample mission's voice bank, the English strings and
// the subtitles, the mixer writing a WAV.
class EnemyVoiceTest : public AgentScriptSpawnTest {
 protected:
  void SetUp() override {
    AgentScriptSpawnTest::SetUp();
    if (HasFatalFailure()) return;
    AIHostSetInline(true);
    // A fixed buffer: a string would hold checked-heap memory past the leak check.
    snprintf(mWav, sizeof mWav, "%s/out.wav", Test_TempDir("ai_enemy_voice").c_str());
    ASSERT_TRUE(AXHostSetWavOutput(mWav));
    Keystone::Sound::SoundDesc_Register();
    {
      HeapScope in(mStreamHeap);
      for (const char* file : {"global/scripts/wii.ddf", "global/scripts/sndbnk.ddf", "global/scripts/sounds.ddf"}) {
        DB_QFile(10, file, nullptr, nullptr);
        chartest::RunLoads();
      }
      DB_RegisterLanguageFiles();
      DB_SetLanguage(0);
      chartest::RunLoads();
    }
    SoundMgr& m = SoundMgrSingleton::Instance();
    m.Init();
    m.SetBasePath("cities/sample");
    m.LoadCurrentVO();
    for (int i = 0; i < 60 && !m.IsVOLoaded(); i++) Tick();
    ASSERT_TRUE(m.IsVOLoaded());
    ASSERT_TRUE(SubtitleMgr::Create());
    ASSERT_NE(AiVoManager::Create(), nullptr);
  }
  void TearDown() override {
    AiVoManager::Destroy();
    SubtitleMgr::Destroy();
    if (SoundMgrSingleton::InstancePtr()) {
      SoundMgrSingleton::DestroySingleton();
      Tick();
    }
    Keystone::Sound::SoundMgr::DestroyZephyrClass();
    AXQuit();
    AIReset();
    AXHostSetWavOutput(nullptr);
    AgentScriptSpawnTest::TearDown();
  }

  // A frame: the agents, the voice lines, queued script calls, streaming,
  // the sound frame and the subtitles, then a little mixing.
  void Tick() {
    Frames(1);
    AiVoManager::Update(1.0f / 60);
    {
      HeapScope in(mStreamHeap);
      StreamMgr::Update(1.0f / 60);
    }
    if (SoundMgr* m = SoundMgr::Get()) m->Update(1.0f / 60);
    SubtitleMgr::Update(1.0f / 60);
    AIHostTick(1);
  }
  // The loudest sample written since the last call.
  s16 PeakSinceLast() {
    std::vector<u8> f = Test_ReadFile(mWav);
    int peak = 0;
    for (size_t i = 44 + mRead; i + 3 < f.size(); i += 4)
      peak = std::max(peak, std::abs((int)(s16)(f[i] | f[i + 1] << 8)));
    mRead = f.size() > 44 ? f.size() - 44 : 0;
    return (s16)peak;
  }

  char mWav[512] = "";
  size_t mRead = 0;
};

TEST_F(EnemyVoiceTest, TheEnemysChallengeIsHeardWithItsSubtitleAndFinishesOnce) {
  AiNpc* a = Living("sentry", V_t{2, 0, 2});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(Function("aienemy_challenge"), nullptr);
  HostScriptCall().Table(a->GetZephyrTable()).Call(Function("aienemy_challenge"));
  EXPECT_EQ(a->mVars.mpVoiceLookup.Get(), Function("aienemy_lines")) << "changeclass gave the voice";
  EXPECT_EQ(a->mnPriority, 3);
  EXPECT_TRUE(AiVoManager::IsVoPlaying(a->GetPosition()));
  EXPECT_EQ(Number("aienemy_challenged"), 0.0f);

  PeakSinceLast();
  s16 peak = 0;
  bool subtitled = false;
  for (int i = 0; i < 300 && Number("aienemy_challenged") == 0.0f; i++) {
    Tick();
    peak = std::max(peak, PeakSinceLast());
    const char* text = SubtitleMgr::CurrentText();
    if (text && std::string(text) == "Halt! Who goes there?") subtitled = true;
  }
  EXPECT_TRUE(subtitled) << "the first line's subtitle showed";
  EXPECT_GT(peak, 1000) << "the lines were heard";
  EXPECT_EQ(Number("aienemy_challenged"), 1.0f) << "the finish function ran when the last line ended";
  EXPECT_FALSE(AiVoManager::IsVoPlaying(a->GetPosition()));
  for (int i = 0; i < 30; i++) Tick();
  EXPECT_EQ(Number("aienemy_challenged"), 1.0f) << "once";
  EXPECT_EQ(SubtitleMgr::CurrentText(), nullptr) << "the subtitle went with its line";
}

}  // namespace
}  // namespace spawntest
