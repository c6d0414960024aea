// Voice-over objects: the play message hands the manager the function of
// the named global, the line id and the flag, keyed by the address of the
// container's world position; no function (setting 0, a missing global or
// one of another type) is no request; stop names the same address.

#include "ai/aivomanager.h"
#include "core/hostnames.h"
#include "gameplay/vosoundcomponent.h"
#include "script/dscriptmgr.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

const char kScript[] = R"(
function speaker_lines(tag)
  return 1
end
)";

class VOSoundTest : public GameplayTest {
 protected:
  void SetUp() override {
    // The script manager lives outside the checked heap.
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/vo.ds"), 1);
    VM::VarType three;
    VM::SetNumber(&three, 3.0f);
    VM::SetVar(H("not_a_function"), &three);
    GameplayTest::SetUp();
  }
  void TearDown() override {
    ComponentContainerMgr::Destroy();
    DScriptMgr::Destroy();
    GameplayTest::TearDown();
  }
  ComponentContainer* Speaker(const char* archetype, u32 lookup, u32 flag) {
    VOSoundSettings s{};
    s.playMsg = H("say");
    s.stopMsg = H("hush");
    s.line = H("line_alarm");
    s.lookup = lookup;
    s.flag = flag;
    AddArchetype(archetype, {P("vo", VOSoundComponent::TYPE, s)});
    return Make(archetype, At(1, 2, 3));
  }
};

TEST_F(VOSoundTest, PlayHandsTheManagerTheFunctionLineAndFlag) {
  ComponentContainer* c = Speaker("loudspeaker", H("speaker_lines"), 7);
  ASSERT_NE(c, nullptr);
  Frame();
  const int plays = AiVoManager::snPlays;
  c->SendMsg((int)H("say"), 0);
  ASSERT_EQ(AiVoManager::snPlays, plays + 1);
  EXPECT_EQ(AiVoManager::spLastLookup, VM::GetFunction(VM::GetVar(H("speaker_lines"))));
  EXPECT_NE(AiVoManager::spLastLookup, nullptr);
  EXPECT_EQ(AiVoManager::sLastTag, H("line_alarm"));
  EXPECT_EQ(AiVoManager::sLastFlag, 1);
  EXPECT_EQ(AiVoManager::spLastPlayPos, c->GetCompPos());
  EXPECT_EQ(c->GetCompPos()->y, 2.0f);
  const int stops = AiVoManager::snStops;
  c->SendMsg((int)H("hush"), 0);
  EXPECT_EQ(AiVoManager::snStops, stops + 1);
  EXPECT_EQ(AiVoManager::spLastStopPos, c->GetCompPos());
}

// No function plays nothing; a look-up function that is not there is named
// once, with the archetype.
TEST_F(VOSoundTest, NoFunctionPlaysNothing) {
  struct Case {
    const char* archetype;
    u32 lookup;
    int lines;
  };
  const Case cases[] = {{"none", 0, 0}, {"missing", H("no_such_global"), 1}, {"number", H("not_a_function"), 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.archetype);
    ComponentContainer* c = Speaker(k.archetype, k.lookup, 0);
    ASSERT_NE(c, nullptr);
    HostNames_ResetReports();
    testing::internal::CaptureStderr();
    const int plays = AiVoManager::snPlays;
    c->SendMsg((int)H("say"), 0);
    c->SendMsg((int)H("say"), 0);  // told once
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(AiVoManager::snPlays, plays);
    EXPECT_EQ(VOSoundComponent::DSFuncFromCrc32(k.lookup), nullptr);
    size_t lines = 0;
    for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) lines++;
    EXPECT_EQ(lines, (size_t)k.lines) << log;
    char buf[16], giver[64];
    snprintf(giver, sizeof giver, "the archetype '%s' names the script function",
             HostNames_Written(H(k.archetype), buf, sizeof buf));
    if (k.lines) {
      EXPECT_NE(log.find(giver), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace gptest
