// TextLanguage_t: the game's language index (0 to 11), which selects the
// localised string file of the file database and indexes the per-language
// tables above it (voice banks in sound/, keyboard filter files in ui/), and
// the console language it starts from. Defined here, below the file database
// and the sound manager that key on it; the game's language functions are in
// game/textlanguage.h. Any thread.
#pragma once

#include "host/types.h"

typedef s32 TextLanguage_t;

constexpr int TEXTLANGUAGE_COUNT = 12;

// The console language code (SCGetLanguage) mapped to a TextLanguage_t:
// German 1, French 3, Spanish 2, Italian 4, anything else English 0.
TextLanguage_t TextLanguage_FromConsole(u8 scLanguage);
// The language of the console's setting, mapped as above.
TextLanguage_t System_DefaultLanguage();
