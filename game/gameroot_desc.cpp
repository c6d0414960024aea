// Game_RegisterDesc (the one list of desc types), Game_InitFonts and the desc tables the game job owns
// itself: "wiiinput", "world", "titlescreenworld", "creditsscreenworld"
// (see gameroot.h and worlddesc.h).

#include <cstddef>
#include <cstdio>

#include "ai/aimanager.h"
#include "character/attackdefinitiondesc.h"
#include "character/personsimdesc.h"
#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/hostfields.h"
#include "core/hostnames.h"
#include "game/gameroot.h"
#include "game/loadsets.h"
#include "game/mcmgr_wii.h"
#include "game/missiondesc.h"
#include "game/worlddesc.h"
#include "gameplay/rainmgr.h"
#include "gameplay/seekerfume.h"
#include "gfx/animtable.h"
#include "gfx/characterdesc.h"
#include "gfx/gltextmgr.h"
#include "gfx/halomgr.h"
#include "gfx/mffontdesc.h"
#include "gfx/ragdoll.h"
#include "player/basecamera.h"
#include "player/cameraaim.h"
#include "player/camerafixed.h"
#include "player/lockonmgr.h"
#include "player/playerdescs.h"
#include "player/playerinput.h"
#include "player/playermgr.h"
#include "sound/sounddesc.h"
#include "ui/effectdesc.h"
#include "ui/overlaydesc.h"
#include "ui/scrollcredits.h"
#include "ui/virtualkeyboardelementdesc.h"

namespace {

typedef ControllerMgr::WiiInputDesc WiiInputDesc;
// BuildWiiInputFields addresses the first 48 bytes by plain numbers, four groups of 12, so a
// change to the record's layout must be made there as well.
static_assert(sizeof(WiiInputDesc) == 52, "a wiiinput record is 52 bytes");

// The four arrays are filled through a bare pointer with no bounds check, so each size must match
// what its builder writes and the count given to RegisterTable. Group headings count as entries:
// here 4 groups of 1 + 3, then "misc" and its one field, make 18.
DescriptorEntry gWiiInputFields[18];
DescriptorEntry gWorldFields[10];
DescriptorEntry gTitleWorldFields[12];
DescriptorEntry gCreditsWorldFields[9];

// Works on its own copy of the entry and returns it, so it can wrap a DescEntry_ call directly.
// The limits are floats for integer and bool fields too.
DescriptorEntry Ranged(DescriptorEntry e, f32 minimum, f32 maximum, f32 step) {
  e.minimum = minimum;
  e.maximum = maximum;
  e.step = step;
  return e;
}

void BuildWiiInputFields() {
  static const char* const kGroups[4] = {"accel", "cursor", "horizon", "distance"};
  DescriptorEntry* f = gWiiInputFields;
  for (u32 g = 0; g < 4; g++) {
    // Start of this group's 12 bytes, holding radius, sensitivity and mode at 4 bytes each. For
    // "horizon", g is 2 and at is 24, so its fields lie at 24, 28 and 32.
    u32 at = 12 * g;
    *f++ = DescEntry_Group(kGroups[g], 0);
    *f++ = Ranged(DescEntry_Float(DESC_FLOAT, "play_radius", at, 0.0f), 0.0f, 4.0f, 0.008f);
    *f++ = Ranged(DescEntry_Float(DESC_FLOAT, "sensitivity", at + 4, 1.0f), 0.0f, 1.0f, 0.002f);
    *f++ = Ranged(DescEntry_Int(DESC_INT, "mode", at + 8, 0), 0.0f, 1.0f, 1.0f);
  }
  *f++ = DescEntry_Group("misc", 0);
  *f++ = Ranged(DescEntry_Float(DESC_FLOAT, "emitter_distance", offsetof(WiiInputDesc, objInterval), 0.05f), 0.0f, 0.5f,
                0.001f);
}

// Fills the table in two headed groups, "settings" with five fields and "levelselect" with three,
// 10 entries in all.
void BuildWorldFields() {
  DescriptorEntry* f = gWorldFields;
  *f++ = DescEntry_Group("settings", 0);
  *f++ = DescEntry_Int(DESC_CRC, "caption", offsetof(WorldDesc, caption), 0);
  *f++ = Ranged(DescEntry_Float(DESC_FLOAT, "sequence", offsetof(WorldDesc, sequence), 1000.0f), 0.0f, 1000.0f, 2.0f);
  *f++ = DescEntry_Int(DESC_CRC, "mission", offsetof(WorldDesc, mission), 0);
  *f++ = DescEntry_Int(DESC_CRC, "startmarker", offsetof(WorldDesc, startMarker), 0);
  *f++ = Ranged(DescEntry_Int(DESC_BOOL, "isnewgamestartworld", offsetof(WorldDesc, isNewGameStartWorld), 0), 0.0f,
                1.0f, 1.0f);
  *f++ = DescEntry_Group("levelselect", 0);
  *f++ = Ranged(DescEntry_Int(DESC_BOOL, "selectable", offsetof(WorldDesc, selectable), 0), 0.0f, 1.0f, 1.0f);
  *f++ = DescEntry_Int(DESC_CRC, "missionthumb", offsetof(WorldDesc, missionThumb), 0);
  *f++ = DescEntry_Int(DESC_CRC, "missionimage", offsetof(WorldDesc, missionImage), 0);
}

// The title and the credits worlds share their first seven entries.
DescriptorEntry* BuildScreenWorldHead(DescriptorEntry* f) {
  *f++ = DescEntry_Group("settings", 0);
  *f++ = DescEntry_Sized(DESC_TEXT, "path", offsetof(TitleScreenWorldDesc, path), WORLD_TEXT_SIZE);
  *f++ = DescEntry_Sized(DESC_TEXT, "file", offsetof(TitleScreenWorldDesc, file), WORLD_TEXT_SIZE);
  *f++ = DescEntry_Int(DESC_CRC, "startmarker", offsetof(TitleScreenWorldDesc, startMarker), 0);
  *f++ = DescEntry_Int(DESC_CRC, "camera", offsetof(TitleScreenWorldDesc, camera), 0);
  *f++ = DescEntry_Int(DESC_CRC, "PlayerDesc", offsetof(TitleScreenWorldDesc, playerDesc),
                       (s32)Keystone::Crc32("player").Value());
  *f++ = DescEntry_Int(DESC_CRC, "music", offsetof(TitleScreenWorldDesc, music), 0);
  // Points just past the shared entries, so the caller goes on writing at index 7.
  return f;
}

// Title table: 7 shared entries, then the skydome, the "ambient" heading and three colour parts,
// 12 in all.
void BuildScreenWorldFields() {
  DescriptorEntry* f = BuildScreenWorldHead(gTitleWorldFields);
  *f++ = DescEntry_Int(DESC_CRC, "skydome", offsetof(TitleScreenWorldDesc, skydome), 0);
  *f++ = DescEntry_Group("ambient", 0);
  *f++ = Ranged(DescEntry_Float(DESC_FLOAT, "r", offsetof(TitleScreenWorldDesc, r), 0.0f), 0.0f, 1.0f, 0.002f);
  *f++ = Ranged(DescEntry_Float(DESC_FLOAT, "g", offsetof(TitleScreenWorldDesc, g), 0.0f), 0.0f, 1.0f, 0.002f);
  *f++ = Ranged(DescEntry_Float(DESC_FLOAT, "b", offsetof(TitleScreenWorldDesc, b), 0.0f), 0.0f, 1.0f, 0.002f);

  // The shared head takes its offsets from TitleScreenWorldDesc, so CreditsScreenWorldDesc must
  // keep those same fields at the same offsets. Two more entries bring this table to 9.
  f = BuildScreenWorldHead(gCreditsWorldFields);
  *f++ = DescEntry_Int(DESC_CRC, "endmission", offsetof(CreditsScreenWorldDesc, endMission), 0);
  *f++ = DescEntry_Int(DESC_CRC, "skydome", offsetof(CreditsScreenWorldDesc, skydome), 0);
}

// The type number is the CRC of name, while tag is passed on separately; the two may differ, as
// with "wiiinput" and "WiiInput". The table is handed over by pointer, which is why the arrays
// have static storage.
bool RegisterTable(const char* name, const char* tag, int size, const DescriptorEntry* fields, int count) {
  return DescMgr::RegisterType((int)Keystone::Crc32(name).Value(), tag, nullptr, nullptr, size, fields, count, nullptr);
}

}  // namespace

bool Game_HostRegisterWorldDescs() {
  // The tables must be filled before they are registered. A repeated call writes the same entries
  // into the same arrays.
  BuildWiiInputFields();
  BuildWorldFields();
  BuildScreenWorldFields();
  bool ok = RegisterTable("wiiinput", "WiiInput", sizeof(WiiInputDesc), gWiiInputFields, 18);
  // With &= instead of && each table is still offered after an earlier refusal, and one false is
  // enough to make the result false.
  ok &= RegisterTable("world", "world", sizeof(WorldDesc), gWorldFields, 10);
  ok &= RegisterTable("titlescreenworld", "titlescreenworld", sizeof(TitleScreenWorldDesc), gTitleWorldFields, 12);
  ok &=
      RegisterTable("creditsscreenworld", "creditsscreenworld", sizeof(CreditsScreenWorldDesc), gCreditsWorldFields, 9);
  return ok;
}

// The && matters here: without a desc manager no type is registered at all.
bool Game_RegisterDesc() { return DescMgr::Create(GAME_DESC_HEAP_BYTES) && Game_HostRegisterDescTypes(); }

// The order of the calls is part of the data format, since it gives the keyword numbers; inserting
// or moving a line shifts the types after it. Calls without ok &= contribute nothing to the
// result, so true speaks only for the others.
bool Game_HostRegisterDescTypes() {
  PlayerInputDesc_Register();
  bool ok = Game_HostRegisterWorldDescs();
  McMgr_WiiDesc_Register();
  ok &= CharacterDesc_Register();
  ok &= AnimTableDesc_Register();
  PersonSimDesc_Register();
  ok &= SeekerFumeDesc_Register();
  ok &= PlayerDesc_Register();
  ok &= PlayerMgrDesc_Register();
  LockOnMgrDesc_Register();
  BaseCamDesc_Register();
  ok &= RailCamDesc_Register();
  FixedCamDesc_Register();
  CamFPSDesc_Register();
  CamAimDesc_Register();
  ok &= BallNChainCamDesc_Register();
  Camera3rdPersonDesc_Register();
  ok &= MissionDesc_Register();
  ok &= AiDesc_Register();
  ok &= RainDesc_Register();
  EffectDesc_Register();
  OverlayDesc_Register();
  ok &= AttackDefinitionDesc_Register();
  VirtualKeyboardElementDesc_Register();
  ok &= GLTextMgrDesc_Register();
  ScrollCreditsDesc_Register();
  ok &= HaloDesc_Register();
  ok &= MFFontDesc_Register();
  RagdollDesc_Register();
  Keystone::Sound::SoundDesc_Register();
  return ok;
}

// Goes from the named record to its texture, builds a font set from the two, gives it to the
// database and then to the text manager. Expects the record to be fixed up and its texture to be
// loaded already, as Game_Load arranges.
void Game_InitFonts() {
  auto* desc = static_cast<MFFontDesc*>(NamedRecord_Find(NamedRecordId::BUTTON_FONT));
  if (!desc) return;
  auto* texture = static_cast<TexRom*>(DB_GetTex(desc->textureCrc));
  if (!texture) {
    // Host: without its page no text is drawn: the boot file is damaged.
    const NamedRecord* r = NamedRecord_Get(NamedRecordId::BUTTON_FONT);
    char record[96];
    snprintf(record, sizeof record, "'%s' (%s)", r->name, r->type);
    // Two different faults are told apart: a CRC of 0 means the record names no texture, any other
    // value names one that the database does not have.
    if (desc->textureCrc == 0)
      HostFields_DamageLeftOut(HostNeeded::FONT_TEXTURE, r->file, Keystone::Crc32(r->name).Value());
    else
      HostNames_DamageLack("texture", desc->textureCrc, r->file, record);
    return;
  }
  Fontset* set = Fontset_New2(desc->name, texture, (int)desc->textureCrc, desc->glyphs);
  if (!set) return;
  // On success the set is left with the database under the boot group. If it is refused, nothing
  // else holds it yet, so it is deleted here.
  if (!DB_AddFontset(GAME_BOOT_GROUP, set)) {
    Fontset_Delete(set);
    return;
  }
  // Done only after the database took the set, so the text manager is never given one that the
  // branch above deletes.
  glTextMgr::AddFont(set);
  glTextMgr::SetFont(set);
}
