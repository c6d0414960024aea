// The records the engine looks up by a fixed name: one list, each entry
// with the disc file that holds it and what its absence does. Either the
// engine has defaults for it (the caller uses them, and the file's load
// logs one line naming the file and the record), or the record is needed
// (its file's load reports the file as damaged, naming the record, and the
// game shows its disc-error screen). Every look-up of such a record goes
// through NamedRecord_Find, so the list and the look-ups cannot drift
// apart; the disc builder refuses a source that lacks a needed one.
// Main thread only.
#pragma once

#include "host/types.h"

enum class NamedRecordId : u32 {
  TEXT_FONT,          // universe.ddf: freetype "ingame"
  BUTTON_FONT,        // universe.ddf: font "font_button"
  OVERLAY,            // universe.ddf: overlay "overlay"
  SCROLL_CREDITS,     // universe.ddf: scrollcredits "scrollcredits"
  KEYBOARD,           // universe.ddf: virtualkeyboardelement "virtualkeyboardelement"
  WII_INPUT,          // wii.ddf: WiiInput "wiiinput"
  SAVE_SETTINGS,      // wii.ddf: mcmgr_wii "mcmgr_wii"
  SOUND_SETTINGS,     // wii.ddf: soundsettings "soundsettings"
  PLAYER_INPUT,       // player.ddf: PlayerInput "playerinput"
  PLAYER,             // player.ddf: player "player" (the worlds' and missions' default)
  PLAYER_MGR,         // player.ddf: playermgr "playermgr"
  LOCKON_MGR,         // player.ddf: lockonmgr "lockonmgr"
  ANIMTABLE_MGR,      // player.ddf: animtablemgr "animtablemgr"
  STRUGGLE_GRAPHIC,   // player.ddf: strugglegraphic "strugglegraphic"
  PALETTE,            // player.ddf: characterpalette "defaultpalettesection"
  BASE_CAMERA,        // player.ddf: basecamera "basecamera"
  BALLNCHAIN_CAMERA,  // player.ddf: ballnchaincamera "ballnchaincamera"
  AIM_CAMERA,         // player.ddf: cameraaim "cameraaim"
  FIXED_CAMERA,       // player.ddf: fixedcamera "fixedcamera"
  RAIL_CAMERA,        // player.ddf: railcamera "railcamera"
  BLOCK_MASK,         // char.ddf: characterblendmask "block_mask_msekareb"
  RAIN_DEFAULT,       // rain.ddf: rain "default"
  COUNT
};

struct NamedRecord {
  const char* file;     // the disc file that holds it, as the game loads it
  const char* type;     // the desc type's tag
  const char* name;     // the record's name
  bool hasDefaults;     // absent: the engine's defaults; else its file is damaged
  const char* absence;  // what its absence does, in the game's words
};

// The entry of id; null for an id outside the list.
const NamedRecord* NamedRecord_Get(NamedRecordId id);
inline const NamedRecord* NamedRecord_At(u32 i) { return NamedRecord_Get((NamedRecordId)i); }
// The loaded record, looked up as the engine does (name and type CRCs);
// null when it is not loaded.
void* NamedRecord_Find(NamedRecordId id);
// Host: whether NamedRecord_Find would find the record, for the checks (a
// file's load, the baker): the in-play report counts no reader's look-up.
bool NamedRecord_HostHeld(NamedRecordId id);
// "lacks the record 'NAME' (TYPE) that the game looks up by name" into out.
const char* NamedRecord_Lack(const NamedRecord& r, char* out, u32 size);
// After the desc file `file` was read: each listed record of that file that
// is not loaded is reported, with one line when it has defaults, else as
// the file's damage. Returns how many are missing.
int NamedRecords_CheckFile(const char* file);
