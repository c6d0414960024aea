// Shared set-up of the sound tests: a disc folder holding a sample event
// project, its sample banks and a voice bank (written by the sound writer),
// the file layer and an inline stream queue, an inline mixer writing a WAV,
// the descriptor manager with the sound types, the script manager, and
// helpers that run frames and read what the mixer played.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "components/descmgr.h"
#include "core/brixheap.h"
#include "core/cdvd.h"
#include "core/crc32.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/iopstreamer.h"
#include "core/streammgr.h"
#include "host/ax.h"
#include "host/dvd.h"
#include "host/os.h"
#include "host/soundkit.h"
#include "script/dscriptmgr.h"
#include "sound/soundbank.h"
#include "sound/sounddesc.h"
#include "sound/soundemitter.h"
#include "sound/soundgroup.h"
#include "sound/soundmgr.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/soundwriter.h"

namespace soundtest {

using namespace Keystone::Sound;

inline int H(const char* s) { return (int)Keystone::Crc32(s).Value(); }

// Project "level1" in folder "snd": event groups 0 "base" (static, bank
// "base"), 1 "swapfx" (bank "swapfx"), 2 "music" (music, silent events).
// Categories in group-slot order: music, sfx, sfxui, dialog.
enum : u32 { kShot = 1, kHum = 2, kTheme = 3, kKeep = 4, kOnce = 5, kTheme2 = 6 };

constexpr s16 kShotLevel = 2000, kKeepLevel = 700, kHumLevel = 1200, kOnceLevel = 300;

inline bake::SubSound Sub(u32 frames, s16 level) {
  bake::SubSound s;
  s.samples.assign(frames, level);
  return s;
}

inline std::vector<u8> ProjectImage() {
  bake::Project pr;
  pr.groups = {"base", "swapfx", "music"};
  pr.categories = {{"music", 1.0f}, {"sfx", 1.0f}, {"sfxui", 1.0f}, {"dialog", 1.0f}};
  pr.banks = {"base", "swapfx"};
  bake::ProjectEvent shot;
  shot.projectId = kShot, shot.group = 0, shot.category = 1, shot.bank = 0, shot.subSound = 0;
  bake::ProjectEvent keep;
  keep.projectId = kKeep, keep.group = 0, keep.category = 2, keep.bank = 0, keep.subSound = 1, keep.oneShot = false;
  bake::ProjectEvent hum;
  hum.projectId = kHum, hum.group = 1, hum.category = 1, hum.bank = 1, hum.subSound = 0, hum.oneShot = false;
  hum.is3D = true, hum.minDistance = 1.0f, hum.maxDistance = 11.0f;
  bake::ProjectEvent once;
  once.projectId = kOnce, once.group = 1, once.category = 1, once.bank = 1, once.subSound = 1;
  bake::ProjectEvent theme;
  theme.projectId = kTheme, theme.group = 2, theme.category = 0, theme.oneShot = false, theme.maxInstances = 8;
  bake::ProjectEvent theme2 = theme;
  theme2.projectId = kTheme2;
  pr.events = {shot, keep, hum, once, theme, theme2};
  return bake::EventProjectImage(pr);
}

constexpr char kSettingsText[] = R"(<descriptors>
<soundsettings name="soundsettings">
  <group name="music"/><group name="sfx"/><group name="sfxui"/><group name="dialog"/>
  <ducker source="dialog" dest="music|sfx" factor="0.5" attack="0.2" release="1.0"/>
</soundsettings>
<sfxeventgroups name="level1">
  <sfxeventgroup name="base" fsb="base" index="0" static="yes"/>
  <sfxeventgroup name="swapfx" fsb="swapfx" index="1" heap="1"/>
  <sfxeventgroup name="music" fsb="mus" index="2" music="yes"/>
</sfxeventgroups>
</descriptors>)";

constexpr char kSoundsText[] = R"(<descriptors>
<sfxbanks name="banklist">
  <sfxbank file="Level1" folder_wii="Snd"/>
</sfxbanks>
<sounds name="soundlist">
  <group name="sfx">
    <sound name="shot" id="1" swpgroupid="0" prjid="level1"/>
    <sound name="hum" id="2" swpgroupid="1" prjid="level1"/>
    <sound name="once" id="5" swpgroupid="1" prjid="level1"/>
  </group>
  <group name="music">
    <sound name="theme" id="3" swpgroupid="2" prjid="level1"/>
    <sound name="theme2" id="6" swpgroupid="2" prjid="level1"/>
  </group>
  <group name="sfxui"><sound name="keep" id="4" swpgroupid="0" prjid="level1"/></group>
  <group name="dialog">
    <sound name="line0" id="0" subtitle="Sub0"/>
    <sound name="line1" id="1" swpgroupid="7" prjid="level1"/>
    <sound name="line2" id="2"/>
  </group>
</sounds>
</descriptors>)";

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static Heap* sink = Heap_NewInMem2(4 << 20, "Sound Test Sink", 3);
    ASSERT_NE(sink, nullptr);
    mDepth = Mem_iPushed;
    Mem_SetHeap(sink);
    DVDHostSetInline(true);
    AIHostSetInline(true);
    DVDInit();
    streamHostSetInline(true);
    disc = Test_TempDir("sound_disc");
    WriteDiscFile("snd/level1.fev", ProjectImage());
    WriteDiscFile("snd/base.fsb", bake::SampleBankImage({Sub(400, kShotLevel), Sub(100, kKeepLevel)}));
    WriteDiscFile("snd/swapfx.fsb", bake::SampleBankImage({Sub(100, kHumLevel), Sub(150, kOnceLevel)}));
    WriteDiscFile("vo/vo_eng.wii", bake::SampleBankImage({Sub(300, 1000), Sub(300, 1100), Sub(300, 1200)}));
    ASSERT_TRUE(DVDHostMount(disc.c_str()));
    ContentMgr::Create();
    CFile::Create();
    CDVD_Create(0, 0);
    for (StreamMgr::DataTypeInfo& t : table) t = {4, 64};
    ASSERT_TRUE(StreamMgr::Create(256, 256, table));
    wav = Test_TempDir("sound_wav") + "/out.wav";
    ASSERT_TRUE(AXHostSetWavOutput(wav.c_str()));
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_TRUE(DescMgr::Create(0x54000));
    SoundDesc_Register();
    mCore2Free = Heap_Avail(Mem_pCore2Heap, 0);
  }

  void TearDown() override {
    DestroyMgr();
    SoundMgr::DestroyZephyrClass();
    DescMgr::Destroy();
    DScriptMgr::Destroy();
    StreamMgr::Destroy();
    AXQuit();
    AIReset();
    AXHostSetWavOutput(nullptr);
    FMODHost_ClearDriveStatus();
    for (int f = 0; f < FMODHOST_FAULT_COUNT; f++) FMODHost_InjectFault((FMODHost_Fault)f, 0);
    ContentMgr::mErrorCode = 0;
    Mem_HostFailAfter(-1);
    OSHostSetReportEnabled(true);
    while (Mem_iPushed > mDepth) Mem_SetHeap(nullptr);
  }

  void DestroyMgr() {
    if (!SoundMgrSingleton::InstancePtr()) return;
    SoundMgrSingleton::DestroySingleton();
    Frames(1);  // reads handed over by the banks finish and free themselves
    EXPECT_EQ(mCore2Free, Heap_Avail(Mem_pCore2Heap, 0)) << "the sound heap went back whole";
  }

  void WriteDiscFile(const std::string& path, const std::vector<u8>& bytes) {
    std::string full = disc + "/" + path;
    mkdir(full.substr(0, full.rfind('/')).c_str(), 0755);
    FILE* f = fopen(full.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  void RemountDisc() { ASSERT_TRUE(DVDHostMount(disc.c_str())); }

  static void AddText(const char* text) { DescMgr::AddXML(text, (int)strlen(text), 0); }

  static SoundMgr& Mgr() { return SoundMgrSingleton::Instance(); }

  // The manager from the text descriptors, initialised, the project loaded.
  SoundMgr& Loaded() {
    AddText(kSettingsText);
    AddText(kSoundsText);
    SoundMgr& m = Mgr();
    m.Init();
    Settle();
    return m;
  }

  // One frame: stream completions, then the sound frame.
  static void Frames(int n, float dt = 1.0f / 60) {
    for (int i = 0; i < n; i++) {
      StreamMgr::Update(dt);
      if (SoundMgr* m = SoundMgr::Get()) m->Update(dt);
    }
  }
  // The loaded manager with its voice bank, and the script global "count"
  // at 0 (the voice tests' finish callbacks count in it).
  void LoadVoices() {
    VM::VarType zero;
    VM::SetNumber(&zero, 0.0f);
    VM::SetVar(H("count"), &zero);
    Loaded().LoadCurrentVO();
    Settle();
    ASSERT_TRUE(Mgr().IsVOLoaded());
  }

  // Frames until every bank and request is done.
  static void Settle() {
    for (int i = 0; i < 20; i++) {
      Frames(1);
      SoundMgr* m = SoundMgr::Get();
      SoundBank* b = m ? m->GetBank(H("level1")) : nullptr;
      if (m && m->IsAllSwapGroupLoaded() && (!b || b->IsLoaded()) && m->IsVOLoaded()) break;
    }
    Frames(1);
  }
  // Ducking settled: the duckers' levels back at 1 while nothing ducks.
  static void Release() { Frames(1, 1.5f); }

  // Mixes n blocks; the left samples of everything played since the last call.
  std::vector<s16> Mix(u32 blocks) {
    AIHostTick(blocks);
    std::vector<u8> f = Test_ReadFile(wav);
    std::vector<s16> out;
    for (size_t i = 44 + mRead; i + 3 < f.size(); i += 4) out.push_back((s16)(f[i] | f[i + 1] << 8));
    mRead = f.size() > 44 ? f.size() - 44 : 0;
    return out;
  }
  static s16 Peak(const std::vector<s16>& v) {
    s16 p = 0;
    for (s16 s : v) p = (s16)std::max<int>(p, std::abs((int)s));
    return p;
  }

  std::string disc, wav;
  StreamMgr::DataTypeInfo table[STREAM_NUM_TYPES];
  int mDepth = 0;
  u32 mCore2Free = 0;
  size_t mRead = 0;
};

}  // namespace soundtest
