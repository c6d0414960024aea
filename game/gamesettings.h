// GameSettings: the console-wide record of the globals file (12 bytes,
// big-endian: f32, u32, i16, i16 in use) and the GameSettings_ family.
// Main thread only.
#pragma once

#include "host/types.h"

constexpr u32 GAMESETTINGS_SIZE = 12;

struct GameSettings {
  f32 reserved0;
  u32 reserved4;
  s16 reserved8;
  s16 inUse;  // nonzero once written to the globals file
};
static_assert(sizeof(GameSettings) == GAMESETTINGS_SIZE, "GameSettings is 12 bytes");

void GameSettings_Init(GameSettings* s);
u32 GameSettings_Sizeof();
void GameSettings_Write(const GameSettings* s, u8* out);
void GameSettings_Read(GameSettings* s, const u8* in);
s16 GameSettings_InUse(const GameSettings* s);
void GameSettings_InUseSet(GameSettings* s, s16 v);
// dst becomes src; no side effects.
void GameSettings_ApplyChanges(GameSettings* dst, const GameSettings* src);
