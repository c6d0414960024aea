// The places through which data hands the engine a name (see
// components/namerefs.h).

#include "components/namerefs.h"

#include <cstring>
#include <strings.h>

#include "core/crc32.h"

namespace {

using K = NameKind;

constexpr NameRef Field(const char* type, const char* field, K kind, const char* descType = nullptr,
                        const char* suffix = nullptr) {
  return {NameRefFrom::FIELD, kind, type, field, 0, nullptr, descType, 0, true, nullptr, suffix};
}
// A name of each level of detail the record draws: "NAME_lod0", and up to
// "NAME_lod<levels - 1>" when it says uselod.
constexpr NameRef FieldLevels(const char* type, const char* field, K kind, u8 levels) {
  return {NameRefFrom::FIELD, kind, type, field, 0, nullptr, nullptr, 0, true, nullptr, "_lodN", false, nullptr,
          levels};
}
// A selection set of the limbs record kept under the skeleton that the
// record's attribute skeleton names: of each level the record draws a
// skeleton for ("NAME_lodN", as FieldLevels) when levels is given, else
// the name as written.
constexpr NameRef FieldLimbs(const char* type, const char* field, const char* skeleton, u8 levels) {
  return {NameRefFrom::FIELD, K::LIMBS, type, field, 0, nullptr, nullptr, 0, true, nullptr,
          levels ? "_lodN" : nullptr, false, nullptr, levels, skeleton};
}
// A field the sets that use its record fill themselves: those naming it,
// or calling usedBy.
constexpr NameRef FieldByUser(const char* type, const char* field, K kind, const char* usedBy = nullptr) {
  return {NameRefFrom::FIELD, kind, type, field, 0, nullptr, nullptr, 0, true, nullptr, nullptr, true, usedBy};
}
constexpr NameRef Native(const char* cls, const char* native, u8 arg, K kind, const char* descType = nullptr,
                         const char* tableField = nullptr) {
  return {NameRefFrom::NATIVE, kind, cls, native, arg, tableField, descType, 0, true, nullptr};
}
// A native's argument naming a thing of kind, or one of the engine's words.
constexpr NameRef NativeOrWords(const char* cls, const char* native, u8 arg, K kind, const char* words) {
  NameRef r = Native(cls, native, arg, kind);
  r.words = words;
  return r;
}
constexpr NameRef Setting(const char* type, const char* setting, K kind) {
  return {NameRefFrom::SETTING, kind, type, setting, 0, nullptr, nullptr, 0, true, nullptr};
}
// A setting naming a mesh that the component looks up in the data sets
// alone, never among its city's streamed meshes.
constexpr NameRef SettingResidentMesh(const char* type, const char* setting) {
  NameRef r = Setting(type, setting, K::MESH);
  r.resident = true;
  return r;
}
// A setting naming a descriptor of descType.
constexpr NameRef SettingDesc(const char* type, const char* setting, const char* descType) {
  return {NameRefFrom::SETTING, K::DESC, type, setting, 0, nullptr, descType, 0, true, nullptr};
}
constexpr NameRef Item(const char* step, const char* item, u8 word, K kind) {
  return {NameRefFrom::ITEM, kind, step, item, word, nullptr, nullptr, 0, true, nullptr};
}
// An option ("mesh=") of a manifest step's item, which its step checks itself.
constexpr NameRef ItemOption(const char* step, const char* item, const char* option, K kind) {
  return {NameRefFrom::ITEM, kind, step, item, 0, option, nullptr, 0, true, nullptr};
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

// A place at run time through which the engine is handed a name that no
// record, setting or call of the sources gives (a script function's
// result, a data set's item): who hands it and what it is. The link checks
// nothing there.
constexpr NameRef EngineGiven(const char* who, const char* what, K kind) {
  return {NameRefFrom::ENGINE, kind, who, what, 0, nullptr, nullptr, 0, false, nullptr};
}

// What DB_HostQFixedFile says of the files it queues.
constexpr const char* kFixedFile = "a file it loads by its fixed name";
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
    // A halo's glow, its reflection and its trail: the sets whose
    // archetypes name the halo load them.
    FieldByUser("halodesc", "settings.texture", K::TEXTURE),
    FieldByUser("halodesc", "settings.reflectiontexture", K::TEXTURE),
    FieldByUser("halodesc", "settings.trailtexture", K::TEXTURE),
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
    // The on-screen keyboard's keys: the sets that open it load them.
    FieldByUser("virtualkeyboardelement", "keytexture", K::TEXTURE, "addkeyboard"),
    FieldByUser("virtualkeyboardelement", "spacekeytexture", K::TEXTURE, "addkeyboard"),
    FieldByUser("virtualkeyboardelement", "backkeytexture", K::TEXTURE, "addkeyboard"),
    FieldByUser("virtualkeyboardelement", "enterkeytexture", K::TEXTURE, "addkeyboard"),
    FieldByUser("virtualkeyboardelement", "shiftkeytexture", K::TEXTURE, "addkeyboard"),
    FieldByUser("virtualkeyboardelement", "cancelkeytexture", K::TEXTURE, "addkeyboard"),
    // The credits' file and the mission the credits world ends.
    Field("scrollcredits", "filename", K::FILE),
    Field("creditsscreenworld", "endmission", K::MISSION),
    // The hero: its person, character and animation table.
    // The hero's person, character and animations: no hero without them.
    Field("player", "person.persondesc", K::DESC, "person"),
    Field("player", "person.chardesc", K::DESC, "character"),
    Field("player", "person.animdesc", K::ANIMTABLE),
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
    FieldByUser("aiclass", "function", K::SCRIPT_FUNCTION),
    FieldByUser("aiclass", "init", K::SCRIPT_FUNCTION),
    // Rain's streak and splash, the struggle's button.
    Field("rain", "falltexture", K::TEXTURE),
    Field("rain", "hittexture", K::TEXTURE),
    Field("strugglegraphic", "texture", K::TEXTURE),
    // A sound's subtitle and project; the sound banks' projects.
    Field("sounds", "subtitle", K::STRING),
    Field("sounds", "sound.prjid", K::SOUND_PROJECT),
    Field("sfxbanks", "sfxbank.file", K::SOUND_PROJECT),
    Field("sfxbanks", "sfxbank.folder_wii", K::SOUND_FOLDER),
    Field("sfxeventgroups", "sfxeventgroup.fsb", K::SOUND_PROJECT),
    // A bank's event groups: the "sfxeventgroups" record named after its
    // project.
    Field("sfxbanks", "sfxbank.file", K::DESC, "sfxeventgroups"),
    // The city a world or a mission streams, a mission's animation stream
    // and sound project.
    Field("titlescreenworld", "settings.file", K::CITY),
    Field("creditsscreenworld", "settings.file", K::CITY),
    Field("creditsscreenworld", "settings.music", K::SOUND),
    Field("mission", "settings.cityfile", K::CITY),
    Field("mission", "settings.streamanimfile", K::FILE, nullptr, ".wii"),
    Field("mission", "settings.fevfile", K::SOUND_PROJECT),
    Field("mission", "lockobject.name", K::MARKER),
    Field("mission", "checkpoint.carmarker", K::MARKER),
    Field("mission", "checkpoint.airplanemarker", K::MARKER),
    // The save's banner texts.
    Field("mcmgr_wii", "text.title", K::STRING),
    Field("mcmgr_wii", "text.comments", K::STRING),
    // A character: its meshes, skeletons, limbs, skins and billboards, and
    // the characters its damage swaps to.
    // Every level draws a mesh; the billboard level (the last) no skeleton,
    // so no limbs either.
    FieldLevels("character", "mesh", K::MESH, 4),
    FieldLevels("character", "skeleton", K::SKELETON, 3),
    FieldLimbs("character", "limbs", "skeleton", 3),
    Field("character", "shadowmapskeleton", K::SKELETON),
    FieldLimbs("character", "shadowmaplimbs", "shadowmapskeleton", 0),
    Field("character", "defaultanimtable", K::ANIMTABLE),
    Field("character", "collision", K::DESC, "charactercollision"),
    Field("character", "skin.name", K::TEXTURE),
    Field("character", "skin.billboard", K::TEXTURE),
    Field("character", "damage.character", K::DESC, "character"),
    Field("animtablemgr", "referance.skeleton", K::SKELETON),
    Field("animtable", "set.maskanim", K::ANIMATION),
    Field("animtable", "set.mask", K::DESC, "characterblendmask"),
    // A person's blend masks, sounds, streamed effects; the seeker fume's
    // ray mesh and particle containers; the overlay's and the keyboard's
    // pictures.
    Field("person", "health.hitsubstateanimmask", K::DESC, "characterblendmask"),
    Field("person", "stun.stunanim", K::ANIMATION),
    // What a broken shield breaks into.
    Field("person", "health.shielddebriseffect", K::ARCHETYPE),
    // Its effects: the placed object copied where it appears and the one
    // made while it is stunned (of the city of each set that names the
    // person), and the container left where it dies.
    FieldByUser("person", "specialeffects.spawneffect", K::MARKER),
    Field("person", "specialeffects.deatheffect", K::ARCHETYPE),
    FieldByUser("person", "specialeffects.stunned", K::MARKER),
    Field("person", "sound.deathbottomlesspit", K::SOUND),
    Field("person", "sound.deathtemptation", K::SOUND),
    Field("person", "sound.2ddeathbottomlesspit", K::SOUND),
    Field("person", "sound.2ddeathtemptation", K::SOUND),
    Field("seekerfume", "rangedattack.trailparticles", K::ARCHETYPE),
    Field("seekerfume", "rangedattack.expparticle", K::ARCHETYPE),
    // The instance of the fume's body container (of the city of each set
    // that names the record).
    FieldByUser("seekerfume", "rangedattack.rayid", K::MARKER),
    Field("attackdefinition", "attackinfo.animmask", K::DESC, "characterblendmask"),
    Field("overlay", "continueprompt.texture_wii", K::TEXTURE),
    FieldByUser("virtualkeyboardelement", "input.texture", K::TEXTURE, "addkeyboard"),
    FieldByUser("virtualkeyboardelement", "background.sidetextureid", K::TEXTURE, "addkeyboard"),

    // Natives a script hands a name to.
    Native("overlay", "addtextnew", 4, K::STRING),
    Native("overlay", "addtexture", 1, K::TEXTURE),
    Native("overlay", "addtexturestr", 1, K::TEXTURE),
    // A button's hover and press callbacks, called by name.
    Native("overlay", "addbutton", 5, K::SCRIPT_FUNCTION),
    Native("overlay", "addbutton", 6, K::SCRIPT_FUNCTION),
    Native("overlay", "addsystembutton", 5, K::SCRIPT_FUNCTION),
    Native("overlay", "addsystembutton", 6, K::SCRIPT_FUNCTION),
    // The skin a palette is copied into and the one it is copied from.
    Native("person", "settexturecolor", 1, K::TEXTURE),
    Native("person", "settexturecolor", 2, K::TEXTURE),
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
    Native("overlay", "addcounternew", 2, K::TEXTURE),
    Native("overlay", "addcounternew", 7, K::STRING),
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
    Native("overlay", "addmusicbar", 8, K::TEXTURE),
    Native("overlay", "addmusicbar", 9, K::TEXTURE),
    Native("overlay", "addkeyboard", 2, K::TEXTURE),
    Native("overlay", "addkeyboard", 3, K::TEXTURE),
    Native("musicbarelement", "addvalidbutton", 2, K::TEXTURE),
    Native("virtualkeyboardelement", "promptinput", 3, K::STRING),
    // The text offered at first: in double quotes shown as written, a name
    // in single quotes a string id.
    Native("virtualkeyboardelement", "promptinput", 6, K::STRING),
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
    Native("ballnchain", "changedesc", 1, K::DESC, "ballnchaincamera"),
    Native("person", "changedesc", 1, K::DESC, "person"),
    Native("ai", "changeclass", 1, K::DESC, "aiclass", "aiclass"),
    Native("ai", "changeclass", 1, K::DESC, "person", "person"),
    // A struggle's animations, as its settings name them.
    Native("struggle", "setanimin", 1, K::ANIMATION),
    Native("struggle", "setanim", 1, K::ANIMATION),
    Native("struggle", "setanimwon", 1, K::ANIMATION),
    Native("struggle", "setanimlost", 1, K::ANIMATION),
    Native("player", "addstartattack", 1, K::DESC, "attackdefinition"),
    Native("player", "unlockattack", 1, K::DESC, "attackdefinition"),
    Native("overlay", "addcompcontainer", 1, K::ARCHETYPE),
    Native("mission", "aicreatetable", 1, K::MARKER, nullptr, "fumescannon"),
    Native("mission", "aicreatetable", 1, K::MARKER, nullptr, "fumesemitter"),
    Native("", "mov_playanimation", 1, K::ANIMATION),
    Native("", "mov_playanimations", 1, K::ANIMATION, nullptr, "animation"),
    // An AI's animation's lead-in and lead-out, and a list's (the fields
    // the engine reads a record's by).
    Native("", "mov_playanimation", 2, K::ANIMATION),
    Native("", "mov_playanimation", 3, K::ANIMATION),
    Native("", "mov_playanimations", 1, K::ANIMATION, nullptr, "animation_in"),
    Native("", "mov_playanimations", 1, K::ANIMATION, nullptr, "animation_out"),
    // Natives that take their name as a raw word: a person's blended
    // animation, the rain's record, a mission's next mission.
    Native("person", "blendanim", 1, K::ANIMATION),
    Native("rainmgr", "change", 1, K::DESC, "rain"),
    NativeOrWords("mission", "finish", 1, K::MISSION, "gameover title"),
    Native("overlay", "addcharacterframe", 12, K::DESC, "character"),
    Native("overlay", "addtexthd", 4, K::STRING),
    Native("soundmgr", "playonremote", 1, K::SOUND),
    Native("ai", "changegoal", 1, K::SCRIPT_FUNCTION),
    Native("ai", "changegoal", 2, K::SCRIPT_FUNCTION),
    Native("mission", "loadanim", 1, K::FILE),
    Native("mission", "unloadanim", 1, K::FILE),
    Native("mission", "loaddata", 1, K::FILE),
    Native("mission", "unloaddata", 1, K::FILE),
    Native("world", "worldstart", 1, K::MISSION),
    Native("world", "dotransition", 1, K::MARKER),
    Native("person", "freezepose", 1, K::ANIMATION),
    Native("person", "changeanimtable", 1, K::ANIMTABLE),
    Native("person", "switchcharacter", 1, K::DESC, "character"),
    Native("person", "setbreath", 1, K::ARCHETYPE),
    // A weapon given by its archetype's id: the placed object of that name
    // is copied into the hand or the place.
    Native("person", "sethand", 2, K::MARKER),
    Native("person", "setweapon", 2, K::MARKER),
    Native("personsimmgr", "preload", 1, K::DESC, "character"),
    Native("personsimmgr", "unload", 1, K::DESC, "character"),
    Native("", "act_attackmelee", 3, K::DESC, "attackdefinition"),
    Native("textmgr", "settexttexture", 5, K::STRING),
    Native("world", "setalternatestart", 1, K::MISSION),
    Native("statmgr", "addgroup", 1, K::SCRIPT_FUNCTION),
    // The overlay's and its elements' natives: a texture mode's second
    // texture, the callbacks an effect or a button calls by name, a
    // preview's animation, a text, the fade's and the iris's textures.
    Native("textureelement", "settexturemode", 2, K::TEXTURE),
    Native("texturestrelement", "settexturemode", 2, K::TEXTURE),
    Native("barelement", "settexturemode", 2, K::TEXTURE),
    Native("counterelement", "settexturemode", 2, K::TEXTURE),
    Native("virtualkeyboardelement", "settexturemode", 2, K::TEXTURE),
    Native("overlayelement", "addanimationeffect", 5, K::SCRIPT_FUNCTION),
    Native("counterelement", "addanimationeffect", 5, K::SCRIPT_FUNCTION),
    Native("overlayelement", "addexpandeffect", 5, K::SCRIPT_FUNCTION),
    Native("overlayelement", "addexpandeffect", 6, K::SCRIPT_FUNCTION),
    Native("overlayelement", "addrotationeffect", 5, K::SCRIPT_FUNCTION),
    Native("expandeffect", "changecallbacks", 1, K::SCRIPT_FUNCTION),
    Native("expandeffect", "changecallbacks", 2, K::SCRIPT_FUNCTION),
    Native("buttonelement", "setcallbacks", 1, K::SCRIPT_FUNCTION),
    Native("buttonelement", "setcallbacks", 2, K::SCRIPT_FUNCTION),
    Native("characterframeelement", "playanim", 1, K::ANIMATION),
    Native("overlay", "getstring", 1, K::STRING),
    Native("overlay", "playmovie", 3, K::STRING),
    Native("overlay", "playmovie", 4, K::STRING),
    Native("overlay", "loadfadingtexture", 1, K::TEXTURE),
    Native("overlay", "loadfadingtexture", 2, K::TEXTURE),
    Native("overlay", "irisopen", 2, K::TEXTURE),
    Native("overlay", "irisclose", 2, K::TEXTURE),
    // Placed objects a script addresses by name: linked in a script only
    // one mission's set loads, against that mission's city (a script the
    // static group or several missions load plays in whichever city the
    // game is in, and is not checked).
    Native("world", "obj", 1, K::OBJECT),
    // The placed object a person is attached to.
    Native("ai", "attach", 1, K::OBJECT),
    Native("player", "attach", 1, K::OBJECT),
    Native("world", "objpos", 1, K::OBJECT),
    Native("world", "objmessage", 1, K::OBJECT),
    Native("textmgr", "applytexttexture", 2, K::OBJECT),
    Native("textmgr", "resetmeshtexture", 1, K::OBJECT),
    Native("overlay", "set3dcursormesh", 1, K::OBJECT),
    Native("", "mov_interact", 1, K::OBJECT),
    Native("", "mov_setposinteract", 1, K::OBJECT),
    Native("", "aidbentry_createhotspot", 1, K::OBJECT),
    Native("person", "attachobject", 2, K::OBJECT),
    Native("person", "attachobjecttobone", 2, K::OBJECT),
    Native("person", "sethintcomponent", 1, K::OBJECT),
    Native("componentmgr", "createfromrominstance", 1, K::OBJECT),

    // Archetypes' component settings: the prompt an object shows, the
    // texture an explosion or a laser leaves.
    // An archetype's own scripts, the functions its objects call.
    Setting("archetype", "updatescript", K::SCRIPT_FUNCTION),
    Setting("archetype", "eventscript", K::SCRIPT_FUNCTION),
    // The mission a mission check compares with the one playing.
    Setting("missioncheck", "missioncheck_mission", K::MISSION),
    Setting("interact", "activatetext", K::STRING),
    Setting("camerapointofinterest", "activatetext", K::STRING),
    Setting("camerapointofinterest", "poi_release_text", K::STRING),
    Setting("pushboxfreeform", "activatetext", K::STRING),
    Setting("pushboxfreeform", "struggle_text", K::STRING),
    Setting("struggle", "activatetext", K::STRING),
    Setting("struggle", "struggle_text", K::STRING),
    Setting("explosion", "decal_texture", K::TEXTURE),
    Setting("laser", "decal_texture", K::TEXTURE),
    // Lists: each item a name of the kind (a flock's wing beats, a flip
    // book's frames, a zone's music, a cut-scene actor's animations).
    SettingResidentMesh("flock", "flock_meshes"),
    SettingResidentMesh("meshanim", "flip_meshes"),
    Setting("ambientmusiczone", "zone_music", K::SOUND),
    Setting("actor", "actor_animations", K::ANIMATION),
    // Plain words holding a name hash, by component type: what an AI
    // spawner makes, the markers and placed objects a component finds by
    // name, textures, meshes, animations, sounds, archetypes it makes, and
    // the script functions it calls. A setting known only by its hash is
    // written as that hash here (an archetype file names it by its alias).
    Setting("actor", "startmarker", K::MARKER),
    Setting("actor", "actor_end_marker", K::MARKER),
    SettingDesc("aicreate", "aiclass", "aiclass"),
    SettingDesc("aicreate", "person", "person"),
    SettingDesc("aicreate", "character", "character"),
    Setting("aicreate", "animtable", K::ANIMTABLE),
    Setting("aicreate", "creationcb", K::SCRIPT_FUNCTION),
    Setting("aicreate", "deathcb", K::SCRIPT_FUNCTION),
    Setting("aicreate", "deletecb", K::SCRIPT_FUNCTION),
    Setting("aicreate", "ai_voice_lookup", K::SCRIPT_FUNCTION),
    Setting("ambientsoundzone", "sound", K::SOUND),
    Setting("ambienttexturezone", "ambient_texture", K::TEXTURE),
    Setting("animationcontrol", "animcontrol_loop_sound", K::SOUND),
    Setting("animator", "animator_source", K::MARKER),
    Setting("decal", "texture", K::TEXTURE),
    Setting("environmentzone", "breath_archetype", K::ARCHETYPE),
    Setting("fireandforget", "ff_rom_instance", K::MARKER),
    SettingDesc("halo", "type", "halodesc"),
    Setting("health", "hitpoints_callback", K::SCRIPT_FUNCTION),
    Setting("hinticon", "texture", K::TEXTURE),
    Setting("interact", "in_anim", K::ANIMATION),
    Setting("interact", "anim", K::ANIMATION),
    Setting("interact", "out_anim", K::ANIMATION),
    Setting("interact", "sound", K::SOUND),
    Setting("interact", "0xBADCB199", K::STRING),
    Setting("interact", "struggle_condition", K::SCRIPT_FUNCTION),
    SettingResidentMesh("laser", "laser_mesh"),
    Setting("laser", "particles", K::ARCHETYPE),
    Setting("laser", "laser_glow_texture", K::TEXTURE),
    Setting("lensflare", "flare_texture1", K::TEXTURE),
    Setting("lensflare", "flare_texture2", K::TEXTURE),
    Setting("lensflare", "flare_texture3", K::TEXTURE),
    Setting("lensflare", "flare_texture4", K::TEXTURE),
    Setting("lightning", "bolt_texture", K::TEXTURE),
    Setting("mesh", "0xACD1EBB8", K::MESH),
    Setting("meshblinking", "0xACD1EBB8", K::MESH),
    Setting("meshrotate", "0xACD1EBB8", K::MESH),
    Setting("meshskin", "skin_skeleton", K::SKELETON),
    Setting("meshskin", "skin_animation", K::ANIMATION),
    Setting("paramparticles", "texture", K::TEXTURE),
    Setting("particleattack", "pa_particle_archetype", K::ARCHETYPE),
    Setting("particleattack", "pa_attack_archetype", K::ARCHETYPE),
    Setting("projecteddecal", "texture", K::TEXTURE),
    Setting("seekerfumeemitter", "particles", K::ARCHETYPE),
    Setting("seekerfumeemitter", "explosion", K::ARCHETYPE),
    Setting("seekerfumeemitter", "mesh", K::MARKER),
    Setting("shadow", "shadow_texture", K::TEXTURE),
    Setting("shockwave", "wave_texture", K::TEXTURE),
    Setting("sound", "name", K::SOUND),
    Setting("struggle", "struggle_press_sound", K::SOUND),
    Setting("struggle", "struggle_condition", K::SCRIPT_FUNCTION),
    // The struggle's intro, loop, won and lost animations.
    Setting("struggle", "struggle_in_anim", K::ANIMATION),
    Setting("struggle", "struggle", K::ANIMATION),
    Setting("struggle", "struggle_won_anim", K::ANIMATION),
    Setting("struggle", "struggle_lost_anim", K::ANIMATION),
    // Placed objects a component finds by name in the city that places its
    // archetype: a relay's receivers, a rail shooter's vehicle and cursor.
    Setting("messager", "relay_receivers", K::MARKER),
    Setting("railshooter", "rail_vehicle_id", K::MARKER),
    Setting("railshooter", "rail_cursor_id", K::MARKER),
    // The same, found as containers: a relay table's receivers, a
    // cut-scene's extra cameras, the container an AI spawner waits for, an
    // animation control's holder.
    Setting("messager2", "relay_receivers", K::OBJECT),
    Setting("cutscene", "extra_cameras", K::OBJECT),
    Setting("aicreate", "ai_create_container", K::OBJECT),
    Setting("animationcontrol", "animcontrol_holder", K::OBJECT),
    // A spline path's neighbours at either end: the placed objects whose
    // spline paths it joins.
    Setting("splinepath", "spline_start_links", K::OBJECT),
    Setting("splinepath", "spline_end_links", K::OBJECT),
    // The instance whose track a person moving along a spline follows (of
    // the city of each set that names the person).
    FieldByUser("person", "movementmode.spline", K::MARKER),
    // A body's collision shape in place of the placed object's own.
    Setting("physical", "0x40BA79C2", K::SHAPE),
    Setting("physicaldynamic", "0x40BA79C2", K::SHAPE),
    // A surface's material, matched in the material tables' rows.
    Setting("surfaceproperties", "surface_material", K::MATERIAL),
    // The notes of the person's animations its throw waits for.
    Field("person", "throw.impulsenote", K::NOTE),
    Field("person", "throw.createnote", K::NOTE),
    // A material table's values, by their property ("SETTING.PROPERTY"):
    // the effects and sounds a landing, a footstep, a contact, a hit or a
    // push makes on the material.
    Setting("materialproperties", "materialproperties.land_effect", K::ARCHETYPE),
    Setting("materialproperties", "materialproperties.0xED084F6A", K::SOUND),
    Setting("materialproperties", "materialproperties.footstep_sound", K::SOUND),
    Setting("materialproperties", "materialproperties.0x8D5D1009", K::ARCHETYPE),
    Setting("materialproperties", "materialproperties.0x69D5F703", K::SOUND),
    Setting("materialproperties", "materialproperties.0x72206C83", K::SOUND),
    Setting("materialproperties", "materialproperties.0x46B22603", K::ARCHETYPE),
    Setting("materialproperties", "materialproperties.0x2B5F2D68", K::ARCHETYPE),
    Setting("materialproperties", "materialproperties.0xA816FBA6", K::ARCHETYPE),
    Setting("materialproperties", "materialproperties.0x0A413BC6", K::SOUND),
    Setting("materialproperties", "materialproperties.0x96A64130", K::SOUND),
    Setting("materialproperties", "materialproperties.0x6B02D6EA", K::SOUND),
    Setting("surfaceref", "surface_archetype", K::ARCHETYPE),
    Setting("trail", "texture", K::TEXTURE),
    Setting("vosound", "vo_lookup", K::SCRIPT_FUNCTION),
    Setting("water", "water_reflection", K::TEXTURE),
    Setting("window", "window_texture", K::TEXTURE),
    Setting("zephyrcaller", "function", K::SCRIPT_FUNCTION),

    // A city's placed objects and lights: the archetypes they are made from,
    // and their own names, by which the engine finds their containers.
    Item("city", "object", 2, K::ARCHETYPE),
    Item("city", "light", 2, K::ARCHETYPE),
    Item("city", "object", 1, K::OBJECT),
    Item("city", "light", 1, K::OBJECT),
    // A placed object's own mesh, and the texture streamed under its name.
    ItemOption("city", "object", "mesh", K::MESH),
    ItemOption("city", "object", "mesh", K::TEXTURE),
    // A tree's cards' texture.
    Item("city", "tree", 2, K::TEXTURE),

    // Labels: words the engine matches against a list (NameKind_List), a
    // miss as much a lack as a name's: a sound's group, a head's interest
    // list and the type it turns to, a capsule's bone and zone, a person's
    // trigger groups, a palette copy's section, a rail camera's rail, a
    // camera's named tracks, the global a table is saved from.
    Field("sounds", "group.name", K::SOUND_GROUP),
    Field("person", "bone_manipulator.interest_list_name", K::INTEREST_LIST),
    Field("person", "interest_list.interest_type", K::INTEREST_TYPE),
    Field("charactercollision", "capsule.bone", K::BONE_TYPE),
    Field("charactercollision", "capsule.zone", K::CAPSULE_ZONE),
    Field("person", "triggers.group", K::TRIGGER_GROUP),
    Field("person", "melee.affectedgroup", K::TRIGGER_GROUP),
    Native("person", "settexturecolor", 3, K::PALETTE_SECTION),
    Native("railcam", "setclosest", 1, K::RAIL),
    Native("railcam", "setclosestoffset", 1, K::RAIL),
    Native("railcam", "setcrossblend", 1, K::RAIL),
    Native("railcam", "setcrossblend", 2, K::RAIL),
    Native("railcam", "settotime", 1, K::RAIL),
    Native("railcam", "reset", 1, K::RAIL),
    Native("railcam", "getclosesttime", 1, K::RAIL),
    Native("railcam", "lookat_setclosest", 1, K::RAIL),
    Native("railcam", "lookat_setclosestoffset", 1, K::RAIL),
    Native("railcam", "lookat_setcrossblend", 1, K::RAIL),
    Native("railcam", "lookat_setcrossblend", 2, K::RAIL),
    Native("railcam", "lookat_settotime", 1, K::RAIL),
    // A camera's named tracks by its entry's slot (the city's step writes
    // fov= and visibility=, and checks them).
    ItemOption("city", "camera", "fov", K::CAMERA_TRACK),
    ItemOption("city", "camera", "visibility", K::CAMERA_TRACK),
    ItemOption("city", "camera", "lookat", K::CAMERA_TRACK),
    ItemOption("city", "camera", "near", K::CAMERA_TRACK),
    ItemOption("city", "camera", "far", K::CAMERA_TRACK),
    Native("overlay", "savetable", 3, K::SCRIPT_GLOBAL),
    // The engine's fixed lists: the animation tables' moves (a table's own
    // row, an attack's moves, a block's break), a skeleton's bone types and
    // marker types, the trigger types a trigger, an attractor or a fume
    // emitter listens for, a spawner's priority and vision mode, the sound
    // group slots the settings register and their duckers join.
    Field("animtable", "set.move", K::MOVE),
    Field("attackdefinition", "attackinfo.move", K::MOVE),
    Field("attackdefinition", "attackinfo.outmove", K::MOVE),
    Field("attackdefinition", "attackinfo.inmove", K::MOVE),
    Field("attackdefinition", "attackinfo.chargemove", K::MOVE),
    Field("attackdefinition", "nextattacks.transitionmove", K::MOVE),
    Field("person", "stun.breakblockanim", K::MOVE),
    Field("person", "bone_manipulator.bonename", K::BONE_TYPE),
    Field("characterblendmask", "mask.bone", K::BONE_TYPE),
    Native("person", "attachobjecttobone", 1, K::BONE_TYPE),
    Field("person", "throw.marker", K::SKEL_MARKER),
    // A person's effects made at its markers, and the placed objects copied
    // into its hands, feet and head (of the city of each set that names it).
    Field("person", "specialeffects.body", K::ARCHETYPE),
    Field("person", "specialeffects.eyecenter", K::ARCHETYPE),
    Field("person", "specialeffects.eyeleft", K::ARCHETYPE),
    Field("person", "specialeffects.eyeright", K::ARCHETYPE),
    FieldByUser("person", "specialeffects.handleft", K::MARKER),
    FieldByUser("person", "specialeffects.handright", K::MARKER),
    FieldByUser("person", "specialeffects.footleft", K::MARKER),
    FieldByUser("person", "specialeffects.footright", K::MARKER),
    FieldByUser("person", "specialeffects.head", K::MARKER),
    Native("person", "attachobject", 1, K::SKEL_MARKER),
    Setting("trigger", "trigger_types", K::TRIGGER_GROUP),
    Setting("attract", "attract_types", K::TRIGGER_GROUP),
    Setting("seekerfumeemitter", "fume_target_factions", K::TRIGGER_GROUP),
    Setting("aicreate", "prio", K::AI_PRIORITY),
    Setting("aicreate", "visionmode", K::VISION_MODE),
    Native("", "aidb_find_player", 1, K::RELATION),
    Native("", "aidb_find_person", 1, K::RELATION),
    Native("", "aidb_find_all_persons", 1, K::RELATION),
    Native("", "aidb_find_person_threat", 1, K::RELATION),
    Native("", "aidb_find_person_light", 1, K::RELATION),
    Native("", "aidb_inform_all", 1, K::RELATION),
    Native("person", "setweapon", 1, K::WEAPON_PLACE),
    Setting("path", "type", K::PATH_KIND),
    // The engine's fixed words the natives compare their arguments with, and
    // the overlay record's subtitle alignment.
    Native("overlay", "addtextnew", 7, K::TEXT_ALIGN),
    Native("overlay", "addtexthd", 7, K::TEXT_ALIGN),
    Native("overlay", "addusertext", 7, K::TEXT_ALIGN),
    Native("overlay", "addcounter", 10, K::LINE_ALIGN),
    Native("overlay", "addcountersimple", 10, K::LINE_ALIGN),
    Native("overlay", "addcounternew", 10, K::LINE_ALIGN),
    Native("overlay", "setsubtitlepositioning", 4, K::LINE_ALIGN),
    Field("overlay", "subtitles.align", K::LINE_ALIGN),
    Native("overlay", "addtextnew", 8, K::TEXT_SIZE),
    Native("overlay", "addtexthd", 8, K::TEXT_SIZE),
    Native("overlay", "addusertext", 13, K::TEXT_SIZE),
    Native("overlay", "addcounternew", 11, K::TEXT_SIZE),
    Native("overlay", "addtexture", 9, K::ANCHOR),
    Native("overlay", "addtexturestr", 9, K::ANCHOR),
    Native("overlay", "addbar", 15, K::ANCHOR),
    Native("overlay", "addrollerscore", 13, K::ANCHOR),
    Native("overlay", "addbutton", 8, K::ANCHOR),
    Native("overlay", "addsystembutton", 8, K::ANCHOR),
    Native("overlay", "addtexthd", 14, K::ANCHOR),
    Native("overlay", "addbar", 8, K::BAR_GROWTH),
    Native("overlayelement", "addfadeeffect", 2, K::FADE_DIRECTION),
    Native("counterelement", "addfadeeffect", 2, K::FADE_DIRECTION),
    Native("person", "sethand", 1, K::HAND),
    Native("player", "enableability", 1, K::ABILITY),
    Native("player", "isabilityenabled", 1, K::ABILITY),
    Native("", "mov_playanimations", 2, K::ANIM_ORDER),
    Native("playermgr", "setcameramode", 1, K::CAMERA_MODE),
    Native("inputmgr", "sendwiispeakerdata", 1, K::SPEAKER_BLOCK),
    Native("textmgr", "settexttexture", 6, K::TEXTURE_ALIGN),
    Native("textmgr", "settexttexture", 7, K::TEXTURE_ALIGN),
    Native("textmgr", "settexttexture", 8, K::TEXT_SIZE),
    // Voice lines: the speaker's look-up (a script function) answers each
    // with a sound, or with none.
    Native("player", "playvo", 1, K::VOICE_LINE),
    Native("player", "playvo_ex", 2, K::VOICE_LINE),
    Native("player", "queuevo", 1, K::VOICE_LINE),
    Native("ai", "playvo", 1, K::VOICE_LINE),
    Native("ai", "queuevo", 1, K::VOICE_LINE),
    Native("", "gen_playvo", 1, K::VOICE_LINE),
    Field("person", "air.votagfall", K::VOICE_LINE),
    Field("person", "air.votagjump", K::VOICE_LINE),
    Field("person", "air.votagdoublejump", K::VOICE_LINE),
    Field("person", "land.votagveryhard", K::VOICE_LINE),
    Field("person", "health.votaghit", K::VOICE_LINE),
    Setting("actor", "actor_voices", K::VOICE_LINE),
    Setting("vosound", "vo_line", K::VOICE_LINE),
    // The engine's fixed word lists of records' fields and archetypes'
    // settings.
    Field("person", "attackoutcome.type", K::ATTACK_TYPE),
    Setting("attackphantom", "attacktype", K::ATTACK_TYPE),
    Setting("laser", "attacktype", K::ATTACK_TYPE),
    Setting("attacklistener", "attacktypes", K::ATTACK_TYPE),
    Native("person", "kill", 1, K::ATTACK_TYPE),  // a cause of death, kept when one of them
    Field("person", "attackoutcome.attribute", K::ATTACK_ATTRIBUTE),
    Setting("attackphantom", "attributes", K::ATTACK_ATTRIBUTE),
    Setting("attackattributes", "attackattributes", K::ATTACK_ATTRIBUTE),
    Setting("attackphantom", "collisionlayer", K::COLLISION_LAYER),
    Setting("physical", "collisionlayer", K::COLLISION_LAYER),
    Setting("physicaldynamic", "collisionlayer", K::COLLISION_LAYER),
    Setting("physicaldynamicshape", "collisionlayer", K::COLLISION_LAYER),
    Setting("physicalshape", "collisionlayer", K::COLLISION_LAYER),
    Field("person", "movementmode.mode", K::MOVEMENT_MODE),
    Field("person", "bone_manipulator.forward_axis", K::BONE_AXIS),
    Field("attackdefinition", "lefthandweapon.weapontype", K::WEAPON_TYPE),
    Field("attackdefinition", "righthandweapon.weapontype", K::WEAPON_TYPE),
    Field("attackdefinition", "leftfootweapon.weapontype", K::WEAPON_TYPE),
    Field("attackdefinition", "rightfootweapon.weapontype", K::WEAPON_TYPE),
    Field("attackdefinition", "headweapon.weapontype", K::WEAPON_TYPE),
    Field("animtable", "set.mood", K::MOOD),
    Setting("mesh", "0x2D393803", K::RENDER_BIN),
    Setting("paramparticles", "0x22944C2A", K::BLEND),
    Setting("carryobject", "carry_kind", K::CARRY_KIND),
    Setting("flock", "type", K::FLOCK_RULE),
    Setting("interact", "interact_mode", K::INTERACT_MODE),
    Setting("reverbzone", "type", K::REVERB_TYPE),
    // Matched among the persons alive, and among the bodies met.
    Setting("actor", "actor_character", K::AGENT),
    Setting("personeventbox", "eventbox_name", K::AGENT),
    Setting("collisionlistener", "trigger_types", K::LAYER_OR_OBJECT),
    Field("soundsettings", "group.name", K::SOUND_GROUP),
    Field("soundsettings", "ducker.source", K::SOUND_GROUP),
    Field("soundsettings", "ducker.dest", K::SOUND_GROUP),
    // A mission's movies, which the engine plays before and after it.
    Field("mission", "settings.premovie", K::FILE, nullptr, ".thp"),
    Field("mission", "settings.premovieb", K::FILE, nullptr, ".thp"),
    Field("mission", "settings.postmovie", K::FILE, nullptr, ".thp"),
    Field("mission", "settings.postmovieb", K::FILE, nullptr, ".thp"),
    // A native's name read as a raw word: a particle emitter's texture, a
    // placed light an external light's meshes were lit for.
    Native("", "particles_settexture", 2, K::TEXTURE),
    Native("", "extlightmgr_setlight", 1, K::OBJECT),
    // Labels matched between records: a sound bank's event groups (a zone's
    // and a script's loads), a struggle's animation components and their
    // animators, the AI map's keyed portals, the rail camera a zone makes
    // the mission's.
    Setting("soundbankzone", "soundbank_groups", K::SOUND_EVENT_GROUP),
    Native("soundmgr", "handleeventgroup", 1, K::SOUND_EVENT_GROUP),
    Setting("struggle", "struggle_anim_components", K::STRUGGLE_ANIMATION),
    Setting("struggleanimation", "struggle_anim_in", K::ANIMATOR),
    Setting("struggleanimation", "struggle_anim_loop", K::ANIMATOR),
    Setting("struggleanimation", "struggle_anim_won", K::ANIMATOR),
    Setting("struggleanimation", "struggle_anim_lost", K::ANIMATOR),
    Setting("aimapctrl", "linklist", K::AI_PORTAL),
    Native("aimap", "area_activateportal", 1, K::AI_PORTAL),
    Native("aimap", "area_deactivateportal", 1, K::AI_PORTAL),
    Setting("railcamzone", "name", K::RAIL),
    // A statistic's key, matched against those the scripts define; a
    // person's mesh group (its materials' texture) and shadow limbs' set.
    Native("statmgr", "getstatvalue", 1, K::STATISTIC),
    Native("statmgr", "setstatvalue", 1, K::STATISTIC),
    Native("statmgr", "addstatvalue", 1, K::STATISTIC),
    Native("person", "setmeshgrouprender", 1, K::MESH_GROUP),
    Native("person", "setshadowselectionset", 1, K::LIMBS),
    // What a person holds (an attached object, by the marker and the
    // placed object it was attached with) and the zones it stands in (the
    // placed zone objects of its city), matched as it plays.
    Native("person", "detachobject", 1, K::SKEL_MARKER),
    Native("person", "detachobject", 2, K::OBJECT),
    Native("person", "inzone", 1, K::OBJECT),
    Native("ai", "inzone", 1, K::OBJECT),
    // An attack listener's attackers, matched against the types persons
    // are given.
    Setting("attacklistener", "attacker_types", K::PERSON_TYPE),
    // A saved game's mission, which Continue starts.
    EngineGiven("the saved game", "its mission", K::MISSION),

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
    // The warning straps of each console language (English needed, the
    // others used when the disc has them: a language without falls back)
    // and the boot logos, chosen by the console's settings.
    Engine("the warning strap", "strap_english_a", K::TEXTURE, 0x097C289E, kTextures),
    Engine("the warning strap", "strap_english_b", K::TEXTURE, 0x30F1145B, kTextures),
    EngineOptional("the warning strap", "strap_spanish_a", K::TEXTURE, 0x2ED6F9F8),
    EngineOptional("the warning strap", "strap_spanish_b", K::TEXTURE, 0x7D4CA27C),
    EngineOptional("the warning strap", "strap_french_a", K::TEXTURE, 0x6C60D5AE),
    EngineOptional("the warning strap", "strap_french_b", K::TEXTURE, 0x45A8615C),
    EngineOptional("the warning strap", "strap_german_a", K::TEXTURE, 0xAE965F9F),
    EngineOptional("the warning strap", "strap_german_b", K::TEXTURE, 0x875EEB6D),
    EngineOptional("the warning strap", "strap_italian_a", K::TEXTURE, 0xA86D227A),
    EngineOptional("the warning strap", "strap_italian_b", K::TEXTURE, 0xFBF779FE),
    EngineOptional("the warning strap", "strap_dutch_a", K::TEXTURE, 0xDC3F2D75),
    EngineOptional("the warning strap", "strap_dutch_b", K::TEXTURE, 0xCD42470C),
    Engine("the boot logo", "logo_a", K::TEXTURE, 0xB587FF57, kTextures),
    Engine("the boot logo", "logo_b", K::TEXTURE, 0xDE32B38A, kTextures),
    Engine("the wide boot logo", "logo_wide_a", K::TEXTURE, 0x177024CB, kTextures),
    Engine("the wide boot logo", "logo_wide_b", K::TEXTURE, 0x5C8CF997, kTextures),
    Engine("the flow status script", "status_enter", K::SCRIPT_FUNCTION, 0x04F82ECA, kStatus),
    Engine("the flow status script", "status_leave", K::SCRIPT_FUNCTION, 0xA1153CFE, kStatus),
    Engine("the front end", "title_menu", K::SCRIPT_FUNCTION, 0x45F6E5B6, kFrontEnd),
    Engine("the front end", "post_credits", K::SCRIPT_FUNCTION, 0x1897C6EB, kFrontEnd),
    Engine("the front end", "loading_screen", K::SCRIPT_FUNCTION, 0x04546BB6, kFrontEnd),
    Engine("the front end", "mission_start", K::SCRIPT_FUNCTION, 0x95B12E77, kFrontEnd),
    Engine("the front end", "pause_menu", K::SCRIPT_FUNCTION, 0xDE879A82, kFrontEnd),
    Engine("the front end", "post_mission", K::SCRIPT_FUNCTION, 0xD8808029, kFrontEnd),
    Engine("the overlay's HUD switch", "hud_show", K::SCRIPT_FUNCTION, 0xE21088A0, kFrontEnd),
    Engine("the overlay's HUD switch", "hud_hide", K::SCRIPT_FUNCTION, 0x74879A8A, kFrontEnd),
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
    EngineOptional("a surface's default properties", nullptr, K::ARCHETYPE, 0xA2677D32),
    Engine("the on-screen keyboard's space key", "txt_vk_space", K::STRING, 0x92EF64C1),
    Engine("the on-screen keyboard's back key", "txt_vk_back", K::STRING, 0xA9681211),
    Engine("the on-screen keyboard's enter key", "txt_vk_enter", K::STRING, 0x02ED6595),
    Engine("the on-screen keyboard's shift key", "txt_vk_shift", K::STRING, 0x1E969EBE),
    Engine("the on-screen keyboard's cancel key", "txt_vk_cancel", K::STRING, 0x7CC27343),
    // Names the engine is handed at run time by what the link does not read.
    EngineGiven("a speaker's voice look-up", "the sound of a voice line", K::SOUND),
    EngineGiven("a skeleton's limbs in its data set", "a limb's mesh", K::MESH),
    // "Back to the start": the front end's world_start_markers gives each
    // mission's start marker (a marker of that mission's city), which the
    // pause menu hands world:dotransition.
    EngineGiven("the front end's world_start_markers", "a mission's start marker", K::MARKER),
    // Files the engine loads by names of its own lists (the baker checks
    // each list against the startable disc's manifests), and a world's
    // city, its record's folder and city joined (the record's fields are
    // rows).
    EngineGiven("the boot files", kFixedFile, K::FILE),
    EngineGiven("the static group", kFixedFile, K::FILE),
    EngineGiven("the status script", kFixedFile, K::FILE),
    EngineGiven("the language files", kFixedFile, K::FILE),
    EngineGiven("the home menu", kFixedFile, K::FILE),
    EngineGiven("the save banner", kFixedFile, K::FILE),
    EngineGiven("the on-screen keyboard's name filters", kFixedFile, K::FILE),
    EngineGiven("a world's city", "its folder and city joined", K::FILE),    // Messages: a sender's word is matched against what its load set's
    // listeners take, a listener's against what its senders send.
    Field("attackdefinition", "attackinfo.activatecollision", K::MESSAGE_SENT),
    Field("attackdefinition", "attackinfo.deactivatecollision", K::MESSAGE_SENT),
    Field("attackdefinition", "lefthandweapon.activateeffect", K::MESSAGE_SENT),
    Field("attackdefinition", "lefthandweapon.deactivateeffect", K::MESSAGE_SENT),
    Field("attackdefinition", "righthandweapon.activateeffect", K::MESSAGE_SENT),
    Field("attackdefinition", "righthandweapon.deactivateeffect", K::MESSAGE_SENT),
    Field("attackdefinition", "leftfootweapon.activateeffect", K::MESSAGE_SENT),
    Field("attackdefinition", "leftfootweapon.deactivateeffect", K::MESSAGE_SENT),
    Field("attackdefinition", "rightfootweapon.activateeffect", K::MESSAGE_SENT),
    Field("attackdefinition", "rightfootweapon.deactivateeffect", K::MESSAGE_SENT),
    Field("attackdefinition", "headweapon.activateeffect", K::MESSAGE_SENT),
    Field("attackdefinition", "headweapon.deactivateeffect", K::MESSAGE_SENT),
    Native("componentcontainer", "message", 1, K::MESSAGE_SENT),
    Native("world", "objmessage", 2, K::MESSAGE_SENT),
    Setting("messager2", "relay_inputs", K::MESSAGE_TAKEN),
    Setting("messager2", "relay_outputs", K::MESSAGE_SENT),
    Setting("statecontrol", "statelist", K::MESSAGE_SENT),
    Setting("statecontrol", "statectrl_advance_message", K::MESSAGE_TAKEN),
    Setting("timedstatecontrol", "states", K::MESSAGE_SENT),
    Setting("timedstatecontrol", "on_message", K::MESSAGE_TAKEN),
    Setting("timedstatecontrol", "off_message", K::MESSAGE_TAKEN),
    Setting("aiavoid", "on_message", K::MESSAGE_TAKEN),
    Setting("aiavoid", "off_message", K::MESSAGE_TAKEN),
    Setting("aimapctrl", "mapctrl_on_message", K::MESSAGE_TAKEN),
    Setting("aimapctrl", "mapctrl_off_message", K::MESSAGE_TAKEN),
    Setting("ledge", "icon_create_message", K::MESSAGE_TAKEN),
    Setting("ledge", "icon_destroy_message", K::MESSAGE_TAKEN),
    Setting("projecteddecal", "decal_create_message", K::MESSAGE_TAKEN),
    Setting("projecteddecal", "decal_destroy_message", K::MESSAGE_TAKEN),
    Setting("projecteddecal", "decal_fade_message", K::MESSAGE_TAKEN),
    Setting("aicreate", "createmessage", K::MESSAGE_TAKEN),
    Setting("aicreate", "ai_remove_message", K::MESSAGE_TAKEN),
    Setting("aicreate", "destroymessage", K::MESSAGE_TAKEN),
    Setting("aiworlddbentry", "on_message", K::MESSAGE_TAKEN),
    Setting("aiworlddbentry", "off_message", K::MESSAGE_TAKEN),
    Setting("animationcontrol", "on_message", K::MESSAGE_TAKEN),
    Setting("animationcontrol", "off_message", K::MESSAGE_TAKEN),
    Setting("animationcontrol", "animcontrol_stop_message", K::MESSAGE_TAKEN),
    Setting("animationcontrol", "animcontrol_start_message", K::MESSAGE_SENT),
    Setting("animationcontrol", "animcontrol_end_message", K::MESSAGE_SENT),
    Setting("animator", "on_message", K::MESSAGE_TAKEN),
    Setting("animator", "off_message", K::MESSAGE_TAKEN),
    Setting("animator", "animator_finished_message", K::MESSAGE_SENT),
    Setting("attacklistener", "on_message", K::MESSAGE_TAKEN),
    Setting("attacklistener", "off_message", K::MESSAGE_TAKEN),
    Setting("attacklistener", "hit_message", K::MESSAGE_SENT),
    Setting("attackphantom", "on_message", K::MESSAGE_TAKEN),
    Setting("attackphantom", "off_message", K::MESSAGE_TAKEN),
    Setting("attackphantom", "attack_hit_message", K::MESSAGE_SENT),
    Setting("attract", "on_message", K::MESSAGE_TAKEN),
    Setting("attract", "off_message", K::MESSAGE_TAKEN),
    Setting("attract", "attract_message", K::MESSAGE_SENT),
    Setting("bounce", "on_message", K::MESSAGE_TAKEN),
    Setting("bounce", "off_message", K::MESSAGE_TAKEN),
    Setting("bounce", "landing_message", K::MESSAGE_SENT),
    Setting("breakable", "breakable_message", K::MESSAGE_TAKEN),
    Setting("camera", "camera_on_message", K::MESSAGE_TAKEN),
    Setting("camera", "camera_off_message", K::MESSAGE_TAKEN),
    Setting("cameraanimator", "on_message", K::MESSAGE_TAKEN),
    Setting("cameraanimator", "off_message", K::MESSAGE_TAKEN),
    Setting("cameraanimator", "animator_finished_message", K::MESSAGE_SENT),
    Setting("camerapointofinterest", "poi_release_message", K::MESSAGE_SENT),
    Setting("camerashake", "on_message", K::MESSAGE_TAKEN),
    Setting("camerashake", "off_message", K::MESSAGE_TAKEN),
    Setting("collisionlistener", "message", K::MESSAGE_SENT),
    Setting("cutscene", "on_message", K::MESSAGE_TAKEN),
    Setting("cutscene", "off_message", K::MESSAGE_TAKEN),
    Setting("cutscene", "cutscene_finished_message", K::MESSAGE_SENT),
    Setting("cutscene", "decal_fade_message", K::MESSAGE_SENT),
    Setting("cutscene", "camera_start_message", K::MESSAGE_SENT),
    Setting("decal", "decal_create_message", K::MESSAGE_TAKEN),
    Setting("decal", "decal_destroy_message", K::MESSAGE_TAKEN),
    Setting("decal", "decal_fade_message", K::MESSAGE_TAKEN),
    Setting("explosion", "on_message", K::MESSAGE_TAKEN),
    Setting("fireandforget", "ff_trigger_message", K::MESSAGE_TAKEN),
    Setting("fireandforget", "on_message", K::MESSAGE_SENT),
    Setting("flock", "on_message", K::MESSAGE_TAKEN),
    Setting("flock", "off_message", K::MESSAGE_TAKEN),
    Setting("flock", "flock_freeze_message", K::MESSAGE_TAKEN),
    Setting("fpilistener", "message", K::MESSAGE_SENT),
    Setting("grappletarget", "start", K::MESSAGE_TAKEN),
    Setting("grappletarget", "stop", K::MESSAGE_TAKEN),
    Setting("grappletarget", "grapple_attach_message", K::MESSAGE_SENT),
    Setting("grappletarget", "grapple_release_message", K::MESSAGE_SENT),
    Setting("halo", "on_message", K::MESSAGE_TAKEN),
    Setting("halo", "off_message", K::MESSAGE_TAKEN),
    Setting("health", "on_message", K::MESSAGE_TAKEN),
    Setting("health", "off_message", K::MESSAGE_TAKEN),
    Setting("health", "restore_message", K::MESSAGE_TAKEN),
    Setting("health", "death_message", K::MESSAGE_SENT),
    Setting("hinticon", "icon_create_message", K::MESSAGE_TAKEN),
    Setting("hinticon", "icon_destroy_message", K::MESSAGE_TAKEN),
    Setting("hinticon", "icon_fadeout_message", K::MESSAGE_TAKEN),
    Setting("hinticon", "icon_fadein_message", K::MESSAGE_TAKEN),
    Setting("hotspot", "on_message", K::MESSAGE_TAKEN),
    Setting("hotspot", "off_message", K::MESSAGE_TAKEN),
    Setting("hotspot", "enter_message", K::MESSAGE_SENT),
    Setting("impulse", "impulse_message", K::MESSAGE_TAKEN),
    Setting("interact", "on_message", K::MESSAGE_TAKEN),
    Setting("interact", "off_message", K::MESSAGE_TAKEN),
    Setting("interact", "activation_message", K::MESSAGE_SENT),
    Setting("interact", "mapctrl_off_message", K::MESSAGE_SENT),
    Setting("interact", "0x575C8028", K::MESSAGE_SENT),
    Setting("interact", "0x2ABA58DD", K::MESSAGE_SENT),
    Setting("interact", "0xEA03C27B", K::MESSAGE_SENT),
    Setting("interact", "out_done_message", K::MESSAGE_SENT),
    Setting("laser", "on_message", K::MESSAGE_TAKEN),
    Setting("laser", "off_message", K::MESSAGE_TAKEN),
    Setting("laser", "hit_message", K::MESSAGE_SENT),
    Setting("light", "on_message", K::MESSAGE_TAKEN),
    Setting("light", "off_message", K::MESSAGE_TAKEN),
    Setting("lightning", "start", K::MESSAGE_TAKEN),
    Setting("lightning", "stop", K::MESSAGE_TAKEN),
    Setting("lightning", "bolt_grown_message", K::MESSAGE_SENT),
    Setting("lockon", "start", K::MESSAGE_TAKEN),
    Setting("lockon", "stop", K::MESSAGE_TAKEN),
    Setting("lockon", "lockon_message", K::MESSAGE_SENT),
    Setting("lockon", "lockoff_message", K::MESSAGE_SENT),
    Setting("mesh", "mesh_show_message", K::MESSAGE_TAKEN),
    Setting("mesh", "icon_destroy_message", K::MESSAGE_TAKEN),
    Setting("mesh", "0x0597DE41", K::MESSAGE_TAKEN),
    Setting("mesh", "0x3FE4F6D6", K::MESSAGE_SENT),
    Setting("mesh", "0xCE2C3D39", K::MESSAGE_TAKEN),
    Setting("mesh", "0xE5B40266", K::MESSAGE_SENT),
    Setting("meshanim", "on_message", K::MESSAGE_TAKEN),
    Setting("meshanim", "off_message", K::MESSAGE_TAKEN),
    Setting("meshblinking", "mesh_show_message", K::MESSAGE_TAKEN),
    Setting("meshblinking", "icon_destroy_message", K::MESSAGE_TAKEN),
    Setting("meshblinking", "blink_start_message", K::MESSAGE_TAKEN),
    Setting("meshblinking", "blink_stop_message", K::MESSAGE_TAKEN),
    Setting("meshrotate", "mesh_show_message", K::MESSAGE_TAKEN),
    Setting("meshrotate", "icon_destroy_message", K::MESSAGE_TAKEN),
    Setting("meshshearing", "on_message", K::MESSAGE_TAKEN),
    Setting("meshshearing", "off_message", K::MESSAGE_TAKEN),
    Setting("meshshockwave", "on_message", K::MESSAGE_TAKEN),
    Setting("meshshockwave", "off_message", K::MESSAGE_TAKEN),
    Setting("meshskin", "mesh_show_message", K::MESSAGE_TAKEN),
    Setting("meshskin", "skin_hide_message", K::MESSAGE_TAKEN),
    Setting("meshskin", "playanim", K::MESSAGE_TAKEN),
    Setting("meshskin", "skin_pause_message", K::MESSAGE_TAKEN),
    Setting("meshskin", "skin_rewind_message", K::MESSAGE_TAKEN),
    Setting("messageinterpreter", "on_message", K::MESSAGE_TAKEN),
    Setting("messageinterpreter", "off_message", K::MESSAGE_TAKEN),
    Setting("messageinterpreter", "inputmessage", K::MESSAGE_TAKEN),
    Setting("messageinterpreter", "outputmessage", K::MESSAGE_SENT),
    Setting("messager", "on_message", K::MESSAGE_TAKEN),
    Setting("messager", "relay_output", K::MESSAGE_SENT),
    Setting("messagerlight", "on_message", K::MESSAGE_TAKEN),
    Setting("messagerlight", "relay_output", K::MESSAGE_SENT),
    Setting("missioncheck", "missioncheck_equal_message", K::MESSAGE_SENT),
    Setting("missioncheck", "missioncheck_other_message", K::MESSAGE_SENT),
    Setting("objectlock", "objectlock_lock_message", K::MESSAGE_TAKEN),
    Setting("objectlock", "objectlock_unlock_message", K::MESSAGE_TAKEN),
    Setting("paramparticles", "on_message", K::MESSAGE_TAKEN),
    Setting("paramparticles", "off_message", K::MESSAGE_TAKEN),
    Setting("paramparticles", "animator_finished_message", K::MESSAGE_SENT),
    Setting("particleattack", "on_message", K::MESSAGE_TAKEN),
    Setting("particleattack", "off_message", K::MESSAGE_TAKEN),
    Setting("path", "path_on_message", K::MESSAGE_TAKEN),
    Setting("path", "path_off_message", K::MESSAGE_TAKEN),
    Setting("personeventbox", "eventbox_on_message", K::MESSAGE_TAKEN),
    Setting("personeventbox", "eventbox_off_message", K::MESSAGE_TAKEN),
    Setting("personeventbox", "eventbox_enter_message", K::MESSAGE_SENT),
    Setting("personeventbox", "eventbox_leave_message", K::MESSAGE_SENT),
    Setting("physical", "physical_on_message", K::MESSAGE_TAKEN),
    Setting("physical", "physical_off_message", K::MESSAGE_TAKEN),
    Setting("physicaldynamic", "icon_create_message", K::MESSAGE_TAKEN),
    Setting("physicaldynamic", "physical_off_message", K::MESSAGE_TAKEN),
    Setting("physicaldynamic", "dynamicmessage", K::MESSAGE_TAKEN),
    Setting("physicaldynamic", "0xBA8D99D8", K::MESSAGE_TAKEN),
    Setting("physicaldynamicshape", "icon_create_message", K::MESSAGE_TAKEN),
    Setting("physicaldynamicshape", "physical_off_message", K::MESSAGE_TAKEN),
    Setting("physicaldynamicshape", "dynamicmessage", K::MESSAGE_TAKEN),
    Setting("physicaldynamicshape", "0xBA8D99D8", K::MESSAGE_TAKEN),
    Setting("physicalshape", "icon_create_message", K::MESSAGE_TAKEN),
    Setting("physicalshape", "physical_off_message", K::MESSAGE_TAKEN),
    Setting("pushboxfreeform", "on_message", K::MESSAGE_TAKEN),
    Setting("pushboxfreeform", "off_message", K::MESSAGE_TAKEN),
    Setting("pushboxfreeform", "push_arrive_message", K::MESSAGE_SENT),
    Setting("pushboxfreeform", "push_leave_message", K::MESSAGE_SENT),
    Setting("pushboxfreeform", "push_grab_message", K::MESSAGE_SENT),
    Setting("pushboxfreeform", "push_release_message", K::MESSAGE_SENT),
    Setting("railcamera", "on_message", K::MESSAGE_TAKEN),
    Setting("railcamera", "off_message", K::MESSAGE_TAKEN),
    Setting("railshooter", "rail_on_message", K::MESSAGE_TAKEN),
    Setting("railshooter", "rail_off_message", K::MESSAGE_TAKEN),
    Setting("railshooter", "rail_end_message", K::MESSAGE_SENT),
    Setting("randomcreation", "randomcreation_message", K::MESSAGE_SENT),
    Setting("raycast", "on_message", K::MESSAGE_TAKEN),
    Setting("raycast", "off_message", K::MESSAGE_TAKEN),
    Setting("rope", "on_message", K::MESSAGE_TAKEN),
    Setting("rope", "off_message", K::MESSAGE_TAKEN),
    Setting("rope", "rope_free_start_message", K::MESSAGE_TAKEN),
    Setting("rope", "rope_free_end_message", K::MESSAGE_TAKEN),
    Setting("seekerfumeemitter", "on_message", K::MESSAGE_TAKEN),
    Setting("seekerfumeemitter", "off_message", K::MESSAGE_TAKEN),
    Setting("seekerfumeemitter", "donemessage", K::MESSAGE_SENT),
    Setting("seekerfumeemitter", "fume_clear_message", K::MESSAGE_TAKEN),
    Setting("shadow", "on_message", K::MESSAGE_TAKEN),
    Setting("shadow", "off_message", K::MESSAGE_TAKEN),
    Setting("shockwave", "on_message", K::MESSAGE_TAKEN),
    Setting("shockwave", "off_message", K::MESSAGE_TAKEN),
    Setting("shockwave", "ff_trigger_message", K::MESSAGE_TAKEN),
    Setting("sound", "on_message", K::MESSAGE_TAKEN),
    Setting("sound", "off_message", K::MESSAGE_TAKEN),
    Setting("soundbankzone", "soundbank_loaded_message", K::MESSAGE_SENT),
    Setting("splinepath", "spline_on_message", K::MESSAGE_TAKEN),
    Setting("splinepath", "spline_off_message", K::MESSAGE_TAKEN),
    Setting("struggle", "struggle_on_message", K::MESSAGE_TAKEN),
    Setting("struggle", "struggle_off_message", K::MESSAGE_TAKEN),
    Setting("struggle", "struggle_won_message", K::MESSAGE_SENT),
    Setting("struggle", "struggle_lost_message", K::MESSAGE_SENT),
    Setting("struggle", "struggle_start_message", K::MESSAGE_SENT),
    Setting("struggle", "struggle_reset_message", K::MESSAGE_SENT),
    Setting("struggle", "struggle_refusal_message", K::MESSAGE_SENT),
    Setting("timer", "on_message", K::MESSAGE_TAKEN),
    Setting("timer", "timer_output", K::MESSAGE_SENT),
    Setting("trail", "on_message", K::MESSAGE_TAKEN),
    Setting("trail", "off_message", K::MESSAGE_TAKEN),
    Setting("trail", "restore_message", K::MESSAGE_TAKEN),
    Setting("tree", "tree_show_message", K::MESSAGE_TAKEN),
    Setting("tree", "tree_hide_message", K::MESSAGE_TAKEN),
    Setting("trigger", "on_message", K::MESSAGE_TAKEN),
    Setting("trigger", "off_message", K::MESSAGE_TAKEN),
    Setting("trigger", "enter_message", K::MESSAGE_SENT),
    Setting("trigger", "exit_message", K::MESSAGE_SENT),
    Setting("uvacceleratescroll", "on_message", K::MESSAGE_TAKEN),
    Setting("uvacceleratescroll", "off_message", K::MESSAGE_TAKEN),
    Setting("uvacceleratescroll", "decelerate_message", K::MESSAGE_TAKEN),
    Setting("uvacceleratescroll", "decelerated_message", K::MESSAGE_SENT),
    Setting("uvscroll", "on_message", K::MESSAGE_TAKEN),
    Setting("uvscroll", "off_message", K::MESSAGE_TAKEN),
    Setting("uvscroll", "0xBF49DA72", K::MESSAGE_TAKEN),
    Setting("vision", "on_message", K::MESSAGE_TAKEN),
    Setting("vision", "off_message", K::MESSAGE_TAKEN),
    Setting("vision", "vision_seen_message", K::MESSAGE_SENT),
    Setting("vision", "vision_lost_message", K::MESSAGE_SENT),
    Setting("vosound", "on_message", K::MESSAGE_TAKEN),
    Setting("vosound", "off_message", K::MESSAGE_TAKEN),
    Setting("window", "window_break_message", K::MESSAGE_TAKEN),
    Setting("window", "window_broken_message", K::MESSAGE_SENT),
    Setting("zephyrcaller", "message", K::MESSAGE_TAKEN),
    Setting("zephyrcaller", "truemessage", K::MESSAGE_SENT),
    Setting("zephyrcaller", "falsemessage", K::MESSAGE_SENT),
    Setting("zone", "zone_on_message", K::MESSAGE_TAKEN),
    Setting("zone", "zone_off_message", K::MESSAGE_TAKEN),
};

const char* const kKindNames[] = {"string",    "descriptor",      "archetype",   "texture", "mesh",
                                  "animation", "animation table", "sound",       "marker",  "script function",
                                  "world",     "mission",         "city folder", "file",    "city",
                                  "skeleton",  "sound project",   "placed object", "limbs",
                                  "sound folder",
                                  "collision shape",
                                  "sound group", "interest list", "interest type", "bone type", "capsule zone",
                                  "trigger group", "palette section", "rail", "camera track", "script global",
                                  "move", "skeleton marker", "priority", "vision mode", "relation",
                                  "weapon place", "path kind",
                                  "text alignment", "horizontal alignment", "text size", "anchor", "bar growth",
                                  "fade direction", "hand", "ability", "animation order", "camera mode",
                                  "speaker block", "text texture alignment",
                                  "sent message", "taken message",
                                  "voice line",
                                  "material", "note",
                                  "sound event group", "struggle animation", "animator", "AI map portal",
                                  "statistic", "mesh group", "person type",
                                  "attack type", "attack attribute", "collision layer", "movement mode",
                                  "bone axis", "weapon type", "mood", "render bin", "blend", "carry kind",
                                  "flock rule", "interact mode", "reverb",
                                  "agent", "collision layer or placed object"};
// The labels' lists, from NameKind::SOUND_GROUP on.
const char* const kLists[] = {
    "the engine's four sound group slots (music, sfx, sfxui, dialog), as the sound settings record registers them",
    "the interest lists of its own person record",
    "the types the points of interest's components give",
    "the engine's bone types",
    "the engine's capsule zones (none, body, head, leg, arm)",
    "the engine's trigger types",
    "the sections of the palette record 'defaultpalettesection'",
    "the placed objects of its city with a rail camera",
    "the camera tracks of its city",
    "the globals its scripts set",
    "the animation tables' moves",
    "the engine's skeleton markers",
    "the engine's priority levels (low, normal, critical, manual)",
    "the engine's vision modes (normal, simple, sphere)",
    "the engine's relations (friend, enemy, neutral, any)",
    "the engine's weapon places (left_hand, right_hand, left_foot, right_foot, head)",
    "the kinds of path the engine's probes look for (ledge, ladder)",
    "the engine's text alignments (align_left, align_center, align_right, and each of them with _top, _center or "
    "_bottom: align_left_top, ...)",
    "the engine's horizontal alignments (align_left, align_center, align_right)",
    "the engine's text sizes (small, normal, big)",
    "the engine's anchors (none, top, bottom, left, right, keep_aspect, stretch, and two known by their hashes "
    "0x333185DE and 0x5ECD97DF)",
    "the engine's bar growths (grow_up, grow_right, grow_down, grow_left)",
    "the engine's fade directions (in, out)",
    "the engine's hands (left, right)",
    "the player's abilities (run, jump, doublejump, walljump, pushboxfreeform, ledgegrab, pullup, attack, glide, "
    "webshot, ladder, and seventeen known by their hashes)",
    "the engine's orders of animations (sequential, random)",
    "the player manager's cameras (railcam, fixedcam, ballnchaincam, aim)",
    "the remote speaker's data blocks (open, close, and one known by its hash 0x323895DD)",
    "the text textures' alignments (align_left, align_center, align_right, align_top, align_bottom)",
    "the messages its load set's listeners take (components' settings, its scripts' words, the engine's own)",
    "the messages its load set's senders send (components' settings, its scripts' words, the engine's own)",
    "the lines the voice look-ups answer (the script functions handed to speakers as their look-up, each "
    "comparing the line to its own names)",
    "the materials the material tables list (the first item of a materialproperties row)",
    "the engine's note names (each a flag an animation's note track sets)",
    "the event groups of the sound banks' 'sfxeventgroups' records",
    "the struggle animation components of the archetypes",
    "the animator components of its own archetype",
    "the portals of its city's AI map (the city's mapdoor items)",
    "the statistics its scripts' statmgr:addgroup define",
    "the textures of the meshes loaded with it",
    "the person types the disc's scripts give (person:settype)",
    "the engine's attack types (attack_melee, attack_range, attack_magic, attack_aoe, attack_charge, "
    "attack_damagezone, attack_bottomlesspit, attack_laser, attack_player_laser, attack_knockback; an outcome row "
    "also all)",
    "the attack attributes the engine acts on (stun, pushback, knockdown, stability, strong, fire, freeze, webshot, "
    "and seven it knows by their hashes)",
    "the engine's collision layers (layer_none, layer_static, ... layer_shadewisp)",
    "the engine's movement modes (normal, spline)",
    "the engine's axes (x, y, z)",
    "weapon_none and the weapon kinds the material properties of its archetypes give (material weapon, property "
    "weapon_kind)",
    "the animation tables' moods (default, cautious, afraid, aggressive, shocked, alert, raining)",
    "the engine's render-bin keywords (ground, alpha, reflection, and six it knows by their hashes)",
    "the engine's blend keywords (normal, additive, and one it knows by its hash)",
    "the carried items' kinds the engine knows (slingshot)",
    "the engine's flock motion rules (flock_avoid, random, and two it knows by their hashes)",
    "the engine's interact modes (normal, use, hold, and three gestures it knows by their hashes)",
    "the engine's reverbs (room, none)",
    "the persons its set can name: the player's words (player, player1) and the agents' names its city's objects or "
    "its scripts' words give",
    "the engine's collision layers and the objects its city places"};

constexpr NameRefNone None(const char* type, const char* field, const char* why) {
  return {NameRefFrom::FIELD, type, field, why};
}
constexpr NameRefNone NoneNative(const char* cls, const char* native, const char* why) {
  return {NameRefFrom::NATIVE, cls, native, why};
}
// One argument of a native whose other arguments may be rows.
constexpr NameRefNone NoneNativeArg(const char* cls, const char* native, u8 arg, const char* why) {
  return {NameRefFrom::NATIVE, cls, native, why, arg};
}
constexpr NameRefNone NoneSetting(const char* componentType, const char* setting, const char* why) {
  return {NameRefFrom::SETTING, componentType, setting, why};
}

// Why these fields carry no name the engine looks up in the disc's data.
// A list's defining row: a misspelling there is its users' refusal (they are
// labels of the list), not its own.
constexpr const char* kDefines = "a list's own name, which this row defines (its users are labels of it)";
constexpr const char* kScriptOnly = "handed to the scripts as it is; they look nothing up by it";
constexpr const char* kUnreadMessage = "a message setting the engine never reads (the component acts on none, or on its fixed ones)";
constexpr const char* kFlag = "a flag (its other arguments, if any, are numbers or objects)";
constexpr const char* kFadeFlag = "a fade's flag: the element goes once the fade is done";
constexpr const char* kFadeCallback = "a fade's function value, called once the fade is done";
constexpr const char* kSaveName = "a save's or a save table's name on the memory card, which the save keeps";
// The plain-word settings' groups. A group of numbers never holds a name
// hash (tests/game/gamedesc_test.cpp holds it to that: its reason starts
// with "numbers").
constexpr const char* kNumbers = "numbers, flags, colours and times";
constexpr const char* kUnread = "read by nothing";
// Names no code of the engine ever looks up, though the sample gives them.
constexpr const char* kCarryAnims =
    "an animation (or the 'characterblendmask' record it plays over) a carried object plays on its owner: nothing in "
    "the engine gives a carried object an owner, so none is ever looked up (the moves yard's slingshot names ones "
    "the disc does not have)";
constexpr const char* kAttackKind =
    "an attack's kind: the engine acts on 'special' alone and hands any other word as it is to the scripts' combo "
    "callback";
constexpr const char* kThrowObject =
    "the object the person made throws: a unit of the city's streams made by this name when it throws (a marker of "
    "whichever city the spawner plays in, which the link does not follow)";
constexpr const char* kFilterInfo =
    "a ray's collision filter info, a number handed over unchanged (layer in bits 0-5, group in bits 16-31)";
constexpr const char* kDataGroup =
    "a data set the mission's scripts load (mission:loaddata), matched against those loaded: one none loads locks "
    "nothing, and any word makes the unlock destroy the tree's meshes, so none is refused (not checked)";
const NameRefNone kNone[] = {
    None("world", "levelselect.missionthumb", kScriptOnly),
    None("world", "levelselect.missionimage", kScriptOnly),
    None("mcmgr_wii", "files.banner_tpl", "the save banner's picture file, which the banner step bakes beside it"),
    None("mcmgr_wii", "files.icon_tpl", "the save icon's picture file, which the banner step bakes beside it"),
    None("characterpalette", "palsection.name", kDefines),
    None("attackdefinition", "attackinfo.type", kAttackKind),
    None("person", "bulletphantom.shape", kUnread),
    None("person", "interest_list.name", kDefines),
    None("player", "input.moveadjustment", kUnread),
    None("player", "tracers.particles", kUnread),
    None("mission", "settings.loadtopscreen", kScriptOnly),
    None("mission", "settings.loadbottomscreen", kScriptOnly),
    None("mission", "settings.globalsaveid", "an id the save keeps"),
    None("mission", "checkpoint.spline",
         "handed with the checkpoint to the player's person as a number its making never reads"),
    None("mission", "checkpoint.savename", "the save's own name, kept as a hash"),
    None("overlay", "continueprompt.texture_ps2", "another console's picture; this one never reads it"),
    None("overlay", "continueprompt.font", kUnread),
    None("scrollcredits", "fonts.normal", kUnread),
    None("scrollcredits", "fonts.header", kUnread),
    None("sfxeventgroups", "sfxeventgroup.name", kDefines),
    // The parsers' own rows.
    None("character", "alphatype", kUnread),
    None("character", "ragdoll.name", kUnread),
    None("sounds", "sound.name", kDefines),
    // Component types' list settings.
    NoneSetting("actor", "0x343DCABC", "read by nothing"),
    NoneSetting("materialproperties", "materialproperties",
                "rows of material, property, threshold and value; a value is the row's of its property "
                "(materialproperties.PROPERTY), and a property without one holds a word or a number"),
    // Component types' plain-word settings, grouped: a setting's names are
    // blank-separated.
    NoneSetting("actor", "actor_hidden", kNumbers),
    NoneSetting("actor", "0xABDEE3D4 0x8CD71C63 0x44C69FE4", kUnread),
    NoneSetting("aiavoid", "isactive", kNumbers),
    NoneSetting("aicreate", "isactive ai_texture_index ai_keep_spawning", kNumbers),
    NoneSetting("aicreate", "eventbox_name",
                "the name the spawner gives its agent, which this setting defines (persons are matched by it)"),
    NoneSetting("aicreate", "0xA9CE86DB 0xEA63F65A 0x90D81130", kUnread),
    NoneSetting("aicreate", "ai_create_option", kThrowObject),
    NoneSetting("aimapctrl", "isactive", kNumbers),
    NoneSetting("aiworlddbentry", "isactive", kNumbers),
    NoneSetting("ambientsoundzone", "isactive", kNumbers),
    NoneSetting("animationcontrol", "isActive animcontrol_steps animcontrol_hold animcontrol_wrap", kNumbers),
    NoneSetting("animator", "on_at_start set_start", kNumbers),
    NoneSetting("attacklistener", "isactive", kNumbers),
    NoneSetting("attackphantom", "on_at_start damage_over_time isbox", kNumbers),
    NoneSetting("attract", "isactive", kNumbers),
    NoneSetting("billboard", "face_upright scale", kNumbers),
    NoneSetting("bounce", "on_at_start", kNumbers),
    NoneSetting("camera", "on_at_start", kNumbers),
    NoneSetting("cameraanimator", "on_at_start set_start", kNumbers),
    NoneSetting("camerashake", "isactive", kNumbers),
    NoneSetting("carryobject",
                "carry_hold_anim 0xB4CDD9BE carry_equip_anim carry_unequip_anim 0x4940367B 0x161CE546 carry_hold_mask "
                "0x7511808C carry_equip_mask",
                kCarryAnims),
    NoneSetting("collisionlistener", "once physicaldynamic", kNumbers),
    NoneSetting(
        "cutscene",
        "on_at_start include_children priority 0x5F035624 isskippable skippable_when_seen end_with_cameras 0x82515E40 "
        "0x02FB66E2 0xEF228BD3 iswidescreen 0xC12556CB 0x108556E2 0x41C3B2CF isweaponsdisabled isplayercontrol "
        "player_hidden 0x999E7055 0x6E7C6486 isstartfadeout 0x636F061C 0x62EE2DEE 0x6F01CCD2 0xAEEF1AC5",
        kNumbers),
    NoneSetting("cutscene", "0x4FF91CFD", kUnread),
    NoneSetting("damagezone", "damage_unused", kUnread),
    NoneSetting("decal", "decal_fade_at_create decal_colour decal_exists_at_start", kNumbers),
    NoneSetting("environmentzone", "rain_on", kNumbers),
    NoneSetting("explosion", "on_at_start explosion_push", kNumbers),
    NoneSetting("flock", "isactive flock_mid_height flock_flee number", kNumbers),
    NoneSetting("flock", "0xFB1F6A0E 0x67D725AA 0x4B42C563", kUnread),
    NoneSetting("fogzone", "isactive color", kNumbers),
    NoneSetting("fpilistener", "fpi_once fpi_listen", kNumbers),
    NoneSetting("fpilistener", "0x1E783E6A", kUnread),
    NoneSetting("grappletarget", "isActive", kNumbers),
    NoneSetting("grappletarget", "0xC69866FE", kUnread),
    NoneSetting("halo", "on_at_start", kNumbers),
    NoneSetting("health", "isactive", kNumbers),
    NoneSetting("hinticon", "face_upright icon_at_start", kNumbers),
    NoneSetting("hotspot", "isActive", kNumbers),
    NoneSetting("hotspot", "type", kUnread),
    NoneSetting("impulse", "islocalspace", kNumbers),
    NoneSetting("interact", "0x580B8E06", kNumbers),
    NoneSetting("laser", "on_at_start", kNumbers),
    NoneSetting("ledge", "isActive ledge_hang_on", kNumbers),
    NoneSetting("lensflare", "on_at_start flare_element1 flare_element2 flare_element3 flare_element4", kNumbers),
    NoneSetting("lensflare", "on_message off_message", kUnreadMessage),
    NoneSetting("light", "on_at_start", kNumbers),
    NoneSetting("lightning", "on_at_start bolt_segments color bolt_count", kNumbers),
    NoneSetting("lockon", "isactive", kNumbers),
    NoneSetting("mesh", "on_at_start 0x2E2F2266 0x6E3BE7FD 0x9E7E4E69 0x22DD937E", kNumbers),
    NoneSetting("meshanim", "on_at_start flip_loop", kNumbers),
    NoneSetting("meshblinking", "on_at_start blink_visible_after", kNumbers),
    NoneSetting("meshrotate", "on_at_start", kNumbers),
    NoneSetting("meshshearing", "shear_row2 shear_row0 shear_row1 on_at_start", kNumbers),
    NoneSetting("meshshockwave", "on_at_start scaley", kNumbers),
    NoneSetting("meshskin", "skin_visible skin_playing skin_loop", kNumbers),
    NoneSetting("messageinterpreter", "on_at_start", kNumbers),
    NoneSetting("messager", "relay_recurse relay_to_top", kNumbers),
    NoneSetting("messager2", "relay_pass_through relay_recurse relay_to_top relay2_to_top", kNumbers),
    NoneSetting("messagerlight", "relay_pass_through relay_recurse relay_to_top", kNumbers),
    NoneSetting("mirrorzone", "isactive", kNumbers),
    NoneSetting("mirrorzone", "on_message off_message", kUnreadMessage),
    NoneSetting("objectlock", "on_at_start objectlock_distance", kNumbers),
    NoneSetting("objectlock", "objectlock_file", kDataGroup),
    NoneSetting("paramparticles", "max color1 0xC365B299 0xB462820F 0x2A0617AC", kNumbers),
    NoneSetting("particleattack", "on_at_start pa_slots", kNumbers),
    NoneSetting("particleattack", "0x967DDDBB", kUnread),
    NoneSetting("path", "isActive", kNumbers),
    NoneSetting("personeventbox", "on_at_start eventbox_use_shape eventbox_once eventbox_ai", kNumbers),
    NoneSetting("physical", "on_at_start", kNumbers),
    NoneSetting("physicaldynamic", "on_at_start dynamic_at_start 0xD400088D", kNumbers),
    NoneSetting("physicalhinge", "hinge_is_hinge", kNumbers),
    NoneSetting("physicalhinge", "0xE2A2A68E", kUnread),
    NoneSetting("physicalshape", "on_at_start 0xC1EC9CF2", kNumbers),
    NoneSetting("pointofinterest", "priority", kNumbers),
    NoneSetting("pointofinterest", "type", kDefines),
    NoneSetting("projecteddecal", "decal_fade_at_create decal_colour decal_exists_at_start", kNumbers),
    NoneSetting("projecteddecal", "spot_ray_filter", kFilterInfo),
    NoneSetting("pushboxfreeform", "isactive", kNumbers),
    NoneSetting("railcamera", "on_at_start", kNumbers),
    NoneSetting("railcamzone", "isactive", kNumbers),
    NoneSetting("railcamzone", "on_message off_message", kUnreadMessage),
    NoneSetting("railshooter", "isactive rail_attach_player rail_attach_reset", kNumbers),
    NoneSetting("randomcreation", "randomcreation_count", kNumbers),
    NoneSetting("raycast", "on_at_start", kNumbers),
    NoneSetting("raycast", "collisionlayer", kFilterInfo),
    NoneSetting("reverbzone", "isactive", kNumbers),
    NoneSetting("rope", "isactive rope_coiled rope_segments rope_start_free rope_end_free", kNumbers),
    NoneSetting("seekerfumeemitter",
                "on_at_start number fume_trail_ball_length isreturning isnolockon isspinattackable isexplodeoncontact",
                kNumbers),
    NoneSetting("shadow", "on_at_start", kNumbers),
    NoneSetting("shockwave", "on_at_start numrings wave_points", kNumbers),
    NoneSetting("sound", "on_at_start vo_flag 0x6E96F7E2", kNumbers),
    NoneSetting("splinepath", "spline_active spline_start_grab spline_end_grab", kNumbers),
    NoneSetting("spring", "0x78B00A0B spring_use_strength", kNumbers),
    NoneSetting("struggle", "isActive struggle_forced struggle_refusal_allowed struggle_condition_table", kNumbers),
    NoneSetting("surfaceproperties", "iswalkonly walljumpallowed 0x2FD4AB25 0x6FFEAFF4 isbloodreceiver 0x39946666",
                kNumbers),
    NoneSetting("surfaceproperties", "0x9E296102 0xF0B753C4 0x5E172924 0x0D054473 0xCB11814B", kUnread),
    NoneSetting("timedstatecontrol", "on_at_start timedstate_random_start timedstate_recurse", kNumbers),
    NoneSetting("timer", "on_at_start", kNumbers),
    NoneSetting("trail", "on_at_start trail_sample_interval trail_nodes color trail_sub_steps", kNumbers),
    NoneSetting("tree", "on_at_start", kNumbers),
    NoneSetting("trigger", "on_at_start", kNumbers),
    NoneSetting("uvacceleratescroll", "on_at_start", kNumbers),
    NoneSetting("uvscroll", "on_at_start", kNumbers),
    NoneSetting("vision", "on_at_start", kNumbers),
    NoneSetting("vosound", "on_at_start vo_flag", kNumbers),
    NoneSetting("water", "on_at_start water_low_x_edge water_high_x_edge water_high_z_edge water_low_z_edge", kNumbers),
    NoneSetting("water", "icon_create_message icon_destroy_message", kUnreadMessage),
    NoneSetting("window", "window_explosions window_layers color", kNumbers),
    NoneSetting("window", "0x7CD73F99 0xB2A5C353", kUnread),
    NoneSetting("zephyrcaller", "on_at_start zephyrcaller_pass_table zephyrcaller_immediate", kNumbers),
    NoneSetting("zone", "isactive", kNumbers),
    // Natives that read a word or a text (tools/sourcechecks/nativenames.pl).
    // Words and texts a native is handed beside its names, or in place of one.
    NoneNative("", "print", "texts and values written to the log as they are"),
    NoneNative("", "crc32", "a text whose hash it gives back; nothing is looked up by it"),
    NoneNativeArg("overlay", "addusertext", 4, "the player's own text, shown as it is"),
    NoneNative("soundmgr", "stop", "a playing sound's handle and a flag"),
    NoneNative("soundmgr", "enableducking", kFlag),
    NoneNative("statmgr", "setenablestattracking", kFlag),
    NoneNative("ai", "setforceraycast", kFlag),
    NoneNative("ai", "setignoreavoidance", kFlag),
    NoneNative("savegame", "allowupdates", kFlag),
    NoneNative("savegame", "setautosave", kFlag),
    NoneNative("person", "freeze", kFlag),
    NoneNative("buttonelement", "setenabled", kFlag),
    NoneNative("buttonelement", "setuserdata", "a value the button keeps for the scripts; nothing is looked up by it"),
    NoneNative("world", "donewgame", kFlag),
    NoneNative("person", "setphysical", kFlag),
    NoneNative("person", "firstperson", kFlag),
    NoneNative("person", "settype",
               "a person type, which this call defines: any word, which the engine's kinds (reflectors, blockers, "
               "intro runs, scripted persons), the attack listeners' attacker_types and the scripts (person:gettype) "
               "compare as it is"),
    NoneNative("person", "setinvulnerable", kFlag),
    NoneNative("person", "setallowturninganims", kFlag),
    NoneNative("person", "setheadturning", kFlag),
    NoneNative("person", "setrenderindeathscene", kFlag),
    NoneNative("", "mov_setposclosest", "a target (an AI entry or a position) and a flag"),
    NoneNative("", "pausescripttimer", "a script timer's handle"),
    NoneNative("soundmgr", "isplaying", "a playing sound's handle"),
    // The overlay's and its elements' flags, words and save names.
    NoneNative("barelement", "setbaratfront", kFlag),
    NoneNative("barelement", "setflash", kFlag),
    NoneNative("buttonelement", "setplayercb", kFlag),
    NoneNative("characterframeelement", "enableuserrotation", kFlag),
    NoneNative("virtualkeyboardelement", "enablecancel", kFlag),
    NoneNativeArg("overlayelement", "addfadeeffect", 3, kFadeFlag),
    NoneNativeArg("overlayelement", "addfadeeffect", 4, kFadeCallback),
    NoneNativeArg("counterelement", "addfadeeffect", 3, kFadeFlag),
    NoneNativeArg("counterelement", "addfadeeffect", 4, kFadeCallback),
    NoneNative("textelement", "setargs", "the text's format arguments: numbers"),
    NoneNative("textelement", "val16", "the text's format arguments: numbers or words, shown as numbers"),
    NoneNative("overlay", "entergamelock", "two function values and a flag"),
    NoneNative("overlay", "runuser", "a function value and flags"),
    NoneNative("overlay", "useextendedmem", kFlag),
    NoneNative("overlay", "enabletitlebackground", kFlag),
    NoneNative("overlay", "enabletitlecenter", kFlag),
    NoneNative("overlay", "setloadingiconenable", kFlag),
    NoneNative("overlay", "setstartmissionprompticonenable", kFlag),
    NoneNative("overlay", "setsystemcondition", kFlag),
    NoneNative("overlay", "setsavestate", kFlag),
    NoneNative("overlay", "requestcontinue", kFlag),
    NoneNative("overlay", "set3dcursorenable", kFlag),
    NoneNative("overlay", "set3deffectenabled", kFlag),
    NoneNative("overlay", "set3dhalftoningenabled", kFlag),
    NoneNative("overlay", "underwatereffect", kFlag),
    NoneNative("overlay", "setcursorenable", kFlag),
    NoneNative("overlay", "enableuserbit", kFlag),
    NoneNative("overlay", "reloadprofiles",
               "a profile load's mode: 'loading' loads, and any other word starts a new game (each word plays)"),
    NoneNative("overlay", "isdefaultname", kSaveName),
    NoneNative("overlay", "setnewsave", kSaveName),
    NoneNative("overlay", "setdefaultsavename", kSaveName),
    NoneNative("overlay", "setdefaultsavedesc", "an id the save keeps"),
    NoneNative("overlay", "deletesave", kSaveName),
    NoneNative("overlay", "savetable", "a table file's and a profile's names, which the save keeps (the global it "
               "saves is a row)"),
    NoneNative("overlay", "loadtable", "a table file's name, which the save keeps, and the global the load sets"),
};

// The attributes each parser reads that hold a text.
const char* const kCharacterFields[] = {"mesh",  "limbs",     "skeleton",        "shadowmaplimbs", "shadowmapskeleton",
                                        "alphatype", "defaultanimtable", "collision", "skin.name",
                                        "skin.billboard", "damage.character", "ragdoll.name", nullptr};
const char* const kAnimTableFields[] = {"set.move", "set.mood", "set.anim", "set.maskanim", "set.mask", nullptr};
const char* const kBlendMaskFields[] = {"mask.bone", nullptr};
const char* const kHaloFields[] = {"settings.texture", "settings.reflectiontexture", "settings.trailtexture", nullptr};
const char* const kFontFields[] = {"texture", nullptr};
const char* const kBankFields[] = {"sfxbank.file", "sfxbank.folder_wii", nullptr};
const char* const kSoundFields[] = {"group.name", "sound.name", "sound.prjid", "subtitle", nullptr};
struct ParserFields {
  const char* type;
  const char* const* fields;
};
const ParserFields kParsers[] = {{"character", kCharacterFields}, {"animtable", kAnimTableFields},
                                 {"characterblendmask", kBlendMaskFields}, {"halodesc", kHaloFields},
                                 {"font", kFontFields}, {"sfxbanks", kBankFields}, {"sounds", kSoundFields}};
static_assert(sizeof kKindNames / sizeof kKindNames[0] == (size_t)NameKind::COUNT, "one name per kind");
static_assert(sizeof kLists / sizeof kLists[0] == (size_t)NameKind::COUNT - (size_t)NameKind::SOUND_GROUP,
              "one list per label kind");

}  // namespace

// The messages the engine sends or listens for itself: the person's "start"
// and "stop" to its effects, a weapon's arming and disarming, the carried
// object's "use", "show", "hide" and unequip, a fume's "fade", the render
// switch, the rail shooter's "fire" and "nofire", blocking, knock-back,
// reflection, throws, a sling's shots, the enemies-near pair, runs.
const u32 kEngineMessages[] = {
    0x0FDBA924, 0x25937A75, 0x263036B1, 0x2EE6F988, 0x320ED901, 0x32432B21, 0x33547FFD, 0x3EAF1997,
    0x4A55EDA0, 0x4BD19A03, 0x4C96481D, 0x4F8F83A6, 0x4F934137, 0x50C2BF5A, 0x540A986B, 0x58120999,
    0x58DE09CF, 0x5E8FF8CB, 0x6A2720EC, 0x7C4A867B, 0x8D4DA644, 0x94B1CC4B, 0x9D42A383, 0x9F79558F,
    0xA499CB2B, 0xA7A73C35, 0xAF3D59DE, 0xB95616B6, 0xD48AEBE0, 0xD7F282E6, 0xDD99F1DD, 0xF9962099};

bool NameRef_EngineMessage(u32 hash) {
  for (u32 m : kEngineMessages)
    if (m == hash) return true;
  return false;
}

const char* NameKind_Name(NameKind kind) { return (u32)kind < (u32)NameKind::COUNT ? kKindNames[(u32)kind] : "name"; }

const char* NameKind_List(NameKind kind) {
  return kind >= NameKind::SOUND_GROUP && kind < NameKind::COUNT
             ? kLists[(u32)kind - (u32)NameKind::SOUND_GROUP]
             : nullptr;
}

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

const NameRef* NameRef_FindSetting(const char* componentType, const char* setting) {
  for (const NameRef& r : kRefs)
    if (r.from == NameRefFrom::SETTING && strcasecmp(r.owner, componentType) == 0 && strcasecmp(r.name, setting) == 0)
      return &r;
  return nullptr;
}

const char* NameRef_NoName(NameRefFrom from, const char* owner, const char* name) {
  const size_t length = strlen(name);
  for (const NameRefNone& n : kNone) {
    if (n.from != from || n.arg || strcasecmp(n.owner, owner) != 0) continue;
    if (from != NameRefFrom::SETTING) {
      if (strcasecmp(n.name, name) == 0) return n.why;
      continue;
    }
    for (const char* at = n.name; *at;) {
      const size_t word = strcspn(at, " ");
      if (word == length && strncasecmp(at, name, length) == 0) return n.why;
      at += word + (at[word] == ' ');
    }
  }
  return nullptr;
}

const NameRefNone* NameRef_NoneAt(u32 i) { return i < sizeof kNone / sizeof kNone[0] ? &kNone[i] : nullptr; }

const char* const* NameRef_ParserFields(const char* descType) {
  for (const ParserFields& p : kParsers)
    if (strcasecmp(p.type, descType) == 0) return p.fields;
  return nullptr;
}

u32 NameRef_Hash(const NameRef& r) { return r.hash || !r.name ? r.hash : Keystone::Crc32(r.name).Value(); }
