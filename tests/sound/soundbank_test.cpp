// Sound banks and the emitter: event-group requests and their reference
// counts, unloading and loading again, reads in flight, the voice bank, the
// voice ring, the music ring and its disc-error restart, a project the kit
// refuses (retried, or damaged), and the remote
// speaker routing.

#include "host/sc.h"
#include "tests/sound/sound_fixture.h"

namespace soundtest {
namespace {

class SoundBankTest : public SoundTest {
 protected:
  static SoundBank* Bank() { return Mgr().GetBank(H("level1")); }
  static void Count(void* context) { *static_cast<int*>(context) += 1; }
};

TEST_F(SoundBankTest, SwapGroupsCountTheirHolders) {
  SoundMgr& m = Loaded();
  int calls = 0;
  m.HandleEventGroup(H("swapfx"), 1, nullptr, Count, &calls);
  EXPECT_FALSE(m.IsAllSwapGroupLoaded());
  Settle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Bank()->GetLoadCount(1), 1);
  EXPECT_EQ(m.Play(H("once")), 1);
  Mix(4);
  m.HandleEventGroup(H("swapfx"), 1, nullptr, Count, &calls);
  Settle();
  EXPECT_EQ(Bank()->GetLoadCount(1), 2);
  EXPECT_EQ(calls, 1) << "a group already loaded calls only a script callback";
  m.HandleEventGroup(H("swapfx"), 0, nullptr, nullptr, nullptr);
  Settle();
  EXPECT_EQ(Bank()->GetLoadCount(1), 1);
  Frames(1);
  EXPECT_EQ(m.Play(H("once")), 1);
  m.HandleEventGroup(H("swapfx"), 0, nullptr, nullptr, nullptr);
  m.HandleEventGroup(H("swapfx"), 0, nullptr, nullptr, nullptr);
  Settle();
  EXPECT_EQ(Bank()->GetLoadCount(1), 0) << "released on the second unload; a third is consumed";
  EXPECT_EQ(m.GetNumRequests(), 0);
  EXPECT_EQ(m.Play(H("once")), 0);

  // Unloading the music group releases nothing it holds but keeps its count.
  m.HandleEventGroup(H("music"), 0, nullptr, nullptr, nullptr);
  Settle();
  EXPECT_EQ(Bank()->GetLoadCount(2), 1);
  // A group no bank lists is dropped with one report and holds back nothing.
  calls = 0;
  m.HandleEventGroup(H("nogroup"), 1, nullptr, Count, &calls);
  m.HandleEventGroup(H("swapfx"), 1, nullptr, Count, &calls);
  testing::internal::CaptureStderr();
  Frames(1);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.GetNumRequests(), 0) << "the request behind it was taken in the same frame";
  Settle();
  EXPECT_EQ(Bank()->GetLoadCount(1), 1);
  EXPECT_EQ(calls, 1) << "only the listed group's callback";
  EXPECT_TRUE(m.IsAllSwapGroupLoaded());
  size_t reports = 0;
  for (size_t at = report.find("no bank lists"); at != std::string::npos; at = report.find("no bank lists", at + 1))
    reports++;
  EXPECT_EQ(reports, 1u) << report;
}

// A project whose three static groups each bring a sample bank: every one is
// read after the project, so each group's events play their own samples.
TEST_F(SoundBankTest, EveryStaticGroupLoadsWithTheProject) {
  bake::Project pr;
  pr.groups = {"g0", "g1", "g2"};
  pr.categories = {{"music", 1.0f}, {"sfx", 1.0f}, {"sfxui", 1.0f}, {"dialog", 1.0f}};
  pr.banks = {"s0", "s1", "s2"};
  const s16 levels[3] = {500, 900, 1300};
  for (u32 g = 0; g < 3; g++) {
    bake::ProjectEvent e;
    e.projectId = 10 + g, e.group = g, e.category = 1, e.bank = g, e.subSound = 0;
    pr.events.push_back(e);
    WriteDiscFile("snd/s" + std::to_string(g) + ".fsb", bake::SampleBankImage({Sub(100, levels[g])}));
  }
  WriteDiscFile("snd/trio.fev", bake::EventProjectImage(pr));
  RemountDisc();
  AddText(kSettingsText);
  AddText(R"(<descriptors>
<sfxbanks name="trio_banks"><sfxbank file="trio" folder_wii="snd"/></sfxbanks>
<sfxeventgroups name="trio">
  <sfxeventgroup name="g0" fsb="s0" index="0" static="yes"/>
  <sfxeventgroup name="g1" fsb="s1" index="1" static="yes"/>
  <sfxeventgroup name="g2" fsb="s2" index="2" static="yes"/>
</sfxeventgroups>
<sounds name="trio_sounds"><group name="sfx">
  <sound name="t0" id="10" swpgroupid="0" prjid="trio"/>
  <sound name="t1" id="11" swpgroupid="1" prjid="trio"/>
  <sound name="t2" id="12" swpgroupid="2" prjid="trio"/>
</group></sounds>
</descriptors>)");
  SoundMgr& m = Mgr();
  m.Init();
  SoundBank* b = m.GetBank(H("trio"));
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 20 && !(b->IsLoaded() && m.IsAllSwapGroupLoaded()); i++) Frames(1);
  Frames(1);
  ASSERT_TRUE(b->IsLoaded());
  EXPECT_TRUE(m.IsAllSwapGroupLoaded());
  Release();
  for (int g = 0; g < 3; g++) {
    SCOPED_TRACE(g);
    EXPECT_EQ(b->GetLoadCount(g), 1);
    EXPECT_EQ(m.Play(H(("t" + std::to_string(g)).c_str())), 1);
    EXPECT_EQ(Peak(Mix(4)), levels[g]) << "the group's own sample bank is in";
  }
}

TEST_F(SoundBankTest, UnloadReleasesEveryHoldAndLoadsAgain) {
  SoundMgr& m = Loaded();
  m.HandleEventGroup(H("swapfx"), 1, nullptr, nullptr, nullptr);
  m.HandleEventGroup(H("swapfx"), 1, nullptr, nullptr, nullptr);
  Settle();
  ASSERT_EQ(Bank()->GetLoadCount(1), 2);
  u32 free = Heap_Avail(m.GetSoundMgrFSBHeap(), 0) + Heap_Avail(m.GetSoundMgrFSBHeap_2(), 0);
  for (int round = 0; round < 3; round++) {
    EXPECT_EQ(m.UnloadBank(H("level1")), 1);
    EXPECT_FALSE(Bank()->IsLoaded());
    for (int slot = 0; slot < 3; slot++) EXPECT_EQ(Bank()->GetLoadCount(slot), 0);
    EXPECT_EQ(m.Play(H("shot")), 0);
    m.LoadBank(H("level1"));
    m.HandleEventGroup(H("swapfx"), 1, nullptr, nullptr, nullptr);
    m.HandleEventGroup(H("swapfx"), 1, nullptr, nullptr, nullptr);
    Settle();
    ASSERT_TRUE(Bank()->IsLoaded());
    EXPECT_EQ(Bank()->GetLoadCount(1), 2);
    EXPECT_EQ(m.Play(H("hum")), 1);
    EXPECT_EQ(Heap_Avail(m.GetSoundMgrFSBHeap(), 0) + Heap_Avail(m.GetSoundMgrFSBHeap_2(), 0), free)
        << "no sample bank is left behind by an unload";
  }
  EXPECT_EQ(m.UnloadBank(H("nosuch")), 0);
  m.UnloadAllSwapGroups();
  EXPECT_EQ(Bank()->GetLoadCount(1), 1);
  EXPECT_EQ(Bank()->GetLoadCount(0), 1) << "static groups stay";
  m.UnloadAllSwapGroups();
  EXPECT_EQ(Bank()->GetLoadCount(1), 0);
}

TEST_F(SoundBankTest, ReadsInFlightOutliveTheirBank) {
  AddText(kSettingsText);
  AddText(kSoundsText);
  SoundMgr& m = Mgr();
  m.Init();  // the project read is queued
  EXPECT_EQ(Bank()->GetLoadState(), SoundBank::READING);
  m.UnloadBank(H("level1"));
  Frames(3);
  EXPECT_EQ(Bank()->GetLoadState(), SoundBank::NOT_LOADED) << "the read's completion changes nothing";
  m.LoadBank(H("level1"));
  Frames(1);  // project in, static group read under way
  m.Flush();  // deletes the bank with its read out
  Frames(2);
  Heap* heap = m.GetSoundHeap();
  EXPECT_TRUE(Heap_Check(heap));
}

// A project the disc lacks is a damaged disc, reported once by name and
// never read again; a voice bank it lacks is none to wait for.
TEST_F(SoundBankTest, AMissingProjectIsDamageAndAMissingVoiceBankNoWait) {
  AddText(kSettingsText);
  OSHostSetReportEnabled(false);
  DVDHostSetBadFileIsReadError(true);
  SoundMgr& m = Mgr();
  m.AddBank("gone", "snd", 1, H("gone"));
  m.Init();
  EXPECT_EQ(m.GetBank(H("gone"))->GetLoadState(), SoundBank::IMAGE_READ);
  EXPECT_EQ(DVDHostBadFileCount(), 1u);
  m.GetBank(H("gone"))->Load();
  EXPECT_EQ(DVDHostBadFileCount(), 1u);
  DVDHostSetBadFileIsReadError(false);
  DVDHostClearDriveStatus();
  ContentMgr::mErrorCode = 0;
  remove((disc + "/vo/vo_eng.wii").c_str());
  RemountDisc();
  m.LoadCurrentVO();
  EXPECT_EQ(m.GetBank(0), nullptr);
  EXPECT_TRUE(m.IsVOLoaded()) << "no voice bank: nothing to wait for";
}

// A project the kit refuses while it is not ready is offered again each
// frame and loads once the kit takes it; the refusal is logged once. A
// project image cut short is a damaged disc file: the kit reads it once,
// the file is reported once by name, and it is never offered again.
TEST_F(SoundBankTest, ARefusedProjectIsRetriedUnlessItsImageIsDamaged) {
  AddText(kSettingsText);
  AddText(kSoundsText);
  std::vector<u8> cut = ProjectImage();
  cut.resize(cut.size() / 2);
  WriteDiscFile("snd/cut.fev", cut);
  RemountDisc();
  SoundMgr& m = Mgr();
  m.AddBank("cut", "snd", 1, H("cut"));
  DVDHostSetBadFileIsReadError(true);
  FMODHost_InjectFault(FMODHOST_FAULT_LOAD_NOT_READY, 6);
  testing::internal::CaptureStderr();
  m.Init();
  Frames(4);
  EXPECT_EQ(Bank()->GetLoadState(), SoundBank::IMAGE_READ) << "refused, kept for the next frame";
  Settle();
  EXPECT_TRUE(Bank()->IsLoaded()) << "taken once the kit is ready";
  EXPECT_EQ(m.Play(H("shot")), 1);
  EXPECT_EQ(DVDHostBadFileCount(), 0u) << "a kit not ready is no damage";

  m.LoadBank(H("cut"));
  Frames(20);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(m.GetBank(H("cut"))->IsLoaded());
  EXPECT_EQ(DVDHostBadFileCount(), 1u);
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("SoundBank - Error, the kit refused the project 'snd/level1.fev' (56)"), 1) << log;
  EXPECT_EQ(count("ReadProject - Error"), 1) << "the damaged image is offered once\n" << log;
  EXPECT_EQ(count("DVD: the disc file snd/cut.fev is damaged"), 1) << log;
  DVDHostSetBadFileIsReadError(false);
  DVDHostClearDriveStatus();
}

// An empty project file is a damaged disc file too: reported once by name,
// never loaded, and not read again when the bank is asked for once more.
TEST_F(SoundBankTest, AnEmptyProjectIsReportedDamagedOnce) {
  AddText(kSettingsText);
  WriteDiscFile("snd/empty.fev", {});
  RemountDisc();
  SoundMgr& m = Mgr();
  m.AddBank("empty", "snd", 1, H("empty"));
  DVDHostSetBadFileIsReadError(true);
  testing::internal::CaptureStderr();
  m.Init();
  m.LoadBank(H("empty"));
  Frames(10);
  m.LoadBank(H("empty"));
  Frames(10);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(m.GetBank(H("empty"))->IsLoaded());
  EXPECT_EQ(DVDHostBadFileCount(), 1u) << log;
  const std::string line = "DVD: the disc file snd/empty.fev is damaged";
  const size_t at = log.find(line);
  EXPECT_NE(std::string::npos, at) << log;
  EXPECT_EQ(std::string::npos, log.find(line, at + 1)) << "reported once\n" << log;
  DVDHostSetBadFileIsReadError(false);
  DVDHostClearDriveStatus();
}

// The voice-bank codes, in language order, and the bank LoadCurrentVO opens
// for the console's language: its own when the disc has it, else the
// first language's.
TEST_F(SoundBankTest, VoiceBankFollowsTheConsoleLanguage) {
  const char* const codes[TEXTLANGUAGE_COUNT] = {"eng", "ger", "spa", "fre", "ita", "dut",
                                                 "dan", "nor", "fin", "swe", "jap", "rus"};
  for (int i = 0; i < TEXTLANGUAGE_COUNT; i++) EXPECT_STREQ(g_VoStrings[i], codes[i]) << i;
  WriteDiscFile("vo/vo_ger.wii", bake::SampleBankImage({Sub(300, 2100)}));
  RemountDisc();
  SoundMgr& m = Loaded();
  struct Case {
    u8 console;
    const char* file;
  } cases[] = {{2, "vo_ger.wii"}, {1, "vo_eng.wii"}, {3, "vo_eng.wii"}, {6, "vo_eng.wii"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.console));
    ASSERT_TRUE(SCHostSetLanguage(c.console));
    m.LoadCurrentVO();
    SoundBank* vo = m.GetBank(0);
    ASSERT_NE(vo, nullptr);
    EXPECT_STREQ(vo->GetFileName(), c.file);
  }
  SCHostSetLanguage(SC_LANG_ENGLISH);
}

TEST_F(SoundBankTest, VoiceBankAndTheVoiceRing) {
  SoundMgr& m = Loaded();
  m.LoadCurrentVO();
  EXPECT_FALSE(m.IsVOLoaded());
  Settle();
  ASSERT_TRUE(m.IsVOLoaded());
  Release();
  FMOD::Channel* line = nullptr;
  SoundEmitter::Start(H("line1"), &line);
  Frames(3, 0.0f);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(SoundEmitter::IsPlaying(&line), 1);
  EXPECT_EQ(SoundEmitter::IsPositional(&line), 0);
  EXPECT_EQ(Peak(Mix(3)), 1100) << "sub-sound 1 on the dialog channel group";
  Mix(2);
  Frames(1, 0.0f);
  EXPECT_EQ(SoundEmitter::IsPlaying(&line), 0);
  EXPECT_EQ(SoundEmitter::GetVoiceStart(0)->info, nullptr) << "the record is free again";

  FMOD::Channel* lines[17] = {};
  for (FMOD::Channel*& c : lines) SoundEmitter::Start(H("line0"), &c);
  int used = 0;
  for (int i = 0; i < SoundEmitter::NUM_VOICE; i++) used += SoundEmitter::GetVoiceStart(i)->info != nullptr;
  EXPECT_EQ(used, 16) << "the seventeenth finds its record in use";
  EXPECT_EQ(SoundEmitter::GetVoiceStart(0)->requester, &lines[15]) << "the ring came round once";

  // Mission start: the voice bank is made again; pending lines are forgotten.
  m.LoadCurrentVO();
  for (int i = 0; i < SoundEmitter::NUM_VOICE; i++) EXPECT_EQ(SoundEmitter::GetVoiceStart(i)->info, nullptr);
  Settle();
  EXPECT_TRUE(m.IsVOLoaded());
  m.UnloadBank(0);
  EXPECT_EQ(m.GetBank(0), nullptr);
  EXPECT_TRUE(m.IsVOLoaded());
}

// Owners that stop their lines and go: pending or playing, the records
// naming them are withdrawn and their variables never touched again (the
// address checker sees any write or read after the delete).
TEST_F(SoundBankTest, AStoppedRequesterIsNeverWrittenAfterItGoes) {
  SoundMgr& m = Loaded();
  m.LoadCurrentVO();
  Settle();
  Release();
  auto recordOf = [](FMOD::Channel** requester) {
    for (int i = 0; i < SoundEmitter::NUM_VOICE; i++)
      if (SoundEmitter::GetVoiceStart(i)->info && SoundEmitter::GetVoiceStart(i)->requester == requester) return i;
    return -1;
  };
  FMOD::Channel* kept = nullptr;
  SoundEmitter::Start(H("line1"), &kept);
  auto* playing = new FMOD::Channel*(nullptr);
  SoundEmitter::Start(H("line2"), playing);
  Frames(3, 0.0f);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(*playing, nullptr);
  SoundEmitter::Stop(playing);
  EXPECT_EQ(recordOf(playing), -1);
  delete playing;

  auto* pending = new FMOD::Channel*(nullptr);
  SoundEmitter::Start(H("line0"), pending);
  int slot = recordOf(pending);
  ASSERT_GE(slot, 0);
  SoundEmitter::Stop(pending);
  EXPECT_EQ(SoundEmitter::GetVoiceStart(slot)->info, nullptr) << "the record is free again";
  delete pending;
  Frames(3, 0.0f);
  EXPECT_EQ(SoundEmitter::IsPlaying(&kept), 1) << "the line that started plays on in its own variable";
  EXPECT_EQ(Peak(Mix(3)), 1100) << "only line 1 is mixed";
}

TEST_F(SoundBankTest, VoiceStreamDiscErrorReloadsTheBank) {
  SoundMgr& m = Loaded();
  m.LoadCurrentVO();
  Settle();
  OSHostSetReportEnabled(false);
  FMOD::Channel* line = nullptr;
  FMODHost_SetDriveStatus(4);
  FMODHost_InjectFault(FMODHOST_FAULT_OPEN_DISC_READ, 1);
  SoundEmitter::Start(H("line2"), &line);
  EXPECT_EQ(m.IsInDVDError(), SoundMgr::DVDERR_VOICE);
  EXPECT_EQ(m.GetBank(0)->GetLoadState(), SoundBank::RELOADING);
  FMODHost_ClearDriveStatus();
  Frames(6, 0.0f);
  EXPECT_TRUE(m.GetBank(0)->IsLoaded()) << "reloaded while the error stood";
  EXPECT_EQ(m.IsInDVDError(), 0) << "the line asked again for its sub-sound and ended the error";
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(Peak(Mix(3)), 1200);
}

TEST_F(SoundBankTest, MusicRingAndDiscErrorRestart) {
  SoundMgr& m = Loaded();
  FMOD::Event* ev[5] = {};
  for (int i = 0; i < 5; i++) ASSERT_EQ(m.Play(H(i % 2 ? "theme2" : "theme"), nullptr, &ev[i]), 1) << i;
  EXPECT_EQ(SoundEmitter::GetMusicStart(0)->event, ev[4]) << "the fifth replaces the oldest";
  EXPECT_EQ(SoundEmitter::GetMusicStart(1)->event, ev[1]);
  ASSERT_EQ(m.Play(H("shot")), 1);
  EXPECT_EQ(SoundEmitter::GetMusicStart(1)->event, ev[1]) << "only music enters the ring";

  OSHostSetReportEnabled(false);
  FMODHost_SetDriveStatus(4);
  FMODHost_InjectFault(FMODHOST_FAULT_EVENT_DISC_READ, 1);  // met by record 0
  Frames(1, 0.0f);
  EXPECT_EQ(m.IsInDVDError(), SoundMgr::DVDERR_MUSIC);
  EXPECT_EQ(SoundEmitter::GetMusicStart(0)->restart, 1);
  EXPECT_EQ(SoundEmitter::GetMusicStart(0)->event, nullptr);
  Frames(1, 0.0f);
  const SoundEmitter::MusicStart* r = SoundEmitter::GetMusicStart(0);
  EXPECT_EQ(r->restart, 0);
  EXPECT_EQ(SoundEmitter::IsPlaying(const_cast<FMOD::Event**>(&r->event)), 1) << "started again";
  FMODHost_SetDriveStatus(0);
  Frames(1, 0.0f);
  EXPECT_EQ(m.IsInDVDError(), 0) << "an idle drive ends the music error";
  m.StopAll();
  Frames(1, 0.0f);
  EXPECT_EQ(SoundEmitter::IsPlaying(&ev[4]), 0);
}

TEST_F(SoundBankTest, RemoteSpeakerTakesTheNextOneShot) {
  SoundMgr& m = Loaded();
  m.HandleEventGroup(H("swapfx"), 1, nullptr, nullptr, nullptr);
  Settle();
  SoundEmitter::PlaySoundOnRemote(1);
  SoundEmitter::PlaySoundOnRemote(7);  // no such remote
  FMOD::Event* hum = nullptr;
  ASSERT_EQ(SoundEmitter::Start(H("hum"), nullptr, nullptr, &hum), 1);
  EXPECT_EQ(SoundEmitter::GetRemoteEvent(1), nullptr) << "a looping sound leaves the request";
  EXPECT_EQ(SoundEmitter::GetRemoteRequest(1), 1);
  FMOD::Event* shot = nullptr;
  ASSERT_EQ(SoundEmitter::Start(H("shot"), nullptr, nullptr, &shot), 1);
  EXPECT_EQ(SoundEmitter::GetRemoteEvent(1), shot);
  unsigned routed = 0;
  EXPECT_EQ(FMODHost_GetControllerSpeaker(1, &routed), FMOD_WII_CONTROLLER_SPEAKER_ON);
  EXPECT_EQ(routed, (unsigned)(uintptr_t)shot);
  EXPECT_EQ(FMODHost_GetControllerSpeaker(0, nullptr), FMOD_WII_CONTROLLER_SPEAKER_OFF);
  Mix(8);
  Frames(1, 0.0f);
  EXPECT_EQ(SoundEmitter::GetRemoteEvent(1), nullptr) << "the one-shot ended";
  EXPECT_EQ(FMODHost_GetControllerSpeaker(1, nullptr), FMOD_WII_CONTROLLER_SPEAKER_OFF);
  SoundEmitter::Stop(&hum, 1);
}

}  // namespace
}  // namespace soundtest
