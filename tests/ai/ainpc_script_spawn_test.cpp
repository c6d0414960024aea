// The agents' script class on agents the spatial manager holds: "remove"
// waits until the agent has been unseen for two seconds, "destroy" is at
// once; and the sample enemy's challenge from the baked disc (its script,
// sounds, voice bank and strings through the real loaders): a voice line
// with a subtitle through the sound layer, a queued one, and the finish
// function once at the end; the finish functions of agents removed while
// they talk.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/aimanager.h"
#include "ai/aivomanager.h"
#include "components/descmgr.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/db.h"
#include "host/ax.h"
#include "script/scriptcall.h"
#include "sound/sounddesc.h"
#include "sound/soundemitter.h"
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
  // The loudest sample written since the last call: only what the file
  // gained is read.
  s16 PeakSinceLast() {
    std::vector<u8> f;
    if (FILE* in = fopen(mWav, "rb")) {
      u8 block[16384];
      size_t n = 0;
      if (fseek(in, (long)(44 + mRead), SEEK_SET) == 0)
        while ((n = fread(block, 1, sizeof block, in)) > 0) f.insert(f.end(), block, block + n);
      fclose(in);
    }
    int peak = 0;
    for (size_t i = 0; i + 3 < f.size(); i += 4) peak = std::max(peak, std::abs((int)(s16)(f[i] | f[i + 1] << 8)));
    mRead += f.size();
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
  int queued = -1;  // 'again' waits behind 'halt' in the sentry's slot
  for (int i = 0; i < AiVoManager::NUM_SLOTS; i++)
    if (const AiVoManager::VOInfo* s = AiVoManager::GetSlot(i); s && s->speaker == a->GetPosition())
      queued = s->queueCount;
  EXPECT_EQ(queued, 1) << "the second line is queued";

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

// Finish callbacks of agents that talk while they are removed: queued, never
// run inside the removal, and run once after it, whatever they do to their
// own agent then.
const char kFinish[] = R"(
function t_fin_destroy()
  t_calls = t_calls + 1
  victim:destroy()
end
function t_fin_remove()
  t_calls = t_calls + 1
  victim:remove()
end
function t_fin_count()
  t_calls = t_calls + 1
end
function t_fin_other()
  t_others = t_others + 1
end
)";

class RemovedVoiceTest : public EnemyVoiceTest {
 protected:
  void SetUp() override {
    EnemyVoiceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(AiManager::Create(), nullptr) << "over the spatial and voice managers already made";
    ASSERT_EQ(DScriptMgr::LoadScript(kFinish, (int)strlen(kFinish), "tests/finish.ds"), 1)
        << DScriptMgr::GetLoadError(nullptr);
    Calls(0);
  }
  void TearDown() override {
    AiManager::Destroy();
    EnemyVoiceTest::TearDown();
  }
  static void Calls(float n) {
    VM::VarType v;
    VM::SetNumber(&v, n);
    VM::SetVar(H("t_calls"), &v);
    VM::SetVar(H("t_others"), &v);
  }
  // The agent says the enemy's "halt" with fn as its finish callback.
  static void Talk(AiNpc* a, const char* fn) {
    EXPECT_EQ(
        AiVoManager::Play(a->GetPosition(), a, Function("aienemy_lines"), Keystone::Crc32("halt"), Function(fn), 0), 1);
    EXPECT_TRUE(AiVoManager::IsVoPlaying(a->GetPosition()));
  }
};

TEST_F(RemovedVoiceTest, FinishCallbacksRunQueuedAfterTheRemovalOnce) {
  enum Path { REMOVE, DISTANCE, FLUSH };
  struct Case {
    Path path;
    const char* fn;
    const char* what;
  };
  // clang-format off
  const Case cases[] = {
      {REMOVE,   "t_fin_destroy", "AiRemove, ai:destroy()"},
      {REMOVE,   "t_fin_remove",  "AiRemove, ai:remove()"},
      {DISTANCE, "t_fin_destroy", "a distance drop, ai:destroy()"},
      {DISTANCE, "t_fin_remove",  "a distance drop, ai:remove()"},
      {FLUSH,    "t_fin_destroy", "a flush, ai:destroy()"},
      {FLUSH,    "t_fin_remove",  "a flush, ai:remove()"},
  };
  // clang-format on
  OSHostSetReportEnabled(false);  // the callbacks' calls find no agent any more
  for (const Case& c : cases) {
    AiNpc* a = Living("a", V_t{1, 0, 1});
    AiNpc* b = Living("b", V_t{4, 0, 1});
    ASSERT_TRUE(a && b) << c.what;
    VM::SetVarTable(H("victim"), a->GetZephyrTable());
    Calls(0);
    Talk(a, c.fn);
    Talk(b, "t_fin_other");
    if (c.path == REMOVE) {
      Mgr::AiRemove(a);
    } else if (c.path == DISTANCE) {
      a->GetPersonSim()->mvPos.x = 17.5f * 8.0f;
      Mgr::Update(1.0f / 60);
    } else {
      AiManager::Flush();
    }
    EXPECT_EQ(Number("t_calls"), 0.0f) << c.what << ": no script ran inside the removal";
    EXPECT_TRUE(Free(a)) << c.what;
    CheckLists(c.what);
    DScriptMgr::Update(0);
    EXPECT_EQ(Number("t_calls"), 1.0f) << c.what << ": the callback ran once, after";
    CheckLists(c.what);
    EXPECT_EQ(M()->mnDeferred, 0) << c.what;
    EXPECT_EQ(Active(b), c.path != FLUSH) << c.what << ": the other agent lives on";
    EXPECT_EQ(Number("t_others"), c.path == FLUSH ? 1.0f : 0.0f) << c.what << ": the other agent's line";
    AiManager::Flush();
    for (int i = 0; i < 5; i++) Tick();
  }
  OSHostSetReportEnabled(true);
}

// A person destroyed while a line keyed by its centre plays (as its own
// PlayVO keys them), said with a finish callback or through PlayVO: the
// line stops, the callback runs once, after, and a person made later in the
// same pool slot inherits nothing.
TEST_F(RemovedVoiceTest, ADestroyedPersonsOwnLineStopsAndItsSlotsNextPersonInheritsNothing) {
  for (const bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "a line with a finish callback" : "a line through PlayVO");
    AiNpc* a = Living("a", V_t{1, 0, 1});
    ASSERT_NE(a, nullptr);
    PersonSim* p = a->GetPersonSim();
    const V_t* centre = &p->mvCenter;
    Calls(0);
    if (finish) {
      ASSERT_EQ(AiVoManager::Play(centre, a, Function("aienemy_lines"), Keystone::Crc32("halt"),
                                  Function("t_fin_count"), 0),
                1);
    } else {
      p->ChangeVOLookupTable(Function("aienemy_lines"));
      p->PlayVO((int)H("halt"));
    }
    for (int i = 0; i < 3; i++) Tick();
    const AiVoManager::VOInfo* slot = nullptr;
    for (int i = 0; i < AiVoManager::NUM_SLOTS; i++)
      if (AiVoManager::GetSlot(i)->speaker == centre) slot = AiVoManager::GetSlot(i);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->channel, nullptr) << "the line is heard";
    FMOD::Channel* channel = slot->channel;

    EXPECT_TRUE(VM::IsNil(&(const VM::VarType&)Call(a, "destroy")));
    ASSERT_TRUE(Free(a));
    EXPECT_EQ(slot->speaker, nullptr) << "the speaker is forgotten";
    EXPECT_FALSE(Keystone::Sound::SoundEmitter::IsPlaying(&channel)) << "its line stopped";
    EXPECT_EQ(Number("t_calls"), 0.0f) << "no script ran inside the destruction";
    DScriptMgr::Update(0);
    EXPECT_EQ(Number("t_calls"), finish ? 1.0f : 0.0f) << "the finish callback ran once";

    AiNpc* b = Living("b", V_t{1, 0, 1});
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(&b->GetPersonSim()->mvCenter, centre) << "made in the same pool slot";
    EXPECT_FALSE(AiVoManager::IsVoPlaying(centre));
    for (int i = 0; i < 30; i++) Tick();
    EXPECT_FALSE(AiVoManager::IsVoPlaying(centre));
    EXPECT_EQ(Number("t_calls"), finish ? 1.0f : 0.0f);
    EXPECT_TRUE(VM::IsNil(&(const VM::VarType&)Call(b, "destroy")));
    DScriptMgr::Update(0);
  }
}

// A voice tag of the person's record that its look-up does not answer: said
// once, the word as written, the record as its giver (whoever runs the
// person); a tag it answers is heard and says nothing.
TEST_F(RemovedVoiceTest, AVoiceTagTheLookUpDoesNotAnswerIsSaidOnceNamingThePersonRecord) {
  AiNpc* a = Living("a", V_t{1, 0, 1});
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->GetPersonSim();
  p->ChangeVOLookupTable(Function("aienemy_lines"));
  HostNames_ResetReports();
  HostNames_Remember(H("halq"), "Halq");
  testing::internal::CaptureStderr();
  {
    HostNamesGiver outer("the AI class's functions");
    p->PlayVOTag(H("halq"));
    p->PlayVOTag(H("halq"));
    p->PlayVOTag(H("halt"));
  }
  const std::string out = testing::internal::GetCapturedStderr();
  char record[64];
  const std::string line = std::string("Data: Error, the record ") +
                           HostNames_Record("person", DescMgr::HostNameOf(p->mpDesc), record, sizeof record) +
                           " names the voice line 'Halq', which is not on the disc";
  const size_t at = out.find(line);
  EXPECT_NE(std::string::npos, at) << line << "\n" << out;
  EXPECT_EQ(std::string::npos, out.find("voice line", at + line.size())) << "once, and 'halt' is answered\n" << out;
  for (int i = 0; i < 3; i++) Tick();
  EXPECT_TRUE(AiVoManager::IsVoPlaying(&p->mvCenter));
  EXPECT_TRUE(VM::IsNil(&(const VM::VarType&)Call(a, "destroy")));
  DScriptMgr::Update(0);
}

TEST_F(RemovedVoiceTest, AFlushOfThreeTalkingAgentsCallsNoScriptWhileItWalksItsLists) {
  AiNpc* far = File("far", Request{.at = {11.5f * 8.0f, 0, 0}});
  Frames(2);
  AiNpc* agents[3] = {Living("a", V_t{1, 0, 1}), Living("b", V_t{4, 0, 1}), far};
  ASSERT_TRUE(agents[0] && agents[1] && Frozen(far));
  for (AiNpc* a : agents) Talk(a, "t_fin_count");
  AiManager::Flush();
  EXPECT_EQ(Number("t_calls"), 0.0f) << "no callback re-entered the flush";
  CheckLists("after the flush");
  EXPECT_EQ(M()->mnFree, Mgr::NUM_AGENTS);
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("t_calls"), 3.0f) << "each finish callback ran once, queued";
}

}  // namespace
}  // namespace spawntest
