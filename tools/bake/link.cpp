// The disc linked as the game holds it (see bake.h, LinkDisc). Each load
// set (the boot files; the static group with them; each mission's files
// with both) is loaded into one descriptor manager made with the game's
// heap and entry pool, and each language file into a string manager of the
// game's capacity. The sources are read once: the descriptor records (each
// top-level row of a registered type, its sub-rows' attributes with it, read
// with the game's attribute reader), the archetypes, the scripts' functions
// and the literal arguments of their calls, and the manifests' items
// (textures, meshes, skeletons, limbs, animations, markers, files, cities,
// sound projects) with the data set, stream or city each is in. Every name given
// at a place the engine's table lists (components/namerefs.h) is then
// resolved in every set that holds it, against what that set loads: its
// records, functions and archetypes; the data sets and streams it loads, the
// texture streams and its city (a world's or a mission's record: the city it
// names; a mesh the game looks up in the data sets alone is not its city's
// streamed one); a character's limbs, the selection sets of the limbs record those
// data sets keep under its skeleton's name (where they keep none, the game
// looks nothing up); a miss is refused with its file and line. A placed
// object a script names is resolved only in a script one mission's set
// alone loads, against that mission's city: a script several sets load
// plays in whichever of their cities the game is in. The boot files' and the
// static group's records are linked in each mission's set; the title's and
// the credits' worlds, with the records they name, in the static group,
// which they play with alone; a place its record's users fill (namerefs.h,
// byUser) only in the sets that use the record. A city's items (a placed
// object's archetype, name and overrides) are linked in every set playing
// the city. Sounds stay disc-wide: the sound banks bring them in as the game
// moves. A script's calls are read from the game's own syntax tree, each
// linked to the native it reaches as the compiler resolves its callee; a
// data set a script loads itself (mission:loaddata) counts in its load's
// callback, which the game calls once it is in.

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <strings.h>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

#include "ai/aiworlddb.h"
#include "character/attackattributes.h"
#include "character/attackdefinitiondesc.h"
#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "character/personsimmgr.h"
#include "components/archetypes.h"
#include "components/componentsettings.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "components/meshcomponent.h"
#include "components/paramparticlescomponent.h"
#include "components/namerefs.h"
#include "components/triggermgr.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/dynarray.h"
#include "core/hostfields.h"
#include "core/stringmgr.h"
#include "core/xmlparse.h"
#include "game/loadsets.h"
#include "game/mission.h"
#include "game/rozida.h"
#include "game/savegame_wii.h"
#include "gameplay/carryobjectcomponent.h"
#include "gameplay/flockcomponent.h"
#include "gameplay/interactcomponent.h"
#include "gameplay/zoneproperties.h"
#include "gameplay/pathisectinterface.h"
#include "player/cutsceneactorcomponent.h"
#include "player/player.h"
#include "gfx/notetrack.h"
#include "gfx/animtable.h"
#include "gfx/characterdesc.h"
#include "gfx/cs_skelbone.h"
#include "gfx/cs_skelmarker.h"
#include "script/flexlexer.h"
#include "script/parse.h"
#include "script/syntaxtree.h"
#include "sound/soundbank.h"
#include "sound/soundmgr.h"
#include "tools/bake/bake.h"
#include "tools/bake/gltfread.h"
#include "tools/bake/manifest.h"
#include "tools/bake/rows.h"
#include "tools/bakelib/desctypes.h"
#include "ui/elementeffect.h"
#include "ui/scrollcredits.h"
#include "ui/textelement.h"

namespace disc {

// Its own namespace: the baker is built as one unit with the other bakers.
namespace linking {

std::string Lower(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

std::string Stem(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string JoinRel(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// Why a name the game queues as done says is refused: past the bytes the
// file layer holds a queued name in.
std::string QueuedTooLong(const std::string& name, const char* done) {
  const u32 length = DB_HostQueuedLength(name.c_str());
  return std::string(done) + " as '" + name + (length > name.size() ? ".wii" : "") + "', " + std::to_string(length) +
         " bytes, past the " + std::to_string(DB_NAME_SIZE - 1) + " its file layer holds a queued name in";
}

// The engine's table indexed for the link's look-ups, each list in the
// table's order: a scan of the whole table for every attribute, setting and
// literal made the link's time the product of the two.
class RefIndex {
 public:
  explicit RefIndex(const Aliases& aliases) : mAliases(aliases) {
    for (u32 i = 0; const NameRef* r = NameRef_At(i); i++) {
      if (r->from == NameRefFrom::FIELD) mFields[Lower(r->owner)].push_back(r);
      if (r->from == NameRefFrom::NATIVE) mNatives[r->name].push_back(r);
      if (r->from != NameRefFrom::SETTING) continue;
      mSettings.insert({{Hash(r->owner), Hash(r->name)}, r});
      if (const char* dot = strchr(r->name, '.'))
        mTables.insert({{Hash(r->owner), Hash(std::string(r->name, dot)), Hash(dot + 1)}, r});
    }
  }

  // The setting row of a component type's setting as an archetype file
  // writes them, matched by hash: a setting the table knows by its hash
  // alone ("0x...") is found by the alias that names it.
  const NameRef* Setting(const std::string& component, const std::string& setting) const {
    auto at = mSettings.find({mAliases.Hash(component), mAliases.Hash(setting)});
    return at == mSettings.end() ? nullptr : at->second;
  }
  // The row of a table setting's value by its key ("SETTING.KEY": a
  // material table's value by its property), matched by hash as Setting.
  const NameRef* Table(const std::string& component, const std::string& setting, const std::string& key) const {
    auto at = mTables.find({Hash(component), Hash(setting), Hash(key)});
    return at == mTables.end() ? nullptr : at->second;
  }
  // Every FIELD row of a descriptor type's attribute on a sub-row (a name
  // may name two things: a bank's project and its event groups).
  std::vector<const NameRef*> Fields(const std::string& type, const std::string& row, const std::string& attr) const {
    std::vector<const NameRef*> refs;
    auto of = mFields.find(Lower(type));
    if (of == mFields.end()) return refs;
    for (const NameRef* r : of->second)
      if (strcasecmp(r->name, attr.c_str()) == 0 ||
          (strncasecmp(r->name, row.c_str(), row.size()) == 0 && r->name[row.size()] == '.' &&
           strcasecmp(r->name + row.size() + 1, attr.c_str()) == 0))
        refs.push_back(r);
    return refs;
  }
  // The NATIVE rows of a script name.
  const std::vector<const NameRef*>& Natives(const std::string& name) const {
    static const std::vector<const NameRef*> kNone;
    auto at = mNatives.find(name);
    return at == mNatives.end() ? kNone : at->second;
  }

 private:
  u32 Hash(const std::string& name) const {
    return name.compare(0, 2, "0x") == 0 ? (u32)strtoul(name.c_str(), nullptr, 16) : mAliases.Hash(name);
  }

  const Aliases& mAliases;
  std::map<std::string, std::vector<const NameRef*>> mFields;   // by the type's tag, lower-cased
  std::map<std::string, std::vector<const NameRef*>> mNatives;  // by the script name
  std::map<std::pair<u32, u32>, const NameRef*> mSettings;      // the first of a component and setting
  std::map<std::array<u32, 3>, const NameRef*> mTables;         // the first of a component, setting and key
};

// A place in the sources.
struct Src {
  std::string file;  // relative to the source folder
  int line = 0;
};

using Attr = TextAttr;

// Whether text is a number as strtol reads it (decimal, or hex after "0x").
bool IsNumber(const std::string& text) {
  char* end = nullptr;
  strtol(text.c_str(), &end, 0);
  return !text.empty() && end && *end == 0;
}

// The material and property of a weapon's kind in an archetype's material
// properties (as the player's attack choice reads them).
constexpr u32 kMaterialWeapon = 0x6933A7E6;  // "weapon"
constexpr u32 kWeaponKind = 0x34C1BFD6;      // "weapon_kind"

// A descriptor record of the sources.
struct Record {
  std::string type;  // the registered tag, lower-cased
  std::string name;
  u32 hash = 0;
  Src at;
  std::vector<Attr> attrs;  // of its own row and its sub-rows
  struct SubRow {
    std::string tag;  // lower-cased
    int line;
    std::vector<Attr> attrs;
  };
  std::vector<SubRow> rows;  // its sub-rows, in order
};

// A literal argument of a script call, with its callee as the compiler
// resolves it: a field of an object (a class's method), or a global (the
// set's script function of that name when one defines it, else a global
// native). A call through a local, an index or a call's result reaches
// nothing known at bake time and gives none.
struct Literal {
  std::string call;        // the called name (a method's own name), lower-cased
  int arg;                 // from 1, after the object
  std::string tableField;  // the field of a table given there, or empty
  std::string text;
  int line;
  // In double quotes: a text (a string object), which a place taking a text
  // or a string id shows as written; a name is in single quotes (its hash).
  bool quoted = false;
  bool method = false;   // a field of an object: a class's native
  std::string function;  // the script function it is in, lower-cased
  std::string object;    // a method's object when a global, lower-cased
};

// A data set a script loads itself (mission:loaddata or mission:loadanim
// with a literal name), and the script function the game calls once it is
// in.
struct DataLoad {
  std::string name;      // as the script gives it
  std::string callback;  // lower-cased; empty when not a global the script names
  int line;
  std::string function;  // the script function that loads it, lower-cased
};

// A load whose name is no text the baker can read (mission:loaddata or
// mission:loadanim given a name in single quotes, or no literal at all).
struct UnreadLoad {
  std::string call;    // "loaddata" or "loadanim"
  std::string quoted;  // the text in single quotes; empty: no literal
  int line;
  std::string function;  // the script function that loads it, lower-cased
};

struct SourceFile {
  std::vector<Record> records;                  // .ddf
  struct Defined {
    u32 hash;
    std::string name;
    Src at;
  };
  std::vector<Defined> archetypes;  // .at, in file order
  std::vector<Defined> functions;   // .ds, in file order
  std::vector<u32> renames;         // .at: the aliases' names
  std::set<std::string> calls;      // .ds: the methods it calls, lower-cased
  std::set<std::string> globalCalls;  // .ds: the globals it calls, lower-cased
  std::vector<DataLoad> dataLoads;    // .ds
  std::vector<UnreadLoad> unreadLoads;                   // .ds
  std::map<std::string, std::set<std::string>> callees;  // .ds: a function's global calls, lower-cased
  std::set<std::string> tables;  // .ds: globals given a table of the script's own, lower-cased
  // .ds: each function's names its voice look-up answers, lower-cased
  // (VoiceAnswers); none: it may answer any line.
  std::map<std::string, std::optional<std::set<std::string>>> voiceAnswers;
  std::set<std::string> voiceLookups;  // .ds: globals handed as a speaker's voice look-up, lower-cased
  int voiceLookupUnread = 0;           // .ds: the line of a look-up handed as no global's name (0: none)
  std::set<std::string> unreadArgs;  // .ds: "method#arg" of a method call given no literal there, lower-cased
  struct Setting {
    const NameRef* ref;
    std::string archetype, component, value;
    int line;
    u32 full, own;  // the archetype's name hashes: with its parent's ("parent|name"), and alone
  };
  std::map<u32, u32> parents;  // .at: an archetype's own name hash -> its parent's
  std::vector<Setting> settings;  // .at: the component settings that hand the engine a name
  // .at: a list's items that give no name (value empty or left out), in a
  // list whose items are names.
  struct EmptyItem {
    const NameRef* ref;
    std::string archetype, list;
    int line;
  };
  std::vector<EmptyItem> emptyItems;
  std::vector<Literal> literals;                // .ds
  // .at: an archetype's own name hash -> its components' types,
  // lower-cased; the types its points of interest give.
  std::map<u32, std::set<std::string>> components;
  // .at: an archetype's own name hash -> its components' names, lower-cased,
  // with their types, lower-cased.
  std::map<u32, std::map<std::string, std::string>> componentNames;
  std::set<std::string> interestTypes;
  std::set<std::string> materials;  // .at: the materials its material tables' rows list, lower-cased
  std::set<u32> weaponKinds;  // .at: the weapon kinds its material properties give
  std::set<std::string> globals;  // .ds: the names it assigns outside a table or a local, lower-cased
  // .ds: each literal word (quoted either way), lower-cased, and how often
  // it is written: an event script's compare or a table a sender reads.
  std::map<std::string, int> words;
};

// A load set: the files (as on the disc) in load order, with their groups.
struct LoadSet {
  std::string name;  // for messages
  std::vector<std::pair<std::string, int>> files;
  u32 missionHash = 0;  // a mission's set: its mission's name hash
  // What its files define: records' name hashes with their types,
  // archetypes' and script functions' name hashes.
  std::multimap<u32, std::string> records;
  std::set<u32> archetypes, functions;
  std::set<std::string> tables;  // globals its scripts give a table of their own, lower-cased
  // The data sets and streams it loads (outputs, lower-cased), and the
  // level data set of its city ("" for none).
  std::set<std::string> holds;
  std::string city;
};

// The text field (code 11) attr of type's sub-row row, or null.
const DescriptorEntry* TextField(const std::string& type, const std::string& row, const std::string& attr) {
  const DescMgr::DescType* t = DescMgr::FindType(Keystone::Crc32(type.c_str()).Value());
  if (!t || !t->fields) return nullptr;
  const char* group = "";
  for (int f = 0; f < t->fieldCount; f++) {
    const DescriptorEntry& e = t->fields[f];
    if (e.type == DESC_GROUP) group = e.tag.get();
    if (e.type == DESC_TEXT && strcasecmp(group, row.c_str()) == 0 && strcasecmp(e.tag.get(), attr.c_str()) == 0)
      return &e;
  }
  return nullptr;
}

// The field of a fixed list that a FIELD label row names ("row.attribute"),
// or null.
const DescriptorEntry* ListField(const NameRef& ref) {
  const DescMgr::DescType* t = DescMgr::FindType(Keystone::Crc32(Lower(ref.owner).c_str()).Value());
  const char* dot = strchr(ref.name, '.');
  if (!t || !t->fields || !dot) return nullptr;
  const std::string row(ref.name, (size_t)(dot - ref.name));
  const char* group = "";
  for (int f = 0; f < t->fieldCount; f++) {
    const DescriptorEntry& e = t->fields[f];
    if (e.type == DESC_GROUP) group = e.tag.get() ? e.tag.get() : "";
    if (e.type != DESC_GROUP && strcasecmp(group, row.c_str()) == 0 && strcasecmp(e.tag.get(), dot + 1) == 0)
      return &e;
  }
  return nullptr;
}

// The registered types' tags, lower-cased.
std::set<std::string> TypeTags() {
  std::set<std::string> tags;
  for (u32 i = 0; const DescMgr::DescType* t = DescMgr::FindTypeAt(i); i++) tags.insert(Lower(t->tag));
  return tags;
}

// The words of a fixed list the engine's code compares by their hashes
// (those it knows only by hash are InFixedList's own).
std::vector<const char*> FixedWords(NameKind kind) {
  switch (kind) {
    case NameKind::LINE_ALIGN: return {"align_left", "align_center", "align_right"};
    case NameKind::TEXT_SIZE: return {"small", "normal", "big"};
    case NameKind::ANCHOR: return {"none", "top", "bottom", "left", "right", "keep_aspect", "stretch"};
    case NameKind::BAR_GROWTH: return {"grow_up", "grow_right", "grow_down", "grow_left"};
    case NameKind::HAND: return {"left", "right"};
    case NameKind::ANIM_ORDER: return {"sequential", "random"};
    case NameKind::CAMERA_MODE: return {"railcam", "fixedcam", "ballnchaincam", "aim"};
    case NameKind::SPEAKER_BLOCK: return {"open", "close"};
    case NameKind::TEXTURE_ALIGN: return {"align_left", "align_center", "align_right", "align_top", "align_bottom"};
    default: return {};
  }
}

// Whether a label of one of the engine's fixed lists (its kind's) is one of
// them, as the game matches it: a move by its name, a bone type by its name
// (as written or as the text reader lower-cases it), a skeleton marker, a
// trigger type, a spawner's priority or vision mode, a sound group slot by
// its name hash. Null when the kind is no such list.
std::optional<bool> InFixedList(NameKind kind, const std::string& name, u32 hash) {
  switch (kind) {
    case NameKind::MOVE:
      for (const char* move : AnimTable::mazMoves)
        if (strcasecmp(move, name.c_str()) == 0) return true;
      return false;
    case NameKind::BONE_TYPE: return SkelBone_StringToType(name.c_str()) >= 0 || SkelBone_StringToType(Lower(name).c_str()) >= 0;
    case NameKind::SKEL_MARKER: return hash == (u32)PERSON_MARKER_SELF || SkelMarker_GetSkelMarker((int)hash) != 0;
    case NameKind::TRIGGER_GROUP: {
      const int h = (int)hash;
      return TriggerMgr::ParseCollisionFilterCrc32(&h, 1) != 0;
    }
    case NameKind::AI_PRIORITY:
      for (const char* level : {"low", "normal", "critical", "manual"})
        if (Keystone::Crc32(level).Value() == hash) return true;
      return false;
    case NameKind::VISION_MODE:
      return hash == (u32)AiWorldDb::VISION_NORMAL || hash == (u32)AiWorldDb::VISION_SIMPLE ||
             hash == (u32)AiWorldDb::VISION_SPHERE;
    case NameKind::SOUND_GROUP:
      return hash == Keystone::Sound::SoundMgr::GROUP_MUSIC || hash == Keystone::Sound::SoundMgr::GROUP_SFX ||
             hash == Keystone::Sound::SoundMgr::GROUP_SFX_NOPAUSE || hash == Keystone::Sound::SoundMgr::GROUP_DIALOG;
    case NameKind::RELATION:
      return name == "friend" || name == "enemy" || name == "neutral" || name == "any";  // as written
    case NameKind::WEAPON_PLACE:
      for (const char* place : {"left_hand", "right_hand", "left_foot", "right_foot", "head"})
        if (Keystone::Crc32(place).Value() == hash) return true;
      return false;
    case NameKind::PATH_KIND: return hash == PATH_KIND_LEDGE || hash == PATH_KIND_LADDER || hash == PATH_KIND_OTHER;
    case NameKind::TEXT_ALIGN: return TextElement::AlignmentFlags(hash) != 0;
    case NameKind::ABILITY: return Player::GetAbilityFlagFromCrc32((int)hash) != 0;
    case NameKind::FADE_DIRECTION: return hash == FadeEffect::DIR_IN || hash == FadeEffect::DIR_OUT;
    case NameKind::ANCHOR:
      if (hash == 0x333185DE || hash == 0x5ECD97DF) return true;  // known by their hashes alone
      [[fallthrough]];
    case NameKind::LINE_ALIGN:
    case NameKind::TEXT_SIZE:
    case NameKind::BAR_GROWTH:
    case NameKind::HAND:
    case NameKind::ANIM_ORDER:
    case NameKind::CAMERA_MODE:
    case NameKind::SPEAKER_BLOCK:
    case NameKind::TEXTURE_ALIGN:
      if (kind == NameKind::SPEAKER_BLOCK && hash == 0x323895DD) return true;  // known by its hash alone
      for (const char* word : FixedWords(kind))
        if (word && Keystone::Crc32(word).Value() == hash) return true;
      return false;
    case NameKind::NOTE: return Notetrack_GetNoteFlag((int)hash) != 0;
    case NameKind::ATTACK_TYPE: return AttackType_IsKnownOrNone(hash);
    case NameKind::ATTACK_ATTRIBUTE: return AttackAttribute_IsKnown(hash);
    case NameKind::COLLISION_LAYER: return HavokPhysics::HostIsCollisionLayer(hash);
    case NameKind::MOVEMENT_MODE: return PersonSimDesc_IsMovementMode(hash);
    case NameKind::BONE_AXIS: return PersonSimDesc_IsAxis(hash);
    case NameKind::MOOD:  // as written
      for (const char* mood : AnimTable::mazMoods)
        if (name == mood) return true;
      return false;
    case NameKind::RENDER_BIN: return MeshComponent::IsRenderBinKeyword(hash);
    case NameKind::BLEND: return ParamParticlesComponent::IsBlendKeyword(hash);
    case NameKind::CARRY_KIND: return hash == CarryObjectComponent::KIND_SLINGSHOT;
    case NameKind::FLOCK_RULE: return FlockComponent::IsRule(hash);
    case NameKind::INTERACT_MODE: return InteractComponent::IsKnownMode(hash);
    case NameKind::REVERB_TYPE:
      return hash == ReverbZoneComponent::REVERB_ROOM || hash == ReverbZoneComponent::REVERB_NONE;
    default: return std::nullopt;
  }
}

struct Linker {
  std::string src, out;
  const Aliases& aliases;
  std::string* err;

  // The disc's items across every manifest.
  std::map<u32, Src> textures, meshes, animations, markers, sounds, skeletons;
  // The data set, stream or city (its level data set) each item is in.
  std::multimap<u32, std::string> texturesIn, meshesIn, animationsIn, markersIn, skeletonsIn;
  // A city's streamed meshes (its "mesh" items), by its level data set:
  // no data set holds them, so a look-up of the data sets alone misses them.
  std::multimap<u32, std::string> streamedMeshesIn;
  // The objects and lights each city places, by name: the city's level
  // data set.
  std::multimap<u32, std::string> objectsIn;
  // The collision shapes each city holds (streamed or resident), by name:
  // the city's level data set.
  std::multimap<u32, std::string> shapesIn;
  // The limbs records, by the skeleton name a data set keeps each under:
  // the data set and the record's selection sets' names.
  struct LimbsItem {
    std::string in;
    std::vector<std::string> sets;
  };
  std::multimap<u32, LimbsItem> limbsIn;
  // The archetype each city's placed object is made from, by the object's
  // name: the city's level data set and the archetype's name hash.
  std::multimap<u32, std::pair<std::string, u32>> objectArchetypes;
  std::set<std::string> soundGroups;  // the sound settings records' groups, lower-cased
  // The keyed portals of each city's AI map (its "mapdoor" items), by key:
  // the city's level data set.
  std::multimap<u32, std::string> portalsIn;
  // The archetype setting whose places are checked (its own components).
  const SourceFile::Setting* setting = nullptr;
  // Whether a placed object's override opens a component of that name and
  // type (comp=NAME:TYPE), which the game adds to the object.
  bool OverrideAdds(const std::string& name, const std::string& type) const {
    for (const Override& o : overrides)
      if (o.key == "comp" && Lower(o.first) == Lower(name) && Lower(o.second) == type) return true;
    return false;
  }
  const Record* record = nullptr;     // the record whose places are checked (its own lists)
  std::set<std::string> everywhere;                  // streams every set holds (the texture streams)
  std::map<std::string, std::string> cityLevels;  // "folder/name" -> its level data set
  std::set<std::string> files;                  // outputs, lower-cased, relative
  std::set<std::string> cityFolders;            // folders holding a city step
  std::set<std::string> cities;                 // "folder/name" of each city step, lower-cased
  std::set<std::string> soundProjects;          // the sounds steps' project names, lower-cased
  std::map<std::string, Src> soundSteps;       // "folder/project" of each sounds step, lower-cased
  std::set<u32> palettised;                    // textures an item bakes C8, with their palettes
  // The baked outputs that are no data set (streams), with what they are.
  std::map<std::string, std::string> streamFiles;
  struct ProjectEvents {
    Src at;  // its sounds step
    std::vector<std::string> names;  // lower-cased; the event of id i + 1 at i
  };
  std::map<std::string, ProjectEvents> projectEvents;  // by project name, lower-cased
  // A sound record's sound: its event by id in its project.
  struct SoundRow {
    std::string name, id, project, group, output;
    Src at;
  };
  std::vector<SoundRow> soundRows;
  std::map<std::string, std::string> outToSrc;  // a shipped output's source
  std::map<std::string, SourceFile> sources;    // by output path
  struct ItemName {
    Src at;
    const NameRef* ref;
    std::string name;
    std::string what;    // the item, for messages
    std::string output;  // the step's (a city's level data set)
  };
  std::vector<ItemName> itemNames;     // names the manifests' items give
  // A placed object's override (comp=NAME:TYPE, word=, float=, list=), in
  // the item's order.
  struct Override {
    Src at;
    std::string object, archetype;  // the object's name; its archetype's, lower-cased
    std::string key, first, second;  // KEY=FIRST:SECOND
    std::string level, output;       // its city's level data set (lower-cased) and output
  };
  std::vector<Override> overrides;
  bool CheckOverrides();
  // Whether a placed object of the city of that level data set (any city's
  // when empty) gives word to setting of a component of type by an override.
  bool OverrideGives(const std::string& type, const std::string& setting, const std::string& word,
                     const std::string& level) const;
  // The lines the disc's voice look-ups answer (every function handed to a
  // speaker, wherever: a speaker keeps its look-up across sets), by name
  // hash; open when a look-up is handed that the link cannot read, and
  // then no line is refused.
  struct VoiceLines {
    bool open = false;
    std::string why;  // what leaves it open, or the look-ups read
    std::set<u32> lines;
    bool read = false;
  };
  VoiceLines voiceLines;
  const VoiceLines& VoiceLineList();
  std::vector<std::string> languages;  // language files on the disc
  const std::set<std::string> typeTags = TypeTags();
  const RefIndex index{aliases};
  std::map<std::string, std::vector<std::string>> sceneFiles;  // a glTF scene's buffers and images, by its path
  std::vector<StringMgr*> strings;  // one a language, same order

  Linker(const std::string& s, const std::string& o, const Aliases& a, std::string* e)
      : src(s), out(o), aliases(a), err(e) {}
  ~Linker() {
    EngineHeapScope engine;
    for (StringMgr* m : strings) delete m;
  }

  bool Fail(const std::string& referrer, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  bool ReadManifests(const std::string& rel);
  // A glTF scene's buffers and images (GltfSources), read once a link.
  const std::vector<std::string>& SceneFiles(const std::string& path) {
    auto [at, fresh] = sceneFiles.insert({path, {}});
    if (fresh) at->second = GltfSources(path, true);
    return at->second;
  }
  void ReadItem(const std::string& rel, const std::string& manifest, const Step& step, const ManifestLine& item);
  bool ReadSource(const std::string& outRel);
  bool LoadLanguages();
  bool CheckSet(const LoadSet& set, std::map<std::string, std::vector<std::string>>* misses,
                std::map<std::string, int>* causes);
  // The records the engine takes by type: each in a file of the set the
  // engine takes it from, and no more of a type than it lists.
  bool CheckListedTypes();
  // Every count and length a reader of the sets' records holds: a list's
  // rows, a text field's bytes, the sound projects and their joined paths,
  // the data sets a mission loads at once.
  bool CheckLimits();
  bool CheckSetLimits(const LoadSet& set);
  // A palette blend a script asks for that can copy nothing.
  bool CheckBlends();
  // The messages of set: each sender's
  // word against what the set's listeners take, each listener's against
  // what its senders send. A place is refused (CheckMessages) when no set
  // holding it matches it.
  struct MessagePlace {
    std::string said;  // the refusal, as the first set holding it says it
    std::string output;
    bool matched = false;
  };
  std::map<std::string, MessagePlace> messagePlaces;  // by place and word
  void GatherMessages(const LoadSet& set);
  bool CheckMessages();
  // Whether name, given at ref, names something in set; else *why says
  // what lacks it. hash: the name's hash when the engine fixes it (0: the
  // alias table's or Keystone::Crc32 of the text).
  // within: what holds the name: a CITY's folder, when its record gives
  // one; the skeleton of a LIMBS name (its level's name).
  // city: the level data set of the city whose items count (the set's
  // own when empty).
  // loaded: data sets that count with the set's own here.
  bool Resolve(const LoadSet& set, const NameRef& ref, const std::string& name, std::string* why, u32 hash = 0,
               const std::string& within = "", const std::string& city = "",
               const std::set<std::string>* loaded = nullptr);
  // Whether literal l's call, as the compiler resolves it, reaches ref's
  // native in set.
  bool Reaches(const LoadSet& set, const Literal& l, const NameRef& ref) const;
  // Reads the manifests, the sources and the language files, and makes
  // the load sets; false with *err set.
  bool Read();
  bool MakeSets();
  bool Run();
  // Whether every language file holds the string hash; else *why names
  // each one that lacks it.
  bool HasString(u32 hash, std::string* why) const;
  // A list item that names nothing where the list's items are names: refused.
  bool CheckEmptyItems();
  // A load whose name is in single quotes, in a script of a set: refused.
  bool CheckUnreadLoads();
  // Why a name of l that a data set might hold may be missed: a load of
  // set's scripts, outside l's function, whose name the baker cannot read
  // (empty when there is none, or ref names nothing a data set holds).
  std::string UnreadLoadNote(const LoadSet& set, const Literal& l, const NameRef& ref);

  std::vector<LoadSet> sets;  // the boot files, the static group, each mission
  // The scripts only one mission's set loads (not the static group): they
  // play in that mission's city alone.
  std::set<std::string> oneCityScripts;
  std::map<u32, std::string> missionCities;  // a mission's name hash -> its city's level data set
  std::string creditsCity;  // the credits' world's level data set, played with the static group
  std::set<std::string> titleMisses;  // places missed so far only with the static group (CheckSet)

  // The level data set of the city a record of a world or a mission names
  // ("" for another record, or a city the disc lacks).
  std::string CityOf(const Record& r) const;
  // The name hash of a world record's mission when a mission record of the
  // disc has it, else 0.
  u32 WorldMission(const Record& r) const;
};

bool Linker::Fail(const std::string& referrer, const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  *err = text;
  // Its output goes, so that the next bake bakes and links it again.
  if (!referrer.empty()) remove((out + "/" + referrer).c_str());
  return false;
}

void Linker::ReadItem(const std::string& rel, const std::string& manifest, const Step& step, const ManifestLine& item) {
  const std::string& kind = step.kind;
  const std::vector<std::string>& w = item.words;
  if (w.size() < 2) return;
  Src at{manifest, item.number};
  u32 key = aliases.Hash(w[1]);
  const std::string& what = w[0];
  const std::string in = Lower(JoinRel(rel, kind == "city" ? CityOutputs(step.args[0])[0] : step.args[0]));
  auto add = [&](std::map<u32, Src>& first, std::multimap<u32, std::string>& within, u32 hash) {
    first.insert({hash, at});
    within.insert({hash, in});
  };
  if (what == "texture") add(textures, texturesIn, key);
  if (what == "texture" && w.size() >= 3 &&
      PngBakesPalettised(src + "/" + JoinRel(rel, w[2]), w.size() >= 4 && w[3].compare(0, 5, "wrap=") ? w[3] : ""))
    palettised.insert(aliases.Hash(Lower(w[1])));
  if (what == "mesh" || what == "skin") {
    add(meshes, what == "mesh" && kind == "city" ? streamedMeshesIn : meshesIn, key);
    // Its textures, keyed by their images' stems.
    if (w.size() >= 3)
      for (const std::string& image : SceneFiles(src + "/" + JoinRel(rel, w[2])))
        if (image.size() > 4 && Lower(image.substr(image.size() - 4)) == ".png")
        {
          add(textures, texturesIn, aliases.Hash(Lower(Stem(image))));
          const std::string folder = w[2].rfind('/') == std::string::npos ? "" : w[2].substr(0, w[2].rfind('/'));
          if (PngBakesPalettised(src + "/" + JoinRel(JoinRel(rel, folder), image), ""))
            palettised.insert(aliases.Hash(Lower(Stem(image))));
        }
  }
  if (what == "animation") add(animations, animationsIn, key);
  if (what == "skeleton") add(skeletons, skeletonsIn, key);
  if (what == "marker" || (what == "object" && kind == "city")) add(markers, markersIn, key);
  if ((what == "object" || what == "light") && kind == "city") objectsIn.insert({key, in});
  if ((what == "shape" || what == "levelshape") && kind == "city") shapesIn.insert({key, in});
  if (what == "object" && kind == "city" && w.size() >= 3)
    objectArchetypes.insert({key, {in, aliases.Hash(Lower(w[2]))}});
  if (what == "mapdoor" && kind == "city") portalsIn.insert({key, in});
  if (what == "limbs" && w.size() >= 3) limbsIn.insert({key, {in, std::vector<std::string>(w.begin() + 3, w.end())}});
  // The names the item hands the engine.
  for (u32 i = 0; const NameRef* ref = NameRef_At(i); i++)
    if (ref->from == NameRefFrom::ITEM && !ref->tableField && kind == ref->owner && what == ref->name &&
        ref->arg < w.size())
      itemNames.push_back({at, ref, w[ref->arg], kind + " " + what + " '" + w[1] + "'",
                           JoinRel(rel, kind == "city" ? CityOutputs(step.args[0])[0] : step.args[0])});
  // A placed object's overrides of its archetype's settings: comp=NAME:TYPE
  // opens a component, then word=SETTING:VALUE and list=SETTING:A|B give
  // its settings, each name linked as its setting's row says.
  if (kind != "city" || (what != "object" && what != "light")) return;
  std::string type;
  for (size_t k = 3; k < w.size(); k++) {
    const size_t eq = w[k].find('='), colon = eq == std::string::npos ? eq : w[k].find(':', eq);
    if (colon == std::string::npos) continue;
    const std::string key = w[k].substr(0, eq), setting = w[k].substr(eq + 1, colon - eq - 1);
    const std::string value = w[k].substr(colon + 1);
    if (key == "comp") type = Lower(value);
    overrides.push_back({at, w[1], w.size() >= 3 ? Lower(w[2]) : "", key, setting, value,
                         Lower(JoinRel(rel, CityOutputs(step.args[0])[0])), JoinRel(rel, CityOutputs(step.args[0])[0])});
    const NameRef* ref = type.empty() || (key != "word" && key != "list") ? nullptr : index.Setting(type, setting);
    for (size_t from = 0; ref && from <= value.size();) {
      const size_t to = key == "list" ? std::min(value.find('|', from), value.size()) : value.size();
      const std::string name = value.substr(from, to - from);
      char* end = nullptr;
      strtoul(name.c_str(), &end, 0);
      if (!name.empty() && *end != 0)
        itemNames.push_back({at, ref, name, kind + " " + what + " '" + w[1] + "' (" + type + " " + setting + ")",
                             JoinRel(rel, CityOutputs(step.args[0])[0])});
      from = to + 1;
    }
  }
}

bool Linker::ReadManifests(const std::string& rel) {
  std::string dir = rel.empty() ? src : src + "/" + rel;
  std::string manifest = JoinRel(rel, "manifest");
  bake::Bytes text;
  if (access((src + "/" + manifest).c_str(), F_OK) == 0) {
    if (!ReadFile(src + "/" + manifest, &text, err)) return false;
    std::vector<Step> steps;
    if (!ReadManifest(src + "/" + manifest, std::string(text.begin(), text.end()), &steps, err)) return false;
    for (const Step& s : steps) {
      std::vector<std::string> outs;
      if (s.kind == "ship" || s.kind == "strings") {
        for (const std::string& w : s.args) {
          if (IsGroupWord(w)) continue;
          outs.push_back(w);
          outToSrc[Lower(JoinRel(rel, w))] = JoinRel(rel, w);
        }
      } else if (s.kind == "sounds") {
        // The game keeps a project's name with ".fev" in a name of its own size.
        if (!Keystone::Sound::SoundBank::NamesFit(s.args[0].c_str(), "", 1))
          return Fail("", "%s/%s:%d: the sound project '%s' has %zu characters; the game keeps its name with "
                      "\".fev\" in %d bytes, so it takes at most %d characters and refuses the longer as too long",
                      src.c_str(), manifest.c_str(), s.line, s.args[0].c_str(), s.args[0].size(),
                      Keystone::Sound::SoundBank::FILE_SIZE, Keystone::Sound::SoundBank::FILE_SIZE - 5);
        outs = {s.args[0] + ".fev", s.args[0] + ".fsb"};
        soundProjects.insert(Lower(s.args[0]));
        soundSteps[Lower(JoinRel(rel, s.args[0]))] = {manifest, s.line};
        // Its events, numbered from 1 in the order given: EVENT[:FLAG...]=WAV.
        ProjectEvents& p = projectEvents[Lower(s.args[0])];
        p.at = {manifest, s.line};
        for (size_t i = 2; i < s.args.size(); i++)
          p.names.push_back(Lower(s.args[i].substr(0, std::min(s.args[i].find('='), s.args[i].find(':')))));
      } else if (s.kind == "city") {
        outs = CityOutputs(s.args[0]);
        cityFolders.insert(Lower(rel));
        cities.insert(Lower(JoinRel(rel, s.args[0])));
        cityLevels[Lower(JoinRel(rel, s.args[0]))] = Lower(JoinRel(rel, outs[0]));
        for (size_t o = 1; o < outs.size(); o++) streamFiles[Lower(JoinRel(rel, outs[o]))] = "a city's stream file";
      } else if (!s.args.empty()) {
        outs.push_back(s.args[0]);
        if (s.kind == "texstream") everywhere.insert(Lower(JoinRel(rel, s.args[0])));
        if (s.kind == "texstream" || s.kind == "animstream")
          streamFiles[Lower(JoinRel(rel, s.args[0]))] =
              s.kind == "texstream" ? "a texture stream" : "an animation stream";
      }
      for (const std::string& o : outs) files.insert(Lower(JoinRel(rel, o)));
      for (const ManifestLine& item : s.items) ReadItem(rel, manifest, s, item);
    }
    // The language files: a folder shipping one of the game's ships every
    // language the console can be set to, or a console set to the one
    // left out stops at boot.
    const Step* strings = nullptr;
    bool anyLanguage = false;
    for (const Step& s : steps)
      if (s.kind == "strings") {
        strings = strings ? strings : &s;
        for (const std::string& w : s.args)
          for (u32 i = 0; const char* path = DB_HostLanguageFile(i); i++)
            anyLanguage = anyLanguage || Lower(JoinRel(rel, w)) == Lower(path);
      }
    for (u32 i = 0; const char* path = anyLanguage ? DB_HostLanguageFile(i) : nullptr; i++) {
      const std::string lang = Lower(path);
      const size_t slash = lang.rfind('/');
      if ((slash == std::string::npos ? "" : lang.substr(0, slash)) == Lower(rel) && !files.count(lang))
        return Fail("", "%s/%s:%d: the strings step ships no %s: the console can be set to its language, and the "
                    "game, finding no text for it, stops at boot",
                    src.c_str(), manifest.c_str(), strings->line, lang.substr(slash + 1).c_str());
    }
  }
  for (const std::string& sub : SubFolders(dir))
    if (!ReadManifests(JoinRel(rel, sub))) return false;
  return true;
}

// The rows of a descriptor or archetype text, as the game reads them.
using Row = TextRow;
std::vector<Row> ReadRows(const std::string& text) { return ReadTextRows(text); }

const std::string* AttrOf(const std::vector<Attr>& attrs, const char* name) {
  for (const Attr& a : attrs)
    if (a.name == name) return &a.value;
  return nullptr;
}

// A script's literals in the order the scanner gives them: the parser names
// its constants in that order ("_const1" the first), so a constant of the
// syntax tree is found here by its count.
struct ScriptLiteral {
  std::string text;
  int line;
  bool name;    // a text or a name in single quotes (not a number or a word)
  bool quoted;  // in double quotes
};

// The front end's function giving each mission's start marker.
const char kStartMarkers[] = "world_start_markers";

// Each child of a node of the game's syntax tree.
template <class F>
void EachChild(SyntaxTreeNode* n, F&& each) {
  auto go = [&](SyntaxTreeNode* c) {
    if (c) each(c);
  };
  if (auto* list = dynamic_cast<NodeListNode*>(n)) {
    for (int i = 0; i < list->GetNumNodes(); i++) go(list->GetNode(i));
  } else if (auto* fn = dynamic_cast<FunctionNode*>(n)) {
    go(fn->mpBody);
  } else if (auto* s = dynamic_cast<AssignStatementNode*>(n)) {
    go(s->mpTarget), go(s->mpValue);
  } else if (auto* s = dynamic_cast<IfStatementNode*>(n)) {
    go(s->mpCondition), go(s->mpThen), go(s->mpElse);
  } else if (auto* s = dynamic_cast<WhileStatementNode*>(n)) {
    go(s->mpCondition), go(s->mpBody);
  } else if (auto* s = dynamic_cast<RepeatStatementNode*>(n)) {
    go(s->mpBody), go(s->mpCondition);
  } else if (auto* s = dynamic_cast<ForStatementNode*>(n)) {
    go(s->mpStart), go(s->mpEnd), go(s->mpBody);
  } else if (auto* s = dynamic_cast<ForEachStatementNode*>(n)) {
    go(s->mpTable), go(s->mpBody);
  } else if (auto* s = dynamic_cast<SwitchStatementNode*>(n)) {
    go(s->mpValue), go(s->mpCases);
  } else if (auto* s = dynamic_cast<CaseBlockNode*>(n)) {
    go(s->mpValue), go(s->mpBlock);
  } else if (auto* s = dynamic_cast<ReturnStatementNode*>(n)) {
    go(s->mpValue);
  } else if (auto* t = dynamic_cast<TableIndexVarNode*>(n)) {
    go(t->mpTable), go(t->mpIndex);
  } else if (auto* c = dynamic_cast<FunctionCallNode*>(n)) {
    go(c->mpFunction), go(c->mpArgs);
  } else if (auto* t = dynamic_cast<NewTableExpNode*>(n)) {
    go(t->mpInits);
  } else if (auto* t = dynamic_cast<TableInitNode*>(n)) {
    go(t->mpValue);
  } else if (auto* e = dynamic_cast<NotExpNode*>(n)) {
    go(e->mpOperand);
  } else if (auto* e = dynamic_cast<BinaryOpExpNode*>(n)) {
    go(e->mpLeft), go(e->mpRight);
  }
}

// The names a voice look-up answers with a sound, as far as its code shows
// for sure: its line (the first parameter) is only compared equal to
// names, and each value it returns but nil is returned where such a
// comparison holds. Any other code (the line used otherwise, a value
// returned for any line, a function inside) may answer any line: none.
template <class LiteralOfFn>
std::optional<std::set<std::string>> VoiceAnswers(FunctionNode* fn, const LiteralOfFn& literalOf) {
  DynArray* params = fn->mpParams ? fn->mpParams->GetSymbolArray() : nullptr;
  if (!params || DynArray_NumElements(params) < 1) return std::nullopt;
  const Symbol* line = *(Symbol**)DynArray_Element(params, 0);
  std::set<std::string> answers;
  bool any = false;
  // The name the line is compared to by an equality, or null.
  auto compared = [&](SyntaxTreeNode* n) -> const ScriptLiteral* {
    auto* eq = dynamic_cast<EqualExpNode*>(n);
    if (!eq) return nullptr;
    for (auto [a, b] : {std::pair{eq->mpLeft, eq->mpRight}, std::pair{eq->mpRight, eq->mpLeft}})
      if (auto* v = dynamic_cast<IdentifierVarNode*>(a); v && v->mpSymbol == line)
        if (const ScriptLiteral* l = literalOf(b)) return l;
    return nullptr;
  };
  // Whether a condition holds only for lines compared equal to a name.
  std::function<bool(SyntaxTreeNode*)> guards = [&](SyntaxTreeNode* c) {
    if (compared(c)) return true;
    if (auto* e = dynamic_cast<AndExpNode*>(c)) return guards(e->mpLeft) || guards(e->mpRight);
    if (auto* e = dynamic_cast<OrExpNode*>(c)) return guards(e->mpLeft) && guards(e->mpRight);
    return false;
  };
  auto isNil = [](SyntaxTreeNode* v) {
    if (!v || dynamic_cast<NilExpNode*>(v)) return true;
    auto* list = dynamic_cast<ExpListNode*>(v);
    for (int i = 0; list && i < list->GetNumNodes(); i++)
      if (!dynamic_cast<NilExpNode*>(list->GetNode(i))) return false;
    return list != nullptr;
  };
  std::function<void(SyntaxTreeNode*, bool)> walk = [&](SyntaxTreeNode* n, bool guarded) {
    if (any) return;
    if (const ScriptLiteral* l = compared(n)) {
      answers.insert(Lower(l->text));
      return;
    }
    if (auto* v = dynamic_cast<IdentifierVarNode*>(n); v && v->mpSymbol == line) any = true;
    if (dynamic_cast<FunctionNode*>(n)) any = true;
    if (auto* r = dynamic_cast<ReturnStatementNode*>(n); r && !guarded && !isNil(r->mpValue)) any = true;
    if (auto* s = dynamic_cast<IfStatementNode*>(n)) {
      walk(s->mpCondition, guarded);
      if (s->mpThen) walk(s->mpThen, guarded || guards(s->mpCondition));
      if (s->mpElse) walk(s->mpElse, guarded);
      return;
    }
    EachChild(n, [&](SyntaxTreeNode* c) { walk(c, guarded); });
  };
  walk(fn->mpBody, false);
  if (any) return std::nullopt;
  return answers;
}

// The calls of one script's syntax tree as the compiler resolves them.
struct ScriptWalk {
  SourceFile* f;
  const std::vector<ScriptLiteral>& literals;
  std::string function;            // the function walked, lower-cased
  std::set<const Symbol*> locals;  // its parameters and locals
  std::set<const Symbol*> localTables;  // its locals given a table of the script's own

  const ScriptLiteral* LiteralOf(SyntaxTreeNode* n) const {
    Symbol* s = nullptr;
    if (auto* e = dynamic_cast<StringExpNode*>(n)) s = e->mpSymbol;
    if (auto* e = dynamic_cast<UserdataExpNode*>(n)) s = e->mpSymbol;
    if (!s || !s->name || strncmp(s->name, "_const", 6) != 0) return nullptr;
    const size_t count = strtoul(s->name + 6, nullptr, 10);
    if (count < 1 || count > literals.size() || !literals[count - 1].name) return nullptr;
    return &literals[count - 1];
  }
  // A global the function reads by name (not a parameter, local or constant).
  bool Global(const Symbol* s) const {
    return s && s->name && s->type == SYMBOL_VARIABLE && !s->constant && !locals.count(s);
  }
  // The literal fields of a table given as argument arg, and those of the
  // tables it holds (a list of records, mov_playanimations' animations), as
  // the game hands them over: both as the argument's table fields.
  void TableFields(NewTableExpNode* table, const std::string& callee, int arg, bool method,
                   const std::string& objectName, int depth) {
    for (int k = 0; table->mpInits && k < table->mpInits->GetNumNodes(); k++) {
      auto* init = dynamic_cast<TableInitNode*>(table->mpInits->GetNode(k));
      if (!init || !init->mpField || !init->mpField->name) continue;
      if (const ScriptLiteral* l = LiteralOf(init->mpValue))
        f->literals.push_back({callee, arg, Lower(init->mpField->name), l->text, l->line, l->quoted, method, function,
                               objectName});
      if (auto* item = dynamic_cast<NewTableExpNode*>(init->mpValue); item && depth > 0)
        TableFields(item, callee, arg, method, objectName, depth - 1);
    }
  }
  // A value handed as a speaker's voice look-up: a global's name, else
  // what the link cannot follow (nil hands none).
  void VoiceLookup(SyntaxTreeNode* v, int line) {
    if (!v || dynamic_cast<NilExpNode*>(v)) return;
    if (auto* id = dynamic_cast<IdentifierVarNode*>(v); id && Global(id->mpSymbol))
      f->voiceLookups.insert(Lower(id->mpSymbol->name));
    else if (!f->voiceLookupUnread)
      f->voiceLookupUnread = line > 0 ? line : 1;
  }
  void Call(FunctionCallNode* c) {
    std::string callee, objectName;
    bool method = false;
    int skip = 0;  // arguments before the first a native's row counts
    if (auto* v = dynamic_cast<IdentifierVarNode*>(c->mpFunction); v && !c->mpThis && Global(v->mpSymbol)) {
      callee = Lower(v->mpSymbol->name);
      f->globalCalls.insert(callee);
      f->callees[function].insert(callee);
    } else if (auto* t = dynamic_cast<TableIndexVarNode*>(c->mpFunction); t && t->mpField && t->mpField->name) {
      // obj:m(...) hands the native its object apart; obj.m(x, ...) in
      // the first argument. A table of the script's own calls its own
      // field: no native.
      auto* o = dynamic_cast<IdentifierVarNode*>(t->mpTable);
      const Symbol* object = o ? o->mpSymbol : nullptr;
      if (object && localTables.count(object)) return;
      if (Global(object)) objectName = Lower(object->name);
      callee = Lower(t->mpField->name);
      method = true;
      skip = c->mpThis ? 0 : 1;
      f->calls.insert(callee);
    }
    const int n = c->mpArgs ? c->mpArgs->GetNumNodes() : 0;
    for (int i = 0; !callee.empty() && i < n; i++) {
      SyntaxTreeNode* a = c->mpArgs->GetNode(i);
      const int arg = i + 1 - skip;
      if (arg < 1) continue;
      if (const ScriptLiteral* l = LiteralOf(a))
        f->literals.push_back({callee, arg, "", l->text, l->line, l->quoted, method, function, objectName});
      else if (method)
        f->unreadArgs.insert(callee + "#" + std::to_string(arg));
      if (auto* table = dynamic_cast<NewTableExpNode*>(a)) TableFields(table, callee, arg, method, objectName, 1);
    }
    // The look-up a speaker takes (playvo_ex's for its one line).
    if (method && (callee == "changevolookuptable" || callee == "playvo_ex") && n - skip >= 1)
      VoiceLookup(c->mpArgs->GetNode(skip), c->line);
    // A data set the script loads itself, and the function called once it
    // is in.
    if (method && (callee == "loaddata" || callee == "loadanim") && n - skip >= 1 && !ReadLoad(c, callee, skip)) return;
    if (method && (callee == "loaddata" || callee == "loadanim") && n - skip >= 1)
      if (const ScriptLiteral* l = LiteralOf(c->mpArgs->GetNode(skip))) {
        std::string callback;
        if (n - skip >= 2)
          if (auto* v = dynamic_cast<IdentifierVarNode*>(c->mpArgs->GetNode(skip + 1)); v && Global(v->mpSymbol))
            callback = Lower(v->mpSymbol->name);
        f->dataLoads.push_back({l->text, callback, l->line, function});
      }
  }
  // False (the load kept in unreadLoads) when a load's name is no text in
  // double quotes: a name in single quotes is its hash, which the game
  // cannot queue; a name made at run time the baker cannot follow.
  bool ReadLoad(FunctionCallNode* c, const std::string& callee, int skip) {
    const ScriptLiteral* l = LiteralOf(c->mpArgs->GetNode(skip));
    if (l && l->quoted) return true;
    f->unreadLoads.push_back({callee, l ? l->text : "", l ? l->line : c->line, function});
    return false;
  }
  void Walk(SyntaxTreeNode* n) {
    if (!n) return;
    if (auto* fn = dynamic_cast<FunctionNode*>(n)) {
      function = fn->mpName && fn->mpName->name ? Lower(fn->mpName->name) : "";
      locals.clear();
      localTables.clear();
      for (DynArray* a : {fn->mpParams ? fn->mpParams->GetSymbolArray() : nullptr, fn->mpLocals})
        for (int i = 0; a && i < DynArray_NumElements(a); i++) locals.insert(*(Symbol**)DynArray_Element(a, i));
      if (!function.empty()) {
        auto answers = VoiceAnswers(fn, [&](SyntaxTreeNode* v) { return LiteralOf(v); });
        auto [at, fresh] = f->voiceAnswers.insert({function, answers});
        if (!fresh && (!answers || !at->second)) at->second.reset();
        else if (!fresh) at->second->insert(answers->begin(), answers->end());
      }
    } else if (auto* c = dynamic_cast<FunctionCallNode*>(n)) {
      Call(c);
    } else if (auto* s = dynamic_cast<AssignStatementNode*>(n)) {
      if (auto* t = dynamic_cast<TableIndexVarNode*>(s->mpTarget);
          t && t->mpField && t->mpField->name && Lower(t->mpField->name) == "volookup")
        VoiceLookup(s->mpValue, s->line);
      auto* v = dynamic_cast<IdentifierVarNode*>(s->mpTarget);
      if (v && v->mpSymbol && v->mpSymbol->name && dynamic_cast<NewTableExpNode*>(s->mpValue)) {
        if (locals.count(v->mpSymbol)) localTables.insert(v->mpSymbol);
        else if (Global(v->mpSymbol)) f->tables.insert(Lower(v->mpSymbol->name));
      }
    } else if (auto* s = dynamic_cast<ReturnStatementNode*>(n)) {
      // The front end's start markers, by mission (argument 0: no call's).
      if (auto* table = dynamic_cast<NewTableExpNode*>(s->mpValue);
          table && table->mpInits && function == kStartMarkers)
        for (int k = 0; k < table->mpInits->GetNumNodes(); k++) {
          auto* init = dynamic_cast<TableInitNode*>(table->mpInits->GetNode(k));
          const ScriptLiteral* l = init && init->mpField && init->mpField->name ? LiteralOf(init->mpValue) : nullptr;
          if (l)
            f->literals.push_back(
                {kStartMarkers, 0, Lower(init->mpField->name), l->text, l->line, l->quoted, false, function, ""});
        }
    } else if (auto* t = dynamic_cast<TableInitNode*>(n)) {
      // An agent's look-up, in any table (AI creation, changeclass).
      if (t->mpField && t->mpField->name && Lower(t->mpField->name) == "volookup") VoiceLookup(t->mpValue, t->line);
    }
    EachChild(n, [&](SyntaxTreeNode* c) { Walk(c); });
  }
};

// A message word's hash as the game compares it ("0x" and its hash as it is).
u32 MessageHash(const Aliases& aliases, const std::string& word) {
  return word.compare(0, 2, "0x") == 0 ? (u32)strtoul(word.c_str(), nullptr, 16) : aliases.Hash(Lower(word));
}

// The functions a script defines and the literal arguments of its calls,
// read with the game's own scanner and parser: each call is linked as the
// compiler resolves its callee, not by the word before its parenthesis.
void ReadScript(const std::string& file, const std::string& text, SourceFile* f, const Aliases& aliases) {
  std::vector<ScriptLiteral> literals;
  {
    EngineHeapScope engine;
    struct Tok {
      int code;
      std::string text;
      int line;
    };
    std::vector<Tok> toks;
    MyLexer lexer(text.data(), (int)text.size());
    mylineno = 1;
    for (int code; (code = lexer.yylex()) != 0 && code != ERROR_TOKEN;) {
      toks.push_back({code, code == ID ? yylval.text : "", mylineno});
      // A name in single quotes is a USERDATA token (its hash): its text is
      // the token's own, within the quotes.
      if (code == STRING) literals.push_back({yylval.text, mylineno, true, lexer.YYText()[0] == '"'});
      if (code == STRING) f->words[Lower(yylval.text)]++;
      if (code == USERDATA || code == NUMBER) {
        const bool quoted = code == USERDATA && lexer.YYLeng() >= 2 && lexer.YYText()[0] == '\'';
        if (quoted) f->words[Lower(std::string(lexer.YYText() + 1, (size_t)lexer.YYLeng() - 2))]++;
        literals.push_back(
            {quoted ? std::string(lexer.YYText() + 1, (size_t)lexer.YYLeng() - 2) : "", mylineno, quoted, false});
      }
    }
    // The functions it defines (function f(...), f = function(...)), at the
    // lines of their names.
    for (size_t i = 0; i + 2 < toks.size(); i++) {
      const Tok* name = nullptr;
      if (toks[i].code == FUNCTION && toks[i + 1].code == ID && toks[i + 2].code == '(') name = &toks[i + 1];
      if (toks[i].code == ID && toks[i + 1].code == ASSIGN && toks[i + 2].code == FUNCTION) name = &toks[i];
      if (name) f->functions.push_back({aliases.Hash(Lower(name->text)), name->text, {file, name->line}});
    }
    // The names it assigns, but a local's or a field's (a table's fields
    // count too: a global the link might take for a field is never refused).
    for (size_t i = 0; i + 1 < toks.size(); i++)
      if (toks[i].code == ID && toks[i + 1].code == ASSIGN &&
          (i == 0 || (toks[i - 1].code != LOCAL && toks[i - 1].code != '.')))
        f->globals.insert(Lower(toks[i].text));
  }
  // The tree, as the script manager has the parser build it (in the
  // engine's heaps; what is read from it, in the baker's).
  std::optional<EngineHeapScope> engine;
  engine.emplace();
  mylineno = 1;
  nConstantsCounter = 0;
  nLocalsCounter = 0;
  dparser_st.Flush();
  MyLexer* lexer = new (std::nothrow) MyLexer(text.data(), (int)text.size());
  pMyLexer = lexer;
  isParseError = lexer ? 0 : 1;
  if (lexer) yyparse();
  engine.reset();
  // A script that does not compile was refused before the link.
  if (!isParseError && dparser_tree.GetRootNode()) ScriptWalk{f, literals, "", {}, {}}.Walk(dparser_tree.GetRootNode());
  engine.emplace();
  delete lexer;
  pMyLexer = nullptr;
  dparser_tree.Flush();
  dparser_st.Flush();
}

bool Linker::ReadSource(const std::string& outRel) {
  if (sources.count(outRel)) return true;
  SourceFile& f = sources[outRel];
  auto at = outToSrc.find(outRel);
  if (at == outToSrc.end()) return true;  // not shipped from a source
  bake::Bytes bytes;
  if (!ReadFile(src + "/" + at->second, &bytes, err)) return false;
  std::string text(bytes.begin(), bytes.end());
  std::string ext = outRel.substr(outRel.rfind('.') == std::string::npos ? outRel.size() : outRel.rfind('.'));
  if (ext == ".ddf") {
    Record* open = nullptr;
    std::string group;  // the open record's sub-row "group", lower-cased
    for (Row& r : ReadRows(text)) {
      if (open) {
        if (r.tag == "/" + open->type) {
          open = nullptr;
          continue;
        }
        if (r.tag == "group" && AttrOf(r.attrs, "name")) group = Lower(*AttrOf(r.attrs, "name"));
        if (r.tag == "sound")
          if (const std::string* name = AttrOf(r.attrs, "name")) {
            sounds.insert({aliases.Hash(Lower(*name)), {at->second, r.line}});
            const std::string* id = AttrOf(r.attrs, "id");
            const std::string* project = AttrOf(r.attrs, "prjid");
            if (open->type == "sounds")
              soundRows.push_back({*name, id ? *id : "0", project ? *project : "tarv6", group, outRel,
                                   {at->second, r.line}});
          }
        if (r.tag == "group" && open->type == "soundsettings")
          if (const std::string* name = AttrOf(r.attrs, "name")) soundGroups.insert(Lower(*name));
        open->attrs.insert(open->attrs.end(), r.attrs.begin(), r.attrs.end());
        if (r.tag[0] != '/') open->rows.push_back({r.tag, r.line, r.attrs});
        continue;
      }
      if (!typeTags.count(r.tag)) continue;
      group.clear();
      Record rec;
      rec.type = r.tag;
      const std::string* name = AttrOf(r.attrs, "name");
      rec.name = name ? *name : "";
      rec.hash = Keystone::Crc32(rec.name.c_str()).Value();
      rec.at = {at->second, r.line};
      for (const Attr& a : r.attrs)
        if (a.name != "name") rec.attrs.push_back(a);
      f.records.push_back(std::move(rec));
      if (!r.selfClosing) open = &f.records.back();
    }
  } else if (ext == ".at") {
    std::string archetype, component;  // the rows the settings are in
    u32 full = 0, own = 0;
    const NameRef* list = nullptr;  // an open list setting whose items are names
    std::string listName;
    size_t componentFrom = 0;  // the open component's first setting
    bool moveNames = false;    // its animation settings name moves
    // An open table (multilist) of rows of material, property, threshold
    // and value: its columns' items, with their lines.
    std::string table;
    std::vector<std::vector<std::pair<std::string, int>>> columns;
    for (Row& r : ReadRows(text)) {
      const std::string* name = AttrOf(r.attrs, "name");
      if (r.tag == "multilist" && !component.empty() && name && !r.selfClosing) {
        table = *name;
        columns.clear();
        continue;
      }
      if (!table.empty()) {
        const std::string* value = AttrOf(r.attrs, "value");
        if (r.tag == "mllist") columns.emplace_back();
        if (r.tag == "mlitem" && value && !columns.empty()) columns.back().push_back({*value, r.line});
        if (r.tag != "/multilist") continue;
        // Rows of a time and a message (a timed state control's states).
        if (const NameRef* ref = index.Setting(component, table);
            ref && (ref->kind == NameKind::MESSAGE_SENT || ref->kind == NameKind::MESSAGE_TAKEN) && columns.size() == 2)
          for (const auto& [value, line] : columns[1])
            f.settings.push_back({ref, archetype, component + " " + table, value, line, full, own});
        if (component == "materialproperties" && !columns.empty())
          for (const auto& [material, line] : columns[0]) f.materials.insert(Lower(material));
        // Each row's value as its property's row says, when it has one.
        for (size_t i = 0; columns.size() >= 4 && i < columns[1].size() && i < columns[3].size(); i++) {
          if (const NameRef* ref = index.Table(component, table, columns[1][i].first))
            f.settings.push_back({ref, archetype, component + " " + table + " " + columns[1][i].first,
                                  columns[3][i].first, columns[3][i].second, full, own});
          // A weapon's kind, which attack definitions' weapon types match.
          if (i < columns[0].size() && aliases.Hash(Lower(columns[0][i].first)) == kMaterialWeapon &&
              aliases.Hash(Lower(columns[1][i].first)) == kWeaponKind)
            f.weaponKinds.insert(aliases.Hash(Lower(columns[3][i].first)));
        }
        // A table of rows of a word and its value (an attack's attributes):
        // the words, when the setting is a label.
        const NameRef* words = columns.size() == 2 ? index.Setting(component, table) : nullptr;
        if (words && words->kind == NameKind::ATTACK_ATTRIBUTE)
          for (const auto& [word, line] : columns[0])
            f.settings.push_back({words, archetype, component + " " + table, word, line, full, own});
        table.clear();
        continue;
      }
      if (r.tag == "component") {
        const std::string* type = AttrOf(r.attrs, "type");
        component = type ? Lower(*type) : "";
        if (!component.empty()) {
          f.components[own].insert(component);
          f.components[full].insert(component);
          if (const std::string* named = AttrOf(r.attrs, "name")) f.componentNames[own][Lower(*named)] = component;
        }
        componentFrom = f.settings.size();
        moveNames = false;
      } else if (r.tag == "/component") {
        if (moveNames && component == "interact")
          f.settings.erase(
              std::remove_if(f.settings.begin() + (long)componentFrom, f.settings.end(),
                             [](const SourceFile::Setting& st) { return st.ref->kind == NameKind::ANIMATION; }),
              f.settings.end());
        component.clear();
        list = nullptr;
      } else if (r.tag == "/list") {
        list = nullptr;
      } else if (r.tag == "item" && list) {
        const std::string* value = AttrOf(r.attrs, "value");
        if (value) f.settings.push_back({list, archetype, component + " " + listName, *value, r.line, full, own});
        if (!value || value->empty()) f.emptyItems.push_back({list, archetype, component + " " + listName, r.line});
      } else if (!component.empty() && name) {
        const std::string* value = AttrOf(r.attrs, "value");
        const NameRef* ref = index.Setting(component, *name);
        if (value && component == "pointofinterest" && Lower(*name) == "type") f.interestTypes.insert(Lower(*value));
        if (value && aliases.Hash(*name) == InteractComponent::SETTING_MOVE_NAMES)
          moveNames = Lower(*value) == "yes" || Lower(*value) == "true" || *value == "1";
        // A spawner's random person names no record.
        if (ref && value && ref->kind == NameKind::DESC && ref->descType && Lower(ref->descType) == "person" &&
            PersonSimMgr::HostAsksForRandom((int)aliases.Hash(Lower(*value))))
          ref = nullptr;
        if (ref && value) f.settings.push_back({ref, archetype, component + " " + *name, *value, r.line, full, own});
        if (ref && r.tag == "list" && !r.selfClosing) {
          list = ref;
          listName = *name;
        }
      }
      if (r.tag == "archetype" && name) {
        const std::string* parent = AttrOf(r.attrs, "parent");
        archetype = parent && !parent->empty() ? *parent + "|" + *name : *name;
        full = aliases.Hash(Lower(archetype));
        own = aliases.Hash(Lower(*name));
        if (parent && !parent->empty()) f.parents[own] = aliases.Hash(Lower(*parent));
        f.archetypes.push_back({full, archetype, {at->second, r.line}});
        // Its own scripts, linked as its settings are.
        for (const char* script : {"updatescript", "eventscript"}) {
          const std::string* value = AttrOf(r.attrs, script);
          if (const NameRef* ref = index.Setting("archetype", script); ref && value && !value->empty())
            f.settings.push_back({ref, archetype, std::string("archetype ") + script, *value, r.line, full, own});
        }
      } else if (r.tag == "rename") {
        // An alias: found when no archetype has its name.
        if (const std::string* from = AttrOf(r.attrs, "from"))
          f.renames.push_back(aliases.Hash(Lower(*from)));
      }
    }
  } else if (ext == ".ds") {
    ReadScript(at->second, text, &f, aliases);
  }
  return true;
}

bool Linker::LoadLanguages() {
  EngineHeapScope engine;
  languages.clear();
  for (u32 i = 0; const char* path = DB_HostLanguageFile(i); i++) {
    std::string rel = Lower(path);
    if (!files.count(rel)) continue;  // not on this disc
    bake::Bytes bytes;
    if (!ReadFile(out + "/" + rel, &bytes, err)) return false;
    StringMgr* m = new (std::nothrow) StringMgr(DB_STRINGS_KILOBYTES, DB_STRINGS_MAX);
    if (!m) return Fail("", "%s: no memory for its string manager", rel.c_str());
    m->HostLoadFile(bytes.data(), (u32)bytes.size(), nullptr);
    strings.push_back(m);
    languages.push_back(rel);
  }
  return true;
}

std::string Linker::CityOf(const Record& r) const {
  auto level = [&](const char* folderAttr, const char* fileAttr) -> std::string {
    const std::string* folder = AttrOf(r.attrs, folderAttr);
    const std::string* file = AttrOf(r.attrs, fileAttr);
    if (!folder || !file) return "";
    auto at = cityLevels.find(Lower(*folder + "/" + *file));
    return at == cityLevels.end() ? "" : at->second;
  };
  if (r.type == "titlescreenworld" || r.type == "creditsscreenworld") return level("path", "file");
  if (r.type == "mission") return level("citypath", "cityfile");
  if (r.type == "world")
    if (const std::string* mission = AttrOf(r.attrs, "mission")) {
      auto at = missionCities.find(Keystone::Crc32(Lower(*mission).c_str()).Value());
      if (at != missionCities.end()) return at->second;
    }
  return "";
}

u32 Linker::WorldMission(const Record& r) const {
  const std::string* mission = AttrOf(r.attrs, "mission");
  const u32 hash = mission ? Keystone::Crc32(Lower(*mission).c_str()).Value() : 0;
  return missionCities.count(hash) ? hash : 0;
}

bool Linker::Reaches(const LoadSet& set, const Literal& l, const NameRef& ref) const {
  if (ref.from != NameRefFrom::NATIVE || l.call != ref.name || l.arg != ref.arg ||
      l.tableField != (ref.tableField ? ref.tableField : ""))
    return false;
  // A method reaches a class's native of its name (the object's class is
  // the script's at run time); a global a global native, unless a script
  // of the set defines a function of that name, which the game calls then.
  if (l.method) return ref.owner[0] != 0 && !set.tables.count(l.object);
  return ref.owner[0] == 0 && !set.functions.count(aliases.Hash(l.call));
}

bool Linker::Resolve(const LoadSet& set, const NameRef& ref, const std::string& name, std::string* why, u32 hash,
                     const std::string& within, const std::string& city, const std::set<std::string>* loaded) {
  const std::string& level = city.empty() ? set.city : city;
  // An item is held when a data set or stream the set loads, or its city,
  // holds it.
  auto loads = [&](const std::string& in, bool cityOnly) {
    return in == level ||
           (!cityOnly && (set.holds.count(in) || everywhere.count(in) || (loaded && loaded->count(in))));
  };
  auto held = [&](const std::multimap<u32, std::string>& items, u32 key, bool cityOnly) {
    for (auto [at, end] = items.equal_range(key); at != end; ++at)
      if (loads(at->second, cityOnly)) return true;
    return false;
  };
  auto where = [&](const char* what) {
    std::string w = std::string("no data set or stream loaded with it holds that ") + what;
    return level.empty() ? w + " (it loads no city)" : w + ", nor its city (" + level + ")";
  };
  const std::string lower = Lower(name + (ref.suffix ? ref.suffix : ""));
  if (!hash) hash = aliases.Hash(lower);
  auto descOf = [&](const char* type) {
    const u32 key = Keystone::Crc32(lower.c_str()).Value();
    for (auto [at, end] = set.records.equal_range(key); at != end; ++at)
      if (!type || at->second == Lower(type)) return true;
    return false;
  };
  switch (ref.kind) {
    case NameKind::STRING: return HasString(hash, why);
    case NameKind::DESC:
      *why = ref.descType ? std::string("no '") + ref.descType + "' record of that name is loaded with it"
                          : "no record of that name is loaded with it";
      return descOf(ref.descType);
    case NameKind::ANIMTABLE: *why = "no 'animtable' record of that name is loaded with it"; return descOf("animtable");
    case NameKind::WORLD: *why = "no 'world' record of that name is loaded with it"; return descOf("world");
    case NameKind::MISSION: *why = "no 'mission' record of that name is loaded with it"; return descOf("mission");
    case NameKind::ARCHETYPE:
      *why = "no archetype of that name is loaded with it";
      return set.archetypes.count(hash) > 0;
    case NameKind::SCRIPT_FUNCTION:
      *why = "no script loaded with it defines that function";
      return set.functions.count(hash) > 0;
    case NameKind::TEXTURE:
      *why = where("texture");
      return held(texturesIn, hash, false);
    case NameKind::MESH:
      if (!ref.resident) {
        *why = where("mesh");
        return held(meshesIn, hash, false) || held(streamedMeshesIn, hash, false);
      }
      // The game looks it up in the data sets alone.
      *why = "no data set loaded with it holds that mesh";
      if (held(streamedMeshesIn, hash, false))
        *why += ": its city (" + level + ") only streams one, and the game looks it up in the data sets alone";
      return held(meshesIn, hash, false);
    case NameKind::ANIMATION:
      *why = where("animation");
      return held(animationsIn, hash, false);
    case NameKind::MARKER:
      // A city that names nothing is its own place's refusal.
      *why = "its city (" + level + ") places no such marker";
      return level.empty() || held(markersIn, hash, true);
    case NameKind::SOUND: *why = "the sound records name no such sound"; return sounds.count(hash) > 0;
    case NameKind::CITY_FOLDER: *why = "no folder of the disc holds a city"; return cityFolders.count(lower) > 0;
    case NameKind::FILE: {
      *why = "the disc has no such file (no manifest names it)";
      // A stream file is opened by its name and suffix as they stand, a
      // font with ".ttf"; the rest are queued as the file layer names them.
      if (ref.suffix || files.count(lower + ".ttf")) return files.count(lower) > 0 || files.count(lower + ".ttf") > 0;
      char queued[DB_NAME_SIZE];
      if (!DB_HostQueuedName(lower.c_str(), queued, sizeof queued)) {
        *why = QueuedTooLong(lower, "the game queues it");
        return false;
      }
      if (!files.count(queued)) {
        if (queued != lower && files.count(lower))
          *why = std::string("the game adds \".wii\" to a name without a plain file's extension and queues '") +
                 queued + "', which no manifest names; give the name without \".wii\"";
        return false;
      }
      auto stream = streamFiles.find(queued);
      if (stream == streamFiles.end()) return true;
      *why = std::string("'") + queued + "' is " + stream->second +
             ", no data set: the game queues a data set by that name and finds none";
      return false;
    }
    case NameKind::CITY: {
      // The game joins the folder and the city, and queues the city's file
      // by that name.
      char queued[DB_NAME_SIZE];
      const std::string joined = Lower(within) + "/" + lower;
      if (!within.empty() && !DB_HostQueuedName(joined.c_str(), queued, sizeof queued)) {
        *why = QueuedTooLong(joined, "the game joins it to its folder and queues it");
        return false;
      }
      // A folder that holds no city is its own place's refusal.
      if (!within.empty() && !cityFolders.count(Lower(within))) return true;
      if (!within.empty()) {
        *why = "the folder " + within + " holds no city of that name";
        return cities.count(Lower(within) + "/" + lower) > 0;
      }
      *why = "no city of the disc has that name";
      for (const std::string& c : cities)
        if (c == lower || (c.size() > lower.size() && c.compare(c.size() - lower.size() - 1, std::string::npos,
                                                                "/" + lower) == 0))
          return true;
      return false;
    }
    case NameKind::SKELETON:
      *why = where("skeleton");
      return held(skeletonsIn, hash, false);
    case NameKind::SOUND_PROJECT:
      *why = "no sounds step of the disc makes that project";
      return soundProjects.count(lower) > 0;
    case NameKind::SOUND_FOLDER:
    {
      // The project named beside it is opened in it (the sfxbanks record's
      // own check joins the two).
      std::set<std::string> folders;
      for (const auto& [step, at] : soundSteps) {
        const size_t slash = step.rfind('/');
        folders.insert(slash == std::string::npos ? "" : step.substr(0, slash));
      }
      std::string held;
      for (const std::string& f : folders) held += (held.empty() ? "'" : ", '") + f + "'";
      *why = "no sounds step of the disc makes a project in that folder (they are in " + held + ")";
      return folders.count(lower) > 0;
    }
    case NameKind::OBJECT:
      // A city that names nothing is its own place's refusal.
      *why = "its city (" + level + ") places no object or light of that name";
      return level.empty() || held(objectsIn, hash, true);
    case NameKind::LAYER_OR_OBJECT:
      // A body met is matched by its layer or its object's name.
      *why = "it is no collision layer, and its city (" + level + ") places no object of that name";
      return IsNumber(name) || *InFixedList(NameKind::COLLISION_LAYER, name, hash) || level.empty() ||
             held(objectsIn, hash, true);
    case NameKind::AGENT: {
      // The player's words; else an agent's name, which a spawner its city
      // places or a script gives (any word a script of the set writes).
      *why = std::string("it is none of ") + NameKind_List(ref.kind) + " (" + set.name + ")";
      if (hash == ActorComponent::PLAYER0 || hash == ActorComponent::PLAYER0_ALT || hash == ActorComponent::PLAYER1)
        return true;
      if (level.empty() || held(objectsIn, hash, true)) return true;
      for (const auto& [file, group] : set.files)
        if (sources[file].words.count(Lower(name))) return true;
      return false;
    }
    case NameKind::SHAPE:
      // A city that names nothing is its own place's refusal.
      *why = "its city (" + level + ") holds no collision shape of that name";
      return level.empty() || held(shapesIn, hash, true);
    case NameKind::LIMBS:
      // A native's, on a person of any skeleton: a set no limbs record
      // loaded with it has matches nothing (none loaded: nothing is looked up).
      if (ref.from == NameRefFrom::NATIVE) {
        bool any = false;
        for (const auto& [skeleton, l] : limbsIn) {
          if (!loads(l.in, false)) continue;
          any = true;
          for (const std::string& s : l.sets)
            if (aliases.Hash(Lower(s)) == hash) return true;
        }
        *why = "no limbs record loaded with it has a selection set of that name";
        return !any;
      }
      // The game matches the name against the skeleton's limbs record
      // alone: where the set holds none, it looks nothing up. Of two held,
      // either may be the one it finds.
      for (auto [at, end] = limbsIn.equal_range(aliases.Hash(Lower(within))); at != end; ++at) {
        const LimbsItem& l = at->second;
        if (!loads(l.in, false)) continue;
        std::string sets;
        bool has = false;
        for (const std::string& s : l.sets) {
          has = has || aliases.Hash(Lower(s)) == hash;
          sets += (sets.empty() ? "'" : ", '") + s + "'";
        }
        if (has) continue;
        *why = "the limbs record of the skeleton '" + within + "' in " + l.in + " has no selection set of that name (" +
               (sets.empty() ? std::string("it has none") : "it has " + sets) + ")";
        return false;
      }
      return true;
    case NameKind::SOUND_GROUP:
      // Names joined by blanks or '|' (a ducker's): each a slot the
      // settings register.
      for (size_t from = name.find_first_not_of(" |"); from != std::string::npos;
           from = name.find_first_not_of(" |", from)) {
        const size_t to = std::min(name.find_first_of(" |", from), name.size());
        const std::string word = name.substr(from, to - from);
        from = to;
        if (!*InFixedList(ref.kind, word, Keystone::Crc32(Lower(word).c_str()).Value())) {
          *why = "'" + word + "' is none of " + NameKind_List(ref.kind);
          return false;
        }
        *why = "'" + word + "' is none of the groups the sound settings record registers";
        if (ref.owner != std::string("soundsettings") || strcmp(ref.name, "group.name") != 0)
          if (!soundGroups.count(Lower(word))) return false;
      }
      return true;
    case NameKind::INTEREST_LIST:
      *why = std::string("it is none of ") + NameKind_List(ref.kind);
      if (!record) return true;
      for (const Attr& a : record->attrs)
        if (a.row == "interest_list" && a.name == "name" && Lower(a.value) == Lower(name)) return true;
      return false;
    case NameKind::INTEREST_TYPE:
      *why = std::string("it is none of ") + NameKind_List(ref.kind) + " loaded with it";
      // A placed object's override gives one the game takes wherever its
      // city plays: any city's counts, as a static record's list is linked
      // in every set.
      if (OverrideGives("pointofinterest", "type", name, "")) return true;
      for (const auto& [file, group] : set.files)
        if (sources[file].interestTypes.count(Lower(name))) return true;
      return false;
    case NameKind::MATERIAL:
      *why = std::string("it is none of ") + NameKind_List(ref.kind) + " loaded with it";
      for (const auto& [file, group] : set.files)
        if (sources[file].materials.count(Lower(name))) return true;
      return false;
    case NameKind::MOVE:
    case NameKind::SKEL_MARKER:
    case NameKind::AI_PRIORITY:
    case NameKind::VISION_MODE:
    case NameKind::RELATION:
    case NameKind::WEAPON_PLACE:
    case NameKind::PATH_KIND:
    case NameKind::TEXT_ALIGN:
    case NameKind::LINE_ALIGN:
    case NameKind::TEXT_SIZE:
    case NameKind::ANCHOR:
    case NameKind::BAR_GROWTH:
    case NameKind::FADE_DIRECTION:
    case NameKind::HAND:
    case NameKind::ABILITY:
    case NameKind::ANIM_ORDER:
    case NameKind::CAMERA_MODE:
    case NameKind::SPEAKER_BLOCK:
    case NameKind::TEXTURE_ALIGN:
    case NameKind::NOTE:
    case NameKind::MOOD:
      *why = std::string("it is none of ") + NameKind_List(ref.kind);
      return *InFixedList(ref.kind, name, hash);
    // Matched between the set's senders and listeners (GatherMessages),
    // not one by one.
    case NameKind::MESSAGE_SENT:
    case NameKind::MESSAGE_TAKEN: return true;
    // A number (an int setting's, a collision filter info a phantom takes as
    // it stands) is no word of these lists.
    case NameKind::ATTACK_ATTRIBUTE:
    case NameKind::COLLISION_LAYER:
    case NameKind::MOVEMENT_MODE:
    case NameKind::BONE_AXIS:
    case NameKind::RENDER_BIN:
    case NameKind::BLEND:
    case NameKind::CARRY_KIND:
    case NameKind::FLOCK_RULE:
    case NameKind::INTERACT_MODE:
    case NameKind::REVERB_TYPE:
      *why = std::string("it is none of ") + NameKind_List(ref.kind);
      return IsNumber(name) || *InFixedList(ref.kind, name, hash);
    case NameKind::ATTACK_TYPE:
      // An outcome row's type may also be "all".
      *why = std::string("it is none of ") + NameKind_List(ref.kind);
      return IsNumber(name) || *InFixedList(ref.kind, name, hash) ||
             (ref.from == NameRefFrom::FIELD && PersonSimDesc_IsOutcomeType(hash));
    case NameKind::WEAPON_TYPE:
      // The material properties of any archetype: the weapon a person holds
      // may come from any set.
      *why = std::string("it is none of ") + NameKind_List(ref.kind);
      if (hash == ATTACK_WEAPON_UNUSED || IsNumber(name)) return true;
      for (const auto& [file, source] : sources)
        if (source.weaponKinds.count(hash)) return true;
      return false;
    case NameKind::BONE_TYPE:
    case NameKind::CAPSULE_ZONE:
    case NameKind::TRIGGER_GROUP: {
      const DescriptorEntry* e = ListField(ref);
      char word[256];
      // A place the descriptor tables give no list of its own (a text, a
      // setting's list item, a native's argument) is matched as the game
      // matches it.
      const bool listed = e && (e->type == DESC_ENUM || e->type == DESC_BITFIELD || e->type == DESC_PARSE);
      if (!listed && ref.kind != NameKind::CAPSULE_ZONE) {
        *why = std::string("it is none of ") + NameKind_List(ref.kind);
        return *InFixedList(ref.kind, name, hash);
      }
      if (!e || !Desc_UnknownWord(e, name.c_str(), word, sizeof word)) return true;
      *why = std::string("'") + word + "' is none of " + NameKind_List(ref.kind);
      return false;
    }
    case NameKind::PALETTE_SECTION: {
      // Without the palette record the game blends nothing and looks no
      // section up (the record's lack is its own warning).
      *why = std::string("it is none of ") + NameKind_List(ref.kind) + " loaded with it";
      bool palette = false;
      for (const auto& [file, group] : set.files)
        for (const Record& r : sources[file].records)
          if (r.type == "characterpalette" && Lower(r.name) == "defaultpalettesection") {
            palette = true;
            for (const Attr& a : r.attrs)
              if (a.row == "palsection" && a.name == "name" && Lower(a.value) == Lower(name)) return true;
          }
      return !palette;
    }
    case NameKind::RAIL: {
      // A city that names nothing is its own place's refusal.
      *why = "its city (" + level + ") places no object of that name with a rail camera";
      if (level.empty()) return true;
      std::map<u32, const std::set<std::string>*> kinds;
      std::map<u32, u32> parents;
      for (const auto& [file, group] : set.files) {
        for (const auto& [archetype, types] : sources[file].components) kinds[archetype] = &types;
        parents.insert(sources[file].parents.begin(), sources[file].parents.end());
      }
      for (auto [at, end] = objectArchetypes.equal_range(hash); at != end; ++at) {
        if (at->second.first != level) continue;
        // Its archetype's components, or its parents'.
        for (u32 a = at->second.second, depth = 0; a && depth < 16; depth++) {
          auto k = kinds.find(a);
          if (k != kinds.end() && k->second->count("railcamera")) return true;
          auto p = parents.find(a);
          a = p == parents.end() ? 0 : p->second;
        }
      }
      return false;
    }
    case NameKind::CAMERA_TRACK: return true;  // the city's step checks its cameras' tracks
    case NameKind::VOICE_LINE: {
      const VoiceLines& v = VoiceLineList();
      *why = "it is none of " + v.why;
      return v.open || v.lines.empty() || v.lines.count(hash);
    }
    case NameKind::SOUND_EVENT_GROUP:
      *why = std::string("it is none of ") + NameKind_List(ref.kind) + " loaded with it";
      for (const auto& [file, group] : set.files)
        for (const Record& r : sources[file].records)
          if (r.type == "sfxeventgroups")
            for (const Attr& a : r.attrs)
              if (a.row == "sfxeventgroup" && a.name == "name" && aliases.Hash(Lower(a.value)) == hash) return true;
      return false;
    case NameKind::STRUGGLE_ANIMATION:
    case NameKind::ANIMATOR: {
      // Found by name among the components (the struggle's: of its object
      // and the objects under it, which the city places; an animation's: of
      // its own object), and used only when of the type.
      const std::string type = ref.kind == NameKind::ANIMATOR ? "animator" : "struggleanimation";
      *why = std::string("it is none of ") + NameKind_List(ref.kind);
      if (OverrideAdds(name, type)) return true;
      std::map<u32, const std::map<std::string, std::string>*> names;
      std::map<u32, u32> parents;
      for (const auto& [file, group] : set.files) {
        for (const auto& [archetype, byName] : sources[file].componentNames) names[archetype] = &byName;
        parents.insert(sources[file].parents.begin(), sources[file].parents.end());
      }
      auto has = [&](const std::map<std::string, std::string>& byName) {
        auto at = byName.find(Lower(name));
        return at != byName.end() && at->second == type;
      };
      if (ref.kind == NameKind::STRUGGLE_ANIMATION) {
        *why += " loaded with it";
        for (const auto& [archetype, byName] : names)
          if (has(*byName)) return true;
        return false;
      }
      if (!setting) return true;  // a placed object's override: its archetype is the city step's
      for (u32 a = setting->own, depth = 0; a && depth < 16; depth++) {
        auto at = names.find(a);
        if (at != names.end() && has(*at->second)) return true;
        auto p = parents.find(a);
        a = p == parents.end() ? 0 : p->second;
      }
      *why = std::string("it is none of ") + NameKind_List(ref.kind) + " ('" + setting->archetype + "')";
      return false;
    }
    case NameKind::STATISTIC:
      // The keys statmgr:addgroup defines: its third argument and every
      // fourth after it.
      *why = std::string("it is none of ") + NameKind_List(ref.kind) + " loaded with it";
      for (const auto& [file, group] : set.files)
        for (const Literal& l : sources[file].literals)
          if (l.call == "addgroup" && l.method && l.arg >= 3 && (l.arg - 3) % 4 == 0 && aliases.Hash(Lower(l.text)) == hash)
            return true;
      return false;
    case NameKind::MESH_GROUP:
      *why = std::string("it is none of ") + NameKind_List(ref.kind);
      return held(texturesIn, hash, false);
    case NameKind::PERSON_TYPE:
      // A person's type is only what person:settype gave it: a type no call
      // of the disc's scripts gives matches no attacker, unless a call gives
      // one the baker cannot read. Any script's counts: the archetype may
      // play in each mission.
      *why = std::string("it is none of ") + NameKind_List(ref.kind);
      for (const auto& [file, source] : sources) {
        if (source.unreadArgs.count("settype#1")) return true;
        for (const Literal& l : source.literals)
          if (l.call == "settype" && l.method && l.arg == 1 && aliases.Hash(Lower(l.text)) == hash) return true;
      }
      return false;
    case NameKind::AI_PORTAL:
      // A city that names nothing is its own place's refusal.
      *why = std::string("it is none of ") + NameKind_List(ref.kind) + " (" + level + ")";
      return level.empty() || held(portalsIn, hash, true);
    case NameKind::SCRIPT_GLOBAL:
      *why = std::string("it is none of ") + NameKind_List(ref.kind) + " loaded with it";
      for (const auto& [file, group] : set.files) {
        const SourceFile& f = sources[file];
        if (f.globals.count(Lower(name))) return true;
        // One a table load sets.
        for (const Literal& l : f.literals)
          if (l.call == "loadtable" && l.arg == 2 && Lower(l.text) == Lower(name)) return true;
      }
      return false;
    case NameKind::COUNT: break;
  }
  return false;
}

const Linker::VoiceLines& Linker::VoiceLineList() {
  VoiceLines& v = voiceLines;
  if (v.read) return v;
  v.read = true;
  // The functions handed as a look-up: by scripts (an agent's "volookup",
  // changevolookuptable, playvo_ex), by the hero's record ("function"), by
  // a loudspeaker's or an AI spawner's setting (or a placed object's
  // override of it).
  std::set<std::string> lookups;
  for (const auto& [out, f] : sources) {
    lookups.insert(f.voiceLookups.begin(), f.voiceLookups.end());
    if (f.voiceLookupUnread && !v.open) {
      v.open = true;
      v.why = "(a look-up is handed at " + outToSrc[out] + ":" + std::to_string(f.voiceLookupUnread) +
              " as no function's name)";
    }
    for (const Record& r : f.records)
      if (r.type == "player")
        if (const std::string* fn = AttrOf(r.attrs, "function"); fn && !fn->empty()) lookups.insert(Lower(*fn));
    for (const SourceFile::Setting& st : f.settings)
      if ((!strcmp(st.ref->owner, "vosound") && !strcmp(st.ref->name, "vo_lookup")) ||
          (!strcmp(st.ref->owner, "aicreate") && !strcmp(st.ref->name, "ai_voice_lookup")))
        lookups.insert(Lower(st.value));
  }
  for (const Override& o : overrides)
    if (o.key == "word" && (Lower(o.first) == "vo_lookup" || Lower(o.first) == "ai_voice_lookup"))
      lookups.insert(Lower(o.second));
  lookups.erase("");
  if (v.open) return v;
  std::string read;
  for (const std::string& fn : lookups) {
    bool defined = false;
    for (const auto& [out, f] : sources) {
      auto at = f.voiceAnswers.find(fn);
      if (at == f.voiceAnswers.end()) continue;
      defined = true;
      if (!at->second) {
        v.open = true;
        v.why = "(the look-up '" + fn + "' may answer any line)";
        return v;
      }
      for (const std::string& line : *at->second) v.lines.insert(aliases.Hash(line));
    }
    if (!defined) {
      v.open = true;
      v.why = "(the look-up '" + fn + "' is no function a script defines)";
      return v;
    }
    read += (read.empty() ? "" : ", ") + fn;
  }
  v.why = std::string(NameKind_List(NameKind::VOICE_LINE)) + ": " + read;
  return v;
}

// The set's checks: its descriptors in one manager of the game's capacity,
// one record a name, and each name its records and scripts give. A miss is
// added to *misses under its place; *causes marks the places naming what
// holds other names (a file, a city).
bool Linker::CheckSet(const LoadSet& set, std::map<std::string, std::vector<std::string>>* misses,
                      std::map<std::string, int>* causes) {
  // The manager as the game holds the set.
  {
    EngineHeapScope engine;
    DescMgr::Destroy();
    if (!DescMgr::Create(GAME_DESC_HEAP_BYTES)) return Fail("", "no memory for a descriptor manager");
    bakelib::RegisterDescTypes();
    u32 records = 0;
    for (const auto& [file, group] : set.files) {
      // A file the disc lacks is the game's damage to report, not a link.
      if (file.size() < 4 || file.compare(file.size() - 4, 4, ".ddf") != 0 || !files.count(file)) continue;
      bake::Bytes bytes;
      if (!ReadFile(out + "/" + file, &bytes, err)) return false;
      records += (u32)sources[file].records.size();
      const char* data = reinterpret_cast<const char*>(bytes.data());
      if (bytes.size() >= 4 && ReadBE32(bytes.data()) == DescMgr::FILE_MAGIC)
        DescMgr::LoadFile(data, (int)bytes.size());
      else
        DescMgr::AddXML(data, (int)bytes.size(), group);
      if (DescMgr::mHostNoRoom == 0) continue;
      // Named at the set's file last edited, the one that grew; the file
      // the set passes the limit with may be another, loaded after it.
      std::string grown = file;
      // (Of files written within one tick of the clock, the one holding
      // the most descriptors.)
      std::tuple<time_t, long, size_t> newest{0, 0, 0};
      for (const auto& [other, g] : set.files) {
        struct stat st;
        if (!outToSrc.count(other) || other.size() < 4 || other.compare(other.size() - 4, 4, ".ddf") != 0 ||
            stat((src + "/" + outToSrc[other]).c_str(), &st) != 0)
          continue;
        const std::tuple<time_t, long, size_t> when{st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                                                    sources[other].records.size()};
        if (when < newest) continue;
        newest = when;
        grown = other;
      }
      const std::string grownSrc = outToSrc.count(grown) ? outToSrc[grown] : grown;
      const std::string passing = outToSrc.count(file) ? outToSrc[file] : file;
      const std::string with = grown == file ? "with this file" : "with " + passing + ", loaded after it";
      if (records > (u32)DescMgr::MAX_DESCS)
        return Fail(grown,
                    "%s/%s: %s holds %u descriptors %s, past the game's %d (the descriptor manager's entries; the "
                    "boot files, the static group and a mission's files are held together; this is the set's "
                    "file last edited)",
                    src.c_str(), grownSrc.c_str(), set.name.c_str(), records, with.c_str(), DescMgr::MAX_DESCS);
      return Fail(grown,
                  "%s/%s: %s's descriptors pass the game's descriptor heap of %u bytes %s (the boot files, the "
                  "static group and a mission's files are held together; this is the set's file last edited)",
                  src.c_str(), grownSrc.c_str(), set.name.c_str(), GAME_DESC_HEAP_BYTES, with.c_str());
    }
  }
  // One record a name: a later one would replace the earlier in the game's
  // table, whatever their types.
  std::map<u32, const Record*> byName;
  for (const auto& [file, group] : set.files) {
    for (const Record& r : sources[file].records) {
      if (r.name.empty()) continue;
      auto [at, fresh] = byName.insert({r.hash, &r});
      if (fresh) continue;
      const Record& o = *at->second;
      const bool same = Lower(o.name) == Lower(r.name);
      return Fail(outToSrc.count(file) ? file : "",
                  "%s/%s:%d: the %s record '%s' %s the %s record '%s' at %s/%s:%d (%s); the game keeps one "
                  "record a name, so the later would replace the earlier",
                  src.c_str(), r.at.file.c_str(), r.at.line, r.type.c_str(), r.name.c_str(),
                  same ? "has the name of" : "shares the hash of", o.type.c_str(), o.name.c_str(), src.c_str(),
                  o.at.file.c_str(), o.at.line, set.name.c_str());
    }
  }
  // One script function and one archetype a name: the game keeps the later.
  for (const char* what : {"script function", "archetype"}) {
    const bool functions = what[0] == 's';
    std::map<u32, const SourceFile::Defined*> seen;
    for (const auto& [file, group] : set.files) {
      for (const SourceFile::Defined& d : functions ? sources[file].functions : sources[file].archetypes) {
        auto [at, fresh] = seen.insert({d.hash, &d});
        if (fresh) continue;
        const SourceFile::Defined& o = *at->second;
        return Fail(outToSrc.count(file) ? file : "",
                    "%s/%s:%d: the %s '%s' %s the %s '%s' at %s/%s:%d (%s); the game keeps the later one, so the "
                    "earlier would be lost",
                    src.c_str(), d.at.file.c_str(), d.at.line, what, d.name.c_str(),
                    Lower(o.name) == Lower(d.name) ? "has the name of" : "shares the hash of", what, o.name.c_str(),
                    src.c_str(), o.at.file.c_str(), o.at.line, set.name.c_str());
      }
    }
  }
  // The names. The boot files' are linked with the static group, which
  // the game holds before any of them is used; the static group's with
  // each mission's set, which holds it (a static record may name what every
  // mission loads), or alone on a disc without missions.
  if (&set == &sets[0]) return true;
  const bool staticsOfMissions = &set == &sets[1] && sets.size() > 2;
  // The records the set's own places name: a by-user place of one of them
  // is the set's to fill.
  std::set<u32> used;
  std::set<std::string> calls;
  // The archetypes the set makes (named at its places, placed by its city,
  // or the engine's own) with their parents: their settings are the set's.
  std::set<u32> madeArchetypes;
  auto use = [&](const NameRef* ref, const std::string& value) {
    if (ref && (ref->kind == NameKind::DESC || ref->kind == NameKind::ANIMTABLE))
      used.insert(Keystone::Crc32(Lower(value).c_str()).Value());
    if (ref && ref->kind == NameKind::ARCHETYPE) madeArchetypes.insert(aliases.Hash(Lower(value)));
  };
  for (const ItemName& n : itemNames)
    if (n.ref->kind == NameKind::ARCHETYPE && Lower(n.output) == set.city) madeArchetypes.insert(aliases.Hash(Lower(n.name)));
  for (u32 i = 0; const NameRef* ref = NameRef_At(i); i++)
    if (ref->from == NameRefFrom::ENGINE && ref->kind == NameKind::ARCHETYPE) madeArchetypes.insert(NameRef_Hash(*ref));
  for (const auto& [file, group] : set.files) {
    for (const Record& r : sources[file].records)
      for (const Attr& a : r.attrs)
        for (const NameRef* ref : index.Fields(r.type, a.row, a.name)) use(ref, a.value);
    calls.insert(sources[file].calls.begin(), sources[file].calls.end());
    for (const std::string& g : sources[file].globalCalls)
      if (!set.functions.count(aliases.Hash(g))) calls.insert(g);
    for (const Literal& l : sources[file].literals)
      for (const NameRef* ref : index.Natives(l.call))
        if (Reaches(set, l, *ref)) use(ref, l.text);
  }
  // The data sets the set's scripts load themselves: each is in once its
  // load's callback is called, so what it holds resolves in that function
  // and all it calls, and in every other function of the set's scripts
  // (which the game may run after the load: one it runs too early is said
  // at run time), but the one making the load, before it is in.
  std::map<std::string, std::set<std::string>> loadedIn;  // function -> data sets
  struct Loaded {
    std::string data, file, callback;
    int line;
  };
  std::vector<Loaded> loads;
  std::map<std::string, std::set<std::string>> callees;  // the set's functions' global calls
  for (const auto& [file, group] : set.files)
    for (const auto& [function, called] : sources[file].callees) callees[function].insert(called.begin(), called.end());
  for (const auto& [file, group] : set.files)
    for (const DataLoad& d : sources[file].dataLoads) {
      char queued[DB_NAME_SIZE];
      const std::string data =
          DB_HostQueuedName(d.name.c_str(), queued, sizeof queued) ? std::string(queued) : Lower(d.name);
      for (const auto& [f, g] : set.files)
        for (const SourceFile::Defined& fn : sources[f].functions)
          if (Lower(fn.name) != d.function) loadedIn[Lower(fn.name)].insert(data);
      std::vector<std::string> open;
      if (!d.callback.empty()) open.push_back(d.callback);
      for (std::set<std::string> reached; !open.empty();) {
        const std::string fn = open.back();
        open.pop_back();
        if (!reached.insert(fn).second) continue;
        loadedIn[fn].insert(data);
        for (const std::string& c : callees[fn]) open.push_back(c);
      }
      loads.push_back({data, outToSrc.count(file) ? outToSrc[file] : file, d.callback, d.line});
    }
  // A place is its line, what gives the name there and the name.
  // already: the name resolved at another entry of the place.
  auto check = [&](const std::string& place, const NameRef& ref, const std::string& name, const std::string& what,
                   bool already = false, const std::string& within = "", const std::string& city = "",
                   bool leftOut = false, const std::string& instead = "", bool cityObject = false) {
    const std::string key = place + '\t' + what + '\t' + name;
    // What holds the rest (a file, a city) is refused before what it holds.
    const NameKind k = ref.kind;
    if (k == NameKind::FILE || k == NameKind::CITY_FOLDER || k == NameKind::CITY || k == NameKind::MISSION)
      (*causes)[key] = 1;
    std::string why;
    char text[768];
    if (leftOut) {
      snprintf(text, sizeof text, "%s: %s gives no %s, which the game needs to play it (%s)", place.c_str(),
               what.c_str(), NameKind_Name(ref.kind), set.name.c_str());
      (*misses)[key].push_back(text);
      (*causes)[key] = 1;
      return;
    }
    if (already || Resolve(set, ref, name, &why, 0, within, city)) return;
    if (!instead.empty()) why += "; " + instead;
    snprintf(text, sizeof text, "%s: %s hands the engine the %s '%s', which names nothing: %s (%s)", place.c_str(),
             what.c_str(), NameKind_Name(ref.kind), name.c_str(), why.c_str(), set.name.c_str());
    // A title's city object's miss shared with a mission is told as the
    // mission's, which plays the object in full.
    std::vector<std::string>& said = (*misses)[key];
    if (cityObject && staticsOfMissions) titleMisses.insert(key);
    if (!staticsOfMissions && titleMisses.erase(key)) said.clear();
    said.push_back(text);
  };
  for (bool more = true; more;) {
    more = false;
    for (const auto& [file, group] : set.files)
      for (const auto& [own, parent] : sources[file].parents)
        if (madeArchetypes.count(own) && madeArchetypes.insert(parent).second) more = true;
  }
  if (!staticsOfMissions) GatherMessages(set);
  // The title's and the credits' worlds play with the static group alone:
  // they and the records they name, and those these name, are linked in it.
  std::set<u32> played;
  std::map<u32, std::string> playedArchetypes;  // -> the level data set of the city placing it
  if (staticsOfMissions) {
    std::vector<const Record*> open;
    std::map<u32, const Record*> byHash;
    for (const auto& [file, group] : set.files)
      for (const Record& r : sources[file].records) {
        byHash.insert({r.hash, &r});
        if (r.type == "titlescreenworld" || r.type == "creditsscreenworld") open.push_back(&r);
      }
    for (const Record* r : open) played.insert(r->hash);
    // Their cities' objects are made there too: the archetypes the cities
    // place, with their parents.
    for (const Record* r : open)
      for (const ItemName& n : itemNames)
        if (n.ref->kind == NameKind::ARCHETYPE && !CityOf(*r).empty() && Lower(n.output) == CityOf(*r))
          playedArchetypes.insert({aliases.Hash(Lower(n.name)), CityOf(*r)});
    for (bool more = true; more;) {
      more = false;
      for (const auto& [file, group] : set.files)
        for (const auto& [own, parent] : sources[file].parents)
          if (playedArchetypes.count(own) && playedArchetypes.insert({parent, playedArchetypes[own]}).second)
            more = true;
    }
    while (!open.empty()) {
      const Record* r = open.back();
      open.pop_back();
      for (const Attr& a : r->attrs)
        for (const NameRef* ref : index.Fields(r->type, a.row, a.name)) {
          if (ref->kind != NameKind::DESC && ref->kind != NameKind::ANIMTABLE) continue;
          auto at = byHash.find(Keystone::Crc32(Lower(a.value).c_str()).Value());
          if (at != byHash.end() && played.insert(at->first).second) open.push_back(at->second);
        }
    }
  }
  // A record the set's archetypes name (a halo's) is the set's too.
  for (const auto& [file, group] : set.files)
    for (const SourceFile::Setting& st : sources[file].settings)
      if (madeArchetypes.count(st.full) || madeArchetypes.count(st.own)) use(st.ref, st.value);
  for (const auto& [file, group] : set.files) {
    const SourceFile& f = sources[file];
    for (const Record& r : f.records) {
      // A mission's record is linked with its own files only; a world's
      // with its mission's, which it plays in (any set when its mission
      // is none the disc has).
      if (r.type == "mission" && r.hash != set.missionHash) continue;
      if (r.type == "world" && set.missionHash && WorldMission(r) && WorldMission(r) != set.missionHash) continue;
      // With missions, the static group's records are linked in each
      // mission's set; the title's and the credits' worlds, which the game
      // plays with the static group alone, in it too, with what they name.
      if (staticsOfMissions && !played.count(r.hash)) continue;
      // A field the game reports left out (core/hostfields.h): once in
      // the record, or in each of its sub-rows that holds it.
      for (u32 i = 0; const HostNeededField* need = HostFields_NeededAt(i); i++) {
        if (r.type != need->type) continue;
        const char* dot = strchr(need->field, '.');
        const std::string row = dot ? Lower(std::string(need->field, dot)) : r.type;
        const std::string attr = Lower(dot ? dot + 1 : need->field);
        const std::vector<const NameRef*> refs = index.Fields(r.type, row, attr);
        if (refs.empty()) continue;  // none: tests/game/gamedesc_test.cpp requires a row
        auto given = [&](const std::vector<Attr>& attrs) {
          for (const Attr& a : attrs)
            if (a.name == attr && !a.value.empty()) return true;
          return false;
        };
        std::vector<int> lines;  // where it is left out
        if (need->defaulted) {  // absent it reads its default: only an empty value leaves it out
          for (const Attr& a : r.attrs)
            if (a.name == attr && a.value.empty()) lines.push_back(a.line);
        } else if (!need->each && !given(r.attrs)) {
          lines.push_back(r.at.line);
        }
        bool rowSeen = false;
        for (const Record::SubRow& sub : r.rows) {
          if (need->each && sub.tag == row && !given(sub.attrs)) lines.push_back(sub.line);
          rowSeen |= sub.tag == row;
          if (need->under && !rowSeen && sub.tag == need->under) lines.push_back(sub.line);
        }
        for (int line : lines) {
          char place[512], what[256];
          snprintf(place, sizeof place, "%s/%s:%d", src.c_str(), r.at.file.c_str(), line);
          snprintf(what, sizeof what, "the %s record '%s' (%s= %s)", r.type.c_str(), r.name.c_str(),
                   (need->each ? row + "." + attr : attr).c_str(), need->defaulted ? "empty" : "left out");
          check(place, *refs[0], "", what, false, "", "", true);
        }
      }
      record = &r;  // a label of its own lists
      std::vector<std::pair<const Attr*, const NameRef*>> named;
      for (const Attr& a : r.attrs)
        for (const NameRef* ref : index.Fields(r.type, a.row, a.name)) named.push_back({&a, ref});
      for (const auto& [attr, ref] : named) {
        const Attr& a = *attr;
        if (a.value.empty()) continue;
        if (ref->byUser && !used.count(r.hash) && !(ref->usedBy && calls.count(ref->usedBy))) continue;
        // A character's animation table "0..." is the engine's default one.
        if (r.type == "character" && a.name == "defaultanimtable" && a.value[0] == '0') continue;
        char place[512], what[256];
        snprintf(place, sizeof place, "%s/%s:%d", src.c_str(), r.at.file.c_str(), a.line);
        snprintf(what, sizeof what, "the %s record '%s' (%s=)", r.type.c_str(), r.name.c_str(), a.name.c_str());
        // A city's name is looked up in the folder its record gives; a
        // limbs name in the limbs record of the skeleton it gives.
        const std::string* folder = ref->kind == NameKind::CITY ? AttrOf(r.attrs, "path") : nullptr;
        if (ref->kind == NameKind::CITY && !folder) folder = AttrOf(r.attrs, "citypath");
        if (ref->kind == NameKind::LIMBS) folder = AttrOf(r.attrs, ref->skeleton);
        const std::string within = folder ? *folder : "";
        // A name of each level of detail the record draws ("_lodN"): level
        // 0, and every further level when it says uselod, as the game reads it.
        const size_t suffixLength = ref->suffix ? strlen(ref->suffix) : 0;
        if (suffixLength && ref->suffix[suffixLength - 1] == 'N') {
          const std::string* lod = AttrOf(r.attrs, "uselod");
          const std::string useLod = lod ? Lower(*lod) : "";
          const bool all = useLod == "yes" || useLod == "on" || useLod == "true" || useLod == "1";
          for (int level = 0; level < (all ? ref->levels : 1); level++) {
            char suffix[16], levelWhat[320];
            snprintf(suffix, sizeof suffix, "%.*s%d", (int)suffixLength - 1, ref->suffix, level);
            snprintf(levelWhat, sizeof levelWhat, "%s, its level %d,", what, level);
            NameRef at = *ref;
            at.suffix = nullptr;
            check(place, at, a.value + suffix, levelWhat, false,
                  ref->kind == NameKind::LIMBS ? within + suffix : within, CityOf(r));
          }
          continue;
        }
        check(place, *ref, a.value, what, false, within, CityOf(r));
      }
    }
    for (const SourceFile::Setting& st : f.settings) {
      auto playedIn = playedArchetypes.find(playedArchetypes.count(st.full) ? st.full : st.own);
      const bool made = staticsOfMissions ? playedIn != playedArchetypes.end()
                                          : madeArchetypes.count(st.full) || madeArchetypes.count(st.own);
      if (st.value.empty() || !made) continue;
      // Its script functions but its update (called each frame) run on what
      // play does to the object (an event, a spawn), which the title's and
      // the credits' screens do not.
      if (staticsOfMissions && st.ref->kind == NameKind::SCRIPT_FUNCTION && st.component != "archetype updatescript")
        continue;
      char place[512], what[256];
      snprintf(place, sizeof place, "%s/%s:%d", src.c_str(), outToSrc[file].c_str(), st.line);
      snprintf(what, sizeof what, "the archetype '%s' (%s)", st.archetype.c_str(), st.component.c_str());
      setting = &st;
      check(place, *st.ref, st.value, what, false, "", staticsOfMissions ? playedIn->second : "", false, "", true);
      setting = nullptr;
    }
    // A literal is linked to the native its call reaches (Reaches); a
    // name a data set the script loads itself holds resolves in that
    // load's callback.
    for (const Literal& l : f.literals) {
      if (staticsOfMissions) break;
      if (l.call == kStartMarkers && l.arg == 0) {
        // A marker of the city of the mission it is given for.
        for (u32 i = 0; const NameRef* ref = NameRef_At(i); i++) {
          if (ref->from != NameRefFrom::ENGINE || ref->kind != NameKind::MARKER ||
              strcmp(ref->owner, "the front end's world_start_markers") != 0)
            continue;
          auto city = missionCities.find(Keystone::Crc32(l.tableField.c_str()).Value());
          char place[512], what[256];
          snprintf(place, sizeof place, "%s/%s:%d", src.c_str(), outToSrc[file].c_str(), l.line);
          snprintf(what, sizeof what, "%s (mission %s)", kStartMarkers, l.tableField.c_str());
          // An entry of a mission the sources lack is not checked (a disc
          // may add its record as text).
          if (city != missionCities.end()) check(place, *ref, l.text, what, false, "", city->second);
        }
        continue;
      }
      const NameRef* first = nullptr;
      bool resolved = false;
      std::string loadedLater;  // a load whose callback would have it
      auto in = loadedIn.find(l.function);
      const std::set<std::string>* loaded = in == loadedIn.end() ? nullptr : &in->second;
      for (const NameRef* ref : index.Natives(l.call)) {
        if (!Reaches(set, l, *ref)) continue;
        // A placed object is the city's that plays the script: known only
        // for a script one mission's set alone loads.
        if ((ref->kind == NameKind::OBJECT || ref->kind == NameKind::RAIL || ref->kind == NameKind::AI_PORTAL) &&
            !oneCityScripts.count(file))
          continue;
        // A text in double quotes at a string's place is shown as written.
        if (ref->kind == NameKind::STRING && l.quoted) continue;
        std::string why;
        if (!first) first = ref;
        // One of the engine's own words the place takes in place of a name.
        if (ref->words && (" " + Lower(ref->words) + " ").find(" " + Lower(l.text) + " ") != std::string::npos)
          resolved = true;
        resolved = resolved || Resolve(set, *ref, l.text, &why, 0, "", "", loaded);
        for (const Loaded& d : loads) {
          const std::set<std::string> one{d.data};
          if (resolved || !loadedLater.empty() || !Resolve(set, *ref, l.text, &why, 0, "", "", &one)) continue;
          loadedLater =
              d.data + " holds it, which " + src + "/" + d.file + ":" + std::to_string(d.line) +
              " loads with mission:loaddata; the game has it only once that load calls back, so " +
              (d.callback.empty() ? std::string("give the load a script function by its name and name it there")
                                  : "name it in the callback '" + d.callback + "'");
        }
      }
      if (!first) continue;
      char place[512], what[256];
      snprintf(place, sizeof place, "%s/%s:%d", src.c_str(), outToSrc[file].c_str(), l.line);
      snprintf(what, sizeof what, "%s%s%s (argument %d%s%s)", first->owner, first->owner[0] ? ":" : "", first->name,
               first->arg, l.tableField.empty() ? "" : ", field ", l.tableField.c_str());
      if (!resolved && loadedLater.empty()) loadedLater = UnreadLoadNote(set, l, *first);
      check(place, *first, l.text, what, resolved, "", "", false, loadedLater);
    }
  }
  return true;
}

bool Linker::HasString(u32 hash, std::string* why) const {
  std::vector<std::string> lacking;
  for (size_t i = 0; i < strings.size(); i++)
    if (!strings[i]->HostHas(hash)) lacking.push_back(languages[i]);
  if (lacking.empty()) return true;
  *why = lacking[0];
  for (size_t i = 1; i < lacking.size(); i++) *why += (i + 1 == lacking.size() ? " and " : ", ") + lacking[i];
  *why += lacking.size() == 1 ? " holds no such string" : " hold no such string";
  return false;
}

bool Linker::CheckEmptyItems() {
  for (const auto& [file, f] : sources) {
    if (f.emptyItems.empty()) continue;
    const SourceFile::EmptyItem& e = f.emptyItems.front();
    return Fail(file,
                "%s/%s:%d: the archetype '%s' (%s) gives an item without a name (its items are %s names): the game "
                "would look up the name 0, which names nothing",
                src.c_str(), outToSrc.count(file) ? outToSrc[file].c_str() : file.c_str(), e.line, e.archetype.c_str(),
                e.list.c_str(), NameKind_Name(e.ref->kind));
  }
  return true;
}

bool Linker::CheckUnreadLoads() {
  for (const LoadSet& set : sets)
    for (const auto& [file, group] : set.files)
      for (const UnreadLoad& u : sources[file].unreadLoads)
        if (!u.quoted.empty())
          return Fail(file,
                      "%s/%s:%d: mission:%s is given '%s' in single quotes: that is a name (its hash), and the "
                      "game queues a file by its path as a text, so it loads nothing and never calls back; write "
                      "\"%s\" in double quotes",
                      src.c_str(), outToSrc[file].c_str(), u.line, u.call.c_str(), u.quoted.c_str(), u.quoted.c_str());
  return true;
}

std::string Linker::UnreadLoadNote(const LoadSet& set, const Literal& l, const NameRef& ref) {
  const NameKind k = ref.kind;
  if (k != NameKind::TEXTURE && k != NameKind::MESH && k != NameKind::ANIMATION && k != NameKind::SKELETON &&
      k != NameKind::LIMBS)
    return "";
  for (const auto& [file, group] : set.files)
    for (const UnreadLoad& u : sources[file].unreadLoads)
      if (u.quoted.empty() && u.function != l.function)
        return src + "/" + outToSrc[file] + ":" + std::to_string(u.line) + " loads a data set with mission:" + u.call +
               " by a name that is no literal text, so the baker cannot tell what it holds; give it the data set's "
               "path in double quotes there";
  return "";
}

bool Linker::Read() {
  if (!ReadManifests("")) return false;
  for (const auto& [outRel, srcRel] : outToSrc)
    if (!ReadSource(outRel)) return false;
  return LoadLanguages() && MakeSets();
}

bool Linker::MakeSets() {
  auto queued = [](const char* name) {
    char q[DB_NAME_SIZE];
    return DB_HostQueuedName(name, q, sizeof q) ? std::string(q) : Lower(name);
  };
  LoadSet boot;
  boot.name = "the boot files";
  for (u32 i = 0; i < GAME_BOOT_FILE_COUNT; i++)
    boot.files.push_back({queued(GAME_BOOT_FILES[i].name), GAME_BOOT_FILES[i].group});
  boot.files.push_back({queued(ROZida::STATUS_SCRIPT), 10});
  boot.files.push_back({queued(SaveGame::STATUS_SCRIPT), SaveGame::STATUS_GROUP});
  LoadSet statics = boot;
  statics.name = "the static group";
  for (u32 i = 0; i < GAME_STATIC_FILE_COUNT; i++)
    statics.files.push_back({queued(GAME_STATIC_FILES[i].name), GAME_STATIC_FILES[i].group});
  sets = {boot, statics};
  // Each mission: the static group and the files its record names.
  for (const auto& [file, group] : statics.files) {
    for (const Record& r : sources[file].records) {
      if (r.type != "mission") continue;
      LoadSet m = statics;
      m.name = "mission '" + r.name + "'";
      m.missionHash = r.hash;
      for (const Attr& a : r.attrs) {
        if (a.row != "file" || a.name != "name") continue;
        std::string q = queued(a.value.c_str());
        if (!ReadSource(q)) return false;
        // A file listed again is the one file the game already holds.
        bool listed = false;
        for (const auto& [held, g] : m.files) listed = listed || held == q;
        if (!listed) m.files.push_back({q, (int)r.hash});
      }
      sets.push_back(std::move(m));
    }
  }
  // The sets' data sets and streams, and their cities: the title's world's
  // for the boot files and the static group, a mission's own.
  std::string title;
  for (const auto& [file, group] : statics.files)
    for (const Record& r : sources[file].records)
      if (r.type == "titlescreenworld" && title.empty()) title = CityOf(r);
      else if (r.type == "creditsscreenworld" && creditsCity.empty()) creditsCity = CityOf(r);
  sets[0].city = sets[1].city = title;
  for (const auto& [file, group] : statics.files) {
    for (const Record& r : sources[file].records) {
      if (r.type != "mission") continue;
      for (LoadSet& m : sets) {
        if (m.missionHash != r.hash) continue;
        m.city = CityOf(r);
        missionCities[r.hash] = m.city;
        if (const std::string* stream = AttrOf(r.attrs, "streamanimfile"))
          if (!stream->empty()) m.holds.insert(Lower(*stream) + ".wii");
      }
    }
  }
  std::map<std::string, int> missionsHolding;
  for (size_t i = 2; i < sets.size(); i++)
    for (const auto& [file, group] : sets[i].files) missionsHolding[file]++;
  for (const auto& [file, count] : missionsHolding) {
    bool statics = false;
    for (const auto& [held, group] : sets[1].files) statics = statics || held == file;
    if (count == 1 && !statics && file.size() > 3 && file.compare(file.size() - 3, 3, ".ds") == 0)
      oneCityScripts.insert(file);
  }
  for (LoadSet& set : sets) {
    for (const auto& [file, group] : set.files) {
      set.holds.insert(Lower(file));
      const SourceFile& f = sources[file];
      for (const Record& r : f.records) set.records.insert({r.hash, r.type});
      for (const SourceFile::Defined& d : f.archetypes) set.archetypes.insert(d.hash);
      for (u32 key : f.renames) set.archetypes.insert(key);
      for (const SourceFile::Defined& d : f.functions) set.functions.insert(d.hash);
      set.tables.insert(f.tables.begin(), f.tables.end());
    }
  }
  return true;
}

// The rows of a record that the game's own reader of its type (one of its
// own, not a field table) keeps at most a number of: a row past them adds
// nothing.
struct ParsedRows {
  const char* type;
  const char* row;
  const char* counted;  // the attribute a row needs to take a place (null: every row)
  u32 most;
  const char* what;
};
const ParsedRows kParsedRows[] = {
    {"character", "skin", nullptr, (u32)CHARACTER_MAX_SKINS, "skins"},
    {"character", "damage", nullptr, (u32)CHARACTER_MAX_DAMAGE, "damage characters"},
    {"animtable", "set", "anim", (u32)ANIMTABLE_MAX_RECORDS, "animations"},
    {"characterblendmask", "mask", nullptr, (u32)BLENDMASK_MAX_ENTRIES, "bones"},
};

std::string Ordinal(u32 n) {
  const char* suffix = n % 10 == 1 && n % 100 != 11   ? "st"
                       : n % 10 == 2 && n % 100 != 12 ? "nd"
                       : n % 10 == 3 && n % 100 != 13 ? "rd"
                                                      : "th";
  return std::to_string(n) + suffix;
}

// "a 17th", "an 11th".
std::string AnOrdinal(u32 n) {
  const std::string o = Ordinal(n);
  return (o[0] == '8' || n == 11 || n == 18 ? "an " : "a ") + o;
}

bool Linker::CheckListedTypes() {
  auto holds = [](const LoadSet& set, const std::string& file) {
    for (const auto& [f, g] : set.files)
      if (f == file) return true;
    return false;
  };
  for (u32 t = 0; t < GAME_LISTED_TYPE_COUNT; t++) {
    const GameListedType& listed = GAME_LISTED_TYPES[t];
    const bool fixed = listed.in == GameListedIn::BOOT_FILES || listed.in == GameListedIn::STATIC_GROUP;
    const LoadSet& home = sets[listed.in == GameListedIn::BOOT_FILES ? 0 : 1];
    bool homeHolds = false;
    for (const auto& [file, group] : home.files)
      for (const Record& r : sources[file].records) homeHolds = homeHolds || r.type == listed.type;
    for (size_t i = 1; i < sets.size(); i++) {
      u32 count = 0;
      for (const auto& [file, group] : sets[i].files) {
        // A mission's own files: those the static group does not load.
        const bool own = i >= 2 && !holds(sets[1], file);
        for (const Record& r : sources[file].records) {
          if (r.type != listed.type) continue;
          std::string where;
          if (fixed && !holds(home, file) && (!listed.whileEmpty || homeHolds))
            where = "not " + home.name;
          else if (listed.in == GameListedIn::MISSION_FILES && !own)
            where = "not a mission's own files";
          if (!where.empty())
            return Fail(file, "%s/%s:%d: the %s record '%s' is in a file %s loads, %s: %s, so the game never sees "
                        "this one; put it in a file of %s",
                        src.c_str(), r.at.file.c_str(), r.at.line, r.type.c_str(), r.name.c_str(),
                        sets[i].name.c_str(), where.c_str(), listed.lister,
                        listed.in == GameListedIn::MISSION_FILES ? "the mission's own \"file\" rows"
                                                                 : home.name.c_str());
          // Counted where the game takes them: the home set's, a mission's
          // own, or all a set holds.
          if (fixed ? !holds(home, file) : listed.in == GameListedIn::MISSION_FILES && !own) continue;
          if (listed.most && ++count > listed.most)
            return Fail(file, "%s/%s:%d: the %s record '%s' is the %s of its type in %s, past the game's %u: %s, "
                        "and no more",
                        src.c_str(), r.at.file.c_str(), r.at.line, r.type.c_str(), r.name.c_str(),
                        Ordinal(count).c_str(), fixed ? home.name.c_str() : sets[i].name.c_str(), listed.most,
                        listed.lister);
        }
      }
    }
  }
  return true;
}

bool Linker::CheckLimits() {
  // The registered types' field tables, as the sets' checks hold them.
  {
    EngineHeapScope engine;
    DescMgr::Destroy();
    if (!DescMgr::Create(GAME_DESC_HEAP_BYTES)) return Fail("", "no memory for a descriptor manager");
    bakelib::RegisterDescTypes();
  }
  for (const LoadSet& set : sets)
    if (!CheckSetLimits(set)) return false;
  // The credits' lines: the game keeps a line's text (its style escapes
  // aside) in a buffer of its own size and cuts the rest.
  for (const auto& [file, source] : sources)
    for (const Record& r : source.records) {
      const std::string* credits = r.type == "scrollcredits" ? AttrOf(r.attrs, "filename") : nullptr;
      if (!credits || !outToSrc.count(Lower(*credits))) continue;
      const std::string text = outToSrc[Lower(*credits)];
      bake::Bytes bytes;
      if (!ReadFile(src + "/" + text, &bytes, err)) return false;
      int line = 1;
      for (size_t at = 0; at < bytes.size(); line++) {
        u32 kept = 0;
        for (; at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n'; at++) {
          if (bytes[at] != '\\') {
            kept++;
          } else if (at + 1 < bytes.size() && bytes[at + 1] != '\r' && bytes[at + 1] != '\n') {
            kept += bytes[++at] == '\\';  // "\\" is one; a style escape none
          }
        }
        if (kept > (u32)ScrollCredits::LINE_SIZE - 1)
          return Fail(Lower(*credits), "%s/%s:%d: a credits line of %u characters, past the %d the game keeps of a "
                      "line: it would cut the rest",
                      src.c_str(), text.c_str(), line, kept, ScrollCredits::LINE_SIZE - 1);
        if (at < bytes.size()) {
          const u8 first = bytes[at++];
          if (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n') && bytes[at] != first) at++;
        }
      }
    }
  // A sound project no "sfxbank" row adds is never loaded: its sounds are
  // silent.
  std::set<std::string> added;
  for (const auto& [file, source] : sources)
    for (const Record& r : source.records)
      for (const Record::SubRow& row : r.type == "sfxbanks" ? r.rows : std::vector<Record::SubRow>{})
        if (row.tag == "sfxbank") {
          const std::string* folder = AttrOf(row.attrs, "folder_wii");
          const std::string* project = AttrOf(row.attrs, "file");
          added.insert(Lower(JoinRel(folder ? *folder : "", project ? *project : "")));
        }
  for (const auto& [project, at] : soundSteps)
    if (!added.count(project))
      return Fail("", "%s/%s:%d: the sound project '%s' has no \"sfxbank\" row (file=\"%s\" folder_wii=\"%s\"): the "
                  "game adds the projects its \"sfxbanks\" records list, so this one is never loaded and its sounds "
                  "are silent",
                  src.c_str(), at.file.c_str(), at.line, project.c_str(),
                  project.substr(project.rfind('/') == std::string::npos ? 0 : project.rfind('/') + 1).c_str(),
                  project.rfind('/') == std::string::npos ? "" : project.substr(0, project.rfind('/')).c_str());
  return true;
}

// person:settexturecolor(target, source, section, ishair) copies the
// section's palette entries from the source's texture unit into the
// target's: both must be C8 with palettes, the target a skin a character's
// texture unit carries, the source one a character's skin makes resident.
// A literal is refused when no set loading its script gives that.
bool Linker::CheckBlends() {
  for (const auto& [file, source] : sources)
    for (const Literal& l : source.literals) {
      if (l.call != "settexturecolor" || !l.method || (l.arg != 1 && l.arg != 2) || !l.tableField.empty()) continue;
      const char* role = l.arg == 1 ? "target" : "source";
      const u32 hash = aliases.Hash(Lower(l.text));
      std::string why;
      for (const LoadSet& set : sets) {
        bool holds = false;
        for (const auto& [f, g] : set.files) holds = holds || f == file;
        if (!holds || set.name == sets[0].name) continue;
        bool skin = false;
        for (const auto& [f, g] : set.files)
          for (const Record& r : sources[f].records)
            for (const Record::SubRow& row : r.type == "character" ? r.rows : std::vector<Record::SubRow>{})
              if (const std::string* name = row.tag == "skin" ? AttrOf(row.attrs, "name") : nullptr)
                skin = skin || aliases.Hash(Lower(*name)) == hash;
        if (!palettised.count(hash))
          why = "no texture item bakes it C8, so it has no palette (an indexed PNG of sides in 8 x 4 tiles, or C8 on "
                "its texture line)";
        else if (!skin)
          why = std::string("it is no character's skin in ") + set.name + ", so no texture unit of a character " +
                (l.arg == 1 ? "carries it" : "holds it") + " (give a character a skin row of it)";
        else {
          why.clear();
          break;
        }
      }
      if (why.empty()) continue;
      return Fail(outToSrc.count(file) ? file : "",
                  "%s/%s:%d: person:settexturecolor's %s '%s' can take no palette blend: %s; the blend would copy "
                  "nothing",
                  src.c_str(), (outToSrc.count(file) ? outToSrc[file] : file).c_str(), l.line, role, l.text.c_str(),
                  why.c_str());
    }
  return true;
}

bool Linker::CheckSetLimits(const LoadSet& set) {
  u32 banks = 0;
  for (const auto& [file, group] : set.files) {
    const std::string gone = outToSrc.count(file) ? file : "";
    for (const Record& r : sources[file].records) {
      auto refuse = [&](int line, const std::string& what) {
        return Fail(gone, "%s/%s:%d: the %s record '%s' %s", src.c_str(), r.at.file.c_str(), line, r.type.c_str(),
                    r.name.c_str(), what.c_str());
      };
      // A list of the record's field table: a row past its slots is dropped.
      const DescMgr::DescType* t = DescMgr::FindType(Keystone::Crc32(r.type.c_str()).Value());
      for (int f = 0; t && t->fields && f < t->fieldCount; f++) {
        const DescriptorEntry& g = t->fields[f];
        if (g.type != DESC_GROUP || !g.strideOrLength || g.select || !g.tag) continue;
        u32 rows = 0;
        for (const Record::SubRow& row : r.rows)
          if (row.tag == Lower(g.tag.get()) && ++rows > g.count)
            return refuse(row.line, "has " + AnOrdinal(rows) + " \"" + g.tag.get() + "\" row, past the game's " +
                                        std::to_string(g.count) + ": its record holds " + std::to_string(g.count) +
                                        " and the game drops the rest");
      }
      for (const ParsedRows& p : kParsedRows) {
        if (r.type != p.type) continue;
        u32 rows = 0;
        for (const Record::SubRow& row : r.rows) {
          const std::string* counted = p.counted ? AttrOf(row.attrs, p.counted) : nullptr;
          if (row.tag == p.row && (!p.counted || (counted && !counted->empty())) && ++rows > p.most)
            return refuse(row.line, "has " + AnOrdinal(rows) + " \"" + p.row + "\" row, past the game's " +
                                        std::to_string(p.most) + " " + p.what + ": the game drops the rest");
        }
      }
      // A text past its field's buffer is cut.
      for (const Attr& a : r.attrs) {
        const DescriptorEntry* e = TextField(r.type, a.row, a.name);
        if (!e && a.row == r.type) e = TextField(r.type, "", a.name);
        if (!e || a.value.size() < e->strideOrLength) continue;
        const std::string cut = a.value.substr(0, e->strideOrLength - 1);
        const bool named = !index.Fields(r.type, a.row, a.name).empty();
        return refuse(a.line, "gives " + a.name + "= '" + a.value + "', " + std::to_string(a.value.size()) +
                                  " characters; the game keeps at most " + std::to_string(e->strideOrLength - 1) +
                                  " of them in that field" +
                                  (named ? " and would look up '" + cut + "'" : ", so it reads '" + cut + "'"));
      }
      // The sound projects: the manager holds ten, each opened as its
      // folder and file joined, in buffers of their own sizes.
      if (r.type != "sfxbanks") continue;
      using Keystone::Sound::SoundBank;
      for (const Record::SubRow& row : r.rows) {
        if (row.tag != "sfxbank") continue;
        if (++banks > (u32)Keystone::Sound::SoundMgr::MAX_BANKS)
          return refuse(row.line, "adds " + AnOrdinal(banks) + " sound project in " + set.name +
                                      ", past the game's " + std::to_string(Keystone::Sound::SoundMgr::MAX_BANKS) +
                                      ": the sound manager adds no more, and its sounds are silent");
        const std::string* folderAt = AttrOf(row.attrs, "folder_wii");
        const std::string* fileAt = AttrOf(row.attrs, "file");
        const std::string folder = Lower(folderAt ? *folderAt : ""), project = Lower(fileAt ? *fileAt : "");
        if (folder.size() >= (size_t)SoundBank::FOLDER_SIZE)
          return refuse(row.line, "gives folder_wii= '" + folder + "', " + std::to_string(folder.size()) +
                                      " characters, past the " + std::to_string(SoundBank::FOLDER_SIZE - 1) +
                                      " the game keeps a project's folder in: it refuses the project and its "
                                      "sounds are silent");
        if (project.empty() || !SoundBank::NamesFit(project.c_str(), "", 1)) continue;  // the file's own place
        const std::string opened = Lower(JoinRel(folder, project + ".fev"));
        if (files.count(opened)) continue;
        std::string made;
        for (const auto& [step, at] : soundSteps)
          if (step == project || (step.size() > project.size() &&
                                  step.compare(step.size() - project.size() - 1, std::string::npos, "/" + project) == 0))
            made = step.substr(0, step.size() - project.size() - (step.size() > project.size()));
        bool folderHolds = folder.empty();
        for (const auto& [step, at] : soundSteps)
          folderHolds = folderHolds || step.compare(0, folder.size() + 1, folder + "/") == 0;
        const std::string said = folderHolds ? "adds the sound project '" + project + "' in folder_wii= '" + folder + "'"
                                             : "hands the engine the sound folder '" + *folderAt +
                                                   "', which names nothing: no sounds step of the disc makes a "
                                                   "project in it";
        return refuse(row.line, said + ": the game opens '" + opened + "', which no manifest makes" +
                                    (soundSteps.count(project) || !made.empty()
                                         ? " (its sounds step is in the folder '" + made + "': give folder_wii=\"" +
                                               made + "\")"
                                         : ""));
      }
    }
  }
  // The data sets a mission's scripts load at once: the mission holds four.
  // Only where no script of the set unloads one is the count known here.
  if (!set.missionHash) return true;
  bool unloads = false;
  for (const auto& [file, group] : set.files) unloads = unloads || sources[file].calls.count("unloaddata");
  std::set<std::string> loaded;
  for (const auto& [file, group] : unloads ? decltype(set.files){} : set.files)
    for (const Literal& l : sources[file].literals) {
      if (l.call != "loaddata" || !l.method || l.arg != 1 || l.tableField.size() ||
          !loaded.insert(Lower(l.text)).second || loaded.size() <= (size_t)Mission::MAX_DATA_RECORDS)
        continue;
      return Fail(outToSrc.count(file) ? file : "",
                  "%s/%s:%d: mission:loaddata('%s') is the %s data set %s's scripts load, and none is unloaded: a "
                  "mission holds %d at once, and the game refuses the rest",
                  src.c_str(), (outToSrc.count(file) ? outToSrc[file] : file).c_str(), l.line, l.text.c_str(),
                  Ordinal((u32)loaded.size()).c_str(), set.name.c_str(), Mission::MAX_DATA_RECORDS);
    }
  return true;
}

bool Linker::OverrideGives(const std::string& type, const std::string& setting, const std::string& word,
                           const std::string& level) const {
  std::string open;  // the component type the override's fields are of
  const Override* last = nullptr;
  for (const Override& o : overrides) {
    if (last && (last->at.file != o.at.file || last->at.line != o.at.line)) open.clear();
    last = &o;
    if (o.key == "comp") open = Lower(o.second);
    if ((level.empty() || o.level == level) && open == type && o.key == "word" && Lower(o.first) == setting &&
        Lower(o.second) == Lower(word))
      return true;
  }
  return false;
}

// A placed object's overrides are read by the game as its archetype's
// settings are: a component type it knows (a component the archetype names
// keeps its type, else the game adds one of the type), and each setting one
// its component type has. What the game would drop is refused here.
bool Linker::CheckOverrides() {
  std::map<u32, const std::map<std::string, std::string>*> names;
  std::map<u32, u32> parents;
  for (auto& [file, f] : sources) {
    for (const auto& [archetype, byName] : f.componentNames) names[archetype] = &byName;
    parents.insert(f.parents.begin(), f.parents.end());
  }
  std::string type;  // the open component's type, lower-cased
  const ArchetypeMgr::Registration* reg = nullptr;
  const Override* last = nullptr;
  for (const Override& o : overrides) {
    if (last && (last->at.file != o.at.file || last->at.line != o.at.line)) type.clear();
    last = &o;
    auto fail = [&](const std::string& why) {
      return Fail(o.output, "%s/%s:%d: the placed object '%s' overrides %s=%s:%s: %s", src.c_str(), o.at.file.c_str(),
                  o.at.line, o.object.c_str(), o.key.c_str(), o.first.c_str(), o.second.c_str(), why.c_str());
    };
    if (o.key == "comp") {
      type = Lower(o.second);
      reg = ArchetypeMgr::FindRegistration(aliases.Hash(type));
      if (!reg) return fail("the engine has no component type '" + o.second + "'");
      // The archetype's (or a parent's) component of that name.
      for (u32 a = aliases.Hash(o.archetype), depth = 0; a && depth < 16; depth++) {
        auto at = names.find(a);
        if (at != names.end())
          if (auto named = at->second->find(Lower(o.first)); named != at->second->end()) {
            if (named->second != type)
              return fail("its archetype's component '" + o.first + "' is a '" + named->second +
                          "', so the game drops the override");
            break;
          }
        auto p = parents.find(a);
        a = p == parents.end() ? 0 : p->second;
      }
      continue;
    }
    if (o.key != "word" && o.key != "float" && o.key != "list") continue;
    if (!reg) continue;  // the city step refuses a field before any comp=
    if (!Component_FindField(reg->table, (unsigned)reg->count, aliases.Hash(o.first)))
      return fail("the component type '" + type + "' has no setting '" + o.first + "', so the game drops it");
  }
  return true;
}

// Whether a and b are one edit apart (a letter changed, added, dropped, or
// two side by side swapped): a misspelling of the other.
bool OneEditApart(const std::string& a, const std::string& b) {
  if (a == b || (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > 1) return false;
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  auto same = [&](size_t x, size_t y) { return a.compare(x, std::string::npos, b, y, std::string::npos) == 0; };
  if (a.size() == b.size())
    return same(i + 1, i + 1) ||
           (i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && same(i + 2, i + 2));
  return a.size() > b.size() ? same(i + 1, i) : same(i, i + 1);
}

void Linker::GatherMessages(const LoadSet& set) {
  struct Given {
    std::string place, what, word, output;
    bool sent;
  };
  std::vector<Given> given;
  std::set<u32> sent, taken;  // the engine's own messages match too (NameRef_EngineMessage)
  // The words each side gives as written, lower-cased (a miss is told
  // against them).
  std::set<std::string> sentWords, takenWords;
  std::map<std::string, int> scriptWords;  // the set's scripts' words, less those handed to a send
  auto place = [&](const std::string& file, int line) {
    return src + "/" + (outToSrc.count(file) ? outToSrc[file] : file) + ":" + std::to_string(line);
  };
  auto give = [&](Given g) {
    (g.sent ? sent : taken).insert(MessageHash(aliases, g.word));
    (g.sent ? sentWords : takenWords).insert(Lower(g.word));
    given.push_back(std::move(g));
  };
  auto messageKind = [](const NameRef* ref) {
    return ref && (ref->kind == NameKind::MESSAGE_SENT || ref->kind == NameKind::MESSAGE_TAKEN);
  };
  for (const auto& [file, group] : set.files) {
    const SourceFile& f = sources[file];
    // The settings of its archetypes: every one of its files', whether the
    // link sees it made or not (a script function may make it by a name
    // handed down).
    for (const SourceFile::Setting& st : f.settings)
      if (messageKind(st.ref) && !st.value.empty())
        give({place(file, st.line), "the archetype '" + st.archetype + "' (" + st.component + ")", st.value, file,
              st.ref->kind == NameKind::MESSAGE_SENT});
    // The attacks' messages to their weapons.
    for (const Record& r : f.records)
      for (const Attr& a : r.attrs)
        for (const NameRef* ref : index.Fields(r.type, a.row, a.name))
          if (messageKind(ref) && !a.value.empty())
            give({place(file, a.line), "the " + r.type + " record '" + r.name + "' (" + a.name + "=)", a.value, file,
                  ref->kind == NameKind::MESSAGE_SENT});
    // The scripts: a word handed to a send, and every other word, which an
    // event script may compare the message with or a send may read.
    for (const auto& [word, count] : f.words) scriptWords[word] += count;
    for (const Literal& l : f.literals)
      for (const NameRef* ref : index.Natives(l.call))
        if (messageKind(ref) && Reaches(set, l, *ref)) {
          give({place(file, l.line),
                std::string(ref->owner) + ":" + ref->name + " (argument " + std::to_string(ref->arg) + ")", l.text,
                file, true});
          scriptWords[Lower(l.text)]--;
          break;
        }
  }
  for (const auto& [word, count] : scriptWords)
    if (count > 0) {
      sent.insert(MessageHash(aliases, word)), taken.insert(MessageHash(aliases, word));
      sentWords.insert(word), takenWords.insert(word);
    }
  // The overrides of the objects its city places.
  std::string type;
  const Override* last = nullptr;
  for (const Override& o : overrides) {
    if (last && (last->at.file != o.at.file || last->at.line != o.at.line)) type.clear();
    last = &o;
    if (o.key == "comp") type = Lower(o.second);
    if (o.level != set.city || o.key != "word" || o.second.empty()) continue;
    const NameRef* ref = index.Setting(type, o.first);
    if (messageKind(ref))
      give({src + "/" + o.at.file + ":" + std::to_string(o.at.line),
            "the placed object '" + o.object + "' (" + type + " " + o.first + ")", o.second, o.output,
            ref->kind == NameKind::MESSAGE_SENT});
  }
  // A word nothing matches is an open end the data may leave (a signal no
  // one answers yet, a switch no one throws); one a letter from a word the
  // other side gives is a misspelling of it, which the game would drop.
  for (const Given& g : given) {
    MessagePlace& p = messagePlaces[g.place + '\t' + g.what + '\t' + g.word];
    if (p.matched) continue;
    const std::set<std::string>& other = g.sent ? takenWords : sentWords;
    const auto near = std::find_if(other.begin(), other.end(),
                                   [&](const std::string& w) { return OneEditApart(Lower(g.word), w); });
    const u32 hash = MessageHash(aliases, g.word);
    if ((g.sent ? taken : sent).count(hash) || NameRef_EngineMessage(hash) || near == other.end()) {
      p.matched = true;
      continue;
    }
    if (!p.said.empty()) continue;
    // A sender and a listener a letter apart, neither matched: told at the
    // listener, naming the sender's place (either may be the misspelt one).
    const auto pair = std::find_if(given.begin(), given.end(), [&](const Given& o) {
      const u32 h = MessageHash(aliases, o.word);
      return o.sent != g.sent && Lower(o.word) == *near && !(o.sent ? taken : sent).count(h) && !NameRef_EngineMessage(h);
    });
    if (g.sent && pair != given.end()) {
      p.matched = true;
      continue;
    }
    p.output = g.output;
    const NameKind kind = g.sent ? NameKind::MESSAGE_SENT : NameKind::MESSAGE_TAKEN;
    p.said = g.place + ": " + g.what + " hands the engine the " + NameKind_Name(kind) + " '" + g.word +
             "', which names nothing: it is none of " + NameKind_List(kind) + ", though '" + *near + "' is one" +
             (pair != given.end() ? " (" + pair->what + " sends it at " + pair->place + ", and nothing takes that)"
                                  : "") +
             " (" + set.name + ")";
  }
}

bool Linker::CheckMessages() {
  for (const auto& [key, p] : messagePlaces)
    if (!p.matched) return Fail(p.output, "%s", p.said.c_str());
  return true;
}

bool Linker::Run() {
  if (!Read() || !CheckUnreadLoads() || !CheckEmptyItems()) return false;
  const LoadSet& statics = sets[1];
  std::map<std::string, std::vector<std::string>> misses;
  std::map<std::string, int> causes;
  if (!CheckListedTypes() || !CheckLimits()) return false;
  if (!CheckOverrides()) return false;
  for (const LoadSet& s : sets)
    if (!CheckSet(s, &misses, &causes)) return false;
  // The engine's own look-ups: strings in every language, the rest in the
  // static group (the front end's and the game's scripts and archetypes).
  for (u32 i = 0; const NameRef* ref = NameRef_At(i); i++) {
    if (ref->from != NameRefFrom::ENGINE || !ref->needed || (ref->home && !files.count(ref->home))) continue;
    std::string why;
    if (Resolve(statics, *ref, ref->name, &why, NameRef_Hash(*ref))) continue;
    // Named at the file the game finds it in, whose output goes.
    const std::string home = ref->home ? outToSrc.count(ref->home) ? outToSrc[ref->home] : ref->home : "";
    return Fail(ref->home ? ref->home : "", "%s%s%s: %s looks up the %s '%s' (0x%08X), which names nothing: %s",
                src.c_str(), home.empty() ? "" : "/", home.c_str(), ref->owner, NameKind_Name(ref->kind), ref->name,
                NameRef_Hash(*ref), why.c_str());
  }
  // The manifests' items: a city's in every set that plays the city (the
  // title's with the static group alone), another's, or a city no set
  // plays, with the static group.
  for (const ItemName& n : itemNames) {
    const std::string city = Lower(n.output);
    std::vector<const LoadSet*> playing;
    for (size_t i = 1; i < sets.size(); i++)
      if (sets[i].city == city || (i == 1 && creditsCity == city)) playing.push_back(&sets[i]);
    if (playing.empty()) playing.push_back(&statics);
    for (const LoadSet* set : playing) {
      std::string why;
      if (Resolve(*set, *n.ref, n.name, &why, 0, "", city)) continue;
      return Fail(n.output, "%s/%s:%d: the %s hands the engine the %s '%s', which names nothing: %s (%s)", src.c_str(),
                  n.at.file.c_str(), n.at.line, n.what.c_str(), NameKind_Name(n.ref->kind), n.name.c_str(),
                  why.c_str(), set->name.c_str());
    }
  }
  // A sound plays the event its id numbers in its project: the event of
  // its own name (a voice line's id is its place in the voice bank).
  for (const SoundRow& r : soundRows) {
    auto project = projectEvents.find(Lower(r.project));
    if (r.group == "dialog" || project == projectEvents.end()) continue;  // a project none makes: its own place
    const std::vector<std::string>& events = project->second.names;
    char* end = nullptr;
    const long id = strtol(r.id.c_str(), &end, 10);
    const bool number = !r.id.empty() && *end == 0;
    const size_t own = std::find(events.begin(), events.end(), Lower(r.name)) - events.begin();
    if (number && id >= 1 && (size_t)id <= events.size() && (size_t)id == own + 1) continue;
    const std::string step = src + "/" + project->second.at.file + ":" + std::to_string(project->second.at.line);
    const std::string given =
        !number || id < 1 || (size_t)id > events.size()
            ? "which is no event of its project '" + r.project + "' (it has " + std::to_string(events.size()) +
                  ", from id 1)"
            : "the event '" + events[id - 1] + "' of its project '" + r.project + "'";
    const std::string wanted = own < events.size()
                                   ? "its own event '" + Lower(r.name) + "' is id " + std::to_string(own + 1)
                                   : "its project has no event '" + Lower(r.name) + "'";
    return Fail(r.output, "%s/%s:%d: the sound '%s' gives id=\"%s\", %s; %s (%s makes the project): the game would "
                "play another sound, or none",
                src.c_str(), r.at.file.c_str(), r.at.line, r.name.c_str(), r.id.c_str(), given.c_str(),
                wanted.c_str(), step.c_str());
  }
  // A place is refused when a set holding it does not resolve its name;
  // the files and cities first, whose lack explains the rest.
  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& [key, list] : misses) order.push_back({causes.count(key) ? "0" : "1", key});
  std::sort(order.begin(), order.end());
  for (const auto& [rank, key] : order) {
    const std::vector<std::string>& list = misses[key];
    const std::string place = key.substr(0, key.find('\t'));
    std::string file = place.substr(src.size() + 1, place.rfind(':') - src.size() - 1);
    std::string outRel;
    for (const auto& [o, s] : outToSrc)
      if (s == file) outRel = o;
    return Fail(outRel, "%s", list.front().c_str());
  }
  // Once every name resolves: the messages, then the palette blends the
  // scripts ask for.
  return CheckMessages() && CheckBlends();
}

}  // namespace linking

bool LinkDisc(const std::string& src, const std::string& out, const Aliases& aliases, std::string* err) {
  linking::Linker l(src, out, aliases, err);
  bool ok = l.Run();
  EngineHeapScope engine;
  DescMgr::Destroy();
  if (!DescMgr::Create(4 << 20)) {
    if (ok) *err = "no memory for the descriptor manager";
    return false;
  }
  bakelib::RegisterDescTypes();
  return ok;
}

}  // namespace disc
