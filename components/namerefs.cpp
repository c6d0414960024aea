// The places through which data hands the engine a name (see
// components/namerefs.h).

#include "components/namerefs.h"

#include <cstring>
#include <strings.h>

#include "core/crc32.h"

namespace {

using K = NameKind;

constexpr NameRef Field(const char* type, const char* field, K kind, const char* descType = nullptr) {
  return {NameRefFrom::FIELD, kind, type, field, 0, nullptr, descType, 0, true, nullptr};
}
constexpr NameRef Native(const char* cls, const char* native, u8 arg, K kind, const char* descType = nullptr,
                         const char* tableField = nullptr) {
  return {NameRefFrom::NATIVE, kind, cls, native, arg, tableField, descType, 0, true, nullptr};
}
constexpr NameRef Item(const char* step, const char* item, u8 word, K kind) {
  return {NameRefFrom::ITEM, kind, step, item, word, nullptr, nullptr, 0, true, nullptr};
}
constexpr NameRef Engine(const char* who, const char* name, K kind, u32 hash, const char* home = nullptr) {
  return {NameRefFrom::ENGINE, kind, who, name, 0, nullptr, nullptr, hash, true, home};
}
// A descriptor of a type the engine looks up by a fixed name.
constexpr NameRef EngineRecord(const char* who, const char* name, const char* type, const char* home) {
  return {NameRefFrom::ENGINE, K::DESC, who, name, 0, nullptr, type, 0, true, home};
}
// A name the engine uses only when the disc has it (name null: the sources
// know it by its hash alone).
constexpr NameRef EngineOptional(const char* who, const char* name, K kind, u32 hash) {
  return {NameRefFrom::ENGINE, kind, who, name, 0, nullptr, nullptr, hash, false, nullptr};
}

// Where the game looks the engine's own names up.
constexpr const char* kTextures = "global/gtex_s.wii";
constexpr const char* kStatus = "global/scripts/utiistat.ds";
constexpr const char* kFrontEnd = "global/scripts/frontend.ds";
constexpr const char* kSaveStatus = "global/scripts/sgiistat.ds";
constexpr const char* kArchetypes = "global/scripts/archetyp.at";
constexpr const char* kEffects = "global/scripts/universe.ddf";

const NameRef kRefs[] = {
    // The worlds the front end offers, and the title's and the credits' worlds.
    Field("world", "caption", K::STRING),
    Field("world", "mission", K::MISSION),
    Field("world", "startmarker", K::MARKER),
    Field("titlescreenworld", "path", K::CITY_FOLDER),
    Field("titlescreenworld", "startmarker", K::MARKER),
    Field("titlescreenworld", "camera", K::MARKER),
    Field("titlescreenworld", "PlayerDesc", K::DESC, "player"),
    Field("titlescreenworld", "music", K::SOUND),
    Field("titlescreenworld", "skydome", K::MESH),
    Field("creditsscreenworld", "path", K::CITY_FOLDER),
    Field("creditsscreenworld", "startmarker", K::MARKER),
    Field("creditsscreenworld", "camera", K::MARKER),
    Field("creditsscreenworld", "PlayerDesc", K::DESC, "player"),
    Field("creditsscreenworld", "skydome", K::MESH),
    // A mission: its city, its files, its functions, its hero, its markers.
    Field("mission", "citypath", K::CITY_FOLDER),
    Field("mission", "file.name", K::FILE),
    Field("mission", "preload", K::SCRIPT_FUNCTION),
    Field("mission", "unload", K::SCRIPT_FUNCTION),
    Field("mission", "startup", K::SCRIPT_FUNCTION),
    Field("mission", "update", K::SCRIPT_FUNCTION),
    Field("mission", "cleanup", K::SCRIPT_FUNCTION),
    Field("mission", "camupdate", K::SCRIPT_FUNCTION),
    Field("mission", "prestartup", K::SCRIPT_FUNCTION),
    Field("mission", "prestartupdone", K::SCRIPT_FUNCTION),
    Field("mission", "player1create", K::SCRIPT_FUNCTION),
    Field("mission", "player2create", K::SCRIPT_FUNCTION),
    Field("mission", "specialscenesetup", K::SCRIPT_FUNCTION),
    Field("mission", "specialscenefinish", K::SCRIPT_FUNCTION),
    Field("mission", "PlayerDesc", K::DESC, "player"),
    Field("mission", "checkpoint.marker", K::MARKER),
    Field("mission", "premoviesubtitle", K::STRING),
    Field("mission", "premoviebsubtitle", K::STRING),
    Field("mission", "postmoviesubtitle1", K::STRING),
    Field("mission", "postmoviesubtitle2", K::STRING),
    Field("mission", "postmoviesubtitleb1", K::STRING),
    Field("mission", "postmoviesubtitleb2", K::STRING),
    // Text: the TrueType font's file and the button font's page.
    Field("freetype", "file", K::FILE),
    Field("font", "texture", K::TEXTURE),
    // The overlay's pictures and texts.
    Field("overlay", "tex", K::TEXTURE),
    Field("overlay", "poitex", K::TEXTURE),
    Field("overlay", "texture", K::TEXTURE),
    Field("overlay", "highlight", K::TEXTURE),
    Field("overlay", "clickedtexture", K::TEXTURE),
    Field("overlay", "top", K::TEXTURE),
    Field("overlay", "bottom", K::TEXTURE),
    Field("overlay", "text", K::STRING),
    Field("overlay", "titlecentertexture.name", K::TEXTURE),
    Field("overlay", "mesh", K::MESH),
    // The on-screen keyboard's keys.
    Field("virtualkeyboardelement", "keytexture", K::TEXTURE),
    Field("virtualkeyboardelement", "spacekeytexture", K::TEXTURE),
    Field("virtualkeyboardelement", "backkeytexture", K::TEXTURE),
    Field("virtualkeyboardelement", "enterkeytexture", K::TEXTURE),
    Field("virtualkeyboardelement", "shiftkeytexture", K::TEXTURE),
    Field("virtualkeyboardelement", "cancelkeytexture", K::TEXTURE),
    // The credits' file and the mission the credits world ends.
    Field("scrollcredits", "filename", K::FILE),
    Field("creditsscreenworld", "endmission", K::MISSION),
    // The hero: its person, character and animation table.
    Field("player", "persondesc", K::DESC, "person"),
    Field("player", "chardesc", K::DESC, "character"),
    Field("player", "animdesc", K::ANIMTABLE),
    Field("player", "attackdef", K::DESC, "attackdefinition"),
    Field("player", "function", K::SCRIPT_FUNCTION),
    Field("player", "texture", K::TEXTURE),
    Field("person", "archetype", K::ARCHETYPE),
    Field("person", "texture", K::TEXTURE),
    Field("person", "attackcallback", K::SCRIPT_FUNCTION),
    Field("person", "walljumpsound", K::SOUND),
    Field("person", "hitsound", K::SOUND),
    Field("person", "regensfx", K::SOUND),
    Field("person", "jumpingsound", K::SOUND),
    Field("attackdefinition", "finishedcb", K::SCRIPT_FUNCTION),
    Field("attackdefinition", "soundeffect", K::SOUND),
    Field("attackdefinition", "attackdef", K::DESC, "attackdefinition"),
    Field("animtable", "set.anim", K::ANIMATION),
    // AI classes' goal functions; the animation tables' reference skeleton.
    Field("aiclass", "function", K::SCRIPT_FUNCTION),
    Field("aiclass", "init", K::SCRIPT_FUNCTION),
    // Rain's streak and splash, the struggle's button.
    Field("rain", "falltexture", K::TEXTURE),
    Field("rain", "hittexture", K::TEXTURE),
    Field("strugglegraphic", "texture", K::TEXTURE),
    // A sound's subtitle.
    Field("sounds", "subtitle", K::STRING),

    // Natives a script hands a name to.
    Native("overlay", "addtextnew", 4, K::STRING),
    Native("overlay", "addtexture", 1, K::TEXTURE),
    Native("overlay", "addcharacterframe", 1, K::TEXTURE),
    Native("overlay", "addcharacterframe", 2, K::TEXTURE),
    Native("overlay", "addcharacterframe", 7, K::TEXTURE),
    Native("overlay", "addbar", 1, K::TEXTURE),
    Native("overlay", "addbar", 7, K::TEXTURE),
    Native("overlay", "addcheckbox", 1, K::TEXTURE),
    Native("overlay", "addcheckbox", 7, K::TEXTURE),
    Native("overlay", "addcounter", 2, K::TEXTURE),
    Native("overlay", "addcounter", 7, K::STRING),
    Native("overlay", "addcountersimple", 2, K::TEXTURE),
    Native("overlay", "addcountersimple", 7, K::STRING),
    Native("overlay", "addslider", 1, K::TEXTURE),
    Native("overlay", "addslider", 7, K::TEXTURE),
    Native("overlay", "addrollerscore", 1, K::TEXTURE),
    Native("overlay", "addrollerscore", 2, K::TEXTURE),
    Native("overlay", "addrollerscore", 5, K::TEXTURE),
    Native("overlay", "addcircularelement", 1, K::TEXTURE),
    Native("overlay", "addcircularelement", 2, K::TEXTURE),
    Native("overlay", "addcircularelement", 3, K::TEXTURE),
    Native("overlay", "addmusicbar", 1, K::TEXTURE),
    Native("overlay", "addmusicbar", 2, K::TEXTURE),
    Native("overlay", "addmusicbar", 7, K::TEXTURE),
    Native("overlay", "addkeyboard", 2, K::TEXTURE),
    Native("overlay", "addkeyboard", 3, K::TEXTURE),
    Native("musicbarelement", "addvalidbutton", 2, K::TEXTURE),
    Native("virtualkeyboardelement", "promptinput", 3, K::STRING),
    Native("subtitlemgr", "start", 1, K::STRING),
    Native("componentmgr", "create", 1, K::ARCHETYPE),
    Native("mission", "aicreatetable", 1, K::DESC, "aiclass", "aiclass"),
    Native("mission", "aicreatetable", 1, K::DESC, "person", "person"),
    Native("mission", "aicreatetable", 1, K::DESC, "character", "character"),
    Native("mission", "aicreatetable", 1, K::ANIMTABLE, nullptr, "animtable"),
    Native("mission", "aicreatetable", 1, K::MARKER, nullptr, "marker"),
    Native("world", "changeskybox", 1, K::MESH),
    Native("person", "playanim", 1, K::ANIMATION),
    Native("soundmgr", "play", 1, K::SOUND),
    Native("ballnchaincamera", "changedesc", 1, K::DESC, "ballnchaincamera"),
    Native("person", "changedesc", 1, K::DESC, "person"),

    // A city's placed objects and lights: the archetypes they are made from.
    Item("city", "object", 2, K::ARCHETYPE),
    Item("city", "light", 2, K::ARCHETYPE),

    // Names the engine's code looks up itself.
    Engine("the title's name in the texts", "txt_titlename", K::STRING, 0x7AD41059),
    Engine("the Nunchuk warning", "txt_nunchuk_warning", K::STRING, 0x56B343A4),
    Engine("the cut-scene's skip text", "txt_skip_cutscene", K::STRING, 0x80BC5238),
    Engine("the cut-scene's caption", "txt_cutscene_caption_a", K::STRING, 0xA1ED0144),
    Engine("the cut-scene's caption", "txt_cutscene_caption_b", K::STRING, 0xD03D0B4D),
    Engine("an interaction point's default prompt", "txt_interact_use", K::STRING, 0x97B72CF8),
    Engine("an interaction point's default text in use", "txt_interact_busy", K::STRING, 0x2DAC6D1C),
    Engine("the Nunchuk warning", "nunchuk_picture", K::TEXTURE, 0xEBC0C6A9, kTextures),
    Engine("the home menu's ban sign", "ban_icon", K::TEXTURE, 0x8C7D2DB1, kTextures),
    Engine("the overlay's fade", "default_fading", K::TEXTURE, 0x44BDE87A, kTextures),
    Engine("the flow status script", "status_enter", K::SCRIPT_FUNCTION, 0x04F82ECA, kStatus),
    Engine("the flow status script", "status_leave", K::SCRIPT_FUNCTION, 0xA1153CFE, kStatus),
    Engine("the front end", "title_menu", K::SCRIPT_FUNCTION, 0x45F6E5B6, kFrontEnd),
    Engine("the front end", "post_credits", K::SCRIPT_FUNCTION, 0x1897C6EB, kFrontEnd),
    Engine("the front end", "loading_screen", K::SCRIPT_FUNCTION, 0x04546BB6, kFrontEnd),
    Engine("the front end", "mission_start", K::SCRIPT_FUNCTION, 0x95B12E77, kFrontEnd),
    Engine("the front end", "pause_menu", K::SCRIPT_FUNCTION, 0xDE879A82, kFrontEnd),
    Engine("the front end", "post_mission", K::SCRIPT_FUNCTION, 0xD8808029, kFrontEnd),
    EngineOptional("a mission's next level", "next_level", K::SCRIPT_FUNCTION, 0x6E4EE342),
    Engine("the save dialog", "savegame_dialog", K::SCRIPT_FUNCTION, 0x2813A16A, kSaveStatus),
    Engine("the save dialog", "savegame_update", K::SCRIPT_FUNCTION, 0xF5574C70, kSaveStatus),
    EngineOptional("a scripted person's hit and landing", nullptr, K::SCRIPT_FUNCTION, 0x56F7635B),
    EngineOptional("the hero's use button with nothing to use", nullptr, K::SCRIPT_FUNCTION, 0x0FD5E9CE),
    EngineRecord("the overlay's mono effect", "mono", "effect", kEffects),
    EngineRecord("the overlay's blur effect", "blur", "effect", kEffects),
    EngineRecord("the overlay's contrast effect", "contrast", "effect", kEffects),
    EngineRecord("the overlay's depth blur effect", "depth_blur", "effect", kEffects),
    EngineRecord("the overlay's gel effect", "gel", "effect", kEffects),
    EngineRecord("the overlay's bloom effect", "bloom", "effect", kEffects),
    EngineRecord("the overlay's strobe effect", "strobe", "effect", kEffects),
    Engine("a person's container", "person_container", K::ARCHETYPE, 0x712A52D2, kArchetypes),
    Engine("a person's physical body", "person_physical", K::ARCHETYPE, 0x09DB5CDD, kArchetypes),
};

const char* const kKindNames[] = {"string",    "descriptor",      "archetype",   "texture", "mesh",
                                  "animation", "animation table", "sound",       "marker",  "script function",
                                  "world",     "mission",         "city folder", "file"};
static_assert(sizeof kKindNames / sizeof kKindNames[0] == (size_t)NameKind::COUNT, "one name per kind");

}  // namespace

const char* NameKind_Name(NameKind kind) { return (u32)kind < (u32)NameKind::COUNT ? kKindNames[(u32)kind] : "name"; }

u32 NameRef_Count() { return sizeof kRefs / sizeof kRefs[0]; }

const NameRef* NameRef_At(u32 i) { return i < NameRef_Count() ? &kRefs[i] : nullptr; }

const NameRef* NameRef_FindField(const char* descType, const char* row, const char* attr) {
  const size_t rowLength = strlen(row);
  for (const NameRef& r : kRefs) {
    if (r.from != NameRefFrom::FIELD || strcasecmp(r.owner, descType) != 0) continue;
    if (strcasecmp(r.name, attr) == 0) return &r;
    if (strncasecmp(r.name, row, rowLength) == 0 && r.name[rowLength] == '.' &&
        strcasecmp(r.name + rowLength + 1, attr) == 0)
      return &r;
  }
  return nullptr;
}

u32 NameRef_Hash(const NameRef& r) { return r.hash || !r.name ? r.hash : Keystone::Crc32(r.name).Value(); }
