// The sample disc's boot files, as baked into the build's disc folder, read
// back through the engine's own loaders: the global data set through the
// file database with its fix-ups, the boot descriptors through the
// descriptor manager, the status scripts through the script manager, the
// language files through the string table, the save banner and icons and
// the home-button icon through the TPL reader.

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "components/archetypes.h"
#include "components/componentfactory.h"
#include "components/descmgr.h"
#include "components/physicalcomponent.h"
#include "components/triggercomponent.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/db_fix.h"
#include "core/hostnames.h"
#include "game/datahandlers.h"
#include "game/gamestate.h"
#include "game/mcmgr_wii.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "game/persistencemgr.h"
#include "gfx/THPSimple.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_skelanim.h"
#include "gfx/framebuffer.h"
#include "gfx/gltextmgr.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/mffontdesc.h"
#include "gfx/notetrack.h"
#include "gfx/texobj.h"
#include "host/tpl.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "sound/sounddesc.h"
#include "tests/tools/baked_disc_fixture.h"
#include "tools/bakelib/desctypes.h"
#include "ui/effectdesc.h"
#include "ui/overlaydesc.h"
#include "ui/scrollcredits.h"
#include "ui/virtualkeyboardelementdesc.h"

namespace {

u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

class DiscBootTest : public BakedDiscFixture {
 protected:
  void SetUp() override {
    BakedDiscFixture::SetUp();
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_TRUE(DescMgr::Create(344064));
    bakelib::RegisterDescTypes();
    ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
    ASSERT_TRUE(Game_RegisterDataHandlers());
  }
  void TearDown() override {
    DB_Delete();
    if (gl) wiiglHostShutdown();
    DescMgr::Destroy();
    DScriptMgr::Destroy();
    DBFixture::TearDown();
  }
  bool gl = false;
  // A data set, with its load's outcome.
  DBLoad LoadSet(int group, const char* name) {
    DBLoad l;
    DB_QFile(group, name, DBLoad::CB, &l);
    InHeap([] { return RunUntilDone(); });
    return l;
  }
  // A file for its type's handler.
  void Load(int group, const char* name) {
    DB_QFile(group, name, nullptr, nullptr);
    InHeap([] { return RunUntilDone(); });
  }
  template <class T>
  static const T* Desc(const char* name, u32 type) {
    return static_cast<const T*>(DescMgr::FindID((int)H(name), (int)type));
  }
};

TEST_F(DiscBootTest, TheGlobalDataSetRegistersTheButtonFontTexture) {
  ASSERT_TRUE(gl = wiiglInit());
  EXPECT_EQ(DB_STATUS_LOADED, LoadSet(10000, "global/global").status);
  const TexRom* t = static_cast<const TexRom*>(DB_GetTex(H("font_button")));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(64, TexRom_Width(t));
  EXPECT_EQ(64, TexRom_Height(t));
  // RGBA8 tiles: texel (2, 2) holds the first cell's face colour, A R then G B.
  const u8* level0 = TexRom_MipMapImage(t, 0);
  u32 in = 2 * 4 + 2;
  EXPECT_EQ(255, level0[2 * in]);
  EXPECT_EQ(40, level0[2 * in + 1]);
  EXPECT_EQ(40, level0[32 + 2 * in]);
  EXPECT_EQ(200, level0[33 + 2 * in]);
}

TEST_F(DiscBootTest, TheSampleMeshComesFromItsGltfSourceWithItsTexture) {
  ASSERT_TRUE(gl = wiiglInit());
  ASSERT_EQ(DB_STATUS_LOADED, LoadSet(10, "samples/samples").status);
  auto* data = static_cast<Mesh3dData_Wii*>(Database_Find(DB_GetDatabase(), DATASET_SLOT_MESH3DDATA, H("crate")));
  auto* mesh = static_cast<Mesh3d_Wii*>(Database_Find(DB_GetDatabase(), DATASET_SLOT_MESH3D, H("crate")));
  ASSERT_TRUE(data && mesh);
  EXPECT_EQ(24, data->numVerts) << "six faces of four corners";
  EXPECT_EQ(mesh->data.get(), data);
  EXPECT_EQ(data->materials->Texture(0), _glTextureManager_Find(H("crate")));
}

TEST_F(DiscBootTest, TheSampleCharacterHasItsSkeletonAndAOneSecondWalk) {
  ASSERT_TRUE(gl = wiiglInit());
  ASSERT_EQ(DB_STATUS_LOADED, LoadSet(10, "samples/samples").status);
  Database* db = DB_GetDatabase();
  auto* bones = static_cast<BoneArray*>(Database_Find(db, DATASET_SLOT_BONES, H("walker_bones_lod0")));
  auto* walk = static_cast<SkelAnim*>(Database_Find(db, DATASET_SLOT_SKELANIM, H("walk")));
  auto* mesh = static_cast<Mesh3dData_Wii*>(Database_Find(db, DATASET_SLOT_MESH3DDATA, H("walker_lod0")));
  ASSERT_TRUE(bones && walk && mesh);
  EXPECT_EQ(96, mesh->numVerts) << "four boxes of 24 corners";
  EXPECT_EQ(8, bones->count) << "root, pelvis, two thighs, spine, two hands, head";
  EXPECT_EQ(bones->boneTypesHash, SkelAnim_BoneTypesHash(walk));
  EXPECT_FLOAT_EQ(4800.0f, SkelAnim_Duration(walk)) << "one second in ticks";
  // One track set per bone, in the skeleton's order (animations of one
  // skeleton share its translation table): the legs swing (five rotation
  // keys), the pelvis bobs (five position keys); the other tracks hold the
  // rest pose.
  ASSERT_EQ(bones->count, SkelAnim_NumAnims(walk));
  for (int i = 0; i < bones->count; i++) {
    const SkelAnimBoneTracks* t = SkelAnim_Tracks(walk, i);
    ASSERT_TRUE(t->position.get() && t->rotation.get()) << i;
    EXPECT_EQ(SkelAnim_BoneType(walk, i), BoneArray_Bone(bones, i)->type) << i;
    const bool pelvis = SkelAnim_BoneType(walk, i) == 31;
    const bool leg = i == 2 || i == 3;
    EXPECT_EQ(pelvis ? 5 : 1, AnimTrack_NumKeys(t->position.get())) << i;
    EXPECT_EQ(leg ? 5 : 1, AnimTrack_NumKeys(t->rotation.get())) << i;
  }
}

// The enemies' swing carries its note track: the right hand's weapon on at
// 0.2 s and off at 0.7 s.
TEST_F(DiscBootTest, TheSwingsNotesSwitchTheRightHandsWeapon) {
  ASSERT_TRUE(gl = wiiglInit());
  ASSERT_EQ(DB_STATUS_LOADED, LoadSet(10, "global/a_plyr").status);
  auto* swing = static_cast<SkelAnim*>(Database_Find(DB_GetDatabase(), DATASET_SLOT_SKELANIM, H("walker_swing")));
  ASSERT_NE(swing, nullptr);
  const AnimTrack* notes = SkelAnim_Notetrack(swing);
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(2, AnimTrack_NumKeys(notes));
  const float length = SkelAnim_Duration(swing);
  int on = 0, off = 0;
  Notetrack_Interp(notes, 0.25f * 4800, 0.1f * 4800, length, &on, nullptr, nullptr, 0);
  Notetrack_Interp(notes, 0.75f * 4800, 0.25f * 4800, length, &off, nullptr, nullptr, 0);
  EXPECT_EQ(on, 0x04000000) << "on between 0.1 and 0.25 s";
  EXPECT_EQ(off, 0x00800000) << "off between 0.25 and 0.75 s";
  auto* idle = static_cast<SkelAnim*>(Database_Find(DB_GetDatabase(), DATASET_SLOT_SKELANIM, H("walker_idle")));
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(SkelAnim_Notetrack(idle), nullptr) << "no notes asked for";
}

// Every animation the enemies' AI script plays by name is in the player's
// data set (one it lacks is asked of the stream, which has none).
TEST_F(DiscBootTest, TheAnimationsTheEnemyScriptPlaysAreOnTheDisc) {
  ASSERT_TRUE(gl = wiiglInit());
  ASSERT_EQ(DB_STATUS_LOADED, LoadSet(10, "global/a_plyr").status);
  std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/aienemy.ds");
  ASSERT_FALSE(text.empty());
  const std::string script(text.begin(), text.end());
  const std::regex played("animation\\s*=\\s*'([a-z_0-9]+)'");
  int named = 0;
  for (std::sregex_iterator m(script.begin(), script.end(), played), end; m != end; ++m, named++)
    EXPECT_NE(Database_Find(DB_GetDatabase(), DATASET_SLOT_SKELANIM, H((*m)[1].str().c_str())), nullptr)
        << (*m)[1].str();
  EXPECT_GE(named, 2) << "the idle pair";
}

TEST_F(DiscBootTest, TheSampleMoviePlaysItsFramesFromThePngSources) {
  ASSERT_TRUE(THPSimpleInit(0));
  ASSERT_TRUE(THPSimpleOpen("fmv/sample.thp"));
  void* buffer = InHeap([] { return _Mem_AllocAlign(THPSimpleCalcNeedMemory(), 5); });
  ASSERT_NE(buffer, nullptr);
  ASSERT_TRUE(THPSimpleSetBuffer(buffer) && THPSimplePreLoad(0));
  EXPECT_EQ(8u, THPSimpleGetTotalFrame());
  // Frame 1: a white bar over x 9 to 15 on a (30, 80, 160) ground (luminance 74).
  ASSERT_EQ(THP_SIMPLE_DECODED, THPSimpleDecode(0));
  ASSERT_EQ(THP_SIMPLE_DECODED, THPSimpleDecode(0));
  const u8* y = static_cast<const u8*>(THPSimpleGetBuffer(0));
  ASSERT_NE(y, nullptr);
  auto at = [y](u32 x, u32 row) { return y[((row / 4) * 8 + x / 8) * 32 + (row % 4) * 8 + x % 8]; };  // 8 x 4 tiles
  EXPECT_NEAR(74, at(1, 20), 6);
  EXPECT_NEAR(255, at(12, 20), 6);
  THPSimpleLoadStop();
  THPSimpleClose();
  THPSimpleQuit();
  Mem_Free(buffer);
}

TEST_F(DiscBootTest, TheBootDescriptorsLoadWithTheirValues) {
  Load(10000, "global/scripts/universe.ddf");
  Load(10000, "global/scripts/wii.ddf");
  EXPECT_EQ(7, DescMgr::CountByType((int)EFFECT_DESC_TYPE));
  const char* effects[] = {"mono", "blur", "contrast", "depth_blur", "gel", "bloom", "strobe"};
  for (int i = 0; i < 7; i++) {
    const EffectDesc* e = Desc<EffectDesc>(effects[i], EFFECT_DESC_TYPE);
    ASSERT_NE(e, nullptr) << effects[i];
    EXPECT_EQ(i + 1, e->type) << effects[i];
  }
  const OverlayDesc* o = Desc<OverlayDesc>("overlay", 0xB9FF3CBE);
  ASSERT_NE(o, nullptr);
  EXPECT_FLOAT_EQ(2.0f, o->fadeInRate);
  EXPECT_FLOAT_EQ(0.1f, o->subtitleX);
  const GLTextMgrDesc* font = Desc<GLTextMgrDesc>("ingame", GLTEXTMGRDESC_TYPE);
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ("global/ingame", font->file);
  const McMgr_WiiDesc* mc = Desc<McMgr_WiiDesc>("mcmgr_wii", H("mcmgr_wii"));
  ASSERT_NE(mc, nullptr);
  EXPECT_EQ(2, mc->iconCount);
  EXPECT_EQ(H("txt_savetitle"), mc->title);
  const ScrollCreditsDesc* credits = Desc<ScrollCreditsDesc>("scrollcredits", ScrollCredits::DESC_TYPE);
  ASSERT_NE(credits, nullptr);
  EXPECT_STREQ("global/credits.cre", credits->fileName);
  EXPECT_NE(nullptr, DescMgr::FindName("font_button", (int)MFFONTDESC_TYPE));
  EXPECT_NE(nullptr, DescMgr::FindName("virtualkeyboardelement", -1));
  EXPECT_NE(nullptr, DescMgr::FindName("soundsettings", -1));
}

// The archetypes load through the file database's handler (baked binary: some
// names are aliased); every component type they name has its factory.
TEST_F(DiscBootTest, TheArchetypesGiveTheCityObjectsAndThePersonContainers) {
  ASSERT_TRUE(ArchetypeMgr::Create());
  ASSERT_TRUE(ComponentFactoryMgr::Create());
  Load(10, "global/scripts/archetyp.at");
  struct Expected {
    u32 name;
    std::vector<u32> types;
  } expected[] = {
      {H("scenery"), {H("mesh"), H("physical")}},
      {H("crate"), {H("mesh"), H("physical")}},
      {H("lamp"), {H("light")}},
      {0x712A52D2, {H("trigger"), H("surfaceproperties"), H("materialproperties"), H("heat")}},
      {0x09DB5CDD, {H("surfaceproperties")}},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const Archetype* a = ArchetypeMgr::Find((int)e.name);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->numComponents, e.types.size());
    for (size_t i = 0; i < e.types.size(); i++) {
      EXPECT_EQ(a->components[i]->type, e.types[i]);
      EXPECT_NE(ComponentFactoryMgr::FindFactory((int)e.types[i]), nullptr);
    }
  }
  // Fields set through their aliased names.
  const Archetype* person = ArchetypeMgr::Find(0x712A52D2);
  const TriggerSettings* t = static_cast<const TriggerSettings*>(person->components[0]->settings.get());
  EXPECT_EQ(t->onAtStart, 1u);
  EXPECT_EQ(t->range, 0.5f);
  EXPECT_FALSE(Archetype_IsPersistent(const_cast<Archetype*>(person)));
  const PhysicalSettings* p =
      static_cast<const PhysicalSettings*>(ArchetypeMgr::Find((int)H("crate"))->components[1]->settings.get());
  EXPECT_EQ(p->onAtStart, 1u);
  EXPECT_EQ(p->layer, H("layer_static"));
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
}

TEST_F(DiscBootTest, TheStatusScriptsDefineTheFunctionsTheGameCalls) {
  Load(83, "global/scripts/sgiistat.ds");
  Load(10, "global/scripts/utiistat.ds");
  for (u32 hash : {0x2813A16Au, 0xF5574C70u, 0x04F82ECAu, 0xA1153CFEu}) {
    VM::VarType* v = VM::GetVar(hash);
    EXPECT_TRUE(v && VM::IsFunction(v)) << std::hex << hash;
  }
  // Enter a condition through the aliased function; the script keeps it.
  VM::SetNumber(1, 9.0f);
  VM::Call(0x04F82ECAu, 1, 1, -1);
  VM::VarType* status = VM::GetVar(H("status"));
  ASSERT_TRUE(status && VM::IsNumber(status));
  EXPECT_EQ(9.0f, VM::GetNumber(status));
}

// Lines name a compiled script's own functions as its source wrote them,
// those the engine calls by a fixed hash (an alias) too: each record of the
// four compiled sample scripts, against the functions its source defines.
TEST_F(DiscBootTest, TheCompiledScriptsNameTheirFunctionsAsWritten) {
  std::map<std::string, u32> aliases;  // readable name -> the engine's hash
  const std::vector<u8> table = Test_ReadFile(Test_SourceDir() + "/disc/aliases");
  const std::string tableText(table.begin(), table.end());
  const std::regex alias(R"(^\s*(\w+)\s*=\s*0x([0-9A-Fa-f]{8}))", std::regex::multiline);
  for (auto m = std::sregex_iterator(tableText.begin(), tableText.end(), alias); m != std::sregex_iterator(); ++m)
    aliases[(*m)[1]] = (u32)std::stoul((*m)[2], nullptr, 16);
  for (const char* file :
       {"levels/m02/m02.ds", "global/scripts/aienemy.ds", "global/scripts/frontend.ds", "global/scripts/utiistat.ds"}) {
    SCOPED_TRACE(file);
    const std::vector<u8> source = Test_ReadFile(Test_SourceDir() + "/disc/" + file);
    const std::string text(source.begin(), source.end());
    std::map<u32, std::string> written;  // a record's name -> its function's name in the source
    const std::regex defined(R"(^\s*function\s+(\w+)\s*\()", std::regex::multiline);
    for (auto m = std::sregex_iterator(text.begin(), text.end(), defined); m != std::sregex_iterator(); ++m) {
      const std::string name = (*m)[1];
      std::string lower = name;
      for (char& c : lower) c = (char)tolower((unsigned char)c);
      written[aliases.count(lower) ? aliases[lower] : H(name.c_str())] = name;
    }
    const std::vector<u8> image = Test_ReadFile(BakedDisc() + "/" + file);
    ASSERT_GE(image.size(), 8u);
    ASSERT_EQ(ReadBE32(image.data()), DScriptMgr::IMAGE_MAGIC) << "the disc ships it compiled";
    ASSERT_TRUE(InHeap([&] { return DScriptMgr::LoadScript((const char*)image.data(), (int)image.size(), file); }));
    const u32 count = ReadBE32(&image[4]);
    EXPECT_EQ(count, written.size()) << "a record for each function the source defines";
    for (size_t at = 8, i = 0; i < count && at + 12 <= image.size(); i++) {
      const u32 name = ReadBE32(&image[at]);
      char buf[16];
      EXPECT_EQ(HostNames_Written(name, buf, sizeof buf), written[name]) << std::hex << name;
      at += 12 + 4 * (size_t)ReadBE32(&image[at + 8]);
    }
  }
}

TEST_F(DiscBootTest, LanguageFilesGiveTheirStringsIncludingAliasedOnes) {
  DB_RegisterLanguageFiles();
  DB_SetLanguage(0);
  InHeap([] { return RunUntilDone(); });
  EXPECT_STREQ("Sample city", DB_GetString(H("txt_world_sample")));
  EXPECT_STREQ("Please connect the Nunchuk.", DB_GetString(0x56B343A4));
  EXPECT_STREQ("Quickstep", DB_GetString(H("txt_savetitle"))) << "the title token is expanded";
  DB_SetLanguage(1);
  InHeap([] { return RunUntilDone(); });
  EXPECT_STREQ("Beispielstadt", DB_GetString(H("txt_world_sample")));
}

TEST_F(DiscBootTest, TheSaveImagesAndTheHomeButtonFilesAreThere) {
  struct Case {
    const char* file;
    u32 images, bytesEach;
  } cases[] = {{"global/icons/wii_banner.tpl", 1, 24576},
               {"global/icons/wii_icons.tpl", 2, 4608},
               {"global/hbm/homeBtnIcon.tpl", 1, 2048}};
  for (const Case& c : cases) {
    std::vector<u8> file = Test_ReadFile(dir + "/" + c.file);
    TPLPalette pal;
    ASSERT_TRUE(TPLBind(&pal, file.data(), (u32)file.size())) << c.file;
    EXPECT_EQ(c.images, pal.count) << c.file;
    for (u32 i = 0; i < pal.count; i++) {
      TPLImage img;
      ASSERT_TRUE(TPLGet(&pal, i, &img));
      EXPECT_EQ(c.bytesEach, img.dataSize) << c.file << " " << i;
    }
  }
  for (const char* f :
       {"homeBtn.arc", "homeBtn_ENG.arc", "homeBtn_GER.arc", "homeBtn_FRA.arc", "homeBtn_SPA.arc", "homeBtn_ITA.arc",
        "homeBtn_NED.arc", "HomeButtonSe.arc", "SpeakerSe.arc", "config.txt", "home.csv"})
    EXPECT_FALSE(Test_ReadFile(dir + "/global/hbm/" + f).empty()) << f;
  EXPECT_FALSE(Test_ReadFile(dir + "/SYSTEM.CNF").empty());
  EXPECT_FALSE(Test_ReadFile(dir + "/global/ingame.ttf").empty());
}

}  // namespace

namespace {

// The sample mission from its record and script on the disc: created,
// loaded (its script through the database in the mission's group), pre-
// started and started, then run a frame; its destruction takes its files
// and script functions with it. Its start asks for its enemies' agents by
// their "aiclass" records.
TEST_F(DiscBootTest, TheSampleMissionRunsFromItsRecordAndScript) {
  Load(10, "global/scripts/wissions.ddf");
  Load(10, "global/scripts/ai_descs.ddf");
  const MissionDesc* d = Desc<MissionDesc>("m01", MISSION_DESC_TYPE);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->files[0].name, "levels/m01/m01.ds");
  EXPECT_EQ(d->checkpoints[0].saveName, H("m01_save"));
  MissionMgr::Create();
  MissionMgr* mgr = MissionMgr::mpMgr;
  ASSERT_TRUE(mgr->CreateMission(H("m01")));
  Mission* m = mgr->GetMission();
  char path[64], file[64];
  mgr->GetMissionCityData(path, file);
  EXPECT_STREQ(path, "cities/sample");
  EXPECT_STREQ(file, "sample");

  // The game's global script gives a mission its clock that stands under
  // the pause menu; no menu here, so the clock is the frame's.
  static const char kGlobals[] = "function mission_dt(dt) return dt end";
  ASSERT_TRUE(InHeap([] { return DScriptMgr::LoadScript(kGlobals, (int)sizeof kGlobals - 1, "test:globals"); }));
  mgr->LoadMission();
  EXPECT_EQ(m->mState, Mission::LOADING);
  InHeap([] { return RunUntilDone(); });
  ASSERT_NE(VM::GetVar(H("m01_update")), nullptr) << "the mission's script is loaded";
  std::vector<u32> states;
  for (int i = 0; i < 4 && !mgr->IsMissionLoaded(); i++) {
    mgr->Update(1.0f / 60);
    states.push_back(m->mState);
  }
  mgr->MissionPreStartup();
  states.push_back(m->mState);
  mgr->Update(1.0f / 60);
  states.push_back(m->mState);
  mgr->StartMission();
  mgr->Update(1.0f / 60);
  states.push_back(m->mState);
  DScriptMgr::ExecuteDelayedCalls();
  mgr->Update(1.0f / 60);
  EXPECT_EQ(states, (std::vector<u32>{3, 4, 7, 5, 6}));
  EXPECT_EQ(VM::GetErrorCount(), 0u) << VM::GetLastError();

  // Its start set checkpoint 0 (taken on the next frame) and a 2-second
  // countdown whose callback runs once the two seconds are past.
  const u8* record = static_cast<const u8*>(GameState::GetMissionPersistence()->Load(Mission::RECORD_KEY));
  ASSERT_NE(record, nullptr) << "the checkpoint wrote the mission record";
  EXPECT_EQ(ReadBE32(record), 0u);
  for (int i = 0; i < 118; i++) mgr->Update(1.0f / 60);
  VM::VarType* done = VM::GetVar(H("m01_countdown_done"));
  EXPECT_TRUE(!done || !VM::GetAsBool(done)) << "not before two seconds";
  for (int i = 0; i < 4; i++) mgr->Update(1.0f / 60);
  done = VM::GetVar(H("m01_countdown_done"));
  EXPECT_TRUE(done && VM::GetAsBool(done));
  EXPECT_EQ(VM::GetErrorCount(), 0u) << VM::GetLastError();

  mgr->DestroyMission();
  EXPECT_NE(Desc<MissionDesc>("m01", MISSION_DESC_TYPE), nullptr) << "the record belongs to the global group";
  VM::VarType* fn = VM::GetVar(H("m01_update"));
  EXPECT_TRUE(!fn || !VM::IsFunction(fn)) << "the mission's script functions are gone";
  EXPECT_TRUE(MissionMgr::IsObjectActive(MissionMgr::NO_MISSION_OBJECT_ID));
  MissionMgr::Destroy();
}

}  // namespace
