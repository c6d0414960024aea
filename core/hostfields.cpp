// Host: a needed name field that a record leaves out (see hostfields.h).
//
// The lines already logged are kept as (type, record, field) keys in a small
// table; a full table reports again rather than stay silent.

#include "core/hostfields.h"

#include <cstdio>

#include "core/crc32.h"
#include "core/dvdcontentmgr.h"
#include "core/hostnames.h"
#include "host/os.h"

namespace {

// Bounds both the memory and the scan in HostFields_ReportLeftOut, which compares a new key with
// each stored one.
constexpr u32 kLeftOutKeys = 64;
// Only the first gnLeftOutLogged entries count, so a key needs no reserved value for an empty
// slot. Keys are appended and stay for the life of the process.
u64 gLeftOutLogged[kLeftOutKeys];
u32 gnLeftOutLogged = 0;

// "WHOSE record 'NAME' (TYPE) names no KIND: its field 'FIELD' is left out".
const char* LeftOut(const char* whose, const char* kind, const char* field, const char* type, u32 record, char* out,
                    u32 size) {
  // Scratch for HostNames_Record, which writes the quoted name and type here and returns this
  // buffer, so it has to outlive the snprintf below. A longer name is cut at 95 characters.
  char name[96];
  snprintf(out, size, "%s record %s names no %s: its field '%s' is left out", whose,
           HostNames_Record(type, record, name, sizeof name), kind, field);
  return out;
}

}  // namespace

// Indexed by the value of HostNeeded, so rows must stand in the enum's order: CHECKPOINT_MARKER is
// 7 and picks the eighth row, the mission's checkpoint.marker. The assert below catches a missing
// or extra row, but not two rows swapped.
const HostNeededField kNeeded[] = {
    {"world", "mission", "mission", "mission", false, false, nullptr},
    {"titlescreenworld", "path", "city folder", "path", false, false, nullptr},
    {"titlescreenworld", "settings.file", "city file", "file", false, false, nullptr},
    {"creditsscreenworld", "path", "city folder", "path", false, false, nullptr},
    {"creditsscreenworld", "settings.file", "city file", "file", false, false, nullptr},
    {"mission", "citypath", "city folder", "citypath", false, false, nullptr},
    {"mission", "settings.cityfile", "city file", "cityfile", false, false, nullptr},
    {"mission", "checkpoint.marker", "marker", "checkpoint.marker", true, false, "sound"},
    {"freetype", "file", "font file", "file", false, false, nullptr},
    {"player", "person.persondesc", "person descriptor", "persondesc", false, false, nullptr},
    {"player", "person.chardesc", "character descriptor", "chardesc", false, false, nullptr},
    {"player", "person.animdesc", "animation table", "animdesc", false, false, nullptr},
    {"character", "mesh", "mesh", "mesh", false, false, nullptr},
    {"character", "skeleton", "skeleton", "skeleton", false, false, nullptr},
    {"character", "skin.name", "texture", "skin.name", true, false, "sound"},
    {"aiclass", "goals.function", "script function", "goals.function", false, false, nullptr},
    {"font", "texture", "texture", "texture", false, false, nullptr},
    {"sounds", "group.name", "sound group", "group.name", true, false, "sound"},
    {"titlescreenworld", "PlayerDesc", "player descriptor", "PlayerDesc", false, true, nullptr},
    {"creditsscreenworld", "PlayerDesc", "player descriptor", "PlayerDesc", false, true, nullptr},
    {"mission", "PlayerDesc", "player descriptor", "PlayerDesc", false, true, nullptr},
    {"mission", "file.name", "file", "file.name", true, false, nullptr},
    {"overlay", "top", "texture", "top", false, false, nullptr},
    {"overlay", "bottom", "texture", "bottom", false, false, nullptr},
    {"overlay", "titlecentertexture.name", "texture", "titlecentertexture.name", true, false, nullptr},
    {"scrollcredits", "filename", "file", "filename", false, false, nullptr},
    {"sfxbanks", "sfxbank.file", "sound project", "sfxbank.file", true, false, nullptr},
    {"sfxeventgroups", "sfxeventgroup.fsb", "sound project", "sfxeventgroup.fsb", true, false, nullptr},
};
static_assert(sizeof kNeeded / sizeof kNeeded[0] == (size_t)HostNeeded::COUNT, "one entry a field");

// Callers can walk the table from 0 until null without knowing its length.
const HostNeededField* HostFields_NeededAt(u32 i) { return i < (u32)HostNeeded::COUNT ? &kNeeded[i] : nullptr; }

// The field must be a real entry, below COUNT, since it indexes the table directly.
bool HostFields_ReportLeftOut(HostNeeded field, u32 record) {
  const HostNeededField& f = kNeeded[(u32)field];
  // The type's hash mixed with the record fills the high half and the field's hash the low half,
  // so two fields left out of one record are logged separately. The cast to 64 bits must come
  // before the shift, or the high half would be lost.
  const u64 key = (u64)(Keystone::Crc32(f.type).Value() ^ record) << 32 | Keystone::Crc32(f.said).Value();
  for (u32 i = 0; i < gnLeftOutLogged; i++)
    if (gLeftOutLogged[i] == key) return false;
  // With 64 keys stored, a 65th combination is logged but not kept, so it logs and returns true on
  // every call.
  if (gnLeftOutLogged < kLeftOutKeys) gLeftOutLogged[gnLeftOutLogged++] = key;
  char line[256];
  OSReport("Data: Error, %s\n", LeftOut("the", f.kind, f.said, f.type, record, line, sizeof line));
  return true;
}

// Keeps no key and consults none, so an earlier logged line for the same field does not hold the
// damage report back.
void HostFields_DamageLeftOut(HostNeeded field, const char* file, u32 record) {
  const HostNeededField& f = kNeeded[(u32)field];
  char why[256];
  LeftOut("its", f.kind, f.said, f.type, record, why, sizeof why);
  ContentMgr::HostReportBadFile(file, why);
}
