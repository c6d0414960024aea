// The files the game loads together, as it queues them: the boot files
// (kept for the whole run) and the static group (loaded once the warnings
// are over, kept while any mission runs). A mission adds the files its
// record names and its city. The game queues these lists; the disc
// builder loads each set from them, at the game's own capacities, to check
// the disc as the game holds it. Constant data; any thread.
#pragma once

#include "host/types.h"

struct GameLoadFile {
  int group;         // the load group it is queued in
  const char* name;  // as queued (".wii" is added to a data set's name)
};

// Boot: SYSTEM.CNF, the global data set and the boot descriptors, in order.
extern const GameLoadFile GAME_BOOT_FILES[];
extern const u32 GAME_BOOT_FILE_COUNT;
// The static group, in the order the front end queues it.
extern const GameLoadFile GAME_STATIC_FILES[];
extern const u32 GAME_STATIC_FILE_COUNT;

// The descriptor manager's heap: what it holds of the boot, static and a
// mission's descriptors at once.
constexpr u32 GAME_DESC_HEAP_BYTES = 344064;

// Descriptor types the engine takes by type (DescMgr::FindAllByType and
// its like) rather than by name: a record of such a type is seen only when
// a file of the set named here holds it, and only as many as the engine
// lists.
enum class GameListedIn : u8 {
  BOOT_FILES,     // listed once, when the boot files are in
  STATIC_GROUP,   // listed once, when the static group is in
  MISSION_FILES,  // taken from the current mission's own files (its load group)
  ANY_SET,        // looked for in whatever is loaded: only the count holds
};
struct GameListedType {
  const char* type;     // the registered tag
  GameListedIn in;      // the set loaded when the list is made
  const char* lister;   // who lists them and when, for messages
  u32 most;             // the most the engine lists (0: as many as there are)
  // Listed from the first set that holds any (the list is made again while
  // empty): the place holds only when that set holds one.
  bool whileEmpty;
};
extern const GameListedType GAME_LISTED_TYPES[];
extern const u32 GAME_LISTED_TYPE_COUNT;
