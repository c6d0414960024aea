// The list of records the engine looks up by a fixed name (see
// components/namedrecords.h).

#include "components/namedrecords.h"

#include <cstdio>
#include <cstring>

#include "components/descmgr.h"
#include "core/crc32.h"
#include "core/dvdcontentmgr.h"
#include "core/hostnames.h"
#include "host/os.h"

namespace {

// Turns an id into a table entry, and the entry into a loaded record by hashing its name and type
// for DescMgr. NamedRecord_Find fetches a record for use, while NamedRecords_CheckFile walks the
// same table after a file was read and reports what is missing from it. The table is constant and
// the functions keep no state of their own.
constexpr const char* kUniverse = "global/scripts/universe.ddf";
constexpr const char* kWii = "global/scripts/wii.ddf";
constexpr const char* kPlayer = "global/scripts/player.ddf";
constexpr const char* kCameraDefaults = "the camera's defaults are used";

// In NamedRecordId's order.
const NamedRecord kRecords[] = {
    {kUniverse, "freetype", "ingame", false, "the game would have no text font"},
    {kUniverse, "font", "font_button", false, "the game would draw no text (the font set of its button glyphs)"},
    {kUniverse, "overlay", "overlay", false, "the title would have no pictures to load and would wait for good"},
    {kUniverse, "scrollcredits", "scrollcredits", false, "the credits could not roll"},
    {kUniverse, "virtualkeyboardelement", "virtualkeyboardelement", true,
     "the keyboard's defaults are used (the QWERTY keys over the whole screen)"},
    {kWii, "WiiInput", "wiiinput", true, "the remote keeps its default play radii and sensitivities"},
    {kWii, "mcmgr_wii", "mcmgr_wii", false, "the save banner would have no settings"},
    {kWii, "soundsettings", "soundsettings", false, "the sound groups and duckers would not be set up"},
    {kPlayer, "PlayerInput", "playerinput", true, "the remote's and the nunchuk's shakes are not detected"},
    {kPlayer, "player", "player", false, "the hero would have no person, character, energy or camera"},
    {kPlayer, "playermgr", "playermgr", true, "the player manager's defaults are used"},
    {kPlayer, "lockonmgr", "lockonmgr", true, "the lock-on manager keeps none (nothing reads its timings)"},
    {kPlayer, "animtablemgr", "animtablemgr", false, "the animation tables would have no reference skeleton"},
    {kPlayer, "strugglegraphic", "strugglegraphic", false, "a struggle would show no graphic"},
    {kPlayer, "characterpalette", "defaultpalettesection", true,
     "no palette swap is made (the characters keep their textures' colours)"},
    {kPlayer, "basecamera", "basecamera", true, kCameraDefaults},
    {kPlayer, "ballnchaincamera", "ballnchaincamera", true, kCameraDefaults},
    {kPlayer, "cameraaim", "cameraaim", true, kCameraDefaults},
    {kPlayer, "fixedcamera", "fixedcamera", true, kCameraDefaults},
    {kPlayer, "railcamera", "railcamera", true, kCameraDefaults},
    {"global/scripts/char.ddf", "characterblendmask", "block_mask_msekareb", true,
     "a block taken while moving plays without its upper-body animation"},
    {"global/scripts/rain.ddf", "rain", "default", false, "rain without a record of its own would stay off"},
};
// Only the count is checked here; the order must be kept by hand, since an id is the index into
// the table.
static_assert(sizeof kRecords / sizeof kRecords[0] == (size_t)NamedRecordId::COUNT, "one entry per id");

}  // namespace

// The unsigned compare accepts 0 to 21 and turns COUNT or anything above it into null.
const NamedRecord* NamedRecord_Get(NamedRecordId id) {
  return (u32)id < (u32)NamedRecordId::COUNT ? &kRecords[(u32)id] : nullptr;
}

void* NamedRecord_Find(NamedRecordId id) {
  const NamedRecord* r = NamedRecord_Get(id);
  // Null also stands for a bad id or a manager not yet made, so callers can't tell these from a
  // record that is not loaded.
  if (!r || !DescMgr::mpMgr) return nullptr;
  // Host: a name of the engine's own list, said where it is looked up; the
  // look-up comes from that list alone (a script may hand the same name).
  const u32 name = Keystone::Crc32(r->name).Value();
  // Declared outside the if because the guard below takes it even when nothing is recorded; it
  // then stays as constructed.
  HostNamesKept kept;
  if (gHostNamesRecording) {
    const u32 place = HostNames_PlaceAt(HOSTNAMES_ENGINE, "the engine's named records", r->type, 0, 0);
    HostNames_HandedFrom(name, place);
    kept.Keep(name, place, "descriptor");
  }
  HostNamesHandAgain again(kept);
  return DescMgr::HostProbeFindID(Keystone::Crc32(r->name), Keystone::Crc32(r->type));  // reported at the load
}

// Asks by the same two hashes as NamedRecord_Find; keep them alike, or the load check and the
// look-up would disagree.
bool NamedRecord_HostHeld(NamedRecordId id) {
  const NamedRecord* r = NamedRecord_Get(id);
  return r && DescMgr::HostHolds(Keystone::Crc32(r->name), Keystone::Crc32(r->type));
}

const char* NamedRecord_Lack(const NamedRecord& r, char* out, u32 size) {
  snprintf(out, size, "lacks the record '%s' (%s) that the game looks up by name", r.name, r.type);
  return out;
}

int NamedRecords_CheckFile(const char* file) {
  int missing = 0;
  for (u32 i = 0; i < (u32)NamedRecordId::COUNT; i++) {
    const NamedRecord& r = kRecords[i];
    // The path must match exactly, case included, and a null file matches no entry, so the result
    // is 0. For wii.ddf three entries match; if only soundsettings is not loaded, one is reported
    // and 1 is returned.
    if (!file || strcmp(file, r.file) != 0 || NamedRecord_HostHeld((NamedRecordId)i)) continue;
    missing++;
    // The longest entry, virtualkeyboardelement as both name and type, makes 97 characters, or 100
    // with "it " in front, so both buffers have room.
    char lack[160], why[192];
    NamedRecord_Lack(r, lack, sizeof lack);
    // Either way the loop goes on, so each missing record of the file gets its own report.
    if (r.hasDefaults) {
      OSReport("Dataset_ExtensionCB_ddf - Error, %s %s; %s\n", file, lack, r.absence);
    } else {
      snprintf(why, sizeof why, "it %s", lack);
      ContentMgr::HostReportBadFile(file, why);
    }
  }
  return missing;
}
