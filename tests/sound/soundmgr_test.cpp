// Sound manager: loading a project and playing through the mixer, group
// bits and volumes, nested pauses, ducking, disc errors, listeners, flush,
// and an allocation-failure sweep over creating the manager and loading.

#include "core/brixmath.h"
#include "game/gamestate.h"
#include "tests/sound/sound_fixture.h"
#include "tests/support/allocsweep.h"

namespace soundtest {
namespace {

// The helpers read pause and volume back from FMOD instead of from the manager, so a test sees
// what really reached the kit. Categories 0, 1 and 2 are music, sfx and sfxui, with group bits
// 0x1, 0x2 and 0x4. Dialog, bit 0x8, plays through a channel group and therefore has a helper of
// its own.
class SoundMgrTest : public SoundTest {
 protected:
  // A category that cannot be looked up reads as not paused, so a false answer carries weight for
  // an index that also answers true in the same test.
  static bool CategoryPaused(int index) {
    FMOD::EventCategory* c = nullptr;
    bool paused = false;
    if (Mgr().GetFmodEventSystem()->getCategoryByIndex(index, &c) != FMOD_OK) return false;
    c->getPaused(&paused);
    return paused;
  }
  // Stays at -1 when the lookup fails, a value no expected volume equals.
  static float CategoryVolume(int index) {
    FMOD::EventCategory* c = nullptr;
    float v = -1;
    if (Mgr().GetFmodEventSystem()->getCategoryByIndex(index, &c) == FMOD_OK) c->getVolume(&v);
    return v;
  }
  // Call it after Init, which registers the dialog group looked up here.
  static bool DialogPaused() {
    bool paused = false;
    Mgr().GetGroupByName(H("dialog"))->GetChannelGroup()->getPaused(&paused);
    return paused;
  }
};

TEST_F(SoundMgrTest, ProjectLoadsAndEventsPlayIntoTheMixer) {
  SoundMgr& m = Loaded();
  SoundBank* b = m.GetBank(H("level1"));
  ASSERT_TRUE(b->IsLoaded());
  EXPECT_EQ(b->GetLoadCount(0), 1) << "the static group";
  EXPECT_EQ(b->GetLoadCount(1), 0) << "a swap group waits for a request";
  EXPECT_EQ(b->GetLoadCount(2), 1) << "the music group's event data";
  EXPECT_EQ(m.GetNumGroups(), 4u);
  // One bit for each group in settings order: 0x1 + 0x2 + 0x4 + 0x8 = 0xF.
  EXPECT_EQ(m.GetGroupMask(), 0xFu);
  ASSERT_EQ(m.GetNumDuckers(), 1);
  // A ducker starts at its factor, not at full level, and this one acts on music and sfx. Once
  // released it is back at 1.0, so the peak below is the shot's own level.
  Release();

  FMOD::Event* ev = nullptr;
  ASSERT_EQ(m.Play(H("shot"), nullptr, &ev), 1);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(m.Play(H("shot"), nullptr, &ev), 0) << "a handle variable in use starts nothing";
  std::vector<s16> out = Mix(6);
  EXPECT_EQ(Peak(out), kShotLevel);
  EXPECT_EQ(out.back(), 0) << "400 frames, then the one-shot ends";
  Frames(1);
  EXPECT_EQ(SoundEmitter::IsPlaying(&ev), 0) << "an ended event's handle answers not playing";

  EXPECT_EQ(m.Play(H("hum")), 0) << "its event group is not loaded";
  EXPECT_EQ(m.Play(H("nosuch")), 0);
  FMOD::Event* line = nullptr;
  EXPECT_EQ(m.Play(H("line0"), nullptr, &line), 0) << "a voice line is no event";
  EXPECT_EQ(line, nullptr);
}

TEST_F(SoundMgrTest, GroupBitsNamesAndSlots) {
  SoundMgr& m = Loaded();
  // Bars and spaces both separate names, and extra ones in a row or at the ends are skipped.
  // Unknown names add no bit, and case is ignored. 'music|dialog' gives 0x1 + 0x8 = 0x9.
  struct Case {
    const char* names;
    unsigned bits;
  } cases[] = {{"music|dialog", 0x9}, {"music  nogroup", 0x1}, {"", 0}, {"|sfx sfxui|", 0x6}, {"MUSIC", 0x1}};
  for (const Case& c : cases) EXPECT_EQ(m.GetGroupBit(c.names), c.bits) << c.names;
  EXPECT_EQ(m.GetGroupBit(nullptr), 0u);
  EXPECT_EQ(m.GetGroupByBit(0x8), m.GetGroupByName(H("dialog")));
  EXPECT_EQ(m.GetGroupByBit(0x1)->GetSlot(), 0u);
  EXPECT_EQ(m.GetGroupByBit(0), nullptr);
  EXPECT_EQ(m.GetGroupByBit(0x100), nullptr);
  m.RegisterGroup(H("music"));
  EXPECT_EQ(m.GetNumGroups(), 4u) << "a name registers once";
  testing::internal::CaptureStderr();
  m.RegisterGroup(H("ambience"));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("no slot for group"), std::string::npos) << "refused with a report";
  EXPECT_EQ(m.GetNumGroups(), 4u) << "a fifth name has no slot and is refused";
  EXPECT_EQ(m.GetGroupByName(H("ambience")), nullptr);
}

TEST_F(SoundMgrTest, VolumesReachTheCategoriesAndTheMix) {
  SoundMgr& m = Loaded();
  Release();
  // Bits for sfx and sfxui, plus 0x100, which belongs to no group and must be passed over.
  m.SetGroupVolume(0x6 | 0x100, 0.25f);
  EXPECT_FLOAT_EQ(m.GetGroupByBit(0x2)->GetVolume(), 0.25f);
  EXPECT_FLOAT_EQ(m.GetGroupByBit(0x4)->GetVolume(), 0.25f);
  EXPECT_FLOAT_EQ(m.GetGroupByBit(0x1)->GetVolume(), 1.0f) << "only the selected groups";
  EXPECT_FLOAT_EQ(CategoryVolume(1), 0.25f);
  ASSERT_EQ(m.Play(H("shot")), 1);
  EXPECT_EQ(Peak(Mix(3)), kShotLevel / 4);
  // The global factor multiplies the group volume without replacing it: 0.25 x 0 is silent, and
  // setting the factor back to 1 brings 0.25 back.
  m.SetGlobalVolumeFactor(0.0f);
  EXPECT_FLOAT_EQ(CategoryVolume(1), 0.0f);
  // Runs the first shot to its end, so the next peak is measured on a shot started while muted.
  Mix(6);
  ASSERT_EQ(m.Play(H("shot")), 1);
  EXPECT_EQ(Peak(Mix(3)), 0) << "muted whatever the volume";
  m.SetGlobalVolumeFactor(1.0f);
  EXPECT_FLOAT_EQ(CategoryVolume(1), 0.25f);
}

TEST_F(SoundMgrTest, DialogStartsAtTheVoiceOption) {
  auto dialogVolumes = [] {
    float kit = -1;
    SoundGroup* g = Mgr().GetGroupByName(H("dialog"));
    g->GetChannelGroup()->getVolume(&kit);
    return std::pair<float, float>(g->GetVolume(), kit);
  };
  Loaded();
  EXPECT_EQ(dialogVolumes(), std::make_pair(1.0f, 1.0f)) << "no game state: full volume";
  // The voice option is taken up during Init, so a new manager is needed, and the game state must
  // exist with its volume set before that Init. The settings record outlives the manager, so no
  // text is added again.
  DestroyMgr();

  ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
  GameState::pGS->VolumeVoSet(0.3f);
  Mgr().Init();
  auto [group, kit] = dialogVolumes();
  EXPECT_FLOAT_EQ(group, 0.3f);
  EXPECT_FLOAT_EQ(kit, 0.3f);
  GameState::Destroy();  // before the manager's heap check
}

TEST_F(SoundMgrTest, PausesNest) {
  SoundMgr& m = Loaded();
  m.PauseAllSounds(0);
  EXPECT_TRUE(CategoryPaused(0));
  EXPECT_TRUE(CategoryPaused(1));
  EXPECT_FALSE(CategoryPaused(2)) << "bit 0x4 plays through a partial pause";
  EXPECT_TRUE(DialogPaused());
  EXPECT_EQ(FMODHost_GetControllerSpeaker(0, nullptr), FMOD_WII_CONTROLLER_SPEAKER_OFF);
  m.ResumeAllSounds();
  EXPECT_FALSE(CategoryPaused(0));
  EXPECT_FALSE(DialogPaused());
  EXPECT_EQ(FMODHost_GetControllerSpeaker(3, nullptr), FMOD_WII_CONTROLLER_SPEAKER_ON);

  // Two pauses, one of them full, then two resumes. The first resume already frees category 2
  // although the latest pause was the partial one, so resumes are not paired with pauses in order.
  // Category 1 runs again once there have been as many resumes as pauses.
  m.PauseAllSounds(1);
  EXPECT_TRUE(CategoryPaused(2));
  m.PauseAllSounds(0);
  m.ResumeAllSounds();
  EXPECT_FALSE(CategoryPaused(2)) << "the full pause is undone";
  EXPECT_TRUE(CategoryPaused(1)) << "the others wait for the second resume";
  m.ResumeAllSounds();
  EXPECT_FALSE(CategoryPaused(1));

  // The counts must stop at zero. If they went to -2, the next pause would not bring them above
  // zero and nothing would be paused.
  m.ResumeAllSounds();
  m.ResumeAllSounds();
  EXPECT_EQ(m.GetPauseCount(), 0);
  EXPECT_EQ(m.GetFullPauseCount(), 0);
  m.PauseAllSounds(0);
  EXPECT_TRUE(CategoryPaused(1));
  m.ResumeAllSounds();
  EXPECT_FALSE(CategoryPaused(1)) << "extra resumes leave nothing owed";
}

TEST_F(SoundMgrTest, DuckersFollowTheirSourcesAttackAndRelease) {
  SoundMgr& m = Loaded();
  m.LoadCurrentVO();
  Settle();
  ASSERT_TRUE(m.IsVOLoaded());
  SoundDucker* d = m.GetDucker(0);
  SoundGroup* music = m.GetGroupByName(H("music"));
  // Read, not assumed, because the frames spent loading have already let the ducker rise some way
  // from its factor.
  float start = d->GetLevel();
  Frames(1, 0.1f);
  EXPECT_NEAR(d->GetLevel(), start + 0.05f, 1e-5) << "0.5 per second back up";
  Release();
  EXPECT_FLOAT_EQ(d->GetLevel(), 1.0f);
  FMOD::Channel* voice = nullptr;
  SoundEmitter::Start(H("line0"), &voice);
  // Zero-length frames let the line start and the group report it playing while the ducker stays
  // at 1.0, so the steps below begin from a known level.
  Frames(3, 0.0f);
  ASSERT_NE(voice, nullptr);
  ASSERT_TRUE(m.GetGroupByName(H("dialog"))->IsPlaying());
  // The drop from 1.0 to the factor 0.5 takes the attack time of 0.2 s, which is 2.5 per second:
  // 1.0 - 2.5 x 0.1 = 0.75.
  Frames(1, 0.1f);
  EXPECT_NEAR(d->GetLevel(), 0.75f, 1e-5) << "2.5 per second down";
  EXPECT_NEAR(music->GetDuckLevel(), 0.75f, 1e-5) << "the same frame's level";
  // 0.75 - 2.5 x 0.2 would be 0.25, so the floor at the factor is what gives 0.5.
  Frames(1, 0.2f);
  EXPECT_FLOAT_EQ(d->GetLevel(), 0.5f) << "and no lower";
  m.EnableDucking(0);
  // 0.5 + 0.5 x 0.4 = 0.7, the release rate, even though the voice still plays.
  Frames(1, 0.4f);
  EXPECT_NEAR(d->GetLevel(), 0.7f, 1e-5) << "disabled: it rises while its source plays";
  m.EnableDucking(1);
  // 0.7 - 2.5 x 0.04 = 0.6.
  Frames(1, 0.04f);
  EXPECT_NEAR(d->GetLevel(), 0.6f, 1e-5) << "enabled again: down from where it was";
  SoundEmitter::Stop(&voice);
  Frames(1, 0.0f);
  EXPECT_FALSE(m.GetGroupByName(H("dialog"))->IsPlaying());
}

// One update with the source silent, then one with it playing (the sfx
// group, bit 0x2); a zero time jumps straight to the limit.
TEST_F(SoundMgrTest, DuckerTimesIncludingZero) {
  SoundMgr& m = Loaded();
  struct Case {
    float attack, release, quietDt, quietLevel, loudDt, loudLevel;
  } cases[] = {
      {0.2f, 1.0f, 0.4f, 0.7f, 0.1f, 0.5f},  // 0.5/s up; 2.5/s down, floored at the factor
      {0.2f, 1.0f, 1.0f, 1.0f, 0.1f, 0.75f}, {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.5f}, {0.0f, 1.0f, 1.0f, 1.0f, 0.1f, 0.5f},
      {0.2f, 0.0f, 0.0f, 1.0f, 0.1f, 0.75f}, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f},
  };
  for (const Case& c : cases) {
    // Ends the shot of the case before; otherwise the quiet update would find the source still
    // playing and duck.
    m.StopAll();
    Frames(1, 0.0f);
    // A ducker of the test's own that the manager does not know, so nothing but the two Update
    // calls moves it. First row: 0.5 + 0.5 x 0.4 = 0.7, then 0.7 - 0.25 = 0.45, held at 0.5.
    SoundDucker d(0x2, 0, 0.5f, c.attack, c.release);
    ASSERT_FLOAT_EQ(d.GetLevel(), 0.5f);
    d.Update(c.quietDt);
    EXPECT_NEAR(d.GetLevel(), c.quietLevel, 1e-5) << c.attack << " " << c.release;
    ASSERT_EQ(m.Play(H("shot")), 1);
    d.Update(c.loudDt);
    EXPECT_NEAR(d.GetLevel(), c.loudLevel, 1e-5) << c.attack << " " << c.release;
  }
}

TEST_F(SoundMgrTest, TheLowestDuckerWins) {
  AddText(
      "<descriptors><soundsettings name=\"soundsettings\"><group name=\"music\"/><group name=\"sfx\"/>"
      "<ducker source=\"sfx\" dest=\"music\" factor=\"0.8\"/><ducker source=\"sfx\" dest=\"music\" "
      "factor=\"0.3\"/></soundsettings></descriptors>");
  SoundMgr& m = Mgr();
  m.Init();
  // With no time passing, both duckers still stand at their starting levels, 0.8 and 0.3. The
  // result is the lower of the two, not their product 0.24.
  Frames(1, 0.0f);
  EXPECT_FLOAT_EQ(m.GetGroupByName(H("music"))->GetDuckLevel(), 0.3f);
  EXPECT_EQ(m.GetGroupByName(H("music"))->GetNumDuckers(), 2);
}

// Globals outlive a test, so the call count is reset before use. The callback also counts through
// its context pointer, which proves that the pointer given to SetDVDErrorCB is handed back.
int gDVDStatus = -1, gDVDCalls = 0;
void OnDVDError(int status, void* context) {
  gDVDStatus = status;
  gDVDCalls++;
  *static_cast<int*>(context) += 1;
}

TEST_F(SoundMgrTest, OneDiscErrorAtATime) {
  // Neither Init nor a project is needed: the error record and its callback work on a bare
  // manager.
  SoundMgr& m = Mgr();
  int context = 0;
  gDVDCalls = 0;
  m.SetDVDErrorCB(OnDVDError, &context);
  OSHostSetReportEnabled(false);
  FMODHost_SetDriveStatus(4);
  m.CallDVDError(1);
  EXPECT_EQ(m.IsInDVDError(), 1);
  EXPECT_EQ(gDVDStatus, 4);
  EXPECT_EQ(ContentMgr::mErrorCode, 4);
  FMODHost_SetDriveStatus(6);
  m.CallDVDError(2);
  EXPECT_EQ(m.IsInDVDError(), 1) << "a second error changes only the error code";
  EXPECT_EQ(ContentMgr::mErrorCode, 6);
  EXPECT_EQ(gDVDCalls, 1);
  m.CancelDVDError(2);
  EXPECT_EQ(m.IsInDVDError(), 1) << "only its own source cancels";
  // The source that holds the error ends it, and the callback is told with status 0. This is the
  // second call counted below.
  m.CancelDVDError(1);
  EXPECT_EQ(m.IsInDVDError(), 0);
  EXPECT_EQ(gDVDStatus, 0);
  EXPECT_EQ(ContentMgr::mErrorCode, 0);
  FMODHost_SetDriveStatus(1);
  m.CallDVDError(2);
  EXPECT_EQ(gDVDCalls, 2) << "a busy drive calls no one";
  EXPECT_EQ(m.IsInDVDError(), 2) << "but the error is recorded";
  EXPECT_EQ(context, 2);
}

TEST_F(SoundMgrTest, TheListenerMovesThreeDEvents) {
  SoundMgr& m = Loaded();
  Release();
  m.HandleEventGroup(H("swapfx"), 1, nullptr, nullptr, nullptr);
  Settle();
  V_t origin = {0, 0, 0}, fwd = {0, 0, 1}, up = {0, 1, 0}, zero = {0, 0, 0};
  // The manager keeps this pointer and reads the position through it later, so the listener has to
  // live until it is removed.
  SoundListener& ear = *new SoundListener(&origin, &zero, &fwd, &up);  // engine memory, as the game's
  m.AddListener(&ear);
  V_t at = {5, 0, 0};
  FMOD::Event* hum = nullptr;
  // The listener faces +z with +y up, so an event at x = 5 lies to its right. Its level there is
  // (11 - 5) / (11 - 1) = 0.6 of full.
  ASSERT_EQ(m.Play(H("hum"), &at, &hum), 1);
  Frames(1, 0.0f);
  Mix(2);
  std::vector<u8> f = Test_ReadFile(wav);
  // The two channels are needed separately, so the last stereo frame is taken from the written
  // wav: left then right, each 16 bits with the low byte first.
  s16 left = (s16)(f[f.size() - 4] | f[f.size() - 3] << 8), right = (s16)(f[f.size() - 2] | f[f.size() - 1] << 8);
  EXPECT_EQ(left, 0) << "to the listener's right";
  EXPECT_NEAR(right, kHumLevel * 0.6, 2) << "roll-off from 1 to 11";
  ear.SetPosition(&at, &zero, &fwd);
  Frames(1, 0.0f);
  Mix(2);
  f = Test_ReadFile(wav);
  left = (s16)(f[f.size() - 4] | f[f.size() - 3] << 8);
  EXPECT_EQ(left, kHumLevel) << "the ear moved onto the event";
  // Must come before the delete, as the manager still holds the pointer. The second call shows
  // that removing a listener no longer registered does no harm.
  m.RemoveListener(&ear);
  m.RemoveListener(&ear);
  SoundEmitter::Stop(&hum, 0);
  ear.SetReverb(H("anything"), 1.0f);  // a hook with no effect
  delete &ear;
}

TEST_F(SoundMgrTest, FlushEmptiesEverythingAndInitWorksAgain) {
  SoundMgr& m = Loaded();
  V_t p = {0, 0, 0};
  SoundListener* ear = new SoundListener(&p, &p, &p, &p);
  m.AddListener(ear);
  // Leaves a request waiting for Flush to clear. No frame may run before the Flush, because a
  // frame would drop a group that no bank lists.
  m.HandleEventGroup(H("nogroup"), 1, nullptr, nullptr, nullptr);
  ASSERT_EQ(m.Play(H("theme")), 1);
  m.Flush();
  EXPECT_EQ(m.GetNumBanks(), 0);
  EXPECT_EQ(m.GetNumGroups(), 0u);
  EXPECT_EQ(m.GetNumDuckers(), 0);
  EXPECT_EQ(m.GetNumRequests(), 0);
  EXPECT_EQ(m.GetSoundInfo(H("shot")), nullptr);
  EXPECT_EQ(m.GetSettings(), nullptr);
  delete ear;  // listeners belong to whoever registered them
  EXPECT_EQ(SoundEmitter::GetMusicStart(0)->info, nullptr);
  Frames(2);  // not initialised: nothing runs
  // Flush emptied the banks and sound infos that the text readers had filled, so that text is read
  // again. The settings need no second reading, as DescMgr still has their record.
  AddText(kSoundsText);
  m.Init();
  Settle();
  EXPECT_TRUE(m.GetBank(H("level1"))->IsLoaded());
  EXPECT_EQ(m.Play(H("shot")), 1);
}

TEST_F(SoundMgrTest, AllocationFailureSweep) {
  // Read ahead of the sweep, and the bank and sound below are added by direct calls, so parsing
  // text is not among the swept allocations.
  AddText(kSettingsText);
  OSHostSetReportEnabled(false);
  bool done = false;
  Test_AllocSweep(
      [&] {
        SoundMgr* m = SoundMgrSingleton::Create();
        if (!m) return;  // no memory for the singleton itself: reported
        m->AddBank("level1", "snd", 1, H("level1"));
        m->AddSoundInfo(H("shot"), 1, 0, H("sfx"), 0, H("level1"));
        m->Init();
        m->HandleEventGroup(H("swapfx"), 1, nullptr, nullptr, nullptr);
        Settle();
      },
      [&](int n, bool hit) {
        if (!hit) {
          Release();
          EXPECT_EQ(Mgr().Play(H("shot")), 1) << "the run without a failure plays";
          done = true;
        }
        // The manager may be missing, or may have no heap yet, depending on which allocation
        // failed.
        if (SoundMgr* m = SoundMgr::Get()) {
          EXPECT_TRUE(!m->GetSoundHeap() || Heap_Check(m->GetSoundHeap())) << n;
        }
        // Torn down before the check, so the outer heap is examined without the manager, and the
        // next attempt creates everything anew.
        DestroyMgr();
        EXPECT_TRUE(Heap_Check(Mem_pCore2Heap)) << n;
        return !HasFailure();
      },
      {.limit = 400, .until = &done});
  // Still false if 400 attempts did not get past the last allocation, or if an earlier failure
  // stopped the sweep.
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace soundtest
