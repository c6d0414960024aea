// Host: a needed name field that a record leaves out. A field left out
// reads as its default, 0 or empty, which names nothing: the record is
// told as one whose name finds nothing (core/hostnames.h), in the same two
// forms, naming the record and the field:
//   "Data: Error, the record 'NAME' (TYPE) names no KIND: its field
//    'FIELD' is left out"
// or, where the game cannot play without it, its file reported damaged
// with that text (the disc-error screen). The table below is the fields the
// game needs: those the needed-fields sweep (tools/neededfields.py) finds
// the game reports left out, in these lines or its own, or cannot play its
// record without; the disc builder refuses a record to leave one out. Fixed
// table, no heap. Main thread only.
#pragma once

#include "host/types.h"

// The fields whose absence the game reports.
enum class HostNeeded : u8 {
  WORLD_MISSION,
  TITLE_PATH,
  TITLE_FILE,
  CREDITS_PATH,
  CREDITS_FILE,
  MISSION_CITYPATH,
  MISSION_CITYFILE,
  CHECKPOINT_MARKER,
  FONT_FILE,
  PLAYER_PERSON,
  PLAYER_CHARACTER,
  PLAYER_ANIMTABLE,
  CHARACTER_MESH,
  CHARACTER_SKELETON,
  CHARACTER_SKIN,
  AICLASS_GOALS,
  FONT_TEXTURE,
  SOUNDS_GROUP,
  TITLE_PLAYERDESC,
  CREDITS_PLAYERDESC,
  MISSION_PLAYERDESC,
  MISSION_FILE,
  OVERLAY_TITLE_TOP,
  OVERLAY_TITLE_BOTTOM,
  OVERLAY_TITLE_CENTRE,
  SCROLLCREDITS_FILE,
  SFXBANK_FILE,
  EVENTGROUP_FSB,
  COUNT
};

struct HostNeededField {
  const char* type;   // the record's type tag
  const char* field;  // its attribute; "row.attribute" for a sub-row's
  const char* kind;   // what it names, as the report says
  const char* said;   // the field as the report names it
  // A sub-row's field needed in each such row (a character's skins), not
  // once in the record.
  bool each;
  // Left out, it reads a default that names something: only an empty value
  // leaves it out (a world's hero).
  bool defaulted;
  // The sub-rows that take the field from the last such row before them (a
  // group's sounds): one before any such row has none. Null when none do.
  const char* under;
};

// Entry i of the table; null past the end.
const HostNeededField* HostFields_NeededAt(u32 i);
// One "Data: Error" line for the record named record and the field left
// out, the first time only. Returns true when it logged.
bool HostFields_ReportLeftOut(HostNeeded field, u32 record);
// The same as the damage of file, the game's disc-error screen.
void HostFields_DamageLeftOut(HostNeeded field, const char* file, u32 record);
