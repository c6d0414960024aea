// Sound kit events through the public calls: a project and a bank made by the
// writer play into the mixer, stop, report states, lose their handles, and
// follow categories, the listener and the injected faults.

#include "tests/host/soundkit_fixture.h"

namespace {

// Plays events from a project and bank baked in memory and compares states, handles and mixed
// samples with computed values. SetUp loads the project and registers the bank under the path its
// events look for; Instance then makes an event, and AIHostTick or Blocks moves the mixer on. A
// block is 96 stereo frames and a millisecond is 48 frames, from which the expected times follow.
// An event that has ended, by itself or through its group, bank, project or channel, answers later
// calls with an invalid handle.
constexpr u32 kOneShot = 1, kLoop3D = 2, kSilent = 3;

// The baked images are members, so the memory given to load and createSound outlives the test body
// and the release in the fixture's TearDown.
class SoundKitEventTest : public SoundKitTest {
 protected:
  void SetUp() override {
    SoundKitTest::SetUp();
    // The ramp climbs from -10000 to 19800 with no value twice, so a lost, repeated or shifted
    // frame shows. The flat sound holds 1000, so a gain can be read straight off the output: 0.25
    // gives 250.
    bake::SubSound ramp;
    for (int i = 0; i < 150; i++) ramp.samples.push_back((s16)(i * 200 - 10000));
    bake::SubSound flat;
    flat.samples.assign(100, 1000);
    bankImage = bake::SampleBankImage({ramp, flat});
    bake::Project pr;
    pr.groups = {"main", "music"};
    pr.categories = {{"music", 1.0f}, {"sfx", 1.0f}};
    pr.banks = {"bank"};
    bake::ProjectEvent one;
    // Volume 0.5 halves the ramp, which the sample check of the one-shot test counts on.
    one.projectId = kOneShot, one.category = 1, one.bank = 0, one.subSound = 0, one.volume = 0.5f;
    bake::ProjectEvent loop;
    loop.projectId = kLoop3D, loop.category = 1, loop.bank = 0, loop.subSound = 1, loop.oneShot = false;
    // Distances 1 and 11 leave ten units of falloff, so each unit past the first costs a tenth of
    // the level.
    loop.is3D = true, loop.minDistance = 1.0f, loop.maxDistance = 11.0f, loop.fadeOutMs = 1;
    bake::ProjectEvent silent;
    // This event names no bank and ends by its duration alone. It sits in group 1, away from the
    // others, so that the group's data can be freed without touching them.
    silent.projectId = kSilent, silent.group = 1, silent.oneShot = false, silent.durationMs = 10;
    silent.maxInstances = 2;
    pr.events = {one, loop, silent};
    projectImage = bake::EventProjectImage(pr);
    FMOD_EVENT_LOADINFO info = {24, nullptr, 0.0f, (u32)projectImage.size(), 0, 0};
    ASSERT_EQ(FMOD_OK, es->load(reinterpret_cast<const char*>(projectImage.data()), &info, &project));
    FMOD_CREATESOUNDEXINFO ex = {};
    ex.cbsize = sizeof ex;
    ex.length = (u32)bankImage.size();
    ASSERT_EQ(FMOD_OK, sys->createSound(reinterpret_cast<const char*>(bankImage.data()), 0x18000200, &ex, &bank));
    // The path is made of the fixture's media path snd/, the project's bank name and .fsb. Events
    // with samples cannot be made while nothing is registered under it.
    ASSERT_EQ(FMOD_OK, es->preloadFSB("snd/bank.fsb", 0, bank));
  }
  // Uses EXPECT because ASSERT cannot return from a function with a result. On a failure the test
  // goes on with whatever ev holds, normally null.
  FMOD::Event* Instance(u32 id) {
    FMOD::Event* ev = nullptr;
    EXPECT_EQ(FMOD_OK, project->getEventByProjectID(id, FMOD_EVENT_NONBLOCKING, &ev));
    return ev;
  }
  std::vector<u8> bankImage, projectImage;
  FMOD::EventProject* project = nullptr;
  FMOD::Sound* bank = nullptr;
};

TEST_F(SoundKitEventTest, OneShotPlaysSampleExactThenItsHandleAnswers36) {
  FMOD::Event* info = nullptr;
  ASSERT_EQ(FMOD_OK, project->getEventByProjectID(kOneShot, 4, &info));
  int mode = 0, once = 0;
  EXPECT_EQ(FMOD_OK, info->getPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &mode));
  EXPECT_EQ(FMOD_OK, info->getPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &once));
  EXPECT_EQ((int)FMOD_2D, mode);
  EXPECT_EQ(1, once);
  FMOD::Event* ev = Instance(kOneShot);
  ASSERT_TRUE(ev);
  EXPECT_LE(reinterpret_cast<uintptr_t>(ev), 0xFFFFFFFFu);  // fits script userdata
  FMOD_EVENT_STATE state = 0;
  EXPECT_EQ(FMOD_OK, ev->getState(&state));
  EXPECT_FALSE(state & FMOD_EVENT_STATE_PLAYING);
  ASSERT_EQ(FMOD_OK, ev->start());
  EXPECT_EQ(FMOD_OK, ev->getState(&state));
  EXPECT_TRUE(state & FMOD_EVENT_STATE_PLAYING);
  // The 150 frames start one block late and end at output frame 246, inside the third of these
  // four blocks, so the tail must be silence.
  AIHostTick(4);
  std::vector<s16> out = AllPlayed();
  ASSERT_EQ(4u * 96 * 2, out.size());
  for (u32 f = 0; f < 4 * 96; f++) {
    s32 k = (s32)f - 96;  // one block of latency
    // Output frame 96 is k = 0 and gives -10000 / 2 = -5000; frame 245 is k = 149 and gives 19800
    // / 2 = 9900.
    s16 want = k >= 0 && k < 150 ? (s16)((k * 200 - 10000) / 2) : 0;
    ASSERT_EQ(want, out[2 * f]) << f;
    ASSERT_EQ(want, out[2 * f + 1]) << f;
  }
  EXPECT_EQ(FMOD_OK, es->update());
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, ev->getState(&state));
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, ev->start());
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, ev->stop(true));
  // The slot is reused by the next instance; the old handle stays dead.
  FMOD::Event* again = Instance(kOneShot);
  EXPECT_NE(ev, again);
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, ev->getState(&state));
  EXPECT_EQ(FMOD_OK, again->getState(&state));
}

TEST_F(SoundKitEventTest, StopLimitsFadeAndSilentDurations) {
  FMOD::Event* loop = Instance(kLoop3D);
  ASSERT_EQ(FMOD_OK, loop->start());
  FMOD::Event* second = nullptr;
  EXPECT_EQ(FMOD_ERR_NO_INSTANCE, project->getEventByProjectID(kLoop3D, 1, &second));  // limit 1, playing
  AIHostTick(10);                                                                      // loops past its 100 frames
  FMOD_EVENT_STATE state = 0;
  EXPECT_EQ(FMOD_OK, loop->getState(&state));
  EXPECT_TRUE(state & FMOD_EVENT_STATE_PLAYING);
  EXPECT_EQ(FMOD_OK, loop->stop(false));  // fades over 1 ms = 48 frames
  // A stop that fades keeps the handle alive until the fade is mixed. The single block below is 96
  // frames, twice what the fade needs.
  EXPECT_EQ(FMOD_OK, loop->getState(&state));
  AIHostTick(1);
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, loop->getState(&state));

  // An idle instance gives way at the limit; a silent looping event with a
  // duration ends by itself.
  FMOD::Event* a = Instance(kSilent);
  FMOD::Event* b = Instance(kSilent);
  // Two instances are allowed, so this third request takes the place of a, the first made, and
  // leaves b and c.
  FMOD::Event* c = Instance(kSilent);
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, a->getState(&state));
  ASSERT_EQ(FMOD_OK, b->start());
  ASSERT_EQ(FMOD_OK, c->start());
  FMOD::Event* d = nullptr;
  // With both instances playing there is no idle one to give up, so the request is refused.
  EXPECT_EQ(FMOD_ERR_NO_INSTANCE, project->getEventByProjectID(kSilent, 1, &d));
  AIHostTick(5);  // 480 frames = 10 ms
  // After exactly 10 ms the handle still answers; the end shows with the next block.
  EXPECT_EQ(FMOD_OK, b->getState(&state));
  AIHostTick(1);
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, b->getState(&state));
  // c was started together with b, so it has run out in the same block.
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, c->stop(true));
  // An id the project does not hold gets an error of its own, distinct from having no instance to
  // spare.
  EXPECT_EQ(FMOD_ERR_EVENT_NOT_FOUND, project->getEventByProjectID(99, 1, &d));
}

TEST_F(SoundKitEventTest, FreeingDataUnloadingTheBankAndReleasingEndEvents) {
  FMOD::EventGroup* music = nullptr;
  ASSERT_EQ(FMOD_OK, project->getGroupByIndex(1, false, &music));
  ASSERT_EQ(FMOD_OK, music->loadEventData(2, 0));
  FMOD::Event* s = Instance(kSilent);
  ASSERT_EQ(FMOD_OK, s->start());
  // A null event frees the data of the whole group and ends its playing instance; further down the
  // same call is given a single event.
  EXPECT_EQ(FMOD_OK, music->freeEventData(nullptr, true));
  FMOD_EVENT_STATE state;
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, s->getState(&state));
  bool loaded = true;
  EXPECT_EQ(FMOD_OK, music->isDataLoaded(&loaded));
  EXPECT_FALSE(loaded);
  s = Instance(kSilent);  // made again on demand
  ASSERT_EQ(FMOD_OK, s->start());
  EXPECT_EQ(FMOD_OK, music->freeEventData(s, true));
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, s->getState(&state));

  FMOD::Event* one = Instance(kOneShot);
  ASSERT_EQ(FMOD_OK, one->start());
  EXPECT_EQ(FMOD_OK, es->unloadFSB("snd/bank.fsb", 0));
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, one->getState(&state));
  // The first call took the bank out, so a second finds nothing under that path.
  EXPECT_EQ(FMOD_ERR_INVALID_PARAM, es->unloadFSB("snd/bank.fsb", 0));
  FMOD::Event* none = nullptr;
  // With its bank gone the one-shot cannot be made at all. Registering the same Sound again below
  // is enough to bring it back, so unloading did not release it.
  EXPECT_EQ(FMOD_ERR_NO_INSTANCE, project->getEventByProjectID(kOneShot, 1, &none));
  ASSERT_EQ(FMOD_OK, es->preloadFSB("SND/BANK.FSB", 0, bank));  // paths match without case
  one = Instance(kOneShot);
  ASSERT_EQ(FMOD_OK, one->start());
  EXPECT_EQ(FMOD_OK, project->release());
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, one->getState(&state));
  // A released project is refused like a dead event handle, so releasing it twice gives an error
  // code.
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, project->release());
}

TEST_F(SoundKitEventTest, CategoryVolumeAndPause) {
  FMOD::EventCategory* sfx = nullptr;
  ASSERT_EQ(FMOD_OK, es->getCategoryByIndex(1, &sfx));
  FMOD::EventCategory* bad = nullptr;
  // The project has two categories, so index 2 is the first one out of range.
  EXPECT_EQ(FMOD_ERR_INVALID_PARAM, es->getCategoryByIndex(2, &bad));
  FMOD::Event* loop = Instance(kLoop3D);
  FMOD_VECTOR at = {0, 0, 1};  // at the minimum distance: full gain, centred
  ASSERT_EQ(FMOD_OK, loop->set3DAttributes(&at, nullptr));
  ASSERT_EQ(FMOD_OK, loop->start());
  // Two blocks are mixed each time because output lags by one: the first may still hold sound from
  // before the change, and the second is the one returned.
  EXPECT_EQ(1000, Blocks(2)[0]);
  ASSERT_EQ(FMOD_OK, sfx->setVolume(0.25f));
  EXPECT_EQ(250, Blocks(2)[1]);
  FMOD::ChannelGroup* group = nullptr;
  ASSERT_EQ(FMOD_OK, sfx->getChannelGroup(&group));
  int n = 0;
  EXPECT_EQ(FMOD_OK, group->getNumChannels(&n));
  EXPECT_EQ(1, n);
  ASSERT_EQ(FMOD_OK, sfx->setPaused(true));
  std::vector<s16> quiet = Blocks(2);
  EXPECT_EQ(0, quiet[0]);
  // A block holds 192 samples, so indices 0 and 191 are its first and last.
  EXPECT_EQ(0, quiet[191]);
  FMOD_EVENT_STATE state;
  EXPECT_EQ(FMOD_OK, loop->getState(&state));  // paused, still playing
  ASSERT_EQ(FMOD_OK, sfx->setPaused(false));
  // The category's volume of 0.25 outlasts the pause, so the level comes back at 250 and not at
  // 1000.
  EXPECT_EQ(250, Blocks(2)[0]);
}

TEST_F(SoundKitEventTest, AttenuationAndPanFollowTheListener) {
  FMOD::Event* info = nullptr;
  ASSERT_EQ(FMOD_OK, project->getEventByProjectID(kLoop3D, 12, &info));
  int mode = 0;
  ASSERT_EQ(FMOD_OK, info->getPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &mode));
  EXPECT_EQ((int)FMOD_3D, mode);
  FMOD_VECTOR ahead = {0, 0, 6};  // defaults of the next instance
  // The position is set on the info event before Instance is called, since it is the next instance
  // made that takes it over.
  ASSERT_EQ(FMOD_OK, info->set3DAttributes(&ahead, nullptr));
  FMOD::Event* ev = Instance(kLoop3D);
  ASSERT_EQ(FMOD_OK, ev->start());
  const FMOD_VECTOR fwd = {0, 0, 1}, up = {0, 1, 0}, zero = {0, 0, 0};
  // The level is 1000 * (11 - d) / 10 for a distance d from 1 to 11, measured from the listener.
  // Source x -2 with the listener at -5 gives d = 3 and 800; with the listener at 10, d = 12 is
  // out of range and silent. Facing +z with +y up, +x is to the right.
  struct Case {
    FMOD_VECTOR listener, source;
    s16 left, right;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 6}, 500, 500},  // (11 - 6) / 10, centred
      {{0, 0, 0}, {3, 0, 0}, 0, 800},    // to the right
      {{0, 0, 0}, {-2, 0, 0}, 900, 0},   // to the left
      {{10, 0, 0}, {-2, 0, 0}, 0, 0},    // beyond the maximum distance
      {{-5, 0, 0}, {-2, 0, 0}, 0, 800},  // the listener moved: now to its right
  };
  for (const Case& c : cases) {
    ASSERT_EQ(FMOD_OK, sys->set3DListenerAttributes(0, &c.listener, &zero, &fwd, &up));
    ASSERT_EQ(FMOD_OK, ev->set3DAttributes(&c.source, &zero));
    std::vector<s16> b = Blocks(2);
    EXPECT_EQ(c.left, b[0]) << c.source.x;
    EXPECT_EQ(c.right, b[1]) << c.source.x;
  }
}

TEST_F(SoundKitEventTest, InjectedFaultsAndDriveStatus) {
  FMOD::Event* ev = nullptr;
  // The count of 1 makes the fault hit one call; the same request succeeds right after it.
  FMODHost_InjectFault(FMODHOST_FAULT_NO_INSTANCE, 1);
  EXPECT_EQ(FMOD_ERR_NO_INSTANCE, project->getEventByProjectID(kOneShot, 1, &ev));
  EXPECT_EQ(nullptr, ev);
  ev = Instance(kOneShot);
  ASSERT_EQ(FMOD_OK, ev->start());
  FMODHost_InjectFault(FMODHOST_FAULT_EVENT_DISC_READ, 1);
  FMOD_EVENT_STATE state;
  EXPECT_EQ(FMOD_ERR_DISC_READ, ev->getState(&state));
  // The injected read error is answered once and does not end the event.
  EXPECT_EQ(FMOD_OK, ev->getState(&state));

  EXPECT_EQ(0, FMOD_Wii_GetDriveStatus());
  DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 0);
  // A status pushed by the drive is looked for after an update, both when it is set and when it is
  // cleared. The override set further down shows without one.
  EXPECT_EQ(FMOD_OK, es->update());
  EXPECT_EQ(DVD_STATE_NO_DISK, FMOD_Wii_GetDriveStatus());
  DVDHostClearDriveStatus();
  EXPECT_EQ(FMOD_OK, es->update());
  EXPECT_EQ(0, FMOD_Wii_GetDriveStatus());
  FMODHost_SetDriveStatus(DVD_STATE_RETRY);
  EXPECT_EQ(DVD_STATE_RETRY, FMOD_Wii_GetDriveStatus());
  FMODHost_ClearDriveStatus();
  EXPECT_EQ(0, FMOD_Wii_GetDriveStatus());
}

TEST_F(SoundKitEventTest, ChannelsByIndexAndTheRemoteSpeaker) {
  FMOD::Event* ev = Instance(kLoop3D);
  ASSERT_EQ(FMOD_OK, ev->start());
  EXPECT_EQ(FMOD_OK, FMOD_Wii_Controller_Command(1, FMOD_WII_CONTROLLER_SPEAKER_ON));
  EXPECT_EQ(FMOD_OK, FMOD_Channel_SetControllerSpeaker(ev, 1));
  unsigned routed = 0;
  EXPECT_EQ(FMOD_WII_CONTROLLER_SPEAKER_ON, FMODHost_GetControllerSpeaker(1, &routed));
  // The route is reported as a 32-bit number, which identifies the event only because event
  // handles fit in 32 bits.
  EXPECT_EQ((u32) reinterpret_cast<uintptr_t>(ev), routed);
  // The console's controllers are numbered 0 to 3, so 4 is the first one refused.
  EXPECT_EQ(FMOD_ERR_INVALID_PARAM, FMOD_Wii_Controller_Command(4, 0));
  // Stop every channel by index, as at shutdown: the event ends with it.
  int stopped = 0;
  // 48 is the channel count the fixture passes to init. Indices with nothing playing answer with
  // an error and are skipped, so one playing event must give exactly one stop.
  for (int i = 0; i < 48; i++) {
    FMOD::Channel* ch = nullptr;
    if (sys->getChannel(i, &ch) != FMOD_OK) continue;
    EXPECT_EQ(FMOD_OK, ch->stop());
    EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, ch->stop());
    stopped++;
  }
  EXPECT_EQ(1, stopped);
  FMOD_EVENT_STATE state;
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, ev->getState(&state));
  EXPECT_EQ(FMOD_ERR_INVALID_HANDLE, FMOD_Channel_SetControllerSpeaker(ev, 1));
  EXPECT_EQ(FMOD_OK, FMOD_Wii_Controller_Command(1, FMOD_WII_CONTROLLER_SPEAKER_OFF));
  EXPECT_EQ(FMOD_WII_CONTROLLER_SPEAKER_OFF, FMODHost_GetControllerSpeaker(1, &routed));
  // Once the speaker is off, no event is reported as routed to it.
  EXPECT_EQ(0u, routed);
}

}  // namespace
