// SC host layer: the console settings the engine reads (language, aspect
// ratio, sound mode, progressive scan). Values come from the host settings
// (command-line flags or a settings file, see host/settings.h).
#pragma once

#include "host/types.h"

// Console languages.
constexpr u8 SC_LANG_JAPANESE = 0;
constexpr u8 SC_LANG_ENGLISH = 1;
constexpr u8 SC_LANG_GERMAN = 2;
constexpr u8 SC_LANG_FRENCH = 3;
constexpr u8 SC_LANG_SPANISH = 4;
constexpr u8 SC_LANG_ITALIAN = 5;
constexpr u8 SC_LANG_DUTCH = 6;
constexpr u8 SC_LANG_SIMP_CHINESE = 7;
constexpr u8 SC_LANG_TRAD_CHINESE = 8;
constexpr u8 SC_LANG_KOREAN = 9;

constexpr u8 SC_ASPECT_RATIO_4x3 = 0;
constexpr u8 SC_ASPECT_RATIO_16x9 = 1;

constexpr u8 SC_SOUND_MODE_MONO = 0;
constexpr u8 SC_SOUND_MODE_STEREO = 1;
constexpr u8 SC_SOUND_MODE_SURROUND = 2;

u8 SCGetLanguage();
u8 SCGetAspectRatio();
u8 SCGetSoundMode();
u8 SCGetProgressiveMode();

// Host: set the values (from flags, a settings file or a test).
// Each returns false and changes nothing for a value out of range.
bool SCHostSetLanguage(u8 language);
bool SCHostSetAspectRatio(u8 aspect);
bool SCHostSetSoundMode(u8 mode);
bool SCHostSetProgressiveMode(u8 on);
