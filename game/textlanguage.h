// TextLanguage_t: the game's language index (0 to 11). It selects the
// localised string file that the file database loads and indexes the
// per-language file tables (movie folder suffixes, voice banks, keyboard
// name filters). Any thread.
#pragma once

#include "host/types.h"

typedef s32 TextLanguage_t;

constexpr int TEXTLANGUAGE_COUNT = 12;

// The language of the console's setting: German 1, French 3, Spanish 2,
// Italian 4, anything else English 0.
TextLanguage_t System_DefaultLanguage();
// The console language code (SCGetLanguage) mapped as above.
TextLanguage_t TextLanguage_FromConsole(u8 scLanguage);
// The on-screen keyboard's name-filter file of a language; null outside 0..11.
const char* TextLanguage_FilterFile(TextLanguage_t lang);
