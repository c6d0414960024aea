// The game's desc types: the registration order and record sizes (the
// types' keyword numbers), the "wiiinput" record from its text form into
// the remote library, the world and mission tables from text, and the
// names table's descriptor fields (each a name field of its type).

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "components/archetypes.h"
#include "components/componentfactory.h"
#include "components/descmgr.h"
#include "components/namerefs.h"
#include "core/hostfields.h"
#include "core/brixheap.h"
#include "core/controllermgr.h"
#include "core/crc32.h"
#include "game/componentlinks.h"
#include "game/gameroot.h"
#include "game/missiondesc.h"
#include "game/worlddesc.h"
#include "host/os.h"
#include "host/pad.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/descwriter.h"

namespace {

class GameDescTest : public testing::Test {
 protected:
  void SetUp() override {
    DescMgr::Destroy();
    ASSERT_TRUE(Game_RegisterDesc());
  }
  void TearDown() override {
    EXPECT_TRUE(Heap_Check(DescMgr::GetHeap()));
    DescMgr::Destroy();
  }
  static void Add(const char* text) { DescMgr::AddXML(text, (int)strlen(text), 10000); }
};

struct TypeRow {
  const char* tag;
  u32 size;
  int fields;  // -1: read by a parser (or registered without a table)
};

TEST_F(GameDescTest, FortyOneTypesInTheirOrderAndSizes) {
  const TypeRow rows[] = {
      {"PlayerInput", 36, -1},
      {"WiiInput", 52, 18},
      {"world", 32, 10},
      {"titlescreenworld", 292, 12},
      {"creditsscreenworld", 292, 9},
      {"mcmgr_wii", 28, 10},
      {"character", 384, -1},
      {"characterpalette", 100, -1},
      {"animtablemgr", 4, 2},
      {"charactercollision", 324, 6},
      {"animtable", 1964, -1},
      {"characterblendmask", 452, -1},
      {"person", 1044, 202},
      {"seekerfume", 104, -1},
      {"player", 212, -1},
      {"strugglegraphic", 40, -1},
      {"playermgr", 68, -1},
      {"lockonmgr", 12, -1},
      {"basecamera", 8, -1},
      {"railcamera", 16, -1},
      {"fixedcamera", 28, -1},
      {"camerafps", 20, -1},
      {"cameraaim", 48, -1},
      {"ballnchaincamera", 48, -1},
      {"camera3rdperson", 52, -1},
      {"mission", 3664, 50},
      {"aiclass", 60, -1},
      {"rain", 88, -1},
      {"effect", 44, 15},
      {"gammaramp", 24, 7},
      {"overlay", 364, 83},
      {"attackdefinition", 228, -1},
      {"virtualkeyboardelement", 204, 57},
      {"freetype", 32, 6},
      {"scrollcredits", 148, 21},
      {"halodesc", 56, -1},
      {"font", 6672, -1},
      {"soundsettings", 1448, 9},
      {"sfxbanks", 0, -1},
      {"sounds", 0, -1},
      {"sfxeventgroups", 724, 7},
  };
  static_assert(sizeof rows / sizeof rows[0] == 41);
  for (u32 i = 0; i < 41; i++) {
    SCOPED_TRACE(rows[i].tag);
    const DescMgr::DescType* t = DescMgr::FindTypeAt(i);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->tag, rows[i].tag);
    const char* name = strcmp(rows[i].tag, "WiiInput") == 0 ? "wiiinput" : rows[i].tag;
    EXPECT_EQ(t->type, Keystone::Crc32(name).Value());
    if (rows[i].size) {
      EXPECT_EQ(t->size, rows[i].size);
    }
    if (rows[i].fields >= 0) {
      EXPECT_EQ(t->fieldCount, rows[i].fields);
    }
  }
  EXPECT_EQ(DescMgr::FindTypeAt(41), nullptr);
}

TEST_F(GameDescTest, WiiInputTextRecordReachesTheRemoteLibrary) {
  Add(R"(<descriptors><WiiInput name="wiiinput">
    <accel play_radius="0.1" sensitivity="0.2" mode="1"/>
    <cursor play_radius="0.3" sensitivity="0.4"/>
    <horizon play_radius="0.5"/>
    <distance sensitivity="0.8"/>
    <misc emitter_distance="0.25"/>
  </WiiInput></descriptors>)");
  const void* record = DescMgr::FindName("wiiinput", -1);
  ASSERT_NE(record, nullptr);
  u32 resets = PADHostResetCount();
  ControllerMgr::WiiControllerDescriptorReady(static_cast<const ControllerMgr::WiiInputDesc*>(record));
  EXPECT_EQ(PADHostResetCount(), resets + 1);
  EXPECT_FLOAT_EQ(PADHostGetObjInterval(), 0.25f);
  for (int c = 0; c < 4; c++) {
    SCOPED_TRACE(c);
    PADHostParams p;
    ASSERT_TRUE(PADHostGetParams(c, &p));
    EXPECT_FLOAT_EQ(p.acc.x, 0.1f);
    EXPECT_FLOAT_EQ(p.acc.y, 0.2f);
    EXPECT_FLOAT_EQ(p.pos.x, 0.3f);
    EXPECT_FLOAT_EQ(p.pos.y, 0.4f);
    EXPECT_FLOAT_EQ(p.hori.x, 0.5f);
    EXPECT_FLOAT_EQ(p.hori.y, 1.0f);  // the default sensitivity
    EXPECT_FLOAT_EQ(p.dist.x, 0.0f);
    EXPECT_FLOAT_EQ(p.dist.y, 0.8f);
  }
  s32 mode;
  memcpy(&mode, static_cast<const u8*>(record) + 8, 4);
  EXPECT_EQ(mode, 1);
}

TEST_F(GameDescTest, WorldRecordsReadTheirFieldsAndDefaults) {
  Add(R"(<descriptors>
    <world name="harbour"><settings caption="cap_harbour" sequence="20" mission="m1" startmarker="start_a"
        isnewgamestartworld="1"/><levelselect selectable="1" missionthumb="thumb" missionimage="image"/></world>
    <world name="bare"/>
    <titlescreenworld name="title"><settings path="levels/title" file="title" camera="cam" music="theme"
        skydome="sky"/><ambient r="0.5" g="0.25" b="1"/></titlescreenworld>
    <creditsscreenworld name="credits"><settings path="levels/credits" endmission="m2" skydome="sky2"/>
    </creditsscreenworld>
  </descriptors>)");
  auto* w = static_cast<const WorldDesc*>(DescMgr::FindName("harbour", (int)WORLD_DESC_TYPE));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->caption, Keystone::Crc32("cap_harbour").Value());
  EXPECT_FLOAT_EQ(w->sequence, 20.0f);
  EXPECT_EQ(w->mission, Keystone::Crc32("m1").Value());
  EXPECT_EQ(w->startMarker, Keystone::Crc32("start_a").Value());
  EXPECT_EQ(w->isNewGameStartWorld, 1);
  EXPECT_EQ(w->selectable, 1);
  EXPECT_EQ(w->missionThumb, Keystone::Crc32("thumb").Value());
  EXPECT_EQ(w->missionImage, Keystone::Crc32("image").Value());
  auto* bare = static_cast<const WorldDesc*>(DescMgr::FindName("bare", (int)WORLD_DESC_TYPE));
  ASSERT_NE(bare, nullptr);
  EXPECT_FLOAT_EQ(bare->sequence, 1000.0f);

  auto* t = static_cast<const TitleScreenWorldDesc*>(
      DescMgr::FindName("title", (int)Keystone::Crc32("titlescreenworld").Value()));
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->path, "levels/title");
  EXPECT_STREQ(t->file, "title");
  EXPECT_EQ(t->playerDesc, Keystone::Crc32("player").Value());
  EXPECT_EQ(t->camera, Keystone::Crc32("cam").Value());
  EXPECT_EQ(t->music, Keystone::Crc32("theme").Value());
  EXPECT_EQ(t->skydome, Keystone::Crc32("sky").Value());
  EXPECT_EQ(t->endMission, 0u);
  EXPECT_FLOAT_EQ(t->g, 0.25f);
  auto* c = static_cast<const CreditsScreenWorldDesc*>(
      DescMgr::FindName("credits", (int)Keystone::Crc32("creditsscreenworld").Value()));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->endMission, Keystone::Crc32("m2").Value());
  EXPECT_EQ(c->skydome, Keystone::Crc32("sky2").Value());
}

TEST_F(GameDescTest, MissionRecordListsAndDefaults) {
  Add(R"(<descriptors><mission name="m1">
    <settings citypath="levels/harbour" cityfile="harbour" fadeatend="2" globalsaveid="save_a"/>
    <main preload="m1_preload" update="m1_update"/>
    <playermgr player1create="p1"/>
    <file name="levels/harbour/m1.ds"/><file name="levels/harbour/m1b.ds"/>
    <lockobject name="crate"/>
    <checkpoint marker="cp0" savename="save0"/><checkpoint marker="cp1"/>
  </mission></descriptors>)");
  auto* m = static_cast<const MissionDesc*>(DescMgr::FindName("m1", (int)MISSION_DESC_TYPE));
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->cityPath, "levels/harbour");
  EXPECT_STREQ(m->cityFile, "harbour");
  EXPECT_FLOAT_EQ(m->fadeAtEnd, 2.0f);
  EXPECT_EQ(m->globalSaveId, Keystone::Crc32("save_a").Value());
  EXPECT_EQ(m->preload, Keystone::Crc32("m1_preload").Value());
  EXPECT_EQ(m->update, Keystone::Crc32("m1_update").Value());
  EXPECT_EQ(m->startup, 0u);
  EXPECT_EQ(m->player1Create, Keystone::Crc32("p1").Value());
  EXPECT_EQ(m->playerDesc, Keystone::Crc32("player").Value());
  ASSERT_EQ(m->fileCount, 2);
  EXPECT_STREQ(m->files[1].name, "levels/harbour/m1b.ds");
  ASSERT_EQ(m->lockObjectCount, 1);
  EXPECT_EQ(m->lockObjects[0], Keystone::Crc32("crate").Value());
  ASSERT_EQ(m->checkpointCount, 2);
  EXPECT_EQ(m->checkpoints[0].saveName, Keystone::Crc32("save0").Value());
  EXPECT_EQ(m->checkpoints[1].marker, Keystone::Crc32("cp1").Value());
  EXPECT_FLOAT_EQ(m->r, 95.0f / 255.0f);
  EXPECT_FLOAT_EQ(m->b, 110.0f / 255.0f);
  EXPECT_EQ(m->xboxRichPresence, -1);
}

// Every list of every type with a field table: a binary record whose count
// runs past the list's slots loads with the count clamped and one report.
TEST_F(GameDescTest, BinaryListCountsAreClampedToTheirSlotsForEveryType) {
  int lists = 0;
  for (u32 i = 0; const DescMgr::DescType* t = DescMgr::FindTypeAt(i); i++) {
    if (!t->fields) continue;
    for (int f = 0; f < t->fieldCount; f++) {
      const DescriptorEntry& g = t->fields[f];
      if (g.type != DESC_GROUP || g.strideOrLength == 0 || g.select) continue;
      lists++;
      for (u32 count : {g.count, g.count + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(std::string(t->tag) + " " + g.tag.get() + " " + std::to_string(count));
        std::vector<u8> record(t->size, 0);
        memcpy(record.data() + g.counterOffset, &count, 4);
        bakelib::DescFileWriter w;
        const u32 name = Keystone::Crc32((std::string("clamp_") + t->tag).c_str()).Value();
        ASSERT_TRUE(w.AddHost(name, 10000, t, record.data()));
        testing::internal::CaptureStderr();
        ASSERT_TRUE(DescMgr::LoadFile((const char*)w.Bytes().data(), (int)w.Bytes().size()));
        const std::string out = testing::internal::GetCapturedStderr();
        const u8* got = static_cast<const u8*>(DescMgr::FindID((int)name, (int)t->type));
        ASSERT_NE(got, nullptr);
        u32 kept;
        memcpy(&kept, got + g.counterOffset, 4);
        EXPECT_EQ(kept, count <= g.count ? count : g.count);
        // The list's own report (a zero record may also hold fields below their ranges).
        const std::string list = "entries, clamped";
        const size_t reports = out.find(list) == std::string::npos ? 0 : 1 + (out.find(list) != out.rfind(list));
        EXPECT_EQ(reports, count <= g.count ? 0u : 1u) << out;
      }
    }
  }
  EXPECT_GE(lists, 3) << "the mission's three lists at least";
}

// Every descriptor field the names table lists is a field of its type that
// holds a name (a hash or a text), on the sub-row the entry names; a type
// read by a parser of its own is only known to be registered.
TEST_F(GameDescTest, TheNamesTablesFieldsAreNameFieldsOfTheirTypes) {
  int checked = 0;
  for (u32 i = 0; const NameRef* r = NameRef_At(i); i++) {
    if (r->from != NameRefFrom::FIELD) continue;
    SCOPED_TRACE(std::string(r->owner) + " " + r->name);
    const DescMgr::DescType* t = DescMgr::FindType(Keystone::Crc32(r->owner).Value());
    ASSERT_NE(nullptr, t) << "no such type";
    if (r->kind == NameKind::DESC && r->descType) {
      EXPECT_NE(nullptr, DescMgr::FindType(Keystone::Crc32(r->descType).Value())) << r->descType;
    }
    if (!t->fields) continue;
    const std::string name = r->name;
    const size_t dot = name.find('.');
    const std::string row = dot == std::string::npos ? "" : name.substr(0, dot), attr = name.substr(dot + 1);
    const char* group = "";
    bool found = false;
    for (int f = 0; f < t->fieldCount; f++) {
      const DescriptorEntry& e = t->fields[f];
      if (e.type == DESC_GROUP) group = e.tag.get();
      if (e.type == DESC_GROUP || strcasecmp(e.tag.get(), attr.c_str()) != 0) continue;
      if (!row.empty() && strcasecmp(group, row.c_str()) != 0) continue;
      found = true;
      // A label may be a word of the engine's fixed list the field reads.
      const bool fixedList = NameKind_List(r->kind) &&
                             (e.type == DESC_ENUM || e.type == DESC_BITFIELD || e.type == DESC_PARSE);
      EXPECT_TRUE(e.type == DESC_CRC || e.type == DESC_TEXT || e.type == DESC_LODCRC || fixedList)
          << "field code " << e.type;
    }
    EXPECT_TRUE(found) << "no such field";
    checked++;
  }
  EXPECT_GT(checked, 0);
}

// Every field the game reports left out (core/hostfields.h) is a name
// field of the names table, which the link refuses a record to leave out.
TEST_F(GameDescTest, EveryNeededFieldIsARowOfTheNamesTable) {
  u32 n = 0;
  for (const HostNeededField* f; (f = HostFields_NeededAt(n)) != nullptr; n++) {
    const std::string field = f->field;
    const size_t dot = field.find('.');
    const std::string row = dot == std::string::npos ? f->type : field.substr(0, dot);
    EXPECT_NE(nullptr, NameRef_FindField(f->type, row.c_str(), field.substr(dot + 1).c_str()))
        << f->type << " " << f->field;
  }
  EXPECT_EQ(n, (u32)HostNeeded::COUNT);
}

// The game's table of needed fields is the needed-fields sweep's last
// result (tools/neededfields.py, kept in tools/neededfields.txt): each field
// the sweep found the game cannot do without is a row, and no other. The
// sweep names a sub-row's field by its row ("settings.citypath"); the table
// names some by the attribute alone.
TEST_F(GameDescTest, TheNeededFieldsAreTheSweepsLastResult) {
  auto lower = [](std::string s) {
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
  };
  std::set<std::string> table, swept;
  for (u32 i = 0; const HostNeededField* f = HostFields_NeededAt(i); i++)
    table.insert(lower(std::string(f->type) + " " + f->field));
  const std::vector<u8> bytes = Test_ReadFile(Test_SourceDir() + "/tools/neededfields.txt");
  ASSERT_FALSE(bytes.empty()) << "tools/neededfields.txt: run tools/neededfields.py";
  std::string text(bytes.begin(), bytes.end()), line;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    line = lower(text.substr(at, text.find('\n', at) - at));
    if (line.empty() || line[0] == '#') continue;
    const size_t dot = line.rfind('.');
    const std::string bare = dot == std::string::npos ? line : line.substr(0, line.find(' ') + 1) + line.substr(dot + 1);
    swept.insert(table.count(line) || !table.count(bare) ? line : bare);
    if (text.find('\n', at) == std::string::npos) break;
  }
  EXPECT_EQ(table, swept);
}

// The names table is closed over the registered types: every field that
// can hold a name (a hash, a text) of every type, and every attribute a
// type's own parser reads, is a row of the table or listed as taking none
// with a reason. A new field without either fails here.
TEST_F(GameDescTest, EveryFieldThatCanHoldANameIsInTheNamesTable) {
  int fields = 0;
  auto listed = [&](const char* type, const std::string& row, const std::string& attr) {
    const std::string full = row.empty() ? attr : row + "." + attr;
    SCOPED_TRACE(std::string(type) + " " + full);
    fields++;
    EXPECT_TRUE(NameRef_FindField(type, row.c_str(), attr.c_str()) ||
                NameRef_NoName(NameRefFrom::FIELD, type, full.c_str()))
        << "neither a row of components/namerefs.cpp nor listed there as taking no name";
  };
  for (u32 i = 0; const DescMgr::DescType* t = DescMgr::FindTypeAt(i); i++) {
    if (!t->fields || t->fieldCount == 0) {
      const char* const* parsed = NameRef_ParserFields(t->tag);
      if (t->parseXML) {
        EXPECT_NE(nullptr, parsed) << t->tag << ": a parser whose attributes the table does not list";
      }
      for (; parsed && *parsed; parsed++) {
        const std::string f = *parsed;
        const size_t dot = f.find('.');
        listed(t->tag, dot == std::string::npos ? "" : f.substr(0, dot), f.substr(dot + 1));
      }
      continue;
    }
    std::string group;
    for (int f = 0; f < t->fieldCount; f++) {
      const DescriptorEntry& e = t->fields[f];
      if (e.type == DESC_GROUP) group = e.tag.get();
      if (e.type == DESC_CRC || e.type == DESC_TEXT || e.type == DESC_LODCRC) listed(t->tag, group, e.tag.get());
    }
  }
  EXPECT_GT(fields, 150);
}

// An archetype file's name as the files hash it: the disc's alias, else
// its CRC; "0x..." for a setting known by its hash alone.
class NamesTableSettings : public testing::Test {
 protected:
  void SetUp() override {
    const std::vector<u8> table = Test_ReadFile(Test_SourceDir() + "/disc/aliases");
    std::string line;
    for (size_t i = 0; i <= table.size(); i++) {
      if (i < table.size() && table[i] != '\n') {
        line += (char)table[i];
        continue;
      }
      const size_t eq = line.find('=');
      if (line[0] != '#' && eq != std::string::npos) {
        std::string name = line.substr(0, eq);
        name.erase(name.find_last_not_of(" \t") + 1);
        aliases[name] = (u32)strtoul(line.c_str() + line.find("0x", eq), nullptr, 16);
      }
      line.clear();
    }
    ArchetypeMgr::Destroy();
    ComponentFactoryMgr::Destroy();
    Game_LinkComponentFactories();
    ASSERT_TRUE(ArchetypeMgr::Create());
    ASSERT_TRUE(ComponentFactoryMgr::Create());
  }
  void TearDown() override {
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
  }
  u32 Hash(const char* name) const {
    if (name[0] == '0' && name[1] == 'x') return (u32)strtoul(name, nullptr, 16);
    auto at = aliases.find(name);
    return at != aliases.end() ? at->second : Keystone::Crc32(name).Value();
  }
  std::map<std::string, u32> aliases;
};

// Every archetype setting the names table lists is a setting of its
// component type's registered table.
TEST_F(NamesTableSettings, AreSettingsOfTheirComponentTypes) {
  int settings = 0;
  for (u32 i = 0; const NameRef* r = NameRef_At(i); i++) {
    if (r->from != NameRefFrom::SETTING) continue;
    if (strcmp(r->owner, "archetype") == 0) continue;  // the archetype's own attributes, no component's
    SCOPED_TRACE(std::string(r->owner) + " " + r->name);
    settings++;
    const ArchetypeMgr::Registration* reg = ArchetypeMgr::FindRegistration(Hash(r->owner));
    ASSERT_NE(nullptr, reg) << "no such component type";
    // A table's row by its key ("SETTING.KEY") is a row of the setting.
    const std::string setting(r->name, strcspn(r->name, "."));
    bool found = false;
    for (int f = 0; f < reg->count; f++) found = found || reg->table[f].name == Hash(setting.c_str());
    EXPECT_TRUE(found) << "no such setting";
  }
  EXPECT_GT(settings, 0);
}

// The names table is closed over the registered component types' settings
// that can hold a name: a list, a list turned into a value, a multilist, a
// text and a plain word (numbers, flags, colours and name hashes share its
// type code). Each is a setting row of the table or listed as taking no
// name with a reason; a new one without either fails here, naming its
// component type and setting. A setting the disc's archetype files write
// as a name hash (<crc32 .../>) is a row, or takes a hash never looked up:
// not one of the numbers.
TEST_F(NamesTableSettings, EverySettingThatCanHoldANameIsInTheNamesTable) {
  std::map<u32, std::string> names;  // hash -> text, for messages
  for (const auto& [name, hash] : aliases) names.emplace(hash, name);
  std::map<std::pair<u32, u32>, std::string> listed;
  for (u32 i = 0; const NameRef* r = NameRef_At(i); i++)
    if (r->from == NameRefFrom::SETTING) {
      listed[{Hash(r->owner), Hash(r->name)}] = "a row";
      names.emplace(Hash(r->owner), r->owner);
    }
  for (u32 i = 0; const NameRefNone* n = NameRef_NoneAt(i); i++) {
    if (n->from != NameRefFrom::SETTING) continue;
    names.emplace(Hash(n->owner), n->owner);
    for (const char* at = n->name; *at;) {
      const std::string name(at, strcspn(at, " "));
      at += name.size() + (at[name.size()] == ' ');
      EXPECT_TRUE(listed.emplace(std::pair{Hash(n->owner), Hash(name.c_str())}, n->why).second)
          << n->owner << " " << name << ": both a row and taking no name, or listed twice";
      EXPECT_EQ(n->why, NameRef_NoName(NameRefFrom::SETTING, n->owner, name.c_str())) << n->owner << " " << name;
    }
  }
  auto text = [&](u32 hash) {
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08X", hash);
    auto at = names.find(hash);
    return at != names.end() ? at->second : std::string(hex);
  };
  std::vector<u32> types(512);
  const int count = ArchetypeMgr::HostRegisteredTypes(types.data(), (int)types.size());
  ASSERT_LE(count, (int)types.size());
  int walked = 0, words = 0;
  for (int t = 0; t < count; t++) {
    const ArchetypeMgr::Registration* reg = ArchetypeMgr::FindRegistration(types[t]);
    ASSERT_NE(nullptr, reg);
    for (int f = 0; f < reg->count; f++) {
      const u32 type = reg->table[f].type;
      if (type != CSD_LIST && type != CSD_CONVERTEDLIST && type != CSD_MULTILIST && type != CSD_STRING &&
          type != CSD_INT)
        continue;
      walked++;
      words += type == CSD_INT;
      EXPECT_TRUE(listed.count({types[t], reg->table[f].name}))
          << "component type " << text(types[t]) << ", setting " << text(reg->table[f].name)
          << ": neither a setting row of components/namerefs.cpp nor listed there as taking no name";
    }
  }
  EXPECT_GT(walked, 20);
  EXPECT_GT(words, 500);

  // The disc's archetype files: a setting written as a name hash.
  int hashes = 0;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Test_SourceDir() + "/disc"))
    if (entry.path().extension() == ".at") files.push_back(entry.path().string());
  EXPECT_FALSE(files.empty());
  for (const std::string& file : files) {
    const std::vector<u8> bytes = Test_ReadFile(file);
    const std::string at(bytes.begin(), bytes.end());
    auto attr = [&](size_t row, const char* name) {
      const std::string key = std::string(" ") + name + "=\"";
      const size_t end = at.find('>', row), from = at.find(key, row);
      if (from == std::string::npos || from > end) return std::string();
      const size_t value = from + key.size();
      return at.substr(value, at.find('"', value) - value);
    };
    std::string component;
    for (size_t row = at.find('<'); row != std::string::npos; row = at.find('<', row + 1)) {
      if (at.compare(row, 10, "<component") == 0) component = attr(row, "type");
      if (at.compare(row, 7, "<crc32 ") != 0 || component.empty()) continue;
      hashes++;
      const std::string setting = attr(row, "name");
      const int line = (int)std::count(at.begin(), at.begin() + (long)row, '\n') + 1;
      auto found = listed.find({Hash(component.c_str()), Hash(setting.c_str())});
      if (found == listed.end()) {
        ADD_FAILURE() << file << ":" << line << ": " << component << " " << setting
                      << " is written as a name hash, but is neither a setting row nor listed as taking no name";
      } else {
        EXPECT_NE(0u, found->second.rfind("numbers", 0))
            << file << ":" << line << ": " << component << " " << setting
            << " is written as a name hash, but listed among its type's numbers";
      }
    }
  }
  EXPECT_GT(hashes, 100);
}

}  // namespace
