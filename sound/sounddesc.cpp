// Sound descriptors: the field tables of "soundsettings" and
// "sfxeventgroups", the readers of "sfxbanks" and "sounds", and the bounded
// accessors of the records.

#include "sound/sounddesc.h"

#include <cstddef>
#include <cstring>

#include "components/descmgr.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "core/xmlparse.h"
#include "sound/soundmgr.h"

namespace Keystone {
namespace Sound {
namespace {

// Describes the sound data to the descriptor manager in two ways. For "soundsettings" and
// "sfxeventgroups", rows of tag, offset and range let the manager fill plain records; for
// "sfxbanks" and "sounds", readers walk the XML rows and pass each entry straight to the SoundMgr
// singleton. Names are turned into CRC hashes on the way, and those hashes tie sounds, groups and
// banks together. The accessors at the end bound the counts and texts of the filled records before
// others use them.
DescriptorEntry Ranged(DescriptorEntry e, f32 minimum, f32 maximum, f32 step) {
  e.minimum = minimum;
  e.maximum = maximum;
  e.step = step;
  return e;
}

// The tables hold addresses of literals, so they are built at run time; they
// live in static storage as the descriptor manager keeps pointers to them.
DescriptorEntry gSettingsFields[9];
DescriptorEntry gEventGroupFields[7];

// A group row gives the array's offset, its capacity, the size of one element and the offset of
// its count. The rows under it use offsets within one element: the duckers start at 48, so the
// factor of the third one lies at 48 + 2 * 140 + 128 = 456. A changed struct or row order must be
// followed here.
void BuildTables() {
  gSettingsFields[0] = DescEntry_Group("banks", 0);
  gSettingsFields[1] = DescEntry_Group("group", offsetof(SoundSettingsDesc, groups), SOUNDSETTINGS_MAX_GROUPS, 4,
                                       offsetof(SoundSettingsDesc, numGroups));
  // Offset 0 with an element size of 4: each group element is nothing but its name hash.
  gSettingsFields[2] = DescEntry_Int(DESC_CRC, "name", 0, 0);
  gSettingsFields[3] = DescEntry_Group("ducker", offsetof(SoundSettingsDesc, duckers), SOUNDSETTINGS_MAX_DUCKERS,
                                       sizeof(SoundSettingsDucker), offsetof(SoundSettingsDesc, numDuckers));
  gSettingsFields[4] = DescEntry_Sized(DESC_TEXT, "source", offsetof(SoundSettingsDucker, source), DUCKER_NAMES_SIZE);
  gSettingsFields[5] = DescEntry_Sized(DESC_TEXT, "dest", offsetof(SoundSettingsDucker, dest), DUCKER_NAMES_SIZE);
  gSettingsFields[6] =
      Ranged(DescEntry_Float(DESC_FLOAT, "factor", offsetof(SoundSettingsDucker, factor), 0.5f), 0, 1, 0.002f);
  gSettingsFields[7] =
      Ranged(DescEntry_Float(DESC_FLOAT, "attack", offsetof(SoundSettingsDucker, attack), 0.2f), 0, 10, 0.02f);
  gSettingsFields[8] =
      Ranged(DescEntry_Float(DESC_FLOAT, "release", offsetof(SoundSettingsDucker, release), 1.0f), 0, 10, 0.02f);

  // Here the array comes first and the count follows it, at 20 * 36 = 720.
  gEventGroupFields[0] = DescEntry_Group("sfxeventgroup", 0, SFX_MAX_EVENTGROUPS, sizeof(SfxEventGroupRec),
                                         offsetof(SfxEventGroupsDesc, count));
  gEventGroupFields[1] = DescEntry_Int(DESC_CRC, "name", offsetof(SfxEventGroupRec, name), 0);
  gEventGroupFields[2] = DescEntry_Sized(DESC_TEXT, "fsb", offsetof(SfxEventGroupRec, fsb), SFX_FSB_NAME_SIZE);
  gEventGroupFields[3] = Ranged(DescEntry_Int(DESC_INT, "index", offsetof(SfxEventGroupRec, index), 0), 0, 1000, 1);
  gEventGroupFields[4] = DescEntry_Int(DESC_BOOL, "static", offsetof(SfxEventGroupRec, isStatic), 0);
  gEventGroupFields[5] = DescEntry_Int(DESC_BOOL, "music", offsetof(SfxEventGroupRec, music), 0);
  gEventGroupFields[6] = Ranged(DescEntry_Int(DESC_INT, "heap", offsetof(SfxEventGroupRec, heap), 0), 0, 1, 1);
}

// A descriptor whose opening row closes itself holds no rows of its own.
bool OpensSection(const XML* xml) { return xml->opens - xml->closes > 0; }

// Host: the text is remembered, so that a name that finds nothing is named as written.
u32 Hash(const char* text) {
  const u32 hash = Keystone::Crc32(text).Value();
  HostNames_Remember(hash, text);
  return hash;
}

}  // namespace

void DummyFunc(void*) {}

void SoundDesc_Register() {
  // Must come before the registrations, which hand out pointers to the tables. The row counts 9
  // and 7 below must equal the array sizes.
  BuildTables();
  DescMgr::RegisterType((int)SOUNDSETTINGS_TYPE, "soundsettings", nullptr, nullptr, sizeof(SoundSettingsDesc),
                        gSettingsFields, 9, nullptr);
  DescMgr::RegisterType((int)SFXBANKS_TYPE, "sfxbanks", SfxBankDesc_ParseXML, nullptr, 1, nullptr, 0, DummyFunc);
  DescMgr::RegisterType((int)SOUNDS_TYPE, "sounds", SoundDesc_ParseXML, nullptr, 1, nullptr, 0, DummyFunc);
  DescMgr::RegisterType((int)SFXEVENTGROUPS_TYPE, "sfxeventgroups", nullptr, nullptr, sizeof(SfxEventGroupsDesc),
                        gEventGroupFields, 7, nullptr);
}

int SfxBankDesc_ParseXML(XML* xml, void*) {
  static const XMLKeyword kRows[] = {{0, "sfxbanks"}, {1, "sfxbank"}, {2, "/sfxbanks"}, {XML_KEYWORD_END, nullptr}};
  char name[XML_VALUE_SIZE], file[XML_VALUE_SIZE], folder[XML_VALUE_SIZE];
  // Read before the check for an empty descriptor, as the name's hash is returned in either case.
  XML_Tag1z(xml, "name", name, sizeof name, true);
  if (!OpensSection(xml)) return (int)Hash(name);
  while (!xml->end) {
    XML_GetRow(xml, kRows);
    // The loop ends at the closing row, or at the end of the text if that row is absent.
    if (xml->keyword == 2) break;
    if (xml->keyword == 0) continue;
    if (xml->keyword != 1) {
      XML_SkipSection(xml);
      continue;
    }
    XML_Tag1z(xml, "file", file, sizeof file, true);
    XML_Tag1z(xml, "folder_wii", folder, sizeof folder, true);
    // Host: the project's name also names its "sfxeventgroups" record.
    HostNames_Handed(Hash(file), HOSTNAMES_FIELD, "sfxbanks", "sfxbank.file");
    // The hash of the file name identifies the bank. SoundDesc_ParseXML hashes "prjid" in the same
    // way, and SoundInfo::FindBank looks the bank up by that value.
    SoundMgrSingleton::Instance().AddBank(file, folder, 1, (int)Hash(file));
    InPlay_Count(INPLAY_DESC, SFXBANKS_TYPE);  // this reader is the records' one use
  }
  return (int)Hash(name);
}

int SoundDesc_ParseXML(XML* xml, void*) {
  static const XMLKeyword kRows[] = {{0, "sounds"}, {1, "group"},   {2, "sound"},
                                     {3, "/group"}, {4, "/sounds"}, {XML_KEYWORD_END, nullptr}};
  char name[XML_VALUE_SIZE], text[XML_VALUE_SIZE];
  XML_Tag1z(xml, "name", name, sizeof name, true);
  const u32 dialog = Hash("dialog");
  u32 group = 0;
  if (!OpensSection(xml)) return (int)Hash(name);
  while (!xml->end) {
    XML_GetRow(xml, kRows);
    if (xml->keyword == 4) break;
    if (xml->keyword == 0 || xml->keyword == 3) continue;
    if (xml->keyword == 1) {
      XML_Tag1z(xml, "name", text, sizeof text, true);
      // Carries over to the sound rows that follow until another group row replaces it. Sounds
      // ahead of the first group get 0.
      group = Hash(text);
      if (text[0]) HostNames_Handed(group, HOSTNAMES_FIELD, "sounds", "group.name");
      continue;
    }
    if (xml->keyword != 2) {
      XML_SkipSection(xml);
      continue;
    }
    // Declared inside the loop, so an id or swap group from the previous row cannot leak into this
    // one.
    int id = 0, swap = 0;
    XML_Tag1z(xml, "name", text, sizeof text, true);
    // The text buffer is shared by the string attributes of the row, so each hash is taken before
    // the next read overwrites it.
    u32 sound = Hash(text);
    XML_Tag1i(xml, "id", &id);
    XML_Tag1i(xml, "swpgroupid", &swap);
    XML_Tag1z(xml, "subtitle", text, sizeof text, true);
    u32 subtitle = Hash(text);
    if (text[0]) HostNames_Handed(subtitle, HOSTNAMES_FIELD, "sounds", "sound.subtitle");
    // The project name stays in the buffer until the Hash(text) of the last call below, so a row
    // without "prjid" needs the default written here.
    if (!XML_Tag1z(xml, "prjid", text, sizeof text, false))
      strcpy(text, "tarv6");  // hashed without case
    else
      HostNames_Handed(Hash(text), HOSTNAMES_FIELD, "sounds", "sound.prjid");
    SoundMgr& mgr = SoundMgrSingleton::Instance();
    InPlay_Count(INPLAY_DESC, SOUNDS_TYPE);  // this reader is the records' one use
    if (group == dialog) {
      // Swap group -1 marks a voice line: FindBank then takes bank 0, and MakeReady asks for no
      // swap group. The row's own "swpgroupid" and "prjid" are not used.
      mgr.AddSoundInfo((int)sound, id, -1, (int)group, (int)subtitle, 0);
    } else {
      mgr.AddSoundInfo((int)sound, id, swap, (int)group, (int)subtitle, (int)Hash(text));
    }
  }
  return (int)Hash(name);
}

u32 SoundSettings_NumGroups(const SoundSettingsDesc* s) {
  // A stored count of 12 comes back as 10. The comparison is unsigned, so a count with its top bit
  // set is clamped too.
  return s->numGroups < (u32)SOUNDSETTINGS_MAX_GROUPS ? s->numGroups : (u32)SOUNDSETTINGS_MAX_GROUPS;
}

u32 SoundSettings_NumDuckers(const SoundSettingsDesc* s) {
  return s->numDuckers < (u32)SOUNDSETTINGS_MAX_DUCKERS ? s->numDuckers : (u32)SOUNDSETTINGS_MAX_DUCKERS;
}

u32 SfxEventGroups_Count(const SfxEventGroupsDesc* d) {
  return d->count < (u32)SFX_MAX_EVENTGROUPS ? d->count : (u32)SFX_MAX_EVENTGROUPS;
}

void SoundDesc_CopyText(char* out, const char* field, u32 fieldSize) {
  // The output needs fieldSize + 1 bytes: a 16-byte "fsb" field without a terminator gives 16
  // characters and the zero, 17 in all.
  size_t n = strnlen(field, fieldSize);
  memcpy(out, field, n);
  out[n] = 0;
}

}  // namespace Sound
}  // namespace Keystone
