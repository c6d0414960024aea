// The places through which data hands the engine a name: one list, each
// entry with the kind of thing the name must name. Five sources:
//   - a descriptor field (the desc type's tag and the field's attribute)
//     whose text the engine looks up;
//   - a native's argument (the script-facing name and the argument's place
//     among those written between the parentheses, from 1; a call on an
//     object does not count the object), or a field of a table given there;
//   - a baked record's name that a disc manifest's item gives (the step's
//     kind, the item's kind and the word's place, from 1 after the item's
//     kind): a city object's archetype, which the engine makes it from, and
//     its own name, by which its container is found;
//   - a name the engine's code looks up itself (a string, a texture, a
//     script function, an archetype, a descriptor such as a frame-buffer
//     effect), with the hash it looks up;
//   - an archetype's component setting (the component type and the
//     setting's name as the archetype files write them; "SETTING.KEY" for
//     a table's value by its row's key, a material table's by its
//     property), or its own attribute (the type "archetype": its update
//     and event scripts). A placed object's overrides of its archetype's
//     settings are linked by the same rows.
// A label (a word matched against a list: the engine's own fixed list, or
// the rows of the data that define it) is an entry of its list's kind.
// A descriptor field, a component setting or a native that can take a
// name but hands the engine none it looks up in the disc's data is listed
// apart, with the reason (NameRef_NoName); tests/game/gamedesc_test.cpp
// requires every registered type's name-holding fields, and every
// registered component type's list, text and plain-word settings, to be
// one or the other, and
// tools/sourcechecks/nativenames.pl the natives that read a word or a text.
// The game's readers and the disc builder share it: the builder resolves
// every name a record, a manifest or a literal argument of a script call
// gives through one of these places and refuses one that names nothing;
// the game's run-time report of a name that finds nothing says who gave it
// from the same entry. A look-up of a fixed name in the engine's code must
// have its entry here (tests/tools/source_checks_test.sh checks it).
// Names a script builds at run time are not checked.
// Constant data; any thread.
#pragma once

#include "host/types.h"

// What a name names.
enum class NameKind : u8 {
  STRING,           // a string id of the language files (each language)
  DESC,             // a descriptor of the entry's type (any type when null)
  ARCHETYPE,        // an archetype (archetype files)
  TEXTURE,          // a texture of a data set or a texture stream file
  MESH,             // a mesh of a data set or a city
  ANIMATION,        // a skeletal animation (data set or animation stream)
  ANIMTABLE,        // an "animtable" descriptor
  SOUND,            // a sound of the "sounds" record
  MARKER,           // a marker placed in a city
  SCRIPT_FUNCTION,  // a function a script of the load set defines
  WORLD,            // a "world" descriptor
  MISSION,          // a "mission" descriptor
  CITY_FOLDER,      // a folder of the disc holding a city
  FILE,             // a file of the disc (a manifest names it)
  CITY,             // a city's own name (its level data set), in the record's folder when it gives one
  SKELETON,         // a skeleton of a data set
  SOUND_PROJECT,    // a sound project (a "sounds" step's .fev)
  OBJECT,           // an object (or light) placed in a city, by its name
  LIMBS,            // a selection set of the limbs record a data set keeps under a skeleton's name
  SOUND_FOLDER,     // the folder of the disc a sound project is opened in (a "sounds" step's)
  SHAPE,            // a collision shape of a city (its streams or its level data set)
  // Labels: words matched against a list (NameKind_List names it), not
  // looked up in the disc's data by themselves.
  SOUND_GROUP,      // a sound group of the sound settings record
  INTEREST_LIST,    // an interest list of the same person record
  INTEREST_TYPE,    // the type a point of interest's component gives
  BONE_TYPE,        // a bone type of the engine's fixed list
  CAPSULE_ZONE,     // a capsule zone of the engine's fixed list
  TRIGGER_GROUP,    // a trigger type of the engine's fixed list
  PALETTE_SECTION,  // a section of the "defaultpalettesection" palette record
  RAIL,             // a placed object of the city holding a rail camera zone
  CAMERA_TRACK,     // a camera track of the city's level data set
  SCRIPT_GLOBAL,    // a global a script of the load set sets
  MOVE,             // a move of the animation tables' fixed list
  SKEL_MARKER,      // a marker type of the engine's skeleton markers
  AI_PRIORITY,      // a spawner's priority level of the engine's fixed list
  VISION_MODE,      // an AI's vision mode of the engine's fixed list
  RELATION,         // a relation of the AI's factions (friend, enemy, neutral, any)
  WEAPON_PLACE,     // a place a person holds a weapon at, of the engine's fixed list
  PATH_KIND,        // a path's kind of those the engine's probes look for
  // The engine's fixed words natives and the overlay's records take.
  TEXT_ALIGN,       // a text element's alignment (align_left, align_center_top, ...)
  LINE_ALIGN,       // a counter's or the subtitles' alignment (align_left, align_center, align_right)
  TEXT_SIZE,        // a text's size (small, normal, big)
  ANCHOR,           // an overlay element's anchor (none, top, stretch, ...)
  BAR_GROWTH,       // the way a bar grows (grow_up, grow_right, grow_down, grow_left)
  FADE_DIRECTION,   // a fade effect's direction (in, out)
  HAND,             // a person's hand (left, right)
  ABILITY,          // a player's ability
  ANIM_ORDER,       // the order a queue of animations plays in (sequential, random)
  CAMERA_MODE,      // a camera of the player manager (railcam, fixedcam, ballnchaincam, aim)
  SPEAKER_BLOCK,    // a data block of the remote's speaker (open, close, ...)
  TEXTURE_ALIGN,    // a text texture's alignment (align_left, ..., align_top, align_bottom)
  MESSAGE_SENT,     // a message a sender gives, matched against what its load set's listeners take
  MESSAGE_TAKEN,    // a message a listener takes, matched against what its load set's senders send
  VOICE_LINE,       // a line a speaker's voice look-up answers with a sound
  MATERIAL,         // a material a material table lists (a materialproperties row's first item)
  NOTE,             // a note name of the engine's fixed list (the flags an animation's notes set)
  // Labels matched between records, or against a record's own lists.
  SOUND_EVENT_GROUP,   // an event group a sound bank's "sfxeventgroups" record gives
  STRUGGLE_ANIMATION,  // a struggle animation component of the struggle's tree
  ANIMATOR,            // an animator component of the object's own archetype
  AI_PORTAL,           // a keyed portal of the city's AI map
  STATISTIC,           // a statistic a script's statmgr:addgroup defines
  MESH_GROUP,          // a rendering group of a person's mesh: its materials' texture
  PERSON_TYPE,         // a person type the scripts give (person:settype)
  // The engine's fixed word lists of records' fields and archetypes' settings.
  ATTACK_TYPE,      // an attack type of the engine's fixed list
  ATTACK_ATTRIBUTE, // an attack attribute the engine acts on
  COLLISION_LAYER,  // a collision layer of the engine's fixed list
  MOVEMENT_MODE,    // a person's movement mode (normal, spline)
  BONE_AXIS,        // a bone's axis (x, y, z)
  WEAPON_TYPE,      // "weapon_none", or a weapon kind a weapon's material properties give
  MOOD,             // a mood of the animation tables' fixed list
  RENDER_BIN,       // a mesh's render-bin keyword of the engine's fixed list
  BLEND,            // a particle emitter's blend keyword of the engine's fixed list
  CARRY_KIND,       // a carried item's kind the engine knows (slingshot)
  FLOCK_RULE,       // a flock's motion rule of the engine's fixed list
  INTERACT_MODE,    // an interact component's mode: the input the player gives
  REVERB_TYPE,      // a reverb zone's reverb of the engine's fixed list
  // Matched as the world plays.
  AGENT,            // a person by name: the player's word or an AI agent's name
  LAYER_OR_OBJECT,  // a collision layer of the engine's fixed list, or a placed object's name
  COUNT
};

// Where the name comes from.
enum class NameRefFrom : u8 { FIELD, NATIVE, ITEM, ENGINE, SETTING };

struct NameRef {
  NameRefFrom from;
  NameKind kind;
  // FIELD: the desc type's tag; NATIVE: the script class ("" for a global
  // function); ITEM: the manifest step's kind; ENGINE: who looks it up, in
  // the game's words; SETTING: the component type an archetype's
  // component row gives.
  const char* owner;
  // FIELD: the field's attribute, or "row.attribute" where the type's
  // sub-rows give one attribute name several meanings; NATIVE: the
  // native's script name; ITEM: the item's kind; SETTING: the setting's
  // name in the archetype file, or "0x" and its hash ("SETTING.KEY": a
  // table's value by its row's key);
  // ENGINE: the name as the disc's sources write it; null when the
  // sources know it by its hash alone.
  const char* name;
  // NATIVE: the argument's place, from 1; ITEM: the word's, from 1 after
  // the item's kind.
  u8 arg;
  // NATIVE: the field of a table given at arg, or null for the argument
  // itself; ITEM: an option of the item ("mesh" of "mesh=M"), which the
  // step checks itself.
  const char* tableField;
  // DESC (any source): the type's tag the engine looks the name up with;
  // null for any.
  const char* descType;
  // ENGINE: the hash looked up (the alias table's for names the engine
  // knows only by hash); 0 for Keystone::Crc32 of name.
  u32 hash;
  // ENGINE: false when the engine uses it only if the disc has it.
  bool needed;
  // ENGINE: the disc file the game finds it in (the disc builder checks it
  // on a disc that has that file); null for a string (every language file).
  const char* home;
  // What the engine appends to the name before it looks it up (".wii" for
  // a stream file); null for nothing. One ending in 'N' stands for a level
  // of detail: "_lodN" is "_lod0", and up to levels - 1 when the record
  // says uselod.
  const char* suffix = nullptr;
  // FIELD: a place that the sets using its record fill (a static record's
  // name that each mission using the record loads itself): resolved in
  // each set that names the record, or whose scripts call usedBy (the
  // native that shows a record the engine finds by its type), not in every
  // set holding it.
  bool byUser = false;
  const char* usedBy = nullptr;
  // FIELD with a suffix "_lodN": the levels of detail the engine draws.
  u8 levels = 0;
  // LIMBS: the attribute of the same record that names the skeleton under
  // whose name (with the same level suffix) the limbs record is kept; the
  // engine matches the name only where that skeleton has a limbs record.
  const char* skeleton = nullptr;
  // NATIVE: the engine's own words the place takes in place of a name
  // (blank-separated; a mission's finish's "gameover"): linked as they
  // are, nothing is looked up by them.
  const char* words = nullptr;
  // MESH: looked up in the data sets alone (DB_GetMesh3d); a mesh its city
  // only streams is not found there.
  bool resident = false;
};

// A place that could carry a name but hands the engine none it looks up
// in the disc's data: a bone or note of the person's own skeleton, a word
// of a fixed list, an id the engine only keeps. from and owner/name as in
// NameRef (a FIELD's name always "row.attribute"; a SETTING's as the
// archetype files write it, or "0x" and its hash, several of one reason
// separated by blanks; a NATIVE's its script name).
struct NameRefNone {
  NameRefFrom from;
  const char* owner;
  const char* name;
  const char* why;
  // NATIVE: the argument it is (from 1, as a Native row counts); 0: every
  // argument of the native.
  u8 arg = 0;
};

// Whether the engine sends or listens for the message hash itself (a
// person's "start" and "stop" to its effects, a weapon's arming, ...).
bool NameRef_EngineMessage(u32 hash);
// The kind's name as messages give it ("string", "texture", ...).
const char* NameKind_Name(NameKind kind);
// A label's list as messages give it ("the groups of the sound settings
// record", ...); null for a kind that is a name.
const char* NameKind_List(NameKind kind);
// Entry i; null past the end.
const NameRef* NameRef_At(u32 i);
u32 NameRef_Count();
// The FIELD entry of descType's attribute attr on sub-row row (tags
// ignoring case); null when it names nothing the engine looks up.
const NameRef* NameRef_FindField(const char* descType, const char* row, const char* attr);
// The SETTING entry of a component type's setting (names ignoring case);
// null when it names nothing the engine looks up.
const NameRef* NameRef_FindSetting(const char* componentType, const char* setting);
// The hash an ENGINE entry looks up.
u32 NameRef_Hash(const NameRef& r);
// Why a place takes no name (null when it is not listed as such): a FIELD
// by its type's tag and "row.attribute", a SETTING by one name of its
// group, ignoring case; a NATIVE listed whole (not by one argument).
const char* NameRef_NoName(NameRefFrom from, const char* owner, const char* name);
// Entry i of the places listed as taking no name; null past the end.
const NameRefNone* NameRef_NoneAt(u32 i);
// The attributes a descriptor type's own parser reads (its top row's
// attributes, its sub-rows' as "row.attribute"), for a type registered
// without a field table; null for another type.
const char* const* NameRef_ParserFields(const char* descType);
