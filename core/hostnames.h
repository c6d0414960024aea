// Host: names from data that find nothing at run time. A name crosses from
// data into the engine as a hash; the text readers (descriptor files, string
// files, script sources) remember the text each hash was made from and the
// file it was read from, so that a look-up that finds nothing can name it as
// the data wrote it (a name read only from a binary file is shown as its
// hash). The look-up primitives report themselves; one line per kind,
// name and giver, for good:
//   "Data: Error, GIVER names the KIND 'NAME', which is not on the disc"
// (a name of hash 0 is no name: "GIVER names no KIND"; a record's field
// left out is told by core/hostfields.h, naming its field).
// The giver is the innermost HostNamesGiver alive (a record's reader, an
// archetype's build, a container's component run, an AI class's functions
// called, a native run from a script), else the file the name's text was
// read from, else "the data". A giver that describes on demand costs
// nothing until a line is logged. A look-up whose absence is settled
// (a probe) carries HostProbe in its name and says nothing.
// Where the game cannot play without the name, the giver's file is reported
// as damaged instead, naming the record and the name (the disc-error screen).
// The kinds are the words of the baker's table of names: "string",
// "descriptor" (with its type), "archetype", "texture", "mesh", "animation",
// "animation table", "sound", "marker", "script function", "world",
// "mission", "city folder", "file", "collision shape"; a label matched against a list is said
// by its list's kind: "sound group", "interest list", "interest type",
// "bone type", "capsule zone", "trigger group", "palette section", "rail",
// "camera track", "script global", "move", "skeleton marker", "priority",
// "vision mode", "relation", "weapon place", "path kind", "text alignment",
// "horizontal alignment", "text size", "anchor", "bar growth",
// "fade direction", "hand", "ability", "animation order", "camera mode",
// "speaker block", "text texture alignment", "sent message", "voice line", "material", "note",
// "sound event group", "struggle animation", "animator", "AI map portal",
// "statistic", "mesh group", "person type",
// "attack type", "attack attribute", "collision layer", "movement mode",
// "bone axis", "weapon type", "mood", "render bin", "blend", "carry kind",
// "flock rule", "interact mode", "reverb".
// Texts are kept whole (control bytes shown escaped, "\xNN"); a full table
// of reports logs one line saying so and names nothing more.
// Fixed tables, no heap. Main thread only.
#pragma once

#include "host/types.h"

// Remembers text as the name of hash (the first text met for a hash stays),
// read from the innermost HostNamesSource alive, if any.
void HostNames_Remember(u32 hash, const char* text);
// The remembered text of hash, else "0x%08X" in buf; never null.
const char* HostNames_Written(u32 hash, char* buf, u32 size);
// The file the remembered text of hash was read from; null when unknown.
const char* HostNames_Source(u32 hash);
// One "Data: Error" line for kind and hash, the first time only; giver says which file and record handed the name over (null: the current
// giver, see above). Returns true when it logged.
bool HostNames_ReportLack(const char* kind, u32 hash, const char* giver = nullptr);
// HostNames_ReportLack with the giver "the record 'NAME' (TYPE)", of the
// record of type named record.
bool HostNames_RecordLack(const char* kind, u32 hash, const char* type, u32 record);
// The same name as a lack the game cannot play without: file is reported
// damaged, "its record RECORD names the KIND 'NAME', which is not on the
// disc" (once a file).
void HostNames_DamageLack(const char* kind, u32 hash, const char* file, const char* record);
// "'NAME' (TYPE)" of a record into out, the name as remembered.
const char* HostNames_Record(const char* type, u32 name, char* out, u32 size);
// The current giver's text into out (see above); never null.
const char* HostNames_Giver(char* out, u32 size);
// Forgets the lines already logged (a new game session in tests).
void HostNames_ResetReports();

// While alive, names remembered were read from file (a text file's reader).
class HostNamesSource {
 public:
  explicit HostNamesSource(const char* file);
  ~HostNamesSource();
  HostNamesSource(const HostNamesSource&) = delete;
  HostNamesSource& operator=(const HostNamesSource&) = delete;
};

// While alive, lacks are reported as given by this giver: a fixed text, or
// one that describe writes on demand (only when a line is logged).
class HostNamesGiver {
 public:
  typedef void (*Describe)(char* out, u32 size, const void* user);
  explicit HostNamesGiver(const char* text);
  HostNamesGiver(Describe describe, const void* user);
  // The record of type named record: "the record 'NAME' (TYPE)".
  HostNamesGiver(const char* type, u32 record);
  ~HostNamesGiver();
  HostNamesGiver(const HostNamesGiver&) = delete;
  HostNamesGiver& operator=(const HostNamesGiver&) = delete;

  // Host: as HostNamesGiver(describe, user), and while the record of places
  // is on, hand(user) tells it the names this giver hands over (a native's
  // arguments): nothing is added to the caller's path when it is off.
  HostNamesGiver(Describe describe, const void* user, void (*hand)(const void* user));

 private:
  char mText[320];
};

// ---- The record of places ---------------------------------------------------
// The proof that the names table (components/namerefs.cpp) is whole: in the
// test runs (QS_ACTED_DIR names a folder) the readers through which data
// hands the engine a name tell the record each name and the place it came
// from, and the look-up primitives tell it each look-up by a data name,
// found or not. At exit each process writes "<folder>/<program>-<pid>.names":
// every place that handed a name over (whether or not anything looked it
// up) and every distinct (kind, places) looked up, which tools/namesbyuse.cpp
// checks against the table. A look-up made during a native's call of a
// name that call handed over comes from that call's places alone (another
// place that handed the same name is not its giver). Off, each call is one
// predictable branch.
// The places' sources, as NameRefFrom numbers them (checked there).
enum HostNamesFrom : u8 {
  HOSTNAMES_FIELD,    // a descriptor type's tag, its attribute ("row.attribute" on a sub-row)
  HOSTNAMES_NATIVE,   // a native's class ("" for a global) and script name, the argument, a table's field
  HOSTNAMES_ITEM,     // a manifest step's kind, the item's kind and the word
  HOSTNAMES_ENGINE,   // a name the engine's code builds on purpose: who and why (never a row)
  HOSTNAMES_SETTING,  // a component type and the setting's name (or "0x" and its hash)
};
extern bool gHostNamesRecording;
void HostNames_HandedAt(u32 hash, u8 from, const char* owner, const char* name, u32 arg, u32 field);
void HostNames_DerivedAt(u32 derived, u32 base, const char* how);
void HostNames_LookedUpAt(const char* kind, u32 hash, const char* type);
// The place's id for HostNames_HandedFrom (a reader that hands over from the
// same place often keeps it); 0 when the record is full.
u32 HostNames_PlaceAt(u8 from, const char* owner, const char* name, u32 arg, u32 field);
// The place's id of a component type's setting, both known by their hashes
// (as the settings' readers write them); 0 when the record is off or full.
u32 HostNames_SettingPlace(u32 type, u32 setting);
// hash was handed over from the place of that id.
void HostNames_HandedFrom(u32 hash, u32 place);
// The same, handed again by a HostNamesHandAgain: for a look-up of kind alone.
void HostNames_HandedAgain(u32 hash, u32 place, const char* kind);
// hash was handed over from the place (from, owner, name); arg and field
// (a table field's hash) for a native. Names of hash 0 are not recorded.
inline void HostNames_Handed(u32 hash, u8 from, const char* owner, const char* name, u32 arg = 0, u32 field = 0) {
  if (gHostNamesRecording) HostNames_HandedAt(hash, from, owner, name, arg, field);
}
// hash was handed over from the place (from, owner, name) by the
// derivation how: a binary record that keeps only the derived name (a
// level's "walker_lod1", never "walker").
void HostNames_HandedAsAt(u32 hash, const char* how, u8 from, const char* owner, const char* name);
inline void HostNames_HandedAs(u32 hash, const char* how, u8 from, const char* owner, const char* name) {
  if (gHostNamesRecording) HostNames_HandedAsAt(hash, how, from, owner, name);
}
// derived is made from base by how (a suffix, "_lod1"): it comes from
// base's places by that derivation.
inline void HostNames_Derived(u32 derived, u32 base, const char* how) {
  if (gHostNamesRecording) HostNames_DerivedAt(derived, base, how);
}
// A look-up by a data name of kind (hostnames' words; a descriptor's type
// tag in type), found or not.
inline void HostNames_LookedUp(const char* kind, u32 hash, const char* type = nullptr) {
  if (gHostNamesRecording) HostNames_LookedUpAt(kind, hash, type);
}
// ---- Names kept for a later look-up ----
// A name kept to be looked up after the call or read that handed it over (a
// request a native files, a setting a spawner keeps) keeps the places it
// came from while the record is on; the code that looks it up later opens a
// HostNamesHandAgain with them, so that the look-up comes from those places
// alone, as one made during the native's call does. Off, keeping is one
// predictable branch and the scope does nothing.
// The ids of the places the innermost native call alive handed hash over
// from, into places (at most max); their count, 0 when no call alive handed
// it (or the record is off).
u32 HostNames_PlacesOfCall(u32 hash, u32* places, u32 max);
struct HostNamesKept {
  static constexpr u32 kMax = 12;
  u32 hash[kMax];
  u32 place[kMax];
  const char* kind[kMax];  // the look-up's kind it is kept for (hostnames' words)
  u32 n = 0;
  // name, for a look-up of kind, with the places the native call alive
  // handed it over from.
  void FromCall(u32 name, const char* lookedUpAs) {
    if (gHostNamesRecording) KeepFromCall(name, lookedUpAs);
  }
  void KeepFromCall(u32 name, const char* lookedUpAs);
  // name, for a look-up of kind, with the place of that id (HostNames_PlaceAt;
  // 0 keeps nothing); past kMax pairs, nothing more.
  void Keep(u32 name, u32 id, const char* lookedUpAs);
};
// While alive (and the record on), the kept names are handed over again
// from their places, as a native's call hands its arguments, each for a
// look-up of its kind alone (the same word may name a record and a
// texture); it names no giver of its own: a lack is named by the giver
// around it.
class HostNamesHandAgain {
 public:
  explicit HostNamesHandAgain(const HostNamesKept& kept);
  ~HostNamesHandAgain();
  HostNamesHandAgain(const HostNamesHandAgain&) = delete;
  HostNamesHandAgain& operator=(const HostNamesHandAgain&) = delete;

 private:
  bool mOpen;
};
// True while a giver that hands names over (a native's call) is alive.
bool HostNames_InHandingCall();
// The record's view of the givers: 1 + the depth of the giver whose call
// is handing its names over now (its serial in serial), else 0; and whether
// the giver of that depth and serial is still alive.
u32 HostNames_HandingNow(u32* serial);
bool HostNames_CallAlive(u32 depth, u32 serial);
// Turns the record on or off (tests); on at start when QS_ACTED_DIR is set.
void HostNames_SetRecording(bool on);
// Writes the record to path (see above); false when it cannot.
bool HostNames_WriteRecord(const char* path);
