// Voice lines through the real sound layer (the sound tests' disc: "line0"
// with a subtitle, "line1", "line2"; "shot" is an event, no voice line): a
// speaker's lookup turns line names into sounds; finish callbacks, the
// queue, the slot limit and the subtitle owner.

#include "ai/aivomanager.h"

#include "tests/sound/sound_fixture.h"

namespace {

using namespace soundtest;

// The lookup gets a line's name id and returns a sound's name id; the quoted names here match the
// Crc32 values the tests pass in. 'event' and 'skip' lead to names that are no voice line, and any
// other name gives nil.
const char kScript[] = R"(
function lines(line, me)
  if line == 'a' then return 'line0' end
  if line == 'b' then return 'line1' end
  if line == 'c' then return 'line2' end
  if line == 'event' then return 'shot' end
  if line == 'skip' then return 'ignored' end
  return nil
end
function done()
  count = count + 1
end
)";

class AiVoTest : public SoundTest {
 protected:
  // The order matters: the script is loaded before its functions are looked up, and the voices are
  // there before the manager is created.
  void SetUp() override {
    SoundTest::SetUp();
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/vo.ds"), 1)
        << DScriptMgr::GetLoadError(nullptr);
    LoadVoices();
    // A fatal failure inside LoadVoices returns from that function alone, so it has to be asked
    // for here to end the set-up.
    if (HasFatalFailure()) return;
    ASSERT_NE(AiVoManager::Create(), nullptr);
    mLookup = VM::GetFunction(VM::GetVar(H("lines")));
    mDone = VM::GetFunction(VM::GetVar(H("done")));
    ASSERT_NE(mLookup, nullptr);
  }
  void TearDown() override {
    // The manager goes before the sound layer whose channels its slots refer to.
    AiVoManager::Destroy();
    SoundTest::TearDown();
  }
  int Play(const V_t* who, const char* line, VM::VMObject* cb = nullptr) {
    return AiVoManager::Play(who, nullptr, mLookup, Keystone::Crc32(line), cb, 0);
  }
  int Queue(const V_t* who, const char* line) {
    return AiVoManager::QueuePlay(who, nullptr, mLookup, Keystone::Crc32(line), 0);
  }
  static int Count() { return (int)VM::GetNumber(VM::GetVar(H("count"))); }
  // Sound frame, then the manager's.
  static void Step(int n = 1) {
    for (int i = 0; i < n; i++) {
      // The sound layer runs first, so that the manager's update sees the channel state of this
      // very frame.
      Frames(1);
      AiVoManager::Update(1.0f / 60);
    }
  }
  // Steps until the speaker's current line has played out (mixing as it
  // goes): its channel opens, plays and is let go.
  void PlayOut(const V_t* who) {
    // A line waits for its channel at first; two steps open it. The slot's channel is then
    // remembered, and a change of it, to none or to the next line's, tells that the line is over.
    Step(2);
    const AiVoManager::VOInfo* s = nullptr;
    for (int i = 0; i < AiVoManager::NUM_SLOTS; i++)
      if (AiVoManager::GetSlot(i)->speaker == who) s = AiVoManager::GetSlot(i);
    ASSERT_NE(s, nullptr);
    const FMOD::Channel* ch = s->channel;
    ASSERT_NE(ch, nullptr);
    // Mixing is what moves playback on. The bound of 200 turns a line that does not end into the
    // failure below.
    for (int i = 0; i < 200 && s->channel == ch; i++) {
      Mix(1);
      Step();
    }
    ASSERT_NE(s->channel, ch);
  }
  static int Queued(int slot) { return AiVoManager::GetSlot(slot)->queueCount; }

  VM::VMObject* mLookup = nullptr;
  VM::VMObject* mDone = nullptr;
  V_t mA{}, mB{};
};

TEST_F(AiVoTest, PlayOverARunningLineCallsItsCallbackFirstAndKeepsTheQueue) {
  ASSERT_EQ(Play(&mA, "a", mDone), 1);
  EXPECT_TRUE(AiVoManager::IsVoPlaying(&mA)) << "a line waiting for its channel is playing";
  Step(2);
  ASSERT_TRUE(AiVoManager::IsVoPlaying(&mA));
  ASSERT_EQ(Queue(&mA, "c"), 1);
  ASSERT_EQ(Play(&mA, "b", mDone), 1);
  // No step lies between Play and this check: Play itself runs the old callback, unlike Remove,
  // which leaves it to the script manager's next update.
  EXPECT_EQ(Count(), 1) << "the interrupted line's callback ran at once";
  EXPECT_EQ(Queued(0), 1);
  Step(2);
  EXPECT_TRUE(AiVoManager::IsVoPlaying(&mA)) << "the new line plays";
}

TEST_F(AiVoTest, TheLastLineOfAQueueCallsTheCallbackOnce) {
  // The callback given here belongs to the whole run of lines. It is carried over "b" and "c" and
  // is called when the queue is empty and the last line has ended.
  ASSERT_EQ(Play(&mA, "a", mDone), 1);
  ASSERT_EQ(Queue(&mA, "b"), 1);
  ASSERT_EQ(Queue(&mA, "c"), 1);
  EXPECT_EQ(Queued(0), 2) << "a line waiting for its channel counts as playing";
  PlayOut(&mA);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Queued(0), 1);
  PlayOut(&mA);
  EXPECT_EQ(Count(), 0);
  PlayOut(&mA);
  Step();
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(AiVoManager::GetSlot(0)->speaker, nullptr) << "the slot is free again";
  Step(3);
  EXPECT_EQ(Count(), 1);
}

TEST_F(AiVoTest, QueuePlayOnASilentSpeakerStartsAndDropsTheHeldCallback) {
  // An event is no voice line: nothing sounds, the callback stays held.
  ASSERT_EQ(Play(&mA, "event", mDone), 1);
  ASSERT_NE(AiVoManager::GetSlot(0)->finish.Get(), nullptr);
  ASSERT_EQ(Queue(&mA, "a"), 1);
  EXPECT_EQ(AiVoManager::GetSlot(0)->finish.Get(), nullptr);
  EXPECT_EQ(Queued(0), 0) << "started, not queued";
  PlayOut(&mA);
  Step();
  EXPECT_EQ(Count(), 0) << "dropped, never called";
}

TEST_F(AiVoTest, LimitsAndLinesThatAreNone) {
  ASSERT_EQ(Play(&mA, "a"), 1);
  // The running line does not count towards the queue, so QUEUE_SIZE further lines fit behind it.
  for (int i = 0; i < AiVoManager::QUEUE_SIZE; i++) ASSERT_EQ(Queue(&mA, "b"), 1);
  EXPECT_EQ(Queue(&mA, "c"), 1) << "a ninth line is dropped, still 1";
  EXPECT_EQ(Queued(0), AiVoManager::QUEUE_SIZE);

  V_t more[AiVoManager::NUM_SLOTS];
  // The loop starts at 1 because mA already has a slot; more[0] is kept as the speaker that is one
  // too many.
  for (int i = 1; i < AiVoManager::NUM_SLOTS; i++) ASSERT_EQ(Play(&more[i], "a"), 1) << i;
  EXPECT_EQ(Play(&more[0], "a"), 0) << "an eleventh busy speaker";
  EXPECT_EQ(Queue(&more[0], "a"), 0);

  EXPECT_EQ(AiVoManager::Play(&mB, nullptr, nullptr, Keystone::Crc32("a"), nullptr, 0), 0) << "no lookup";
  // Frees the slots taken above, so that mB can get one in the cases below.
  AiVoManager::Flush();
  // clang-format off
  struct Case { const char* line; int play, queue; };
  // For a name that leads to no voice line Play still reports 1, while QueuePlay reports 0.
  const Case cases[] = {
    {"nothing", 1, 0},  // the lookup gives nil
    {"skip",    1, 0},  // the lookup gives "ignored"
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(Play(&mB, c.line), c.play) << c.line;
    EXPECT_EQ(Queue(&mB, c.line), c.queue) << c.line;
    Step(2);
    EXPECT_FALSE(AiVoManager::IsVoPlaying(&mB)) << c.line;
  }
}

TEST_F(AiVoTest, StopEndsTheLineAndTheQueueGoesOnNextUpdate) {
  ASSERT_EQ(Play(&mA, "a", mDone), 1);
  ASSERT_EQ(Queue(&mA, "b"), 1);
  Step(2);
  // Stop cuts the running line and its callback but leaves the queue; "b" starts in the manager's
  // next update, not in here.
  AiVoManager::Stop(&mA);
  EXPECT_EQ(AiVoManager::GetSubtitleOwner(), nullptr) << "the stopped line's subtitle went";
  EXPECT_EQ(Queued(0), 1) << "the queue stays";
  Step();
  EXPECT_EQ(Queued(0), 0) << "the next line started";
  Step(2);
  EXPECT_TRUE(AiVoManager::IsVoPlaying(&mA));
  PlayOut(&mA);
  Step();
  EXPECT_EQ(Count(), 0) << "the stop released the callback uncalled";
}

TEST_F(AiVoTest, OnlyTheLaterSubtitleShows) {
  ASSERT_EQ(Play(&mA, "a"), 1);
  EXPECT_EQ(AiVoManager::GetSubtitleOwner(), &mA);
  Step(2);
  ASSERT_EQ(Play(&mB, "a"), 1);
  EXPECT_EQ(AiVoManager::GetSubtitleOwner(), &mB);
  // The subtitle belongs to the speaker who took it last, so ending mA's line must not clear what
  // mB now shows.
  AiVoManager::Stop(&mA);
  EXPECT_EQ(AiVoManager::GetSubtitleOwner(), &mB);
  Step();
  EXPECT_EQ(AiVoManager::GetSlot(0)->speaker, nullptr) << "the earlier line ended";
  EXPECT_EQ(AiVoManager::GetSubtitleOwner(), &mB) << "and left the later subtitle alone";
  ASSERT_EQ(Play(&mA, "b"), 1);
  EXPECT_EQ(AiVoManager::GetSubtitleOwner(), &mB) << "a line without a subtitle takes nothing";
}

TEST_F(AiVoTest, FlushAndRemove) {
  ASSERT_EQ(Play(&mA, "a", mDone), 1);
  ASSERT_EQ(Play(&mB, "a", mDone), 1);
  // Remove hands the callback to the script manager's queue, where it waits for the Update below.
  // Flush lets mB's callback go without a call, so the count stays 1.
  AiVoManager::Remove(&mA);
  EXPECT_EQ(Count(), 0) << "a removed speaker's callback is queued";
  DScriptMgr::Update(0);
  EXPECT_EQ(Count(), 1) << "and runs with the queued calls";
  AiVoManager::Flush();
  Step(3);
  EXPECT_EQ(Count(), 1) << "a flush releases callbacks uncalled";
  EXPECT_FALSE(AiVoManager::IsVoPlaying(&mB));
  for (int i = 0; i < AiVoManager::NUM_SLOTS; i++) EXPECT_EQ(AiVoManager::GetSlot(i)->speaker, nullptr);
}

}  // namespace
