// Sound descriptors: the text readers fill the manager's banks and sound
// infos, the plain records agree between the text and binary forms, and
// records from a damaged binary file are read within their tables.

#include "tests/sound/sound_fixture.h"
#include "tools/bakelib/descwriter.h"

namespace soundtest {
namespace {

// Adds nothing to the shared fixture but a suite name. Tests here feed descriptor text or a
// written binary image to DescMgr, then either look the record up by name hash and type or ask the
// sound manager what the text readers registered. The readiness and damaged-record tests go on to
// Init, because groups and duckers are made from the settings there.
class SoundDescTest : public SoundTest {};

TEST_F(SoundDescTest, TypeIdsAreTheNameHashes) {
  EXPECT_EQ((u32)H("soundsettings"), SOUNDSETTINGS_TYPE);
  EXPECT_EQ((u32)H("sfxbanks"), SFXBANKS_TYPE);
  EXPECT_EQ((u32)H("sounds"), SOUNDS_TYPE);
  EXPECT_EQ((u32)H("sfxeventgroups"), SFXEVENTGROUPS_TYPE);
  EXPECT_EQ((u32)H("sfx"), SoundMgr::GROUP_SFX);
  EXPECT_EQ((u32)H("sfxui"), SoundMgr::GROUP_SFX_NOPAUSE);
  // Compared with a written-out number, so a change to the hash function shows here even where a
  // name and its constant would change together.
  EXPECT_EQ((u32)H("soundmgr"), 0x2712F51Fu);
}

TEST_F(SoundDescTest, TextFormFillsRecordsBanksAndInfos) {
  AddText(kSettingsText);
  AddText(kSoundsText);
  auto* s = static_cast<const SoundSettingsDesc*>(DescMgr::FindID(H("soundsettings"), (int)SOUNDSETTINGS_TYPE));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->numGroups, 4u);
  EXPECT_EQ(s->groups[0], (u32)H("music"));
  EXPECT_EQ(s->groups[3], (u32)H("dialog"));
  ASSERT_EQ(s->numDuckers, 1u);
  EXPECT_STREQ(s->duckers[0].dest, "music|sfx");
  EXPECT_FLOAT_EQ(s->duckers[0].attack, 0.2f);
  auto* g = static_cast<const SfxEventGroupsDesc*>(DescMgr::FindID(H("level1"), (int)SFXEVENTGROUPS_TYPE));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->count, 3u);
  EXPECT_STREQ(g->groups[2].fsb, "mus");
  EXPECT_EQ(g->groups[0].isStatic, 1);
  EXPECT_EQ(g->groups[2].music, 1);
  EXPECT_EQ(g->groups[1].heap, 1);

  // Get may return null, so this must come after the texts: reading them is what brings the
  // manager into being.
  SoundMgr* m = SoundMgr::Get();
  ASSERT_NE(m, nullptr) << "the bank list made the manager";
  ASSERT_EQ(m->GetNumBanks(), 1);
  SoundBank* b = m->GetBank(H("level1"));
  ASSERT_NE(b, nullptr) << "mixed case is stored lower-cased; the id hashes the lower-cased file";
  EXPECT_EQ(b->GetKind(), 1);

  // Group, project and subtitle are kept as name hashes with 0 for none, and swap is -1 for a
  // sound in no event group. Ids repeat between kinds (shot and line1 are both 1), so a sound is
  // looked up by its name hash, not its id.
  struct Row {
    const char* sound;
    int id, swap, group, project, subtitle;
  } rows[] = {
      {"shot", 1, 0, H("sfx"), H("level1"), 0},
      {"theme", 3, 2, H("music"), H("level1"), 0},
      {"line0", 0, -1, H("dialog"), 0, H("sub0")},
      {"line1", 1, -1, H("dialog"), 0, 0},  // dialog ignores swpgroupid and prjid
  };
  for (const Row& r : rows) {
    SoundInfo* i = m->GetSoundInfo(H(r.sound));
    ASSERT_NE(i, nullptr) << r.sound;
    EXPECT_EQ(i->GetSoundID(), r.id) << r.sound;
    EXPECT_EQ(i->GetSwapGroupID(), r.swap) << r.sound;
    EXPECT_EQ(i->GetGroupName(), r.group) << r.sound;
    EXPECT_EQ(i->GetProject(), r.project) << r.sound;
    EXPECT_EQ(i->GetSubtitle(), r.subtitle) << r.sound;
  }
  EXPECT_EQ(m->GetSoundInfo(H("nosuch")), nullptr);
}

TEST_F(SoundDescTest, ReaderDefaultsAndLimits) {
  std::string text =
      "<descriptors><sounds name=\"x\">"
      "<sound name=\"early\" id=\"9\"/>"
      "<group name=\"SFX\"><sound name=\"Plain\" id=\"3\" swpgroupid=\"1\"/>"
      "<other><sound name=\"hidden\" id=\"1\"/></other></group>"
      "</sounds><sfxbanks name=\"b\"><sfxbank file=\"averyveryverylongname\" folder_wii=\"snd\"/>";
  // Twelve more rows for ten slots: p0 to p9 fit, p10 and p11 do not. That p9 still gets in also
  // shows the refused long name used up no slot.
  for (int i = 0; i < 12; i++) text += "<sfxbank file=\"p" + std::to_string(i) + "\" folder_wii=\"Snd\"/>";
  text +=
      "</sfxbanks>"
      "<sounds name=\"closed\"/><sounds name=\"after\"><group name=\"sfx\"><sound name=\"late\" id=\"4\"/>"
      "</group></sounds></descriptors>";
  OSHostSetReportEnabled(false);
  AddText(text.c_str());
  SoundMgr& m = Mgr();
  SoundInfo* early = m.GetSoundInfo(H("early"));
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(early->GetGroupName(), 0) << "before any group row: group 0, never registered";
  // Listed as 'Plain' in a group 'SFX' and looked up in lower case, so capitals in the text do not
  // matter.
  SoundInfo* plain = m.GetSoundInfo(H("plain"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetProject(), H("tarv6")) << "no prjid: the project 'tarv6'";
  EXPECT_EQ(m.GetSoundInfo(H("hidden")), nullptr) << "rows of other tags are skipped whole";
  EXPECT_EQ(m.GetNumBanks(), SoundMgr::MAX_BANKS) << "ten slots";
  EXPECT_EQ(m.GetBank(H("p10")), nullptr);
  EXPECT_NE(m.GetBank(H("p9")), nullptr);
  EXPECT_EQ(m.GetBank(H("averyveryverylongname")), nullptr) << "a name past the bank's buffer is refused";
  EXPECT_NE(m.GetSoundInfo(H("late")), nullptr) << "a closed descriptor reads no rows of the next";
  // The empty element still leaves a record of its own, even though it has no rows.
  EXPECT_TRUE(DescMgr::FindID(H("closed"), (int)SOUNDS_TYPE));

  // A ducker without values takes the defaults; settings without duckers have none.
  AddText(
      "<descriptors><soundsettings name=\"soundsettings\"><ducker source=\"music\"/></soundsettings>"
      "<soundsettings name=\"bare\"><group name=\"music\"/></soundsettings></descriptors>");
  auto* s = static_cast<const SoundSettingsDesc*>(DescMgr::FindID(H("soundsettings"), (int)SOUNDSETTINGS_TYPE));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->numDuckers, 1u);
  EXPECT_FLOAT_EQ(s->duckers[0].factor, 0.5f);
  EXPECT_FLOAT_EQ(s->duckers[0].attack, 0.2f);
  EXPECT_FLOAT_EQ(s->duckers[0].release, 1.0f);
  auto* bare = static_cast<const SoundSettingsDesc*>(DescMgr::FindID(H("bare"), (int)SOUNDSETTINGS_TYPE));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->numDuckers, 0u);
}

// A sound in no group (listed before any group row, or in a group whose
// name is left out) can never play: readying it tells that field left out,
// once a sound.
TEST_F(SoundDescTest, ASoundOfNoGroupIsToldAsItsGroupLeftOut) {
  AddText(kSettingsText);
  AddText(
      "<descriptors><sounds name=\"nogroup\"><sound name=\"early\" id=\"1\"/>"
      "<group><sound name=\"unnamed\" id=\"2\"/></group></sounds></descriptors>");
  SoundMgr& m = Mgr();
  // The settings are valid and their groups registered, so the sounds' own missing group is the
  // one thing that can stop them.
  m.Init();
  testing::internal::CaptureStderr();
  // The second 'early' fails like the first but must add no line: three failures, two lines in the
  // expected output.
  for (const char* name : {"early", "unnamed", "early"}) {
    SoundInfo* i = m.GetSoundInfo(H(name));
    ASSERT_NE(i, nullptr) << name;
    EXPECT_EQ(i->MakeReady(), 0) << name;
  }
  const std::string out = testing::internal::GetCapturedStderr();
  // The whole captured text is compared, so an extra message from MakeReady fails the test as
  // well.
  EXPECT_EQ(out,
            "Data: Error, the record 'early' (sounds) names no sound group: its field 'group.name' is left out\n"
            "Data: Error, the record 'unnamed' (sounds) names no sound group: its field 'group.name' is left out\n");
}

// Both plain types read the same from the binary form as from the text; the
// reader-driven types add nothing in binary form.
TEST_F(SoundDescTest, BinaryFormMatchesText) {
  // The sounds text is left out on purpose: its bank list makes the manager, and the last check
  // needs there to be none.
  AddText(kSettingsText);
  struct Kind {
    const char* name;
    u32 type, size;
  } kinds[] = {{"soundsettings", SOUNDSETTINGS_TYPE, sizeof(SoundSettingsDesc)},
               {"level1", SFXEVENTGROUPS_TYPE, sizeof(SfxEventGroupsDesc)}};
  bakelib::DescFileWriter w;
  // Holds copies of the records. Flush below drops the originals, so pointers from FindID could
  // not be compared afterwards.
  std::vector<std::vector<u8>> text;
  for (const Kind& k : kinds) {
    const u8* rec = static_cast<const u8*>(DescMgr::FindID(H(k.name), (int)k.type));
    ASSERT_NE(rec, nullptr) << k.name;
    text.emplace_back(rec, rec + k.size);
    // The writer lays the record out by the same field table that DescMgr holds for the type, so a
    // field missing from that table would be lost on the way and show in the comparison.
    const DescMgr::DescType* t = DescMgr::FindType(k.type);
    ASSERT_TRUE(w.Add((u32)H(k.name), k.type, 1, t->fields, t->fieldCount, rec, k.size));
  }
  // A bank list of one zero byte with no field table. The text form of this type calls on the
  // manager; this record shows that the binary form does not.
  u8 one = 0;
  ASSERT_TRUE(w.Add((u32)H("binbanks"), SFXBANKS_TYPE, 1, nullptr, 0, &one, 1));
  DescMgr::Flush(0);
  EXPECT_EQ(DescMgr::FindID(H("level1"), -1), nullptr);
  const std::vector<u8>& bytes = w.Bytes();
  ASSERT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(bytes.data()), (int)bytes.size()));
  for (size_t i = 0; i < 2; i++) {
    const u8* rec = static_cast<const u8*>(DescMgr::FindID(H(kinds[i].name), (int)kinds[i].type));
    ASSERT_NE(rec, nullptr);
    // Compares whole records, so unused table entries have to match along with the fields the text
    // sets.
    EXPECT_EQ(0, memcmp(rec, text[i].data(), kinds[i].size)) << kinds[i].name;
  }
  EXPECT_EQ(SoundMgr::Get(), nullptr) << "a binary bank list adds nothing, not even the manager";
}

// A binary record is taken as it comes: counts past the tables and texts
// that fill their fields are read within bounds.
TEST_F(SoundDescTest, DamagedRecordsStayInsideTheirTables) {
  SoundSettingsDesc s = {};
  s.numGroups = 50;
  for (u32& g : s.groups) g = (u32)H("music");
  s.groups[1] = (u32)H("dialog");
  // The largest unsigned value, which would be -1 if taken as signed; the count must still come
  // out as the table's 10.
  s.numDuckers = 0xFFFFFFFF;
  memset(s.duckers[0].source, 'x', sizeof s.duckers[0].source);  // no terminator
  // Six bytes, to take the terminator along with the five letters.
  memcpy(s.duckers[0].dest, "music", 6);
  s.duckers[0].factor = 0.25f;
  EXPECT_EQ(SoundSettings_NumGroups(&s), 10u);
  EXPECT_EQ(SoundSettings_NumDuckers(&s), 10u);
  SfxEventGroupsDesc g = {};
  g.count = 1000;
  EXPECT_EQ(SfxEventGroups_Count(&g), 20u);
  // One byte larger than the field, because the copy takes up to SFX_FSB_NAME_SIZE characters and
  // then adds a terminator: a field filled with 'a' comes out as a string of length 16.
  char out[SFX_FSB_NAME_SIZE + 1];
  memset(g.groups[0].fsb, 'a', sizeof g.groups[0].fsb);
  SoundDesc_CopyText(out, g.groups[0].fsb, SFX_FSB_NAME_SIZE);
  EXPECT_EQ(strlen(out), 16u);

  bakelib::DescFileWriter w;
  const DescMgr::DescType* t = DescMgr::FindType(SOUNDSETTINGS_TYPE);
  // The type hash doubles as the record's id, since the manager's settings record is named
  // 'soundsettings' like its type.
  ASSERT_TRUE(w.Add(SOUNDSETTINGS_TYPE, SOUNDSETTINGS_TYPE, 0, t->fields, t->fieldCount, &s, sizeof s));
  ASSERT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(w.Bytes().data()), (int)w.Bytes().size()));
  SoundMgr& m = Mgr();
  m.Init();
  EXPECT_EQ(m.GetNumGroups(), 2u) << "music once, dialog once";
  // Each of the ten table entries makes a ducker, though only entry 0 was filled in.
  EXPECT_EQ(m.GetNumDuckers(), 10);
  EXPECT_FLOAT_EQ(m.GetDucker(0)->GetFactor(), 0.25f);
}

}  // namespace
}  // namespace soundtest
