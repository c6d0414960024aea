// The game's world records: "world" (one per playable world), and the
// "titlescreenworld" and "creditsscreenworld" records of the title and the
// final credits. All are desc records (components/descmgr.h) read from the
// boot desc files, binary or text, so their byte layouts are part of the
// file format. Registered by Game_RegisterDesc. Main thread only.
//
// Text form: <world name="..."><settings caption=".." sequence=".."
// mission=".." startmarker=".." isnewgamestartworld=".."/><levelselect
// selectable=".." missionthumb=".." missionimage=".."/></world>; the title
// and credits worlds hold a "settings" row (path, file, startmarker,
// camera, PlayerDesc, music, skydome, and endmission for the credits) and,
// for the title, an "ambient" row (r, g, b).
#pragma once

#include "host/types.h"

constexpr u32 WORLD_DESC_TYPE = 0x3A771143;  // Keystone::Crc32("world")

struct WorldDesc {
  u32 caption;              // text id of the caption
  f32 sequence;             // sort key, default 1000
  u32 mission;              // name hash of the world's mission
  u32 startMarker;          // ROM instance name hash
  s32 isNewGameStartWorld;  // a new game starts here
  u32 missionThumb;         // texture name hashes
  u32 missionImage;
  s32 selectable;  // listed by the world-select natives
};
static_assert(sizeof(WorldDesc) == 32, "a world record is 32 bytes");

constexpr int WORLD_TEXT_SIZE = 128;

// Shared by the title and the credits worlds; endMission is read only in
// the credits world, the ambient colour only in the title world.
struct TitleScreenWorldDesc {
  char path[WORLD_TEXT_SIZE];  // the city's stream folder
  char file[WORLD_TEXT_SIZE];  // the city's grid file name
  u32 startMarker;
  u32 camera;      // container acting as the title camera
  u32 playerDesc;  // default Keystone::Crc32("player")
  u32 music;       // sound event id
  u32 endMission;  // credits: the mission after the final credits
  u32 skydome;     // mesh name hash
  f32 r, g, b;     // ambient light colour
};
static_assert(sizeof(TitleScreenWorldDesc) == 292, "a title or credits world record is 292 bytes");
typedef TitleScreenWorldDesc CreditsScreenWorldDesc;
