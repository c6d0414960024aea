// The "mission" desc record: a mission's city, script files, movies,
// checkpoints and script functions (3,664 bytes, 50 field entries). Read
// from desc files, binary or text, so the layout is part of the format.
// Main thread only.
//
// Text rows: "settings" (citypath, cityfile, streamanimfile, the movie
// names and subtitles, fadeatend, ishub, loadtopscreen, loadbottomscreen,
// globalsaveid, fevfile, xboxrichpresence), "ambient" (r, g, b), "main"
// (the script functions preload ... prestartupdone), "playermgr"
// (player1create, player2create, specialscenesetup, specialscenefinish,
// PlayerDesc), and one row per list entry: "file" (name), "lockobject"
// (name), "checkpoint" (marker, carmarker, airplanemarker, spline,
// savename).
#pragma once

#include "host/types.h"

constexpr u32 MISSION_DESC_TYPE = 0x9067F23C;  // Keystone::Crc32("mission")
constexpr int MISSION_NAME_SIZE = 64;
constexpr int MISSION_MAX_FILES = 16;
constexpr int MISSION_MAX_LOCKOBJECTS = 100;
constexpr int MISSION_MAX_CHECKPOINTS = 32;

struct MissionFileEntry {
  char name[MISSION_NAME_SIZE];
  u8 unused[64];
};
static_assert(sizeof(MissionFileEntry) == 128);

struct MissionCheckpoint {
  u32 marker, carMarker, airplaneMarker, spline, saveName;
};
static_assert(sizeof(MissionCheckpoint) == 20);

struct MissionDesc {
  // Script function hashes (0: none).
  u32 preload, unload, startup, update, cleanup, camUpdate, preStartup, preStartupDone;
  u32 player1Create, player2Create, specialSceneSetup, specialSceneFinish;
  char cityPath[MISSION_NAME_SIZE];
  char cityFile[MISSION_NAME_SIZE];
  char streamAnimFile[MISSION_NAME_SIZE];
  char preMovie[MISSION_NAME_SIZE];
  char preMovieB[MISSION_NAME_SIZE];
  u32 preMovieSubtitle, preMovieBSubtitle;
  char postMovie[MISSION_NAME_SIZE];
  char postMovieB[MISSION_NAME_SIZE];
  u32 postMovieSubtitle1, postMovieSubtitle2;
  u32 postMovieSubtitleB1, postMovieSubtitleB2;
  u32 playerDesc;  // default Keystone::Crc32("player")
  s32 fileCount;
  MissionFileEntry files[MISSION_MAX_FILES];
  s32 lockObjectCount;
  u32 lockObjects[MISSION_MAX_LOCKOBJECTS];
  s32 checkpointCount;
  MissionCheckpoint checkpoints[MISSION_MAX_CHECKPOINTS];
  f32 fadeAtEnd;
  f32 isHub;    // non-zero for a hub mission
  f32 r, g, b;  // ambient colour
  u32 loadTopScreen, loadBottomScreen;
  u32 globalSaveId;
  u32 fevFile;           // the mission's sound project
  s32 xboxRichPresence;  // default -1
};
static_assert(sizeof(MissionDesc) == 3664, "a mission record is 3,664 bytes");

// Registers the type "mission"; false when the desc manager refuses it.
bool MissionDesc_Register();
