// The files the game loads together (see loadsets.h).

#include "game/loadsets.h"

#include "game/gameroot.h"
#include "game/rozida.h"
#include "ui/overlay.h"

const GameLoadFile GAME_BOOT_FILES[] = {
    {GAME_BOOT_GROUP, "system.cnf"},
    {GAME_BOOT_GROUP, "global/global"},
    {GAME_BOOT_GROUP, "global/scripts/universe.ddf"},
    {GAME_BOOT_GROUP, "global/scripts/wii.ddf"},
};
const u32 GAME_BOOT_FILE_COUNT = sizeof GAME_BOOT_FILES / sizeof GAME_BOOT_FILES[0];

const GameLoadFile GAME_STATIC_FILES[] = {
    {10, "global/scripts/sndbnk.ddf"},   {10, "global/scripts/sounds.ddf"},   {10, "global/a_plyr"},
    {10, "global/scripts/player.ddf"},   {10, "global/scripts/halo.ddf"},     {10, "global/scripts/rain.ddf"},
    {10, "global/scripts/wissions.ddf"}, {10, "global/scripts/ai_descs.ddf"}, {10, "global/scripts/char.ddf"},
    {10, "global/scripts/effects.ddf"},  {10, "global/scripts/archetyp.at"},  {10, "global/scripts/globals.ds"},
    {10, "global/scripts/frontend.ds"},  {5, "global/scripts/gld_wii.ds"},
};
const u32 GAME_STATIC_FILE_COUNT = sizeof GAME_STATIC_FILES / sizeof GAME_STATIC_FILES[0];

const GameListedType GAME_LISTED_TYPES[] = {
    // HaloMgr's list, made with the game's managers as a world starts.
    {"halodesc", GameListedIn::STATIC_GROUP,
     "the halo manager lists them once, as a world starts, before its mission's files", 0, false},
    // The worlds and the title's worlds: ROZida's, made once the boot
    // files are in; the fonts, fixed up then.
    {"world", GameListedIn::BOOT_FILES, "the game's flow lists them once, as the boot files are in",
     (u32)ROZida::MAX_WORLDS, false},
    {"titlescreenworld", GameListedIn::BOOT_FILES, "the game's flow lists them once, as the boot files are in",
     (u32)ROZida::MAX_TITLE_WORLDS, false},
    {"font", GameListedIn::BOOT_FILES, "the text manager fixes them up once, as the boot files are in",
     (u32)GAME_MAX_FONT_DESCS, false},
    // The overlay's frame-buffer effects: listed while it holds none.
    {"effect", GameListedIn::BOOT_FILES, "the overlay lists them once, from the first files that hold any",
     (u32)Overlay::MAX_EFFECTS, true},
    // The mission's colour correction: the first of its type in the
    // mission's own load group.
    {"gammaramp", GameListedIn::MISSION_FILES,
     "the mission manager takes it by type from the mission's own files (its \"file\" rows) as the mission starts",
     1, false},
    // The credits' world: the first the game finds.
    {"creditsscreenworld", GameListedIn::ANY_SET, "the credits take the first they find", 1, false},
};
const u32 GAME_LISTED_TYPE_COUNT = sizeof GAME_LISTED_TYPES / sizeof GAME_LISTED_TYPES[0];
