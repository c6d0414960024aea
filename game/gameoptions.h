// GameOptions: the player's options record (68 bytes in save files, fields
// big-endian in the order below) and the GameOptions_ family over it.
// Setters that touch the sound manager make it on first use; vibration
// touches the controller manager's channel inputs. GameState owns the two
// live copies. Main thread only.
#pragma once

#include "game/textlanguage.h"
#include "host/types.h"

typedef u32 AudioOutput_t;  // 0, 1 or 2, as the sound manager's output modes

constexpr u32 GAMEOPTIONS_VIBRATION = 1;
constexpr u32 GAMEOPTIONS_PITCH_INVERTED = 2;
constexpr u32 GAMEOPTIONS_YAW_INVERTED = 4;
constexpr u32 GAMEOPTIONS_SIZE = 68;

struct GameOptions {
  u32 subtitles;
  TextLanguage_t language;
  u32 reserved8;
  u32 flags;  // GAMEOPTIONS_*
  f32 aimDeadZone;
  f32 reserved20, reserved24;
  u32 reserved28, reserved32;  // a pair
  u32 reserved36;
  f32 volumeSfx, volumeBgm, volumeVo;
  AudioOutput_t audioOutput;
  u32 reserved56, reserved60, reserved64;
};
static_assert(sizeof(GameOptions) == GAMEOPTIONS_SIZE, "GameOptions is 68 bytes");

void GameOptions_Init(GameOptions* o);
u32 GameOptions_Sizeof();
// The record as stored in a save file (68 bytes, big-endian) and back. A
// read language outside 0..11 or volume outside 0..1 takes its default, with
// one report naming them.
void GameOptions_Write(const GameOptions* o, u8* out);
void GameOptions_Read(GameOptions* o, const u8* in);

u32 GameOptions_isSubtitlesDisplayed(const GameOptions* o);
void GameOptions_DisplaySubtitlesSet(GameOptions* o, u32 on);
// Stores the language and queues its string file (DB_SetLanguage).
void GameOptions_LanguageSet(GameOptions* o, TextLanguage_t lang);
bool GameOptions_isVibrationOn(const GameOptions* o);
// Enables or disables rumble on the connected inputs; with feedback a short
// confirmation rumble on each connected remote.
void GameOptions_VibrationSet(GameOptions* o, int on, int feedback);
bool GameOptions_isPitchInverted(const GameOptions* o);
void GameOptions_PitchInvertedSet(GameOptions* o, int on);
bool GameOptions_isYawInverted(const GameOptions* o);
void GameOptions_YawInvertedSet(GameOptions* o, int on);
void GameOptions_RevertToDefaultLookInversion(GameOptions* o);
f32 GameOptions_AimDeadZone(const GameOptions* o);
// Volumes are clamped to 0..1, stored and sent to their sound groups
// (effects 2 and 4, music 1, voice 8).
f32 GameOptions_VolumeSfx(const GameOptions* o);
void GameOptions_VolumeSfxSet(GameOptions* o, f32 v);
f32 GameOptions_VolumeBgm(const GameOptions* o);
void GameOptions_VolumeBgmSet(GameOptions* o, f32 v);
f32 GameOptions_VolumeVo(const GameOptions* o);
void GameOptions_VolumeVoSet(GameOptions* o, f32 v);
AudioOutput_t GameOptions_AudioOutput(const GameOptions* o);
// Stores mode; only 0, 1 and 2 reach the sound manager.
void GameOptions_AudioOutputSet(GameOptions* o, AudioOutput_t mode);
// Makes dst equal to src, sending the changed vibration, volumes and output
// mode on; the language never switches the strings here.
void GameOptions_ApplyChanges(GameOptions* dst, const GameOptions* src);
