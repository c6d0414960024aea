// Sound kit sounds through the public calls: streams opened by path from the
// disc, sub-sounds on channels in a channel group, disc-read errors, and
// corrupt banks and projects refused without a crash or a leak.

#include <functional>

#include "tests/host/soundkit_fixture.h"

namespace {

// Tests sounds opened directly, without events, and the refusal of damaged images. A stream is
// opened by path, settles to ready, hands out a sub-sound that has to settle in turn, and only
// then plays on a channel. Settle drives each wait by alternating a query of the open state with
// an event system update. Damaged banks and projects go through the normal load calls, and the
// pool's byte count shows whether a refusal left anything behind.
class SoundKitSoundTest : public SoundKitTest {
 protected:
  // Sub-sound 1 is a ramp of 120 frames, longer than a 96-frame block, so playing it crosses a
  // block boundary and each value tells its frame: 480 is frame 48.
  std::vector<u8> Bank() {
    bake::SubSound a, b;
    a.samples.assign(40, 7);
    for (int i = 0; i < 120; i++) b.samples.push_back((s16)(i * 10));
    return bake::SampleBankImage({a, b});
  }
  // Updates until the sound's open state is not loading or buffering.
  FMOD_RESULT Settle(FMOD::Sound* s, FMOD_OPENSTATE* state) {
    FMOD_RESULT r = FMOD_OK;
    // Ten rounds bound the wait, so a sound that never gets ready fails the test and does not hang
    // it. The result can then still be OK, which is why callers of a good open check the state as
    // well.
    for (int i = 0; i < 10; i++) {
      r = s->getOpenState(state, nullptr, nullptr);
      if (r != FMOD_OK || *state == FMOD_OPENSTATE_READY) break;
      es->update();
    }
    return r;
  }
};

TEST_F(SoundKitSoundTest, StreamOpensByPathAndPlaysASubSoundInAGroup) {
  WriteDiscFile("vo/vo_eng.wii", Bank());
  FMOD::Sound* stream = nullptr;
  FMOD_CREATESOUNDEXINFO ex = {};
  ex.cbsize = sizeof ex;
  ex.initialsubsound = 1;
  // The leading slash and the capitals differ from the path written to the disc, and the stream
  // must open all the same.
  ASSERT_EQ(FMOD_OK, sys->createStream("/VO/vo_eng.wii", 0x02010029, &ex, &stream));
  FMOD_OPENSTATE state;
  EXPECT_EQ(FMOD_OK, stream->getOpenState(&state, nullptr, nullptr));
  EXPECT_EQ(FMOD_OPENSTATE_LOADING, state);
  FMOD::Sound* sub = nullptr;
  // Sub-sounds cannot be had until the stream's own header has been read.
  EXPECT_EQ(FMOD_ERR_NOT_READY, stream->getSubSound(1, &sub));
  ASSERT_EQ(FMOD_OK, Settle(stream, &state));
  ASSERT_EQ(FMOD_OPENSTATE_READY, state);
  // The refusal comes once from a stream that is already ready, so a caller has to be prepared to
  // ask again.
  FMODHost_InjectFault(FMODHOST_FAULT_SUBSOUND_NOT_READY, 1);
  EXPECT_EQ(FMOD_ERR_NOT_READY, stream->getSubSound(1, &sub));
  ASSERT_EQ(FMOD_OK, stream->getSubSound(1, &sub));
  // The bank holds two sub-sounds, so index 2 is the first out of range. The valid one is fetched
  // again afterwards, as this call was given the same pointer.
  EXPECT_EQ(FMOD_ERR_INVALID_PARAM, stream->getSubSound(2, &sub));
  ASSERT_EQ(FMOD_OK, stream->getSubSound(1, &sub));
  // Both start at the opposite of the final answer, so the checks below pass only if the call
  // writes them.
  unsigned percent = 0;
  bool starving = true;
  EXPECT_EQ(FMOD_OK, sub->getOpenState(&state, &percent, &starving));
  // The sub-sound buffers its own data after the stream is ready, so it needs a wait of its own.
  EXPECT_EQ(FMOD_OPENSTATE_BUFFERING, state);
  ASSERT_EQ(FMOD_OK, Settle(sub, &state));
  EXPECT_EQ(FMOD_OK, sub->getOpenState(&state, &percent, &starving));
  EXPECT_EQ(100u, percent);
  EXPECT_FALSE(starving);
  // Without this the sound could start over, and the channel would not end after frame 119.
  ASSERT_EQ(FMOD_OK, sub->setMode(FMOD_LOOP_OFF));
  FMOD::ChannelGroup* dialog = nullptr;
  ASSERT_EQ(FMOD_OK, sys->createChannelGroup("dialog", &dialog));
  FMOD::Channel* ch = nullptr;
  ASSERT_EQ(FMOD_OK, sys->playSound(FMOD_CHANNEL_FREE, sub, false, &ch));
  // Nothing is mixed until AIHostTick, so the group and its half volume are in place before the
  // first sample.
  ASSERT_EQ(FMOD_OK, ch->setChannelGroup(dialog));
  ASSERT_EQ(FMOD_OK, dialog->setVolume(0.5f));
  FMOD_MODE mode = 0;
  EXPECT_EQ(FMOD_OK, ch->getMode(&mode));
  EXPECT_EQ(FMOD_2D, mode);
  int n = 0;
  EXPECT_EQ(FMOD_OK, dialog->getNumChannels(&n));
  EXPECT_EQ(1, n);
  AIHostTick(1);
  ASSERT_EQ(FMOD_OK, dialog->setPaused(true));
  AIHostTick(2);  // holds at frame 96 (two silent blocks)
  ASSERT_EQ(FMOD_OK, dialog->setPaused(false));
  AIHostTick(2);
  std::vector<s16> out = AllPlayed();
  ASSERT_EQ(5u * 96 * 2, out.size());
  // Of the five output blocks the first is latency, the second holds frames 0 to 95, the next two
  // are the pause, and the last takes up at frame 96. That frame lands at output frame 384 with 96
  // * 10 / 2 = 480.
  for (u32 f = 0; f < 96; f++) ASSERT_EQ((s16)(f * 10 / 2), out[2 * (96 + f)]) << f;
  EXPECT_EQ(0, out[2 * (2 * 96)]);
  for (u32 f = 96; f < 120; f++) ASSERT_EQ((s16)(f * 10 / 2), out[2 * (4 * 96 + f - 96)]) << f;
  bool playing = true;
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, ch->isPlaying(&playing));  // ended: the channel is gone
  EXPECT_FALSE(playing);
  EXPECT_EQ(FMOD_OK, dialog->getNumChannels(&n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(FMOD_OK, dialog->release());
  // Releasing the stream takes its sub-sounds along, so sub is a dead handle afterwards.
  EXPECT_EQ(FMOD_OK, stream->release());
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, sub->getOpenState(&state, nullptr, nullptr));
}

TEST_F(SoundKitSoundTest, DiscErrorsAndMissingFiles) {
  FMOD::Sound* s = nullptr;
  EXPECT_EQ(FMOD_ERR_FILE_NOT_FOUND, sys->createStream("vo/none.wii", 0, nullptr, &s));
  // A path that climbs out of the disc folder is answered like a missing file.
  EXPECT_EQ(FMOD_ERR_FILE_NOT_FOUND, sys->createStream("../outside.wii", 0, nullptr, &s));
  WriteDiscFile("vo/vo_eng.wii", Bank());
  DVDHostForceReadResult(DVD_RESULT_FATAL_ERROR, 1);
  // Opening succeeds although the next read is set to fail, because the data is read later; the
  // error comes out while settling.
  ASSERT_EQ(FMOD_OK, sys->createStream("vo/vo_eng.wii", 0, nullptr, &s));
  FMOD_OPENSTATE state;
  EXPECT_EQ(FMOD_ERR_DISC_READ, Settle(s, &state));
  EXPECT_EQ(FMOD_OPENSTATE_ERROR, state);
  FMOD::Sound* sub = nullptr;
  // The stream's error is passed on to requests for its sub-sounds.
  EXPECT_EQ(FMOD_ERR_DISC_READ, s->getSubSound(0, &sub));
  EXPECT_EQ(FMOD_OK, s->release());
  // A stream opened again reads; an injected fault answers 21 once.
  ASSERT_EQ(FMOD_OK, sys->createStream("vo/vo_eng.wii", 0, nullptr, &s));
  ASSERT_EQ(FMOD_OK, Settle(s, &state));
  FMODHost_InjectFault(FMODHOST_FAULT_OPEN_DISC_READ, 1);
  EXPECT_EQ(FMOD_ERR_DISC_READ, s->getOpenState(&state, nullptr, nullptr));
  EXPECT_EQ(FMOD_OPENSTATE_ERROR, state);
  EXPECT_EQ(FMOD_OK, s->getOpenState(&state, nullptr, nullptr));
  // A sub-sound whose data cannot be read fails alone.
  ASSERT_EQ(FMOD_OK, s->getSubSound(0, &sub));
  // The failure is armed after the stream has settled, so it strikes the read of the sub-sound's
  // data.
  DVDHostForceReadResult(DVD_RESULT_FATAL_ERROR, 1);
  EXPECT_EQ(FMOD_ERR_DISC_READ, Settle(sub, &state));
  FMOD::Channel* ch = nullptr;
  EXPECT_EQ(FMOD_ERR_DISC_READ, sys->playSound(FMOD_CHANNEL_FREE, sub, false, &ch));
  // (the stream itself is released by the event system)
}

TEST_F(SoundKitSoundTest, CorruptBanksAndProjectsAreRefused) {
  std::vector<u8> bank = Bank();
  bake::Project pr;
  pr.groups = {"g"};
  pr.categories = {{"c", 1.0f}};
  pr.banks = {"b"};
  bake::ProjectEvent e;
  e.projectId = 5, e.bank = 0, e.is3D = true;
  pr.events = {e};
  std::vector<u8> project = bake::EventProjectImage(pr);

  // Whatever loads is released at once, so a loaded image does not disturb the pool comparison at
  // the end.
  auto loadsBank = [&](const std::vector<u8>& img) {
    FMOD_CREATESOUNDEXINFO ex = {};
    ex.cbsize = sizeof ex;
    ex.length = (u32)img.size();
    FMOD::Sound* s = nullptr;
    FMOD_RESULT r = sys->createSound(reinterpret_cast<const char*>(img.data()), 0, &ex, &s);
    if (r == FMOD_OK) s->release();
    return r == FMOD_OK;
  };
  auto loadsProject = [&](const std::vector<u8>& img) {
    FMOD_EVENT_LOADINFO info = {24, nullptr, 0.0f, (u32)img.size(), 0, 0};
    FMOD::EventProject* p = nullptr;
    FMOD_RESULT r = es->load(reinterpret_cast<const char*>(img.data()), &info, &p);
    if (r == FMOD_OK) p->release();
    return r == FMOD_OK;
  };
  ASSERT_TRUE(loadsBank(bank));
  ASSERT_TRUE(loadsProject(project));
  // Taken after one good load and release, because what the kit keeps from that load would
  // otherwise look like a leak.
  u32 baseline = FMODHost_PoolBytesInUse();  // the kit keeps the project's category
  // Tries each shorter length, from zero to one byte missing. Each cut is copied into a vector of
  // its own, so the bytes cut off do not follow it in memory.
  for (size_t n = 0; n < bank.size(); n++)
    EXPECT_FALSE(loadsBank(std::vector<u8>(bank.begin(), bank.begin() + n))) << n;
  for (size_t n = 0; n < project.size(); n++)
    EXPECT_FALSE(loadsProject(std::vector<u8>(project.begin(), project.begin() + n))) << n;

  // Each patch overwrites one big-endian 32-bit word at a byte offset. In the project the event's
  // fields are counted from 48 + 8 + 8 + 4 = 68, which holds only for the single group, category
  // and bank set up above; adding another moves them.
  struct Patch {
    const char* what;
    bool bank;
    size_t at;
    u32 value;
  } patches[] = {
      {"bank magic", true, 0, 0},
      {"bank count", true, 8, 0x10000},
      {"bank table", true, 12, 0xFFFFFFF0},
      {"sub offset", true, 32, 0x7FFFFFFE},
      {"sub frames", true, 36, 0x40000000},
      {"sub rate", true, 40, 5},
      {"project magic", false, 0, 1},
      {"event count", false, 32, 0x20000000},
      {"strings size", false, 44, 0xFFFFFF},
      {"event group", false, 48 + 8 + 8 + 4 + 8, 0x00070000},
      {"event bank", false, 48 + 8 + 8 + 4 + 12, 0x00030000},
      {"event flags", false, 48 + 8 + 8 + 4 + 16, 0x80},
      {"event distances", false, 48 + 8 + 8 + 4 + 28, 0},
      {"event name", false, 48 + 8 + 8 + 4 + 4, 0x7FFFFFFF},
  };
  for (const Patch& p : patches) {
    std::vector<u8> img = p.bank ? bank : project;
    WriteBE32(&img[p.at], p.value);
    EXPECT_FALSE(p.bank ? loadsBank(img) : loadsProject(img)) << p.what;
  }
  // A duplicate project id is refused too.
  pr.events.push_back(e);
  EXPECT_FALSE(loadsProject(bake::EventProjectImage(pr)));
  // Refused loads must give back what they took before the fault was found, or the count would
  // have grown.
  EXPECT_EQ(baseline, FMODHost_PoolBytesInUse());
}

// Does not use the fixture, whose SetUp would already have set a pool and created the one event
// system allowed.
TEST(SoundKitSetUpTest, PoolRulesAndTheCHeap) {
  alignas(16) static u8 small[0x10000];
  EXPECT_EQ(FMOD_ERR_INVALID_PARAM, FMOD_Memory_Initialize(small, 100, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL));
  ASSERT_EQ(FMOD_OK, FMOD_Memory_Initialize(small, sizeof small, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL));
  FMOD::EventSystem* es = nullptr;
  ASSERT_EQ(FMOD_OK, FMOD::EventSystem_Create(&es));
  FMOD::EventSystem* second = nullptr;
  EXPECT_EQ(FMOD_ERR_INITIALIZED, FMOD::EventSystem_Create(&second));
  // The memory source cannot be changed while an event system lives, since its allocations came
  // from the present one.
  EXPECT_EQ(FMOD_ERR_INITIALIZED, FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL));
  EXPECT_EQ(FMOD_ERR_NO_MEMORY, es->init(256, 0, nullptr, 0));  // the tables do not fit 64 KB
  // An event system whose init failed must still be released, and has to return its partial
  // allocations.
  EXPECT_EQ(FMOD_OK, es->release());
  EXPECT_EQ(0u, FMODHost_PoolBytesInUse());
  // Without a pool the kit lives on the C heap.
  ASSERT_EQ(FMOD_OK, FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL));
  ASSERT_EQ(FMOD_OK, FMOD::EventSystem_Create(&es));
  EXPECT_EQ(FMOD_OK, es->init(8, 0, nullptr, 0));
  // The byte count covers C heap allocations too, so the leak check works in both modes.
  EXPECT_GT(FMODHost_PoolBytesInUse(), 0u);
  EXPECT_EQ(FMOD_OK, es->release());
  EXPECT_EQ(0u, FMODHost_PoolBytesInUse());
  AXQuit();
  AIReset();
}

}  // namespace
